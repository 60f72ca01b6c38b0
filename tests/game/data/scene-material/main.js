// A material built from an effect the bundle registers (two passes of one surface: "scene-material-a" and
// "scene-material-b"), its colour, float, matrix and texture set for every pass and then for pass 1 alone, and
// an instance of it with its pipeline states and colour overridden. A box drawn with the material and a square
// drawn with the instance, by the classic forward pipeline. After the frame the report gives each pass's
// uniform block as the device holds it (the recording host's `recording.passBlock`).
const rig = requireModule('rig');
const say = (text) => console.info('material: ' + text);
const r = rig.start([0.1, 0.2, 0.3]);

function surface(name, hash) {
  const s = rig.shader(name, hash, 'builtin-unlit/tinted', 'builtin-unlit/tinted');
  s.builtins.locals = { blocks: [{ name: 'QNLocal', defines: [] }] };
  s.attributes = [{ name: 'a_position', format: K.RGB32F, location: 0 }];
  s.blocks = [{ binding: 0, name: 'Constants', stageFlags: K.VERTEX | K.FRAGMENT,
                members: [{ name: 'mainColor', type: K.FLOAT4, count: 1 }, { name: 'uvTransform', type: K.MAT4, count: 1 },
                          { name: 'tint', type: K.FLOAT, count: 1 }] }];
  s.samplerTextures = [{ name: 'mainTexture', binding: 1, type: K.SAMPLER2D, count: 1, stageFlags: K.FRAGMENT }];
  return s;
}
const effect = new jsb.EffectAsset();
effect._name = 'scene/material';
effect.shaders = [surface('scene-material-a', 8110), surface('scene-material-b', 8111)];
effect.techniques = [{ name: 'opaque', passes: [{ program: 'scene-material-a' }, { program: 'scene-material-b' }] }];
rig.register(effect);

const mat = new jsb.Material();
mat.initialize({ effectAsset: effect });
// Every pass, then pass 1 alone: the colour (0..255 components), the float; the matrix for every pass; the
// texture for every pass (4 x 4, red), then pass 1 its own (2 x 2, blue).
mat.setPropertyVec4('mainColor', new jsb.Vec4(0.25, 0.5, 0.75, 1));
mat.setPropertyColor('mainColor', new jsb.Color(255, 128, 0, 255), 1);
mat.setPropertyFloat32('tint', 0.25);
mat.setPropertyFloat32('tint', 0.5, 1);
mat.setPropertyMat4('uvTransform', new jsb.Mat4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16));
const red = rig.texture(4, 4, [255, 0, 0, 255]);
const blue = rig.texture(2, 2, [0, 0, 255, 255]);
mat.setPropertyTextureBase('mainTexture', red);
mat.setPropertyTextureBase('mainTexture', blue, 1);

// The instance: drawn before anything of the default priority, in green.
const inst = new jsb.MaterialInstance({ parent: mat, subModelIdx: 0 });
inst.overridePipelineStates({ priority: 1 });
inst.setPropertyVec4('mainColor', new jsb.Vec4(0, 1, 0, 1));

// The box (36 indices) at the origin, the square (6 indices) behind it: nearer draws first among equals, so
// only the instance's priority puts the square first.
const boxNode = new jsb.Node('box');
r.scene.addChild(boxNode);
rig.addModel(r.scene, boxNode, rig.boxMesh(1), mat);
const squareNode = new jsb.Node('square');
r.scene.addChild(squareNode);
squareNode.setPositionInternal(0, 0, -4, false);
rig.addModel(r.scene, squareNode, rig.quadMesh(1), inst);

const handle = mat.getPasses()[0].getHandle('mainColor');
const binding = jsb.Pass.getBindingFromHandle(handle);
say('passes ' + mat.getPasses().length + ' instance passes ' + inst.getPasses().length + ' binding ' + binding +
    ' priorities ' + mat.getPasses().map((p) => p.priority).join(',') + ' / ' + inst.getPasses().map((p) => p.priority).join(','));

function report(tag, m) {
  m.getPasses().forEach((pass, i) => {
    const block = typeof recording === 'object' ? recording.passBlock(pass, binding) : null;
    say(tag + ' pass ' + i + ' block ' + (block ? rig.fixed(block.subarray(0, 21)) : 'none'));
  });
}
rig.steps(r, [
  { name: 'frame', run() {}, report() { report('material', mat); report('instance', inst); } },
], () => rig.finish('material'));
