/*
 * Builds small resource and render graphs by hand, runs the pass access analyzer over them and
 * gives tests short ways to read the result. Tests first add resources and then passes that refer
 * to them by name; the adding calls return vertex ids, which serve as parents or as keys for later
 * lookups. analyze() then builds an analyzer over the graphs, and the accessors after it read that
 * analyzer, so they need an analyze() call first. The graphs and the views made here share one
 * allocator, and the device outlives the analyzer that points to it.
 */
#pragma once
// Shared by the access-analysis tests and benchmark: a recording device (whose barrier caches hand out one
// object per equal info), a resource graph, a render graph and a layout graph built by hand, and short
// ways to add resources, views and passes.
#include <boost/container/pmr/global_resource.hpp>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "RecordingDevice.h"
#include "renderer/pipeline/custom/FrameGraphDispatcher.h"
#include "renderer/pipeline/custom/NativePipeline.h"

namespace qn {
namespace test {

// Access flag values the tests expect, by the graphics layer's names.
constexpr uint32_t kColorWrite = static_cast<uint32_t>(gfx::AccessFlagBit::COLOR_ATTACHMENT_WRITE);
constexpr uint32_t kDepthWrite = static_cast<uint32_t>(gfx::AccessFlagBit::DEPTH_STENCIL_ATTACHMENT_WRITE);
constexpr uint32_t kFragmentTexture = static_cast<uint32_t>(gfx::AccessFlagBit::FRAGMENT_SHADER_READ_TEXTURE);
constexpr uint32_t kComputeTexture = static_cast<uint32_t>(gfx::AccessFlagBit::COMPUTE_SHADER_READ_TEXTURE);
constexpr uint32_t kComputeWrite = static_cast<uint32_t>(gfx::AccessFlagBit::COMPUTE_SHADER_WRITE);
constexpr uint32_t kTransferRead = static_cast<uint32_t>(gfx::AccessFlagBit::TRANSFER_READ);
constexpr uint32_t kTransferWrite = static_cast<uint32_t>(gfx::AccessFlagBit::TRANSFER_WRITE);
constexpr uint32_t kPresent = static_cast<uint32_t>(gfx::AccessFlagBit::PRESENT);
// All bits set stands for no vertex; as the default parent it makes a texture a top-level
// resource.
constexpr uint32_t kNoId = 0xFFFFFFFFU;

// Kept as plain integers because the view records store access types and shader stages that way,
// which also lets stages be combined, as in kVertex | kFragment.
constexpr uint32_t kRead = static_cast<uint32_t>(render::AccessType::READ);
constexpr uint32_t kReadWrite = static_cast<uint32_t>(render::AccessType::READ_WRITE);
constexpr uint32_t kWrite = static_cast<uint32_t>(render::AccessType::WRITE);
constexpr uint32_t kVertex = static_cast<uint32_t>(gfx::ShaderStageFlagBit::VERTEX);
constexpr uint32_t kFragment = static_cast<uint32_t>(gfx::ShaderStageFlagBit::FRAGMENT);
constexpr uint32_t kCompute = static_cast<uint32_t>(gfx::ShaderStageFlagBit::COMPUTE);

// The graphics layer's buffer mapping (its four-argument form) with device memory, as buffers are read.
inline uint32_t bufferAccessFlags(gfx::BufferUsageBit usage, gfx::MemoryAccessBit access, uint32_t stages) {
  // The four-argument form takes a texture usage, so the buffer usage bit is passed through a cast
  // that keeps its numeric value.
  return static_cast<uint32_t>(gfx::getAccessFlags(static_cast<gfx::TextureUsageBit>(usage),
                                                   gfx::MemoryUsageBit::DEVICE, access,
                                                   static_cast<gfx::ShaderStageFlagBit>(stages)));
}

// One attachment of a raster pass. The defaults describe a render target in slot 0 that is
// written, cleared on load and stored, so a plain target needs only its name.
struct RasterSpec {
  RasterSpec(std::string nameIn, uint32_t accessTypeIn = kWrite, uint32_t attachmentTypeIn = 0, uint32_t slotIDIn = 0,
             std::string slotNameIn = "_", std::string secondSlotNameIn = "", gfx::LoadOp loadOpIn = gfx::LoadOp::CLEAR,
             gfx::StoreOp storeOpIn = gfx::StoreOp::STORE, uint32_t stagesIn = 0)
      : name(std::move(nameIn)),
        accessType(accessTypeIn),
        attachmentType(attachmentTypeIn),
        slotID(slotIDIn),
        slotName(std::move(slotNameIn)),
        secondSlotName(std::move(secondSlotNameIn)),
        loadOp(loadOpIn),
        storeOp(storeOpIn),
        stages(stagesIn) {}

