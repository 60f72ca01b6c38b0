// The device agent: threaded and direct operation give the same effects, frames are paced, destruction
// follows every earlier use, read-backs wait for their data.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <thread>
#include <algorithm>

#include "AgentRig.h"
#include "renderer/gfx-agent/GFXAgentMessages.h"

namespace qn {
namespace gfx {
namespace {

using test::AgentRig;
using test::LogCapture;
using test::RecordingBuffer;
using test::RecordingTexture;

// One frame of typical engine work: resources, a pass, a pipeline, descriptor sets, recording, submit.
void runFrame(Device* device) {
  // Everything below goes through the Device interface, so the same calls can be made on a
  // threaded and on a direct agent and their logs compared.
  BufferInfo vbInfo;
  vbInfo.usage = BufferUsageBit::VERTEX | BufferUsageBit::TRANSFER_DST;
  vbInfo.memUsage = MemoryUsageBit::DEVICE;
  // 48 bytes at a stride of 16 make three vertices, the vc=3 expected in the logged draw.
  vbInfo.size = 48;
  vbInfo.stride = 16;
  IntrusivePtr<Buffer> vb = device->createBuffer(vbInfo);
  float vertices[12] = {0, 1, 0, 1, 1, 0, 0, 1, 0, 0, 1, 1};
  // The array is local to this function, which can return before the device thread gets to the
  // update. The same holds for the uniforms and texels below.
  vb->update(vertices, sizeof(vertices));

  BufferInfo uboInfo;
  uboInfo.usage = BufferUsageBit::UNIFORM | BufferUsageBit::TRANSFER_DST;
  uboInfo.size = 64;
  uboInfo.flags = BufferFlagBit::ENABLE_STAGING_WRITE;
  IntrusivePtr<Buffer> ubo = device->createBuffer(uboInfo);
  uint8_t uniforms[64];
  for (int i = 0; i < 64; ++i) uniforms[i] = static_cast<uint8_t>(i);
  // write() fills the buffer's staging memory and flush() passes it on; the back end sees this as
  // the buf2.update(64) checked later.
  ubo->write(uniforms, 0, 64);
  ubo->flush();

  TextureInfo texInfo;
  texInfo.usage = TextureUsageBit::SAMPLED | TextureUsageBit::TRANSFER_DST;
  texInfo.format = Format::RGBA8;
  texInfo.width = 2;
  texInfo.height = 2;
  IntrusivePtr<Texture> texture = device->createTexture(texInfo);
  uint8_t texels[16];
  for (int i = 0; i < 16; ++i) texels[i] = static_cast<uint8_t>(100 + i);
  const uint8_t* sources[] = {texels};
  BufferTextureCopy region;
  region.texExtent = {2, 2, 1};
  // The 2 x 2 region of four-byte texels takes exactly the 16 bytes of the array. There is one
  // source pointer for the one region.
  device->copyBuffersToTexture(sources, texture, &region, 1);

  RenderPassInfo rpInfo;
  rpInfo.colorAttachments.resize(1);
  rpInfo.colorAttachments[0].format = Format::RGBA8;
  rpInfo.subpasses.resize(1);
  rpInfo.subpasses[0].colors = {0};
  IntrusivePtr<RenderPass> pass = device->createRenderPass(rpInfo);
  // Starts from the sampled texture's description and keeps its RGBA8 format, which has to match
  // the render pass's colour attachment. The 8 x 8 size matches the render area used below.
  TextureInfo targetInfo = texInfo;
  targetInfo.usage = TextureUsageBit::COLOR_ATTACHMENT;
  targetInfo.width = targetInfo.height = 8;
  IntrusivePtr<Texture> target = device->createTexture(targetInfo);
  FramebufferInfo fbInfo;
  fbInfo.renderPass = pass;
  fbInfo.colorTextures = {target};
  IntrusivePtr<Framebuffer> fb = device->createFramebuffer(fbInfo);

  DescriptorSetLayoutInfo layoutInfo;
  layoutInfo.bindings.resize(2);
  layoutInfo.bindings[0] = {0, DescriptorType::DYNAMIC_UNIFORM_BUFFER, 1, ShaderStageFlagBit::VERTEX, {}};
  layoutInfo.bindings[1] = {1, DescriptorType::SAMPLER_TEXTURE, 1, ShaderStageFlagBit::FRAGMENT, {}};
  IntrusivePtr<DescriptorSetLayout> layout = device->createDescriptorSetLayout(layoutInfo);
  IntrusivePtr<DescriptorSet> set = device->createDescriptorSet(DescriptorSetInfo{layout});
  set->bindBuffer(0, ubo);
  set->bindTexture(1, texture);
  set->bindSampler(1, device->getSampler(SamplerInfo()));
  // The bindings made above are applied by update(), so it comes after all of them and before the
  // set is used in a command.
  set->update();
  IntrusivePtr<PipelineLayout> pipelineLayout = device->createPipelineLayout(PipelineLayoutInfo{{layout}});

  ShaderInfo shaderInfo;
  shaderInfo.name = "unlit";
  shaderInfo.stages = {{ShaderStageFlagBit::VERTEX, "void main() {}"}, {ShaderStageFlagBit::FRAGMENT, "void main() {}"}};
  IntrusivePtr<Shader> shader = device->createShader(shaderInfo);
  PipelineStateInfo psoInfo;
  psoInfo.shader = shader;
  psoInfo.pipelineLayout = pipelineLayout;
  psoInfo.renderPass = pass;
  IntrusivePtr<PipelineState> pso = device->createPipelineState(psoInfo);
  InputAssemblerInfo iaInfo;
  iaInfo.vertexBuffers = {vb};
  IntrusivePtr<InputAssembler> ia = device->createInputAssembler(iaInfo);

  device->frameSync();
  CommandBuffer* cb = device->getCommandBuffer();
  cb->begin();
  Color clear{0.25F, 0.5F, 0.75F, 1.F};
  // The clear colour is passed by pointer to a local, so the values in the logged line also show
  // that they survived until the replay.
  cb->beginRenderPass(pass, fb, Rect{0, 0, 8, 8}, &clear, 1.F, 0);
  cb->setViewport(Viewport{0, 0, 8, 8, 0.F, 1.F});
  cb->bindPipelineState(pso);
  // One offset for the one dynamic uniform buffer in the layout, binding 0.
  uint32_t offsets[] = {0};
  cb->bindDescriptorSet(0, set, 1, offsets);
  cb->bindInputAssembler(ia);
  cb->draw(ia);
  cb->insertMarker(MarkerInfo{"after draw", Color{1, 0, 0, 1}});
  cb->endRenderPass();
  cb->end();
  // Recorded commands are handed over by the flush, so it comes before the submit that refers to
  // them and the present that ends the frame.
  device->flushCommands({cb});
  device->getQueue()->submit({cb});
  device->present();

  // Objects are destroyed in exact reverse order of creation, so users go before what they use. In
  // threaded operation the device thread may not have run the frame yet, so these calls also test
  // that destruction is deferred behind it.
  ia->destroy();
  pso->destroy();
  shader->destroy();
  pipelineLayout->destroy();
  set->destroy();
  layout->destroy();
  fb->destroy();
  target->destroy();
  pass->destroy();
  texture->destroy();
  ubo->destroy();
  vb->destroy();
}

TEST(DeviceAgent, ThreadedAndDirectOperationHaveTheSameEffects) {
  std::vector<std::string> threadedLines;
  std::vector<std::string> directLines;
  std::vector<uint8_t> threadedTexels;
  {
    // Each rig lives in its own block, so the first agent is gone before the second takes its
    // place as the current device. The logs compare equal only if object numbers such as buf2
    // start afresh as well.
    AgentRig rig(true);
    ASSERT_TRUE(rig.initialized);
    EXPECT_TRUE(rig.agent->isMultithreaded());
    runFrame(rig.agent);
    rig.agent->present();
    // Runs the destructions and releases left over from the frame before the log is copied. The
    // direct run needs no such wait, as its calls have already taken effect.
    rig.sync();
    threadedLines = rig.workLines();
  }
  {
    AgentRig rig(false);
    ASSERT_TRUE(rig.initialized);
    EXPECT_FALSE(rig.agent->isMultithreaded());
    runFrame(rig.agent);
    rig.agent->present();
    directLines = rig.workLines();
  }
  ASSERT_FALSE(threadedLines.empty());
  // Compares the whole sequence, so a line that is missing, extra or out of order fails, not only
  // one with wrong arguments.
  EXPECT_EQ(threadedLines, directLines);
  // The frame reached the back end in full, with its arguments.
  auto has = [&](const std::string& line) {
    // Matches complete lines, so each argument in the strings below counts.
    return std::find(threadedLines.begin(), threadedLines.end(), line) != threadedLines.end();
  };
  EXPECT_TRUE(has("cb1.beginRenderPass(rp1,fb1,rect(0,0,8,8),colors=[(0.25,0.5,0.75,1)],depth=1,stencil=0,secondary=null)"));
  EXPECT_TRUE(has("cb1.bindDescriptorSet(0,ds1,offsets=[0])"));
  EXPECT_TRUE(has("cb1.draw(vc=3,fv=0,ic=0,fi=0,vo=0,inst=0,fin=0)"));
  EXPECT_TRUE(has("buf2.update(64)"));
  EXPECT_TRUE(has("queue1.submit([cb1])"));
  EXPECT_TRUE(has("shader1.init(unlit)"));
}

TEST(DeviceAgent, CallsRunOnTheDeviceThreadInThreadedOperation) {
  AgentRig rig(true);
  ASSERT_TRUE(rig.initialized);
  rig.agent->frameSync();
  // Without the wait the log might not contain the call yet. Each entry carries the id of the
  // thread that wrote it, which is what the test compares.
  rig.sync();
  auto entries = rig.log->entries();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back().text, "device.frameSync");
  EXPECT_NE(entries.back().thread, std::this_thread::get_id());

