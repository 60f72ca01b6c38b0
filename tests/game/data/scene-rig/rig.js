// What the scene bundles share: the engine's device and root with the built-in resources, effects of our own
// built from records over the GLSL under effects/ (the shared test effects), the classic forward pipeline
// (shadow flow and forward flow) installed on the root, a scene with a camera, and box models. `K` (the
// bundle's constants.js) holds the graphics numbers the records take.
const fu = jsb.FileUtils.getInstance();

function read(path) {
  const text = fu.getStringFromFile(path);
  if (!text) throw new Error(path + ' is missing from the bundle');
  return text;
}

function register(effect) {
  jsb.EffectAsset.register(effect);
  jsb.ProgramLib.getInstance().register(effect);
  return effect;
}

function shader(name, hash, vert, frag) {
  const s = new jsb.IShaderInfo();
  s.name = name;
  s.hash = hash;
  s.glsl4 = { vert: read('effects/' + vert + '.vert'), frag: read('effects/' + frag + '.frag') };
  s.builtins.globals = { blocks: [{ name: 'QNCamera', defines: [] }] };
  return s;
}

function onePass(name, s, pass) {
  const e = new jsb.EffectAsset();
  e._name = name;
  e.shaders = [s];
  e.techniques = [{ name: 'opaque', passes: [Object.assign({ program: s.name }, pass || {})] }];
  return register(e);
}

// Surfaces lit by the sky and faded into the fog; the pipeline's fog, HDR and tone-mapping macros pick the
// variant, so each switch of them shows as a new shader named after its macros.
function foggedShader(s) {
  s.builtins.locals = { blocks: [{ name: 'QNLocal', defines: [] }] };
  s.defines = [{ name: 'QN_USE_FOG', type: 'number', range: [0, 4] }, { name: 'QN_USE_HDR', type: 'boolean' },
               { name: 'QN_TONE_MAPPING_TYPE', type: 'number', range: [0, 3] },
               { name: 'QN_SHADOW_TYPE', type: 'number', range: [0, 2] }];
  s.attributes = [{ name: 'a_position', format: K.RGB32F, location: 0 }];
  s.blocks = [{ binding: 0, name: 'Constants', stageFlags: K.FRAGMENT,
                members: [{ name: 'mainColor', type: K.FLOAT4, count: 1 }] }];
  return s;
}

// A surface of the material's colour as it is (no light, no fog): a bundle checks its pixels exactly. `pass`
// adds to the pass's record (its states).
function flatEffect(pass) {
  const s = shader('scene-flat', 8140, 'forward-lit/flat', 'forward-lit/flat');
  s.builtins.locals = { blocks: [{ name: 'QNLocal', defines: [] }] };
  s.attributes = [{ name: 'a_position', format: K.RGB32F, location: 0 }];
  s.blocks = [{ binding: 0, name: 'Constants', stageFlags: K.FRAGMENT,
                members: [{ name: 'mainColor', type: K.FLOAT4, count: 1 }] }];
  return onePass('scene/flat', s, pass);
}

function foggedEffect() {
  return onePass('scene/fogged', foggedShader(shader('scene-fogged', 8101, 'forward-lit/fogged', 'forward-lit/fogged')));
}

// A surface of three passes: the fogged base, the additive pass of each spot or sphere light reaching it
// ("forward-add", the light's colour added), and its depth into shadow maps ("shadow-caster").
function litEffect() {
  const base = shader('scene-lit-base', 8106, 'forward-lit/fogged', 'forward-lit/fogged');
  const add = shader('scene-lit-add', 8104, 'forward-lit/model', 'forward-lit/lit');
  add.builtins.locals = { blocks: [{ name: 'QNLocal', defines: [] }, { name: 'QNForwardLight', defines: [] }] };
  add.attributes = [{ name: 'a_position', format: K.RGB32F, location: 0 }];
  const caster = shader('scene-caster', 8105, 'forward-lit/model', 'forward-lit/depth');
  caster.builtins.locals = { blocks: [{ name: 'QNLocal', defines: [] }] };
  caster.attributes = [{ name: 'a_position', format: K.RGB32F, location: 0 }];
  const e = new jsb.EffectAsset();
  e._name = 'scene/lit';
  e.shaders = [foggedShader(base), add, caster];
  e.techniques = [{ name: 'opaque', passes: [
    { program: 'scene-lit-base' },
    { program: 'scene-lit-add', phase: 'forward-add',
      blendState: { targets: [{ blend: true, blendSrc: K.ONE, blendDst: K.ONE }] },
      depthStencilState: { depthTest: true, depthWrite: false, depthFunc: K.LESS_EQUAL } },
    { program: 'scene-caster', phase: 'shadow-caster' },
  ] }];
  return register(e);
}

