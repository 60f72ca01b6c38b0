// The device and the device manager of the graphics module, and the argument rules the graphics-object
// bindings share. What a returned object's wrapper owns is fixed per member: created objects belong to
// their wrapper (one reference, or the object itself for query pools and swapchains); the device's cached
// samplers and barriers and its own query pool stay the device's, and their wrappers let go of them when
// the device deletes them.
#include <atomic>
#include <thread>

#include "bindings/auto/jsb_gfx_auto_objects.h"
#include "bindings/manual/jsb_native_data_holder.h"
#include "renderer/gfx-agent/GFXDeviceManager.h"

#define QN_KIT_MODULE ::qn::autobind::kGfxModule

QN_KIT_CLASS_GLOBALS(qn_gfx, Device)
QN_KIT_CLASS_GLOBALS(qn_gfx, DeviceManager)

namespace qn {
namespace autobind {

void logRefused(const char* binding, const char* why) {
  se::logWithTag(1, "E/", "[warn] %s: %s; nothing done\n", binding, why);
}

bool sevalue_to_native(const se::Value& v, NoList* /*out*/, se::Object* /*ctx*/) { return v.isNullOrUndefined(); }

bool sevalue_to_native(const se::Value& v, ZeroCount* /*out*/, se::Object* ctx) {
  uint32_t n = 1;
  return qn::kit::fromScript(v, &n, ctx, &kGfxModule) && n == 0;
}

bool sevalue_to_native(const se::Value& v, WindowHandle* out, se::Object* /*ctx*/) {
  return qn::kit::handleFrom(v, &out->value);
}

bool sevalue_to_native(const se::Value& v, WordBlock* out, se::Object* /*ctx*/) {
  if (!v.isObject()) return false;
  qn::ScriptBytes bytes;
  if (!::sevalue_to_native(v, &bytes, nullptr) || bytes.data == nullptr) return false;
  out->data = reinterpret_cast<const uint32_t*>(bytes.data);
  out->bytes = bytes.length;
  return true;
}

}  // namespace autobind
}  // namespace qn

