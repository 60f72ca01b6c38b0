// Meshes and their script classes driven from script: geometric infos, flat buffers, rendering sub-meshes,
// the built-in manager, morph and layout records, structures and creation records, meshes built, read,
// copied, merged and hashed, skeletons, the mesh builders and their data steps, and the module's order.
#include <zlib.h>

#include <cstring>

#include "AssetsModuleRig.h"
#include "3d/assets/Mesh.h"
#include "3d/assets/Skeleton.h"
#include "bindings/auto/jsb_geometry_auto.h"
#include "core/builtin/BuiltinResMgr.h"

namespace {

using namespace ::qn::test;
// Its own scope: the helpers below keep their short names beside another source's in a unity batch.
namespace assets_mesh_test {

class MeshTest : public AssetsModuleTest {
 protected:
  void addRegistrations() override {
    AssetsModuleTest::addRegistrations();
    engine->addRegisterCallback(register_all_geometry);  // "AABB" of bounds and bone-space bounds
  }
  // A new Uint8Array global holding the bytes.
  void setBytes(const char* name, const std::vector<uint8_t>& bytes) {
    se::HandleObject array(se::Object::createTypedArray(se::Object::TypedArrayType::UINT8, bytes.data(), bytes.size()));
    engine->getGlobalObject()->setProperty(name, se::Value(array.get()));
  }
};

const std::string kCount = "[SE_ERROR]  (bindings/auto/jsb_assets_auto, #): wrong number of arguments: ";
Lines countFailure(const std::string& counts, const std::string& binding) {
  return {kCount + counts, "E/ [ERROR] Failed to invoke " + binding};
}

// A quad of four vertices (x = i, y = 2i, z = -i) and two triangles, built by the engine's builder.
constexpr const char* kQuad =
    "var geo = {positions: [0,0,0, 1,2,-1, 2,4,-2, 3,6,-3], indices: [0,1,2, 2,1,3]};"
    "var mesh = jsb.MeshUtils.createMesh(geo);";

TEST_F(MeshTest, GeometricInfoAndFlatBufferViews) {
  run(kReader);
  EXPECT_EQ(str("var g = new jsb.IGeometricInfo(1, 2); rd(g, 'positions,indices,doubleSided,boundingBox')"),
            "null,undefined,undefined,BoundingBox");
  // Typed-array fields hold the script array itself; another kind of array is refused and the field kept.
  EXPECT_TRUE(yes("var p = new Float32Array([1, 2, 3]); g.positions = p; g.positions === p"));
  EXPECT_TRUE(yes("var i16 = new Uint16Array([0, 1, 2]); g.indices = i16; g.indices === i16"));
  struct Case {
    const char* assign;
    const char* check;
    bool fails;
    const char* binding;
  };
  const std::vector<Case> cases = {
      {"g.positions = new Uint8Array(4)", "g.positions === p", true, "js_qn_IGeometricInfo_positions_set"},
      {"g.positions = {length: 3}", "g.positions === p", true, "js_qn_IGeometricInfo_positions_set"},
      // Another kind of object holds an empty index list: present, read as undefined.
      {"g.indices = new Float32Array(3)", "g.indices === undefined", false, ""},
      {"g.indices = i16; g.indices = {length: 3}", "g.indices === undefined", false, ""},
      {"g.indices = i16; g.indices = [1, 2]", "g.indices === undefined", false, ""},
      {"g.indices = new Uint8Array([5])", "g.indices[0] === 5 && g.indices instanceof Uint8Array", false, ""},
      {"g.indices = new Uint32Array([7])", "g.indices[0] === 7 && g.indices instanceof Uint32Array", false, ""},
      {"g.indices = undefined", "g.indices === undefined", false, ""},
      {"g.positions = null", "g.positions === null", false, ""},
      {"g.doubleSided = 5", "g.doubleSided === true", false, ""},
      {"g.doubleSided = 0", "g.doubleSided === false", false, ""},
      {"g.doubleSided = null", "g.doubleSided === undefined", false, ""},
  };
  for (const auto& c : cases) {
    clearLog();
    EXPECT_TRUE(yes(std::string(c.assign) + "; " + c.check)) << c.assign;
    EXPECT_EQ(lines(), c.fails ? failure(c.binding) : Lines{}) << c.assign;
  }
  // The bounding box is a view of the record's own box.
  EXPECT_TRUE(yes("g.boundingBox === g.boundingBox"));
  auto* record = static_cast<qn::IGeometricInfo*>(native("g"));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(native("g.boundingBox.max"), &record->boundingBox.max);

  EXPECT_EQ(str("var f = new jsb.IFlatBuffer(); rd(f, 'stride,count,buffer')"), "0,0,null");
  EXPECT_TRUE(yes("var b = new Uint8Array(8); f.buffer = b; f.stride = 4; f.count = '2';"
                  " f.buffer === b && f.count === 2"));
  clearLog();
  EXPECT_TRUE(yes("f.buffer = new Float32Array(2); f.buffer === b"));
  EXPECT_EQ(lines(), failure("js_qn_IFlatBuffer_buffer_set"));
}

TEST_F(MeshTest, RenderingSubMeshFormsAndMembers) {
  run(kReader);
  run("var dev = jsb.gfx ? null : null; var attrs = [];");
  // Three to six arguments; the shorter forms have no index or indirect buffer.
  EXPECT_TRUE(yes("var sm = new jsb.RenderingSubMesh([], [], 3); sm.getIndexBuffer() === null &&"
                  " sm.indirectBuffer() === null && sm.primitiveMode === 3 && sm.getVertexBuffers().length === 0"));
  for (const char* args : {"[], []", "[], [], 0, null, null, true, 1"}) {
    clearLog();
    EXPECT_TRUE(yes(std::string("var bad = new jsb.RenderingSubMesh(") + args + "); bad.primitiveMode === undefined"))
        << args;
    ASSERT_FALSE(lines().empty());
    EXPECT_NE(lines()[0].find("Illegal arguments for construction of RenderingSubMesh"), std::string::npos) << args;
  }
  EXPECT_TRUE(yes("var six = new jsb.RenderingSubMesh([], [], 1, null, null, false); six.primitiveMode === 1"));

  // Flat buffers: copies both ways, the two names one list.
  EXPECT_TRUE(yes("var u = new Uint8Array(12); sm.flatBuffers = [{stride: 12, count: 1, buffer: u}];"
                  " var a = sm.flatBuffers, b = sm._flatBuffers; a !== b && a[0] !== b[0] && b[0].buffer === u &&"
                  " b[0].stride === 12"));
  EXPECT_TRUE(yes("a[0].stride = 99; sm.flatBuffers[0].stride === 12"));
  clearLog();
  EXPECT_TRUE(yes("sm.flatBuffers = 5; sm.flatBuffers.length === 1"));
  EXPECT_FALSE(lines().empty());

  // Draw info: undefined until set, then one view of the stored record.
  EXPECT_TRUE(yes("sm.getDrawInfo() === undefined"));
  EXPECT_TRUE(yes("sm.setDrawInfo({vertexCount: 6, firstIndex: 3}); var d = sm.getDrawInfo();"
                  " d === sm.getDrawInfo() && d.vertexCount === 6 && d.firstIndex === 3"));
  EXPECT_TRUE(yes("d.indexCount = 9; sm.getDrawInfo().indexCount === 9"));

  // Sub-mesh index: undefined until set; null and undefined make it absent again; bounded by the mesh's
  // primitive count once a mesh is set.
  EXPECT_TRUE(yes("sm.subMeshIdx === undefined && (sm.subMeshIdx = 2.9, sm.subMeshIdx === 2)"));
  clearLog();
  EXPECT_TRUE(yes("sm.subMeshIdx = null; sm.subMeshIdx === undefined"));
  EXPECT_TRUE(yes("sm.subMeshIdx = 1; sm.subMeshIdx = undefined; sm.subMeshIdx === undefined"));
  EXPECT_EQ(lines(), Lines{});
  EXPECT_TRUE(yes("sm.subMeshIdx = 2; sm.subMeshIdx === 2"));
  run(kQuad);
  clearLog();
  EXPECT_TRUE(yes("sm.mesh = mesh; sm.subMeshIdx = 0; sm.subMeshIdx = 1; sm.mesh === mesh && sm.subMeshIdx === 0"));
  EXPECT_EQ(lines(), failure("js_qn_RenderingSubMesh_subMeshIdx_set"));

  // The vertex-id channel needs a device: a missing one is refused before the engine is reached.
  clearLog();
  EXPECT_TRUE(yes("sm.enableVertexIdChannel(null) === undefined"));
  EXPECT_EQ(lines(), failure("js_qn_RenderingSubMesh_enableVertexIdChannel"));
  clearLog();
  EXPECT_TRUE(yes("sm.getGeometricInfo(1) === undefined"));
  EXPECT_EQ(lines(), countFailure("1, was expecting 0", "js_qn_RenderingSubMesh_getGeometricInfo"));
}

TEST_F(MeshTest, SubMeshesOfAMeshAndTheirGeometry) {
  run(kQuad);
  // Sub-meshes exist once read (reading initialises the mesh on the recording device).
  EXPECT_EQ(str("[mesh.subMeshCount, mesh.renderingSubMeshes.length, mesh.subMeshCount].join()"), "0,1,1");
  EXPECT_TRUE(yes("var sm = mesh.renderingSubMeshes[0]; sm === mesh.renderingSubMeshes[0] && sm.mesh === mesh &&"
                  " sm.subMeshIdx === 0 && sm.getVertexBuffers().length === 1 && sm.getIndexBuffer() !== null &&"
                  " sm.iaInfo === sm._iaInfo && sm.getAttributes()[0].name === 'a_position'"));
  EXPECT_TRUE(yes("var info = sm.getGeometricInfo(); info === sm.getGeometricInfo() &&"
                  " Array.from(info.positions).join() === '0,0,0,1,2,-1,2,4,-2,3,6,-3' &&"
                  " Array.from(info.indices).join() === '0,1,2,2,1,3'"));
  auto* kept = static_cast<qn::IGeometricInfo*>(native("info"));
  auto* sub = static_cast<qn::RenderingSubMesh*>(native("sm"));
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept, &sub->getGeometricInfo());  // a view of the sub-mesh's own record
  EXPECT_EQ(static_cast<qn::Vec3*>(native("info.boundingBox.max"))->y, 6.0F);
  // After invalidation the old view keeps its values (a record of its own) and the next read is a new view.
  EXPECT_TRUE(yes("sm.invalidateGeometricInfo(); var again = sm.getGeometricInfo(); again !== info &&"
                  " info.positions.length === 12"));
  auto* detached = static_cast<qn::IGeometricInfo*>(native("info"));
  ASSERT_NE(detached, nullptr);
  EXPECT_EQ(detached->boundingBox.max.y, 6.0F);
  EXPECT_TRUE(yes("sm.genFlatBuffers(); sm.flatBuffers.length === 1 && sm.flatBuffers[0].count === 6"));
  EXPECT_TRUE(yes("sm.destroy() === true"));
}

TEST_F(MeshTest, BuiltinManagerAcrossScriptConstructionAndCollection) {
  auto* engineManager = new qn::BuiltinResMgr();
  run(kReader);
  EXPECT_TRUE(yes("var first = jsb.BuiltinResMgr.getInstance(); first === jsb.BuiltinResMgr.getInstance() &&"
                  " first.isInitialized() === false && first.getAsset('white-texture') === null"));
  EXPECT_TRUE(yes("first.initBuiltinRes() && first.initBuiltinRes() && first.isInitialized() &&"
                  " first.getAsset('white-texture') instanceof jsb.Texture2D &&"
                  " first.getAsset('black-cube-texture') instanceof jsb.TextureCube && first.getAsset('nope') === null"));
  EXPECT_TRUE(yes("var t = new jsb.TextAsset(); first.addAsset(12, t); first.addAsset('12', new jsb.TextAsset());"
                  " first.getAsset('12') === t"));
  clearLog();
  EXPECT_TRUE(yes("first.addAsset(true, t) === undefined"));
  EXPECT_EQ(lines(), failure("js_qn_BuiltinResMgr_addAsset"));
  clearLog();
  EXPECT_TRUE(yes("first.getAsset() === undefined"));
  EXPECT_EQ(lines(), countFailure("0, was expecting 1", "js_qn_BuiltinResMgr_getAsset"));

  // A manager made by script is the instance while it lives; collected, the engine's manager is back.
  EXPECT_TRUE(yes("var mine = new jsb.BuiltinResMgr(); jsb.BuiltinResMgr.getInstance() === mine && !mine.isInitialized()"));
  EXPECT_NE(qn::BuiltinResMgr::getInstance(), engineManager);
  run("mine = undefined; first = undefined;");
  collectAll();
  EXPECT_EQ(qn::BuiltinResMgr::getInstance(), engineManager);
  EXPECT_TRUE(yes("jsb.BuiltinResMgr.getInstance().getAsset('white-texture') !== null"));
  // The engine's manager is never owned by its script object: collection leaves it in place.
  run("(function() { jsb.BuiltinResMgr.getInstance(); })();");
  collectAll();
  EXPECT_EQ(qn::BuiltinResMgr::getInstance(), engineManager);
  delete engineManager;
  EXPECT_EQ(qn::BuiltinResMgr::getInstance(), nullptr);
  EXPECT_TRUE(yes("jsb.BuiltinResMgr.getInstance() === null"));
}

TEST_F(MeshTest, MorphAndLayoutRecords) {
  run(kReader);
  struct Case {
    const char* code;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"var v = new jsb.IMeshBufferView(); v.offset = 8; v.stride = 12; v.count = -1; rd(v, 'offset,length,count,stride')",
       "8,0,4294967295,12"},
      {"var t = new jsb.MorphTarget(); t.displacements = [{offset: 8, stride: 12}]; t.displacements = [{count: 3}];"
       " rd(t.displacements[0], 'offset,count,stride')",
       "8,3,12"},
      {"var sub = new jsb.SubMeshMorph(); sub.weights = [0.5]; sub.attributes = ['a_position'];"
       " sub.targets = [t, t]; rd(sub, 'attributes,weights') + ',' + sub.targets.length",
       "[a_position],[0.5],2"},
      {"sub.weights = null; rd(sub, 'weights')", "undefined"},
      {"var m = new jsb.Morph(); m.subMeshMorphs = [sub, undefined, {attributes: ['a_normal']}];"
       " m.subMeshMorphs.map(function(e) { return e === undefined ? 'none' : e.attributes.join(); }).join(' ')",
       "a_position none a_normal"},
      {"m.targetNames = ['smile']; m.weights = []; rd(m, 'targetNames,weights')", "[smile],[]"},
      {"var b = new jsb.Mesh.IVertexBundle(); b.view.offset = 16; b.view = {stride: 8};"
       " b.view.offset + ',' + b.view.stride + ',' + (b.view === b.view)",
       "16,8,true"},
      // The padding byte: absent at first, stored as an unsigned 8-bit number, unset by null.
      {"rd(b, '_padding')", "undefined"},
      {"b._padding = 300; rd(b, '_padding')", "44"},
      {"b._padding = 0; rd(b, '_padding')", "0"},
      {"b._padding = null; rd(b, '_padding')", "undefined"},
      {"var p = new jsb.Mesh.ISubMesh(); rd(p, 'vertexBundelIndices,primitiveMode,indexView,jointMapIndex,cluster')",
       "[],0,undefined,undefined,undefined"},
      // The cluster: an optional record read as a view; a new value is a fresh record (what it leaves out is 0).
      {"p.cluster = {coneView: {count: 3}, vertexView: {offset: 8}}; var pc = p.cluster;"
       " [pc === p.cluster, pc instanceof jsb.Mesh.IMeshCluster, pc.coneView.count, pc.vertexView.offset,"
       " pc.clusterView.length].join()",
       "true,true,3,8,0"},
      {"pc.triangleView.stride = 4; p.cluster = {clusterView: {length: 2}};"
       " [p.cluster.triangleView.stride, p.cluster.coneView.count, p.cluster.clusterView.length].join()",
       "0,0,2"},
      {"p.cluster = null; rd(p, 'cluster')", "undefined"},
      {"p.indexView = {offset: 16}; p.indexView = {stride: 2}; p.primitiveMode = 4294967295; p.jointMapIndex = 3;"
       " [p.indexView.offset, p.indexView.stride, p.primitiveMode, p.jointMapIndex].join()",
       "0,2,-1,3"},
      {"var c = new jsb.Mesh.IMeshCluster(); c.coneView = {count: 3}; [c.coneView.count, c.vertexView.count,"
       " c.coneView === c.coneView].join()",
       "3,0,true"},
      {"var d = new jsb.Mesh.IDynamicStruct(); d.info = {maxSubMeshes: 2}; d.bounds = [new ns.AABB(1, 2, 3, 4, 5, 6)];"
       " var bb = d.bounds; [d.info.maxSubMeshes, bb.length, bb !== d.bounds, bb[0] !== d.bounds[0]].join()",
       "2,1,true,true"},
  };
  for (const auto& c : cases) EXPECT_EQ(str(c.code), c.expected) << c.code;
  // A list field given an object that is not an array keeps its list and fails.
  clearLog();
  EXPECT_EQ(str("sub.targets = {}; String(sub.targets.length)"), "2");
  EXPECT_EQ(lines(), cat({{"E/ [warn] failed to convert to qnstd::vector"}, failure("js_qn_SubMeshMorph_targets_set")}));
  // Element copies: two reads give different objects for one target.
  EXPECT_TRUE(yes("sub.targets[0] !== sub.targets[0]"));
}

