// A mesh built as a game builds one and drawn on the classic forward pipeline: the geometry the test wrote
// (geometry.js: positions, normals, uvs, colours stored as bytes, indices) goes through the engine's builder,
// the mesh is initialised on the device and its rendering sub-mesh drawn by a model for two frames. Then the
// device's vertex and index buffers of that sub-mesh are read back where the host can (the read-back host's
// `readback` module) and printed in hex for the test to decode.
const rig = requireModule('rig');
const geometry = requireModule('geometry');
const say = (text) => console.info('mesh: ' + text);
const r = rig.start([0.1, 0.1, 0.1]);

let mesh = null;
let sub = null;

function hex(bytes) {
  if (!bytes) return 'none';
  return Array.from(bytes, (b) => (b < 16 ? '0' : '') + b.toString(16)).join('');
}

rig.steps(r, [
  { name: 'build', run() {
      mesh = jsb.MeshUtils.createMesh(geometry);
      mesh.initialize();
      sub = mesh.renderingSubMeshes[0];
      const node = new jsb.Node('mesh');
      r.scene.addChild(node);
      rig.addModel(r.scene, node, { mesh, min: { x: -1, y: -1, z: -1 }, max: { x: 1, y: 1, z: 1 } },
                   rig.material('scene/fogged', [0.8, 0.4, 0.2, 1]));
    },
    report() {
      const vb = sub.getVertexBuffers()[0];
      const ib = sub.getIndexBuffer();
      say('sub-meshes ' + mesh.renderingSubMeshes.length + ' vertex buffers ' + sub.getVertexBuffers().length +
          ' vb ' + vb.size + '/' + vb.stride + ' ib ' + ib.size + '/' + ib.stride);
      say('attributes ' + sub.getAttributes().map((a) => a.name + ':' + a.format + (a.isNormalized ? 'n' : '')).join(','));
    } },
  { name: 'draw', run() {} },
], () => {
  if (typeof readback === 'object') {
    say('vertex bytes ' + hex(readback.buffer(sub.getVertexBuffers()[0])));
    say('index bytes ' + hex(readback.buffer(sub.getIndexBuffer())));
  }
  rig.finish('mesh');
});
