// The newcomer's scene lit: one box, one directional light, the sky's ambient colour, drawn with the pipeline
// named in "pipeline.txt" beside this script (forward, deferred or render-graph). On forward and render graph
// the box's effect is ours: it reads the main light's direction and colour and the ambient sky colour from the
// engine's camera block and shades
//   colour = material.rgb * (light.rgb * max(0, dot(n, -direction)) + ambient.rgb)
// Its faces are flat and the light directional, so lighting each vertex is exact for every pixel of a face. On
// the deferred pipeline the effect only fills the G-buffer (albedo, world normal) and the pipeline's lighting
// pass shades it by the same rule from the same camera block. That pass scales the sun and the sky by their
// illuminances (the colours' w) and blends the sky with the ground colour by the normal's y, so the scene runs
// LDR with both illuminances 1 and the ground colour the sky's: every pipeline then shades by the rule above.
// "deferred-own" is the deferred pipeline with the game's own lighting effect, one that reads only the G-buffer
// (no light culling buffers) and shades by the rule above.
// A wall behind the box receives its planar shadow on every pipeline.
// Nothing moves; the script draws a few frames and exits.
const say = (text) => console.info('lit: ' + text);
const fu = jsb.FileUtils.getInstance();
const which = (fu.getStringFromFile('pipeline.txt') || 'forward').trim();
const deferred = which === 'deferred' || which === 'deferred-own';
const FRAMES = 3;
const Format = { RGB32F: 32, BGRA8: 36, DEPTH_STENCIL: 55 };
const Type = { FLOAT4: 16, MAT4: 25 };
const Stage = { VERTEX: 0x1, FRAGMENT: 0x10 };

const device = gfx.DeviceManager.create();
const root = new jsb.Root(device);
root._initialize(null);
jsb.BuiltinResMgr.getInstance().initBuiltinRes();

// The test works out the box's pixels and colours from these.
const BOX = { at: [-2.5, 0.3, 2], half: 1, colour: [0.8, 0.6, 0.4] };
const LIGHT = { yaw: -30, colour: [1, 0.9, 0.8] };  // degrees about +y: the light travels along (0.5, 0, -0.866)
const AMBIENT = [0.2, 0.25, 0.3];
const CLEAR = [0.2, 0.4, 0.6];
// A wall behind the box, its front face on the plane z = -3: the receiver of the box's planar shadow, drawn
// by the pipeline's own shader (below) in the shadow colour, opaque.
const WALL = { at: [0, 0, -3.5], half: [5, 3, 0.5], colour: [0.5, 0.7, 0.6] };
const SHADOW = { plane: -3, bias: 0.01, colour: { r: 20, g: 30, b: 40, a: 255 } };

const CAMERA_BLOCK = 'uniform QNCamera {\n' +
  '  mat4 qn_matView; mat4 qn_matViewInv; mat4 qn_matProj; mat4 qn_matProjInv; mat4 qn_matViewProj;\n' +
  '  mat4 qn_matViewProjInv; vec4 qn_cameraPos; vec4 qn_surfaceTransform; vec4 qn_screenScale; vec4 qn_exposure;\n' +
  '  vec4 qn_mainLitDir; vec4 qn_mainLitColor; vec4 qn_ambientSky; vec4 qn_ambientGround; vec4 qn_fogColor;\n' +
  '  vec4 qn_fogBase; vec4 qn_fogAdd; vec4 qn_nearFar; vec4 qn_viewPort;\n};\n';
// The render graph's camera block holds the members its layout names.
const GRAPH_CAMERA_BLOCK = 'uniform QNCamera {\n  mat4 qn_matView; mat4 qn_matProj; vec4 qn_cameraPos;' +
  ' vec4 qn_mainLitDir;\n  vec4 qn_mainLitColor; vec4 qn_ambientSky;\n};\n';