  std::string name;
  uint32_t accessType;
  uint32_t attachmentType;  // 0 render target, 1 depth-stencil
  uint32_t slotID;
  std::string slotName;
  // Empty unless the attachment is also bound under a second name.
  std::string secondSlotName;
  gfx::LoadOp loadOp;
  gfx::StoreOp storeOp;
  // Shader stages that access the attachment; the default 0 names none, for a view used purely as
  // an attachment.
  uint32_t stages;
};

// One shader-visible use of a resource. By default it is a read from a compute shader on plane 0;
// raster passes and subpasses take these too, with their own stages.
struct ComputeSpec {
  ComputeSpec(std::string nameIn, uint32_t accessTypeIn = kRead, uint32_t stagesIn = kCompute, uint32_t planeIn = 0,
              std::string descriptorIn = "unnamed")
      : name(std::move(nameIn)),
        accessType(accessTypeIn),
        stages(stagesIn),
        plane(planeIn),
        descriptor(std::move(descriptorIn)) {}

  std::string name;  // the resource
  uint32_t accessType;
  uint32_t stages;
  uint32_t plane;
  // Becomes the name of the view itself, while the resource name becomes the key under which the
  // view is stored.
  std::string descriptor;
};

class AccessAnalysisRig {
 public:
  AccessAnalysisRig()
      : alloc(boost::container::pmr::get_default_resource()),
        device(std::make_unique<test::RecordingDevice>()),
        resources(alloc),
        graph(alloc),
        layout(alloc) {
    device->initialize(gfx::DeviceInfo{});
  }
  // The analyzer holds the raw device pointer, so it goes before the device is destroyed. The
  // device object itself is freed later, with the members.
  ~AccessAnalysisRig() {
    analyzer.reset();
    device->destroy();
  }
  // An analyzer works on the graphs of the rig that made it, so a copied rig could not share it.
  AccessAnalysisRig(const AccessAnalysisRig&) = delete;
  AccessAnalysisRig& operator=(const AccessAnalysisRig&) = delete;

