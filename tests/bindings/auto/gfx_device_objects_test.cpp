// The graphics module's device objects driven from script on the recording back end: what each recording
// member and form records (and the defaults of the shorter forms), refusals that record nothing, ownership
// of what the device hands out, dirty flags, live views, hashes and the device manager.
#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GfxModuleRig.h"
#include "RecordingDevice.h"
#include "bindings/kit/Kit.h"
#include "renderer/gfx-agent/DeviceAgent.h"
#include "renderer/gfx-agent/GFXDeviceManager.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXNativeHandles.h"

namespace {

using namespace ::qn::test;

using qn::test::RecordingDevice;

class GfxDeviceObjectsTest : public GfxModuleTest {
 protected:
  void SetUp() override {
    GfxModuleTest::SetUp();
    device = new RecordingDevice();
    ASSERT_TRUE(device->initialize(qn::gfx::DeviceInfo()));
    qn::gfx::TextureInfo ti;
    ti.usage = qn::gfx::TextureUsageBit::COLOR_ATTACHMENT | qn::gfx::TextureUsageBit::SAMPLED;
    ti.format = qn::gfx::Format::RGBA8;
    ti.width = 4;
    ti.height = 4;
    for (auto*& t : textures) {
      t = device->createTexture(ti);
      ASSERT_NE(t, nullptr);
      t->addRef();
    }
    qn::gfx::BufferInfo bi;
    bi.usage = qn::gfx::BufferUsageBit::UNIFORM;
    bi.memUsage = qn::gfx::MemoryUsageBit::HOST;
    bi.size = 64;
    bi.stride = 64;
    buffer = device->createBuffer(bi);
    buffer->addRef();
    se::Value v;
    ASSERT_TRUE(native_ptr_to_sevalue(static_cast<qn::gfx::Device*>(device), &v));
    give("dev", v);
    ASSERT_TRUE(native_ptr_to_sevalue(textures[0], &v));
    give("tex0", v);
    ASSERT_TRUE(native_ptr_to_sevalue(textures[1], &v));
    give("tex1", v);
    ASSERT_TRUE(native_ptr_to_sevalue(buffer, &v));
    give("buf", v);
    // A pass with two colour attachments, its framebuffer, a set layout with a buffer, a texture and a
    // sampler binding (count 2), its set, and a command buffer of the script's own.
    run("var rp = dev.createRenderPass({colorAttachments: [new gfx.ColorAttachment(), new gfx.ColorAttachment()]});"
        "var fb = dev.createFramebuffer({renderPass: rp, colorTextures: [tex0, tex1]});"
        "var dsl = dev.createDescriptorSetLayout({bindings: ["
        "  {binding: 0, descriptorType: 1, count: 1, stageFlags: 16},"
        "  {binding: 1, descriptorType: 16, count: 2, stageFlags: 16}]});"
        "var ds = dev.createDescriptorSet({layout: dsl});"
        "var ia = dev.createInputAssembler({attributes: [], vertexBuffers: [buf]});"
        "var cb = dev.createCommandBuffer({queue: dev.queue});");
    cbLabel = labelOfLast("init(q");
  }
  void TearDown() override {
    held.setUndefined();
    engine->cleanup();
    for (auto* t : textures) t->release();
    buffer->release();
    for (qn::gfx::Swapchain* s : std::vector<qn::gfx::Swapchain*>(device->getSwapchains())) {
      s->destroy();
      delete s;
    }
    device->destroy();
    device->release();
  }
  void give(const char* name, const se::Value& v) { engine->getGlobalObject()->setProperty(name, v); }
  // The label of the object whose last log line ends a call starting with `call`.
  std::string labelOfLast(const std::string& call) {
    std::string found;
    for (const auto& l : device->log()->lines()) {
      auto dot = l.find('.');
      if (dot != std::string::npos && l.compare(dot + 1, call.size(), call) == 0) found = l.substr(0, dot);
    }
    return found;
  }
  // What the script's command buffer recorded since the last clear, without its label.
  Lines recorded() {
    Lines out;
    for (const auto& l : device->log()->linesStartingWith(cbLabel + ".")) out.push_back(l.substr(cbLabel.size() + 1));
    return out;
  }
  void clearAll() {
    device->log()->clear();
    clearLog();
  }