// The vertex stage works out the light reaching the face, the fragment stage multiplies it by the material.
function litGlsl(cameraBinding, cameraBlock) {
  return {
    vert: 'precision highp float;\nlayout(location = 0) in vec3 a_position;\nlayout(location = 1) in vec3 a_normal;\n' +
          'layout(set = 0, binding = ' + cameraBinding + ') ' + cameraBlock +
          'layout(set = 2, binding = 0) uniform QNLocal {\n  mat4 qn_matWorld; mat4 qn_matWorldIT;\n};\n' +
          'layout(location = 0) out vec3 v_light;\n' +
          'void main() {\n' +
          '  vec3 n = normalize((qn_matWorldIT * vec4(a_normal, 0.0)).xyz);\n' +
          '  v_light = qn_mainLitColor.rgb * max(0.0, dot(n, -qn_mainLitDir.xyz)) + qn_ambientSky.rgb;\n' +
          '  gl_Position = qn_matProj * qn_matView * qn_matWorld * vec4(a_position, 1.0);\n}\n',
    frag: 'precision highp float;\nlayout(set = 1, binding = 0) uniform Constants {\n  vec4 mainColor;\n};\n' +
          'layout(location = 0) in vec3 v_light;\n' +
          'layout(location = 0) out vec4 fragColor;\nvoid main() {\n  fragColor = vec4(mainColor.rgb * v_light, 1.0);\n}\n',
  };
}
const constants = { binding: 0, name: 'Constants', stageFlags: Stage.FRAGMENT,
                    members: [{ name: 'mainColor', type: Type.FLOAT4, count: 1 }] };
const ATTRIBUTES = [{ name: 'a_position', format: Format.RGB32F, location: 0 },
                    { name: 'a_normal', format: Format.RGB32F, location: 1 }];

// On the deferred pipeline the effect lights nothing: the G-buffer gets the material as albedo, the world
// normal packed into [0, 1] and no emitted light, and the pipeline's lighting pass does the shading.
function gbufferGlsl(cameraBlock) {
  return {
    vert: 'precision highp float;\nlayout(location = 0) in vec3 a_position;\nlayout(location = 1) in vec3 a_normal;\n' +
          'layout(set = 0, binding = 1) ' + cameraBlock +
          'layout(set = 2, binding = 0) uniform QNLocal {\n  mat4 qn_matWorld; mat4 qn_matWorldIT;\n};\n' +
          'layout(location = 0) out vec3 v_normal;\n' +
          'void main() {\n' +
          '  v_normal = normalize((qn_matWorldIT * vec4(a_normal, 0.0)).xyz);\n' +
          '  gl_Position = qn_matProj * qn_matView * qn_matWorld * vec4(a_position, 1.0);\n}\n',
    frag: 'precision highp float;\nlayout(set = 1, binding = 0) uniform Constants {\n  vec4 mainColor;\n};\n' +
          'layout(location = 0) in vec3 v_normal;\n' +
          'layout(location = 0) out vec4 albedo;\nlayout(location = 1) out vec4 normal;\nlayout(location = 2) out vec4 emissive;\n' +
          'void main() {\n  albedo = vec4(mainColor.rgb, 1.0);\n  normal = vec4(normalize(v_normal) * 0.5 + 0.5, 0.0);\n' +
          '  emissive = vec4(0.0, 0.0, 0.0, 1.0);\n}\n',
  };
}

function classicEffect(gbuffer) {
  const s = new jsb.IShaderInfo();
  s.name = 'lit-box';
  s.hash = 8401;
  s.glsl4 = gbuffer ? gbufferGlsl(CAMERA_BLOCK) : litGlsl(1, CAMERA_BLOCK);
  s.builtins.globals = { blocks: [{ name: 'QNCamera', defines: [] }] };
  s.builtins.locals = { blocks: [{ name: 'QNLocal', defines: [] }] };
  s.attributes = ATTRIBUTES;
  s.blocks = [constants];
  const e = new jsb.EffectAsset();
  e._name = 'lit/box';
  e.shaders = [s];
  e.techniques = [{ name: 'opaque', passes: [{ program: 'lit-box' }] }];
  jsb.EffectAsset.register(e);
  jsb.ProgramLib.getInstance().register(e);
}

