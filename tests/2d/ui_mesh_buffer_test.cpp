// UI mesh buffer upload rules, and the shared blocks as script sees them: writes made through script
// ArrayBuffers in real V8 land in the native blocks the batcher reads, with no copy in between.
#include <cstring>

#include "Batch2dRig.h"
#include "bindings/jswrapper/SeApi.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "support/LogCapture.h"

namespace qn {
namespace test {
namespace {

test::RecordingBuffer* vbOf(UIMeshBuffer& mb) {
  return dynamic_cast<test::RecordingBuffer*>(mb.getIA()->getVertexBuffers()[0]);
}
test::RecordingBuffer* ibOf(UIMeshBuffer& mb) {
  return dynamic_cast<test::RecordingBuffer*>(mb.getIA()->getIndexBuffer());
}

TEST_F(Batch2dTest, UIMeshBufferUploadsOnlyWhatWasWrittenAndNeverShrinks) {
  SharedMesh m(256);
  UIMeshBuffer& mb = m.mb;
  EXPECT_EQ(mb.getVertexFormatBytes(), 36U);
  ASSERT_NE(mb.requestIA(device), nullptr);
  EXPECT_EQ(mb.requestIA(device), mb.getIA());
  EXPECT_EQ(vbOf(mb)->getSize(), 108U);
  EXPECT_EQ(ibOf(mb)->getSize(), 6U);

  // Dirty but nothing written: no upload, still dirty.
  m.layout.dirtyMark = 1;
  mb.uploadBuffers();
  EXPECT_EQ(vbOf(mb)->updateCount(), 0U);
  EXPECT_EQ(m.layout.dirtyMark, 1U);
  // Written but not dirty: no upload.
  m.layout.dirtyMark = 0;
  m.layout.byteOffset = 4096;
  mb.uploadBuffers();
  EXPECT_EQ(vbOf(mb)->updateCount(), 0U);

  m.vdata[0] = 42.F;
  m.layout.dirtyMark = 1;
  m.layout.indexOffset = 30;
  mb.uploadBuffers();
  EXPECT_EQ(vbOf(mb)->getSize(), 4096U);
  EXPECT_EQ(vbOf(mb)->updateCount(), 1U);
  EXPECT_EQ(ibOf(mb)->getSize(), 60U);
  EXPECT_EQ(m.layout.dirtyMark, 0U);
  float first = 0.F;
  std::memcpy(&first, vbOf(mb)->bytes().data(), 4);
  EXPECT_FLOAT_EQ(first, 42.F);

  // A smaller frame keeps the larger buffer and uploads all of it.
  m.layout.byteOffset = 1024;
  m.layout.dirtyMark = 1;
  mb.uploadBuffers();
  EXPECT_EQ(vbOf(mb)->getSize(), 4096U);
  EXPECT_EQ(vbOf(mb)->updateCount(), 2U);
  mb.reset();
  EXPECT_EQ(m.layout.indexOffset, 0U);

  // Counters beyond the arrays: nothing read, nothing uploaded, refused with an engine error (its two lines).
  LogCapture log;
  m.layout.byteOffset = static_cast<uint32_t>(m.vdata.size() * 4 + 4);
  m.layout.dirtyMark = 1;
  EXPECT_FALSE(mb.uploadBuffers());
  m.layout.byteOffset = 36;
  m.layout.indexOffset = static_cast<uint32_t>(m.idata.size() + 1);
  EXPECT_FALSE(mb.uploadBuffers());
  EXPECT_EQ(vbOf(mb)->updateCount(), 2U);
  ASSERT_EQ(log.lines().size(), 4U);
  EXPECT_EQ(log.lines()[0].rfind("[ERROR] file 2d/renderer/UIMeshBuffer.cpp: line ", 0), 0U) << log.lines()[0];
  EXPECT_NE(log.lines()[1].find("not uploaded, its draws not issued"), std::string::npos) << log.lines()[1];
  EXPECT_FALSE(mb.syncSharedBufferToNative(reinterpret_cast<uint32_t*>(&m.layout), 12));

  // An own layout is zeroed and goes with destroy.
  UIMeshBuffer own;
  own.initialize(Batcher2d::defaultAttributes(), true);
  ASSERT_NE(own.getLayout(), nullptr);
  EXPECT_EQ(own.getByteOffset(), 0U);
  EXPECT_FALSE(own.getDirty());
  own.destroy();
  EXPECT_EQ(own.getLayout(), nullptr);
}

TEST_F(Batch2dTest, BatcherUploadsEachFrameOnceAndNothingWithoutBatches) {
  addSprite(scene.get(), matA, 1);
  addSprite(scene.get(), matA, 1);
  build();
  ASSERT_EQ(batcher->getBatches().size(), 1U);
  EXPECT_EQ(mesh->layout.dirtyMark, 1U);
  batcher->uploadBuffers();
  EXPECT_EQ(vbOf(mesh->mb)->updateCount(), 1U);
  EXPECT_EQ(mesh->layout.indexOffset, 0U);  // reset for the next frame
  EXPECT_EQ(mesh->layout.dirtyMark, 0U);
  batcher->reset();
  EXPECT_TRUE(batcher->getBatches().empty());

  // A frame without batches uploads nothing, not even a dirty buffer.
  clearSprites();
  mesh->layout.dirtyMark = 1;
  build();
  batcher->uploadBuffers();
  EXPECT_EQ(vbOf(mesh->mb)->updateCount(), 1U);
}

TEST_F(Batch2dTest, ScriptWritesTheSharedBlocksInPlace) {
  Sprite* s = addSprite(scene.get(), matA, 1);
  se::Object* global = engine->getGlobalObject();
  global->setProperty("entityBlock", se::Value(s->entity->getEntitySharedBufferForJS()));
  global->setProperty("drawBlock", se::Value(s->drawInfo->getAttrSharedBufferForJS()));
  // The layout block, as script shares its own memory with native code.
  se::Object* layoutBuffer = se::Object::createArrayBufferObject(nullptr, 16);
  global->setProperty("layoutBlock", se::Value(layoutBuffer));
  uint8_t* layoutBytes = nullptr;
  size_t layoutLength = 0;
  ASSERT_TRUE(layoutBuffer->getArrayBufferData(&layoutBytes, &layoutLength));
  ASSERT_TRUE(mesh->mb.syncSharedBufferToNative(reinterpret_cast<uint32_t*>(layoutBytes), layoutLength));

  const char* script = R"(
    const e = new DataView(entityBlock);
    if (entityBlock.byteLength !== 12 || drawBlock.byteLength !== 28) throw new Error('block sizes');
    if (e.getFloat32(0, true) !== 1 || e.getUint8(7) !== 255 || e.getUint8(9) !== 1) throw new Error('defaults');
    e.setFloat32(0, 0.5, true);   // localOpacity
    e.setUint8(4, 0);             // colorR
    e.setUint8(7, 255);           // colorA
    e.setUint8(9, 1);             // colorDirtyBit
    const d = new DataView(drawBlock);
    d.setUint8(3, 9);             // stride
    d.setUint16(4, 3, true);      // bufferId
    d.setUint16(6, 0, true);      // accId
    d.setUint32(16, 4, true);     // vbCount
    d.setUint32(20, 6, true);     // ibCount
    d.setUint32(24, 77, true);    // dataHash
    const l = new Uint32Array(layoutBlock);
    l[0] = 144; l[1] = 4; l[2] = 0; l[3] = 0;
  )";
  ASSERT_TRUE(engine->evalString(script));
  EXPECT_FLOAT_EQ(s->entity->getLocalOpacity(), 0.5F);
  EXPECT_EQ(s->drawInfo->getBufferId(), 3U);
  EXPECT_EQ(s->drawInfo->getDataHash(), 77U);
  EXPECT_EQ(mesh->mb.getByteOffset(), 144U);
  build();
  ASSERT_EQ(batcher->getBatches().size(), 1U);
  EXPECT_FLOAT_EQ(mesh->vdata[5], 0.F);
  EXPECT_FLOAT_EQ(mesh->vdata[8], 0.5F);
  // The batcher's writes are what script reads back.
  se::Value indexOffset;
  ASSERT_TRUE(engine->evalString("new Uint32Array(layoutBlock)[2] + new Uint32Array(layoutBlock)[3] * 1000", 0,
                                 &indexOffset));
  EXPECT_EQ(indexOffset.toInt32(), 1006);  // six indices appended, the buffer marked dirty
  se::Value dirty;
  ASSERT_TRUE(engine->evalString("new DataView(entityBlock).getUint8(9)", 0, &dirty));
  EXPECT_EQ(dirty.toInt32(), 0);
  batcher->reset();
  mesh->mb.syncSharedBufferToNative(reinterpret_cast<uint32_t*>(&mesh->layout), sizeof(mesh->layout));
  global->setProperty("layoutBlock", se::Value::Undefined);
  global->setProperty("entityBlock", se::Value::Undefined);
  global->setProperty("drawBlock", se::Value::Undefined);
  layoutBuffer->decRef();
}

}  // namespace
}  // namespace test
}  // namespace qn