// The pipeline's own materials: the sky cube and the planar shadow, by the names the engine asks for.
function skyboxEffect() {
  const s = shader('pipeline-skybox', 8102, 'pipeline/skybox', 'pipeline/skybox');
  s.defines = [{ name: 'USE_RGBE_CUBEMAP', type: 'boolean' }, { name: 'QN_USE_HDR', type: 'boolean' }];
  s.attributes = [{ name: 'a_position', format: K.RGB32F, location: 0 }];
  s.samplerTextures = [{ name: 'environmentMap', binding: 0, type: K.SAMPLER_CUBE, count: 1, stageFlags: K.FRAGMENT }];
  return onePass('pipeline/skybox', s, {
    priority: 245, rasterizerState: { cullMode: K.CULL_NONE },
    depthStencilState: { depthTest: true, depthWrite: false, depthFunc: K.LESS_EQUAL },
  });
}

function planarShadowEffect() {
  const s = shader('pipeline-planar-shadow', 8103, 'pipeline/planar-shadow', 'pipeline/planar-shadow');
  s.builtins.globals = { blocks: [{ name: 'QNCamera', defines: [] }, { name: 'QNShadow', defines: [] }] };
  s.builtins.locals = { blocks: [{ name: 'QNLocal', defines: ['!USE_INSTANCING'] }] };
  s.defines = [{ name: 'USE_INSTANCING', type: 'boolean' }];
  s.attributes = [{ name: 'a_position', format: K.RGB32F, location: 0 },
                  { name: 'a_matWorld0', format: K.RGBA32F, location: 1, isInstanced: true, defines: ['USE_INSTANCING'] },
                  { name: 'a_matWorld1', format: K.RGBA32F, location: 2, isInstanced: true, defines: ['USE_INSTANCING'] },
                  { name: 'a_matWorld2', format: K.RGBA32F, location: 3, isInstanced: true, defines: ['USE_INSTANCING'] }];
  return onePass('pipeline/planar-shadow', s, {
    phase: 'planar-shadow', depthStencilState: { depthTest: true, depthWrite: false },
    blendState: { targets: [{ blend: true, blendSrc: K.SRC_ALPHA, blendDst: K.ONE_MINUS_SRC_ALPHA,
                              blendSrcAlpha: K.ONE, blendDstAlpha: K.ONE_MINUS_SRC_ALPHA }] },
  });
}

function forwardPipeline() {
  const p = new nr.ForwardPipeline();
  const shadowFlow = new nr.ShadowFlow();
  shadowFlow.initialize(nr.ShadowFlow.getInitializeInfo());
  const mainFlow = new nr.ForwardFlow();
  mainFlow.initialize(nr.ForwardFlow.getInitializeInfo());
  const info = new nr.RenderPipelineInfo();
  info.flows = [shadowFlow, mainFlow];
  return p.initialize(info) ? p : null;
}

function boxMesh(half) {
  const positions = [];
  const normals = [];
  const indices = [];
  for (const n of [[1, 0, 0], [-1, 0, 0], [0, 1, 0], [0, -1, 0], [0, 0, 1], [0, 0, -1]]) {
    const u = n[0] !== 0 ? [0, 1, 0] : [1, 0, 0];
    const v = [n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]];
    const base = positions.length / 3;
    for (const [a, b] of [[-1, -1], [1, -1], [1, 1], [-1, 1]]) {
      for (let k = 0; k < 3; ++k) positions.push(half * (n[k] + a * u[k] + b * v[k]));
      normals.push(n[0], n[1], n[2]);
    }
    indices.push(base, base + 1, base + 2, base, base + 2, base + 3);
  }
  return { mesh: jsb.MeshUtils.createMesh({ positions: Float32Array.from(positions), normals: Float32Array.from(normals),
                                            indices: Uint32Array.from(indices) }),
           min: { x: -half, y: -half, z: -half }, max: { x: half, y: half, z: half } };
}

// A square of two triangles facing +z (six indices: a coarser stand-in for the box).
function quadMesh(half) {
  return { mesh: jsb.MeshUtils.createMesh({
    positions: Float32Array.from([-half, -half, 0, half, -half, 0, half, half, 0, -half, half, 0]),
    normals: Float32Array.from([0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1]),
    indices: Uint32Array.from([0, 1, 2, 0, 2, 3]),
  }), min: { x: -half, y: -half, z: 0 }, max: { x: half, y: half, z: 0 } };
}