function graphEffect() {
  const s = new jsb.IShaderInfo();
  s.name = 'lit-box-graph';
  s.hash = 8402;
  s.glsl4 = litGlsl(0, GRAPH_CAMERA_BLOCK);
  s.attributes = ATTRIBUTES;
  s.blocks = [constants];
  s.descriptors = [
    { rate: 0, blocks: [{ binding: 0, name: 'QNLocal', stageFlags: Stage.VERTEX,
                          members: [{ name: 'qn_matWorld', type: Type.MAT4, count: 1 },
                                    { name: 'qn_matWorldIT', type: Type.MAT4, count: 1 }] }] },
    { rate: 1, blocks: [constants] },
  ];
  const shadow = graphPlanarShadowShader();
  // The caster's effect and the receiver's: the graph's planar-shadow queue draws that phase's pass of every
  // model in view, so the wall's effect has none.
  for (const [name, passes] of [['lit/box', [{ program: s.name }, planarShadowPass(shadow.name)]],
                                ['lit/wall', [{ program: s.name }]]]) {
    const e = new jsb.EffectAsset();
    e._name = name;
    e.shaders = [s, shadow];
    e.techniques = [{ name: 'opaque', passes }];
    jsb.EffectAsset.register(e);
    e.onLoaded();  // into the render-graph library
  }
}

// The planar shadow on the render graph: a second pass of the caster's own effect, in the layout's
// "planar-shadow" phase, drawn by a queue of that phase after the opaque one. Its blocks hold the members the
// layout names: the shadow block's bias, colour and plane are those the pipeline fills for planar shadows.
const GRAPH_SHADOW_BLOCK = 'uniform QNShadow {\n  mat4 qn_matLightView; vec4 qn_shadowNFLSInfo; vec4 qn_shadowWHPBInfo;' +
  ' vec4 qn_shadowColor; vec4 qn_planarNDInfo;\n};\n';
function graphPlanarShadowShader() {
  const s = new jsb.IShaderInfo();
  s.name = 'lit-planar-shadow-graph';
  s.hash = 8406;
  // The shared planar-shadow shader with the graph's blocks: the camera's view-projection as its two matrices.
  const vert = fu.getStringFromFile('effects/pipeline/planar-shadow.vert');
  const blocks = /layout\(set = 0, binding = 1\) uniform QNCamera \{[^}]*\};\nlayout\(set = 0, binding = 2\) uniform QNShadow \{[^}]*\};\n/;
  if (!blocks.test(vert) || vert.indexOf('qn_matViewProj * ') < 0) throw new Error('the shared planar-shadow shader changed');
  s.glsl4 = {
    vert: vert.replace(blocks, 'layout(set = 0, binding = 0) ' + GRAPH_CAMERA_BLOCK +
                               'layout(set = 0, binding = 1) ' + GRAPH_SHADOW_BLOCK)
              .replace('qn_matViewProj * ', 'qn_matProj * qn_matView * '),
    frag: 'precision highp float;\nlayout(set = 0, binding = 1) ' + GRAPH_SHADOW_BLOCK +
          'layout(location = 0) out vec4 fragColor;\nvoid main() {\n  fragColor = qn_shadowColor;\n}\n',
  };
  s.attributes = [{ name: 'a_position', format: Format.RGB32F, location: 0 }];
  s.descriptors = [
    { rate: 0, blocks: [{ binding: 0, name: 'QNLocal', stageFlags: Stage.VERTEX,
                          members: [{ name: 'qn_matWorld', type: Type.MAT4, count: 1 },
                                    { name: 'qn_matWorldIT', type: Type.MAT4, count: 1 }] }] },
    { rate: 1, blocks: [] },
  ];
  return s;
}

// The deferred pipeline's lighting pass (the shared test effect) and its copy to the screen, ours: a plain copy,
// no tone mapping or gamma, so the deferred frame shows the values the forward one does.
const COPY_FRAG = 'precision highp float;\nlayout(location = 0) in vec2 v_uv;\n' +
  'layout(set = 1, binding = 0) uniform sampler2D outputResultMap;\nlayout(location = 0) out vec4 fragColor;\n' +
  'void main() {\n  fragColor = vec4(texture(outputResultMap, v_uv).rgb, 1.0);\n}\n';
