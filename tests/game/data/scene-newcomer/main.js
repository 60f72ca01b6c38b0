// A newcomer's first scene: a clear colour, three boxes of a colour each at known places and one camera, drawn
// with the pipeline named in "pipeline.txt" beside this script (forward, deferred or render-graph). The boxes
// stand still, so every frame is the same; it draws a few and exits.
const say = (text) => console.info('newcomer: ' + text);
const fu = jsb.FileUtils.getInstance();
const which = (fu.getStringFromFile('pipeline.txt') || 'forward').trim();
const FRAMES = 3;
const Format = { RGB32F: 32, BGRA8: 36, DEPTH_STENCIL: 55 };
const Type = { FLOAT4: 16, MAT4: 25 };
const Stage = { VERTEX: 0x1, FRAGMENT: 0x10 };

const device = gfx.DeviceManager.create();
const root = new jsb.Root(device);
root._initialize(null);
jsb.BuiltinResMgr.getInstance().initBuiltinRes();

// The boxes: centre, half size, colour. The test works out where a pinhole camera puts each.
const BOXES = [
  { at: [-2.1, 0.95, 0], half: 0.6, colour: [1, 0, 0] },
  { at: [1.65, -1.05, -2], half: 0.8, colour: [0, 1, 0] },
  { at: [0.3, 1.2, 3], half: 0.42, colour: [0, 0, 1] },
];
const CLEAR = [0.5, 0.5, 0.5];

// One flat colour per box: the camera block for the projection, the local block for the box's place.
const CAMERA_BLOCK = 'uniform QNCamera {\n' +
  '  mat4 qn_matView; mat4 qn_matViewInv; mat4 qn_matProj; mat4 qn_matProjInv; mat4 qn_matViewProj;\n' +
  '  mat4 qn_matViewProjInv; vec4 qn_cameraPos; vec4 qn_surfaceTransform; vec4 qn_screenScale; vec4 qn_exposure;\n' +
  '  vec4 qn_mainLitDir; vec4 qn_mainLitColor; vec4 qn_ambientSky; vec4 qn_ambientGround; vec4 qn_fogColor;\n' +
  '  vec4 qn_fogBase; vec4 qn_fogAdd; vec4 qn_nearFar; vec4 qn_viewPort;\n};\n';
function flatGlsl(cameraBinding) {
  return {
    vert: 'precision highp float;\nlayout(location = 0) in vec3 a_position;\n' +
          'layout(set = 0, binding = ' + cameraBinding + ') ' + CAMERA_BLOCK +
          'layout(set = 2, binding = 0) uniform QNLocal {\n  mat4 qn_matWorld; mat4 qn_matWorldIT;\n};\n' +
          'void main() {\n  gl_Position = qn_matProj * qn_matView * qn_matWorld * vec4(a_position, 1.0);\n}\n',
    frag: 'precision highp float;\nlayout(set = 1, binding = 0) uniform Constants {\n  vec4 mainColor;\n};\n' +
          'layout(location = 0) out vec4 fragColor;\nvoid main() {\n  fragColor = mainColor;\n}\n',
  };
}
const constants = { binding: 0, name: 'Constants', stageFlags: Stage.FRAGMENT,
                    members: [{ name: 'mainColor', type: Type.FLOAT4, count: 1 }] };

// The deferred pipeline's G-buffer takes the same pass into its three targets (albedo, normal, emissive): the
// colour goes in as emitted light, which its lighting pass passes on unchanged whatever the lights.
const GBUFFER_FRAG = 'precision highp float;\nlayout(set = 1, binding = 0) uniform Constants {\n  vec4 mainColor;\n};\n' +
  'layout(location = 0) out vec4 albedo;\nlayout(location = 1) out vec4 normal;\nlayout(location = 2) out vec4 emissive;\n' +
  'void main() {\n  albedo = vec4(0.0, 0.0, 0.0, 1.0);\n  normal = vec4(0.5, 0.5, 1.0, 0.0);\n  emissive = mainColor;\n}\n';

// The classic pipelines' effect: the camera and local blocks are the engine's built-ins.
function classicEffect(gbuffer) {
  const s = new jsb.IShaderInfo();
  s.name = 'newcomer-flat';
  s.hash = 8301;
  s.glsl4 = flatGlsl(1);
  if (gbuffer) s.glsl4.frag = GBUFFER_FRAG;
  s.builtins.globals = { blocks: [{ name: 'QNCamera', defines: [] }] };
  s.builtins.locals = { blocks: [{ name: 'QNLocal', defines: [] }] };
  s.attributes = [{ name: 'a_position', format: Format.RGB32F, location: 0 }];
  s.blocks = [constants];
  const e = new jsb.EffectAsset();
  e._name = 'newcomer/flat';
  e.shaders = [s];
  e.techniques = [{ name: 'opaque', passes: [{ program: 'newcomer-flat' }] }];
  jsb.EffectAsset.register(e);
  jsb.ProgramLib.getInstance().register(e);
}

