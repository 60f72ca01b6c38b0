// The node's 20-byte attribute block seen from V8: script reads what native code writes in place and
// native code reads what script writes, with no copy in between.
#include <gtest/gtest.h>

#include <string>

#include "bindings/jswrapper/SeApi.h"
#include "core/scene-graph/Node.h"

namespace qn {
namespace {

class SharedBlockTest : public testing::Test {
 protected:
  void SetUp() override {
    engine = se::ScriptEngine::getInstance();
    if (engine == nullptr) engine = new se::ScriptEngine();
    engine->start();
    ASSERT_TRUE(engine->isValid());
  }
  void TearDown() override { engine->cleanup(); }

  se::Value run(const std::string& code) {
    se::Value out;
    EXPECT_TRUE(engine->evalString(code.c_str(), static_cast<uint32_t>(code.size()), &out, "test.js")) << code;
    return out;
  }

  se::ScriptEngine* engine{nullptr};
};

TEST_F(SharedBlockTest, ScriptAndNativeShareTheBytes) {
  se::HandleScopeGuard scope;
  {
    IntrusivePtr<Node> parent(new Node("p"));
    IntrusivePtr<Node> node(new Node("n"));
    se::Object* buffer = node->initAndReturnSharedBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(node->initAndReturnSharedBuffer(), buffer);  // one buffer per node
    engine->getGlobalObject()->setProperty("block", se::Value(buffer));
    run("var u32 = new Uint32Array(block, 0, 4); var i32 = new Int32Array(block, 12, 1);"
        "var u8 = new Uint8Array(block, 16, 4);");
    EXPECT_EQ(run("block.byteLength").toInt32(), 20);
    EXPECT_EQ(run("u32[1]").toUint32(), 1U << 30);
    EXPECT_EQ(run("u32[2]").toUint32(), 7U);
    EXPECT_EQ(run("u8[1]").toInt32(), 1);

    // Native writes show up in script at once.
    node->setLayer(0x10);
    parent->addChild(new Node("first"));
    parent->addChild(node.get());
    node->setStatic(true);
    node->setActive(false);
    node->updateWorldTransform();
    EXPECT_EQ(run("u32[1]").toUint32(), 0x10U);
    EXPECT_EQ(run("i32[0]").toInt32(), 1);
    EXPECT_EQ(run("u8[2]").toInt32(), 1);
    EXPECT_EQ(run("u8[1]").toInt32(), 0);
    EXPECT_EQ(run("u32[2]").toUint32(), 0U);
    parent->setPosition(1.F, 0.F, 0.F);
    EXPECT_EQ(run("u32[2]").toUint32(), 1U);  // the child was invalidated with the position bit

    // Script writes reach native code: the event mask switches TransformChanged on; the dirty bits it sets
    // are honoured by the next world read; the active-in-hierarchy byte is the script's to keep.
    int changes = 0;
    node->on<Node::TransformChanged>([&](Node*, TransformBit) { ++changes; });
    node->setPosition(0.F, 0.F, 0.F);
    EXPECT_EQ(changes, 0);
    run("u32[0] = 1; u8[0] = 1;");
    EXPECT_EQ(node->getEventMask(), 1U);
    EXPECT_TRUE(node->isActiveInHierarchy());
    node->setPosition(0.F, 1.F, 0.F);
    EXPECT_EQ(changes, 1);
    node->updateWorldTransform();
    node->setPositionForJS(0.F, 5.F, 0.F);
    run("u32[2] = 1;");
    EXPECT_EQ(node->getWorldPosition().y, 5.F);
    EXPECT_EQ(run("u32[2]").toUint32(), 0U);
    engine->getGlobalObject()->setProperty("block", se::Value::Undefined);
  }
}

}  // namespace
}  // namespace qn