// The game's own lighting: the G-buffer's four textures only. Where nothing was drawn (depth at the far plane)
// the pass's clear colour stays.
const OWN_LIGHTING_FRAG = 'precision highp float;\nlayout(location = 0) in vec2 v_uv;\n' +
  'layout(set = 0, binding = 1) ' + CAMERA_BLOCK +
  'layout(set = 1, binding = 0) uniform sampler2D gbuffer_albedoMap;\n' +
  'layout(set = 1, binding = 1) uniform sampler2D gbuffer_normalMap;\n' +
  'layout(set = 1, binding = 2) uniform sampler2D gbuffer_emissiveMap;\n' +
  'layout(set = 1, binding = 3) uniform sampler2D depth_stencil;\n' +
  'layout(location = 0) out vec4 fragColor;\nvoid main() {\n' +
  '  if (texture(depth_stencil, v_uv).r >= 1.0) discard;\n' +
  '  vec3 albedo = texture(gbuffer_albedoMap, v_uv).rgb;\n' +
  '  vec3 n = normalize(texture(gbuffer_normalMap, v_uv).xyz * 2.0 - 1.0);\n' +
  '  vec3 light = qn_mainLitColor.rgb * max(0.0, dot(n, -qn_mainLitDir.xyz)) + qn_ambientSky.rgb;\n' +
  '  fragColor = vec4(albedo * light + texture(gbuffer_emissiveMap, v_uv).rgb, 1.0);\n}\n';
function deferredEffects(own) {
  const READ_ONLY = 1;
  function fullScreen(name, program, hash, frag, textures, extra) {
    const s = new jsb.IShaderInfo();
    s.name = program;
    s.hash = hash;
    s.glsl4 = { vert: fu.getStringFromFile('effects/pipeline/fullscreen-quad.vert'), frag };
    s.builtins.globals = { blocks: [{ name: 'QNCamera', defines: [] }] };
    s.attributes = [{ name: 'a_position', format: K.RG32F, location: 0 }, { name: 'a_texCoord', format: K.RG32F, location: 1 }];
    s.samplerTextures = textures.map((t, i) => ({ name: t, binding: i, type: K.SAMPLER2D, count: 1, stageFlags: K.FRAGMENT }));
    Object.assign(s, extra || {});
    const e = new jsb.EffectAsset();
    e._name = name;
    e.shaders = [s];
    e.techniques = [{ name: 'fullscreen', passes: [{ program, rasterizerState: { cullMode: K.CULL_NONE },
                                                     depthStencilState: { depthTest: false, depthWrite: false } }] }];
    jsb.EffectAsset.register(e);
    jsb.ProgramLib.getInstance().register(e);
    return e;
  }
  const textures = ['gbuffer_albedoMap', 'gbuffer_normalMap', 'gbuffer_emissiveMap', 'depth_stencil'];
  if (own) {
    fullScreen('pipeline/deferred-lighting', 'lit-own-lighting', 8407, OWN_LIGHTING_FRAG, textures);
  } else {
    // The shared lighting shader: where nothing was drawn it leaves the pass's clear colour, the camera's.
    const lighting = fullScreen('pipeline/deferred-lighting', 'lit-deferred-lighting', 8403,
                                fu.getStringFromFile('effects/pipeline/deferred-lighting.frag'), textures, {
      buffers: ['b_qnLightsBuffer', 'b_clusterLightIndicesBuffer', 'b_clusterLightGridBuffer'].map((name, i) => (
        { name, binding: 4 + i, memoryAccess: READ_ONLY, stageFlags: K.FRAGMENT })),
    });
    lighting.shaders[0].builtins.locals = { blocks: [{ name: 'QNForwardLight', defines: ['!QN_ENABLE_CLUSTERED_LIGHT_CULLING'] }] };
  }
  fullScreen('pipeline/post-process', 'lit-post-process', 8404, COPY_FRAG, ['outputResultMap'], {
    defines: [{ name: 'QN_USE_HDR', type: 'boolean' }, { name: 'ANTIALIAS_TYPE', type: 'number', range: [0, 3] }],
  });
}