  rig.agent->setMultithreaded(false);
  // No sync is needed here: in direct operation the call has run on this thread by the time it
  // returns.
  rig.agent->frameSync();
  EXPECT_EQ(rig.log->entries().back().thread, std::this_thread::get_id());
}

TEST(DeviceAgent, WrappedDeviceDescriptionIsCopied) {
  DeviceCaps caps;
  caps.maxTextureSize = 4096;
  caps.uboOffsetAlignment = 256;
  // The rig sets these capabilities on the recording device before initialising the agent, so the
  // agent can only have them from the wrapped device.
  AgentRig rig(true, caps);
  ASSERT_TRUE(rig.initialized);
  EXPECT_EQ(Device::getInstance(), rig.agent);
  EXPECT_EQ(DeviceAgent::getInstance(), rig.agent);
  EXPECT_EQ(rig.agent->getDeviceName(), "Recording");
  EXPECT_EQ(rig.agent->getCapabilities().maxTextureSize, 4096U);
  EXPECT_EQ(rig.agent->getCapabilities().uboOffsetAlignment, 256U);
  EXPECT_TRUE(rig.agent->hasFeature(Feature::INSTANCED_ARRAYS));
  EXPECT_EQ(toNumber(rig.agent->getFormatFeatures(Format::RGBA8)), 0x1FU);
  auto* queue = rig.agent->getQueue();
  auto* cb = rig.agent->getCommandBuffer();
  ASSERT_NE(queue, nullptr);
  ASSERT_NE(cb, nullptr);
  // The agent's queue and command buffer are wrappers, each pointing at the recording device's own
  // object. The command buffer also reports the wrapped object's typed id.
  EXPECT_EQ(static_cast<QueueAgent*>(queue)->getActor(), rig.recording->getQueue());
  EXPECT_EQ(static_cast<CommandBufferAgent*>(cb)->getActor(), rig.recording->getCommandBuffer());
  EXPECT_EQ(cb->getTypedID(), rig.recording->getCommandBuffer()->getTypedID());
  EXPECT_EQ(cb->getQueue(), queue);
  // Samplers are the wrapped device's, handed out unchanged.
  EXPECT_EQ(rig.agent->getSampler(SamplerInfo()), rig.recording->getSampler(SamplerInfo()));
}

TEST(DeviceAgent, FrameIndexAndPacing) {
  AgentRig rig(true);
  ASSERT_TRUE(rig.initialized);
  EXPECT_EQ(rig.agent->getCurrentIndex(), 0U);

  // Hold the device thread inside the first frame's recording.
  std::promise<void> entered;
  // The device thread stays inside the custom command until this promise is fulfilled, which lets
  // the test hold a frame open for as long as it needs.
  std::promise<void> release;
  // Shared so that the callback can hold a copy; a plain future could not be copied into it.
  std::shared_future<void> releaseFuture = release.get_future().share();
  CommandBuffer* cb = rig.agent->getCommandBuffer();
  cb->customCommand([&entered, releaseFuture](void*) {
    entered.set_value();
    releaseFuture.wait();
  });
  // The flush only queues the replay. It is the producer's first present that gets the device
  // thread going, so the wait for entered comes after the producer has started.
  rig.agent->flushCommands({cb});

  // Changed under the mutex, so the waits below cannot miss a change between testing the condition
  // and going to sleep. The presents run on their own thread because the second one blocks until
  // this thread fulfils the promise.
  std::atomic<int> presentsReturned{0};
  std::mutex m;
  std::condition_variable cv;
  // The frame producer owns the agent from here until it is joined.
  std::thread producer([&]() {
    rig.agent->present();  // first frame: returns at once
    {
      std::lock_guard<std::mutex> lock(m);
      presentsReturned = 1;
    }
    cv.notify_all();
    rig.agent->present();  // waits for the first frame's present on the device thread
    {
      std::lock_guard<std::mutex> lock(m);
      presentsReturned = 2;
    }
    cv.notify_all();
  });
  // Checks that the device thread really is inside the custom command; otherwise the pacing
  // observed below would prove nothing.
  ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  {
    std::unique_lock<std::mutex> lock(m);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return presentsReturned >= 1; }));
    // The device thread is still in frame 1, so the second present must not return.
    EXPECT_FALSE(cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return presentsReturned >= 2; }));
  }
  // The presents are queued behind the command that is being held, so none has reached the back
  // end.
  EXPECT_EQ(rig.recording->presentCount(), 0U);
  release.set_value();
  {
    std::unique_lock<std::mutex> lock(m);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return presentsReturned >= 2; }));
  }
  // Only after the join may this thread use the agent again.
  producer.join();
  // The second present waits for the first one's work and not for its own, so only one is certain
  // to have reached the back end by now.
  EXPECT_GE(rig.recording->presentCount(), 1U);
  // The index alternates between two values: two presents take it from 0 to 1 and back to 0, and
  // the third makes it 1 again.
  EXPECT_EQ(rig.agent->getCurrentIndex(), 0U);  // flipped twice
  rig.agent->present();
  EXPECT_EQ(rig.agent->getCurrentIndex(), 1U);
}