namespace {
using namespace qn::gfx;
using qn::autobind::NoList;
using qn::autobind::RequiredList;
using qn::autobind::ZeroCount;

// ---- wrappers of objects the device deletes ----------------------------------------------------------
// A wrapper that holds a sampler, barrier, query pool or swapchain without a reference is detached when the
// object goes: it lets go of the pointer (never deleting it) and its members do nothing afterwards.
// Read by the listener on whichever thread deletes (the device thread included).
std::atomic<std::thread::id> gScriptThread{};

template <typename T>
bool forgetHolder(se::PrivateObjectBase* holder) {
  if (auto* raw = dynamic_cast<se::RawRefPrivateObject<T>*>(holder)) {
    raw->forget();
    return true;
  }
  return false;
}

void detachWrappers(GFXObject* object) {
  if (object == nullptr || std::this_thread::get_id() != gScriptThread.load(std::memory_order_relaxed) ||
      !se::NativePtrToObjectMap::isValid()) {
    return;
  }
  if (!se::NativePtrToObjectMap::contains(object)) return;
  const se::NativePtrToObjectMap::Group group = se::NativePtrToObjectMap::find(object);  // a copy: detaching edits it
  for (se::Object* wrapper : group) {
    se::PrivateObjectBase* holder = wrapper->getPrivateObject();
    if (holder == nullptr) continue;
    // Only holders without a reference: a shared holder owns its object, so it cannot be going now.
    if (forgetHolder<Sampler>(holder) || forgetHolder<GeneralBarrier>(holder) ||
        forgetHolder<TextureBarrier>(holder) || forgetHolder<BufferBarrier>(holder) ||
        forgetHolder<QueryPool>(holder) || forgetHolder<Swapchain>(holder) || forgetHolder<GFXObject>(holder)) {
      qn::kit::detachWrapper(wrapper);  // views of its records (`info`) go with it
    }
  }
}

// ---- device members ----------------------------------------------------------------------------------
CommandBuffer* createCommandBuffer(Device& d, const CommandBufferInfo& info) { return d.createCommandBuffer(info); }
Queue* createQueue(Device& d, const QueueInfo& info) { return d.createQueue(info); }
QueryPool* createQueryPool(Device& d, const QueryPoolInfo& info) { return d.createQueryPool(info); }
Swapchain* createSwapchain(Device& d, const SwapchainInfo& info) { return d.createSwapchain(info); }
Shader* createShader(Device& d, const ShaderInfo& info) { return d.createShader(info); }
InputAssembler* createInputAssembler(Device& d, const InputAssemblerInfo& info) { return d.createInputAssembler(info); }
RenderPass* createRenderPass(Device& d, const RenderPassInfo& info) { return d.createRenderPass(info); }
Framebuffer* createFramebuffer(Device& d, const FramebufferInfo& info) { return d.createFramebuffer(info); }
DescriptorSet* createDescriptorSet(Device& d, const DescriptorSetInfo& info) { return d.createDescriptorSet(info); }
DescriptorSetLayout* createDescriptorSetLayout(Device& d, const DescriptorSetLayoutInfo& info) {
  return d.createDescriptorSetLayout(info);
}
PipelineLayout* createPipelineLayout(Device& d, const PipelineLayoutInfo& info) { return d.createPipelineLayout(info); }
PipelineState* createPipelineState(Device& d, const PipelineStateInfo& info) { return d.createPipelineState(info); }
Sampler* getSampler(Device& d, const SamplerInfo& info) { return d.getSampler(info); }
GeneralBarrier* getGeneralBarrier(Device& d, const GeneralBarrierInfo& info) { return d.getGeneralBarrier(info); }
TextureBarrier* getTextureBarrier(Device& d, const TextureBarrierInfo& info) { return d.getTextureBarrier(info); }
BufferBarrier* getBufferBarrier(Device& d, const BufferBarrierInfo& info) { return d.getBufferBarrier(info); }
const std::vector<Swapchain*>& getSwapchains(Device& d) { return d.getSwapchains(); }
const BindingMappingInfo& bindingMappingInfo(Device& d) { return d.getBindingMappingInfo(); }
const DeviceCaps& capabilitiesOf(Device& d) { return d.getCapabilities(); }
void present(Device& d) { d.present(); }
void enableAutoBarrier(Device& d, bool on) { d.enableAutoBarrier(on); }
SampleCount maxSampleCount(Device& d, Format format, TextureUsage usage, TextureFlags flags) {
  return d.getMaxSampleCount(format, usage, flags);
}

void getQueryPoolResults(Device& d, QueryPool* pool) {
  if (pool == nullptr) {
    se::logWithTag(1, "E/", "[warn] getQueryPoolResults: no query pool; nothing read\n");
    return;
  }
  d.getQueryPoolResults(pool);
}

// Feature and format numbers outside the device's tables: false and 0, with a line.
bool hasFeature(Device& d, uint32_t feature) {
  if (feature >= FEATURE_COUNT) {
    se::logWithTag(1, "E/", "[warn] hasFeature: feature %u is outside the device's table (%u)\n", feature,
                   FEATURE_COUNT);
    return false;
  }
  return d.hasFeature(static_cast<Feature>(feature));
}
FormatFeature getFormatFeatures(Device& d, uint32_t format) {
  if (format >= FORMAT_COUNT) {
    se::logWithTag(1, "E/", "[warn] getFormatFeatures: format %u is outside the device's table (%u)\n", format,
                   FORMAT_COUNT);
    return FormatFeatureBit::NONE;
  }
  return d.getFormatFeatures(static_cast<Format>(format));
}

void flushList(Device& d, RequiredList<CommandBuffer> list) {
  d.flushCommands(list.items.empty() ? nullptr : list.items.data(), static_cast<uint32_t>(list.items.size()));
}
void flushNone(Device& d, NoList, ZeroCount) { d.flushCommands(nullptr, 0); }
void acquireList(Device& d, RequiredList<Swapchain> list) {
  d.acquire(list.items.empty() ? nullptr : list.items.data(), static_cast<uint32_t>(list.items.size()));
}
void acquireNone(Device& d, NoList, ZeroCount) { d.acquire(nullptr, 0); }

// The device manager: the process-wide device when there is one, else a new one (Metal inside the agent
// while the agent switch is on; the empty device when that fails).
Device* createDevice0() { return DeviceManager::create(); }
Device* createDevice1(const DeviceInfo& info) { return DeviceManager::create(info); }
}  // namespace