function classicPipeline(kind) {
  const p = kind === 'forward' ? new nr.ForwardPipeline() : new nr.DeferredPipeline();
  const main = kind === 'forward' ? new nr.ForwardFlow() : new nr.MainFlow();
  main.initialize(kind === 'forward' ? nr.ForwardFlow.getInitializeInfo() : nr.MainFlow.getInitializeInfo());
  const info = new nr.RenderPipelineInfo();
  info.flows = [main];
  if (!p.initialize(info) || !root.setRenderPipeline(p)) throw new Error('the ' + kind + ' pipeline did not start');
  return p;
}

// A planar shadow's pass: blended over the receiver, tested against its depth, writing none.
function planarShadowPass(program) {
  return { program, phase: 'planar-shadow', depthStencilState: { depthTest: true, depthWrite: false },
           blendState: { targets: [{ blend: true, blendSrc: K.SRC_ALPHA, blendDst: K.ONE_MINUS_SRC_ALPHA,
                                     blendSrcAlpha: K.ONE, blendDstAlpha: K.ONE_MINUS_SRC_ALPHA }] } };
}

// The classic pipelines' planar shadow: each caster slid along the light onto the plane, drawn in the shadow
// colour.
function planarShadowEffect() {
  const s = new jsb.IShaderInfo();
  s.name = 'lit-planar-shadow';
  s.hash = 8405;
  s.glsl4 = { vert: fu.getStringFromFile('effects/pipeline/planar-shadow.vert'),
              frag: fu.getStringFromFile('effects/pipeline/planar-shadow.frag') };
  s.builtins.globals = { blocks: [{ name: 'QNCamera', defines: [] }, { name: 'QNShadow', defines: [] }] };
  s.builtins.locals = { blocks: [{ name: 'QNLocal', defines: ['!USE_INSTANCING'] }] };
  s.defines = [{ name: 'USE_INSTANCING', type: 'boolean' }];
  s.attributes = [{ name: 'a_position', format: K.RGB32F, location: 0 },
                  { name: 'a_matWorld0', format: K.RGBA32F, location: 1, isInstanced: true, defines: ['USE_INSTANCING'] },
                  { name: 'a_matWorld1', format: K.RGBA32F, location: 2, isInstanced: true, defines: ['USE_INSTANCING'] },
                  { name: 'a_matWorld2', format: K.RGBA32F, location: 3, isInstanced: true, defines: ['USE_INSTANCING'] }];
  const e = new jsb.EffectAsset();
  e._name = 'pipeline/planar-shadow';
  e.shaders = [s];
  e.techniques = [{ name: 'opaque', passes: [planarShadowPass('lit-planar-shadow')] }];
  jsb.EffectAsset.register(e);
  jsb.ProgramLib.getInstance().register(e);
}

let describe = null;
let sceneData = null;
if (which === 'render-graph') {
  const layout = fu.getDataFromFile('forward.layout');
  const module = render.Factory.init(device, new Uint8Array(layout));
  if (!module || !root.setRenderPipeline()) throw new Error('the render-graph pipeline did not start');
  graphEffect();
  const ppl = render.Factory.createPipeline();
  sceneData = ppl.pipelineSceneData;
  const win = root.mainWindow;
  ppl.addRenderWindow('window', Format.BGRA8, win.width, win.height, win);
  ppl.addDepthStencil('depth', Format.DEPTH_STENCIL, win.width, win.height);
  describe = (camera) => {
    ppl.beginSetup();
    const pass = ppl.addRenderPass(win.width, win.height, 'default');
    pass.addRenderTarget('window', 1 /* clear */, 0 /* store */, camera.clearColor);
    pass.addDepthStencil('depth', 1, 0, 1, 0, 7);
    pass.addQueue(0, 'default').addSceneOfCamera(camera, {}, 1 /* opaque */);
    pass.addQueue(0, 'planar-shadow').addSceneOfCamera(camera, {}, 4 /* blend: the shadow pass blends */);
    ppl.endSetup();
  };
} else {
  classicEffect(deferred);
  planarShadowEffect();
  if (deferred) deferredEffects(which === 'deferred-own');
  sceneData = classicPipeline(deferred ? 'deferred' : 'forward').pipelineSceneData;
}