  // A 2D texture usable as attachment (colour or depth-stencil by format), input attachment, sampled texture
  // and copy endpoint; a storage texture is a storage image, sampled texture and copy endpoint instead.
  uint32_t texture(const std::string& name, gfx::Format format = gfx::Format::RGBA8,
                   render::ResourceResidency residency = render::ResourceResidency::OWNED, uint32_t state = 0,
                   uint32_t samples = 1, uint16_t arraySize = 1, uint16_t mips = 1, uint32_t parent = kNoId,
                   bool storage = false) {
    render::ResourceDesc d;
    d.dimension = render::ResourceDimension::TEXTURE2D;
    // Size is fixed at 64 x 32; tests that depend on extents describe the texture through
    // textureDesc() and resource().
    d.width = 64;
    d.height = 32;
    d.depthOrArraySize = arraySize;
    d.mipLevels = mips;
    d.format = format;
    d.sampleCount = static_cast<gfx::SampleCount>(samples);
    // Both depth formats get the depth-stencil attachment flag, but only the combined one gets
    // plane views further down.
    const bool depth = format == gfx::Format::DEPTH_STENCIL || format == gfx::Format::DEPTH;
    d.flags =
        storage ? render::ResourceFlags::STORAGE | render::ResourceFlags::SAMPLED |
                      render::ResourceFlags::TRANSFER_SRC | render::ResourceFlags::TRANSFER_DST
                : (depth ? render::ResourceFlags::DEPTH_STENCIL_ATTACHMENT : render::ResourceFlags::COLOR_ATTACHMENT) |
                      render::ResourceFlags::SAMPLED | render::ResourceFlags::INPUT_ATTACHMENT |
                      render::ResourceFlags::TRANSFER_SRC | render::ResourceFlags::TRANSFER_DST;
    const uint32_t id =
        addResourceVertex(name, d, residency, state, gfx::SamplerInfo{}, render::OwnedTexture{}, resources, parent);
    // As the pipeline registers a depth-stencil: with its two plane views.
    if (format == gfx::Format::DEPTH_STENCIL) addDepthStencilPlaneViews(id, name, resources);
    // The id is that of the texture itself, not of a plane view. Because the views are added after
    // it, the next resource need not have id + 1, so keep returned ids instead of computing them.
    return id;
  }
  uint32_t storageTexture(const std::string& name,
                          render::ResourceResidency residency = render::ResourceResidency::OWNED) {
    // The positional values are state 0, one sample, one layer, one mip and no parent; the final
    // true selects the storage flags.
    return texture(name, gfx::Format::RGBA8, residency, 0, 1, 1, 1, kNoId, true);
  }
  uint32_t buffer(const std::string& name, uint32_t bytes, render::ResourceFlags flags = render::ResourceFlags::STORAGE,
                  render::ResourceResidency residency = render::ResourceResidency::OWNED) {
    render::ResourceDesc d;
    d.dimension = render::ResourceDimension::BUFFER;
    // A buffer's size in bytes travels in width, with the other extents set to 1.
    d.width = bytes;
    d.height = 1;
    d.depthOrArraySize = 1;
    d.mipLevels = 1;
    d.flags = flags;
    return addResourceVertex(name, d, residency, 0, gfx::SamplerInfo{}, render::OwnedBuffer{}, resources);
  }
  // Adds a view as a child of parent, which must be the id of a resource already added. Only the
  // start of the range can be chosen; layer and mip counts keep the defaults of TextureSubview.
  uint32_t subview(const std::string& name, uint32_t parent, uint16_t baseLayer, uint16_t baseLevel,
                   uint16_t basePlane = 0, gfx::Format format = gfx::Format::RGBA8) {
    render::TextureSubview view;
    view.format = format;
    view.baseLayer = baseLayer;
    view.baseLevel = baseLevel;
    view.basePlane = basePlane;
    // Copied by value, as adding the vertex below can grow the storage it comes from. Apart from
    // the format the description stays the parent's, so width, layers and mips are those of the
    // whole texture.
    render::ResourceDesc d = resources.descriptions[parent];
    d.format = format;
    return addResourceVertex(name, d, render::ResourceResidency::OWNED, 0, gfx::SamplerInfo{}, std::move(view),
                             resources, parent);
  }

  // Any resource by its description: a buffer for the buffer dimension, a texture otherwise.
  uint32_t resource(const std::string& name, const render::ResourceDesc& d,
                    render::ResourceResidency residency = render::ResourceResidency::OWNED) {
    // The stored object has to fit the dimension: an OwnedBuffer for buffers, an OwnedTexture for
    // the rest.
    if (d.dimension == render::ResourceDimension::BUFFER) {
      return addResourceVertex(name, d, residency, 0, gfx::SamplerInfo{}, render::OwnedBuffer{}, resources);
    }
    return addResourceVertex(name, d, residency, 0, gfx::SamplerInfo{}, render::OwnedTexture{}, resources);
  }
  static render::ResourceDesc textureDesc(uint32_t width, uint32_t height, uint16_t arraySize = 1, uint16_t mips = 1,
                                          gfx::Format format = gfx::Format::RGBA8, uint32_t samples = 1) {
    render::ResourceDesc d;
    d.dimension = render::ResourceDimension::TEXTURE2D;
    d.width = width;
    d.height = height;
    d.depthOrArraySize = arraySize;
    d.mipLevels = mips;
    d.format = format;
    d.sampleCount = static_cast<gfx::SampleCount>(samples);
    // More than one layer needs the array view type: arraySize 1 gives TEX2D, 6 gives TEX2D_ARRAY.
    d.viewType = arraySize > 1 ? gfx::TextureType::TEX2D_ARRAY : gfx::TextureType::TEX2D;
    d.flags = render::ResourceFlags::COLOR_ATTACHMENT | render::ResourceFlags::STORAGE |
              render::ResourceFlags::SAMPLED | render::ResourceFlags::TRANSFER_SRC |
              render::ResourceFlags::TRANSFER_DST;
    return d;
  }