TEST_F(MeshTest, StructureAndCreationRecord) {
  run(kReader);
  EXPECT_EQ(str("var s = new jsb.Mesh.IStruct(3); rd(s, 'vertexBundles,primitives,minPosition,jointMaps,morph,dynamic,"
                "encoded,compressed,quantized')"),
            "[],[],undefined,undefined,undefined,undefined,undefined,undefined,undefined");
  struct Case {
    const char* code;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"s.compressed = false; rd(s, 'compressed')", "false"},
      {"s.compressed = 2; rd(s, 'compressed')", "true"},
      {"s.compressed = null; rd(s, 'compressed')", "undefined"},
      {"s.minPosition = new jsb.Vec3(1, 2, 3); var mp = s.minPosition;"
       " [mp === s.minPosition, mp === s.getMinPosition()].join()",
       "true,true"},
      {"s.setMinPosition(null); rd(s, 'minPosition') + ',' + rd(s, 'maxPosition')", "undefined,undefined"},
      {"s.jointMaps = [[0, 1], [2]]; JSON.stringify(s.jointMaps)", "[[0,1],[2]]"},
      {"s.jointMaps = [new Int32Array([4, 5, 6])]; JSON.stringify(s.jointMaps)", "[[4,5,6]]"},
      {"s.vertexBundles = [{view: {offset: 1}}, {view: {offset: 2}}, {view: {offset: 3}}];"
       " s.vertexBundles = [{view: {stride: 4}}, {}]; s.vertexBundles.map(function(b) {"
       " return b.view.offset + '/' + b.view.stride; }).join()",
       "1/4,2/0"},
      {"s.morph = {targetNames: ['a']}; s.dynamic = {info: {maxSubMeshes: 3}};"
       " [s.morph.targetNames.join(), s.dynamic.info.maxSubMeshes, s.morph === s.morph].join()",
       "a,3,true"},
  };
  for (const auto& c : cases) EXPECT_EQ(str(c.code), c.expected) << c.code;
  clearLog();
  EXPECT_EQ(str("s.jointMaps = {}; JSON.stringify(s.jointMaps)"), "[]");
  EXPECT_EQ(lines(), cat({{"E/ [warn] failed to convert to qnstd::vector"}, failure("js_qn_Mesh_IStruct_jointMaps_set")}));
  clearLog();
  EXPECT_TRUE(yes("s.setMinPosition() === undefined"));
  EXPECT_EQ(lines(), countFailure("0, was expecting 1", "js_qn_Mesh_IStruct_setMinPosition"));

  // The creation record: its structure is a view distinct from the record, written in place.
  EXPECT_TRUE(yes("var ci = new jsb.Mesh.ICreateInfo(); var st = ci.struct; st === ci.struct && st !== ci &&"
                  " st instanceof jsb.Mesh.IStruct"));
  EXPECT_TRUE(yes("ci.struct = {vertexBundles: [{}]}; ci.struct = {primitives: [{}, {}]};"
                  " ci.struct.vertexBundles.length === 1 && st.primitives.length === 2"));
  EXPECT_TRUE(yes("var bytes = new Uint8Array(4); ci.data = bytes; ci.data === bytes && (ci.data = null, ci.data === null)"));
}