const scene = new jsb.Scene('lit');
const eye = new jsb.Node('eye');
scene.addChild(eye);
eye.setPositionInternal(0, 0, 10, false);  // looking down -z, the node's forward
const camera = root.createCamera();
camera.initialize({ name: 'main', node: eye, window: root.mainWindow, priority: 0, projection: 1 });
camera.clearFlag = K.CLEAR_ALL;
camera.clearColor = { x: CLEAR[0], y: CLEAR[1], z: CLEAR[2], w: 1 };
camera.fov = Math.PI / 3;  // radians: 60 degrees from the bottom of the screen to its top
camera.nearClip = 1;
camera.farClip = 50;
scene.getRenderScene().addCamera(camera);
camera.enabled = true;
// "viewport.json" beside this script ({x, y, width, height}, 0-1 of the window from its bottom left) gives the
// camera that part of the window, drawn over a camera of priority 0 that sees nothing and clears yellow.
const viewport = JSON.parse(fu.getStringFromFile('viewport.json') || 'null');
if (viewport) {
  camera.priority = 1;
  camera.setViewportInOrientedSpace(viewport);
  const backEye = new jsb.Node('back-eye');
  scene.addChild(backEye);
  const back = root.createCamera();
  back.initialize({ name: 'back', node: backEye, window: root.mainWindow, priority: 0, projection: 1 });
  back.clearFlag = K.CLEAR_ALL;
  back.clearColor = { x: 1, y: 1, z: 0, w: 1 };
  back.visibility = 0;
  scene.getRenderScene().addCamera(back);
  back.enabled = true;
  say('viewport ' + [viewport.x, viewport.y, viewport.width, viewport.height].join(','));
}

// "beside.json" beside this script ({width, height}) adds a render texture of that size with a camera of its
// own seeing the same scene, cleared green, drawn before the window's; its pixels are saved as beside.rgba
// (rows from the top, 4 bytes a pixel) once the last frame is drawn.
const beside = JSON.parse(fu.getStringFromFile('beside.json') || 'null');
let besideTexture = null;
if (beside) {
  besideTexture = new jsb.RenderTexture();
  besideTexture.initialize({ name: 'beside', width: beside.width, height: beside.height });
  const besideCamera = root.createCamera();
  besideCamera.initialize({ name: 'beside', node: eye, window: besideTexture.window, priority: -1, projection: 1 });
  besideCamera.clearFlag = K.CLEAR_ALL;
  besideCamera.clearColor = { x: 0, y: 1, z: 0, w: 1 };
  besideCamera.fov = camera.fov;
  besideCamera.nearClip = camera.nearClip;
  besideCamera.farClip = camera.farClip;
  scene.getRenderScene().addCamera(besideCamera);
  besideCamera.enabled = true;
  say('beside ' + beside.width + 'x' + beside.height);
}
// "scale.txt" beside this script: the pipeline's shading scale (its targets at the windows' sizes times it).
const shadingScale = Number(fu.getStringFromFile('scale.txt') || '1');
if (shadingScale !== 1) {
  sceneData.shadingScale = shadingScale;
  say('shading scale ' + sceneData.shadingScale);
}

// The sun: a directional light shines along its node's forward (-z), here turned about +y.
const sunNode = new jsb.Node('sun');
scene.addChild(sunNode);
sunNode.setEulerAngles({ x: 0, y: LIGHT.yaw, z: 0 });
const sun = new jsb.DirectionalLight();
sun.initialize();
sun.node = sunNode;
sun.illuminanceLDR = 1;
sun.color = { x: LIGHT.colour[0], y: LIGHT.colour[1], z: LIGHT.colour[2] };
scene.getRenderScene().setMainLight(sun);

