// Script wrappers of graphics device objects on the empty and the Metal device: identity, the one
// reference a wrapper keeps, raw-held samplers, the alias for a back-end subclass, the with-class step,
// pointer lists, the swapchain list, the pointer callback, and receivers of other classes refused.
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GfxModuleRig.h"
#include "ViewSupport.h"
#include "metal/MTLDevice.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXNativeHandles.h"
#include "renderer/gfx-empty/GFXEmpty.h"
#include "renderer/gfx-metal/MTLDevice.h"
#include "renderer/gfx-metal/QNMTLGPUObjects.h"
#include "renderer/gfx-metal/MTLShader.h"

namespace {

using namespace ::qn::test;

// Checks how native graphics objects and script objects hold on to each other, running each
// parameterised test once per back end. The fixture builds a bare device without the agent and one
// vertex buffer with a reference of its own. Tests wrap natives, publish them as script globals,
// then compare reference counts, wrapper classes and logged lines. A wrapper gives up its
// reference only when it is collected, so handles and globals are cleared before collectAll() and
// the next count. Objects a test creates beyond the buffer are dropped by that test, except
// swapchains, which TearDown destroys.
enum class Backend { Empty, Metal };

// Besides its own tests, this fixture serves the two suites declared below as aliases. The
// parameter selects the back end.
class GfxObjectsTest : public GfxModuleTest, public ::testing::WithParamInterface<Backend> {
 protected:
  void SetUp() override {
    GfxModuleTest::SetUp();
    if (GetParam() == Backend::Empty) {
      device = new qn::gfx::EmptyDevice();
    } else {
      MTLHostSetConfig(MTLHostConfig());
      // metal and device point to the same object. metal gives access to Metal-specific calls and
      // is null on the empty back end, so the tests also use it to ask which back end is running.
      metal = new qn::gfx::QNMTLDevice();
      device = metal;
    }
    ASSERT_TRUE(device->initialize(qn::gfx::DeviceInfo()));
    // 64 bytes at a stride of 16 make four vertices. The size is checked again after the calls
    // with wrong receivers, to show that the buffer was not altered.
    qn::gfx::BufferInfo info;
    info.usage = qn::gfx::BufferUsageBit::VERTEX;
    info.memUsage = qn::gfx::MemoryUsageBit::DEVICE;
    info.size = 64;
    info.stride = 16;
    buffer = device->createBuffer(info);
    ASSERT_NE(buffer, nullptr);
    buffer->addRef();  // the test's own reference
  }
  void TearDown() override {
    // The fixture's held value is cleared before cleanup, so that it does not keep a script object
    // past the engine.
    held.setUndefined();
    engine->cleanup();  // every wrapper lets its object go
    buffer->release();
    // Gives the Metal host time to finish outstanding work before the swapchains and the device
    // are torn down.
    if (metal != nullptr && metal->getMTLDevice() != nullptr) metal->getMTLDevice()->hostWaitIdle(5000);
    // Loops over a copy of the list, so the loop stays valid if destroying a swapchain removes it
    // from the device's own list.
    for (qn::gfx::Swapchain* s : std::vector<qn::gfx::Swapchain*>(device->getSwapchains())) {
      s->destroy();
      delete s;
    }
    device->destroy();
    device->release();
    // The device is already released here, so metal is compared with null and no longer
    // dereferenced.
    if (metal != nullptr) MTLHostResetConfig();
    // Handles are withdrawn last, when no swapchain uses its window any more. This runs for both
    // views in every test, whether or not they were registered.
    for (auto& view : views) qn::gfx::unregisterNativeHandle(view.handle());
  }
  // Hands a native value to script under a global name.
  void give(const char* name, const se::Value& v) { engine->getGlobalObject()->setProperty(name, v); }