TEST(DeviceAgent, DestructionRunsAfterEveryEarlierUse) {
  AgentRig rig(true);
  ASSERT_TRUE(rig.initialized);
  BufferInfo info;
  info.usage = BufferUsageBit::VERTEX;
  info.size = 32;
  info.stride = 16;
  Buffer* buffer = rig.agent->createBuffer(info);
  // This reference is given up by release() further down, after destroy(), as is the input
  // assembler's.
  buffer->addRef();
  InputAssemblerInfo iaInfo;
  iaInfo.vertexBuffers = {buffer};
  InputAssembler* ia = rig.agent->createInputAssembler(iaInfo);
  ia->addRef();
  CommandBuffer* cb = rig.agent->getCommandBuffer();
  cb->begin();
  cb->bindInputAssembler(ia);
  cb->draw(ia);
  cb->end();
  uint8_t data[32] = {7};
  buffer->update(data, 32);
  rig.agent->flushCommands({cb});
  // The main thread lets go of everything before the device thread has seen the frame.
  ia->destroy();
  ia->release();
  buffer->destroy();
  buffer->release();
  // The flush did not wake the device thread, so even the draw is still pending while the caller
  // has already dropped its references.
  EXPECT_EQ(rig.log->indexOf("buf1.delete"), -1) << "nothing ran yet";
  rig.agent->present();
  rig.sync();
  // The vertex count is derived from the buffer: 32 bytes at a stride of 16 give vc=2.
  int draw = rig.log->indexOf("cb1.draw(vc=2,fv=0,ic=0,fi=0,vo=0,inst=0,fin=0)");
  int update = rig.log->indexOf("buf1.update(32)");
  int iaDelete = rig.log->indexOf("ia1.delete");
  int bufferDestroy = rig.log->indexOf("buf1.destroy");
  int bufferDelete = rig.log->indexOf("buf1.delete");
  // indexOf returns -1 for a line that is absent. With the draw and the update known to be
  // present, a destruction that never happened fails the order checks below.
  ASSERT_GE(draw, 0);
  ASSERT_GE(update, 0);
  EXPECT_GT(iaDelete, draw);
  EXPECT_GT(bufferDestroy, update);
  EXPECT_GT(bufferDelete, bufferDestroy);
  EXPECT_GT(bufferDelete, draw);
}

