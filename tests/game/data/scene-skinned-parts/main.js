// A flat strip of three segments on a three-joint chain, drawn unlit in one colour by a skinned model on the
// forward pipeline, seen straight on by an orthographic camera. "parts.json" beside this script says how the
// mesh holds it:
//   layout "whole": one primitive of all three segments, no joint maps;
//   layout "split": primitive 0 the segments 0 and 1 (vertex bundles 0-2, joint map [0, 1]), primitive 1 the
//     segment 2 (bundles 3-5, joint map [2]): each primitive's joints rewritten through its map;
//   layout "swapped": the same two primitives in the other order;
//   turns: each joint's turn about +z in degrees (the segments at rest without it);
//   joints: the skeleton's joint count; past the uniform block's capacity the joints go through a texture
//     (the extra joints move no vertex).
// Each segment s is the rectangle x in [-HALF, HALF], y in [0, 1] of joint s's space; at rest joint s is at
// y = s. The test works out which pixels the strip covers from these numbers.
const rig = requireModule('rig');
const say = (text) => console.info('skinned: ' + text);
const fu = jsb.FileUtils.getInstance();
const parts = JSON.parse(fu.getStringFromFile('parts.json') || '{}');
const layout = parts.layout || 'whole';
const turns = parts.turns || [0, 0, 0];
const jointCount = parts.joints || 3;
const HALF = 0.25;
const COLOUR = [1, 128 / 255, 64 / 255, 1];
const ORTHO_HEIGHT = 2;
const EYE = [0, 1.5, 8];

const r = rig.start([0, 0, 0]);
r.eye.setPositionInternal(EYE[0], EYE[1], EYE[2], false);
r.camera.projectionType = 0;  // orthographic
r.camera.orthoHeight = ORTHO_HEIGHT;

// Unlit: the skinned position in one colour. The joints come as three float4 rows a joint, from the skinning
// block or, with the real-time joint texture, from row r of texel j.
const VERT = `precision highp float;
layout(location = 0) in vec3 a_position;
layout(location = 1) in uvec4 a_joints;
layout(location = 2) in vec4 a_weights;
layout(set = 0, binding = 1) uniform QNCamera {
  mat4 qn_matView; mat4 qn_matViewInv; mat4 qn_matProj; mat4 qn_matProjInv; mat4 qn_matViewProj;
  mat4 qn_matViewProjInv; vec4 qn_cameraPos; vec4 qn_surfaceTransform; vec4 qn_screenScale; vec4 qn_exposure;
  vec4 qn_mainLitDir; vec4 qn_mainLitColor; vec4 qn_ambientSky; vec4 qn_ambientGround; vec4 qn_fogColor;
  vec4 qn_fogBase; vec4 qn_fogAdd; vec4 qn_nearFar; vec4 qn_viewPort;
};
layout(set = 2, binding = 0) uniform QNLocal { mat4 qn_matWorld; mat4 qn_matWorldIT; };
#if QN_USE_REAL_TIME_JOINT_TEXTURE
layout(set = 2, binding = 7) uniform highp sampler2D qn_realtimeJoint;
vec4 jointRow(uint j, int r) { return texelFetch(qn_realtimeJoint, ivec2(int(j), r), 0); }
#else
layout(set = 2, binding = 3) uniform QNSkinning { vec4 qn_joints[QN_JOINT_UNIFORM_CAPACITY * 3]; };
vec4 jointRow(uint j, int r) { return qn_joints[int(j) * 3 + r]; }
#endif
mat4 jointMatrix(uint j) {
  vec4 a = jointRow(j, 0);
  vec4 b = jointRow(j, 1);
  vec4 c = jointRow(j, 2);
  return mat4(vec4(a.xyz, 0.0), vec4(b.xyz, 0.0), vec4(c.xyz, 0.0), vec4(a.w, b.w, c.w, 1.0));
}
void main() {
  mat4 skin = jointMatrix(a_joints.x) * a_weights.x + jointMatrix(a_joints.y) * a_weights.y +
              jointMatrix(a_joints.z) * a_weights.z + jointMatrix(a_joints.w) * a_weights.w;
  gl_Position = qn_matViewProj * qn_matWorld * skin * vec4(a_position, 1.0);
}
`;
const FRAG = `precision highp float;
layout(set = 1, binding = 0) uniform Constants { vec4 mainColor; };
layout(location = 0) out vec4 fragColor;
void main() { fragColor = mainColor; }
`;
const s = new jsb.IShaderInfo();
s.name = 'skinned-unlit';
s.hash = 8131;
s.glsl4 = { vert: VERT, frag: FRAG };
s.builtins.globals = { blocks: [{ name: 'QNCamera', defines: [] }] };
s.builtins.locals = { blocks: [{ name: 'QNLocal', defines: [] },
                               { name: 'QNSkinning', defines: ['!QN_USE_REAL_TIME_JOINT_TEXTURE'] }],
                      samplerTextures: [{ name: 'qn_realtimeJoint', defines: ['QN_USE_REAL_TIME_JOINT_TEXTURE'] }] };
s.defines = [{ name: 'QN_USE_SKINNING', type: 'boolean' }, { name: 'QN_USE_REAL_TIME_JOINT_TEXTURE', type: 'boolean' }];
s.attributes = [{ name: 'a_position', format: K.RGB32F, location: 0 },
                { name: 'a_joints', format: K.RGBA16UI, location: 1 },
                { name: 'a_weights', format: K.RGBA32F, location: 2 }];
s.blocks = [{ binding: 0, name: 'Constants', stageFlags: K.FRAGMENT,
              members: [{ name: 'mainColor', type: K.FLOAT4, count: 1 }] }];
