// The two deforming models of the scene, built in script from mesh structures over one byte buffer each:
// - a box that breathes through two morph targets (its weights set every frame);
// - a three-segment worm bound to a three-joint skeleton, playing a sway baked into a keyframe table.
const TRIANGLES = 0;
const RGB32F = GFX.Format.RGB32F;
const RGBA32F = GFX.Format.RGBA32F;
const RGBA16UI = GFX.Format.RGBA16UI;
const INDEX_STRIDE = 2;  // 16-bit indices

// Packs typed arrays back to back (4-byte aligned) and returns the bytes and each one's view record.
function pack(arrays) {
  let size = 0;
  const offsets = arrays.map((a) => {
    const at = size;
    size += (a.byteLength + 3) & ~3;
    return at;
  });
  const bytes = new Uint8Array(size);
  arrays.forEach((a, i) => bytes.set(new Uint8Array(a.buffer, a.byteOffset, a.byteLength), offsets[i]));
  const views = arrays.map((a, i) => ({ offset: offsets[i], length: a.byteLength, count: 0, stride: 0 }));
  return { bytes, views };
}

function meshFrom(struct, bytes) {
  const s = new jsb.Mesh.IStruct();
  s.vertexBundles = struct.vertexBundles;
  s.primitives = struct.primitives;
  if (struct.morph) s.morph = struct.morph;
  if (struct.jointMaps) s.jointMaps = struct.jointMaps;
  s.minPosition = new jsb.Vec3(struct.min[0], struct.min[1], struct.min[2]);
  s.maxPosition = new jsb.Vec3(struct.max[0], struct.max[1], struct.max[2]);
  const mesh = new jsb.Mesh();
  mesh.assign(s, bytes);
  mesh.initialize();
  return mesh;
}

function bundle(view, count, stride, attributes) {
  return { view: { offset: view.offset, length: view.length, count, stride }, attributes };
}
function indexView(view, count) { return { offset: view.offset, length: view.length, count, stride: INDEX_STRIDE }; }

// The morph box: the primitive box, with two targets over its positions (taller; wider at the top).
function morphBox(box) {
  const n = box.positions.length / 3;
  const positions = Float32Array.from(box.positions);
  const normals = Float32Array.from(box.normals);
  const taller = new Float32Array(n * 3);
  const wider = new Float32Array(n * 3);
  for (let v = 0; v < n; ++v) {
    const [x, y, z] = [positions[v * 3], positions[v * 3 + 1], positions[v * 3 + 2]];
    if (y > 0) {
      taller[v * 3 + 1] = 0.8;
      wider[v * 3] = x * 0.6;
      wider[v * 3 + 2] = z * 0.6;
    }
  }
  const indices = Uint16Array.from(box.indices);
  const { bytes, views } = pack([positions, normals, taller, wider, indices]);
  const target = (view) => ({ displacements: [{ offset: view.offset, length: view.length, count: n * 3, stride: 0 }] });
  return meshFrom({
    vertexBundles: [bundle(views[0], n, 12, [{ name: 'a_position', format: RGB32F }]),
                    bundle(views[1], n, 12, [{ name: 'a_normal', format: RGB32F }])],
    primitives: [{ vertexBundelIndices: [0, 1], primitiveMode: TRIANGLES, indexView: indexView(views[4], indices.length) }],
    morph: { subMeshMorphs: [{ attributes: ['a_position'], targets: [target(views[2]), target(views[3])], weights: [0, 0] }],
             weights: [0, 0], targetNames: ['taller', 'wider'] },
    min: [-0.75, -0.75, -0.75], max: [1.2, 1.55, 1.2],
  }, bytes);
}