  // Turns specs into the map a pass stores, keyed by resource name, so list each resource once per
  // call.
  render::AttachmentViewMap rasterViews(std::initializer_list<RasterSpec> specs) {
    render::AttachmentViewMap views(alloc);
    for (const auto& s : specs) {
      render::AttachmentView v(alloc);
      v.slotName = render::PmrString(s.slotName.c_str(), alloc);
      v.secondSlotName = render::PmrString(s.secondSlotName.c_str(), alloc);
      v.accessType = s.accessType;
      v.attachmentType = s.attachmentType;
      v.loadOp = s.loadOp;
      v.storeOp = s.storeOp;
      v.slotID = s.slotID;
      v.shaderStageFlags = s.stages;
      views.emplace(render::PmrString(s.name.c_str(), alloc), std::move(v));
    }
    return views;
  }
  render::ComputeViewMap computeViews(std::initializer_list<ComputeSpec> specs) {
    render::ComputeViewMap views(alloc);
    for (const auto& s : specs) {
      render::ComputeView v(alloc);
      v.name = render::PmrString(s.descriptor.c_str(), alloc);
      v.accessType = s.accessType;
      v.plane = s.plane;
      v.shaderStageFlags = s.stages;
      // Views of one resource gather under one key: specs {"a", kRead} and {"a", kWrite} leave a
      // single entry "a" holding two views in that order.
      views[render::PmrString(s.name.c_str(), alloc)].push_back(std::move(v));
    }
    return views;
  }

  // A pass without subpasses. Its views are complete before the pass is moved into the graph;
  // shaderViews adds resources that its shaders read or write beside the attachments.
  uint32_t rasterPass(const std::string& name, std::initializer_list<RasterSpec> views,
                      std::initializer_list<ComputeSpec> shaderViews = {}) {
    render::GraphicsPass pass(alloc);
    pass.attachmentViews = rasterViews(views);
    pass.computeViews = computeViews(shaderViews);
    return addVertex(std::move(pass), name, name, graph);
  }
  // A raster pass whose subpasses come later through subpass().
  uint32_t subpassedPass(const std::string& name) { return addVertex(render::GraphicsPass(alloc), name, name, graph); }
  // Adds a subpass to a pass made by subpassedPass(). The same views and resolves are recorded
  // twice, in the parent's subpass graph and in a vertex of the render graph, and the two must
  // stay equal.
  uint32_t subpass(uint32_t pass, std::initializer_list<RasterSpec> views,
                   std::vector<render::ResolvePair> resolves = {},
                   std::initializer_list<ComputeSpec> shaderViews = {}) {
    // This reference points into the render graph, so its last use comes before addVertex below,
    // which may move the stored passes.
    auto& record = render::get<render::GraphicsPass>(pass, graph);
    // The count before adding is the new index, so the first subpass of a pass is 0 and named
    // "sub0". Names repeat between passes; tell subpasses apart by the returned id.
    const auto id = static_cast<uint32_t>(record.subpassGraph.subpasses.size());
    const std::string name = "sub" + std::to_string(id);
    addSubpassVertex(name, record.subpassGraph);
    // Taken after addSubpassVertex, so back() is the entry just added.
    auto& entry = record.subpassGraph.subpasses.back();
    entry.attachmentViews = rasterViews(views);
    entry.computeViews = computeViews(shaderViews);
    render::GraphicsSubpass subpass(id, 1, 0, alloc);
    subpass.attachmentViews = rasterViews(views);
    subpass.computeViews = computeViews(shaderViews);
    for (auto& r : resolves) {
      // Copy first, move second: the other way round the parent's entry would receive an emptied
      // pair.
      entry.resolvePairs.push_back(r);
      subpass.resolvePairs.push_back(std::move(r));
    }
    return addVertex(std::move(subpass), name, "", graph, pass);
  }
  render::ResolvePair resolvePair(const std::string& source, const std::string& target, uint32_t mode = 1,
                                  uint32_t mode1 = 1) {
    render::ResolvePair p(alloc);
    p.source = render::PmrString(source.c_str(), alloc);
    p.target = render::PmrString(target.c_str(), alloc);
    p.mode = mode;
    p.mode1 = mode1;
    return p;
  }
  uint32_t computePass(const std::string& name, std::initializer_list<ComputeSpec> views) {
    render::ComputePass pass(alloc);
    pass.computeViews = computeViews(views);
    return addVertex(std::move(pass), name, name, graph);
  }
  render::CopyPair copyPair(const std::string& source, const std::string& target) {
    render::CopyPair p(alloc);
    p.source = render::PmrString(source.c_str(), alloc);
    p.target = render::PmrString(target.c_str(), alloc);
    // One mip and one slice; the remaining range fields keep their defaults.
    p.mipLevels = 1;
    p.numSlices = 1;
    return p;
  }
  // Copies and uploads share one pass. An upload names only its target, as its data comes from the
  // pass itself and not from another resource.
  uint32_t copyPass(std::vector<render::CopyPair> copies, std::vector<std::string> uploads = {}) {
    render::CopyPass pass(alloc);
    for (auto& c : copies) pass.copyPairs.push_back(std::move(c));
    for (const auto& target : uploads) {
      render::UploadPair u(alloc);
      u.target = render::PmrString(target.c_str(), alloc);
      u.mipLevels = 1;
      u.numSlices = 1;
      // Gives each upload 16 zero bytes of its own as source data.
      u.source.assign(16, 0);
      pass.uploadPairs.push_back(std::move(u));
    }
    // Copy passes all carry the name "copy", so a test with several tells them apart by id.
    return addVertex(std::move(pass), "copy", "copy", graph);
  }