TEST_F(MeshTest, MeshReadsCopiesAndSharedData) {
  run(kReader);
  EXPECT_TRUE(yes("var empty = new jsb.Mesh(); empty.data === null && empty.subMeshCount === 0 &&"
                  " empty.getMinPosition() === null && empty.hash === 974970688 && empty instanceof jsb.Asset"));
  run(kQuad);
  EXPECT_TRUE(yes("mesh instanceof jsb.Mesh && mesh.data instanceof Uint8Array && mesh.data === mesh._data"));
  // Attribute and index reads hand out the engine's arrays; copies go into the script's.
  EXPECT_EQ(str("var pos = mesh.readAttribute(0, 'a_position'); pos.constructor.name + ':' + Array.from(pos).join()"),
            "Float32Array:0,0,0,1,2,-1,2,4,-2,3,6,-3");
  EXPECT_EQ(str("var idx = mesh.readIndices(0); idx.constructor.name + ':' + Array.from(idx).join()"),
            "Uint16Array:0,1,2,2,1,3");
  EXPECT_TRUE(yes("mesh.readAttribute(0, 'a_normal') === undefined && mesh.readAttribute(5, 'a_position') === undefined"
                  " && mesh.readIndices(3) === undefined && mesh.readAttribute(0, 12) === undefined"));
  EXPECT_TRUE(yes("var out16 = new Uint16Array(6); mesh.copyIndices(0, out16) && Array.from(out16).join() === '0,1,2,2,1,3'"));
  EXPECT_TRUE(yes("var out32 = new Uint32Array(8); mesh.copyIndices(0, out32) && out32[5] === 3"));
  // A target too short for the indices or the attribute is refused and left untouched.
  EXPECT_TRUE(yes("var short = new Uint16Array([7, 7]); !mesh.copyIndices(0, short) && short[0] === 7"));
  EXPECT_TRUE(yes("var dst = new Float32Array(12); mesh.copyAttribute(0, 'a_position', dst, 12, 0) &&"
                  " Array.from(dst).join() === '0,0,0,1,2,-1,2,4,-2,3,6,-3'"));
  EXPECT_TRUE(yes("var small = new Float32Array(4); !mesh.copyAttribute(0, 'a_position', small.buffer, 12, 0)"));
  EXPECT_TRUE(yes("var fmt = mesh.readAttributeFormat(0, 'a_position'); fmt !== null && fmt.size === 12 &&"
                  " fmt === mesh.readAttributeFormat(0, 'a_position') && mesh.readAttributeFormat(0, 'x') === null"));
  // Conversion failures: a boolean name, a target that is not a typed array.
  struct Fail {
    const char* call;
    const char* binding;
  };
  for (const auto& c : std::vector<Fail>{{"mesh.readAttribute(0, true)", "js_qn_Mesh_readAttribute"},
                                         {"mesh.copyIndices(0, [1, 2])", "js_qn_Mesh_copyIndices"},
                                         {"mesh.copyAttribute(0, 'a_position', 5, 12, 0)", "js_qn_Mesh_copyAttribute"},
                                         {"mesh.getBoneSpaceBounds(null)", "js_qn_Mesh_getBoneSpaceBounds"},
                                         {"mesh.validateMergingMesh(undefined)", "js_qn_Mesh_validateMergingMesh"},
                                         {"mesh.setData(new Float32Array(2))", "js_qn_Mesh_setData"}}) {
    clearLog();
    EXPECT_TRUE(yes(std::string(c.call) + " === undefined")) << c.call;
    EXPECT_EQ(lines(), failure(c.binding)) << c.call;
  }
  // Positions: null when absent, else views into the mesh's structure.
  EXPECT_TRUE(yes("mesh.getMinPosition() === null"));
  auto* quad = static_cast<qn::Mesh*>(native("mesh"));
  ASSERT_NE(quad, nullptr);
  EXPECT_TRUE(yes("mesh.getStruct().minPosition = new jsb.Vec3(-1, -2, -3); var lo = mesh.getMinPosition();"
                  " lo !== null && lo === mesh.getStruct().minPosition"));
  ASSERT_NE(quad->getMinPosition(), nullptr);
  EXPECT_EQ(native("lo"), quad->getMinPosition());
  EXPECT_EQ(quad->getMinPosition()->y, -2.0F);
  // Data shared with the script: writes through the array are the mesh's bytes.
  EXPECT_TRUE(yes("mesh.data[0] = 0; var mine = new Uint8Array(mesh.data.length); mine.set(mesh.data);"
                  " mesh.setData(mine); mesh.data === mine"));
  // The type-erased native asset does not cross to script (the mesh's own override is reached, its value is
  // not converted); the script's way to it is _nativeAsset.
  clearLog();
  EXPECT_TRUE(yes("mesh.getNativeAsset() === undefined"));
  EXPECT_EQ(lines(), Lines{"E/ should not convert qnstd::any"});
  // _nativeAsset: the whole buffer behind a typed array, from byte 0.
  EXPECT_TRUE(yes("var buf = new ArrayBuffer(32); mesh._nativeAsset = new Uint8Array(buf, 16, 8);"
                  " mesh.data.byteOffset === 0 && mesh.data.byteLength === 32 && mesh._nativeAsset === buf"));
  EXPECT_TRUE(yes("mesh.jointBufferIndices.join() === '0'"));
}