TEST(DeviceAgent, ReadBackReturnsWithTheDataInPlace) {
  // Both modes must give the same guarantee: direct operation has the data at once, while threaded
  // operation has to block inside the read-back.
  for (bool threaded : {true, false}) {
    AgentRig rig(threaded);
    ASSERT_TRUE(rig.initialized);
    TextureInfo info;
    info.format = Format::RGBA8;
    info.width = 4;
    info.height = 2;
    Texture* texture = rig.agent->createTexture(info);
    texture->addRef();
    std::vector<uint8_t> pixels(32);
    // The 4 x 2 texture takes 32 bytes, and the pattern runs from 1 to 94. It never produces 0 or
    // 0xEE, so neither a cleared source nor an untouched output byte can pass for correct data.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(3 * i + 1);
    const uint8_t* src[] = {pixels.data()};
    BufferTextureCopy region;
    region.texExtent = {4, 2, 1};
    rig.agent->copyBuffersToTexture(src, texture, &region, 1);
    std::fill(pixels.begin(), pixels.end(), 0);  // the caller may reuse its memory at once

    // Earlier work of the frame is still pending when the read-back is asked for.
    rig.agent->frameSync();
    std::vector<uint8_t> out(32, 0xEE);
    uint8_t* dst[] = {out.data()};
    rig.agent->copyTextureToBuffers(texture, dst, &region, 1);
    // Deliberately no sync before this loop: the data has to be there when copyTextureToBuffers
    // returns.
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], static_cast<uint8_t>(3 * i + 1)) << i;
    texture->destroy();
    texture->release();
  }
}