  // mip, slice and plane place the data in the target only; the source range keeps its defaults.
  // For example, movePair("a", "b", 2) moves one mip and one slice to mip 2 of b.
  render::MovePair movePair(const std::string& source, const std::string& target, uint32_t mip = 0, uint32_t slice = 0,
                            uint32_t plane = 0, uint32_t mipLevels = 1, uint32_t numSlices = 1) {
    render::MovePair p(alloc);
    p.source = render::PmrString(source.c_str(), alloc);
    p.target = render::PmrString(target.c_str(), alloc);
    p.mipLevels = mipLevels;
    p.numSlices = numSlices;
    p.targetMostDetailedMip = mip;
    p.targetFirstSlice = slice;
    p.targetPlaneSlice = plane;
    return p;
  }
  uint32_t movePass(std::vector<render::MovePair> moves) {
    render::MovePass pass(alloc);
    for (auto& m : moves) pass.movePairs.push_back(std::move(m));
    // Move passes share one name as well, so the id is what identifies them.
    return addVertex(std::move(pass), "move", "move", graph);
  }

  // A fresh analyzer over the graphs as they stand, run once.
  render::PassAccessAnalyzer& analyze(bool reorder = false) {
    // Freed first because make_unique would otherwise build the new analyzer while the old one is
    // still alive.
    analyzer.reset();
    analyzer =
        std::make_unique<render::PassAccessAnalyzer>(resources, graph, layout, alloc.resource(), alloc, device.get());
    // Has to be set before run(), which does the analysis. Passes or resources added afterwards
    // call for another analyze().
    analyzer->setReorderEnabled(reorder);
    analyzer->run();
    // The reference, like those from the accessors below, is good until the next analyze()
    // replaces the analyzer.
    return *analyzer;
  }
  render::ResourceAccessGraph& ag() { return analyzer->accessGraph; }
  // Access vertex of a render-graph vertex.
  uint32_t av(uint32_t renderVertex) { return ag().accessVertexOf.at(renderVertex); }
  // Takes an access vertex, so convert a pass id with av() first. The result is a copy and can be
  // kept across a later analyze() to compare two runs.
  std::vector<uint32_t> inEdges(uint32_t accessVertex) {
    const auto& e = ag().vertices[accessVertex].inEdges;
    return {e.begin(), e.end()};
  }
  // Reads the relation graph instead of the access graph, but is indexed by the same access
  // vertices.
  std::vector<uint32_t> relationInEdges(uint32_t accessVertex) {
    const auto& e = analyzer->relationGraph.vertices[accessVertex].inEdges;
    return {e.begin(), e.end()};
  }
  // Unlike the edge lookups above, info() and barriers() take the render-graph id and convert it
  // themselves.
  const render::RenderPassAccessInfo& info(uint32_t renderVertex) { return ag().passAccessInfo[av(renderVertex)]; }
  const render::PassBarriers& barriers(uint32_t renderVertex) { return ag().passBarriers[av(renderVertex)]; }

  // Declared first, so it exists before the graphs built from it and is destroyed after them.
  render::PmrAllocator alloc;
  std::unique_ptr<test::RecordingDevice> device;
  render::ResourceGraph resources;
  render::RenderGraph graph;
  render::LayoutGraphData layout;
  // Null until the first analyze(), so the accessors must not be used before that.
  std::unique_ptr<render::PassAccessAnalyzer> analyzer;
};

}  // namespace test
}  // namespace qn