// The padding byte and the cluster tables reach the engine's records from script, through a view of a
// native record and through plain objects, and come back the same after the mesh is initialised.
TEST_F(MeshTest, PaddingAndClusterTablesReachTheNativeStructure) {
  run(kReader);
  run(kQuad);
  struct Case {
    const char* structure;  // a function body returning the structure
    uint8_t padding;
    qn::Mesh::IMeshCluster cluster;
  };
  const Case cases[] = {
      {"var b0 = mesh.getStruct().vertexBundles[0]; b0._padding = 9; var p0 = mesh.getStruct().primitives[0];"
       " p0.cluster = {clusterView: {offset: 4, length: 8, count: 2, stride: 4}, coneView: {offset: 12, length: 4,"
       " count: 1, stride: 4}}; p0.cluster.vertexView.count = 6; return {vertexBundles: [b0], primitives: [p0]};",
       9,
       {{4, 8, 2, 4}, {0, 0, 0, 0}, {0, 0, 6, 0}, {12, 4, 1, 4}}},
      {"var q = mesh.getStruct(); return {vertexBundles: [{_padding: 259, view: q.vertexBundles[0].view,"
       " attributes: q.vertexBundles[0].attributes}], primitives: [{vertexBundelIndices: [0], primitiveMode: 7,"
       " indexView: q.primitives[0].indexView, cluster: {triangleView: {offset: 1, length: 2, count: 3, stride: 5},"
       " vertexView: {count: 7}}}]};",
       3,
       {{0, 0, 0, 0}, {1, 2, 3, 5}, {0, 0, 7, 0}, {0, 0, 0, 0}}},
  };
  auto same = [](const qn::IMeshBufferView& a, const qn::IMeshBufferView& b) {
    return a.offset == b.offset && a.length == b.length && a.count == b.count && a.stride == b.stride;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.structure);
    run(std::string("var given = (function() { ") + c.structure + " })(); var other = new jsb.Mesh();");
    EXPECT_TRUE(yes("other.assign(given, mesh.data)"));
    auto* other = static_cast<qn::Mesh*>(native("other"));
    ASSERT_NE(other, nullptr);
    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(pass == 0 ? "stored" : "initialised");
      const qn::Mesh::IStruct& st = other->getStruct();
      ASSERT_EQ(st.vertexBundles.size(), 1U);
      EXPECT_TRUE(st.vertexBundles[0]._padding == boost::optional<uint8_t>(c.padding));
      ASSERT_EQ(st.primitives.size(), 1U);
      ASSERT_TRUE(st.primitives[0].cluster.has_value());
      const qn::Mesh::IMeshCluster& got = *st.primitives[0].cluster;
      EXPECT_TRUE(same(got.clusterView, c.cluster.clusterView));
      EXPECT_TRUE(same(got.triangleView, c.cluster.triangleView));
      EXPECT_TRUE(same(got.vertexView, c.cluster.vertexView));
      EXPECT_TRUE(same(got.coneView, c.cluster.coneView));
      // Script reads back what the engine holds.
      EXPECT_EQ(str("var r = other.getStruct(); var rc = r.primitives[0].cluster; [r.vertexBundles[0]._padding,"
                    " rc.clusterView.offset, rc.triangleView.stride, rc.vertexView.count, rc.coneView.length].join()"),
                std::to_string(c.padding) + "," + std::to_string(c.cluster.clusterView.offset) + "," +
                    std::to_string(c.cluster.triangleView.stride) + "," + std::to_string(c.cluster.vertexView.count) +
                    "," + std::to_string(c.cluster.coneView.length));
      if (pass == 0) EXPECT_TRUE(yes("other.renderingSubMeshes.length === 1"));
    }
  }
  // Unset from script, the engine's primitive has no cluster.
  EXPECT_TRUE(yes("var r2 = other.getStruct(); var pr = r2.primitives; pr[0].cluster = undefined;"
                  " r2.primitives = pr; other.getStruct().primitives[0].cluster === undefined"));
  auto* other = static_cast<qn::Mesh*>(native("other"));
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(other->getStruct().primitives[0].cluster.has_value());
}

