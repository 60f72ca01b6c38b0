// Private-object holders and the native-pointer map.
#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "ScriptRig.h"
#include "bindings/dop/BufferPool.h"
#include "core/data/Object.h"

using qn::test::ScriptTest;

namespace {

struct Counted : qn::RefCounted {
  ~Counted() override { ++deleted; }
  se::Object* _scriptObjectRef{nullptr};
  static int deleted;
};
int Counted::deleted = 0;

struct Plain {
  ~Plain() { ++deleted; }
  static int deleted;
};
int Plain::deleted = 0;

TEST(PrivateObjects, HolderKindsTieTheNativeLifeDifferently) {
  Plain::deleted = 0;
  auto* raw = new Plain();
  {
    se::RawRefPrivateObject<Plain> holder(raw);
    EXPECT_FALSE(holder.isSharedPtr());
    EXPECT_FALSE(holder.isIntrusivePtr());
    EXPECT_EQ(holder.getRaw(), raw);
  }
  EXPECT_EQ(Plain::deleted, 0);  // not permitted: left alone
  {
    se::RawRefPrivateObject<Plain> holder(raw);
    holder.takeOwnershipOfCopy();
  }
  EXPECT_EQ(Plain::deleted, 1);
  auto* raw2 = new Plain();
  {
    se::RawRefPrivateObject<Plain> holder(raw2);
    holder.permitDeleteOnCollect();
  }
  EXPECT_EQ(Plain::deleted, 2);

  Counted::deleted = 0;
  auto* counted = new Counted();
  counted->addRef();  // the native side's own reference
  {
    se::QNIntrusivePtrPrivateObject<Counted> holder(counted);
    EXPECT_TRUE(holder.holdsIntrusivePtr());
    EXPECT_EQ(counted->getRefCount(), 2U);
    counted->_scriptObjectRef = reinterpret_cast<se::Object*>(0x10);
  }
  EXPECT_EQ(counted->getRefCount(), 1U);
  EXPECT_EQ(counted->_scriptObjectRef, nullptr);  // the holder cleared the back-pointer
  counted->release();
  EXPECT_EQ(Counted::deleted, 1);

  auto shared = std::make_shared<const Plain>();
  se::SharedPtrPrivateObject<const Plain> sharedHolder(shared);
  EXPECT_EQ(sharedHolder.getRaw(), shared.get());
  EXPECT_TRUE(sharedHolder.isSharedPtr());
  se::SharedPtrPrivateObject<se::BufferPool> poolHolder;
  EXPECT_STREQ(poolHolder.getTypeName(), "N2se10BufferPoolE");
  EXPECT_STREQ(poolHolder.nativeTypeName(), "N2se10BufferPoolE");

  Plain::deleted = 0;
  se::PrivateObjectBase* made = se::makeSharedHolder(new Plain());
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->isSharedPtr());
  delete made;
  EXPECT_EQ(Plain::deleted, 1);
}

class MapTest : public ScriptTest {};

TEST_F(MapTest, EntriesKeepTheirOrderAndGoWithTheirObjects) {
  int native = 0;
  se::HandleObject a(se::Object::createPlainObject());
  se::HandleObject b(se::Object::createPlainObject());
  a->setPrivateObject(new se::RawRefPrivateObject<int>(&native));
  b->setPrivateObject(new se::RawRefPrivateObject<int>(&native));
  const auto& group = se::NativePtrToObjectMap::find(&native);
  ASSERT_EQ(group.size(), 2U);
  EXPECT_EQ(group[0], a.get());
  EXPECT_EQ(group[1], b.get());
  EXPECT_EQ(se::NativePtrToObjectMap::findLast(&native), b.get());
  se::NativePtrToObjectMap::erase(&native, a.get());
  EXPECT_EQ(se::NativePtrToObjectMap::find(&native).size(), 1U);
  se::NativePtrToObjectMap::erase(&native, a.get());  // not there any more: nothing
  EXPECT_EQ(se::NativePtrToObjectMap::size(), 1U);
  se::NativePtrToObjectMap::erase(&native);
  EXPECT_TRUE(se::NativePtrToObjectMap::find(&native).empty());
  EXPECT_EQ(a->getPrivateData(), &native);

  // A wrapper released without finalisation takes its entry with it.
  int other = 0;
  se::Object* c = se::Object::createPlainObject();
  c->setPrivateObject(new se::RawRefPrivateObject<int>(&other));
  EXPECT_TRUE(se::NativePtrToObjectMap::contains(&other));
  c->decRef();
  EXPECT_FALSE(se::NativePtrToObjectMap::contains(&other));

  engine->cleanup();
  EXPECT_FALSE(se::NativePtrToObjectMap::isValid());
  EXPECT_EQ(se::NativePtrToObjectMap::size(), 0U);
  engine->start();
  EXPECT_TRUE(se::NativePtrToObjectMap::isValid());
  EXPECT_EQ(se::NativePtrToObjectMap::size(), 0U);
}

}  // namespace

