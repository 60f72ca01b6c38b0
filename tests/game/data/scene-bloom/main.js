// A bright square on a dark screen drawn by the deferred pipeline with its bloom, as "bloom.json" beside this
// script sets it: {"bloom": on/off, "iterations": n, "passes": [the bloom effect's passes, each its BLOOM_PASS]}.
// The camera is orthographic with one unit a pixel (orthoHeight = half the window's height), so the square
// (SQUARE.half units each way from the origin) covers the pixels round the screen's centre. Its surface only
// emits (albedo black): the lighting pass gives the emitted colour where it is, and the clear colour where
// nothing is. The bloom's prefilter keeps what is brighter than the threshold: the square, not the background.
const rig = requireModule('rig');
const say = (text) => console.info('bloom: ' + text);
const fu = jsb.FileUtils.getInstance();
const settings = JSON.parse(fu.getStringFromFile('bloom.json') || '{}');
const FRAMES = 3;
const CLEAR = [0.1, 0.1, 0.2];
const SQUARE = { half: 10, emissive: [1, 1, 1] };
const THRESHOLD = 0.5;
const INTENSITY = 1;

const device = gfx.DeviceManager.create();
const root = new jsb.Root(device);
root._initialize(null);
jsb.BuiltinResMgr.getInstance().initBuiltinRes();

const CAMERA_BLOCK = 'uniform QNCamera {\n' +
  '  mat4 qn_matView; mat4 qn_matViewInv; mat4 qn_matProj; mat4 qn_matProjInv; mat4 qn_matViewProj;\n' +
  '  mat4 qn_matViewProjInv; vec4 qn_cameraPos; vec4 qn_surfaceTransform; vec4 qn_screenScale; vec4 qn_exposure;\n' +
  '  vec4 qn_mainLitDir; vec4 qn_mainLitColor; vec4 qn_ambientSky; vec4 qn_ambientGround; vec4 qn_fogColor;\n' +
  '  vec4 qn_fogBase; vec4 qn_fogAdd; vec4 qn_nearFar; vec4 qn_viewPort;\n};\n';

function effect(name, s, passes) {
  const e = new jsb.EffectAsset();
  e._name = name;
  e.shaders = [s];
  e.techniques = [{ name: 'default', passes }];
  return rig.register(e);
}

// The square's surface: black albedo, a normal facing the camera, its colour emitted.
function surfaceEffect() {
  const s = new jsb.IShaderInfo();
  s.name = 'bloom-surface';
  s.hash = 8501;
  s.glsl4 = {
    vert: 'precision highp float;\nlayout(location = 0) in vec3 a_position;\n' +
          'layout(set = 0, binding = 1) ' + CAMERA_BLOCK +
          'layout(set = 2, binding = 0) uniform QNLocal {\n  mat4 qn_matWorld; mat4 qn_matWorldIT;\n};\n' +
          'void main() {\n  gl_Position = qn_matProj * qn_matView * qn_matWorld * vec4(a_position, 1.0);\n}\n',
    frag: 'precision highp float;\nlayout(set = 1, binding = 0) uniform Constants {\n  vec4 mainColor;\n};\n' +
          'layout(location = 0) out vec4 albedo;\nlayout(location = 1) out vec4 normal;\nlayout(location = 2) out vec4 emissive;\n' +
          'void main() {\n  albedo = vec4(0.0, 0.0, 0.0, 1.0);\n  normal = vec4(0.5, 0.5, 1.0, 0.0);\n' +
          '  emissive = vec4(mainColor.rgb, 1.0);\n}\n',
  };
  s.builtins.globals = { blocks: [{ name: 'QNCamera', defines: [] }] };
  s.builtins.locals = { blocks: [{ name: 'QNLocal', defines: [] }] };
  s.attributes = [{ name: 'a_position', format: K.RGB32F, location: 0 }];
  s.blocks = [{ binding: 0, name: 'Constants', stageFlags: K.FRAGMENT, members: [{ name: 'mainColor', type: K.FLOAT4, count: 1 }] }];
  return effect('bloom/surface', s, [{ program: s.name }]);
}