// The worm: three boxes stacked along +Y, each moved by one joint (full weight).
const SEGMENT = 1;
function wormMesh(box) {
  const per = box.positions.length / 3;
  const positions = [];
  const normals = [];
  const joints = [];
  const weights = [];
  const indices = [];
  for (let s = 0; s < 3; ++s) {
    for (let v = 0; v < per; ++v) {
      positions.push(box.positions[v * 3] * 0.4, box.positions[v * 3 + 1] * 0.5 + (s + 0.5) * SEGMENT, box.positions[v * 3 + 2] * 0.4);
      normals.push(box.normals[v * 3], box.normals[v * 3 + 1], box.normals[v * 3 + 2]);
      joints.push(s, 0, 0, 0);
      weights.push(1, 0, 0, 0);
    }
    for (const i of box.indices) indices.push(i + s * per);
  }
  const n = positions.length / 3;
  const arrays = [Float32Array.from(positions), Float32Array.from(normals), Uint16Array.from(joints),
                  Float32Array.from(weights), Uint16Array.from(indices)];
  const { bytes, views } = pack(arrays);
  return meshFrom({
    vertexBundles: [bundle(views[0], n, 12, [{ name: 'a_position', format: RGB32F }]),
                    bundle(views[1], n, 12, [{ name: 'a_normal', format: RGB32F }]),
                    bundle(views[2], n, 8, [{ name: 'a_joints', format: RGBA16UI }]),
                    bundle(views[3], n, 16, [{ name: 'a_weights', format: RGBA32F }])],
    primitives: [{ vertexBundelIndices: [0, 1, 2, 3], primitiveMode: TRIANGLES, indexView: indexView(views[4], indices.length) }],
    min: [-0.3, 0, -0.3], max: [0.3, 3 * SEGMENT, 0.3],
  }, bytes);
}

// The joints' paths under the skinning root and their bind poses (the inverse of each joint's rest
// transform relative to the root: the segments rest one above the other).
function wormSkeleton() {
  const skeleton = new jsb.Skeleton();
  skeleton.joints = ['root', 'root/mid', 'root/mid/tip'];
  const at = (y) => new jsb.Mat4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -y, 0, 1);
  skeleton._setBindposes([at(0), at(SEGMENT), at(2 * SEGMENT)]);
  return skeleton;
}

// The sway, baked at 30 samples a second over one second: each joint's bend around Z in degrees.
const BAKED_RATE = 30;
const BAKED = (() => {
  const frames = [];
  for (let f = 0; f <= BAKED_RATE; ++f) {
    const t = (f / BAKED_RATE) * Math.PI * 2;
    frames.push([10 * Math.sin(t), 25 * Math.sin(t - 0.6), 35 * Math.sin(t - 1.2)]);
  }
  return frames;
})();

// Builds both under `parent` with `addModel(node, mesh, model, prepare)`; returns what the game ticks.
function build(parent, box, addModel) {
  const morphNode = new jsb.Node('morph-box');
  parent.addChild(morphNode);
  morphNode.setPositionInternal(-2.5, 0, 2, false);
  const blobMesh = morphBox(box);
  const morph = blobMesh.morphRendering.createInstance();
  const morphModel = addModel(morphNode, blobMesh, new jsb.MorphModel(), (m) => m.setMorphRendering(morph));

  const wormRoot = new jsb.Node('worm');
  parent.addChild(wormRoot);
  wormRoot.setPositionInternal(2.5, -0.75, 2, false);
  const joints = [];
  let under = wormRoot;
  for (const name of ['root', 'mid', 'tip']) {
    const j = new jsb.Node(name);
    under.addChild(j);
    if (name !== 'root') j.setPositionInternal(0, SEGMENT, 0, false);
    joints.push(j);
    under = j;
  }
  const skeleton = wormSkeleton();
  const wormMeshAsset = wormMesh(box);
  const skinned = addModel(wormRoot, wormMeshAsset, new jsb.SkinningModel(),
                           (m) => m.bindSkeleton(skeleton, wormRoot, wormMeshAsset));

  let time = 0;
  return {
    models: [morphModel, skinned], morph, skeleton, joints, nodeCount: 5,
    tick(dt) {
      time += dt;
      const w = 0.5 + 0.5 * Math.sin(time * 3);
      morph.setWeights(0, [w, 1 - w]);
      // The baked sway: the two samples around the clip time, blended.
      const at = (time % 1) * BAKED_RATE;
      const f = Math.floor(at);
      const k = at - f;
      for (let j = 0; j < joints.length; ++j) {
        const angle = BAKED[f][j] * (1 - k) + BAKED[f + 1][j] * k;
        joints[j].setEulerAngles({ x: 0, y: 0, z: angle });
      }
    },
  };
}

module.exports = { build };
