// The pipeline's setup bracketing and its resource registry: windows, render targets, depth-stencils with
// their plane views, buffers, textures, storage, shading-rate and custom resources.
#include <utility>

#include "base/Log.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXFramebuffer.h"
#include "renderer/gfx-base/GFXSwapchain.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "renderer/pipeline/custom/LayoutGraphUtils.h"
#include "renderer/pipeline/custom/NativePipeline.h"
#include "scene/RenderWindow.h"

namespace qn {
namespace render {

namespace {


constexpr ResourceFlags kColorFlags = ResourceFlags::SAMPLED | ResourceFlags::COLOR_ATTACHMENT |
                                      ResourceFlags::INPUT_ATTACHMENT | ResourceFlags::TRANSFER_SRC |
                                      ResourceFlags::TRANSFER_DST;
constexpr ResourceFlags kDepthStencilFlags = ResourceFlags::SAMPLED | ResourceFlags::DEPTH_STENCIL_ATTACHMENT |
                                             ResourceFlags::INPUT_ATTACHMENT | ResourceFlags::TRANSFER_SRC |
                                             ResourceFlags::TRANSFER_DST;
constexpr ResourceFlags kStorageBufferFlags =
    ResourceFlags::STORAGE | ResourceFlags::TRANSFER_SRC | ResourceFlags::TRANSFER_DST;
constexpr ResourceFlags kStorageTextureFlags = kStorageBufferFlags | ResourceFlags::SAMPLED;
constexpr ResourceFlags kShadingRateFlags = kStorageTextureFlags | ResourceFlags::SHADING_RATE;
// Pinning the sets as numbers stops the build here if a flag value changes. The colour and
// depth-stencil sets differ just in their attachment bit, 0x10 against 0x20; SAMPLED turns the
// storage buffer set 0x304 into 0x30c, and SHADING_RATE turns that into 0x38c.
static_assert(static_cast<uint32_t>(kColorFlags) == 0x358 && static_cast<uint32_t>(kDepthStencilFlags) == 0x368 &&
                  static_cast<uint32_t>(kStorageBufferFlags) == 0x304 &&
                  static_cast<uint32_t>(kStorageTextureFlags) == 0x30c &&
                  static_cast<uint32_t>(kShadingRateFlags) == 0x38c,
              "resource flag sets");

// Linear filtering within one mip level, repeating at the edges. Buffers are given this sampler
// too, because addResourceVertex takes one for each vertex.
gfx::SamplerInfo defaultSampler() {
  gfx::SamplerInfo info;
  info.minFilter = gfx::Filter::LINEAR;
  info.magFilter = gfx::Filter::LINEAR;
  info.mipFilter = gfx::Filter::NONE;
  info.addressU = info.addressV = info.addressW = gfx::Address::WRAP;
  info.maxAnisotropy = 0;
  info.cmpFunc = gfx::ComparisonFunc::ALWAYS;
  return info;
}

// Starts from defaultSampler, so the two differ in filtering alone. Depth-stencil, storage and
// shading-rate textures use it, where blending neighbouring texels would give values that no texel
// holds.
gfx::SamplerInfo pointSampler() {
  gfx::SamplerInfo info = defaultSampler();
  info.minFilter = gfx::Filter::POINT;
  info.magFilter = gfx::Filter::POINT;
  return info;
}

ResourceDesc texture2D(uint32_t width, uint32_t height, gfx::Format format, ResourceFlags flags) {
  ResourceDesc desc;
  desc.dimension = ResourceDimension::TEXTURE2D;
  desc.width = width;
  desc.height = height;
  desc.depthOrArraySize = 1;
  desc.mipLevels = 1;
  desc.format = format;
  desc.sampleCount = gfx::SampleCount::X1;
  desc.flags = flags;
  desc.viewType = gfx::TextureType::TEX2D;
  return desc;
}

// Answers null for a null window, a window without a framebuffer and a framebuffer without colour
// textures, so callers need one test for all three.
gfx::Texture* firstColorTexture(const scene::RenderWindow* window) {
  const gfx::Framebuffer* fb = window != nullptr ? window->getFramebuffer() : nullptr;
  if (fb == nullptr || fb->getColorTextures().empty()) return nullptr;
  return fb->getColorTextures().front();
}

// A view can state another format than the texture behind it, and then the view's format counts.
// texture must not be null.
gfx::Format formatOf(const gfx::Texture* texture) {
  return texture->isTextureView() ? texture->getViewInfo().format : texture->getFormat();
}

// Textures are made at the declared size when a pass first uses them: a size of 0 or past what the device
// can make (a negative number from script arrives as a huge unsigned one) is refused at declaration.
bool targetSizeRefused(const gfx::Device* device, const char* what, const std::string& name, uint32_t width,
                       uint32_t height) {
  constexpr uint32_t kFallbackMax = 16384;
  const uint32_t deviceMax = device != nullptr ? device->getCapabilities().maxTextureSize : 0;
  const uint32_t max = deviceMax > 0 ? deviceMax : kFallbackMax;
  // Both ends are inclusive. With a limit of 16384, 16384x1 is accepted, while 0x720 and 16385x720
  // are logged and refused; -1 arrives as 4294967295 and fails the upper test.
  if (width > 0 && height > 0 && width <= max && height <= max) return false;
  QN_LOGE("render graph: %s \"%s\" refused: %ux%u is no texture size (1 to %u each)", what, name.c_str(), width,
          height, max);
  return true;
}

}  // namespace

// Adds two child vertices under the depth-stencil d: for a parent named "shadow", "shadow/depth"
// on plane 0 and "shadow/stencil" on plane 1. Each inherits the description, residency and sampler
// of d, so a plane can be addressed by name. d must already be in g.
void addDepthStencilPlaneViews(uint32_t d, std::string_view name, ResourceGraph& g) {
  const std::pair<const char*, uint16_t> planes[] = {{"/depth", 0}, {"/stencil", 1}};
  for (const auto& [suffix, plane] : planes) {
    PmrString viewName(name.data(), name.size(), g.get_allocator());
    viewName.append(suffix);
    TextureSubview view;
    view.format = gfx::Format::DEPTH_STENCIL;
    view.basePlane = plane;
    // Copies: the insertion appends to the lists the references would point into.
    const ResourceDesc desc = g.descriptions[d];
    const gfx::SamplerInfo sampler = g.samplerInfo[d];
    // Naming d as the parent makes the view one of its outEdges, the list updateRenderTarget walks
    // to keep the views the same size as the texture.
    addResourceVertex(toView(viewName), desc, g.residencies[d], 0, sampler, std::move(view), g, d);
  }
}

// Opens a setup by swapping in an empty render graph built on the same allocator. resourceGraph is
// left alone: resources stay registered by name from one setup to the next, which is why the add
// methods below must cope with names that already exist.
void NativePipeline::beginSetup() {
  RenderGraph fresh(get_allocator());
  renderGraph = std::move(fresh);
  shadowLayerCache.clear();
  // GPU-culling passes are numbered per setup, so each frame reuses the buffers of the one before.
  renderContext.sceneCuller.gpuCullingPassCounter = 0xFFFFFFFFU;
  expireBuilders();
}

// ---- windows, render targets, depth-stencils ----

uint32_t NativePipeline::addRenderWindow(const std::string& name, gfx::Format format, uint32_t width, uint32_t height,
                                         scene::RenderWindow* renderWindow) {
  // Pattern shared by the add methods: a known name goes to the matching update method and keeps
  // its vertex id, so the same declaration can run every frame. For a window, format, width and
  // height are ignored on this path; updateRenderWindow reads the size from the new target.
  const uint32_t existing = resourceGraph.find(name);
  if (existing != kNoVertex) {
    updateRenderWindow(name, renderWindow);
    return existing;
  }
  // The description needs the format or sample count of the window's colour texture.
  gfx::Texture* color = firstColorTexture(renderWindow);
  // This also covers a null renderWindow, which is why the pointer is used below without a test of
  // its own. Nothing has been added to the graph yet, so a later call with the same name starts
  // afresh.
  if (color == nullptr) {
    QN_LOGE("addRenderWindow \"%s\": the window's framebuffer holds no colour texture", name.c_str());
    return kNoVertex;
  }
  ResourceDesc desc = texture2D(width, height, format, kColorFlags);
  WindowResource payload;
  ResourceResidency residency = ResourceResidency::EXTERNAL;
  // A window with a swapchain is registered by that swapchain as a BACKBUFFER, and the format of
  // its actual colour texture replaces the caller's. A window without one is EXTERNAL, keeps the
  // caller's format and takes over the texture's sample count.
  if (gfx::Swapchain* sc = renderWindow->getSwapchain()) {
    desc.format = formatOf(color);
    payload.swapchain = sc;
    residency = ResourceResidency::BACKBUFFER;
  } else {
    desc.sampleCount = color->getInfo().samples;
    payload.renderWindow = renderWindow;
  }
  return addResourceVertex(name, desc, residency, 0, defaultSampler(), std::move(payload), resourceGraph);
}

// An unknown name, a null window or a resource that is neither a framebuffer nor a window leaves
// everything as it was.
void NativePipeline::updateRenderWindow(const std::string& name, scene::RenderWindow* renderWindow) {
  const uint32_t v = resourceGraph.find(name);
  if (v == kNoVertex || renderWindow == nullptr) return;
  ResourceDesc& desc = resourceGraph.descriptions[v];
  if (holds<FramebufferResource>(v, resourceGraph)) {
    get<FramebufferResource>(v, resourceGraph).framebuffer = renderWindow->getFramebuffer();
    desc.width = renderWindow->getWidth();
    desc.height = renderWindow->getHeight();
    return;
  }
  if (!holds<WindowResource>(v, resourceGraph)) return;
  WindowResource& payload = get<WindowResource>(v, resourceGraph);
  gfx::Swapchain* swapchainIn = renderWindow->getSwapchain();
  // Re-stating the same window (the probe pass does every frame) keeps its cached framebuffers; another
  // window or a recreated swapchain lets go of those built over the old target.
  const bool same = swapchainIn != nullptr
                        ? payload.swapchain == swapchainIn && payload.generation == swapchainIn->getGeneration()
                        : payload.swapchain == nullptr && payload.renderWindow == renderWindow;
  if (!same) {
    // The old texture is looked up here, while payload still describes the old target; after the
    // assignments below the lookup could lead to the new one.
    if (gfx::Texture* current = resourceGraph.getTexture(v)) resourceGraph.dropFramebuffersUsing(current);
  }
  // One of swapchain and renderWindow is set after this and the other is null, matching what the
  // test above compares. The stored generation lets the next call notice a swapchain that was
  // recreated behind the same pointer. If there is no colour texture, the earlier size stays.
  if (gfx::Swapchain* sc = swapchainIn) {
    payload.swapchain = sc;
    payload.renderWindow = nullptr;
    payload.generation = sc->getGeneration();
    if (const gfx::Texture* color = sc->getColorTexture()) {
      desc.width = color->getWidth();
      desc.height = color->getHeight();
    }
  } else {
    payload.swapchain = nullptr;
    payload.renderWindow = renderWindow;
    payload.generation = kNoVertex;
    if (const gfx::Texture* color = firstColorTexture(renderWindow)) {
      desc.width = color->getWidth();
      desc.height = color->getHeight();
    }
  }
}

// The size is checked before the lookup, so a bad size returns kNoVertex even for a registered
// name and leaves that resource at its earlier size. residency counts only at the first
// registration.
uint32_t NativePipeline::addRenderTarget(const std::string& name, gfx::Format format, uint32_t width, uint32_t height,
                                         ResourceResidency residency) {
  if (targetSizeRefused(device, "addRenderTarget", name, width, height)) return kNoVertex;
  const uint32_t existing = resourceGraph.find(name);
  if (existing != kNoVertex) {
    updateRenderTarget(name, width, height, format);
    return existing;
  }
  return addResourceVertex(name, texture2D(width, height, format, kColorFlags), residency, 0, defaultSampler(),
                           OwnedTexture{}, resourceGraph);
}

uint32_t NativePipeline::addDepthStencil(const std::string& name, gfx::Format format, uint32_t width, uint32_t height,
                                         ResourceResidency residency) {
  if (targetSizeRefused(device, "addDepthStencil", name, width, height)) return kNoVertex;
  const uint32_t existing = resourceGraph.find(name);
  if (existing != kNoVertex) {
    updateRenderTarget(name, width, height, format);
    return existing;
  }
  ResourceDesc desc = texture2D(width, height, format, kDepthStencilFlags);
  // The plane views state a format of their own, DEPTH_STENCIL, which may differ from the
  // texture's; a texture needs this flag for views in another format.
  desc.textureFlags = gfx::TextureFlagBit::MUTABLE_VIEW_FORMAT;
  const uint32_t d = addResourceVertex(name, desc, residency, 0, pointSampler(), OwnedTexture{}, resourceGraph);
  // Must follow the insertion of d: the views copy its description, textureFlags included, and
  // hang below it. The caller gets the id of the texture, not of a view.
  addDepthStencilPlaneViews(d, name, resourceGraph);
  return d;
}

// Resizes or reformats an owned texture together with its views; other kinds of resource are
// skipped.
void NativePipeline::updateRenderTarget(const std::string& name, uint32_t width, uint32_t height, gfx::Format format) {
  const uint32_t v = resourceGraph.find(name);
  if (v == kNoVertex || !holds<OwnedTexture>(v, resourceGraph)) return;
  if (targetSizeRefused(device, "updateRenderTarget", name, width, height)) return;
  ResourceDesc& desc = resourceGraph.descriptions[v];
  // UNKNOWN means keep the present format: a 1920x1080 target updated to 1280x720 with UNKNOWN
  // changes its size alone.
  if (format == gfx::Format::UNKNOWN) format = desc.format;
  if (desc.width == width && desc.height == height && desc.format == format) return;
  // The views hold copies of the description, so each must be changed too or it would still
  // describe the old size. A target without views has no children here and the loop does nothing.
  for (uint32_t child : resourceGraph.vertices[v].outEdges) {
    ResourceDesc& c = resourceGraph.descriptions[child];
    c.width = width;
    c.height = height;
    c.format = format;
  }
  desc.width = width;
  desc.height = height;
  desc.format = format;
  // Framebuffers cached over the texture were built for the old size or format and must go. A null
  // texture means there is nothing to drop. An unchanged declaration has already returned above
  // and keeps them.
  if (gfx::Texture* texture = resourceGraph.getTexture(v)) resourceGraph.dropFramebuffersUsing(texture);
}

// ---- buffers and textures ----

uint32_t NativePipeline::addBuffer(const std::string& name, uint32_t size, ResourceFlags flags,
                                   ResourceResidency residency) {
  const uint32_t existing = resourceGraph.find(name);
  if (existing != kNoVertex) {
    updateBuffer(name, size);
    return existing;
  }
  // A buffer's size in bytes is kept in width; updateResource relies on the same convention.
  ResourceDesc desc;
  desc.dimension = ResourceDimension::BUFFER;
  desc.width = size;
  desc.flags = flags;
  desc.viewType = gfx::TextureType::TEX2D;
  return addResourceVertex(name, desc, residency, 0, defaultSampler(), OwnedBuffer{}, resourceGraph);
}

// For an owned buffer updateResource changes nothing but width, so the other arguments are
// fillers.
void NativePipeline::updateBuffer(const std::string& name, uint32_t size) {
  updateResource(name, gfx::Format::UNKNOWN, size, 0, 0, 0, 0, gfx::SampleCount::X1);
}

// Registers a texture made elsewhere. The description is read from the texture itself, so the
// caller adds just the name and flags, and the stored IntrusivePtr keeps the texture alive while
// the vertex holds it.
uint32_t NativePipeline::addExternalTexture(const std::string& name, gfx::Texture* texture, ResourceFlags flags) {
  const uint32_t existing = resourceGraph.find(name);
  if (existing != kNoVertex) {
    updateExternalTexture(name, texture);
    return existing;
  }
  if (texture == nullptr) {
    QN_LOGE("addExternalTexture \"%s\": no texture", name.c_str());
    return kNoVertex;
  }
  const gfx::TextureInfo& info = texture->getInfo();
  ResourceDesc desc;
  const uint32_t dimension = dimensionOfTextureType(info.type);
  desc.dimension = static_cast<ResourceDimension>(dimension);
  desc.width = info.width;
  desc.height = info.height;
  // One field serves two meanings: a 3D texture of 64x64x32 stores its 32 slices, a 2D array with
  // 4 layers stores 4. The cast keeps 16 bits, so counts must stay below 65536.
  desc.depthOrArraySize = static_cast<uint16_t>(dimension == 3 ? info.depth : info.layerCount);
  desc.mipLevels = static_cast<uint16_t>(info.levelCount);
  desc.format = formatOf(texture);
  desc.sampleCount = gfx::SampleCount::X1;
  desc.textureFlags = info.flags;
  desc.flags = flags;
  desc.viewType = info.type;
  return addResourceVertex(name, desc, ResourceResidency::EXTERNAL, 0, defaultSampler(),
                           ImportedTexture{IntrusivePtr<gfx::Texture>(texture), 0}, resourceGraph);
}

void NativePipeline::updateExternalTexture(const std::string& /*name*/, gfx::Texture* /*texture*/) {}

uint32_t NativePipeline::addTexture(const std::string& name, gfx::TextureType type, gfx::Format format,
                                    uint32_t width, uint32_t height, uint32_t depth, uint32_t arraySize,
                                    uint32_t mipLevels, gfx::SampleCount sampleCount, ResourceFlags flags,
                                    ResourceResidency residency) {
  const uint32_t existing = resourceGraph.find(name);
  if (existing != kNoVertex) {
    // Type, flags and residency stay as first declared; updateResource has no parameters for them.
    updateResource(name, format, width, height, depth, arraySize, mipLevels, sampleCount);
    return existing;
  }
  ResourceDesc desc;
  const uint32_t dimension = dimensionOfTextureType(type);
  desc.dimension = static_cast<ResourceDimension>(dimension);
  desc.width = width;
  desc.height = height;
  desc.depthOrArraySize = static_cast<uint16_t>(dimension == 3 ? depth : arraySize);
  desc.mipLevels = static_cast<uint16_t>(mipLevels);
  desc.format = format;
  desc.sampleCount = sampleCount;
  // A memoryless texture is needed only within a render pass; lazy allocation lets tile-based GPUs
  // hold it in tile memory without backing it in main memory.
  desc.textureFlags =
      residency == ResourceResidency::MEMORYLESS ? gfx::TextureFlagBit::LAZILY_ALLOCATED : gfx::TextureFlagBit::NONE;
  desc.flags = flags;
  desc.viewType = type;
  return addResourceVertex(name, desc, residency, 0, defaultSampler(), OwnedTexture{}, resourceGraph);
}

// General entry that sorts a declaration by dimension into addBuffer or addTexture. Their own
// lookup finds nothing, as the name has just been tested here. For a buffer, width is the byte
// size and the texture arguments are dropped.
uint32_t NativePipeline::addResource(const std::string& name, ResourceDimension dimension, gfx::Format format,
                                     uint32_t width, uint32_t height, uint32_t depth, uint32_t arraySize,
                                     uint32_t mipLevels, gfx::SampleCount sampleCount, ResourceFlags flags,
                                     ResourceResidency residency) {
  const uint32_t existing = resourceGraph.find(name);
  if (existing != kNoVertex) {
    updateResource(name, format, width, height, depth, arraySize, mipLevels, sampleCount);
    return existing;
  }
  if (dimension == ResourceDimension::BUFFER) return addBuffer(name, width, flags, residency);
  return addTexture(name, textureTypeOfDimension(static_cast<uint32_t>(dimension), arraySize), format, width, height,
                    depth, arraySize, mipLevels, sampleCount, flags, residency);
}

// Shared update for buffers and textures the graph owns; an unknown name or another kind of
// resource is left as it is. A texture's values must all be stated again, since format is the one
// argument with a value that means keep.
void NativePipeline::updateResource(const std::string& name, gfx::Format format, uint32_t width, uint32_t height,
                                    uint32_t depth, uint32_t arraySize, uint32_t mipLevels,
                                    gfx::SampleCount sampleCount) {
  const uint32_t v = resourceGraph.find(name);
  if (v == kNoVertex) return;
  ResourceDesc& desc = resourceGraph.descriptions[v];
  if (format == gfx::Format::UNKNOWN) format = desc.format;
  if (holds<OwnedBuffer>(v, resourceGraph)) {
    desc.width = width;
    return;
  }
  if (!holds<OwnedTexture>(v, resourceGraph)) return;
  const uint32_t n = desc.dimension == ResourceDimension::TEXTURE3D ? depth : arraySize;
  // Without this early return, a declaration repeated each frame would throw away cached
  // framebuffers that still fit.
  if (desc.width == width && desc.height == height && desc.depthOrArraySize == n && desc.mipLevels == mipLevels &&
      desc.format == format && desc.sampleCount == sampleCount) {
    return;
  }
  desc.width = width;
  desc.height = height;
  desc.depthOrArraySize = static_cast<uint16_t>(n);
  desc.mipLevels = static_cast<uint16_t>(mipLevels);
  desc.format = format;
  desc.sampleCount = sampleCount;
  if (gfx::Texture* texture = resourceGraph.getTexture(v)) resourceGraph.dropFramebuffersUsing(texture);
}

// ---- storage, shading-rate and custom resources ----

uint32_t NativePipeline::addStorageBuffer(const std::string& name, gfx::Format format, uint32_t size,
                                          ResourceResidency residency) {
  const uint32_t existing = resourceGraph.find(name);
  if (existing != kNoVertex) {
    updateStorageBuffer(name, size, format);
    return existing;
  }
  ResourceDesc desc;
  desc.dimension = ResourceDimension::BUFFER;
  desc.width = size;
  desc.height = 1;
  desc.depthOrArraySize = 1;
  desc.mipLevels = 1;
  desc.format = format;
  desc.flags = kStorageBufferFlags;
  return addResourceVertex(name, desc, residency, 0, defaultSampler(), OwnedBuffer{}, resourceGraph);
}

// Changes the size and the format of an owned buffer; UNKNOWN keeps the format, and a name that
// belongs to a texture is ignored.
void NativePipeline::updateStorageBuffer(const std::string& name, uint32_t size, gfx::Format format) {
  const uint32_t v = resourceGraph.find(name);
  if (v == kNoVertex || !holds<OwnedBuffer>(v, resourceGraph)) return;
  ResourceDesc& desc = resourceGraph.descriptions[v];
  if (format == gfx::Format::UNKNOWN) format = desc.format;
  if (desc.width == size && desc.format == format) return;
  desc.width = size;
  desc.format = format;
}

uint32_t NativePipeline::addStorageTexture(const std::string& name, gfx::Format format, uint32_t width,
                                           uint32_t height, ResourceResidency residency) {
  const uint32_t existing = resourceGraph.find(name);
  if (existing != kNoVertex) {
    updateStorageTexture(name, width, height, format);
    return existing;
  }
  return addResourceVertex(name, texture2D(width, height, format, kStorageTextureFlags), residency, 0, pointSampler(),
                           OwnedTexture{}, resourceGraph);
}

// As with storage buffers, UNKNOWN keeps the format, and a name that is not an owned texture is
// ignored.
void NativePipeline::updateStorageTexture(const std::string& name, uint32_t width, uint32_t height,
                                          gfx::Format format) {
  const uint32_t v = resourceGraph.find(name);
  if (v == kNoVertex || !holds<OwnedTexture>(v, resourceGraph)) return;
  ResourceDesc& desc = resourceGraph.descriptions[v];
  if (format == gfx::Format::UNKNOWN) format = desc.format;
  if (desc.width == width && desc.height == height && desc.format == format) return;
  desc.width = width;
  desc.height = height;
  desc.format = format;
}

uint32_t NativePipeline::addShadingRateTexture(const std::string& name, uint32_t width, uint32_t height,
                                               ResourceResidency residency) {
  const uint32_t existing = resourceGraph.find(name);
  if (existing != kNoVertex) {
    updateShadingRateTexture(name, width, height);
    return existing;
  }
  // The format is fixed at R8UI, one unsigned byte per texel, so callers choose the size alone and
  // the update method has no format to pass.
  return addResourceVertex(name, texture2D(width, height, gfx::Format::R8UI, kShadingRateFlags), residency, 0,
                           pointSampler(), OwnedTexture{}, resourceGraph);
}

void NativePipeline::updateShadingRateTexture(const std::string& name, uint32_t width, uint32_t height) {
  const uint32_t v = resourceGraph.find(name);
  if (v == kNoVertex || !holds<OwnedTexture>(v, resourceGraph)) return;
  ResourceDesc& desc = resourceGraph.descriptions[v];
  if (desc.width == width && desc.height == height) return;
  desc.width = width;
  desc.height = height;
}

uint32_t NativePipeline::addCustomBuffer(const std::string& name, const gfx::BufferInfo& info,
                                         const std::string& type) {
  // Tested before the lookup, so without a provider the answer is kNoVertex even for a registered
  // name.
  if (!custom.customResourceProvider) return kNoVertex;
  const uint32_t existing = resourceGraph.find(name);
  if (existing != kNoVertex) {
    updateResource(name, gfx::Format::UNKNOWN, info.size, 0, 0, 0, 0, gfx::SampleCount::X1);
    return existing;
  }
  // The provider is asked after the lookup, so a name that is already registered makes no second
  // buffer. A null answer registers nothing, and the next call with this name asks again.
  IntrusivePtr<gfx::Buffer> buffer = custom.customResourceProvider->makeBuffer(type, info);
  if (!buffer) {
    QN_LOGE("addCustomBuffer \"%s\": the provider made no buffer of type \"%s\"", name.c_str(), type.c_str());
    return kNoVertex;
  }
  ResourceDesc desc;
  desc.dimension = ResourceDimension::BUFFER;
  desc.width = info.size;
  desc.height = 1;
  desc.depthOrArraySize = 1;
  desc.mipLevels = 1;
  // EXTERNAL because the provider made the buffer; the move hands this reference over to the
  // vertex.
  return addResourceVertex(name, desc, ResourceResidency::EXTERNAL, 0, defaultSampler(),
                           ImportedBuffer{std::move(buffer), 0}, resourceGraph);
}

// Follows addCustomBuffer step for step. Size, layers, mips and format are taken from info, not
// from the finished texture, so the provider must make what info describes.
uint32_t NativePipeline::addCustomTexture(const std::string& name, const gfx::TextureInfo& info,
                                          const std::string& type) {
  if (!custom.customResourceProvider) return kNoVertex;
  const uint32_t existing = resourceGraph.find(name);
  if (existing != kNoVertex) {
    updateResource(name, info.format, info.width, info.height, info.depth, info.layerCount, info.levelCount,
                   info.samples);
    return existing;
  }
  IntrusivePtr<gfx::Texture> texture = custom.customResourceProvider->makeTexture(type, info);
  if (!texture) {
    QN_LOGE("addCustomTexture \"%s\": the provider made no texture of type \"%s\"", name.c_str(), type.c_str());
    return kNoVertex;
  }
  ResourceDesc desc;
  desc.dimension = ResourceDimension::TEXTURE2D;
  desc.width = info.width;
  desc.height = info.height;
  desc.depthOrArraySize = static_cast<uint16_t>(info.layerCount);
  desc.mipLevels = static_cast<uint16_t>(info.levelCount);
  desc.format = info.format;
  desc.textureFlags = info.flags;
  return addResourceVertex(name, desc, ResourceResidency::EXTERNAL, 0, defaultSampler(),
                           ImportedTexture{std::move(texture), 0}, resourceGraph);
}

}  // namespace render
}  // namespace qn