// The deferred pipeline's own effects: the shared lighting and bloom shaders, and a plain copy to the screen.
function fullScreenShader(program, hash, frag, textures) {
  const s = new jsb.IShaderInfo();
  s.name = program;
  s.hash = hash;
  s.glsl4 = { vert: fu.getStringFromFile('effects/pipeline/fullscreen-quad.vert'), frag };
  s.builtins.globals = { blocks: [{ name: 'QNCamera', defines: [] }] };
  s.attributes = [{ name: 'a_position', format: K.RG32F, location: 0 }, { name: 'a_texCoord', format: K.RG32F, location: 1 }];
  s.samplerTextures = textures.map((t) => ({ name: t[0], binding: t[1], type: K.SAMPLER2D, count: 1, stageFlags: K.FRAGMENT }));
  return s;
}
const FULL_SCREEN = { rasterizerState: { cullMode: K.CULL_NONE }, depthStencilState: { depthTest: false, depthWrite: false } };
function pipelineEffects() {
  const READ_ONLY = 1;
  const lighting = fullScreenShader('bloom-lighting', 8502, fu.getStringFromFile('effects/pipeline/deferred-lighting.frag'),
                                    [['gbuffer_albedoMap', 0], ['gbuffer_normalMap', 1], ['gbuffer_emissiveMap', 2], ['depth_stencil', 3]]);
  lighting.buffers = ['b_qnLightsBuffer', 'b_clusterLightIndicesBuffer', 'b_clusterLightGridBuffer'].map((name, i) => (
    { name, binding: 4 + i, memoryAccess: READ_ONLY, stageFlags: K.FRAGMENT }));
  lighting.builtins.locals = { blocks: [{ name: 'QNForwardLight', defines: ['!QN_ENABLE_CLUSTERED_LIGHT_CULLING'] }] };
  effect('pipeline/deferred-lighting', lighting, [Object.assign({ program: lighting.name }, FULL_SCREEN)]);

  // One program, its pass chosen by BLOOM_PASS: 0 prefilter, 1 downsample, 2 upsample, 3 combine.
  const bloom = fullScreenShader('bloom-bloom', 8503, fu.getStringFromFile('effects/pipeline/bloom.frag'),
                                 [['outputResultMap', 1], ['bloomTexture', 2]]);
  bloom.defines = [{ name: 'BLOOM_PASS', type: 'number', range: [0, 3] }];
  bloom.blocks = [{ binding: 0, name: 'BloomUBO', stageFlags: K.FRAGMENT, members: [{ name: 'texSize', type: K.FLOAT4, count: 1 }] }];
  const kinds = settings.passes || [0, 1, 2, 3, 1, 1, 1, 2];
  effect('pipeline/bloom', bloom, kinds.map((k) => Object.assign({ program: bloom.name, embeddedMacros: { BLOOM_PASS: k } }, FULL_SCREEN)));

  const copy = fullScreenShader('bloom-copy', 8504, 'precision highp float;\nlayout(location = 0) in vec2 v_uv;\n' +
    'layout(set = 1, binding = 0) uniform sampler2D outputResultMap;\nlayout(location = 0) out vec4 fragColor;\n' +
    'void main() {\n  fragColor = vec4(texture(outputResultMap, v_uv).rgb, 1.0);\n}\n', [['outputResultMap', 0]]);
  copy.defines = [{ name: 'QN_USE_HDR', type: 'boolean' }, { name: 'ANTIALIAS_TYPE', type: 'number', range: [0, 3] }];
  effect('pipeline/post-process', copy, [Object.assign({ program: copy.name }, FULL_SCREEN)]);
}

surfaceEffect();
pipelineEffects();
const pipeline = new nr.DeferredPipeline();
const flow = new nr.MainFlow();
flow.initialize(nr.MainFlow.getInitializeInfo());
const info = new nr.RenderPipelineInfo();
info.flows = [flow];
if (!pipeline.initialize(info) || !root.setRenderPipeline(pipeline)) throw new Error('the deferred pipeline did not start');
// Installing a pipeline switches its bloom off: on again here, with the stage's settings.
pipeline.bloomEnabled = settings.bloom !== false;
const stage = pipeline.getRenderstageByName('BloomStage');
stage.iterations = settings.iterations || 2;
stage.threshold = THRESHOLD;
stage.intensity = INTENSITY;

const scene = new jsb.Scene('bloom');
const eye = new jsb.Node('eye');
scene.addChild(eye);
eye.setPositionInternal(0, 0, 10, false);  // looking down -z
const camera = root.createCamera();
camera.initialize({ name: 'main', node: eye, window: root.mainWindow, priority: 0 });
camera.clearFlag = K.CLEAR_ALL;
camera.clearColor = { x: CLEAR[0], y: CLEAR[1], z: CLEAR[2], w: 1 };
camera.projectionType = 0;  // orthographic
camera.orthoHeight = root.mainWindow.height / 2;
camera.nearClip = 1;
camera.farClip = 50;
scene.getRenderScene().addCamera(camera);
camera.enabled = true;

const node = new jsb.Node('square');
scene.addChild(node);
// Held for the run, as the render scene holds it.
const square = rig.addModel(scene, node, rig.quadMesh(SQUARE.half),
                            rig.material('bloom/surface', SQUARE.emissive.concat([1])));
scene._load();
scene._activate(true);
// LDR: the scene's own settings (the engine's default sky, HDR) are applied as it activates.
const ldr = new jsb.SkyboxInfo();
ldr._enabled = false;
ldr._useHDR = false;
ldr.activate(pipeline.pipelineSceneData.skybox);

say('bloom ' + pipeline.bloomEnabled + ', ' + stage.iterations + ' iterations, ' + square.subModels.length + ' sub-model');
let frame = 0;
globalThis.gameTick = function () {
  if (frame === FRAMES) {
    say(FRAMES + ' frames');
    __exit();
    return;
  }
  root.frameMove(1 / 60, ++frame);
};