// The render graph's effect: the same program, its sets described for the layout's "default" phase.
function graphEffect() {
  const s = new jsb.IShaderInfo();
  s.name = 'newcomer-flat-graph';
  s.hash = 8302;
  s.glsl4 = flatGlsl(0);
  s.glsl4.vert = s.glsl4.vert.replace(CAMERA_BLOCK, 'uniform QNCamera {\n  mat4 qn_matView; mat4 qn_matProj; vec4 qn_cameraPos;' +
                                      ' vec4 qn_mainLitDir;\n  vec4 qn_mainLitColor; vec4 qn_ambientSky;\n};\n');
  s.attributes = [{ name: 'a_position', format: Format.RGB32F, location: 0 }];
  s.blocks = [constants];
  s.descriptors = [
    { rate: 0, blocks: [{ binding: 0, name: 'QNLocal', stageFlags: Stage.VERTEX,
                          members: [{ name: 'qn_matWorld', type: Type.MAT4, count: 1 },
                                    { name: 'qn_matWorldIT', type: Type.MAT4, count: 1 }] }] },
    { rate: 1, blocks: [constants] },
  ];
  const e = new jsb.EffectAsset();
  e._name = 'newcomer/flat';
  e.shaders = [s];
  e.techniques = [{ name: 'opaque', passes: [{ program: 'newcomer-flat-graph' }] }];
  jsb.EffectAsset.register(e);
  e.onLoaded();  // into the render-graph library
}

// The deferred pipeline lights its G-buffer and copies the result to the screen with effects of these names.
function deferredEffects() {
  const READ_ONLY = 1;
  function fullScreen(name, program, hash, frag, textures, extra) {
    const s = new jsb.IShaderInfo();
    s.name = program;
    s.hash = hash;
    s.glsl4 = { vert: fu.getStringFromFile('effects/pipeline/fullscreen-quad.vert'),
                frag: fu.getStringFromFile('effects/pipeline/' + frag + '.frag') };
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
  const lighting = fullScreen('pipeline/deferred-lighting', 'newcomer-deferred-lighting', 8303, 'deferred-lighting',
                              ['gbuffer_albedoMap', 'gbuffer_normalMap', 'gbuffer_emissiveMap', 'depth_stencil'], {
    buffers: ['b_qnLightsBuffer', 'b_clusterLightIndicesBuffer', 'b_clusterLightGridBuffer'].map((name, i) => (
      { name, binding: 4 + i, memoryAccess: READ_ONLY, stageFlags: K.FRAGMENT })),
  });
  lighting.shaders[0].builtins.locals = { blocks: [{ name: 'QNForwardLight', defines: ['!QN_ENABLE_CLUSTERED_LIGHT_CULLING'] }] };
  fullScreen('pipeline/post-process', 'newcomer-post-process', 8304, 'post-process', ['outputResultMap'], {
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

let describe = null;
if (which === 'render-graph') {
  const layout = fu.getDataFromFile('forward.layout');
  const module = render.Factory.init(device, new Uint8Array(layout));
  if (!module || !root.setRenderPipeline()) throw new Error('the render-graph pipeline did not start');
  graphEffect();
  const ppl = render.Factory.createPipeline();
  const win = root.mainWindow;
  ppl.addRenderWindow('window', Format.BGRA8, win.width, win.height, win);
  ppl.addDepthStencil('depth', Format.DEPTH_STENCIL, win.width, win.height);
  describe = (camera) => {
    ppl.beginSetup();
    const pass = ppl.addRenderPass(win.width, win.height, 'default');
    pass.addRenderTarget('window', 1 /* clear */, 0 /* store */, camera.clearColor);
    pass.addDepthStencil('depth', 1, 0, 1, 0, 7);
    pass.addQueue(0, 'default').addSceneOfCamera(camera, {}, 1 /* opaque */);
    ppl.endSetup();
  };
} else {
  classicEffect(which === 'deferred');
  if (which === 'deferred') deferredEffects();
  classicPipeline(which);
}

const scene = new jsb.Scene('newcomer');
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

function boxMesh(half) {
  const p = [];
  const idx = [];
  for (let i = 0; i < 8; ++i) p.push(i & 1 ? half : -half, i & 2 ? half : -half, i & 4 ? half : -half);
  for (const f of [[0, 1, 3, 2], [4, 6, 7, 5], [0, 4, 5, 1], [2, 3, 7, 6], [0, 2, 6, 4], [1, 5, 7, 3]]) {
    idx.push(f[0], f[1], f[2], f[0], f[2], f[3]);
  }
  return jsb.MeshUtils.createMesh({ positions: Float32Array.from(p), indices: Uint32Array.from(idx) },
                                  { calculateBounds: true });
}
const models = [];
for (const b of BOXES) {
  const node = new jsb.Node('box');
  scene.addChild(node);
  node.setPositionInternal(b.at[0], b.at[1], b.at[2], false);
  const material = new jsb.Material();
  material.initialize({ effectName: 'newcomer/flat' });
  material.setPropertyVec4('mainColor', new jsb.Vec4(b.colour[0], b.colour[1], b.colour[2], 1));
  const mesh = boxMesh(b.half);
  const model = new jsb.Model();
  model.initialize();
  model.node = node;
  model.transform = node;
  model.createBoundingShape({ x: -b.half, y: -b.half, z: -b.half }, { x: b.half, y: b.half, z: b.half });
  for (let i = 0; i < mesh.renderingSubMeshes.length; ++i) model.initSubModel(i, mesh.renderingSubMeshes[i], material);
  scene.getRenderScene().addModel(model);
  models.push({ model, material, mesh });
}
scene._load();
scene._activate(true);
say(which + ' pipeline, ' + models.length + ' boxes');

let frame = 0;
globalThis.gameTick = function () {
  if (frame === FRAMES) return;
  if (describe) describe(camera);
  root.frameMove(1 / 60, ++frame);
  if (frame === FRAMES) {
    say(FRAMES + ' frames');
    __exit();
  }
};
jsb.onClose = function () { __exit(); };