  qn::gfx::Device* device{nullptr};
  qn::gfx::QNMTLDevice* metal{nullptr};
  qn::gfx::Buffer* buffer{nullptr};
  // Host views for Metal swapchains: members, so they outlive the swapchains TearDown destroys.
  qn::test::TestView views[2];
};

TEST_P(GfxObjectsTest, AWrapperIsReusedAndKeepsOneReferenceWhileItLives) {
  // Later counts are compared with this baseline, not with a fixed number, because the device may
  // hold references of its own.
  const uint32_t refs = buffer->getRefCount();
  se::Value first;
  // Starts as true, so the false expected below proves that the call wrote the flag.
  bool cached = true;
  ASSERT_TRUE(native_ptr_to_sevalue(buffer, &first, &cached));
  EXPECT_FALSE(cached);
  ASSERT_TRUE(first.isObject());
  EXPECT_EQ(first.toObject()->getClass(), js_qn_gfx_Buffer_class);
  EXPECT_EQ(buffer->getRefCount(), refs + 1);
  se::Value second;
  ASSERT_TRUE(native_ptr_to_sevalue(buffer, &second, &cached));
  EXPECT_TRUE(cached);
  EXPECT_EQ(second.toObject(), first.toObject());
  // The second request returned the existing wrapper, so the count is still one above the baseline
  // and not two.
  EXPECT_EQ(buffer->getRefCount(), refs + 1);
  give("buf", first);
  EXPECT_TRUE(yes("buf instanceof gfx.Buffer && buf instanceof gfx.GFXObject"));
  // The back end's own class has no script class: the alias now leads to Buffer's.
  EXPECT_EQ(se::JSBClassRegistry::find(typeid(*buffer).name()), js_qn_gfx_Buffer_class);
  // Three holders must let go before the wrapper can be collected: both C++ values and the script
  // global. If one were left, the count would stay at refs + 1.
  first.setUndefined();
  second.setUndefined();
  run("buf = null;");
  collectAll();
  EXPECT_EQ(buffer->getRefCount(), refs);
  // A new wrapping after collection is a new object.
  ASSERT_TRUE(native_ptr_to_sevalue(buffer, &first, &cached));
  EXPECT_FALSE(cached);
  // Null gives Null and leaves the cached flag alone.
  se::Value none;
  // Set to true beforehand, so that an unwanted write of false for the null pointer would be
  // noticed.
  cached = true;
  ASSERT_TRUE(native_ptr_to_sevalue(static_cast<qn::gfx::Texture*>(nullptr), &none, &cached));
  EXPECT_TRUE(none.isNull());
  EXPECT_TRUE(cached);
}

TEST_P(GfxObjectsTest, SamplersAreRawHeldAndOutliveTheirWrapper) {
  qn::gfx::SamplerInfo info;
  info.addressU = qn::gfx::Address::CLAMP;
  qn::gfx::Sampler* sampler = device->getSampler(info);
  ASSERT_NE(sampler, nullptr);
  se::Value v;
  ASSERT_TRUE(native_ptr_to_sevalue(sampler, &v));
  EXPECT_EQ(v.toObject()->getClass(), js_qn_gfx_Sampler_class);
  // The wrapper holds the sampler as a raw pointer, without a counted reference, so collecting the
  // wrapper must not free it.
  EXPECT_FALSE(v.toObject()->getPrivateObject()->isIntrusivePtr());
  v.setUndefined();
  collectAll();
  // Asking again with the same info returns the same pointer after the wrapper is gone, which
  // shows that the device still owns the sampler.
  EXPECT_EQ(device->getSampler(info), sampler);  // still the device's cached sampler
  EXPECT_EQ(sampler->getInfo().addressU, qn::gfx::Address::CLAMP);
  // The device itself is reference-kept, under its own class.
  const uint32_t refs = device->getRefCount();
  ASSERT_TRUE(native_ptr_to_sevalue(device, &v));
  EXPECT_EQ(v.toObject()->getClass(), js_qn_gfx_Device_class);
  EXPECT_EQ(device->getRefCount(), refs + 1);
  v.setUndefined();
  collectAll();
  EXPECT_EQ(device->getRefCount(), refs);
}

TEST_P(GfxObjectsTest, TheWithClassStepChoosesByClass) {
  // One native object can have several wrappers, one per class. Here the same buffer is wrapped as
  // Buffer and then as its base class, giving two distinct script objects.
  se::Value asBuffer;
  se::Value asBase;
  ASSERT_TRUE(native_ptr_to_sevalue(buffer, js_qn_gfx_Buffer_class, &asBuffer));
  ASSERT_TRUE(native_ptr_to_sevalue(buffer, js_qn_gfx_GFXObject_class, &asBase));
  ASSERT_NE(asBuffer.toObject(), asBase.toObject());
  EXPECT_EQ(asBase.toObject()->getClass(), js_qn_gfx_GFXObject_class);
  se::Value again;
  // Starts as false, so the true expected below shows that the existing Buffer wrapper was found.
  bool cached = false;
  ASSERT_TRUE(native_ptr_to_sevalue(buffer, js_qn_gfx_Buffer_class, &again, &cached));
  EXPECT_TRUE(cached);
  EXPECT_EQ(again.toObject(), asBuffer.toObject());
  // No class: the most recently added wrapper of any class.
  ASSERT_TRUE(native_ptr_to_sevalue(buffer, static_cast<se::Class*>(nullptr), &again, &cached));
  // asBase was wrapped after asBuffer, so it is the latest one. Swapping the two calls above would
  // change the expected object.
  EXPECT_EQ(again.toObject(), asBase.toObject());
  // No class and no wrapper: Null and a line, no object.
  qn::gfx::Queue* queue = device->getQueue();
  clearLog();
  // This depends on the queue not having been wrapped earlier in the test; an existing wrapper
  // would be returned instead of Null.
  ASSERT_TRUE(native_ptr_to_sevalue(queue, static_cast<se::Class*>(nullptr), &again, &cached));
  EXPECT_TRUE(again.isNull());
  EXPECT_EQ(lines(), Lines{"E/ [warn] no script class for N2qn3gfx5QueueE: null instead of an object"});
}

TEST_P(GfxObjectsTest, PointerListsTakeWrappersOfTheirClassAndNulls) {
  se::Value cmd;
  se::Value buf;
  ASSERT_TRUE(native_ptr_to_sevalue(device->getCommandBuffer(), &cmd));
  ASSERT_TRUE(native_ptr_to_sevalue(buffer, &buf));
  give("cmd", cmd);
  give("buf", buf);
  std::vector<qn::gfx::CommandBuffer*> list;
  // null and undefined keep their places as null pointers, so positions in the native list match
  // those in the script array.
  ASSERT_TRUE(sevalue_to_native(run("[cmd, null, undefined]"), &list, nullptr));
  ASSERT_EQ(list.size(), 3U);
  EXPECT_EQ(list[0], device->getCommandBuffer());
  EXPECT_EQ(list[1], nullptr);
  EXPECT_EQ(list[2], nullptr);
  // Other classes and non-objects are refused element by element; the list still converts.
  clearLog();
  // Refused elements still take up a slot: of five inputs only index 3 yields a pointer. Indices
  // 0, 1 and 4 (another class, a number, a Size) are logged, while the plain object at 2 becomes
  // null silently. The five results replace the three from before and are not appended to them.
  ASSERT_TRUE(sevalue_to_native(run("[buf, 5, {}, cmd, new gfx.Size()]"), &list, nullptr));
  ASSERT_EQ(list.size(), 5U);
  EXPECT_EQ(list[0], nullptr);
  EXPECT_EQ(list[1], nullptr);
  EXPECT_EQ(list[2], nullptr);  // a plain object carries no native object
  EXPECT_EQ(list[3], device->getCommandBuffer());
  EXPECT_EQ(list[4], nullptr);
  EXPECT_EQ(lines(), (Lines{"E/ vector PN2qn3gfx13CommandBufferE convert error at 0",
                            "E/ vector PN2qn3gfx13CommandBufferE convert error at 1",
                            "E/ vector PN2qn3gfx13CommandBufferE convert error at 4"}));
  // An object that merely looks like an array, with a length and an index, is refused as a whole,
  // and the list keeps its five earlier entries.
  EXPECT_FALSE(sevalue_to_native(run("({length: 1, 0: cmd})"), &list, nullptr));
  EXPECT_EQ(list.size(), 5U);
  // A Proxy around an array does count as an array, and its elements are read through it.
  ASSERT_TRUE(sevalue_to_native(run("new Proxy([cmd], {})"), &list, nullptr));
  ASSERT_EQ(list.size(), 1U);
  EXPECT_EQ(list[0], device->getCommandBuffer());
  // null in place of the array succeeds and empties the list, unlike the array-like object above,
  // which fails.
  ASSERT_TRUE(sevalue_to_native(run("null"), &list, nullptr));
  EXPECT_TRUE(list.empty());
}

// Swapchains of both devices, each Metal one over a host view of its own.
using GfxSwapchainListTest = GfxObjectsTest;
TEST_P(GfxSwapchainListTest, SwapchainsAreListedInCreationOrder) {
  qn::gfx::SwapchainInfo info;
  info.width = 4;
  info.height = 4;
  // A Metal swapchain takes only a native window the platform layer has issued.
  auto windowOf = [](qn::test::TestView& view) -> void* {
    if (GetParam() != Backend::Metal) return nullptr;
    qn::gfx::registerNativeHandle(view.handle());
    return view.handle();
  };
  info.windowHandle = windowOf(views[0]);
  // The test does not destroy the two swapchains; TearDown finds them through the device's list.
  qn::gfx::Swapchain* a = device->createSwapchain(info);
  info.windowHandle = windowOf(views[1]);
  qn::gfx::Swapchain* b = device->createSwapchain(info);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  se::Value first;
  se::Value second;
  // Each conversion builds a new script array, but its elements reuse the existing wrappers. That
  // is why the arrays differ below while their entries compare equal.
  ASSERT_TRUE(native_to_sevalue(device->getSwapchains(), &first, nullptr));
  ASSERT_TRUE(native_to_sevalue(device->getSwapchains(), &second, nullptr));
  give("first", first);
  give("second", second);
  EXPECT_TRUE(yes("first !== second && first.length === 2 && first[0] === second[0] && first[1] === second[1] &&"
                  " first[0] !== first[1] && first[0] instanceof gfx.Swapchain"));
  se::Value v;
  ASSERT_TRUE(native_ptr_to_sevalue(b, &v));
  give("b", v);
  EXPECT_TRUE(yes("first[1] === b"));
  std::vector<qn::gfx::Swapchain*> back;
  // The entries are passed in reverse, so the native list has to follow the order of the script
  // array and not the device's order.
  ASSERT_TRUE(sevalue_to_native(run("[first[1], first[0]]"), &back, nullptr));
  EXPECT_EQ(back, (std::vector<qn::gfx::Swapchain*>{b, a}));
}

TEST_P(GfxObjectsTest, ThePointerCallbackPassesAddressesOnTheScriptThreadOnly) {
  // record notes the type of its argument and the name of its receiver, so one string shows both
  // what was passed and what this was.
  run("var got = []; var receiver = {name: 'r'};"
      "var record = function(p) { got.push(typeof p + ':' + (this && this.name)); };"
      "var thrower = function() { throw new Error('callback broke'); };");
  se::Value receiverValue = run("receiver");
  std::function<void(void*)> cb;
  // The last argument becomes this when the function is called, hence the name r in the result.
  // Later conversions pass nullptr, and the name reads undefined.
  ASSERT_TRUE(sevalue_to_native(run("record"), &cb, receiverValue.toObject()));
  ASSERT_TRUE(cb);
  // A null pointer arrives as undefined and any other pointer as a number, giving "undefined:r
  // number:r".
  cb(nullptr);
  cb(buffer);
  EXPECT_EQ(str("got.join(' ')"), "undefined:r number:r");
  // Empties the record; the trailing 0 just gives num() a number to return.
  EXPECT_EQ(num("got = []; 0"), 0);
  // The number is the address.
  ASSERT_TRUE(sevalue_to_native(run("(function(p) { got.push(p); })"), &cb, nullptr));
  cb(buffer);
  // Script numbers are doubles, which hold integers exactly up to 2 to the power 53, so the
  // address is compared as a double.
  EXPECT_EQ(num("got[0]"), static_cast<double>(reinterpret_cast<uintptr_t>(buffer)));
  // A throwing function leaves the native caller unaffected.
  ASSERT_TRUE(sevalue_to_native(run("thrower"), &cb, nullptr));
  // There is no expectation here: the check is that the script's exception does not reach this
  // native call and the test simply goes on.
  cb(buffer);
  // Another thread's call waits for the script thread; a release there is finished on the script thread.
  ASSERT_TRUE(sevalue_to_native(run("record"), &cb, nullptr));
  run("got = [];");
  clearLog();
  // The callable is moved, not copied, so the thread holds its last owner and the assignment of
  // nullptr there really releases it. The lambda is mutable because it changes its captured copy.
  // cb is left moved-from and is assigned again before its next use.
  std::thread([moved = std::move(cb)]() mutable {
    moved(nullptr);
    moved = nullptr;  // the last release, off the script thread
  }).join();
  // The thread has already been joined, yet nothing is recorded: the call was queued instead of
  // running on the wrong thread.
  EXPECT_EQ(num("got.length"), 0);
  EXPECT_EQ(lines(), Lines{});
  // Runs the queued work on this thread. At least one entry must be there, the callback itself.
  EXPECT_GE(qn::kit::runPostedCalls(), 1U);
  EXPECT_EQ(str("got.join(' ')"), "undefined:undefined");
  // Undefined and null give an empty callable; other values fail.
  ASSERT_TRUE(sevalue_to_native(run("null"), &cb, nullptr));  // also finishes the parked release
  EXPECT_FALSE(cb);
  // A number or a plain object is not callable, so the conversion reports failure, whereas null
  // above succeeds with an empty callable.
  EXPECT_FALSE(sevalue_to_native(run("5"), &cb, nullptr));
  EXPECT_FALSE(sevalue_to_native(run("({})"), &cb, nullptr));
}

// The device's own capabilities and binding mapping as live views that keep the device's wrapper alive.
TEST_P(GfxObjectsTest, DeviceRecordViewsShowTheDevicesValuesAndKeepItAlive) {
  se::Value caps;
  se::Value mapping;
  ASSERT_TRUE(native_device_caps_view(device, &caps));
  ASSERT_TRUE(native_binding_mapping_view(device, &mapping));
  give("caps", caps);
  give("mapping", mapping);
  // Bound as a reference, so the write made through the script view below can be seen here without
  // fetching the capabilities again.
  const qn::gfx::DeviceCaps& native = device->getCapabilities();
  EXPECT_EQ(num("caps.maxTextureSize"), static_cast<double>(native.maxTextureSize));
  EXPECT_EQ(num("caps.uboOffsetAlignment"), static_cast<double>(native.uboOffsetAlignment));
  EXPECT_EQ(num("caps.clipSpaceMinZ"), static_cast<double>(native.clipSpaceMinZ));
  EXPECT_EQ(str("String(mapping.maxBlockCounts)"), "0");
  // Writing through the views changes the device's own records, both a plain number and a whole
  // list.
  run("caps.maxColorRenderTargets = 7; mapping.setIndices = [0, 1];");
  EXPECT_EQ(native.maxColorRenderTargets, 7U);
  EXPECT_EQ(device->getBindingMappingInfo().setIndices, (std::vector<uint32_t>{0, 1}));
  se::Value again;
  ASSERT_TRUE(native_device_caps_view(device, &again));
  // The caps view is cached like a wrapper: asking again returns the same script object.
  EXPECT_EQ(again.toObject(), caps.toObject());
  // While a view lives the device keeps the reference of its wrapper.
  const uint32_t refs = device->getRefCount();
  // Dropping the C++ values is not enough to free the views, because the script globals caps and
  // mapping still hold them. The count therefore stays the same after this collection.
  caps.setUndefined();
  mapping.setUndefined();
  again.setUndefined();
  collectAll();
  EXPECT_EQ(device->getRefCount(), refs);
  run("caps = null; mapping = null;");
  collectAll();
  // The count falls by one although two views are gone, because both kept the same device wrapper
  // alive and that wrapper held a single reference.
  EXPECT_EQ(device->getRefCount(), refs - 1);
}

// Members of one class called with receivers and arguments of another touch nothing of theirs.
// Device-object fields of the state descriptions: the object's own script object back, null for null and for
// a plain object, another class refused; texture lists read back as the textures' own objects.
TEST_P(GfxObjectsTest, StateDescriptionObjectFieldsTakeTheirDeviceObjects) {
  qn::gfx::TextureInfo texInfo;
  texInfo.width = texInfo.height = 4;
  qn::gfx::Texture* texture = device->createTexture(texInfo);
  ASSERT_NE(texture, nullptr);
  // The test's own reference, so the texture can still be destroyed explicitly after its wrapper
  // has let go.
  texture->addRef();
  se::Value q, gb, t, b;
  ASSERT_TRUE(native_ptr_to_sevalue(device->getQueue(), &q));
  ASSERT_TRUE(native_ptr_to_sevalue(device->getGeneralBarrier(qn::gfx::GeneralBarrierInfo()), &gb));
  ASSERT_TRUE(native_ptr_to_sevalue(texture, &t));
  ASSERT_TRUE(native_ptr_to_sevalue(buffer, &b));
  give("queue", q);
  give("barrier", gb);
  give("tex", t);
  give("buf", b);
  // Each row names a description class, one of its object fields, and the script global that fits
  // that field.
  const struct {
    const char* cls;
    const char* field;
    const char* object;
  } rows[] = {
      {"CommandBufferInfo", "queue", "queue"},     {"TextureBarrierInfo", "srcQueue", "queue"},
      {"BufferBarrierInfo", "dstQueue", "queue"},  {"ColorAttachment", "barrier", "barrier"},
      {"SubpassDependency", "generalBarrier", "barrier"}, {"FramebufferInfo", "depthStencilTexture", "tex"},
  };
  for (const auto& r : rows) {
    const std::string o = std::string("new gfx.") + r.cls + "()";
    const std::string f = r.field;
    // Three steps in one script: a valid object reads back as the same script object, a plain
    // object stores null, and an explicit null clears the field after it has been set again. The
    // variable o stays global and is used by the next check.
    EXPECT_TRUE(yes("var o = " + o + "; o." + f + " = " + r.object + "; var a = o." + f + " === " + r.object +
                    "; o." + f + " = {}; var b = o." + f + " === null; o." + f + " = " + r.object + "; o." + f +
                    " = null; a && b && o." + f + " === null"))
        << r.cls << "." << f;
    clearLog();
    // Assigning a buffer to a field of another class fails and leaves the earlier value in place,
    // so the field still reads as the valid object.
    EXPECT_TRUE(yes("o." + f + " = " + r.object + "; o." + f + " = buf; o." + f + " === " + r.object))
        << r.cls << "." << f;
    // The failure is logged under the setter's name, for example
    // js_qn_gfx_CommandBufferInfo_queue_set.
    EXPECT_EQ(lines(), failure(std::string("js_qn_gfx_") + r.cls + "_" + f + "_set")) << r.cls << "." << f;
  }
  auto* fb = static_cast<qn::gfx::FramebufferInfo*>(native("var fb = new gfx.FramebufferInfo();"
                                                           " fb.colorTextures = [tex, null, undefined]; fb"));
  ASSERT_NE(fb, nullptr);
  EXPECT_EQ(fb->colorTextures, (std::vector<qn::gfx::Texture*>{texture, nullptr, nullptr}));
  // The getter builds a new array on every read, but its entries are the textures' existing script
  // objects. The undefined put in at index 2 still counts towards the length of 3.
  EXPECT_TRUE(yes("var l1 = fb.colorTextures, l2 = fb.colorTextures;"
                  " l1 !== l2 && l1[0] === tex && l2[0] === tex && l1[1] === null && l1.length === 3"));
  auto* cb = static_cast<qn::gfx::CommandBufferInfo*>(native("var cbi = new gfx.CommandBufferInfo(); cbi.queue = queue;"
                                                             " cbi.type = 1; cbi"));
  ASSERT_NE(cb, nullptr);
  EXPECT_EQ(cb->queue, device->getQueue());
  EXPECT_EQ(cb->type, qn::gfx::CommandBufferType::SECONDARY);
  // The engine is cleaned up here so the texture's wrapper and the script records let go before
  // the texture is destroyed. It is then started again, with the graphics classes registered
  // before start().
  held.setUndefined();
  engine->cleanup();
  engine->addRegisterCallback(register_all_gfx);
  engine->start();
  texture->destroy();
  texture->release();
}

TEST_P(GfxObjectsTest, ReceiversAndArgumentsOfOtherClassesAreRefused) {
  se::Value buf;
  ASSERT_TRUE(native_ptr_to_sevalue(buffer, &buf));
  give("buf", buf);
  // Every row calls a real member with a this of the wrong class. Were the receiver not checked,
  // the Viewport setter, for example, would write 1e9 into memory that belongs to the buffer.
  const char* const rows[] = {
      "Object.getOwnPropertyDescriptor(gfx.TextureBlit.prototype, 'dstExtent').get.call(buf)",
      "Object.getOwnPropertyDescriptor(gfx.Viewport.prototype, 'maxDepth').set.call(buf, 1e9)",
      "gfx.BufferTextureCopy.prototype.copy.call(buf, new gfx.BufferTextureCopy())",
      "Object.getOwnPropertyDescriptor(gfx.Color.prototype, 'w').get.call(new gfx.DeviceManager())",
      // The graphics objects' members refuse a wrapper of another class as this.
      "gfx.CommandBuffer.prototype.end.call(buf)",
      "gfx.CommandBuffer.prototype.setViewport.call(buf, {width: 3})",
      "gfx.Device.prototype.present.call(buf)",
      "Object.getOwnPropertyDescriptor(gfx.Texture.prototype, 'width').get.call(buf)",
      "gfx.DescriptorSet.prototype.bindBuffer.call(new gfx.Sampler({}), 0, buf)",
      "gfx.Queue.prototype.submit.call(buf, [])",
      "Object.getOwnPropertyDescriptor(gfx.Sampler.prototype, 'info').get.call(new gfx.TextureBarrier({}))",
      "gfx.Swapchain.prototype.getWindowHandle.call(new gfx.GFXObject(0))",
  };
  for (const char* r : rows) {
    clearLog();
    // A refused receiver gives undefined with no exception and no log line, unlike the wrong-class
    // field values above, which are logged.
    EXPECT_TRUE(run(r).isUndefined()) << r;
    EXPECT_EQ(lines(), Lines{}) << r;
  }
  std::vector<qn::gfx::TextureBlit> blits;
  clearLog();
  // The conversion succeeds as a whole although both elements are of other classes; each one is
  // reported under its index.
  ASSERT_TRUE(sevalue_to_native(run("[buf, new gfx.GeneralBarrier({})]"), &blits, nullptr));
  EXPECT_EQ(lines(), (Lines{"E/ vector N2qn3gfx11TextureBlitE convert error at 0",
                            "E/ vector N2qn3gfx11TextureBlitE convert error at 1"}));
  // copy() with an argument of another class leaves the target as it was, so x is still 1.
  EXPECT_EQ(str("var c = new gfx.Color(); c.x = 1; c.copy(buf); String(c.x)"), "1");
  EXPECT_EQ(buffer->getSize(), 64U);
}

// Descriptions built by a script feed the device: the native records they convert into make a texture and
// its view, a shader through the real translation, layouts and an input assembler.
using GfxDescriptionsFeedTest = GfxObjectsTest;
TEST_P(GfxDescriptionsFeedTest, ScriptBuiltDescriptionsMakeDeviceObjects) {
  // The format numbers are taken from the native enum and pasted into the scripts, so the literals
  // stay right if the enum changes.
  const std::string rgba8 = std::to_string(static_cast<uint32_t>(qn::gfx::Format::RGBA8));
  const std::string rg32f = std::to_string(static_cast<uint32_t>(qn::gfx::Format::RG32F));
  se::Value buf;
  ASSERT_TRUE(native_ptr_to_sevalue(buffer, &buf));
  give("vbuf", buf);
  qn::gfx::TextureInfo texInfo;
  ASSERT_TRUE(sevalue_to_native(run("({type: 5, usage: 4 | 16, format: " + rgba8 + ", width: 64, height: 32, layerCount: 3,"
                                    " levelCount: 4})"),
                                &texInfo, nullptr));
  qn::gfx::Texture* texture = device->createTexture(texInfo);
  ASSERT_NE(texture, nullptr);
  texture->addRef();
  EXPECT_EQ(texture->getWidth(), 64U);
  EXPECT_EQ(texture->getInfo().height, 32U);
  EXPECT_EQ(texture->getInfo().layerCount, 3U);
  EXPECT_EQ(texture->getInfo().levelCount, 4U);
  EXPECT_EQ(texture->getFormat(), qn::gfx::Format::RGBA8);
  se::Value tex;
  ASSERT_TRUE(native_ptr_to_sevalue(texture, &tex));
  give("tex", tex);
  qn::gfx::TextureViewInfo viewInfo;
  // Uses an instance of the script class, where the texture above came from a plain object; both
  // forms convert. The view stays within its texture: levels 1 and 2 of 0 to 3, and layer 2 of 0
  // to 2.
  ASSERT_TRUE(sevalue_to_native(run("(function() { var v = new gfx.TextureViewInfo(); v.texture = tex; v.type = 1;"
                                    " v.format = " + rgba8 + "; v.baseLevel = 1; v.levelCount = 2; v.baseLayer = 2;"
                                    " v.layerCount = 1; return v; })()"),
                                &viewInfo, nullptr));
  EXPECT_EQ(viewInfo.texture, texture);
  qn::gfx::Texture* view = device->createTexture(viewInfo);
  ASSERT_NE(view, nullptr);
  view->addRef();
  EXPECT_TRUE(view->isTextureView());
  // The view refers back to the native texture that the script named as tex, and it does so by
  // pointer.
  EXPECT_EQ(view->getViewInfo().texture, texture);
  EXPECT_EQ(view->getViewInfo().baseLevel, 1U);
  EXPECT_EQ(view->getViewInfo().levelCount, 2U);
  EXPECT_EQ(view->getViewInfo().baseLayer, 2U);

  // Two GLSL stages with a uniform block and a sampled texture, described the way a script lists them.
  qn::gfx::ShaderInfo shaderInfo;
  ASSERT_TRUE(sevalue_to_native(
      run("({name: 'scripted', stages: [{stage: 1, source: 'layout(location = 0) in vec2 a_position;\\n"
          "void main() { gl_Position = vec4(a_position, 0.0, 1.0); }'}, {stage: 16, source:"
          " 'precision mediump float;\\nlayout(set = 0, binding = 0) uniform Material { vec4 tint; };\\n"
          "layout(set = 0, binding = 1) uniform sampler2D mainTexture;\\nlayout(location = 0) out vec4 o_color;\\n"
          "void main() { o_color = tint * texture(mainTexture, vec2(0.5)); }'}],"
          " attributes: [{name: 'a_position', format: " + rg32f + "}],"
          " blocks: [{set: 0, binding: 0, name: 'Material', members: [{name: 'tint', type: 16, count: 1}], count: 1}],"
          " samplerTextures: [{set: 0, binding: 1, name: 'mainTexture', type: 28, count: 1}]})"),
      &shaderInfo, nullptr));
  // These sizes are asserted, not expected, because the lines after them index into the lists.
  ASSERT_EQ(shaderInfo.stages.size(), 2U);
  ASSERT_EQ(shaderInfo.blocks.size(), 1U);
  ASSERT_EQ(shaderInfo.blocks[0].members.size(), 1U);
  EXPECT_EQ(shaderInfo.blocks[0].members[0].name, "tint");
  ASSERT_EQ(shaderInfo.samplerTextures.size(), 1U);
  EXPECT_EQ(shaderInfo.samplerTextures[0].binding, 1U);
  qn::gfx::Shader* shader = device->createShader(shaderInfo);
  ASSERT_NE(shader, nullptr);
  shader->addRef();
  EXPECT_EQ(shader->getName(), "scripted");
  EXPECT_EQ(shader->getStages().size(), 2U);
  EXPECT_EQ(shader->getBlocks().size(), 1U);
  EXPECT_EQ(shader->getSamplerTextures().size(), 1U);
  if (metal != nullptr) {
    // The real translation (run when a pass first needs the shader) finds the block and the texture.
    auto* gpu = static_cast<qn::gfx::QNMTLShader*>(shader)->getGPUShader(nullptr, 0);
    ASSERT_NE(gpu, nullptr);
    EXPECT_EQ(gpu->blocks.size(), 1U);
    EXPECT_EQ(gpu->samplers.size(), 1U);
  }

  // Made-up handles from script create nothing.
  const size_t swapchainsBefore = device->getSwapchains().size();
  qn::gfx::TextureInfo forgedTexture;
  ASSERT_TRUE(sevalue_to_native(run("({width: 4, height: 4, format: " + rgba8 + ", externalRes: 4096})"), &forgedTexture,
                                nullptr));
  // The conversion accepts any number as an address and does not judge it. Refusing it is left to
  // createTexture(), which returns null.
  EXPECT_EQ(forgedTexture.externalRes, reinterpret_cast<void*>(4096));
  EXPECT_EQ(device->createTexture(forgedTexture), nullptr);
  qn::gfx::SwapchainInfo forgedWindow;
  ASSERT_TRUE(sevalue_to_native(run("({width: 4, height: 4, windowHandle: tex})"), &forgedWindow, nullptr));
  // A wrapper converts to the address of its native object. That address was not registered as a
  // window handle, so no swapchain is made from it.
  EXPECT_EQ(forgedWindow.windowHandle, static_cast<void*>(texture)) << "another object's address is no window";
  EXPECT_EQ(device->createSwapchain(forgedWindow), nullptr);
  EXPECT_EQ(device->getSwapchains().size(), swapchainsBefore);

  qn::gfx::DescriptorSetLayoutInfo dslInfo;
  ASSERT_TRUE(sevalue_to_native(run("({bindings: [{binding: 0, descriptorType: 1, count: 1, stageFlags: 1}]})"),
                                &dslInfo, nullptr));
  qn::gfx::DescriptorSetLayout* dsl = device->createDescriptorSetLayout(dslInfo);
  ASSERT_NE(dsl, nullptr);
  dsl->addRef();
  se::Value dslValue;
  ASSERT_TRUE(native_ptr_to_sevalue(dsl, &dslValue));
  give("dsl", dslValue);
  qn::gfx::PipelineLayoutInfo plInfo;
  // dsl has to be a script global before this literal runs, and it must unwrap to the native
  // layout created above.
  ASSERT_TRUE(sevalue_to_native(run("({setLayouts: [dsl]})"), &plInfo, nullptr));
  qn::gfx::PipelineLayout* pl = device->createPipelineLayout(plInfo);
  ASSERT_NE(pl, nullptr);
  pl->addRef();

  qn::gfx::InputAssemblerInfo iaInfo;
  ASSERT_TRUE(sevalue_to_native(run("({attributes: [{name: 'a_position', format: " + rg32f + "}], vertexBuffers: [vbuf]})"),
                                &iaInfo, nullptr));
  qn::gfx::InputAssembler* ia = device->createInputAssembler(iaInfo);
  ASSERT_NE(ia, nullptr);
  ia->addRef();
  EXPECT_EQ(ia->getVertexBuffers(), (std::vector<qn::gfx::Buffer*>{buffer}));
  EXPECT_EQ(ia->getAttributes().at(0).name, "a_position");

  // Wrappers hold references to the objects dropped below, so the engine is cleaned up first.
  held.setUndefined();
  engine->cleanup();
  if (metal != nullptr && metal->getMTLDevice() != nullptr) metal->getMTLDevice()->hostWaitIdle(5000);
  // Objects are destroyed (back-end resources freed) before the test's reference goes.
  auto drop = [](auto* o) {
    o->destroy();
    o->release();
  };
  // Reverse order of creation, so an object goes before what it was built from: the pipeline
  // layout before the set layout, the view before its texture.
  drop(ia);
  drop(pl);
  drop(dsl);
  drop(shader);
  drop(view);
  drop(texture);
}

// GoogleTest tells suites apart by the name written in TEST_P, so each alias needs its own
// instantiation even though the fixture is the same class. The lambda names the variants, so a
// test ends in /Empty or /Metal instead of an index.
INSTANTIATE_TEST_SUITE_P(Backends, GfxDescriptionsFeedTest, ::testing::Values(Backend::Empty, Backend::Metal),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                           return std::string(info.param == Backend::Empty ? "Empty" : "Metal");
                         });