bool js_register_qn_gfx_Device(se::Object* ns) {
  gScriptThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
  GFXObject::setDeleteListener(&detachWrappers);
  QN_KIT_BEGIN(qn_gfx, Device, qn::gfx::Device, "Device", nullptr);
  QN_KIT_PROP_RO(gfxAPI, &KitSelf::getGfxAPI);
  QN_KIT_PROP_RO(deviceName, &KitSelf::getDeviceName);
  QN_KIT_PROP_RO(memoryStatus, &KitSelf::getMemoryStatus);
  QN_KIT_PROP_RO(queue, &KitSelf::getQueue);
  QN_KIT_PROP_RO(commandBuffer, &KitSelf::getCommandBuffer);
  QN_KIT_PROP_RO(renderer, &KitSelf::getRenderer);
  QN_KIT_PROP_RO(vendor, &KitSelf::getVendor);
  QN_KIT_PROP_RO(numDrawCalls, &KitSelf::getNumDrawCalls);
  QN_KIT_PROP_RO(numInstances, &KitSelf::getNumInstances);
  QN_KIT_PROP_RO(numTris, &KitSelf::getNumTris);
  QN_KIT_PROP_RO(capabilities, &capabilitiesOf);
  QN_KIT_METHOD(initialize);
  QN_KIT_METHOD(destroy);
  QN_KIT_METHOD_FN(present, &present);
  QN_KIT_METHOD_FACTORY_FN(createCommandBuffer, &createCommandBuffer);
  QN_KIT_METHOD_FACTORY_FN(createQueue, &createQueue);
  QN_KIT_METHOD_FACTORY_FN(createQueryPool, &createQueryPool);
  QN_KIT_METHOD_FACTORY_FN(createSwapchain, &createSwapchain);
  QN_KIT_METHOD_FN(getSwapchains, &getSwapchains);
  QN_KIT_METHOD_FACTORY_FN(createShader, &createShader);
  QN_KIT_METHOD_FACTORY_FN(createInputAssembler, &createInputAssembler);
  QN_KIT_METHOD_FACTORY_FN(createRenderPass, &createRenderPass);
  QN_KIT_METHOD_FACTORY_FN(createFramebuffer, &createFramebuffer);
  QN_KIT_METHOD_FACTORY_FN(createDescriptorSet, &createDescriptorSet);
  QN_KIT_METHOD_FACTORY_FN(createDescriptorSetLayout, &createDescriptorSetLayout);
  QN_KIT_METHOD_FACTORY_FN(createPipelineLayout, &createPipelineLayout);
  QN_KIT_METHOD_FACTORY_FN(createPipelineState, &createPipelineState);
  QN_KIT_METHOD_FN(getSampler, &getSampler);
  QN_KIT_METHOD_FN(getGeneralBarrier, &getGeneralBarrier);
  QN_KIT_METHOD_FN(getTextureBarrier, &getTextureBarrier);
  QN_KIT_METHOD_FN(getBufferBarrier, &getBufferBarrier);
  QN_KIT_METHOD_FN(getQueryPoolResults, &getQueryPoolResults);
  QN_KIT_SIG(flushCommands, 0, &flushNone);
  QN_KIT_SIG(flushCommands, 1, &flushList);
  QN_KIT_METHOD_FAMILY(flushCommands, kit_sig_flushCommands_0, kit_sig_flushCommands_1);
  QN_KIT_SIG(acquire, 0, &acquireNone);
  QN_KIT_SIG(acquire, 1, &acquireList);
  QN_KIT_METHOD_FAMILY(acquire, kit_sig_acquire_0, kit_sig_acquire_1);
  QN_KIT_METHOD(getQueryPool);
  QN_KIT_METHOD_FN(hasFeature, &hasFeature);
  QN_KIT_METHOD_FN(getFormatFeatures, &getFormatFeatures);
  QN_KIT_METHOD_FN(bindingMappingInfo, &bindingMappingInfo);
  QN_KIT_METHOD_FN(enableAutoBarrier, &enableAutoBarrier);
  QN_KIT_METHOD_FN(getMaxSampleCount, &maxSampleCount);
  QN_KIT_END();
}

bool js_register_qn_gfx_DeviceManager(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, DeviceManager, qn::gfx::DeviceManager, "DeviceManager", nullptr);
  QN_KIT_CTOR_DEFAULT_HOLDER(Shared);
  QN_KIT_STATIC_SIG(create, 0, &createDevice0);
  QN_KIT_STATIC_SIG(create, 1, &createDevice1);
  QN_KIT_STATIC_FAMILY(create, kit_sig_create_0, kit_sig_create_1);
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