// The hash follows the bytes and the structure: any change clears it, so the next read is computed anew.
TEST_F(MeshTest, HashesAcrossDataAndStructureChanges) {
  run(kQuad);
  run("var h0 = mesh.hash; var copy = new Uint8Array(mesh.data); copy[0] = 1;");
  EXPECT_TRUE(yes("h0 === mesh._hash && h0 !== 0"));
  struct Case {
    const char* change;
    bool sameAsFirst;
  };
  const std::vector<Case> cases = {
      {"mesh.setData(copy)", false},
      {"copy[0] = 0; mesh.setData(copy)", true},
      {"mesh._hash = 5", false},
      {"mesh._hash = 0", true},
      {"mesh._nativeAsset = new Uint8Array(16).buffer", false},
      {"mesh.setData(new Uint8Array(copy))", true},
      {"mesh._hash = 5; mesh.setStruct(mesh.getStruct())", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(yes(std::string(c.change) + "; mesh.hash === h0"), c.sameAsFirst) << c.change;
  }
  EXPECT_TRUE(yes("var none = new jsb.Mesh(); none.setData(new Uint8Array(0)); none.hash === 666"));
}

TEST_F(MeshTest, AssignResetMergeAndBounds) {
  run(kReader);
  run(kQuad);
  // assign and reset share the script array and copy the structure.
  EXPECT_TRUE(yes("var other = new jsb.Mesh(); other.assign(mesh.getStruct(), mesh.data); other.data === mesh.data &&"
                  " other.getStruct() !== mesh.getStruct() && other.getStruct().primitives.length === 1"));
  EXPECT_TRUE(yes("var info = jsb.MeshUtils.createMeshInfo(geo); var again = new jsb.Mesh(); again.reset(info);"
                  " again.data === info.data && again.renderingSubMeshes.length === 1"));
  // merge: one, two or three arguments; the merged mesh holds both sets of vertices.
  EXPECT_TRUE(yes("other.validateMergingMesh(mesh)"));
  EXPECT_TRUE(yes("other.initialize(); other.merge(mesh) && other.readAttribute(0, 'a_position').length === 24"));
  EXPECT_TRUE(yes("var m = new jsb.Mat4(new Float32Array([1,0,0,0, 0,1,0,0, 0,0,1,0, 10,0,0,1]));"
                  " other.merge(mesh, m, true) && other.readAttribute(0, 'a_position')[24] === 10"));
  for (const char* call : {"other.merge()", "other.merge(mesh, null, true, 4)"}) {
    clearLog();
    EXPECT_TRUE(yes(std::string(call) + " === undefined")) << call;
    ASSERT_FALSE(lines().empty());
    EXPECT_NE(lines().back().find("js_qn_Mesh_merge"), std::string::npos) << call;
  }
  clearLog();
  EXPECT_TRUE(yes("other.merge(null) === undefined"));
  EXPECT_FALSE(lines().empty());
  // Bone-space bounds: one box per bind pose, null for a joint no vertex uses (no joints here).
  EXPECT_TRUE(yes("var sk = new jsb.Skeleton(); sk._setBindposes([new jsb.Mat4()]);"
                  " var bounds = mesh.getBoneSpaceBounds(sk); Array.isArray(bounds) && bounds.length === 1 &&"
                  " bounds[0] === null"));
  // Dynamic meshes: geometry written into a reserved sub-mesh and read back.
  EXPECT_TRUE(yes("var dyn = jsb.MeshUtils.createDynamicMesh(0, {positions: new Float32Array([1, 2, 3, 4, 5, 6]),"
                  " indices16: new Uint16Array([0, 1, 0])}, null, {maxSubMeshes: 2});"
                  " dyn.getStruct().dynamic.info.maxSubMeshes === 2 && dyn.getStruct().dynamic.info.maxSubMeshVertices === 1024"));
  EXPECT_TRUE(yes("dyn.updateSubMesh(1, {positions: new Float32Array([7, 8, 9]), indices16: new Uint16Array([0])}) &&"
                  " dyn.readAttribute(1, 'a_position')[2] === 9"));
  EXPECT_TRUE(yes("dyn.updateSubMesh(5, {positions: new Float32Array(3)}) === false"));
}

TEST_F(MeshTest, SkeletonJointsPosesInversesAndHash) {
  run(kReader);
  EXPECT_TRUE(yes("var sk = new jsb.Skeleton(); sk.joints.length === 0 && sk.inverseBindposes.length === 0 &&"
                  " sk.hash === 666 && sk instanceof jsb.Asset"));
  EXPECT_TRUE(yes("sk.joints = ['root', 'root/arm']; sk._joints.join() === 'root,root/arm'"));
  clearLog();
  EXPECT_TRUE(yes("sk.joints = {}; sk.joints.join() === 'root,root/arm'"));
  EXPECT_EQ(lines(), cat({{"E/ [warn] failed to convert to qnstd::vector"}, failure("js_qn_Skeleton_joints_set")}));
  // New bind poses drop the inverses and the hash of the old ones.
  run("var twice = new jsb.Mat4(new Float32Array([2,0,0,0, 0,2,0,0, 0,0,2,0, 0,0,0,1]));");
  auto m00 = [this](const char* code) {
    auto* m = static_cast<qn::Mat4*>(native(code));
    return m != nullptr ? m->m[0] : -1.0F;
  };
  EXPECT_TRUE(yes("sk._setBindposes([twice]); var h = sk.hash; sk.inverseBindposes.length === 1"));
  EXPECT_EQ(m00("sk.inverseBindposes[0]"), 0.5F);
  EXPECT_TRUE(yes("sk._setBindposes([new jsb.Mat4()]); sk.hash !== h && sk.hash === 660016434"));
  EXPECT_EQ(m00("sk._invBindposes[0]"), 1.0F);
  EXPECT_TRUE(yes("sk.hash = 5; sk._hash === 5 && (sk.hash = 0, sk.hash === 660016434)"));
  // Bind poses are copies on every read: changing one changes neither the skeleton nor a later read.
  EXPECT_TRUE(yes("var a = sk._getBindposes(), b = sk._getBindposes(); a !== b && a[0] !== b[0]"));
  static_cast<qn::Mat4*>(native("a[0]"))->m[0] = 3;
  EXPECT_EQ(m00("b[0]"), 1.0F);
  EXPECT_EQ(m00("sk._getBindposes()[0]"), 1.0F);
  auto* skeleton = static_cast<qn::Skeleton*>(native("sk"));
  ASSERT_NE(skeleton, nullptr);
  EXPECT_EQ(skeleton->getBindposes().size(), 1U);
}

TEST_F(MeshTest, BuildersOptionsAndCounts) {
  run(kReader);
  EXPECT_EQ(str("rd(new jsb.ICreateDynamicMeshOptions(), 'maxSubMeshes,maxSubMeshVertices,maxSubMeshIndices') + ','"
                " + rd(new jsb.ICreateMeshOptions(), 'calculateBounds')"),
            "1,1024,1024,undefined");
  run(kQuad);
  EXPECT_TRUE(yes("var into = new jsb.Mesh(); jsb.MeshUtils.createMesh(geo, into) === into && into.data !== null"));
  EXPECT_TRUE(yes("var bounded = jsb.MeshUtils.createMesh(geo, null, {calculateBounds: true});"
                  " bounded.getMaxPosition() !== null && mesh.getMaxPosition() === null"));
  EXPECT_EQ(static_cast<qn::Vec3*>(native("bounded.getMaxPosition()"))->y, 6.0F);
  EXPECT_TRUE(yes("var i1 = jsb.MeshUtils.createMeshInfo(geo), i2 = jsb.MeshUtils.createMeshInfo(geo);"
                  " i1 !== i2 && i1 instanceof jsb.Mesh.ICreateInfo && i1.struct.vertexBundles.length === 1"));
  EXPECT_TRUE(yes("var di = jsb.MeshUtils.createDynamicMeshInfo({positions: new Float32Array(3)}, {maxSubMeshes: 4});"
                  " di.struct.dynamic.info.maxSubMeshes === 4"));
  for (const char* call : {"jsb.MeshUtils.createMesh()", "jsb.MeshUtils.createMesh(geo, null, {}, 1)",
                           "jsb.MeshUtils.createMesh(null)"}) {
    clearLog();
    EXPECT_TRUE(yes(std::string(call) + " === undefined")) << call;
    ASSERT_FALSE(lines().empty());
    EXPECT_NE(lines().back().find("js_qn_MeshUtils_createMesh_static"), std::string::npos) << call;
  }
}

// Bytes compressed with zlib by the test: a creation record with compressed true initialises to the plain
// layout, and the same plain bytes whose flags are present and false initialise as they are.
TEST_F(MeshTest, CompressedAndFlaggedPlainBytes) {
  run(kReader);
  run(kQuad + std::string("var plain = jsb.MeshUtils.createMeshInfo(geo);"));
  se::Value plainBytes = run("plain.data");
  ASSERT_TRUE(plainBytes.isObject());
  uint8_t* p = nullptr;
  size_t n = 0;
  ASSERT_TRUE(plainBytes.toObject()->getTypedArrayData(&p, &n));
  std::vector<uint8_t> raw(p, p + n);
  uLongf len = compressBound(raw.size());
  std::vector<uint8_t> packed(len);
  ASSERT_EQ(compress(packed.data(), &len, raw.data(), raw.size()), Z_OK);
  packed.resize(len);
  setBytes("packed", packed);

  EXPECT_TRUE(yes("var z = new jsb.Mesh(); var zs = plain.struct; zs.compressed = true;"
                  " z.reset({struct: zs, data: packed}); z.renderingSubMeshes.length === 1 &&"
                  " Array.from(z.readAttribute(0, 'a_position')).join() === '0,0,0,1,2,-1,2,4,-2,3,6,-3'"));
  EXPECT_TRUE(yes("var f = new jsb.Mesh(); var fs = jsb.MeshUtils.createMeshInfo(geo);"
                  " fs.struct.compressed = false; fs.struct.encoded = false; fs.struct.quantized = false; f.reset(fs);"
                  " f.renderingSubMeshes.length === 1 && Array.from(f.readIndices(0)).join() === '0,1,2,2,1,3'"));

  // inflateMesh hands the inflated bytes back as a new array and leaves its arguments alone.
  EXPECT_TRUE(yes("var inflated = jsb.MeshUtils.inflateMesh(zs, packed); inflated instanceof Uint8Array &&"
                  " inflated !== packed && inflated.length === plain.data.length && inflated[12] === plain.data[12] &&"
                  " packed.length === " + std::to_string(packed.size())));
  clearLog();
  EXPECT_TRUE(yes("jsb.MeshUtils.inflateMesh(zs, new Uint8Array([1, 2, 3])) === undefined"));
  EXPECT_FALSE(lines().empty());
  EXPECT_TRUE(yes("var same = jsb.MeshUtils.dequantizeMesh(plain.struct, plain.data); same instanceof Uint8Array &&"
                  " same !== plain.data && same.length === plain.data.length"));
  clearLog();
  EXPECT_TRUE(yes("jsb.MeshUtils.decodeMesh(zs) === undefined"));
  EXPECT_EQ(lines(), countFailure("1, was expecting 2", "js_qn_MeshUtils_decodeMesh_static"));
}

// A mesh with two morph targets over its positions: the engine's morph rendering is handed out as its
// own class, makes instances per call, and the instance methods reach the engine.
TEST_F(MeshTest, MorphRenderingOnAMeshWithTargets) {
  const std::string formats = "var RGB32F = " + std::to_string(static_cast<uint32_t>(qn::gfx::Format::RGB32F)) +
                              ", TRIANGLES = " + std::to_string(static_cast<uint32_t>(qn::gfx::PrimitiveMode::TRIANGLE_LIST)) + ";";
  run(formats +
      "var floats = new Float32Array(18); for (var i = 0; i < 18; ++i) floats[i] = i;"
      "var s = new jsb.Mesh.IStruct();"
      "s.vertexBundles = [{view: {offset: 0, length: 24, count: 2, stride: 12}, attributes: [{name: 'a_position', format: RGB32F}]}];"
      "s.primitives = [{vertexBundelIndices: [0], primitiveMode: TRIANGLES}];"
      "s.morph = {subMeshMorphs: [{attributes: ['a_position'], targets: ["
      " {displacements: [{offset: 24, length: 24, count: 6}]}, {displacements: [{offset: 48, length: 24, count: 6}]}]}]};"
      "var mesh = new jsb.Mesh(); mesh.assign(s, new Uint8Array(floats.buffer)); mesh.initialize();");
  EXPECT_TRUE(yes("mesh.getStruct().morph.subMeshMorphs[0].targets.length === 2"));
  EXPECT_TRUE(yes("var r = mesh.morphRendering; r instanceof jsb.StdMorphRendering && r instanceof jsb.MorphRendering &&"
                  " r === mesh.morphRendering"));
  EXPECT_TRUE(yes("var inst = r.createInstance(); inst instanceof jsb.MorphRenderingInstance && inst !== r.createInstance()"));
  // Two targets: the shared-texture strategy's six patches ("QN_USE_MORPH", the count, three attribute flags,
  // the texture switch), each a new scene "IMacroPatch".
  EXPECT_TRUE(yes("var patches = inst.requiredPatches(0); patches.length === 6 &&"
                  " patches[0] instanceof jsb.IMacroPatch && patches[0] !== inst.requiredPatches(0)[0]"));
  // A sub-mesh index outside the mesh is ignored by the engine; weights of the wrong length are refused there.
  EXPECT_TRUE(yes("inst.requiredPatches(7).length === 0 && inst.setWeights(0, [0.5, 0.25]) === undefined &&"
                  " inst.setWeights(9, [1]) === undefined"));
  clearLog();
  EXPECT_TRUE(yes("inst.setWeights(0) === undefined"));
  EXPECT_EQ(lines(), countFailure("1, was expecting 2", "js_qn_MorphRenderingInstance_setWeights"));
  // Null keeps the rendering; a morph rendering needs a mesh and a device.
  EXPECT_TRUE(yes("mesh.morphRendering = null; mesh.morphRendering === r"));
  clearLog();
  EXPECT_TRUE(yes("var bad = new jsb.StdMorphRendering(mesh, null); bad.createInstance === r.createInstance"));
  EXPECT_EQ(lines().size(), 3U);
  EXPECT_NE(lines()[0].find("js_new_qn_StdMorphRendering"), std::string::npos);
  EXPECT_TRUE(yes("inst.destroy() === undefined"));
  run("inst = undefined; r = undefined;");
  collectAll();
}

// Views of records inside a structure or a geometric info do not outlive what they view into: collected
// owners leave their views readable.
TEST_F(MeshTest, ViewsKeepTheirOwners) {
  run(kQuad);
  run("var st = mesh.getStruct(); var v = new jsb.Mesh.IStruct(); v.minPosition = new jsb.Vec3(3, 0, 0);"
      " var lo = v.minPosition; var info = mesh.renderingSubMeshes[0].getGeometricInfo();"
      " var box = info.boundingBox; mesh = undefined; v = undefined; info = undefined;");
  collectAll();
  EXPECT_TRUE(yes("st.primitives.length === 1 && st.vertexBundles[0].attributes[0].name === 'a_position'"));
  EXPECT_EQ(static_cast<qn::Vec3*>(native("lo"))->x, 3.0F);
  EXPECT_EQ(static_cast<qn::BoundingBox*>(native("box"))->max.y, 6.0F);
  // A view of an optional detaches when the optional is unset: it keeps its last value and no longer writes.
  run("var s2 = new jsb.Mesh.IStruct(); s2.maxPosition = new jsb.Vec3(4, 0, 0); var hi = s2.maxPosition;");
  auto* s2 = static_cast<qn::Mesh::IStruct*>(native("s2"));
  ASSERT_NE(s2, nullptr);
  EXPECT_EQ(native("hi"), &*s2->maxPosition);
  EXPECT_TRUE(yes("s2.maxPosition = null; s2.maxPosition === undefined"));
  auto* kept = static_cast<qn::Vec3*>(native("hi"));
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->x, 4.0F);
  EXPECT_FALSE(s2->maxPosition.has_value());
}

}  // namespace assets_mesh_test
}  // namespace
