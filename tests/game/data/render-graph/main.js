// A game that draws through the render-graph pipeline: it initialises the render-graph module with the
// layout graph it ships ("forward.layout"), registers an effect of its own for the layout's "default" phase,
// installs the pipeline on the root and describes every frame with the builders: a scene pass into a colour
// target of its own with a depth-stencil and a queue of the camera's scene, then a post-process pass into the
// window, cleared to the camera's colour, that draws a full-screen quad. One
// "rggame: ..." line per milestone; it exits by itself.
// Run through the recording host (`recording` exists) it marks each frame in the device log and saves the log
// as device.log beside this script; with a file "describe-natively" in the bundle, the host's native twin of
// this description declares the resources and describes each frame through the builders instead, so the two
// logs can be compared.
const say = (text) => console.info('rggame: ' + text);
const FRAMES = 4;
const Format = { RG32F: 21, RGB32F: 32, RGBA8: 35, BGRA8: 36, DEPTH_STENCIL: 55 };
const Type = { FLOAT4: 16, MAT4: 25 };
const Stage = { VERTEX: 0x1, FRAGMENT: 0x10 };
const LoadOp = { CLEAR: 1 };
const StoreOp = { STORE: 0 };
const SceneFlags = { OPAQUE: 1 };
const fu = jsb.FileUtils.getInstance();
const recorded = typeof recording === 'object';
const describeNatively = recorded && fu.isFileExist('describe-natively');
if (describeNatively) console.info('rggame-twin: the frames are described natively');

const device = gfx.DeviceManager.create();
const root = new jsb.Root(device);
root._initialize(null);
jsb.BuiltinResMgr.getInstance().initBuiltinRes();

// The module comes first: materials made from here on take their programs from its library.
const layout = fu.getDataFromFile('forward.layout');
if (!(layout instanceof ArrayBuffer) || layout.byteLength === 0) throw new Error('forward.layout is missing');
const module = render.Factory.init(device, new Uint8Array(layout));
if (!module) throw new Error('the render-graph module did not initialise');
say('module ready, pass ' + module.getPassID('default') + ', phase ' + module.getPhaseID(module.getPassID('default'), 'default'));

// The pipeline on the root (materials compile their programs for it), its window and depth-stencil declared once.
if (!root.setRenderPipeline()) throw new Error('the render-graph pipeline did not install');
const ppl = render.Factory.createPipeline();
const win = root.mainWindow;
if (describeNatively) {
  if (!recording.renderGraphResources()) throw new Error('the native twin found no pipeline');
} else {
  ppl.addRenderWindow('window', Format.BGRA8, win.width, win.height, win);
  ppl.addDepthStencil('depth', Format.DEPTH_STENCIL, win.width, win.height);
  ppl.addRenderTarget('scene-color', Format.RGBA8, win.width, win.height);
}
say('pipeline installed, window ' + win.width + 'x' + win.height);

// The effect: the camera block of the pass set, the local block, a material colour.
const CAMERA = 'uniform QNCamera {\n  mat4 qn_matView; mat4 qn_matProj; vec4 qn_cameraPos; vec4 qn_mainLitDir;\n' +
               '  vec4 qn_mainLitColor; vec4 qn_ambientSky;\n};\n';
const shader = new jsb.IShaderInfo();
shader.name = 'rggame-lit';
shader.hash = 8101;
shader.glsl4 = {
  vert: 'precision highp float;\nlayout(location = 0) in vec3 a_position;\n' +
        'layout(set = 0, binding = 0) ' + CAMERA +
        'layout(set = 2, binding = 0) uniform QNLocal {\n  mat4 qn_matWorld; mat4 qn_matWorldIT;\n};\n' +
        'void main() {\n  gl_Position = qn_matProj * qn_matView * qn_matWorld * vec4(a_position, 1.0);\n}\n',
  frag: 'precision highp float;\nlayout(set = 1, binding = 0) uniform Constants {\n  vec4 mainColor;\n};\n' +
        'layout(location = 0) out vec4 fragColor;\nvoid main() {\n  fragColor = mainColor;\n}\n',
};
shader.attributes = [{ name: 'a_position', format: Format.RGB32F, location: 0 }];
const constants = { binding: 0, name: 'Constants', stageFlags: Stage.FRAGMENT,
                    members: [{ name: 'mainColor', type: Type.FLOAT4, count: 1 }] };
shader.blocks = [constants];
shader.descriptors = [
  { rate: 0, blocks: [{ binding: 0, name: 'QNLocal', stageFlags: Stage.VERTEX,
                        members: [{ name: 'qn_matWorld', type: Type.MAT4, count: 1 },
                                  { name: 'qn_matWorldIT', type: Type.MAT4, count: 1 }] }] },
  { rate: 1, blocks: [constants] },
];
const effect = new jsb.EffectAsset();
effect._name = 'rggame/lit';
effect.shaders = [shader];
effect.techniques = [{ name: 'opaque', passes: [{ program: 'rggame-lit' }] }];
jsb.EffectAsset.register(effect);
effect.onLoaded();

