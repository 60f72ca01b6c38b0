// The hand-written graphics members on the Metal device inside the agent: bytes copied into textures and
// back (byte offsets, several regions and layers), copies and updates that would make the device read or
// write past what the script gave are refused before the device runs, creation from info and view-info
// records, execute and updateBuffer.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "GfxModuleRig.h"
#include "base/threading/MessageQueue.h"
#include "bindings/manual/jsb_module_register.h"
#include "metal/MTLResource.h"
#include "renderer/gfx-agent/DeviceAgent.h"
#include "renderer/gfx-agent/GFXDeviceManager.h"
#include "renderer/gfx-agent/ObjectAgents.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-metal/MTLBuffer.h"
#include "renderer/gfx-metal/MTLDevice.h"

namespace {

using namespace ::qn::test;

namespace gfx = qn::gfx;

class GfxManualTest : public GfxModuleTest {
 protected:
  void addRegistrations() override {
    GfxModuleTest::addRegistrations();
    engine->addRegisterCallback(register_all_gfx_manual);
    engine->addRegisterCallback(register_all_pipeline_manual);
  }
  void SetUp() override {
    GfxModuleTest::SetUp();
    gfx::registerMetalDevice();
    gfx::DeviceManager::useDeviceThread = true;
    device = gfx::DeviceManager::create();
    ASSERT_NE(device, nullptr);
    ASSERT_NE(dynamic_cast<gfx::DeviceAgent*>(device), nullptr) << "the Metal device inside the agent";
    se::Value v;
    ASSERT_TRUE(native_ptr_to_sevalue(device, &v));
    engine->getGlobalObject()->setProperty("dev", v);
    // Formats and usages by number, as a game's script passes them.
    run("globalThis.RGBA8 = " + std::to_string(static_cast<int>(gfx::Format::RGBA8)) +
        "; globalThis.TEX2D_ARRAY = " + std::to_string(static_cast<int>(gfx::TextureType::TEX2D_ARRAY)) +
        "; globalThis.TEX_USAGE = " +
        std::to_string(static_cast<int>(gfx::TextureUsageBit::SAMPLED | gfx::TextureUsageBit::TRANSFER_DST |
                                        gfx::TextureUsageBit::TRANSFER_SRC)) +
        "; globalThis.BUF_USAGE = " +
        std::to_string(static_cast<int>(gfx::BufferUsageBit::UNIFORM | gfx::BufferUsageBit::TRANSFER_DST)) +
        "; globalThis.HOST = " + std::to_string(static_cast<int>(gfx::MemoryUsageBit::HOST | gfx::MemoryUsageBit::DEVICE)) + ";");
    // What the scripts create is destroyed at the end, newest first, as a game destroys its objects.
    run("globalThis.created = [];"
        "['createTexture', 'createBuffer', 'createCommandBuffer', 'createRenderPass', 'createInputAssembler']"
        ".forEach(function(name) { var make = dev[name];"
        " dev[name] = function() { var o = make.apply(this, arguments); if (o) created.push(o); return o; }; });");
    clearLog();  // the device's own start-up lines
  }
  // The lines this module's members logged (the device thread logs its own).
  Lines bindingLines() {
    Lines out;
    for (const std::string& l : lines()) {
      if (l.rfind("Metal Feature Set", 0) != 0 && l.rfind("Device thread", 0) != 0) out.push_back(l);
    }
    return out;
  }
  void TearDown() override {
    held.setUndefined();
    run("while (created.length) created.pop().destroy();");
    settle();
    engine->cleanup();  // every wrapper lets its object go
    if (device != nullptr) {
      device->destroy();
      device->release();
    }
  }
  void settle() { static_cast<gfx::DeviceAgent*>(device)->getMessageQueue()->kickAndWait(); }
  // The bytes of a script buffer object's Metal buffer, once the device thread ran what was queued.
  std::vector<uint8_t> bufferBytes(const std::string& code) {
    auto* agent = static_cast<gfx::BufferAgent*>(native(code));
    settle();
    EXPECT_NE(agent, nullptr);
    if (agent == nullptr) return {};
    auto* actor = static_cast<gfx::QNMTLBuffer*>(agent->getActor());
    MTLBuffer* platform = actor->mtlBuffer();
    EXPECT_NE(platform, nullptr);
    if (platform == nullptr) return {};
    const auto* p = static_cast<const uint8_t*>(platform->contents());
    return std::vector<uint8_t>(p, p + agent->getSize());
  }

