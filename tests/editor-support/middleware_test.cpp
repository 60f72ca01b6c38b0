// Middleware buffers over real script typed arrays: growth and overflow, the typed-array pool, the slot
// switch at the vertex limit, the shared buffers' resize callback, the manager's deferred detach and
// module ids, and the texture and sprite-frame handles.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "2d/renderer/UIMeshBuffer.h"
#include "RenderRig.h"
#include "core/assets/TextureBase.h"
#include "editor-support/middleware/MiddlewareManager.h"
#include "editor-support/middleware/MiddlewareTexture.h"

namespace qn {
namespace test {
namespace {

using middleware::IOBuffer;
using middleware::IOTypedArray;
using middleware::MeshBuffer;
using middleware::MiddlewareManager;
using middleware::TypedArrayPool;
using ArrayType = se::Object::TypedArrayType;

class MiddlewareTest : public RenderTest {
 protected:
  void releaseAll() override {
    MiddlewareManager::destroyInstance();
    TypedArrayPool::getInstance()->releaseAll();
  }
};

TEST_F(MiddlewareTest, IOBufferWritesGrowsAndOverflows) {
  IOBuffer b(8);
  b.putFloat32(1.5F);
  b.putUint32(7);
  EXPECT_EQ(b.getPosition(), 8U);
  b.putUint32(9);  // does not fit: nothing written
  EXPECT_TRUE(b.isOverflowed());
  EXPECT_EQ(b.getPosition(), 8U);
  b.skip(-100);
  EXPECT_EQ(b.getPosition(), 8U);
  // Growth keeps the contents, clears overflow and keeps the position.
  b.grow(16, true);
  EXPECT_FALSE(b.isOverflowed());
  EXPECT_EQ(b.getCapacity(), 16U);
  uint32_t second = 0;
  std::memcpy(&second, b.getStorage() + 4, 4);
  EXPECT_EQ(second, 7U);
  // A reservation past the capacity grows to 1.25 x the need.
  EXPECT_FALSE(b.reserve(12));
  EXPECT_EQ(b.getCapacity(), 25U);
  // Limit without callbacks: no abort; the answer says the limit was passed.
  b.setLimit(20);
  EXPECT_TRUE(b.reserve(16));
  int limits = 0, grows = 0;
  b.setLimitCallback([&]() { ++limits; });
  b.setGrowCallback([&]() { ++grows; });
  EXPECT_TRUE(b.reserve(40));
  EXPECT_EQ(limits, 1);
  EXPECT_EQ(grows, 1);
  EXPECT_EQ(b.getCapacity(), 60U);
  b.rewind();
  EXPECT_EQ(b.getPosition(), 0U);
  b.putBytes("abc", 3);
  b.zeroFill();
  EXPECT_EQ(b.getStorage()[0], 0);
  EXPECT_EQ(b.getPosition(), 3U);
}

TEST_F(MiddlewareTest, TypedArrayPoolRoundsReusesAndCapsItsLists) {
  TypedArrayPool* pool = TypedArrayPool::getInstance();
  se::Object* a = pool->take(ArrayType::FLOAT32, 1000);
  uint8_t* data = nullptr;
  size_t length = 0;
  ASSERT_TRUE(a->getTypedArrayData(&data, &length));
  EXPECT_EQ(length, 1024U);
  pool->giveBack(ArrayType::FLOAT32, 1024, a);
  pool->giveBack(ArrayType::FLOAT32, 1024, a);  // already there: once only
  EXPECT_EQ(pool->pooledCount(), 1U);
  EXPECT_EQ(pool->take(ArrayType::FLOAT32, 1024), a);
  pool->giveBack(ArrayType::FLOAT32, 1024, a);

  std::vector<se::Object*> many;
  for (int i = 0; i < 51; ++i) many.push_back(pool->take(ArrayType::UINT16, 2048));
  for (se::Object* o : many) pool->giveBack(ArrayType::UINT16, 2048, o);
  EXPECT_EQ(pool->listFor(ArrayType::UINT16, 2048).size(), 50U);
  EXPECT_EQ(std::count(pool->listFor(ArrayType::UINT16, 2048).begin(), pool->listFor(ArrayType::UINT16, 2048).end(),
                       many.back()),
            0);
  // The engine's close empties the pool.
  events::Close::broadcast();
  EXPECT_EQ(pool->pooledCount(), 0U);
}

TEST_F(MiddlewareTest, TypedArraysShowNativeWritesToScriptAndGrowInPlace) {
  IOTypedArray pooled(ArrayType::FLOAT32, 100, true);
  EXPECT_EQ(pooled.getCapacity(), 1024U);  // the pool's size step
  IOTypedArray arr(ArrayType::UINT32, 8, false);
  arr.putUint32(11);
  arr.putUint32(22);
  engine->getGlobalObject()->setProperty("arr", se::Value(arr.getScriptArray()));
  se::Value sum;
  ASSERT_TRUE(engine->evalString("arr[0] + arr[1]", 0, &sum));
  EXPECT_EQ(sum.toInt32(), 33);
  se::Object* before = arr.getScriptArray();
  arr.reserve(8);  // past the capacity: a new array with the old contents
  EXPECT_NE(arr.getScriptArray(), before);
  EXPECT_EQ(arr.getCapacity(), 20U);
  arr.putUint32(33);
  engine->getGlobalObject()->setProperty("arr", se::Value(arr.getScriptArray()));
  ASSERT_TRUE(engine->evalString("arr[0] + arr[1] + arr[2]", 0, &sum));
  EXPECT_EQ(sum.toInt32(), 66);
  engine->getGlobalObject()->setProperty("arr", se::Value::Undefined);
}

TEST_F(MiddlewareTest, SharedBufferTellsScriptWhenItsArrayIsReplaced) {
  MiddlewareManager* manager = MiddlewareManager::getInstance();
  middleware::SharedBufferManager* info = manager->getRenderInfoMgr();
  IOTypedArray* io = info->getIOBuffer();
  EXPECT_EQ(io->getCapacity(), 1024000U);
  se::Object* first = info->getSharedBuffer();
  io->reserve(2000000);  // no callback registered: nothing to call, no failure
  se::Object* second = info->getSharedBuffer();
  EXPECT_NE(first, second);
  int resized = 0;
  info->setResizeCallback([&]() { ++resized; });
  io->reserve(4000000);
  EXPECT_EQ(resized, 1);
  EXPECT_NE(info->getSharedBuffer(), second);
  // The attach-info buffer starts every update with a zero word.
  manager->getAttachInfoMgr()->getIOBuffer()->putFloat32(5.F);
  manager->update(0.F);
  EXPECT_EQ(manager->getAttachInfoMgr()->getIOBuffer()->getPosition(), 4U);
}

TEST_F(MiddlewareTest, VertexLimitMovesToANewSlot) {
  MeshBuffer mb(middleware::VF_POS_UV_COLOR);
  IOBuffer& vb = mb.getVertexStaging();
  IOBuffer& ib = mb.getIndexStaging();
  EXPECT_EQ(vb.getCapacity(), 65535U * 24);
  std::vector<char> vertex(24, 1);
  for (int i = 0; i < 65000; ++i) vb.putBytes(vertex.data(), vertex.size());
  const uint16_t last = 64999;
  ib.putBytes(reinterpret_cast<const char*>(&last), 2);
  // The staging writes into slot 0's script arrays themselves.
  EXPECT_EQ(vb.getStorage(), mb.getVertexArrays()[0]->getStorage());
  EXPECT_EQ(ib.getStorage(), mb.getIndexArrays()[0]->getStorage());
  EXPECT_TRUE(vb.reserve(1000 * 24));
  // Slot 0 was published and the staging rewound onto slot 1's arrays before the room was counted: no
  // growth for a reservation that fits the new slot.
  EXPECT_EQ(mb.getCurrentSlot(), 1U);
  EXPECT_EQ(vb.getPosition(), 0U);
  EXPECT_EQ(ib.getPosition(), 0U);
  EXPECT_EQ(vb.getCapacity(), 65535U * 24);
  ASSERT_EQ(mb.getVertexArrays().size(), 2U);
  EXPECT_EQ(vb.getStorage(), mb.getVertexArrays()[1]->getStorage());
  EXPECT_EQ(ib.getStorage(), mb.getIndexArrays()[1]->getStorage());
  ASSERT_EQ(mb.getUIMeshBuffers().size(), 2U);
  EXPECT_EQ(mb.getUIMeshBuffers()[0]->getByteOffset(), 65000U * 24);
  EXPECT_EQ(mb.getVertexArrays()[0]->getPosition(), 65000U * 24);
  EXPECT_EQ(mb.getIndexArrays()[0]->getPosition(), 2U);
  EXPECT_EQ(mb.getUIMeshBuffers()[0]->getIData()[0], 64999);
  // The renderer goes on in the new slot with indices relative to its vertices.
  const uint16_t zero = 0;
  for (int i = 0; i < 1000; ++i) vb.putBytes(vertex.data(), vertex.size());
  ib.putBytes(reinterpret_cast<const char*>(&zero), 2);
  mb.publishIndices();
  mb.publishVertices();
  EXPECT_EQ(mb.getCurrentUIMeshBuffer(), mb.getUIMeshBuffers()[1]);
  EXPECT_EQ(mb.getUIMeshBuffers()[1]->getByteOffset(), 1000U * 24);
  EXPECT_EQ(mb.getUIMeshBuffers()[1]->getIData()[0], 0);
  // A new frame starts at slot 0 again and reuses the slots.
  mb.rewind();
  EXPECT_EQ(mb.getCurrentSlot(), 0U);
  EXPECT_EQ(mb.getUIMeshBuffers().size(), 2U);
  EXPECT_EQ(vb.getStorage(), mb.getVertexArrays()[0]->getStorage());
}

TEST_F(MiddlewareTest, IndicesPastTheirArrayGrowItAndScriptSeesThem) {
  MeshBuffer mb(middleware::VF_POS_UV_COLOR, 8);
  IOBuffer& ib = mb.getIndexStaging();
  IOTypedArray* array = mb.getIndexArrays()[0];
  const size_t first = ib.getCapacity();
  std::vector<uint16_t> indices(first / 2 + 10);
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint16_t>(i * 3);
  const size_t bytes = indices.size() * 2;
  ib.reserve(bytes);
  EXPECT_GE(ib.getCapacity(), bytes);
  EXPECT_EQ(ib.getStorage(), array->getStorage());  // the array grew; the staging followed it
  ib.putBytes(reinterpret_cast<const char*>(indices.data()), bytes);
  mb.getVertexStaging().reserve(24);
  mb.getVertexStaging().skip(24);
  mb.publishIndices();
  mb.publishVertices();
  EXPECT_EQ(array->getPosition(), bytes);
  EXPECT_EQ(mb.getUIMeshBuffers()[0]->getIData(), reinterpret_cast<uint16_t*>(array->getStorage()));
  engine->getGlobalObject()->setProperty("ib", se::Value(array->getScriptArray()));
  se::Value last;
  const std::string read = "ib[" + std::to_string(indices.size() - 1) + "]";
  ASSERT_TRUE(engine->evalString(read.c_str(), 0, &last));
  EXPECT_EQ(last.toInt32(), indices.back());
  engine->getGlobalObject()->setProperty("ib", se::Value::Undefined);
}

struct Recorder : middleware::IMiddleware {
  std::vector<std::string>* log;
  std::string name;
  std::function<void()> onUpdate;
  Recorder(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) {}
  void update(float) override {
    log->push_back("u" + name);
    if (onUpdate) onUpdate();
  }
  void render(float) override { log->push_back("r" + name); }
};

TEST_F(MiddlewareTest, DetachDuringAnIterationWaitsForItsEnd) {
  MiddlewareManager* manager = MiddlewareManager::getInstance();
  std::vector<std::string> log;
  Recorder a(&log, "a"), b(&log, "b"), c(&log, "c");
  manager->attach(&a);
  manager->attach(&b);
  manager->attach(&c);
  manager->attach(&a);  // already attached: nothing
  a.onUpdate = [&]() { manager->detach(&c); };
  manager->update(0.F);
  EXPECT_EQ(log, (std::vector<std::string>{"ua", "ub"}));  // c waits, then goes
  EXPECT_EQ(manager->attachedCount(), 2U);
  log.clear();
  manager->render(0.F);
  EXPECT_EQ(log, (std::vector<std::string>{"ra", "rb"}));
  // Detached outside an iteration: at once; attaching again cancels a pending removal.
  manager->detach(&b);
  EXPECT_EQ(manager->attachedCount(), 1U);
  a.onUpdate = [&]() {
    manager->detach(&a);
    manager->attach(&a);
  };
  manager->update(0.F);
  EXPECT_EQ(manager->attachedCount(), 1U);
  manager->detach(&a);
}

TEST_F(MiddlewareTest, ManagerLookupsAndModuleIds) {
  MiddlewareManager* manager = MiddlewareManager::getInstance();
  EXPECT_EQ(manager->getVBTypedArray(6, 0), nullptr);
  EXPECT_EQ(manager->getIBTypedArrayLength(6, 0), 0U);
  EXPECT_EQ(manager->getBufferCount(7), 1U);  // made on the way
  EXPECT_NE(manager->getVBTypedArray(7, 0), nullptr);
  EXPECT_EQ(manager->getVBTypedArray(7, 1), nullptr);
  EXPECT_EQ(manager->getVBTypedArray(7, -1), nullptr);
  EXPECT_EQ(manager->meshBufferFor(7)->getUIMeshBuffers()[0]->getVertexFormatBytes(), 28U);
  EXPECT_EQ(manager->meshBufferFor(6)->getUIMeshBuffers()[0]->getVertexFormatBytes(), 24U);
  // Module ids count up from where the process is and wrap to 0 after 255.
  const uint8_t start = MiddlewareManager::generateModuleID();
  uint8_t id = start;
  int steps = 0;
  while (id != 255) {
    const uint8_t next = MiddlewareManager::generateModuleID();
    EXPECT_EQ(next, static_cast<uint8_t>(id + 1));
    id = next;
    ++steps;
  }
  EXPECT_EQ(MiddlewareManager::generateModuleID(), 0);
  EXPECT_EQ(MiddlewareManager::generateModuleID(), 1);
}

TEST_F(MiddlewareTest, TextureHandlesHoldTheirTextureAndSpriteFrames) {
  IntrusivePtr<middleware::Texture2D> tex(new middleware::Texture2D());
  tex->setRealTextureIndex(3);
  std::vector<uint32_t> args;
  tex->applyTextureParams({1, 2, 3, 4});  // no callback: nothing
  tex->setTexParamCallback([&](int32_t i, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    args = {static_cast<uint32_t>(i), a, b, c, d};
  });
  tex->applyTextureParams({1, 2, 3, 4});
  EXPECT_EQ(args, (std::vector<uint32_t>{3, 1, 2, 3, 4}));

  // The engine texture is held: it outlives script dropping it, and a destroyed one draws nothing.
  auto* white = dynamic_cast<TextureBase*>(builtins->getAsset("white-texture"));
  ASSERT_NE(white, nullptr);
  IntrusivePtr<TextureBase> owned(new TextureBase());
  const uint32_t refs = owned->getRefCount();
  tex->setRealTexture(owned.get());
  EXPECT_EQ(owned->getRefCount(), refs + 1);
  tex->setRealTexture(white);
  EXPECT_EQ(owned->getRefCount(), refs);
  ASSERT_NE(tex->getGFXTexture(), nullptr);
  EXPECT_NE(tex->getGFXSampler(), nullptr);
  IntrusivePtr<TextureBase> keep(white);
  white->_destroy();
  QNObject::deferredDestroy();
  EXPECT_EQ(tex->getGFXTexture(), nullptr);
  EXPECT_EQ(tex->getGFXSampler(), nullptr);
  tex->setRealTexture(nullptr);

  IntrusivePtr<middleware::SpriteFrame> frame(middleware::SpriteFrame::createWithTexture(tex.get(), Rect(10, 20, 30, 40)));
  EXPECT_EQ(frame->getOriginalSize(), Size(30, 40));
  EXPECT_EQ(frame->getOffset().x, 0.F);
  EXPECT_FALSE(frame->isRotated());
  EXPECT_EQ(frame->getTexture(), tex.get());
  const uint32_t texRefs = tex->getRefCount();
  frame->setTexture(tex.get());
  EXPECT_EQ(tex->getRefCount(), texRefs);
  frame = nullptr;
  EXPECT_EQ(tex->getRefCount(), texRefs - 1);
}

}  // namespace
}  // namespace test
}  // namespace qn
