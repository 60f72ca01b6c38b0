// A sub-model given another model's input assembler and shader list from script, drawn by the classic forward
// pipeline. Model "a" stands in the scene with a square on the left drawn by program "swap-a" (the material's
// colour); model "b" is never added to the scene: its square on the right and its program "swap-b" (the colour's
// channels reversed) reach the screen only through a's sub-model once a takes b's input assembler and shaders.
// b is then dropped and collected. After that a's sub-model gets a new input assembler of b's square each frame
// and a collection runs every frame: the one it lets go of was the only hold on the last frame's, whose draw
// may still be in flight.
const rig = requireModule('rig');
const say = (text) => console.info('swap: ' + text);
const r = rig.start([0.4, 0.4, 0.4]);

const CAMERA_BLOCK = 'layout(set = 0, binding = 1) uniform QNCamera {\n' +
  '  mat4 qn_matView; mat4 qn_matViewInv; mat4 qn_matProj; mat4 qn_matProjInv; mat4 qn_matViewProj;\n' +
  '  mat4 qn_matViewProjInv; vec4 qn_cameraPos; vec4 qn_surfaceTransform; vec4 qn_screenScale; vec4 qn_exposure;\n' +
  '  vec4 qn_mainLitDir; vec4 qn_mainLitColor; vec4 qn_ambientSky; vec4 qn_ambientGround; vec4 qn_fogColor;\n' +
  '  vec4 qn_fogBase; vec4 qn_fogAdd; vec4 qn_nearFar; vec4 qn_viewPort;\n};\n';
const LOCAL_BLOCK = 'layout(set = 2, binding = 0) uniform QNLocal {\n' +
  '  mat4 qn_matWorld; mat4 qn_matWorldIT; vec4 qn_lightingMapUVParam; vec4 qn_localShadowBias;\n' +
  '  vec4 qn_reflectionProbeData1; vec4 qn_reflectionProbeData2; vec4 qn_reflectionProbeBlendData1;\n' +
  '  vec4 qn_reflectionProbeBlendData2;\n};\n';

// One unlit pass whose fragment colour is `colour`, an expression of the material's mainColor.
function flatEffect(name, hash, colour) {
  const s = new jsb.IShaderInfo();
  s.name = name;
  s.hash = hash;
  s.glsl4 = {
    vert: 'precision highp float;\nlayout(location = 0) in vec3 a_position;\n' + CAMERA_BLOCK + LOCAL_BLOCK +
          'void main() { gl_Position = qn_matViewProj * qn_matWorld * vec4(a_position, 1.0); }\n',
    frag: 'precision highp float;\nlayout(set = 1, binding = 0) uniform Constants { vec4 mainColor; };\n' +
          'layout(location = 0) out vec4 fragColor;\nvoid main() { fragColor = ' + colour + '; }\n',
  };
  s.builtins.globals = { blocks: [{ name: 'QNCamera', defines: [] }] };
  s.builtins.locals = { blocks: [{ name: 'QNLocal', defines: [] }] };
  s.attributes = [{ name: 'a_position', format: K.RGB32F, location: 0 }];
  s.blocks = [{ binding: 0, name: 'Constants', stageFlags: K.FRAGMENT,
                members: [{ name: 'mainColor', type: K.FLOAT4, count: 1 }] }];
  const e = new jsb.EffectAsset();
  e._name = name;
  e.shaders = [s];
  e.techniques = [{ name: 'opaque', passes: [{ program: name }] }];
  return rig.register(e);
}
flatEffect('swap-a', 8130, 'mainColor');
flatEffect('swap-b', 8131, 'vec4(mainColor.b, mainColor.g, mainColor.r, 1.0)');

// A square of the plane z = 0 from x0 to x1, y from 0.25 to 1.75 (the camera looks along -z from y = 1).
function square(x0, x1) {
  return jsb.MeshUtils.createMesh({
    positions: Float32Array.from([x0, 0.25, 0, x1, 0.25, 0, x1, 1.75, 0, x0, 1.75, 0]),
    indices: Uint32Array.from([0, 1, 2, 0, 2, 3]),
  });
}
const COLOUR = [1, 0.2, 0, 1];
const left = square(-2, -0.5);
const right = square(0.5, 2);
// a's bounds hold both squares: culling keeps it in view whichever geometry it draws.
const a = rig.addModel(r.scene, new jsb.Node('a'), { mesh: left, min: { x: -2, y: 0, z: -0.1 }, max: { x: 2, y: 2, z: 0.1 } },
                       rig.material('swap-a', COLOUR));
const sub = a.subModels[0];
let b = new jsb.Model();
b.initialize();
b.node = b.transform = new jsb.Node('b');
b.initSubModel(0, right.renderingSubMeshes[0], rig.material('swap-b', COLOUR));
const bWeak = new WeakRef(b);

const CHURN = 12;
let previous = null;
let released = 0;
const list = [
  { name: 'own', run() {},
    report() { say('own shaders ' + sub.shaders.length + ' input assembler ' + (sub.inputAssembler !== null)); } },
  { name: 'swap', run() {
      const theirs = b.subModels[0];
      sub.inputAssembler = theirs.inputAssembler;
      sub.shaders = theirs.shaders;
      say('swapped ' + (sub.inputAssembler === theirs.inputAssembler) + ' ' + (sub.getShader(0) === theirs.getShader(0)));
      b = null;
    } },
  { name: 'dropped', run() {
      jsb.garbageCollect();
      say('b collected ' + (bWeak.deref() === undefined));
    } },
];
for (let i = 0; i < CHURN; ++i) {
  list.push({ name: 'churn' + i, run() {
    jsb.garbageCollect();
    if (previous !== null && previous.deref() === undefined) ++released;
    sub.inputAssembler = r.device.createInputAssembler(right.renderingSubMeshes[0].iaInfo);
    previous = new WeakRef(sub.inputAssembler);
  } });
}
list.push({ name: 'last', run() { jsb.garbageCollect(); } });

rig.steps(r, list, () => {
  say('released ' + released + ' of ' + (CHURN - 1));
  rig.finish('swap');
});