TEST(DeviceAgent, QueryResultsArriveFramesLate) {
  AgentRig rig(true);
  ASSERT_TRUE(rig.initialized);
  QueryPool* pool = rig.agent->getQueryPool();
  CommandBuffer* cb = rig.agent->getCommandBuffer();
  cb->beginQuery(pool, 5);
  // The recording back end's result for the query is the number of draws between begin and end, so
  // these two give 2, whatever their vertex counts.
  cb->draw(DrawInfo{3});
  cb->draw(DrawInfo{3});
  cb->endQuery(pool, 5);
  rig.agent->flushCommands({cb});
  // Returns without waiting. The query is still queued, so the pool has nothing for slot 5 yet.
  rig.agent->getQueryPoolResults(pool);
  EXPECT_FALSE(pool->hasResult(5)) << "the query has not run when the call returns";
  // Runs the replay and the fetch queued behind it, so a later call can find the value stored by
  // the device thread.
  rig.sync();
  rig.agent->getQueryPoolResults(pool);  // copies what the device thread stored by now
  rig.sync();
  rig.agent->getQueryPoolResults(pool);
  ASSERT_TRUE(pool->hasResult(5));
  EXPECT_EQ(pool->getResult(5), 2U);
}

TEST(DeviceAgent, SwitchingThreadingRunsPendingWorkAndLogs) {
  // Created before the rig so that it also catches what is logged while the agent initialises.
  LogCapture lines{LogCapture::wholeLines()};
  AgentRig rig(true);
  ASSERT_TRUE(rig.initialized);
  rig.sync();
  EXPECT_EQ(lines.count("[INFO]: Device thread detached.\n"), 1u);
  // A thread restarted here would log another detach line and upset the count of two at the end.
  rig.agent->setMultithreaded(true);  // already threaded: nothing happens
  rig.agent->frameSync();  // may publish what is posted (it hands consumed chunks back)
  rig.agent->frameSync();
  // Work posted and never kicked: only the switch can make the device thread see it.
  auto log = rig.log;
  // Posted straight to the agent's queue without a kick. The callback holds its own reference to
  // the log.
  ASSERT_TRUE(enqueue(rig.agent->getMessageQueue(), "TestPending", [log]() { log->add("test.pending"); }));
  EXPECT_EQ(rig.log->linesStartingWith("test.pending").size(), 0U);
  // Going direct has to drain the queue before the device thread is joined, so the checks that
  // follow need no sync.
  rig.agent->setMultithreaded(false);
  EXPECT_EQ(rig.log->linesStartingWith("device.frameSync").size(), 2U);
  EXPECT_EQ(rig.log->linesStartingWith("test.pending").size(), 1U);
  EXPECT_EQ(lines.count("[INFO]: Device thread joined.\n"), 1u);
  EXPECT_TRUE(rig.agent->getMessageQueue()->isImmediateMode());
  // The command buffer records into a queue of its own, which has to change mode together with the
  // agent's. Otherwise its commands would go on waiting for a replay while everything else ran at
  // once.
  EXPECT_TRUE(static_cast<CommandBufferAgent*>(rig.agent->getCommandBuffer())->getMessageQueue()->isImmediateMode());
  rig.agent->setMultithreaded(true);
  EXPECT_FALSE(static_cast<CommandBufferAgent*>(rig.agent->getCommandBuffer())->getMessageQueue()->isImmediateMode());
  rig.sync();
  EXPECT_EQ(lines.count("Device thread detached."), 2u);
}