// The post-process effect: a full-screen quad tinted by its material. (The forward layout's pass set has no
// input slot for the scene target, so the quad reads its material only.)
const quadShader = new jsb.IShaderInfo();
quadShader.name = 'rggame-post';
quadShader.hash = 8102;
quadShader.glsl4 = {
  vert: 'precision highp float;\nlayout(location = 0) in vec2 a_position;\nlayout(location = 1) in vec2 a_texCoord;\n' +
        'layout(location = 0) out vec2 v_uv;\nvoid main() {\n  v_uv = a_texCoord;\n  gl_Position = vec4(a_position, 0.0, 1.0);\n}\n',
  frag: 'precision highp float;\nlayout(location = 0) in vec2 v_uv;\nlayout(set = 1, binding = 0) uniform Tint {\n  vec4 tint;\n};\n' +
        'layout(location = 0) out vec4 fragColor;\nvoid main() {\n  fragColor = tint * vec4(v_uv, 1.0, 1.0);\n}\n',
};
quadShader.attributes = [{ name: 'a_position', format: Format.RG32F, location: 0 },
                         { name: 'a_texCoord', format: Format.RG32F, location: 1 }];
const tint = { binding: 0, name: 'Tint', stageFlags: Stage.FRAGMENT, members: [{ name: 'tint', type: Type.FLOAT4, count: 1 }] };
quadShader.blocks = [tint];
quadShader.descriptors = [{ rate: 0 }, { rate: 1, blocks: [tint] }];
const post = new jsb.EffectAsset();
post._name = 'rggame/post';
post.shaders = [quadShader];
post.techniques = [{ name: 'post', passes: [{ program: 'rggame-post', depthStencilState: { depthTest: false, depthWrite: false } }] }];
jsb.EffectAsset.register(post);
post.onLoaded();
const postMaterial = new jsb.Material();
postMaterial.initialize({ effectName: 'rggame/post' });
postMaterial.setPropertyVec4('tint', new jsb.Vec4(1, 1, 1, 1));

// The scene: a camera looking at two boxes of a colour each.
const scene = new jsb.Scene('rggame');
const eye = new jsb.Node('eye');
scene.addChild(eye);
eye.setPositionInternal(0, 0, 10, false);
const camera = root.createCamera();
camera.initialize({ name: 'main', node: eye, window: root.mainWindow, priority: 0, projection: 1 });
camera.clearFlag = 7;
camera.clearColor = { x: 0.8, y: 0.4, z: 0.2, w: 1 };
camera.visibility = 0xffffffff;
scene.getRenderScene().addCamera(camera);
camera.enabled = true;

function boxMesh(half) {
  const p = [];
  const idx = [];
  for (let i = 0; i < 8; ++i) p.push(i & 1 ? half : -half, i & 2 ? half : -half, i & 4 ? half : -half);
  for (const f of [[0, 1, 3, 2], [4, 6, 7, 5], [0, 4, 5, 1], [2, 3, 7, 6], [0, 2, 6, 4], [1, 5, 7, 3]]) {
    idx.push(f[0], f[1], f[2], f[0], f[2], f[3]);
  }
  return jsb.MeshUtils.createMesh({ positions: Float32Array.from(p), indices: Uint32Array.from(idx) });
}
const mesh = boxMesh(1);
const models = [];
for (const [x, colour] of [[-2, [1, 0, 0]], [2, [0, 0, 1]]]) {
  const node = new jsb.Node('box');
  scene.addChild(node);
  node.setPositionInternal(x, 0, 0, false);
  const material = new jsb.Material();
  material.initialize({ effectName: 'rggame/lit' });
  material.setPropertyVec4('mainColor', new jsb.Vec4(colour[0], colour[1], colour[2], 1));
  const model = new jsb.Model();
  model.initialize();
  model.node = node;
  model.transform = node;
  for (let i = 0; i < mesh.renderingSubMeshes.length; ++i) model.initSubModel(i, mesh.renderingSubMeshes[i], material);
  scene.getRenderScene().addModel(model);
  models.push({ model, material });
}
scene._load();
say('scene ready, ' + models.length + ' models');


// The device's counts are those of the last frame it finished: the first reading is the frame before.
let frame = 0;
const draws = [];
function describeFrame() {
  ppl.beginSetup();
  const forward = ppl.addRenderPass(win.width, win.height, 'default');
  forward.addRenderTarget('scene-color', LoadOp.CLEAR, StoreOp.STORE, { x: 0, y: 0, z: 0, w: 1 });
  forward.addDepthStencil('depth', LoadOp.CLEAR, StoreOp.STORE, 1, 0, 7);
  forward.addQueue(0, 'default').addScene(camera, SceneFlags.OPAQUE);
  const postPass = ppl.addRenderPass(win.width, win.height, 'default');
  postPass.addRenderTarget('window', LoadOp.CLEAR, StoreOp.STORE, camera.clearColor);
  postPass.addQueue(0, 'default').addFullscreenQuad(postMaterial, 0);
  ppl.endSetup();
}

globalThis.gameTick = function () {
  if (frame === FRAMES) return;
  if (recorded) recording.mark('frame ' + (frame + 1));
  if (describeNatively) {
    if (!recording.renderGraphFrame(camera, postMaterial)) throw new Error('the native twin found no pipeline');
  } else {
    describeFrame();
  }
  root.frameMove(1 / 60, ++frame);
  draws.push(device.numDrawCalls);
  if (frame === FRAMES) {
    say(FRAMES + ' frames, draws per frame ' + draws.join(','));
    if (recorded) recording.save(fu.getFileDir(fu.fullPathForFilename('main.js')) + '/device.log');
    __exit();
  }
};
jsb.onClose = function () { __exit(); };