  gfx::Device* device{nullptr};
};

// A failure of this module's members, then the wrapper's line.
Lines refused(const std::string& binding, const std::string& message = "Error processing arguments") {
  return {"jsb: ERROR: File bindings/manual/jsb_gfx_manual: Line: #, Function: " + binding, message,
          "E/ [ERROR] Failed to invoke " + binding};
}
Lines count(size_t got, size_t expected, const std::string& binding) {
  return {"[SE_ERROR]  (bindings/manual/jsb_gfx_manual, #): wrong number of arguments: " + std::to_string(got) +
              ", was expecting " + std::to_string(expected),
          "E/ [ERROR] Failed to invoke " + binding};
}

constexpr const char* kTexture =
    "globalThis.tex = dev.createTexture({type: TEX2D_ARRAY, usage: TEX_USAGE, format: RGBA8, width: 4, height: 4,"
    " layerCount: 2}, false);"
    // Byte i of a fresh buffer is seed + i.
    "globalThis.bytes = function(n, seed) { var a = new Uint8Array(n); for (var i = 0; i < n; ++i) a[i] = (seed + i) & 255;"
    " return a; };"
    "globalThis.region = function(x, y, w, h, layer, layers, offset, stride) { return {buffOffset: offset || 0,"
    " buffStride: stride || 0, texOffset: {x: x, y: y, z: 0}, texExtent: {width: w, height: h, depth: 1},"
    " texSubres: {mipLevel: 0, baseArrayLayer: layer, layerCount: layers}}; };"
    // The two layers read back whole, as arrays of numbers.
    "globalThis.readBack = function() { var a = new Uint8Array(64), b = new Uint8Array(64);"
    " dev.copyTextureToBuffers(tex, [a, b], [region(0, 0, 4, 4, 0, 1), region(0, 0, 4, 4, 1, 1)]);"
    " return [Array.from(a), Array.from(b)]; };";

TEST_F(GfxManualTest, CopiesBytesIntoTextureLayersAndBack) {
  run(kTexture);
  ASSERT_TRUE(yes("tex instanceof gfx.Texture"));
  // One region over both layers of the top-left 2x2 block, read from byte 8 of each of two buffers with a
  // row stride of 3 texels; then two regions, one into layer 1 at (2, 2) from a typed array with a byte
  // offset, one into layer 0 at (3, 0).
  run("var l0 = bytes(8 + 12 * 2, 1), l1 = bytes(8 + 12 * 2, 101);"
      "var backing = bytes(4 + 16, 201), view = new Uint8Array(backing.buffer, 4, 16);"
      "dev.copyBuffersToTexture([l0, l1], tex, [region(0, 0, 2, 2, 0, 2, 8, 3)]);"
      "dev.copyBuffersToTexture([view, bytes(4, 240)], tex, [region(2, 2, 2, 2, 1, 1), region(3, 0, 1, 1, 0, 1)]);"
      "globalThis.back = readBack();");
  // Texel (x, y) of a layer is bytes 16y + 4x .. +3.
  auto texel = [&](int layer, int x, int y) {
    return str("back[" + std::to_string(layer) + "].slice(" + std::to_string(16 * y + 4 * x) + ", " +
               std::to_string(16 * y + 4 * x + 4) + ").join(',')");
  };
  struct Case {
    int layer, x, y;
    const char* expected;
  };
  const Case cases[] = {
      {0, 0, 0, "9,10,11,12"},      // l0 from byte 8
      {0, 1, 0, "13,14,15,16"},
      {0, 0, 1, "21,22,23,24"},     // next row: 12 bytes (stride 3 texels) on
      {1, 1, 1, "125,126,127,128"}, // l1: byte 8 + 12 + 4 = 24, seed 101
      {1, 2, 2, "205,206,207,208"}, // the view starts at byte 4 of its buffer
      {1, 3, 3, "217,218,219,220"},
      {0, 3, 0, "240,241,242,243"}, // the second region of the second copy
      {0, 3, 3, "0,0,0,0"},         // untouched
  };
  for (const Case& c : cases) EXPECT_EQ(texel(c.layer, c.x, c.y), c.expected) << c.layer << ":" << c.x << "," << c.y;

  // The command buffer's copy takes region wrappers.
  run("var r = new gfx.BufferTextureCopy(); r.texExtent = {width: 1, height: 1, depth: 1};"
      "r.texOffset = {x: 3, y: 3, z: 0}; r.texSubres = {mipLevel: 0, baseArrayLayer: 0, layerCount: 1};"
      "var cb = dev.commandBuffer; cb.begin(); cb.copyBuffersToTexture([new Uint8Array([7, 8, 9, 10])], tex, [r]); cb.end();"
      "dev.flushCommands([cb]);");
  settle();
  EXPECT_EQ(str("readBack()[0].slice(60).join(',')"), "7,8,9,10");
  EXPECT_TRUE(bindingLines().empty()) << ::testing::PrintToString(bindingLines());
}

TEST_F(GfxManualTest, CopiesThatWouldReachPastScriptMemoryAreRefused) {
  run(kTexture);
  run("globalThis.fill = bytes(64, 1); dev.copyBuffersToTexture([fill, fill], tex, [region(0, 0, 4, 4, 0, 2)]);"
      "globalThis.before = JSON.stringify(readBack());"
      "globalThis.ones = function(n) { return new Uint8Array(n).fill(255); };"
      "globalThis.cb = dev.commandBuffer;"
      "globalThis.wrapped = function(layers) { var r = new gfx.BufferTextureCopy();"
      " r.texExtent = {width: 2, height: 2, depth: 1}; r.texSubres = {mipLevel: 0, baseArrayLayer: 0, layerCount: layers};"
      " return r; };");
  clearLog();
  const std::string up = "js_gfx_Device_copyBuffersToTexture";
  const std::string down = "js_gfx_Device_copyTextureToBuffers";
  const std::string images = "js_gfx_Device_copyTexImagesToTexture";
  const std::string cmd = "js_gfx_CommandBuffer_copyBuffersToTexture";
  struct Case {
    const char* what;
    const char* code;
    Lines expected;
  };
  const Case cases[] = {
      {"fewer entries than layers", "dev.copyBuffersToTexture([ones(16)], tex, [region(0, 0, 2, 2, 0, 2)])", refused(up)},
      {"no list for a region", "dev.copyBuffersToTexture(undefined, tex, [region(0, 0, 2, 2, 0, 1)])", refused(up)},
      {"an entry without memory", "dev.copyBuffersToTexture([ones(16), {}], tex, [region(0, 0, 2, 2, 0, 2)])", refused(up)},
      {"a number as an address", "dev.copyBuffersToTexture([ones(16), 4096], tex, [region(0, 0, 2, 2, 0, 2)])", refused(up)},
      {"an entry shorter than its region", "dev.copyBuffersToTexture([ones(15)], tex, [region(0, 0, 2, 2, 0, 1)])", refused(up)},
      {"an offset past the entry", "dev.copyBuffersToTexture([ones(16)], tex, [region(0, 0, 2, 2, 0, 1, 4)])", refused(up)},
      {"a stride past the entry", "dev.copyBuffersToTexture([ones(16)], tex, [region(0, 0, 2, 2, 0, 1, 0, 4)])", refused(up)},
      {"a null texture", "dev.copyBuffersToTexture([ones(16)], null, [region(0, 0, 2, 2, 0, 1)])", refused(up)},
      {"a texture of another class", "dev.copyBuffersToTexture([ones(16)], dev.queue, [region(0, 0, 2, 2, 0, 1)])", refused(up)},
      {"buffers not an array", "dev.copyBuffersToTexture({0: ones(16)}, tex, [region(0, 0, 2, 2, 0, 1)])",
       refused(up, "Buffers must be an array!")},
      {"regions not an array", "dev.copyBuffersToTexture([ones(16)], tex, region(0, 0, 2, 2, 0, 1))",
       cat({{"E/ [warn] failed to convert to qnstd::vector"}, refused(up)})},
      {"two arguments", "dev.copyBuffersToTexture([ones(16)], tex)", count(2, 3, up)},
      {"a download into a short buffer", "dev.copyTextureToBuffers(tex, [new Uint8Array(63)], [region(0, 0, 4, 4, 0, 1)])",
       refused(down)},
      {"a download with a missing entry", "dev.copyTextureToBuffers(tex, [], [region(0, 0, 4, 4, 0, 1)])", refused(down)},
      {"images that are no array", "dev.copyTexImagesToTexture(7, tex, [region(0, 0, 2, 2, 0, 1)])", refused(images)},
      {"an image object without pixels", "dev.copyTexImagesToTexture([{}], tex, [region(0, 0, 2, 2, 0, 1)])", refused(images)},
      {"a command-buffer copy into a short entry", "cb.copyBuffersToTexture([ones(8)], tex, [wrapped(1)])", refused(cmd)},
      {"a command-buffer copy with a number", "cb.copyBuffersToTexture([1], tex, [wrapped(1)])", refused(cmd)},
      {"a command-buffer copy with plain regions", "cb.copyBuffersToTexture([ones(16)], tex, [region(0, 0, 2, 2, 0, 1)])",
       refused(cmd)},
      {"a copy on another class", "dev.copyBuffersToTexture.call(tex, [ones(16)], tex, [region(0, 0, 2, 2, 0, 1)])",
       refused(up, "Invalid Native Object")},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(yes("(" + std::string(c.code) + ") === undefined")) << c.what;
    EXPECT_EQ(bindingLines(), c.expected) << c.what;
    clearLog();
  }
  settle();
  EXPECT_TRUE(yes("JSON.stringify(readBack()) === before")) << "a refused copy never reached the texture";
  // Regions undefined copy nothing and succeed; an element that does not convert keeps the default region.
  EXPECT_TRUE(yes("dev.copyBuffersToTexture([], tex, undefined) === undefined"));
  EXPECT_TRUE(bindingLines().empty());
}

TEST_F(GfxManualTest, CreatesAndInitialisesFromInfoOrViewInfo) {
  run(kTexture);
  struct Case {
    const char* code;
    const char* expected;
  };
  const Case cases[] = {
      {"var b = dev.createBuffer({usage: BUF_USAGE, memUsage: HOST, size: 64, stride: 16}, false);"
       " [b instanceof gfx.Buffer, b.size, b.stride, b.count, b.isBufferView()].join()",
       "true,64,16,4,false"},
      {"var b = dev.createBuffer({usage: BUF_USAGE, memUsage: HOST, size: 64, stride: 16}, 0);"
       " var v = dev.createBuffer({buffer: b, offset: 16, range: 32}, 1); [v.size, v.isBufferView()].join()",
       "32,true"},
      // Missing fields keep the defaults: two-dimensional, one layer, one level, one sample.
      {"var t = dev.createTexture({usage: TEX_USAGE, format: RGBA8, width: 8, height: 2}, undefined);"
       " var i = t.info; [i.type, t.width, t.height, i.layerCount, i.levelCount, i.depth, i.samples].join()",
       "1,8,2,1,1,1,1"},
      {"var v = dev.createTexture({texture: tex, format: RGBA8, baseLayer: 1}, true);"
       " [v.isTextureView(), v.viewInfo.baseLayer, v.viewInfo.levelCount, v.viewInfo.layerCount].join()",
       "true,1,1,1"},
      {"var b = dev.createBuffer({usage: BUF_USAGE, memUsage: HOST, size: 16, stride: 16}, false);"
       " var ok = b.initialize({usage: BUF_USAGE, memUsage: HOST, size: 48, stride: 16}, null); [ok, b.size].join()",
       "true,48"},
  };
  for (const Case& c : cases) EXPECT_EQ(str(c.code), c.expected) << c.code;
  EXPECT_TRUE(bindingLines().empty()) << ::testing::PrintToString(bindingLines());
  EXPECT_TRUE(yes("dev.createBuffer({size: 4}) === undefined"));
  EXPECT_EQ(bindingLines(), Lines({"[SE_ERROR]  (bindings/manual/jsb_gfx_manual, #): wrong number of arguments: 1",
                            "E/ [ERROR] Failed to invoke js_gfx_Device_createBuffer"}));
}

TEST_F(GfxManualTest, UpdatesCarryExactlyTheScriptBytes) {
  run("globalThis.buf = dev.createBuffer({usage: BUF_USAGE, memUsage: HOST, size: 32, stride: 32}, false);"
      "globalThis.bytes = function(n, seed) { var a = new Uint8Array(n); for (var i = 0; i < n; ++i) a[i] = seed + i;"
      " return a; };");
  const std::string update = "js_gfx_GFXBuffer_update";
  const std::string updateBuffer = "js_gfx_CommandBuffer_updateBuffer";
  struct Case {
    const char* code;
    Lines expected;  // log lines; refused calls leave the buffer as it was
    const char* first;  // bytes 0..3 and 28..31 afterwards (null: not read)
  };
  const Case cases[] = {
      // A typed array alone: its own bytes from its first element.
      {"buf.update(new Uint8Array(bytes(40, 1).buffer, 8, 32))", {}, "9,10,11,12|37,38,39,40"},
      // An ArrayBuffer with a size: only that many bytes.
      {"buf.update(bytes(32, 100).buffer, 4)", {}, "100,101,102,103|37,38,39,40"},
      {"buf.update(bytes(8, 50), 9)", refused(update), "100,101,102,103|37,38,39,40"},
      {"buf.update(bytes(64, 50))", refused(update), "100,101,102,103|37,38,39,40"},
      {"buf.update(bytes(64, 50).buffer, 40)", refused(update), "100,101,102,103|37,38,39,40"},
      {"buf.update([1, 2, 3])", refused(update), "100,101,102,103|37,38,39,40"},
      {"buf.update(bytes(4, 0), 4, 0)", count(3, 1, update), "100,101,102,103|37,38,39,40"},
      // The command buffer records the update (its bytes land when the frame runs); too much data for the
      // buffer or a target of another class never reaches it.
      {"var cb = dev.commandBuffer; cb.begin(); cb.updateBuffer(buf, bytes(32, 200)); cb.end()", {}, nullptr},
      {"dev.commandBuffer.updateBuffer(buf, bytes(33, 0))", refused(updateBuffer), "100,101,102,103|37,38,39,40"},
      {"dev.commandBuffer.updateBuffer(dev.queue, bytes(4, 0))", refused(updateBuffer, "Invalid Native Object"),
       "100,101,102,103|37,38,39,40"},
      {"dev.commandBuffer.updateBuffer(buf, 'text')", refused(updateBuffer), "100,101,102,103|37,38,39,40"},
      // Only ArrayBuffers and typed arrays are memory: a data view or text is refused.
      {"buf.update(new DataView(new ArrayBuffer(32)))", refused(update), "100,101,102,103|37,38,39,40"},
      {"buf.update('abcdabcdabcdabcdabcdabcdabcdabcd')", refused(update), "100,101,102,103|37,38,39,40"},
      // A typed array of wider elements: its bytes from its own offset in the buffer.
      {"buf.update(new Float32Array(bytes(48, 60).buffer, 16, 8))", {}, "76,77,78,79|104,105,106,107"},
      // A whole ArrayBuffer alone, a shorter array alone (only its bytes), and a receiver of another class.
      {"buf.update(bytes(32, 10).buffer)", {}, "10,11,12,13|38,39,40,41"},
      {"buf.update(bytes(4, 70))", {}, "70,71,72,73|38,39,40,41"},
      {"buf.update.call(dev.queue, bytes(4, 0))", refused(update, "Invalid Native Object"), "70,71,72,73|38,39,40,41"},
  };
  for (const Case& c : cases) {
    clearLog();
    run(c.code);
    EXPECT_EQ(bindingLines(), c.expected) << c.code;
    if (c.first == nullptr) continue;
    const std::vector<uint8_t> b = bufferBytes("buf");
    ASSERT_EQ(b.size(), 32U);
    const std::string got = std::to_string(b[0]) + "," + std::to_string(b[1]) + "," + std::to_string(b[2]) + "," +
                            std::to_string(b[3]) + "|" + std::to_string(b[28]) + "," + std::to_string(b[29]) + "," +
                            std::to_string(b[30]) + "," + std::to_string(b[31]);
    EXPECT_EQ(got, c.first) << c.code;
  }
}

TEST_F(GfxManualTest, ExecuteTakesExactlyTheCountedCommandBuffers) {
  run("globalThis.primary = dev.commandBuffer;"
      "globalThis.secondary = dev.createCommandBuffer({queue: dev.queue, type: 1});");
  const std::string execute = "js_gfx_CommandBuffer_execute";
  struct Case {
    const char* code;
    Lines expected;
  };
  const Case cases[] = {
      {"primary.execute([], 0)", {}},
      {"primary.execute([secondary, 5], 1)", {}},  // only the counted entries are read
      {"primary.execute([secondary, secondary], 3)", refused(execute)},
      {"primary.execute([secondary, {}], 2)", refused(execute)},
      {"primary.execute([secondary, dev.queue], 2)", refused(execute)},
      {"primary.execute('ab', 1)", refused(execute)},
      {"primary.execute([secondary])", count(1, 2, execute)},
  };
  for (const Case& c : cases) {
    clearLog();
    EXPECT_TRUE(yes("primary.begin(); var r = " + std::string(c.code) + "; primary.end(); r === undefined")) << c.code;
    EXPECT_EQ(bindingLines(), c.expected) << c.code;
  }
}

TEST_F(GfxManualTest, PipelineStateGetterTakesOnlyObjectsOfItsFourClasses) {
  run(kTexture);
  EXPECT_TRUE(yes("typeof nr.PipelineStateManager.getOrCreatePipelineState === 'function' &&"
                  " Object.getPrototypeOf(nr.PipelineStateManager) === Object.prototype"));
  run("globalThis.rp = dev.createRenderPass({colorAttachments: [new gfx.ColorAttachment()]});"
      "globalThis.ia = dev.createInputAssembler({attributes: [], vertexBuffers: []});");
  const std::string name = "JSB_getOrCreatePipelineState";
  struct Case {
    const char* code;
    Lines expected;
  };
  const Case cases[] = {
      {"nr.PipelineStateManager.getOrCreatePipelineState(tex, tex, rp)",
       {"[SE_ERROR]  (bindings/manual/jsb_pipeline_manual, #): wrong number of arguments: 3, was expecting 4",
        "E/ [ERROR] Failed to invoke " + name}},
      // A texture, a render pass and an input assembler where a pass and a shader belong.
      {"nr.PipelineStateManager.getOrCreatePipelineState(tex, tex, rp, ia)",
       {"jsb: ERROR: File bindings/manual/jsb_pipeline_manual: Line: #, Function: " + name, "Error processing arguments",
        "E/ [ERROR] Failed to invoke " + name}},
      {"nr.PipelineStateManager.getOrCreatePipelineState({}, null, ia, rp)",
       {"jsb: ERROR: File bindings/manual/jsb_pipeline_manual: Line: #, Function: " + name, "Error processing arguments",
        "E/ [ERROR] Failed to invoke " + name}},
  };
  for (const Case& c : cases) {
    clearLog();
    EXPECT_TRUE(yes("(" + std::string(c.code) + ") === undefined")) << c.code;
    EXPECT_EQ(bindingLines(), c.expected) << c.code;
  }
}

}  // namespace