function material(effectName, rgba) {
  const m = new jsb.Material();
  m.initialize({ effectName });
  m.setPropertyVec4('mainColor', new jsb.Vec4(rgba[0], rgba[1], rgba[2], rgba[3]));
  return m;
}

// A skeleton's material: the 2D sprite program over the middleware's vertices (two colours and local space
// by macro: with "USE_LOCAL" the vertices are the skeleton's own and the draw's local block places them),
// blended, no depth.
function skeletonMaterial(effectName, program, hash) {
  const s = shader(program, hash, 'sprite2d/skeleton', 'sprite2d/sprite');
  s.builtins.locals = { blocks: [{ name: 'QNLocal', defines: ['USE_LOCAL'] }],
                        samplerTextures: [{ name: 'qn_spriteTexture', defines: [] }] };
  s.defines = [{ name: 'TWO_COLORED', type: 'boolean' }, { name: 'USE_LOCAL', type: 'boolean' }];
  s.attributes = [{ name: 'a_position', format: K.RGB32F, location: 0 },
                  { name: 'a_texCoord', format: K.RG32F, location: 1 },
                  { name: 'a_color', format: K.RGBA8, isNormalized: true, location: 2 }];
  const e = new jsb.EffectAsset();
  e._name = effectName;
  e.shaders = [s];
  e.techniques = [{ name: 'transparent', passes: [{
    program, rasterizerState: { cullMode: K.CULL_NONE },
    depthStencilState: { depthTest: false, depthWrite: false },
    blendState: { targets: [{ blend: true, blendSrc: K.SRC_ALPHA, blendDst: K.ONE_MINUS_SRC_ALPHA }] },
  }] }];
  register(e);
  const m = new jsb.Material();
  m.initialize({ effectAsset: e });
  return m;
}

// A texture of one colour (bytes 0..255), w x h.
function texture(w, h, rgba) {
  const image = new jsb.ImageAsset();
  const px = new Uint8Array(w * h * 4);
  for (let i = 0; i < px.length; i += 4) px.set(rgba, i);
  image.setData(px);
  image.setWidth(w);
  image.setHeight(h);
  image.format = K.RGBA8;
  const t = new jsb.Texture2D();
  t.setImage(image);
  t.initialize();
  return t;
}

// What the 2D sprite bundles share: a material of the sprite program (textured, alpha-blended, no depth), named
// effectName, a red 8x8 and a blue 4x4 texture, the batcher's default vertex layout, a node marked active in
// its shared block, and a quad of four vertices (position, texture coordinate, white) at (x, y), w x h.
const SPRITE_FLOATS_PER_VERTEX = 9;  // position 3, uv 2, colour 4: the batcher's default layout
function spriteKit(effectName) {
  const s = shader('scene-sprite', 8120, 'sprite2d/sprite', 'sprite2d/sprite');
  s.builtins.locals = { blocks: [], samplerTextures: [{ name: 'qn_spriteTexture', defines: [] }] };
  s.defines = [{ name: 'TWO_COLORED', type: 'boolean' }, { name: 'USE_LOCAL', type: 'boolean' }];
  s.attributes = [{ name: 'a_position', format: K.RGB32F, location: 0 },
                  { name: 'a_texCoord', format: K.RG32F, location: 1 },
                  { name: 'a_color', format: K.RGBA32F, location: 2 }];
  const effect = new jsb.EffectAsset();
  effect._name = effectName;
  effect.shaders = [s];
  effect.techniques = [{ name: 'transparent', passes: [{
    program: 'scene-sprite', rasterizerState: { cullMode: K.CULL_NONE },
    depthStencilState: { depthTest: false, depthWrite: false },
    blendState: { targets: [{ blend: true, blendSrc: K.SRC_ALPHA, blendDst: K.ONE_MINUS_SRC_ALPHA }] },
  }] }];
  register(effect);
  const m = new jsb.Material();
  m.initialize({ effectAsset: effect });
  const ACTIVE_IN_HIERARCHY = 16;
  return {
    material: m,
    red: texture(8, 8, [255, 0, 0, 255]),
    blue: texture(4, 4, [0, 0, 255, 255]),
    FLOATS_PER_VERTEX: SPRITE_FLOATS_PER_VERTEX,
    activate(node) { new Uint8Array(node._initAndReturnSharedBuffer())[ACTIVE_IN_HIERARCHY] = 1; },
    // A mesh buffer over arrays of the script's own for `quads` quads, synced to the batcher as accessor 0.
    meshBuffer(batcher, quads) {
      const mb = new n2d.UIMeshBuffer();
      const layout = new Uint32Array(4);
      const vdata = new Float32Array(quads * 4 * SPRITE_FLOATS_PER_VERTEX);
      const idata = new Uint16Array(quads * 6);
      mb.initialize(batcher.getDefaultAttribute());
      mb.syncSharedBufferToNative(layout);
      mb.vData = vdata;
      mb.iData = idata;
      batcher.syncMeshBuffersToNative(0, [mb]);
      return { mb, layout, vdata, idata };
    },
    quad(x, y, w, h) {
      return new Float32Array([x, y, 0, 0, 1, 1, 1, 1, 1, x + w, y, 0, 1, 1, 1, 1, 1, 1,
                               x, y + h, 0, 0, 0, 1, 1, 1, 1, x + w, y + h, 0, 1, 0, 1, 1, 1, 1]);
    },
  };
}

