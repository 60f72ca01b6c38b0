// The 2D batcher over blocks script writes: entity blocks, draw-info blocks and mesh-buffer layout
// blocks with any values, over arrays of fixed sizes handed over with their byte lengths. No count,
// offset, stride, draw type or sub-node reference may make the batcher read or write outside the arrays
// (the address sanitizer reports it), loop forever, or leave an index counter past its index array.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "2d/renderer/Batcher2d.h"
#include "2d/renderer/RenderEntity.h"
#include "2d/renderer/UIMeshBuffer.h"
#include "FuzzSupport.h"
#include "base/Log.h"
#include "core/assets/Material.h"
#include "core/scene-graph/Node.h"

namespace {

constexpr size_t kNodes = 6;
constexpr size_t kVertexFloats = 9 * 16;
constexpr size_t kIndices = 48;

struct Arrays {
  std::vector<float> vdata = std::vector<float>(kVertexFloats);
  std::vector<uint16_t> idata = std::vector<uint16_t>(kIndices);
  std::vector<float> local = std::vector<float>(kVertexFloats);
  std::vector<uint16_t> own = std::vector<uint16_t>(12);
};

}  // namespace

extern "C" int QuarnFuzzInitialize(int* /*argc*/, char*** /*argv*/) {
  qn::logLevel = qn::LogLevel::FATAL;  // skipped draws log a line each
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qn;
  fuzz::Input in(data, size);
  Arrays arrays;
  MeshBufferLayout layout;  // outlives the buffer, which resets it on destruction
  UIMeshBuffer mb;
  mb.initialize(Batcher2d::defaultAttributes());
  layout.indexOffset = in.byte() < 200 ? in.byte() : in.u32();
  const uint32_t startOffset = layout.indexOffset;
  mb.syncSharedBufferToNative(reinterpret_cast<uint32_t*>(&layout), sizeof(layout));
  mb.setVData(arrays.vdata.data(), arrays.vdata.size() * sizeof(float));
  mb.setIData(arrays.idata.data(), arrays.idata.size() * sizeof(uint16_t));
  IntrusivePtr<Material> material(new Material());

  std::vector<IntrusivePtr<Node>> nodes;
  std::vector<IntrusivePtr<RenderEntity>> entities;
  std::vector<std::unique_ptr<RenderDrawInfo>> dynamicInfos;
  for (size_t i = 0; i < kNodes; ++i) {
    nodes.emplace_back(new Node("n"));
    nodes.back()->setActiveInHierarchy(true);
    if (i > 0) nodes[in.byte() % i]->addChild(nodes.back().get());
  }
  for (size_t i = 0; i < kNodes && !in.empty(); ++i) {
    const auto type = static_cast<RenderEntityType>(in.byte() % 3);
    IntrusivePtr<RenderEntity> e(new RenderEntity(type));
    e->setNode(nodes[i].get());
    uint8_t block[sizeof(EntityAttrLayout)];
    for (uint8_t& b : block) b = in.byte();
    std::memcpy(&e->attrs(), block, sizeof(block));
    const uint8_t count = in.byte() % 3;
    if (type == RenderEntityType::STATIC) e->setStaticDrawInfoSize(count);
    for (uint8_t k = 0; k < count; ++k) {
      RenderDrawInfo* di = nullptr;
      if (type == RenderEntityType::STATIC) {
        di = e->getStaticRenderDrawInfo(k);
      } else {
        dynamicInfos.push_back(std::make_unique<RenderDrawInfo>());
        di = dynamicInfos.back().get();
        e->addDynamicRenderDrawInfo(di);
      }
      uint8_t attrs[sizeof(DrawInfoAttrLayout)];
      for (uint8_t& b : attrs) b = in.byte();
      std::memcpy(&di->attrs(), attrs, sizeof(attrs));
      const uint8_t vbAt = in.byte() % 16;
      di->setVbBuffer(arrays.vdata.data() + vbAt * 9, (kVertexFloats - vbAt * 9) * sizeof(float));
      di->setIbBuffer(arrays.own.data(), (in.byte() % 13) * sizeof(uint16_t));
      di->setIDataBuffer(arrays.idata.data(), arrays.idata.size() * sizeof(uint16_t));
      di->setVDataBuffer(arrays.vdata.data(), arrays.vdata.size() * sizeof(float));
      di->setRender2dBufferToNative(arrays.local.data(), (in.byte() % (kVertexFloats + 1)) * sizeof(float));
      di->setMeshBuffer(in.byte() % 4 != 0 ? &mb : nullptr);
      di->setMaterial(material.get());
      di->setSubNode(nodes[in.byte() % kNodes].get());
    }
    entities.push_back(e);
  }

  Batcher2d batcher(nullptr);
  batcher.syncMeshBuffersToNative(0, {&mb});
  batcher.syncRootNodesToNative({nodes[0].get()});
  batcher.update();
  // A counter that started inside the index array is never advanced past it.
  if (startOffset <= kIndices) {
    fuzz::check(layout.indexOffset <= kIndices, "index counter past the index array",
                std::to_string(layout.indexOffset));
  }
  batcher.uploadBuffers();
  batcher.reset();
  for (auto& e : entities) e->setNode(nullptr);
  return 0;
}

extern "C" void QuarnFuzzWriteSeeds(const char* dir) {
  // Three sprites in a chain with sane blocks, then a sub-node pointing back at the root.
  std::string sprite;
  auto add = [&](std::initializer_list<uint8_t> bytes) { sprite.append(bytes.begin(), bytes.end()); };
  add({0, 0});               // layout index offset 0
  add({0, 0, 1, 1, 1});      // parents
  for (int i = 0; i < 3; ++i) {
    add({0});                                                    // STATIC
    add({0, 0, 0x80, 0x3f, 255, 255, 255, 255, 0, 1, 1, 0});     // opacity 1, white, dirty, enabled
    add({1});                                                    // one draw info
    add({0, 1, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0});
    add({static_cast<uint8_t>(i * 4), 6, 36, 1, 0});
  }
  qn::fuzz::writeSeed(dir, "three-sprites", sprite);
  std::string cycle = sprite;
  cycle += std::string({1, 0, 0, static_cast<char>(0x80), 0x3f, static_cast<char>(255), static_cast<char>(255),
                        static_cast<char>(255), static_cast<char>(255), 0, 1, 1, 0, 1, 3});
  cycle += std::string(27, '\0');
  cycle += std::string({0, 0, 0, 1, 0});
  qn::fuzz::writeSeed(dir, "sub-node-cycle", cycle);
}