INSTANTIATE_TEST_SUITE_P(Backends, GfxSwapchainListTest, ::testing::Values(Backend::Empty, Backend::Metal),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                           return std::string(info.param == Backend::Empty ? "Empty" : "Metal");
                         });
INSTANTIATE_TEST_SUITE_P(Backends, GfxObjectsTest, ::testing::Values(Backend::Empty, Backend::Metal),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                           return std::string(info.param == Backend::Empty ? "Empty" : "Metal");
                         });

// Needs no device, so it uses the plain module fixture and runs once.
TEST_F(GfxModuleTest, ScriptConstructibleObjectsOwnTheirNativeObject) {
  const struct {
    const char* cls;
    const char* args;
    bool constructs;
  } rows[] = {{"GFXObject", "5", true},          {"GeneralBarrier", "{}", true}, {"Sampler", "{}", true},
              {"TextureBarrier", "{}", true},     {"DeviceManager", "", true},    {"Buffer", "", false},
              {"Texture", "", false},             {"Device", "", false},          {"BufferBarrier", "{}", false}};
  for (const auto& r : rows) {
    se::Object* obj = object(std::string("new gfx.") + r.cls + "(" + r.args + ")");
    ASSERT_NE(obj, nullptr) << r.cls;
    // new yields a script object for every class in the table. For classes that a script may not
    // construct, that object has no native object behind it, so the private data is what tells
    // them apart.
    EXPECT_EQ(obj->getPrivateData() != nullptr, r.constructs) << r.cls;
    if (r.constructs) {
      // An object made by script is owned through a shared pointer, in contrast to the raw-held
      // sampler that comes from a device.
      EXPECT_TRUE(obj->getPrivateObject()->isSharedPtr()) << r.cls;
    }
  }
  EXPECT_TRUE(yes("new gfx.Sampler({}) instanceof gfx.GFXObject"));
  collectAll();  // the owning holders free them (checked under the address sanitizer)
}

}  // namespace