TEST(DeviceAgent, FlushInDirectOperationPostsNothing) {
  AgentRig rig(false);
  ASSERT_TRUE(rig.initialized);
  CommandBuffer* cb = rig.agent->getCommandBuffer();
  cb->draw(DrawInfo{1});
  EXPECT_EQ(rig.log->linesStartingWith("cb1.draw").size(), 1U) << "direct recording reaches the back end at once";
  // The draw has already run, so a flush that replayed it would add a line to the log.
  size_t before = rig.log->size();
  rig.agent->flushCommands({cb});
  EXPECT_EQ(rig.log->size(), before);
}

TEST(DeviceAgent, FailedWrappedInitialisationStartsNoThread) {
  auto* recording = new test::RecordingDevice();
  // Set before initialize(), which is where the wrapped device is started and the failure
  // surfaces.
  recording->failInit(true);
  auto* agent = new DeviceAgent(recording);
  EXPECT_FALSE(agent->initialize(DeviceInfo()));
  EXPECT_EQ(agent->getMessageQueue(), nullptr);
  EXPECT_FALSE(agent->isMultithreaded());
  EXPECT_EQ(agent->getQueue(), nullptr);
  // Released without destroy(), because initialisation never succeeded; the rig's destructor makes
  // the same distinction.
  agent->release();
  EXPECT_EQ(DeviceAgent::getInstance(), nullptr);
  EXPECT_EQ(Device::getInstance(), nullptr);
}