// A model of a mesh made above ({mesh, min, max}) under a node, with its bounds (culling and shadows read them).
function addModel(scene, node, shape, mat) {
  const model = new jsb.Model();
  model.initialize();
  model.node = node;
  model.transform = node;
  const mesh = shape.mesh;
  for (let i = 0; i < mesh.renderingSubMeshes.length; ++i) model.initSubModel(i, mesh.renderingSubMeshes[i], mat);
  model.createBoundingShape(shape.min, shape.max);
  scene.getRenderScene().addModel(model);
  return model;
}

// The engine, the pipeline and an empty scene looked at by one camera; `clear` is the camera's clear colour.
function start(clear) {
  const device = gfx.DeviceManager.create();
  const root = new jsb.Root(device);
  root._initialize(null);
  jsb.BuiltinResMgr.getInstance().initBuiltinRes();
  foggedEffect();
  litEffect();
  skyboxEffect();
  planarShadowEffect();
  const pipeline = forwardPipeline();
  if (!pipeline || !root.setRenderPipeline(pipeline)) throw new Error('the forward pipeline did not start');
  const scene = new jsb.Scene('level');
  const eye = new jsb.Node('eye');
  scene.addChild(eye);
  eye.setPositionInternal(0, 1, 8, false);
  const camera = root.createCamera();
  camera.initialize({ name: 'main', node: eye, window: root.mainWindow, priority: 0, projection: 1 });
  camera.clearFlag = K.CLEAR_ALL;
  camera.clearColor = { x: clear[0], y: clear[1], z: clear[2], w: 1 };
  camera.fov = Math.PI / 4;  // radians: a 45-degree vertical field of view
  camera.nearClip = 0.1;
  camera.farClip = 100;
  camera.visibility = 0xffffffff;
  scene.getRenderScene().addCamera(camera);
  camera.enabled = true;
  // As the director runs a scene: loaded (nodes added later join it), then activated (its render scene takes
  // the pipeline's octree).
  scene._load();
  scene._activate(true);
  return { device, root, pipeline, sceneData: pipeline.pipelineSceneData, scene, eye, camera };
}

// Runs one step per frame: a step's `run` goes before its frame is drawn, with its mark in the device log
// first (so the log's calls after a mark are that frame's and later); its `report` goes at the start of the
// next frame, once the step's frame was drawn. `after` runs once every step has been reported.
function steps(rig, list, after) {
  let i = 0;
  let frame = 0;
  globalThis.gameTick = function () {
    // Counted first: a step that throws is reported once and the run goes on with the next.
    const at = i++;
    if (at > 0 && at <= list.length && list[at - 1].report) list[at - 1].report();
    if (at < list.length) {
      if (typeof recording === 'object') recording.mark(list[at].name);
      list[at].run();
      rig.root.frameMove(1 / 60, ++frame);
    } else if (at === list.length) {
      after();
    }
  };
}

// The camera block as the device holds it where a host records one; null elsewhere.
function cameraBlock() {
  return typeof recording === 'object' ? recording.cameraBlock() : null;
}

// Numbers of a report line, rounded so the test compares text.
function fixed(values) {
  return Array.from(values, (v) => Number(v).toFixed(4)).join(',');
}

// The device log where a host records one (the recording host's `recording` module), then the close.
function finish(name) {
  if (typeof recording === 'object') {
    const dir = fu.getFileDir(fu.fullPathForFilename('main.js'));
    console.info(name + ': log lines ' + recording.save(dir + '/device.log'));
  }
  console.info(name + ': done');
  __close();
}
jsb.onClose = function () { __exit(); };

module.exports = { start, steps, finish, cameraBlock, fixed, boxMesh, quadMesh, material, addModel, register, read, shader,
                   texture, skeletonMaterial, spriteKit, flatEffect };