namespace {
class LinkedObject : public qn::QNObject {
 public:
  explicit LinkedObject(bool* destroyed) : _destroyed(destroyed) {}
  ~LinkedObject() override { *_destroyed = true; }

 private:
  bool* _destroyed;
};
}  // namespace

// An intrusive holder that goes must leave no link from the engine object to its dead wrapper, or the
// next lookup would hand the dead wrapper out again.
TEST(PrivateObjects, IntrusiveHolderClearsTheEngineObjectsScriptLink) {
  bool destroyed = false;
  qn::IntrusivePtr<LinkedObject> keep(new LinkedObject(&destroyed));
  auto* fakeWrapper = reinterpret_cast<se::Object*>(0x1000);
  keep->setScriptObject(fakeWrapper);
  {
    auto* holder = new se::QNIntrusivePtrPrivateObject<LinkedObject>(keep.get());
    EXPECT_EQ(keep->getRefCount(), 2u);
    delete holder;
  }
  EXPECT_EQ(keep->getScriptObject(), nullptr);
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(keep->getRefCount(), 1u);
  keep.reset();
  EXPECT_TRUE(destroyed);
}

// The table against a plain model over a long random run: growth, removals from the middle of probe runs
// (entries behind them must stay reachable), groups of several objects and the null pointer. The objects are
// stand-in addresses: nothing here reads them.
TEST_F(MapTest, ARandomRunAgreesWithAPlainModel) {
  std::vector<double> natives(3000);  // neighbouring addresses, as heap objects often are
  std::map<void*, std::vector<se::Object*>> model;
  const size_t before = se::NativePtrToObjectMap::size();
  std::mt19937 rng(7);
  uintptr_t nextObject = 0x1000;
  auto keyAt = [&](size_t i) -> void* { return i == natives.size() ? nullptr : &natives[i]; };
  // Asking for a pointer's group makes one for a pointer that has a single object: half the checks leave
  // single objects without one, so both states meet every operation.
  auto check = [&](void* key, bool withGroup = true) {
    auto it = model.find(key);
    const std::vector<se::Object*> none;
    const std::vector<se::Object*>& expected = it == model.end() ? none : it->second;
    EXPECT_EQ(se::NativePtrToObjectMap::contains(key), !expected.empty());
    EXPECT_EQ(se::NativePtrToObjectMap::findLast(key), expected.empty() ? nullptr : expected.back());
    if (withGroup) ASSERT_EQ(se::NativePtrToObjectMap::find(key), expected);
  };
  for (int step = 0; step < 40000; ++step) {
    // Keys grow in use over the run so the table grows several times, then the last quarter mostly removes.
    size_t span = std::min(natives.size(), static_cast<size_t>(step / 8 + 16));
    size_t index = rng() % (span + 1);
    void* key = keyAt(index == span ? natives.size() : index);
    unsigned op = rng() % 8;
    bool removing = step > 30000;
    if (op < (removing ? 2U : 5U)) {
      auto* obj = reinterpret_cast<se::Object*>(nextObject += 16);
      se::NativePtrToObjectMap::emplace(key, obj);
      model[key].push_back(obj);
    } else if (op < 7) {
      auto it = model.find(key);
      if (it != model.end()) {
        se::Object* victim = it->second[rng() % it->second.size()];
        se::NativePtrToObjectMap::erase(key, victim);
        it->second.erase(std::find(it->second.begin(), it->second.end(), victim));
        if (it->second.empty()) model.erase(it);
      }
    } else {
      se::NativePtrToObjectMap::erase(key);
      model.erase(key);
    }
    check(key, step % 2 == 0);
    if (step % 997 == 0) {
      for (size_t i = 0; i <= natives.size(); ++i) check(keyAt(i), (i + static_cast<size_t>(step)) % 2 == 0);
      size_t total = 0;
      for (const auto& entry : model) total += entry.second.size();
      ASSERT_EQ(se::NativePtrToObjectMap::size(), before + total);
    }
  }
  for (size_t i = 0; i <= natives.size(); ++i) check(keyAt(i));
  for (const auto& entry : model) se::NativePtrToObjectMap::erase(entry.first);
  EXPECT_EQ(se::NativePtrToObjectMap::size(), before);
}
