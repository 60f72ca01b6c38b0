// A model built from a mesh's rendering sub-mesh and a material, in a render scene seen by a camera; each
// frame the script sets its pass's colour uniform and uploads it. The report after each frame gives the
// block as the device holds it (the recording host's `recording.passBlock`).
const rig = requireModule('rig');
const say = (text) => console.info('uniforms: ' + text);
const r = rig.start([0.1, 0.1, 0.1]);

const holder = new jsb.Node('box');
r.scene.addChild(holder);
const mat = rig.material('scene/fogged', [1, 1, 1, 1]);
const model = rig.addModel(r.scene, holder, rig.boxMesh(1), mat);
const pass = mat.getPasses()[0];
const handle = pass.getHandle('mainColor');
say('model sub-models ' + model.subModels.length + ' handle binding ' + jsb.Pass.getBindingFromHandle(handle));

const colours = [[1, 0, 0, 1], [0, 1, 0, 0.5], [0.25, 0.5, 0.75, 1]];
const list = colours.map((c, i) => ({
  name: 'colour ' + i,
  run() {
    pass.setUniform(handle, new jsb.Vec4(c[0], c[1], c[2], c[3]));
    pass.update();
  },
  report() {
    const block = typeof recording === 'object' ? recording.passBlock(pass, jsb.Pass.getBindingFromHandle(handle)) : null;
    say('colour ' + i + ' block ' + (block ? rig.fixed(block.subarray(0, 4)) : 'none'));
  },
}));
rig.steps(r, list, () => rig.finish('uniforms'));
