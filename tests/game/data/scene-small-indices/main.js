// Two squares drawn unlit on the forward pipeline by an orthographic camera, each from a mesh whose indices are
// one byte each: on the left, the merge of two one-triangle meshes (a merge of meshes this small stores its
// indices in bytes); on the right, a mesh whose structure gives 1-byte indices itself. The test finds each
// square's pixels where these numbers put them.
const rig = requireModule('rig');
const say = (text) => console.info('indices: ' + text);
const ORTHO_HEIGHT = 2;
const SQUARES = { merged: { x: -3, colour: [1, 0, 0, 1] }, bytes: { x: 1, colour: [0, 0, 1, 1] } };  // x: left edge

const r = rig.start([0, 0, 0]);
r.eye.setPositionInternal(0, 0, 8, false);
r.camera.projectionType = 0;  // orthographic
r.camera.orthoHeight = ORTHO_HEIGHT;

rig.flatEffect({ rasterizerState: { cullMode: K.CULL_NONE } });

// The corners of the 2 x 2 square whose left edge is at x, counter-clockwise from the bottom left.
const corners = (x) => [x, -1, 0, x + 2, -1, 0, x + 2, 1, 0, x, 1, 0];

function mergedSquare(x) {
  const c = corners(x);
  const triangle = (a, b, d) => jsb.MeshUtils.createMesh({
    positions: Float32Array.from([...c.slice(a * 3, a * 3 + 3), ...c.slice(b * 3, b * 3 + 3), ...c.slice(d * 3, d * 3 + 3)]),
    indices: [0, 1, 2] }, { calculateBounds: true });
  const mesh = triangle(0, 1, 2);
  mesh.initialize();  // a mesh not initialised takes the other's copy in a merge
  if (!mesh.merge(triangle(0, 2, 3))) throw new Error('the merge was refused');
  return mesh;
}

function byteSquare(x) {
  const positions = Float32Array.from(corners(x));
  const indices = Uint8Array.from([0, 1, 2, 0, 2, 3]);
  const bytes = new Uint8Array(positions.byteLength + indices.byteLength);
  bytes.set(new Uint8Array(positions.buffer), 0);
  bytes.set(indices, positions.byteLength);
  const st = new jsb.Mesh.IStruct();
  st.vertexBundles = [{ view: { offset: 0, length: positions.byteLength, count: 4, stride: 12 },
                        attributes: [{ name: 'a_position', format: K.RGB32F }] }];
  st.primitives = [{ vertexBundelIndices: [0], primitiveMode: 0,
                     indexView: { offset: positions.byteLength, length: indices.byteLength, count: 6, stride: 1 } }];
  st.minPosition = new jsb.Vec3(x, -1, 0);
  st.maxPosition = new jsb.Vec3(x + 2, 1, 0);
  const mesh = new jsb.Mesh();
  mesh.assign(st, bytes);
  mesh.initialize();
  return mesh;
}

const meshes = { merged: mergedSquare(SQUARES.merged.x), bytes: byteSquare(SQUARES.bytes.x) };
for (const name of ['merged', 'bytes']) {
  const mesh = meshes[name];
  const node = new jsb.Node(name);
  r.scene.addChild(node);
  const x = SQUARES[name].x;
  rig.addModel(r.scene, node, { mesh, min: { x, y: -1, z: 0 }, max: { x: x + 2, y: 1, z: 0 } },
               rig.material('scene/flat', SQUARES[name].colour));
  const view = mesh.getStruct().primitives[0].indexView;
  say(name + ': ' + view.count + ' indices of ' + view.stride + ' byte, ' + mesh.renderingSubMeshes.length + ' sub-mesh');
}

rig.steps(r, [{ name: 'draw', run() {} }, { name: 'again', run() {} }], () => rig.finish('indices'));