// Six faces of four vertices each, every vertex with its face's normal.
function boxMesh(hx, hy, hz) {
  const half = [hx, hy, hz];
  const positions = [];
  const normals = [];
  const indices = [];
  for (const n of [[1, 0, 0], [-1, 0, 0], [0, 1, 0], [0, -1, 0], [0, 0, 1], [0, 0, -1]]) {
    const u = n[0] !== 0 ? [0, 1, 0] : [1, 0, 0];
    const v = [n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]];
    const base = positions.length / 3;
    for (const [a, b] of [[-1, -1], [1, -1], [1, 1], [-1, 1]]) {
      for (let k = 0; k < 3; ++k) positions.push(half[k] * (n[k] + a * u[k] + b * v[k]));
      normals.push(n[0], n[1], n[2]);
    }
    indices.push(base, base + 1, base + 2, base, base + 2, base + 3);
  }
  return jsb.MeshUtils.createMesh({ positions: Float32Array.from(positions), normals: Float32Array.from(normals),
                                    indices: Uint32Array.from(indices) }, { calculateBounds: true });
}
function addBox(name, at, half, colour, castShadow, effectName) {
  const node = new jsb.Node(name);
  scene.addChild(node);
  node.setPositionInternal(at[0], at[1], at[2], false);
  const material = new jsb.Material();
  material.initialize({ effectName });
  material.setPropertyVec4('mainColor', new jsb.Vec4(colour[0], colour[1], colour[2], 1));
  const mesh = boxMesh(half[0], half[1], half[2]);
  const model = new jsb.Model();
  model.initialize();
  model.node = node;
  model.transform = node;
  model.createBoundingShape({ x: -half[0], y: -half[1], z: -half[2] }, { x: half[0], y: half[1], z: half[2] });
  for (let i = 0; i < mesh.renderingSubMeshes.length; ++i) model.initSubModel(i, mesh.renderingSubMeshes[i], material);
  model.castShadow = castShadow;
  scene.getRenderScene().addModel(model);
  return { model, material, mesh, node };
}
// The classic pipelines draw a planar shadow for each caster with their own shadow material: one effect serves.
const wallEffect = which === 'render-graph' ? 'lit/wall' : 'lit/box';
const kept = [addBox('box', BOX.at, [BOX.half, BOX.half, BOX.half], BOX.colour, true, 'lit/box'),
              addBox('wall', WALL.at, WALL.half, WALL.colour, false, wallEffect)];
scene._load();
scene._activate(true);
// LDR, the ambient sky colour (the ground's too, illuminance 1): set after the scene is active, whose own
// settings (the engine's default sky, HDR) are applied as it activates. The skybox's settings switch the
// pipeline to LDR, its flag and the shaders' "QN_USE_HDR" together; no sky cube is drawn.
const ldr = new jsb.SkyboxInfo();
ldr._enabled = false;
ldr._useHDR = false;
ldr.activate(sceneData.skybox);
if (sceneData.isHDR) throw new Error('the pipeline stayed HDR');
const ambient = new jsb.AmbientInfo();
const sky = { x: AMBIENT[0], y: AMBIENT[1], z: AMBIENT[2], w: 1 };
ambient._skyColorLDR = sky;
ambient._groundAlbedoLDR = sky;
ambient._skyIllumLDR = 1;
ambient.activate(sceneData.ambient);
const shadows = new jsb.ShadowsInfo();
shadows.activate(sceneData.shadows);
shadows.type = 0;  // planar
shadows.planeDirection = { x: 0, y: 0, z: 1 };
shadows.planeHeight = SHADOW.plane;
shadows.planeBias = SHADOW.bias;
shadows.shadowColor = SHADOW.colour;
shadows.enabled = true;
say(which + ' pipeline, ' + kept.length + ' boxes');

let frame = 0;
globalThis.gameTick = function () {
  if (frame === FRAMES) return;
  if (describe) describe(camera);
  root.frameMove(1 / 60, ++frame);
  if (frame === FRAMES) {
    if (besideTexture) {
      const dir = fu.getFileDir(fu.fullPathForFilename('main.js'));
      const saved = fu.writeDataToFile(besideTexture.readPixels(0, 0, beside.width, beside.height), dir + '/beside.rgba');
      say('beside saved ' + saved);
    }
    say(FRAMES + ' frames');
    __exit();
  }
};
jsb.onClose = function () { __exit(); };