const e = new jsb.EffectAsset();
e._name = 'skinned/unlit';
e.shaders = [s];
e.techniques = [{ name: 'opaque', passes: [{ program: s.name, rasterizerState: { cullMode: K.CULL_NONE } }] }];
rig.register(e);
const material = rig.material('skinned/unlit', COLOUR);

// Typed arrays back to back (4-byte aligned): the bytes and each one's place.
function pack(arrays) {
  let size = 0;
  const offsets = arrays.map((a) => { const at = size; size += (a.byteLength + 3) & ~3; return at; });
  const bytes = new Uint8Array(size);
  arrays.forEach((a, i) => bytes.set(new Uint8Array(a.buffer, a.byteOffset, a.byteLength), offsets[i]));
  return { bytes, views: arrays.map((a, i) => ({ offset: offsets[i], length: a.byteLength })) };
}

// The streams of some segments: positions, joints (the segment's joint, full weight) and weights, and the
// indices of their quads.
function segments(list) {
  const positions = [];
  const joints = [];
  const weights = [];
  const indices = [];
  list.forEach((seg, k) => {
    for (const [x, y] of [[-HALF, 0], [HALF, 0], [HALF, 1], [-HALF, 1]]) {
      positions.push(x, y + seg, 0);
      joints.push(seg, 0, 0, 0);
      weights.push(1, 0, 0, 0);
    }
    indices.push(4 * k, 4 * k + 1, 4 * k + 2, 4 * k, 4 * k + 2, 4 * k + 3);
  });
  return [Float32Array.from(positions), Uint16Array.from(joints), Float32Array.from(weights), Uint16Array.from(indices)];
}

function stripMesh() {
  const groups = layout === 'whole' ? [[0, 1, 2]] : [[0, 1], [2]];
  const arrays = [];
  groups.forEach((g) => arrays.push(...segments(g)));
  const { bytes, views } = pack(arrays);
  const vertexBundles = [];
  const primitives = [];
  groups.forEach((g, i) => {
    const n = g.length * 4;
    const v = (k) => views[i * 4 + k];
    const first = vertexBundles.length;
    vertexBundles.push({ view: { offset: v(0).offset, length: v(0).length, count: n, stride: 12 },
                         attributes: [{ name: 'a_position', format: K.RGB32F }] });
    vertexBundles.push({ view: { offset: v(1).offset, length: v(1).length, count: n, stride: 8 },
                         attributes: [{ name: 'a_joints', format: K.RGBA16UI }] });
    vertexBundles.push({ view: { offset: v(2).offset, length: v(2).length, count: n, stride: 16 },
                         attributes: [{ name: 'a_weights', format: K.RGBA32F }] });
    const prim = { vertexBundelIndices: [first, first + 1, first + 2], primitiveMode: 0,
                   indexView: { offset: v(3).offset, length: v(3).length, count: g.length * 6, stride: 2 } };
    if (layout !== 'whole') prim.jointMapIndex = i;
    primitives.push(prim);
  });
  if (layout === 'swapped') primitives.reverse();
  const st = new jsb.Mesh.IStruct();
  st.vertexBundles = vertexBundles;
  st.primitives = primitives;
  if (layout !== 'whole') st.jointMaps = [[0, 1], [2]];
  st.minPosition = new jsb.Vec3(-HALF, 0, 0);
  st.maxPosition = new jsb.Vec3(HALF, 3, 0);
  const mesh = new jsb.Mesh();
  mesh.assign(st, bytes);
  mesh.initialize();
  return mesh;
}

// The chain under the skinning root: joint s one segment above joint s - 1; the extra joints have no node.
const stripRoot = new jsb.Node('strip');
r.scene.addChild(stripRoot);
const jointNodes = [];
let under = stripRoot;
for (const name of ['root', 'mid', 'tip']) {
  const j = new jsb.Node(name);
  under.addChild(j);
  if (name !== 'root') j.setPositionInternal(0, 1, 0, false);
  jointNodes.push(j);
  under = j;
}
const skeleton = new jsb.Skeleton();
const paths = ['root', 'root/mid', 'root/mid/tip'];
for (let k = paths.length; k < jointCount; ++k) paths.push('root/extra' + k);
skeleton.joints = paths;
const down = (y) => new jsb.Mat4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -y, 0, 1);
skeleton._setBindposes(paths.map((p, k) => down(k < 3 ? k : 0)));

const mesh = stripMesh();
const model = new jsb.SkinningModel();
model.initialize();
model.node = stripRoot;
model.transform = stripRoot;
model.createBoundingShape({ x: -HALF, y: 0, z: 0 }, { x: HALF, y: 3, z: 0 });
model.bindSkeleton(skeleton, stripRoot, mesh);
for (let i = 0; i < mesh.renderingSubMeshes.length; ++i) model.initSubModel(i, mesh.renderingSubMeshes[i], material);
r.scene.getRenderScene().addModel(model);
jointNodes.forEach((j, k) => j.setEulerAngles({ x: 0, y: 0, z: turns[k] }));
const textureMode = (model.getMacroPatches(0) || []).find((p) => p.name === 'QN_USE_REAL_TIME_JOINT_TEXTURE');
say('joint texture ' + (textureMode ? textureMode.value : 'none'));
say(layout + ', ' + mesh.renderingSubMeshes.length + ' sub-meshes, ' + jointCount + ' joints, turns ' + turns.join(','));

rig.steps(r, [{ name: 'draw', run() {} }, { name: 'again', run() {} }], () => rig.finish('skinned'));
