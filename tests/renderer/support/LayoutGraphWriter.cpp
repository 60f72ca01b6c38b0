/*
 * Builds descriptions of layout graphs for tests and turns them into the byte string a loader
 * reads. The make functions fill a LayoutGraphDesc, with makeDescriptorSet laying out each set and
 * registering its names in the graph; writeLayoutGraph then walks the result through a BlobWriter.
 * The bytes carry no tags or padding: numbers are eight-byte doubles, and strings and lists start
 * with their length. The order of the writes is therefore the format itself, and moving one shifts
 * all that follows. Vertices name their parents by index, so the order in which they are added
 * matters too.
 */
#include "LayoutGraphWriter.h"

#include <cstring>
#include <map>
#include <tuple>

namespace qn {
namespace test {

namespace {
constexpr uint32_t kFloat4 = 16;
constexpr uint32_t kMat4 = 25;
constexpr uint32_t kSampler2D = 28;
constexpr uint32_t kSamplerCube = 31;
constexpr uint32_t kVertex = 0x1;
constexpr uint32_t kFragment = 0x10;
constexpr uint32_t kComputeStage = 0x20;
// Indexed by a descriptor's typeOrder, which must stay within 0 to 8. The values do not rise with
// the index: order 2 gives 0x10, while order 5 gives 0x4.
constexpr uint32_t kDescriptorTypeOfOrder[9] = {0x1, 0x2, 0x10, 0x20, 0x40, 0x4, 0x8, 0x80, 0x100};

// The count comes first, then key and value in turn. Two pairs take 8 + 2 * 16 = 40 bytes, and an
// empty list is still written, as a count of zero.
void writePairs(BlobWriter& w, const std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
  w.number(static_cast<double>(pairs.size()));
  for (const auto& [k, v] : pairs) {
    w.number(k);
    w.number(v);
  }
}

void writeNameTable(BlobWriter& w, const NameTable& table) {
  w.number(static_cast<double>(table.size()));
  for (const auto& [name, value] : table) {
    w.string(name);
    w.number(value);
  }
}

// The common fields and sets come first, then a tail chosen by kind. Kind is a double, so
// fractions are possible: 0.5 takes the stage tail, 1.5 the phase tail, and 2 or more ends after
// the sets.
void writeVertex(BlobWriter& w, const VertexDesc& v) {
  w.number(v.kind);
  w.number(v.parent);
  w.string(v.name);
  w.number(v.value);
  writeSetMap(w, v.sets);
  if (v.kind < 1.0) {  // what the loader reads as 0
    writePairs(w, v.stageTable);
  } else if (v.kind < 2.0) {
    w.string(v.text);
    w.number(static_cast<double>(v.programs.size()));
    for (const auto& program : v.programs) writeSetMap(w, program);
    w.number(static_cast<double>(v.programIndex.size()));
    for (const auto& [name, index] : v.programIndex) {
      w.string(name);
      w.number(index);
    }
  }
}

// Returns the id already given to a name, or assigns the next one. An id is the name's position in
// descriptorNames, so both lists must grow together. A name used in several sets keeps one id
// throughout the graph, which depends on who asked first.
uint32_t descriptorId(LayoutGraphDesc& graph, const std::string& name) {
  for (const auto& [n, id] : graph.descriptorIndex) {
    if (n == name) return id;
  }
  const auto id = static_cast<uint32_t>(graph.descriptorNames.size());
  graph.descriptorNames.push_back(name);
  graph.descriptorIndex.emplace_back(name, id);
  return id;
}

void addConstants(LayoutGraphDesc& graph, const std::vector<UniformDesc>& members) {
  for (const auto& m : members) {
    bool found = false;
    for (const auto& [n, id] : graph.constantIndex) found = found || n == m.name;
    // The size is read before the entry is added, so ids run from 0 without gaps. A name that is
    // already known keeps its first id, even when another block declares it.
    if (!found) graph.constantIndex.emplace_back(m.name, static_cast<uint32_t>(graph.constantIndex.size()));
  }
}

// The default parent is the largest 32-bit unsigned value, used for top-level stages that have no
// parent. A double holds it exactly.
VertexDesc stage(const std::string& name, double parent = 4294967295.0) {
  VertexDesc v;
  v.kind = 0;
  v.parent = parent;
  v.name = name;
  return v;
}

// Unlike a stage, a phase has no default parent: it must be given the index of its stage in the
// graph's vertices.
VertexDesc phase(const std::string& name, double parent) {
  VertexDesc v;
  v.kind = 1;
  v.parent = parent;
  v.name = name;
  return v;
}

std::vector<UniformDesc> cameraMembers() {
  return {{"qn_matView", kMat4, 1}, {"qn_matProj", kMat4, 1}, {"qn_cameraPos", kFloat4, 1},
          {"qn_mainLitDir", kFloat4, 1}, {"qn_mainLitColor", kFloat4, 1}, {"qn_ambientSky", kFloat4, 1}};
}

}  // namespace

void BlobWriter::number(double v) {
  unsigned char bytes[8];
  std::memcpy(bytes, &v, sizeof(v));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  // Four swaps from the outside in reverse all eight bytes, so the blob is little-endian whatever
  // the host.
  for (int i = 0; i < 4; ++i) std::swap(bytes[i], bytes[7 - i]);
#endif
  _bytes.append(reinterpret_cast<const char*>(bytes), sizeof(bytes));
}

void BlobWriter::boolean(bool v) { _bytes.push_back(v ? 1 : 0); }

// The length is a full eight-byte number and no terminator follows, so "abc" takes 11 bytes.
void BlobWriter::string(std::string_view s) {
  number(static_cast<double>(s.size()));
  _bytes.append(s.data(), s.size());
}

// Writes the length as given and does not compare it with the bytes, so the prefix can disagree
// with what follows.
void BlobWriter::stringWithLength(double length, std::string_view bytes) {
  number(length);
  _bytes.append(bytes.data(), bytes.size());
}

// Each list is preceded by its count at every depth: blocks, their entries, uniform blocks, their
// members and finally the binding map. A field added to a description reaches the blob only if it
// is written here.
void writeSetLayout(BlobWriter& w, const SetLayoutDesc& layout) {
  w.number(layout.slot);
  w.number(layout.capacity);
  w.number(layout.uniformBufferCount);
  w.number(layout.samplerTextureCount);
  w.number(static_cast<double>(layout.blocks.size()));
  for (const auto& block : layout.blocks) {
    w.number(block.typeOrder);
    w.number(block.visibility);
    w.number(block.offset);
    w.number(block.capacity);
    w.number(static_cast<double>(block.entries.size()));
    for (const auto& e : block.entries) {
      w.number(e.descriptorId);
      w.number(e.type);
      w.number(e.count);
    }
  }
  w.number(static_cast<double>(layout.uniformBlocks.size()));
  for (const auto& ub : layout.uniformBlocks) {
    w.number(ub.key);
    w.number(ub.set);
    w.number(ub.binding);
    w.string(ub.name);
    w.number(static_cast<double>(ub.members.size()));
    for (const auto& m : ub.members) {
      w.string(m.name);
      w.number(m.type);
      w.number(m.count);
    }
    // A uniform block's own count follows its members, unlike the other fields, which precede
    // them.
    w.number(ub.count);
  }
  writePairs(w, layout.bindingMap);
}

// Writes each set in two forms: the layout grouped into blocks, then a flat list of bindings. Both
// must describe the same descriptors, which makeDescriptorSet ensures by filling them in one loop.
void writeSetMap(BlobWriter& w, const std::vector<DescriptorSetDesc>& sets) {
  w.number(static_cast<double>(sets.size()));
  for (const auto& set : sets) {
    w.number(set.level);
    writeSetLayout(w, set.layout);
    w.number(static_cast<double>(set.bindings.size()));
    for (const auto& b : set.bindings) {
      w.number(b.binding);
      w.number(b.descriptorType);
      w.number(b.count);
      w.number(b.stageFlags);
    }
  }
}

std::string writeLayoutGraph(const LayoutGraphDesc& desc) {
  BlobWriter w;
  double stages = 0;
  double phases = 0;
  // Any kind of 1 or more counts as a phase here, even 2 and above, for which writeVertex adds no
  // phase tail.
  for (const auto& v : desc.vertices) (v.kind < 1.0 ? stages : phases) += 1;
  w.number(static_cast<double>(desc.vertices.size()));
  w.number(desc.ignored);
  // A negative count asks for the real one; any other value is written unchanged, so the header
  // can differ from the vertices. The forward graph has 8 vertices, 3 stages and 5 phases.
  w.number(desc.stageCount < 0 ? stages : desc.stageCount);
  w.number(desc.phaseCount < 0 ? phases : desc.phaseCount);
  for (const auto& v : desc.vertices) writeVertex(w, v);
  w.number(static_cast<double>(desc.descriptorNames.size()));
  for (const auto& name : desc.descriptorNames) w.string(name);
  writeNameTable(w, desc.descriptorIndex);
  writeNameTable(w, desc.constantIndex);
  writeNameTable(w, desc.shaderNameIndex);
  w.number(static_cast<double>(desc.namedLayouts.size()));
  // Nested names lead to lists of records, and each record holds its set layouts followed by its
  // level tables. Both are keyed by level.
  for (const auto& [outer, inner] : desc.namedLayouts) {
    w.string(outer);
    w.number(static_cast<double>(inner.size()));
    for (const auto& [name, records] : inner) {
      w.string(name);
      w.number(static_cast<double>(records.size()));
      for (const auto& record : records) {
        w.number(static_cast<double>(record.setLayouts.size()));
        for (const auto& [level, layout] : record.setLayouts) {
          w.number(level);
          writeSetLayout(w, layout);
        }
        w.number(static_cast<double>(record.levelTables.size()));
        for (const auto& [level, table] : record.levelTables) {
          w.number(level);
          writePairs(w, table);
        }
      }
    }
  }
  return w.take();
}

// Besides returning the set, this adds new descriptor and constant names to the graph, so the
// order of calls decides the ids. Descriptors within a group keep the caller's order.
DescriptorSetDesc makeDescriptorSet(LayoutGraphDesc& graph, int32_t level, uint32_t slot,
                                    const std::vector<DescriptorDesc>& descriptors) {
  DescriptorSetDesc set;
  set.level = level;
  set.layout.slot = slot;
  // Blocks by (type order, visibility), bindings numbered through them in that order.
  std::map<std::pair<int32_t, uint32_t>, std::vector<const DescriptorDesc*>> groups;
  for (const auto& d : descriptors) groups[{d.typeOrder, d.visibility}].push_back(&d);
  // Where the current group begins. For the forward pass set, the two uniform buffers form the
  // first group with bindings 0 and 1; the three textures start at offset 2 and get 2, 3 and 4.
  // The set ends with capacity 5, two uniform buffers and three sampler textures.
  uint32_t offset = 0;
  for (const auto& [key, members] : groups) {
    BlockDesc block;
    block.typeOrder = key.first;
    block.visibility = key.second;
    block.offset = offset;
    for (const DescriptorDesc* d : members) {
      const uint32_t id = descriptorId(graph, d->name);
      block.entries.push_back({id, d->type, d->count});
      set.layout.bindingMap.emplace_back(id, offset + block.capacity);
      if (d->typeOrder == 0) {
        UniformBlockDesc ub;
        ub.key = id;
        ub.set = slot;
        ub.binding = block.capacity;
        ub.name = d->name;
        ub.members = d->members;
        ub.count = 1;
        set.layout.uniformBlocks.push_back(ub);
        addConstants(graph, d->members);
      }
      uint32_t binding = offset + block.capacity;
      set.bindings.push_back({binding, kDescriptorTypeOfOrder[key.first], d->count, key.second});
      // Advances by the descriptor's count, so an array of 4 takes four bindings. It must come
      // last in the loop, since the lines above read it as this descriptor's position.
      block.capacity += d->count;
    }
    offset += block.capacity;
    set.layout.capacity += block.capacity;
    // Orders 0 and 1 count as uniform buffers and order 2 as sampler textures. The rest add to the
    // capacity alone.
    if (key.first <= 1) set.layout.uniformBufferCount += block.capacity;
    if (key.first == 2) set.layout.samplerTextureCount += block.capacity;
    set.layout.blocks.push_back(block);
  }
  return set;
}

// Level and slot differ: level 3 is the pass set in slot 0, level 2 the phase set in slot 1, level
// 1 the material set in slot 3 and level 0 the local set in slot 2. The parents 4 and 6 below are
// fixed indices, so a vertex inserted earlier means changing them.
LayoutGraphDesc makeForwardLayoutGraph() {
  LayoutGraphDesc g;
  const std::vector<DescriptorDesc> passSet = {
      {"QNCamera", 0, kVertex | kFragment, 0, 1, cameraMembers()},
      // The shadow map's light view and near/far, then what a planar shadow reads: the bias (w of
      // qn_shadowWHPBInfo), the colour and the plane.
      {"QNShadow", 0, kVertex | kFragment, 0, 1,
       {{"qn_matLightView", kMat4, 1}, {"qn_shadowNFLSInfo", kFloat4, 1}, {"qn_shadowWHPBInfo", kFloat4, 1},
        {"qn_shadowColor", kFloat4, 1}, {"qn_planarNDInfo", kFloat4, 1}}},
      {"qn_shadowMap", 2, kFragment, kSampler2D, 1, {}},
      {"qn_environment", 2, kFragment, kSamplerCube, 1, {}},
      {"qn_spotShadowMap", 2, kFragment, kSampler2D, 1, {}},
  };
  const std::vector<DescriptorDesc> phaseSet = {
      {"QNForwardLight", 0, kFragment, 0, 1,
       {{"qn_lightPos", kFloat4, 0}, {"qn_lightColor", kFloat4, 0}, {"qn_lightDir", kFloat4, 0}}},
  };
  const std::vector<DescriptorDesc> localSet = {
      {"QNLocal", 0, kVertex, 0, 1, {{"qn_matWorld", kMat4, 1}, {"qn_matWorldIT", kMat4, 1}}},
      {"QNSkinning", 0, kVertex, 0, 1, {{"qn_joints", kFloat4, 0}}},
      {"qn_jointTexture", 2, kVertex, kSampler2D, 1, {}},
  };
  const std::vector<DescriptorDesc> materialSet = {
      {"Constants", 0, kFragment, 0, 1, {{"mainColor", kFloat4, 1}, {"tilingOffset", kFloat4, 1}}},
      {"mainTexture", 2, kFragment, kSampler2D, 1, {}},
  };

  // 0: pass "default" with its phases.
  VertexDesc forward = stage("default");
  forward.sets.push_back(makeDescriptorSet(g, 3, 0, passSet));
  forward.stageTable = {{0, 1}};
  g.vertices.push_back(forward);
  for (const char* name : {"default", "forward-add", "planar-shadow"}) {
    VertexDesc p = phase(name, 0);
    p.sets.push_back(makeDescriptorSet(g, 2, 1, phaseSet));
    p.sets.push_back(makeDescriptorSet(g, 0, 2, localSet));
    p.text = std::string("phase ") + name;
    std::vector<DescriptorSetDesc> program = {makeDescriptorSet(g, 1, 3, materialSet)};
    // The same sets twice, once per program. Each value in programIndex is a position in this
    // list, so the two must stay in step.
    p.programs = {program, program};
    p.programIndex = {{"builtin-standard", 0}, {"builtin-unlit", 1}};
    g.vertices.push_back(p);
  }
  // 4: pass "shadow" with its phase.
  VertexDesc shadow = stage("shadow");
  // Takes the first two descriptors of the pass set. They keep their ids, and bindings 0 and 1,
  // because the same name and order give the same result here.
  shadow.sets.push_back(makeDescriptorSet(g, 3, 0, {passSet[0], passSet[1]}));
  g.vertices.push_back(shadow);
  VertexDesc caster = phase("shadow-caster", 4);
  caster.sets.push_back(makeDescriptorSet(g, 0, 2, localSet));
  caster.programs = {{makeDescriptorSet(g, 1, 3, materialSet)}};
  caster.programIndex = {{"builtin-standard", 0}};
  g.vertices.push_back(caster);
  // 6: pass "ui" with its phase.
  VertexDesc ui = stage("ui");
  ui.sets.push_back(makeDescriptorSet(g, 3, 0, {passSet[0]}));
  g.vertices.push_back(ui);
  VertexDesc uiPhase = phase("default", 6);
  uiPhase.sets.push_back(makeDescriptorSet(g, 2, 1, {{"QNUILocal", 0, kVertex, 0, 1, {{"qn_local", kMat4, 1}}}}));
  g.vertices.push_back(uiPhase);

  g.shaderNameIndex = {{"builtin-standard|standard-vs|standard-fs", 1}, {"builtin-unlit|unlit-vs|unlit-fs", 1}};
  ProgramLayoutDesc layout;
  layout.setLayouts.emplace_back(1, makeDescriptorSet(g, 1, 3, materialSet).layout);
  layout.levelTables.push_back({1, {{0, 0}, {1, 1}}});
  g.namedLayouts.push_back({"default", {{"builtin-standard", {layout}}}});
  return g;
}

// New vertices go after the forward graph's eight, so its parent indices stay valid. The stages
// get 8, 10, 12 and 14, each followed by its phase. The first two are children of stage 0, while
// compute and post are top-level.
LayoutGraphDesc makeForwardSubpassLayoutGraph() {
  LayoutGraphDesc g = makeForwardLayoutGraph();
  auto phaseBelow = [&](double parent) {
    VertexDesc p = phase("default", parent);
    p.sets.push_back(makeDescriptorSet(g, 0, 2,
                                       {{"QNLocal", 0, kVertex, 0, 1, {{"qn_matWorld", kMat4, 1}, {"qn_matWorldIT", kMat4, 1}}}}));
    p.text = "phase default";
    g.vertices.push_back(p);
  };
  auto stageWith = [&](const std::string& name, double parent, const std::vector<DescriptorDesc>& set) {
    // Read before the push, so it is the index this stage will have. Taken afterwards, it would
    // make the phase its own parent.
    const auto id = static_cast<double>(g.vertices.size());
    VertexDesc s = stage(name, parent);
    // An empty list leaves the stage without any pass set, rather than with a set of no
    // descriptors.
    if (!set.empty()) s.sets.push_back(makeDescriptorSet(g, 3, 0, set));
    g.vertices.push_back(s);
    phaseBelow(id);
  };
  constexpr uint32_t kInputAttachmentOrder = 8;
  constexpr uint32_t kStorageBufferOrder = 5;
  stageWith("opaque", 0, {});
  stageWith("lighting", 0, {{"qn_forwardColor", kInputAttachmentOrder, kFragment, kSampler2D, 1, {}}});
  stageWith("compute", 4294967295.0,
            {{"qn_particles", kStorageBufferOrder, kComputeStage, 0, 1, {}},
             {"qn_lightParams", kStorageBufferOrder, kComputeStage, 0, 1, {}}});
  // qn_particles keeps the id it got in the compute stage, though its visibility here is
  // different. It gets binding 1, after the texture, because order 2 sorts before order 5.
  stageWith("post", 4294967295.0,
            {{"qn_sceneColor", 2, kFragment, kSampler2D, 1, {}}, {"qn_particles", kStorageBufferOrder, kFragment, 0, 1, {}}});
  return g;
}

// Produces stages * (1 + phasesPerStage) vertices: 10 stages of 4 phases give 50. Each phase has
// programsPerPhase programs, and zero for any argument simply leaves that part empty.
LayoutGraphDesc makeLargeLayoutGraph(uint32_t stages, uint32_t phasesPerStage, uint32_t programsPerPhase,
                                     uint32_t descriptorsPerSet) {
  LayoutGraphDesc g;
  auto descriptors = [&](const std::string& prefix) {
    std::vector<DescriptorDesc> list;
    for (uint32_t i = 0; i < descriptorsPerSet; ++i) {
      // The order cycles through 0, 2 and 4 while the visibility alternates, so six or more
      // descriptors fill all six groups. Index 3, for example, is a uniform buffer visible to both
      // stages.
      const int32_t order = (i % 3 == 0) ? 0 : (i % 3 == 1 ? 2 : 4);
      DescriptorDesc d;
      d.name = prefix + "_" + std::to_string(i);
      d.typeOrder = order;
      d.visibility = (i % 2 == 0) ? kFragment : (kVertex | kFragment);
      d.type = order == 0 ? 0 : kSampler2D;
      if (order == 0) d.members = {{d.name + "_a", kFloat4, 1}, {d.name + "_b", kMat4, 1}};
      list.push_back(std::move(d));
    }
    return list;
  };
  // The shared names are registered once however many phases use them, while every stage adds
  // names of its own. Two stages with phases and 6 descriptors per set give 6 + 2 * 6 = 18 names.
  const auto shared = descriptors("shared");
  for (uint32_t s = 0; s < stages; ++s) {
    // Kept before the push because the phases added below need their stage's index, and the vertex
    // list grows with each of them.
    const auto stageID = static_cast<double>(g.vertices.size());
    VertexDesc pass = stage("pass" + std::to_string(s));
    pass.sets.push_back(makeDescriptorSet(g, 3, 0, descriptors("pass" + std::to_string(s))));
    pass.stageTable = {{s, s + 1}};
    g.vertices.push_back(pass);
    for (uint32_t p = 0; p < phasesPerStage; ++p) {
      VertexDesc ph = phase("phase" + std::to_string(p), stageID);
      ph.sets.push_back(makeDescriptorSet(g, 2, 1, shared));
      ph.sets.push_back(makeDescriptorSet(g, 0, 2, shared));
      ph.text = "phase text";
      for (uint32_t q = 0; q < programsPerPhase; ++q) {
        ph.programs.push_back({makeDescriptorSet(g, 1, 3, shared)});
        ph.programIndex.emplace_back("program" + std::to_string(q), q);
      }
      g.vertices.push_back(ph);
    }
  }
  for (uint32_t i = 0; i < stages; ++i) g.shaderNameIndex.emplace_back("shader" + std::to_string(i), i);
  return g;
}

}  // namespace test
}  // namespace qn