TEST(DeviceAgent, DeletingACommandBufferWaitsForItsReplay) {
  AgentRig rig(true);
  ASSERT_TRUE(rig.initialized);
  CommandBufferInfo info;
  info.queue = rig.agent->getQueue();
  // The device's own command buffer is cb1 in the log, so this one appears as cb2.
  CommandBuffer* cb = rig.agent->createCommandBuffer(info);
  cb->addRef();
  auto* cbAgent = static_cast<CommandBufferAgent*>(cb);
  ASSERT_NE(cbAgent->getMessageQueue(), nullptr);
  EXPECT_FALSE(cbAgent->getMessageQueue()->isImmediateMode());
  cb->begin();
  cb->draw(DrawInfo{6});
  cb->end();
  rig.agent->flushCommands({cb});
  // Nothing has woken the device thread yet; tearing the agent down must wait for the replay.
  cb->destroy();
  // The queue is gone once destroy() returns. The draw recorded in it must therefore have run by
  // then, which is why the log is checked with no sync in between.
  EXPECT_EQ(cbAgent->getMessageQueue(), nullptr);
  int draw = rig.log->indexOf("cb2.draw(vc=6,fv=0,ic=0,fi=0,vo=0,inst=0,fin=0)");
  EXPECT_GE(draw, 0);
  cb->release();
  // The wrapped command buffer is destroyed and deleted by work posted to the device thread, so
  // those lines are certain to be there only after this wait.
  rig.sync();
  EXPECT_GT(rig.log->indexOf("cb2.destroy"), draw);
  EXPECT_GT(rig.log->indexOf("cb2.delete"), rig.log->indexOf("cb2.destroy"));
  EXPECT_GE(rig.log->indexOf("cb2.init(queue1)"), 0);
}

TEST(DeviceAgent, DestroyWaitsForTheDeviceThread) {
  // Shares ownership of the log, so that it can be read after the rig and its recording device are
  // gone.
  std::shared_ptr<test::CallLog> log;
  {
    AgentRig rig(true);
    ASSERT_TRUE(rig.initialized);
    log = rig.log;
    rig.agent->frameSync();
    CommandBuffer* cb = rig.agent->getCommandBuffer();
    cb->draw(DrawInfo{4});
    // Neither a present nor a sync follows, so the draw can reach the back end only if the rig's
    // destructor lets the pending work finish first.
    rig.agent->flushCommands({cb});
  }
  auto lines = log->lines();
  int draw = log->indexOf("cb1.draw(vc=4,fv=0,ic=0,fi=0,vo=0,inst=0,fin=0)");
  int destroy = log->indexOf("device.destroy");
  EXPECT_GE(draw, 0);
  EXPECT_GT(destroy, draw);
  // The device's own queue and command buffer must go with it; a missing line would give -1 here.
  EXPECT_GE(log->indexOf("cb1.delete"), 0);
  EXPECT_GE(log->indexOf("queue1.delete"), 0);
  EXPECT_EQ(DeviceAgent::getInstance(), nullptr);
}

}  // namespace
}  // namespace gfx
}  // namespace qn