  RecordingDevice* device{nullptr};
  qn::gfx::Texture* textures[2]{};
  qn::gfx::Buffer* buffer{nullptr};
  std::string cbLabel;
};

// One row per recording member and form: what reached the back end (the defaults of shorter forms
// included), or nothing at all for a refused call, and the lines the call logged.
TEST_F(GfxDeviceObjectsTest, RecordingMembersRecordTheirFormsAndRefuseWhatTheDeviceCannotTakeOn) {
  ASSERT_FALSE(cbLabel.empty());
  const std::string fbl = labelOfLast("init(rp");
  run("var pso = dev.createPipelineState({renderPass: rp});"
      "var pool = dev.createQueryPool({});"
      "var gb = dev.getGeneralBarrier({prevAccesses: 1, nextAccesses: 2});"
      "var bb = dev.getBufferBarrier({});"
      "var tb = dev.getTextureBarrier({});");
  const std::string rpl = labelOfLast("init(colors");
  const std::string dsl = labelOfLast("init(ds");  // the set's label
  const std::string psol = labelOfLast("init(null,null," + rpl);
  struct Row {
    const char* script;
    Lines recorded;   // what the command buffer logged
    bool refused;     // the call failed (the wrapper's line follows the reason)
  };
  const std::string rp = rpl;
  const std::string fb = fbl;
  const Row rows[] = {
      {"cb.begin()", {"begin(null,0,null)"}, false},
      {"cb.begin(rp)", {"begin(" + rp + ",0,null)"}, false},
      {"cb.begin(rp, 1)", {"begin(" + rp + ",1,null)"}, false},
      {"cb.begin(rp, 1, fb)", {"begin(" + rp + ",1," + fb + ")"}, false},
      {"cb.begin(rp, 1, fb, 5)", {}, true},
      {"cb.end(); cb.endRenderPass(); cb.nextSubpass(); cb.endMarker()",
       {"end", "endRenderPass", "nextSubpass", "endMarker"}, false},
      {"cb.setViewport({left: -1, top: 2, width: 30, height: 40, minDepth: 0, maxDepth: 1})",
       {"setViewport(-1,2,30,40,0,1)"}, false},
      {"cb.setViewport(5)", {}, true},
      {"cb.setLineWidth(2); cb.setDepthBias(1, 2, 3); cb.setDepthBound(0.5, 1)",
       {"setLineWidth(2)", "setDepthBias(1,2,3)", "setDepthBound(0.5,1)"}, false},
      {"cb.setStencilWriteMask(1, 255); cb.setStencilCompareMask(2, 3, 4)",
       {"setStencilWriteMask(1,255)", "setStencilCompareMask(2,3,4)"}, false},
      {"cb.drawWithInfo({vertexCount: 3, instanceCount: 1})", {"draw(vc=3,fv=0,ic=0,fi=0,vo=0,inst=1,fin=0)"}, false},
      {"ia.vertexCount = 6; ia.instanceCount = 2; cb.draw(ia)", {"draw(vc=6,fv=0,ic=0,fi=0,vo=0,inst=2,fin=0)"}, false},
      {"cb.draw(null)", {}, true},
      {"cb.draw({})", {}, true},
      {"cb.draw(rp)", {}, true},
      {"cb.bindInputAssembler(undefined)", {}, true},
      {"cb.bindPipelineState(null)", {}, true},
      {"cb.bindPipelineState(pso)", {"bindPipelineState(" + psol + ")"}, false},
      {"cb.bindDescriptorSet(0, ds)", {"bindDescriptorSet(0," + dsl + ",offsets=null)"}, false},
      {"cb.bindDescriptorSet(0, ds, [4, 8])", {"bindDescriptorSet(0," + dsl + ",offsets=[4,8])"}, false},
      {"cb.bindDescriptorSet(1, ds, null)", {"bindDescriptorSet(1," + dsl + ",offsets=null)"}, false},
      {"cb.bindDescriptorSet(0, ds, 2, new Uint32Array([4, 8]))", {"bindDescriptorSet(0," + dsl + ",offsets=[4,8])"},
       false},
      {"cb.bindDescriptorSet(0, ds, 3, new Uint32Array([4, 8]))", {}, true},
      {"cb.bindDescriptorSet(0, ds, 1, {})", {}, true},
      {"cb.bindDescriptorSet(0, null)", {}, true},
      {"cb.beginRenderPass(rp, fb, {x: 0, y: 0, width: 4, height: 4}, [{x: 1, w: 1}, {x: 0, y: 1, z: 0, w: 1}], 1, 0)",
       {"beginRenderPass(" + rp + "," + fb + ",rect(0,0,4,4),colors=[(1,0,0,1),(0,1,0,1)],depth=1,stencil=0,secondary=null)"},
       false},
      {"cb.beginRenderPass(rp, fb, {x: 0, y: 0, width: 4, height: 4}, [new gfx.Color(1, 0, 0, 1)], 1, 0)", {}, true},
      {"cb.beginRenderPass(rp, fb, {x: 0, y: 0, width: 4, height: 4}, new gfx.Color(1, 0, 0, 1), 1, 0)", {}, true},
      {"cb.beginRenderPass(null, fb, {x: 0, y: 0, width: 4, height: 4}, [], 1, 0)", {}, true},
      {"cb.beginRenderPass(rp, undefined, {x: 0, y: 0, width: 4, height: 4}, [], 1, 0)", {}, true},
      {"cb.beginRenderPass(rp, fb, {x: 0, y: 0, width: 4, height: 4}, [{}, {}], 1, 0, [])",
       {"beginRenderPass(" + rp + "," + fb + ",rect(0,0,4,4),colors=[(0,0,0,0),(0,0,0,0)],depth=1,stencil=0,secondary=null)"},
       false},
      {"cb.beginRenderPass(rp, fb, {x: 0, y: 0, width: 4, height: 4}, [{}, {}], 1, 0, [null])", {}, true},
      {"cb.beginRenderPass(rp, fb, {x: 0, y: 0, width: 4, height: 4}, null, 1, 0, null, 2)", {}, true},
      {"cb.beginRenderPass(rp, fb, {x: 0, y: 0, width: 4, height: 4}, [], 1)", {}, true},
      {"cb.pipelineBarrier(gb)", {"pipelineBarrier(general,buffers=null,bufferBarriers=null,textures=null,textureBarriers=null)"},
       false},
      {"cb.pipelineBarrier(gb, [bb], [buf], [], [])",
       {"pipelineBarrier(general,buffers=[" + std::string("buf") + "1],bufferBarriers=1,textures=null,textureBarriers=null)"},
       false},
      {"cb.pipelineBarrier(gb, [bb, bb], [buf], [], [])", {}, true},
      {"cb.pipelineBarrier(gb, [], [], [tb], [])", {}, true},
      {"cb.pipelineBarrier(gb, null, null, 0, null, null, 0)",
       {"pipelineBarrier(general,buffers=null,bufferBarriers=null,textures=null,textureBarriers=null)"}, false},
      {"cb.pipelineBarrier(gb, null, null, 2, null, null, 0)", {}, true},
      {"cb.pipelineBarrier(gb, [bb], null, 0, null, null, 0)", {}, true},
      {"cb.copyTexture(tex0, tex1, null, 0)", {"copyTexture(tex1,tex2,[])"}, false},
      {"cb.copyTexture(tex0, tex1, new gfx.TextureCopy(), 2)", {}, true},
      {"cb.copyTexture(tex0, tex1, null, 1)", {}, true},
      {"cb.copyTexture(null, tex1, null, 0)", {}, true},
      {"cb.blitTexture(tex0, tex1, new gfx.TextureBlit(), 3, 1)", {}, true},
      {"cb.blitTexture(tex0, tex1, [], 1)", {"blitTexture(tex1,tex2,[],filter=1)"}, false},
      {"cb.beginQuery(pool, 3); cb.endQuery(pool, 3); cb.resetQueryPool(pool); cb.completeQueryPool(pool)",
       {"beginQuery(qp2,3)", "endQuery(qp2,3)", "resetQueryPool(qp2)", "completeQueryPool(qp2)"}, false},
      {"cb.beginQuery(null, 3)", {}, true},
      {"cb.customCommand(42)", {}, true},
      {"cb.customCommand({})", {}, true},
      {"cb.customCommand(null)", {"customCommand"}, false},
  };
  for (const Row& r : rows) {
    clearAll();
    run(r.script);
    EXPECT_EQ(recorded(), r.recorded) << r.script;
    Lines got = lines();
    const bool failed = !got.empty() && got.back().rfind("E/ [ERROR] Failed to invoke js_qn_gfx_CommandBuffer_", 0) == 0;
    EXPECT_EQ(failed, r.refused) << r.script << "\n" << ::testing::PrintToString(got);
  }
}

// The refusal reasons and the overload failures as logged.
TEST_F(GfxDeviceObjectsTest, RefusalsNameTheirReasonAndOverloadsReportLikeTheirFamily) {
  clearAll();
  run("cb.bindDescriptorSet(0, ds, 3, new Uint32Array([4, 8]))");
  EXPECT_EQ(lines(), (Lines{"E/ [warn] js_qn_gfx_CommandBuffer_bindDescriptorSet__SWIG_0: an offset block shorter "
                            "than its count; nothing done",
                            "jsb: ERROR: File bindings/auto/jsb_gfx_auto: Line: #, Function: "
                            "js_qn_gfx_CommandBuffer_bindDescriptorSet__SWIG_0",
                            "Error processing arguments",
                            "E/ [ERROR] Failed to invoke js_qn_gfx_CommandBuffer_bindDescriptorSet"}));
  clearAll();
  run("cb.bindDescriptorSet(0, ds, 1, {})");
  // The count was right: the refused argument is named and no count line follows.
  EXPECT_EQ(lines(), (Lines{"jsb: ERROR: File bindings/auto/jsb_gfx_auto: Line: #, Function: "
                            "js_qn_gfx_CommandBuffer_bindDescriptorSet__SWIG_0",
                            "Error processing arguments",
                            "E/ [ERROR] Failed to invoke js_qn_gfx_CommandBuffer_bindDescriptorSet"}));
  const std::vector<std::string> said = log.lines();
  EXPECT_NE(std::find_if(said.begin(), said.end(),
                         [](const std::string& t) {
                           return t.rfind("Error processing arguments: argument 4 must be an ArrayBuffer, a typed array "
                                          "or native data, not an object (called at ",
                                          0) == 0;
                         }),
            said.end());
  // A single Color where the pass has one colour attachment: the list form fails, the single form runs.
  run("var rp1 = dev.createRenderPass({colorAttachments: [new gfx.ColorAttachment()]});"
      "var fb1 = dev.createFramebuffer({renderPass: rp1, colorTextures: [tex0]});");
  clearAll();
  run("var blue = new gfx.Color(); blue.z = 1; blue.w = 1;"
      "cb.beginRenderPass(rp1, fb1, {x: 0, y: 0, width: 4, height: 4}, blue, 1, 0)");
  ASSERT_EQ(recorded().size(), 1U);
  EXPECT_NE(recorded()[0].find("colors=[(0,0,1,1)]"), std::string::npos) << recorded()[0];
  Lines got = lines();
  ASSERT_GE(got.size(), 3U);
  EXPECT_EQ(got[1], "jsb: ERROR: File bindings/auto/jsb_gfx_auto: Line: #, Function: "
                    "js_qn_gfx_CommandBuffer_beginRenderPass__SWIG_2");
  clearAll();
  run("cb.beginRenderPass(rp1, fb1, {x: 0, y: 0, width: 4, height: 4}, null, 1)");
  EXPECT_EQ(lines(), (Lines{"[SE_ERROR]  (bindings/auto/jsb_gfx_auto, #): wrong number of arguments: 5",
                            "E/ [ERROR] Failed to invoke js_qn_gfx_CommandBuffer_beginRenderPass"}));
  EXPECT_TRUE(recorded().empty());
}

// A custom command recorded for another thread calls its function on the script thread only, and the
// function's last hold is dropped there too.
TEST_F(GfxDeviceObjectsTest, CustomCommandsRunOnTheScriptThread) {
  run("var seen = []; cb.customCommand(function(p) { seen.push(p !== undefined && this === cb); });");
  EXPECT_EQ(str("seen.join()"), "true");  // the recording back end runs it at once, on this thread
  // The same callable, run by another thread, waits for the script thread.
  std::function<void(void*)> fn;
  ASSERT_TRUE(sevalue_to_native(run("(function(p) { seen.push('posted:' + (this === cb)); })"), &fn,
                                run("cb").toObject()));
  std::thread([moved = std::move(fn)]() mutable {
    moved(reinterpret_cast<void*>(0x10));
    moved = nullptr;  // the last hold, released off the script thread
  }).join();
  EXPECT_EQ(str("seen.join()"), "true");
  EXPECT_GE(qn::kit::runPostedCalls(), 1U);
  EXPECT_EQ(str("seen.join()"), "true,posted:true");
}

// Descriptor binds: the layout's bindings and counts bound what is taken; null buffers and textures are
// refused, a null sampler clears; the JSB forms answer the dirty flag.
TEST_F(GfxDeviceObjectsTest, DescriptorBindsAreCheckedAndReportTheDirtyFlag) {
  auto* ds = static_cast<qn::gfx::DescriptorSet*>(native("ds"));
  ASSERT_NE(ds, nullptr);
  EXPECT_TRUE(yes("ds.bindBufferJSB(0, buf, 0)"));
  run("ds.update()");
  EXPECT_FALSE(yes("ds.bindBufferJSB(0, buf, 0)"));
  EXPECT_TRUE(yes("ds.getBuffer(0) === buf && ds.getBuffer(0, 0) === buf && ds.getBuffer(9) === null"));
  struct Row {
    const char* script;
    bool refused;
  };
  const Row rows[] = {
      {"ds.bindBuffer(5, buf)", true},            // no binding 5
      {"ds.bindBuffer(0, buf, 1)", true},         // binding 0 holds one descriptor
      {"ds.bindTexture(1, tex0, 2)", true},       // binding 1 holds two
      {"ds.bindTexture(1, tex0, 1)", false},
      {"ds.bindTexture(1, null, 0)", true},
      {"ds.bindBuffer(0, undefined)", true},
      {"ds.bindBufferJSB(0, null, 0)", true},
      {"ds.bindTextureJSB(1, tex1, 0, 0)", false},
      {"ds.bindSampler(1, dev.getSampler({}), 0)", false},
      {"ds.bindSampler(1, null)", false},         // clears
      {"ds.bindSamplerJSB(3, null, 0)", true},
      {"ds.bindSampler(1, null, 0, 0)", true},    // count
  };
  for (const Row& r : rows) {
    clearLog();
    run(r.script);
    Lines got = lines();
    const bool failed = !got.empty() && got.back().rfind("E/ [ERROR] Failed to invoke", 0) == 0;
    EXPECT_EQ(failed, r.refused) << r.script << ::testing::PrintToString(got);
  }
  EXPECT_EQ(ds->getBuffer(0, 0), buffer);
  EXPECT_EQ(ds->getTexture(1, 0), textures[1]);
  EXPECT_EQ(ds->getTexture(1, 1), textures[0]);
  EXPECT_EQ(ds->getSampler(1, 0), nullptr);
  EXPECT_TRUE(yes("ds.layout === dsl && ds.getSampler(1) === null"));
  EXPECT_EQ(str("JSON.stringify(dsl.bindings.map(function(b) { return b.count; }))"), "[1,2]");
  EXPECT_TRUE(yes("dsl.bindings !== dsl.bindings && dsl.bindings[0] !== dsl.bindings[0]"));
  EXPECT_EQ(num("dsl.getDescriptorCount()"), 3);
}

// Ownership: a created query pool goes with its wrapper; the device's pool and cached samplers outlive
// theirs; one reference per intrusive wrapper; wrappers of objects the device deletes are detached.
TEST_F(GfxDeviceObjectsTest, OwnershipFollowsTheMemberThatHandedTheObjectOut) {
  const size_t before = device->log()->size();
  run("var made = dev.createQueryPool({maxQueryObjects: 7}); var poolLabel = made.getMaxQueryObjects();");
  EXPECT_EQ(num("poolLabel"), 7);
  const std::string pl = labelOfLast("init(max=7");
  run("made = null;");
  collectAll();
  EXPECT_GE(device->log()->indexOf(pl + ".delete"), static_cast<int>(before));
  // The device's own pool is never deleted by a wrapper.
  qn::gfx::QueryPool* own = device->getQueryPool();
  run("var own = dev.getQueryPool(); own = null;");
  collectAll();
  EXPECT_EQ(device->getQueryPool(), own);
  EXPECT_EQ(device->log()->indexOf(labelOfLast("init(max=32767") + ".delete"), -1);
  // A cached sampler outlives its wrapper; the next wrapper stands for the same sampler.
  run("var s1 = dev.getSampler({addressU: 1}); var h1 = s1.hash; var again = dev.getSampler({addressU: 1});");
  EXPECT_TRUE(yes("s1 === again"));
  auto* sampler = static_cast<qn::gfx::Sampler*>(native("s1"));
  run("s1 = again = null;");
  collectAll();
  EXPECT_EQ(native("dev.getSampler({addressU: 1})"), sampler);
  // One reference per intrusive wrapper.
  const uint32_t refs = textures[0]->getRefCount();
  EXPECT_TRUE(yes("fb.colorTextures[0] === tex0 && fb.colorTextures !== fb.colorTextures"));
  EXPECT_EQ(textures[0]->getRefCount(), refs);
  // The device deletes its cached objects: their wrappers let go and do nothing afterwards.
  run("var kept = dev.getSampler({addressV: 2}); var keptBarrier = dev.getGeneralBarrier({prevAccesses: 4});"
      "var keptHash = kept.hash; var keptInfo = kept.info; var keptBarrierInfo = keptBarrier.info;");
  EXPECT_NE(native("kept"), nullptr);
  EXPECT_TRUE(yes("keptInfo.addressV === 2 && keptBarrierInfo.prevAccesses === 4"));
  device->destroy();
  EXPECT_EQ(native("kept"), nullptr);
  EXPECT_EQ(native("keptBarrier"), nullptr);
  EXPECT_TRUE(yes("kept.hash === undefined && kept.info === undefined && keptBarrier.hash === undefined"));
  // The views of their records went with them: they read nothing and write nowhere.
  EXPECT_EQ(native("keptInfo"), nullptr);
  run("keptInfo.addressV = 1; keptBarrierInfo.prevAccesses = 8;");
  EXPECT_TRUE(yes("keptInfo.addressV === undefined && keptBarrierInfo.prevAccesses === undefined"));
  ASSERT_TRUE(device->initialize(qn::gfx::DeviceInfo()));
}

// Swapchains: creation appends to the device's list, collecting the owning wrapper deletes the swapchain
// and takes it off the list; a window handle the host never issued never reaches the back end.
TEST_F(GfxDeviceObjectsTest, SwapchainsLeaveTheDeviceListWithTheirOwner) {
  run("var sc = dev.createSwapchain({windowId: 3, width: 8, height: 6});");
  EXPECT_EQ(num("dev.getSwapchains().length"), 1);
  EXPECT_TRUE(yes("dev.getSwapchains()[0] === sc && sc.getWindowId() === 3"));
  EXPECT_EQ(num("sc.width * 100 + sc.height"), 806);
  const std::string scl = labelOfLast("init(window=3");
  clearAll();
  run("sc.createSurface(123456)");
  EXPECT_EQ(device->log()->indexOf(scl + ".createSurface"), -1);
  EXPECT_TRUE(yes("sc.getWindowHandle() === undefined"));
  static int issued = 0;
  qn::gfx::registerNativeHandle(&issued);
  se::Value handle;
  handle.setDouble(static_cast<double>(reinterpret_cast<uintptr_t>(&issued)));
  give("issued", handle);
  run("sc.createSurface(issued)");
  EXPECT_NE(device->log()->indexOf(scl + ".createSurface"), -1);
  EXPECT_EQ(num("Number(sc.getWindowHandle())"), handle.toDouble());
  run("sc.destroySurface()");
  EXPECT_TRUE(yes("sc.getWindowHandle() === undefined"));
  qn::gfx::unregisterNativeHandle(&issued);
  clearLog();
  run("sc.createSurface(null)");
  EXPECT_EQ(lines().front(), "E/ [warn] failed to convert to void *");
  run("sc = null;");
  collectAll();
  EXPECT_TRUE(device->getSwapchains().empty());
  EXPECT_NE(device->log()->indexOf(scl + ".delete"), -1);
  EXPECT_EQ(num("dev.getSwapchains().length"), 0);
}

// Live views write through and keep their owner alive; list getters give fresh copies.
TEST_F(GfxDeviceObjectsTest, LiveViewsWriteThroughAndKeepTheirOwnerAlive) {
  run("ia.drawInfo = {instanceCount: 2};");
  EXPECT_EQ(str("[ia.vertexCount, ia.instanceCount].join()"), "0,2");
  run("ia.vertexCount = 6;");
  EXPECT_EQ(num("ia.drawInfo.vertexCount"), 6);
  run("ia.drawInfo.vertexCount = 9;");
  EXPECT_EQ(num("ia.vertexCount"), 9);
  run("ia.vertexOffset = -1;");
  EXPECT_EQ(str("ia.vertexOffset + ' ' + ia.drawInfo.vertexOffset"), "4294967295 -1");
  EXPECT_TRUE(yes("ia.drawInfo === ia.drawInfo && ia.attributes !== ia.attributes"));
  EXPECT_TRUE(yes("ia.vertexBuffers[0] === buf && ia.indexBuffer === null"));
  // The views outlive every script reference to their owners.
  auto* ia = static_cast<qn::gfx::InputAssembler*>(native("ia"));
  run("var pso = dev.createPipelineState({renderPass: rp}); var blend = pso.blendState; var ras = pso.rasterizerState;"
      "var di = ia.drawInfo; var info = tex0.info;"
      "pso = null; ia = null;");
  collectAll();
  run("blend.isA2C = true; ras.cullMode = 0; di.firstIndex = 5; info.width = 4;");
  EXPECT_EQ(ia->getDrawInfo().firstIndex, 5U);
  EXPECT_EQ(str("String(blend.isA2C) + ras.cullMode + di.firstIndex"), "105");
  EXPECT_EQ(textures[0]->getInfo().width, 4U);
  // Render pass attachments: copies in a list, the depth-stencil attachment as a view.
  EXPECT_TRUE(yes("rp.getColorAttachments() !== rp.getColorAttachments() && "
                  "rp.getDepthStencilAttachment() === rp.getDepthStencilAttachment() && rp.getColorAttachments().length === 2"));
}

// Hashes from script against the engine's, and the sampler description's round trip through its hash.
TEST_F(GfxDeviceObjectsTest, StaticHashesMatchTheEnginesAndSamplerHashesRoundTrip) {
  qn::gfx::SamplerInfo si;
  si.addressU = qn::gfx::Address::MIRROR;
  si.maxAnisotropy = 4;
  EXPECT_EQ(num("gfx.Sampler.computeHash({addressU: 1, maxAnisotropy: 4})"), qn::gfx::Sampler::computeHash(si));
  qn::gfx::BufferInfo bi;
  bi.size = 16;
  EXPECT_EQ(num("gfx.Buffer.computeHash({size: 16})"), qn::gfx::Buffer::computeHash(bi));
  qn::gfx::TextureInfo ti;
  ti.width = 9;
  EXPECT_EQ(num("gfx.Texture.computeHash({width: 9})"), qn::gfx::Texture::computeHash(ti));
  qn::gfx::GeneralBarrierInfo gi;
  gi.prevAccesses = qn::gfx::AccessFlagBit::TRANSFER_WRITE;
  EXPECT_EQ(num("gfx.GeneralBarrier.computeHash({prevAccesses: " + std::to_string(qn::gfx::toNumber(gi.prevAccesses)) + "})"),
            qn::gfx::GeneralBarrier::computeHash(gi));
  EXPECT_EQ(num("gfx.Framebuffer.computeHash({renderPass: rp, colorTextures: [tex0, tex1]})"),
            num("gfx.Framebuffer.computeHash({renderPass: rp, colorTextures: [tex0, tex1]})"));
  EXPECT_NE(num("gfx.Framebuffer.computeHash({renderPass: rp, colorTextures: [tex0]})"),
            num("gfx.Framebuffer.computeHash({renderPass: rp, colorTextures: [tex1]})"));
  // Round trips through the packed key.
  for (const char* desc : {"{}", "{minFilter: 1, magFilter: 2, mipFilter: 1, addressU: 3, addressV: 2, addressW: 1, "
                                 "maxAnisotropy: 8, cmpFunc: 3}"}) {
    EXPECT_TRUE(yes(std::string("(function() { var d = ") + desc +
                    "; var h = gfx.Sampler.computeHash(d); var u = gfx.Sampler.unpackFromHash(h);"
                    " return u instanceof gfx.SamplerInfo && gfx.Sampler.computeHash(u) === h; })()"))
        << desc;
  }
  // A script-made sampler is outside the device's cache, with its description and hash.
  EXPECT_TRUE(yes("var s = new gfx.Sampler({}); s.info.minFilter === 2 && s.info.cmpFunc === 7 && "
                  "s.hash === gfx.Sampler.computeHash({}) && s !== dev.getSampler({})"));
  clearLog();
  run("new gfx.GeneralBarrier()");
  EXPECT_EQ(lines().front(), "[SE_ERROR]  (bindings/auto/jsb_gfx_auto, #): wrong number of arguments: 0, was expecting 1");
  EXPECT_TRUE(yes("var b = new gfx.BufferBarrier(); b.getHash() === undefined"));
  EXPECT_TRUE(yes("gfx.Texture.computeHash({externalRes: true}) === gfx.Texture.computeHash(new gfx.TextureViewInfo())"));
}

// The device's members: creators, counters, features outside the tables, the list forms and their
// pointer-and-count forms.
TEST_F(GfxDeviceObjectsTest, DeviceMembersAndTheirForms) {
  EXPECT_TRUE(yes("dev.queue === dev.queue && dev.queue instanceof gfx.Queue && dev.commandBuffer instanceof gfx.CommandBuffer"));
  EXPECT_TRUE(yes("dev.capabilities === dev.capabilities && dev.bindingMappingInfo() === dev.bindingMappingInfo()"));
  EXPECT_EQ(num("dev.createQueue({}).type"), 0);
  struct Row {
    const char* script;
    const char* deviceLine;  // the device's log line, or "" for none
    bool refused;
  };
  const Row rows[] = {
      {"dev.flushCommands(undefined)", "device.flushCommands([])", false},
      {"dev.flushCommands([cb])", nullptr, false},
      {"dev.flushCommands([cb, null])", "", true},
      {"dev.flushCommands(null, 0)", "device.flushCommands([])", false},
      {"dev.flushCommands(null, 2)", "", true},
      {"dev.flushCommands([cb], 0)", "", true},
      {"dev.acquire([])", "device.acquire([])", false},
      {"dev.acquire(undefined, 0)", "device.acquire([])", false},
      {"dev.enableAutoBarrier(0)", "device.enableAutoBarrier(false)", false},
      {"dev.enableAutoBarrier(2)", "device.enableAutoBarrier(true)", false},
      {"dev.enableAutoBarrier(null)", "device.enableAutoBarrier(false)", false},
      {"dev.getQueryPoolResults(null)", "", false},
      {"dev.queue.submit(null)", nullptr, false},
      {"dev.queue.submit([cb, undefined])", "", true},
      {"dev.queue.submit(null, 1)", "", true},
      {"dev.queue.submit([cb], 1, 2)", "", true},
  };
  for (const Row& r : rows) {
    clearAll();
    run(r.script);
    if (r.deviceLine != nullptr) {
      Lines deviceLines = device->log()->linesStartingWith("device.");
      Lines queueLines = device->log()->linesStartingWith(labelOfLast("init(type=0").empty() ? "q" : "q");
      if (std::string(r.deviceLine).empty()) {
        EXPECT_TRUE(deviceLines.empty()) << r.script << ::testing::PrintToString(deviceLines);
      } else {
        EXPECT_EQ(deviceLines, Lines{r.deviceLine}) << r.script;
      }
      (void)queueLines;
    }
    Lines got = lines();
    const bool failed = !got.empty() && got.back().rfind("E/ [ERROR] Failed to invoke", 0) == 0;
    EXPECT_EQ(failed, r.refused) << r.script << ::testing::PrintToString(got);
  }
  clearLog();
  EXPECT_FALSE(yes("dev.hasFeature(100000)"));
  EXPECT_EQ(num("dev.getFormatFeatures(100000)"), 0);
  ASSERT_EQ(lines().size(), 2U);
  EXPECT_EQ(lines()[0].rfind("E/ [warn] hasFeature: feature 100000 is outside", 0), 0U);
  EXPECT_EQ(num("dev.numDrawCalls + dev.numTris"), 0);
  EXPECT_TRUE(yes("typeof dev.deviceName === 'string' && typeof dev.renderer === 'string' && "
                  "dev.memoryStatus instanceof gfx.MemoryStatus"));
}

// The device manager: the process-wide device when there is one (the same script object while it lives);
// else the Metal device in the agent while the switch is on; the empty device once that fails.
TEST_F(GfxDeviceObjectsTest, DeviceManagerCreateAlongItsThreePaths) {
  ASSERT_EQ(qn::gfx::Device::getInstance(), device);
  EXPECT_TRUE(yes("gfx.DeviceManager.create() === dev && gfx.DeviceManager.create(new gfx.DeviceInfo()) === dev"));
  clearLog();
  EXPECT_FALSE(yes("gfx.DeviceManager.create(1, 2) !== undefined"));
  EXPECT_EQ(lines().front(), "[SE_ERROR]  (bindings/auto/jsb_gfx_auto, #): wrong number of arguments: 2");
  EXPECT_TRUE(yes("new gfx.DeviceManager(1, 2, 3) instanceof gfx.DeviceManager"));
  // Without a device: the creator's device, wrapped in the agent while the switch is on.
  run("dev = null;");
  collectAll();
  const auto savedCreator = qn::gfx::DeviceManager::metalDeviceCreator;
  const bool savedSwitch = qn::gfx::DeviceManager::useDeviceThread;
  qn::gfx::Device* mine = device;
  device = nullptr;
  // Our device stays alive (its owner reference) but stops being the process-wide one.
  struct Restore {
    qn::gfx::DeviceManager::DeviceCreator creator;
    bool agent;
    ~Restore() {
      qn::gfx::DeviceManager::metalDeviceCreator = creator;
      qn::gfx::DeviceManager::useDeviceThread = agent;
    }
  } restore{savedCreator, savedSwitch};
  // Paths two and three need no device of the process: run them after ours is gone.
  mine->destroy();
  mine->release();
  ASSERT_EQ(qn::gfx::Device::getInstance(), nullptr);
  qn::gfx::DeviceManager::metalDeviceCreator = []() -> qn::gfx::Device* { return new RecordingDevice(); };
  qn::gfx::DeviceManager::useDeviceThread = true;
  se::Object* made = object("gfx.DeviceManager.create()");
  ASSERT_NE(made, nullptr);
  auto* agent = dynamic_cast<qn::gfx::DeviceAgent*>(static_cast<qn::gfx::Device*>(made->getPrivateData()));
  EXPECT_NE(agent, nullptr);
  EXPECT_TRUE(yes("gfx.DeviceManager.create() instanceof gfx.Device"));
  qn::gfx::Device* created = qn::gfx::Device::getInstance();
  held.setUndefined();
  collectAll();
  created->destroy();
  created->release();
  // A creator that fails: the switch goes off and the empty device is made.
  qn::gfx::DeviceManager::metalDeviceCreator = []() -> qn::gfx::Device* {
    auto* d = new RecordingDevice();
    d->failInit(true);
    return d;
  };
  made = object("gfx.DeviceManager.create()");
  ASSERT_NE(made, nullptr);
  EXPECT_FALSE(qn::gfx::DeviceManager::useDeviceThread);
  EXPECT_EQ(str("gfx.DeviceManager.create().deviceName === undefined ? '' : typeof gfx.DeviceManager.create().deviceName"),
            "string");
  qn::gfx::Device* empty = qn::gfx::Device::getInstance();
  EXPECT_EQ(dynamic_cast<RecordingDevice*>(empty), nullptr);
  held.setUndefined();
  collectAll();
  engine->cleanup();
  empty->destroy();
  empty->release();
  // TearDown's device: a fresh one.
  device = new RecordingDevice();
  ASSERT_TRUE(device->initialize(qn::gfx::DeviceInfo()));
  engine->addRegisterCallback(register_all_gfx);
  engine->start();
}

// The module: 85 classes in order, the graphics objects under the base's prototype, the four prototypes
// the hand-written additions extend, and every class's members installed.
TEST_F(GfxDeviceObjectsTest, RegistrationKeepsThePrototypesTheHandWrittenAdditionsExtend) {
  EXPECT_EQ(num("Object.keys(gfx).length"), 85);
  for (se::Object* proto : {js_qn_gfx_Device_proto, js_qn_gfx_Buffer_proto, js_qn_gfx_CommandBuffer_proto,
                            js_qn_gfx_Texture_proto}) {
    ASSERT_NE(proto, nullptr);
  }
  EXPECT_TRUE(yes("gfx.GFXObject.prototype.isPrototypeOf(gfx.CommandBuffer.prototype) && "
                  "gfx.GFXObject.prototype.isPrototypeOf(gfx.BufferBarrier.prototype) && "
                  "!gfx.GFXObject.prototype.isPrototypeOf(gfx.DeviceManager.prototype)"));
  // The inherited accessors read through every derived wrapper.
  EXPECT_TRUE(yes("cb.objectID > 0 && tex0.objectID === " + std::to_string(textures[0]->getObjectID()) +
                  " && gfx.GFXObject.getObjectID(null) === 0 && gfx.GFXObject.getObjectID(tex0) === tex0.objectID"));
  EXPECT_TRUE(yes("var a = new gfx.GFXObject(5), b = new gfx.GFXObject(5);"
                  "a.objectType === 5 && a.typedID === 0 && b.objectID > a.objectID"));
  // Objects made by a script `new` of a class without a constructor do nothing.
  EXPECT_TRUE(yes("var x = new gfx.CommandBuffer(); x.begin(); x.numDrawCalls === undefined"));
}

}  // namespace
