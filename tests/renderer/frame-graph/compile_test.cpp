// Passes, the builder and compilation on small hand-built graphs: culling, ordering, lifetimes, merging,
// device-pass grouping, load and store decisions and subpass inputs.
#include <string>

#include "FrameGraphRig.h"
#include "support/LogCapture.h"

namespace qn {
namespace framegraph {
namespace {

using gfx::LoadOp;
using gfx::StoreOp;
using test::FrameGraphFixture;

class FrameGraphBuilder : public FrameGraphFixture {};

// Each write yields a new handle and raises the version by one, while the older handles stay
// usable for lookups. Here created is written to give v1 (version 1), and v1 is written to give v2
// (version 2).
TEST_F(FrameGraphBuilder, ReadsWritesAndVersions) {
  Handle created;
  Handle v1;
  Handle v2;
  PassNode& node = addPass(1, "rw", [&](PassNodeBuilder& b) {
    created = b.createResource<Texture>(FrameGraph::internName("T"), colorInfo());
    b.read(created);
    b.read(created);
    v1 = b.write(created);
    v2 = b.write(v1);
  });
  EXPECT_EQ(node.getReads().size(), 1U) << "a handle read twice is recorded once";
  EXPECT_NE(v1, created);
  EXPECT_NE(v2, v1);
  EXPECT_EQ(graph.getResourceNode(v1).version, 1);
  EXPECT_EQ(graph.getResourceNode(v2).version, 2);
  EXPECT_EQ(graph.getResourceNode(v2).writer, &node);
  // Creating a resource does not count as writing it, so the first version has no writer.
  EXPECT_EQ(graph.getResourceNode(created).writer, nullptr);
  EXPECT_FALSE(node.isKeepAlive());

  gfx::Texture* outside = texture(colorInfo());
  PassNode& writesImported = addPass(2, "imported", [&](PassNodeBuilder& b) {
    // The texture behind this resource lives outside the graph, so the write alone sets
    // keep-alive; no markSideEffect call is needed.
    b.write(graph.importResource(FrameGraph::internName("outside"), Texture(outside->getInfo(), outside)));
  });
  EXPECT_TRUE(writesImported.isKeepAlive());
  graph.compile();
  EXPECT_FALSE(node.isAlive()) << "nobody reads its result";
  EXPECT_TRUE(writesImported.isAlive()) << "writing an imported resource survives culling";
}

// Explicit slots 0 and 2 are taken first, so the attachment without a slot fills the gap at 1, and
// the depth-stencil goes to 15. The used mask is then bits 0, 1 and 2 (0x7) plus bit 15 (0x8000),
// which makes 0x8007.
TEST_F(FrameGraphBuilder, AttachmentSlotsAndLoadCounts) {
  Handle base;
  PassNode& node = addPass(1, "slots", [&](PassNodeBuilder& b) {
    base = b.createResource<Texture>(FrameGraph::internName("c0"), colorInfo());
    b.writeAttachment(b.createResource<Texture>(FrameGraph::internName("s0"), colorInfo()), color(LoadOp::DISCARD, 0));
    b.writeAttachment(b.createResource<Texture>(FrameGraph::internName("s2"), colorInfo()), color(LoadOp::DISCARD, 2));
    b.writeAttachment(base, color(LoadOp::LOAD));
    b.writeAttachment(b.createResource<Texture>(FrameGraph::internName("ds"), depthInfo()), depth(LoadOp::DISCARD));
  });
  ASSERT_EQ(node.getAttachments().size(), 4U);
  EXPECT_EQ(node.getAttachments()[2].desc.slot, 1) << "the lowest free colour slot";
  EXPECT_EQ(node.getAttachments()[3].desc.slot, 15) << "depth-stencil usage 3 takes slot 15";
  EXPECT_EQ(node.getUsedSlotMask(), 0x8007);
  EXPECT_EQ(graph.getResourceNode(base).readers, 1U) << "loading counts one read of the previous version";
  // Three attachments discard and one loads; a single CLEAR among them would make this true, as
  // the second pass shows.
  EXPECT_FALSE(node.clearsTarget());
  // The graph has not been compiled here, so this is the store operation as the builder left it,
  // not a decision about readers.
  EXPECT_EQ(node.getAttachments()[0].storeOp, StoreOp::DISCARD);

  PassNode& clearing = addPass(2, "clearing", [&](PassNodeBuilder& b) {
    Handle h = b.createResource<Texture>(FrameGraph::internName("cl"), colorInfo());
    b.writeAttachment(h, color(LoadOp::CLEAR));
    // Checked inside setup, right after the write: a clear does not need the old content, so it
    // adds no reader, unlike the LOAD above.
    EXPECT_EQ(graph.getResourceNode(h).readers, 0U);
  });
  EXPECT_TRUE(clearing.clearsTarget());
}

// A refused attachment must leave the pass as it was: the returned handle is invalid, neither the
// attachments nor the writes grow, and an error is logged. Colour slots run from 0 to 12, so
// thirteen colours fit and the fourteenth has nowhere to go.
TEST_F(FrameGraphBuilder, AttachmentsOutsideTheSlotMaskAreRefused) {
  struct Case {
    const char* what;
    int colorsBefore;
    TargetAttachment::Descriptor desc;
  };
  TargetAttachment::Descriptor usage4 = depth();
  // One past 3, the depth-stencil usage, and therefore a value the enum does not offer; the cast
  // is the way to pass it in.
  usage4.usage = static_cast<TargetAttachment::Usage>(4);
  const Case cases[] = {
      {"fourteenth colour attachment", 13, color()},
      {"colour slot 16", 0, color(LoadOp::CLEAR, 16)},
      {"colour slot 200", 0, color(LoadOp::CLEAR, 200)},
      {"depth usage 4", 0, usage4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qn::test::LogCapture logs;
    Handle result;
    PassNode& node = addPass(1, c.what, [&](PassNodeBuilder& b) {
      for (int i = 0; i < c.colorsBefore; ++i) {
        // No slot is given, so thirteen rounds fill slots 0 to 12 in turn.
        b.writeAttachment(b.createResource<Texture>(FrameGraph::internName("many"), colorInfo()), color());
      }
      result = b.writeAttachment(b.createResource<Texture>(FrameGraph::internName("refused"), colorInfo()), c.desc);
    });
    EXPECT_FALSE(result.isValid());
    EXPECT_EQ(node.getAttachments().size(), static_cast<size_t>(c.colorsBefore));
    EXPECT_EQ(node.getWrites().size(), static_cast<size_t>(c.colorsBefore)) << "no version is written";
    ASSERT_FALSE(logs.lines().empty());
    // The last logged line is the refusal, since it is the final call in the setup.
    EXPECT_EQ(logs.levels().back(), LogLevel::ERROR);
    // In the first case this covers the thirteen accepted colours; in the other cases the list is
    // empty and the loop does nothing.
    for (const auto& a : node.getAttachments()) EXPECT_LT(a.desc.slot, 13);
    // Empties the graph for the next case. The node reference is dead from here on.
    graph.reset();
  }
}

class FrameGraphCompile : public FrameGraphFixture {
 protected:
  gfx::Texture* backbuffer{nullptr};
  // The base SetUp has to come first, because texture() needs the device it creates.
  void SetUp() override {
    FrameGraphFixture::SetUp();
    backbuffer = texture(colorInfo());
  }
  // Whatever name is passed, the same 64x32 backbuffer is behind it. Passes that write to it
  // survive culling, because it is imported. To chain several writes, keep the returned handle and
  // pass it on, as the merge test does.
  TypedHandle<Texture> target(const char* name) {
    return TypedHandle<Texture>(graph.importResource(FrameGraph::internName(name), Texture(backbuffer->getInfo(), backbuffer)));
  }
};

// Two chains differ in their last pass. Nobody reads c, so "unread" is culled; that removes the
// reader of b, so "middle" goes, and then "feeds" for the same reason. In the other chain "kept"
// has a side effect, so it stays and its read of d keeps "feedsKept" alive.
TEST_F(FrameGraphCompile, CullingFollowsChainsAndKeepAlive) {
  Handle a;
  Handle b;
  addPass(1, "feeds", [&](PassNodeBuilder& bld) { a = bld.write(bld.createResource<Texture>(FrameGraph::internName("a"), colorInfo())); });
  addPass(2, "middle", [&](PassNodeBuilder& bld) {
    bld.read(a);
    b = bld.write(bld.createResource<Texture>(FrameGraph::internName("b"), colorInfo()));
  });
  addPass(3, "unread", [&](PassNodeBuilder& bld) {
    bld.read(b);
    bld.write(bld.createResource<Texture>(FrameGraph::internName("c"), colorInfo()));
  });
  Handle d;
  addPass(4, "feedsKept", [&](PassNodeBuilder& bld) { d = bld.write(bld.createResource<Texture>(FrameGraph::internName("d"), colorInfo())); });
  addPass(5, "kept", [&](PassNodeBuilder& bld) {
    bld.read(d);
    bld.markSideEffect();
  });
  graph.setMerge(false);  // both have no attachment and would merge
  runFrame();
  for (const char* culled : {"feeds", "middle", "unread"}) EXPECT_FALSE(findPass(culled)->isAlive()) << culled;
  // These two checks also depend on merging being off: a pass merged into another reports
  // isAlive() as false even though its callback still runs.
  EXPECT_TRUE(findPass("feedsKept")->isAlive());
  EXPECT_TRUE(findPass("kept")->isAlive());
  EXPECT_EQ(executed, (std::vector<std::string>{"feedsKept", "kept"}));
}

// Passes are added with insert points 5, 5, 2 and 5. Sorting moves the 2 to the front and must be
// stable, so the three fives run in the order they were added.
TEST_F(FrameGraphCompile, EqualInsertPointsKeepTheirOrder) {
  for (const char* name : {"second", "third"}) addPass(5, name, [](PassNodeBuilder& b) { b.markSideEffect(); });
  addPass(2, "first", [](PassNodeBuilder& b) { b.markSideEffect(); });
  addPass(5, "fourth", [](PassNodeBuilder& b) { b.markSideEffect(); });
  // Passes without attachments merge with each other, which would leave fewer than the four device
  // passes expected below.
  graph.setMerge(false);
  runFrame();
  EXPECT_EQ(executed, (std::vector<std::string>{"first", "second", "third", "fourth"}));
  EXPECT_EQ(graph.getDevicePasses().size(), 4U);
}

// A resource is acquired by the first pass that uses it and released by the last. For "lt" that is
// "w" and then "r", so the object can go back to its pool as soon as "r" is done.
TEST_F(FrameGraphCompile, LifetimesAcquireAtFirstUserAndReleaseAtLast) {
  Handle a;
  addPass(1, "w", [&](PassNodeBuilder& b) { a = b.writeAttachment(b.createResource<Texture>(FrameGraph::internName("lt"), colorInfo()), color()); });
  addPass(2, "r", [&](PassNodeBuilder& b) {
    b.read(a);
    b.writeAttachment(target("lt-out"), color());
  });
  // A result nobody reads and that is no attachment of its last user gets no device object.
  addPass(3, "plain", [&](PassNodeBuilder& b) {
    b.write(b.createResource<Texture>(FrameGraph::internName("never"), colorInfo()));
    b.markSideEffect();
  });
  // Compile alone settles the lifetimes. It already walks through acquire and release, which is
  // why the device resource is null again at the end without any execute.
  graph.compile();
  const PassNode* w = findPass("w");
  const PassNode* r = findPass("r");
  ASSERT_EQ(w->getToAcquire().size(), 1U);
  EXPECT_EQ(w->getToAcquire()[0], graph.getResourceNode(a).resource);
  // Two entries: "lt", which is read here for the last time, and the imported "lt-out", which has
  // no other user.
  ASSERT_EQ(r->getToRelease().size(), 2U);
  EXPECT_EQ(r->getToRelease()[0], graph.getResourceNode(a).resource);
  EXPECT_TRUE(findPass("plain")->getToAcquire().empty());
  EXPECT_EQ(graph.getResourceNode(a).resource->getFirstUser(), w);
  EXPECT_EQ(graph.getResourceNode(a).resource->getLastUser(), r);
  EXPECT_EQ(graph.getResourceNode(a).resource->getDeviceResource(), nullptr) << "released back to its pool";
}

// Five passes become three device passes: "first" with "second", "clears" alone, and the two
// passes without targets together. Every write passes its new handle on through t, so the three
// target passes form one chain on the same resource.
TEST_F(FrameGraphCompile, MergesPassesRenderingIntoTheSameTargets) {
  Handle t = target("merge-target");
  addPass(1, "first", [&](PassNodeBuilder& b) { t = b.writeAttachment(t, color(LoadOp::CLEAR)); });
  // LOAD continues the content of the pass before it, so this pass can become a further step of
  // "first".
  addPass(2, "second", [&](PassNodeBuilder& b) { t = b.writeAttachment(t, color(LoadOp::LOAD)); });
  addPass(3, "clears", [&](PassNodeBuilder& b) { t = b.writeAttachment(t, color(LoadOp::CLEAR)); });
  addPass(4, "noTargetsA", [](PassNodeBuilder& b) { b.markSideEffect(); });
  addPass(5, "noTargetsB", [](PassNodeBuilder& b) { b.markSideEffect(); });
  runFrame();
  const PassNode* first = findPass("first");
  const PassNode* second = findPass("second");
  EXPECT_EQ(second->getHead(), first);
  EXPECT_EQ(first->getNext(), second);
  // Not alive here means absorbed, not culled: the pass is reached through its head, and its
  // callback still appears in the executed list.
  EXPECT_FALSE(second->isAlive());
  EXPECT_EQ(findPass("clears")->getHead(), nullptr) << "a clearing pass never merges";
  EXPECT_EQ(findPass("noTargetsB")->getHead(), findPass("noTargetsA"));
  ASSERT_EQ(graph.getDevicePasses().size(), 3U);
  const DevicePass& merged = *graph.getDevicePasses()[0];
  // Merging adds steps to one subpass, whereas joinSubpass adds subpasses to one device pass. That
  // is why no nextSubpass command is recorded.
  ASSERT_EQ(merged.getSubpasses().size(), 1U);
  EXPECT_EQ(merged.getSubpasses()[0].steps.size(), 2U);
  ASSERT_EQ(merged.getAttachments().size(), 1U) << "both steps share one attachment";
  EXPECT_EQ(executed, (std::vector<std::string>{"first", "second", "clears", "noTargetsA", "noTargetsB"}));
  EXPECT_EQ(countLines("nextSubpass"), 0U);
}

// Two passes that ask to join a subpass chain share one device pass unless the first closes the
// chain or the second has a clear that may not be ignored. The last column is the device pass
// index expected for "lighting"; these indices count from 1, so index 1 is element 0 of
// getDevicePasses().
TEST_F(FrameGraphCompile, SubpassChainsShareDevicePasses) {
  struct Case {
    const char* what;
    bool secondClears;
    bool clearIgnorable;
    bool firstCloses;
    uint16_t secondIndex;
  };
  const Case cases[] = {
      {"joins the open chain", false, true, false, 1},
      {"ignorable clear joins", true, true, false, 1},
      {"clear that matters opens a new pass", true, false, false, 2},
      {"closed chain", false, true, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Handle g;
    addPass(1, "gbuffer", [&](PassNodeBuilder& b) {
      g = b.writeAttachment(b.createResource<Texture>(FrameGraph::internName("g"), colorInfo()), color());
      // The first argument closes the chain after this pass; the second says whether its clear may
      // be ignored when joining.
      b.joinSubpass(c.firstCloses, true);
    });
    addPass(2, "lighting", [&](PassNodeBuilder& b) {
      // Reading g within the same device pass turns it into an input attachment. As g is the first
      // attachment in the list, the expected input is 0.
      b.read(g);
      b.writeAttachment(target("sub-out"), color(c.secondClears ? LoadOp::CLEAR : LoadOp::DISCARD));
      b.joinSubpass(true, c.clearIgnorable);
    });
    runFrame();
    EXPECT_EQ(findPass("gbuffer")->getDevicePassIndex(), 1);
    EXPECT_EQ(findPass("lighting")->getDevicePassIndex(), c.secondIndex);
    if (c.secondIndex == 1) {
      ASSERT_EQ(graph.getDevicePasses().size(), 1U);
      const DevicePass& pass = *graph.getDevicePasses()[0];
      ASSERT_EQ(pass.getSubpasses().size(), 2U);
      EXPECT_EQ(pass.getSubpasses()[1].desc.inputs, (std::vector<uint32_t>{0})) << "reads the first subpass's target";
      EXPECT_EQ(pass.getSubpasses()[1].index, 1U);
      // Two subpasses have one step between them.
      EXPECT_EQ(countLines("nextSubpass"), 1U);
    } else {
      EXPECT_EQ(graph.getDevicePasses().size(), 2U);
    }
    graph.reset();
    // The log is cleared as well as the graph, or nextSubpass lines from earlier cases would add
    // to the count.
    device->log()->clear();
  }
}

// Content is stored when someone outside can still see it. The imported target is stored without
// any reader in the graph, the scratch texture has no later reader and is discarded, and a write
// mask of 0 leads to a discard even on an imported target.
TEST_F(FrameGraphCompile, StoreOperations) {
  Handle unread;
  TargetAttachment::Descriptor masked = color();
  masked.writeMask = 0;
  addPass(1, "outside", [&](PassNodeBuilder& b) {
    b.writeAttachment(target("store-imported"), color());
    unread = b.writeAttachment(b.createResource<Texture>(FrameGraph::internName("scratch"), colorInfo()), color());
  });
  addPass(2, "maskedOut", [&](PassNodeBuilder& b) { b.writeAttachment(target("store-masked"), masked); });
  graph.compile();
  const auto& atts = findPass("outside")->getAttachments();
  // Attachments keep the order of the writeAttachment calls: the imported target is 0 and the
  // scratch texture is 1.
  ASSERT_EQ(atts.size(), 2U);
  EXPECT_EQ(atts[0].storeOp, StoreOp::STORE) << "an imported target is kept";
  EXPECT_EQ(atts[1].storeOp, StoreOp::DISCARD) << "nobody reads it afterwards";
  EXPECT_EQ(findPass("maskedOut")->getAttachments()[0].storeOp, StoreOp::DISCARD) << "write mask 0";
}

// Three passes join one device pass, so "chip" never has to leave it. The first writes it, the
// second loads and rewrites it, and the third reads it as an input; none of these needs a store to
// memory or a load from it.
TEST_F(FrameGraphCompile, SubpassLoadingAnEarlierSubpassResultStaysOnChip) {
  Handle t = TypedHandle<Texture>();
  Handle out = target("chip-out");
  addPass(1, "opaque", [&](PassNodeBuilder& b) {
    t = b.writeAttachment(b.createResource<Texture>(FrameGraph::internName("chip"), colorInfo()), color(LoadOp::CLEAR));
    b.joinSubpass(false, true);
  });
  addPass(2, "decals", [&](PassNodeBuilder& b) {
    // Declared as LOAD here; compile rewrites it to DISCARD, which is checked below.
    t = b.writeAttachment(t, color(LoadOp::LOAD));
    b.writeAttachment(b.createResource<Texture>(FrameGraph::internName("extra"), depthInfo()), depth());
    b.joinSubpass(false, true);
  });
  addPass(3, "resolve", [&](PassNodeBuilder& b) {
    b.read(t);
    b.writeAttachment(out, color(LoadOp::DISCARD));
    b.joinSubpass(true, true);
  });
  // Keeps one subpass per pass, which the counts below rely on.
  graph.setMerge(false);
  runFrame();
  const TargetAttachment& opaque = findPass("opaque")->getAttachments()[0];
  const TargetAttachment& decals = findPass("decals")->getAttachments()[0];
  EXPECT_EQ(decals.desc.loadOp, LoadOp::DISCARD) << "loads what an earlier subpass of the same pass wrote";
  // The later subpass takes the content over inside the device pass, so storing it would be wasted
  // work.
  EXPECT_EQ(opaque.storeOp, StoreOp::DISCARD);
  ASSERT_EQ(graph.getDevicePasses().size(), 1U);
  const DevicePass& pass = *graph.getDevicePasses()[0];
  ASSERT_EQ(pass.getSubpasses().size(), 3U);
  // Attachments: a colour per subpass (subpasses never share colour entries), then the depth-stencil last.
  ASSERT_EQ(pass.getAttachments().size(), 4U);
  EXPECT_FALSE(pass.getAttachments()[3].attachment.isColor());
  // Subpasses refer to the depth-stencil by slot 15, although it is entry 3 in the attachment
  // list.
  EXPECT_EQ(pass.getSubpasses()[1].desc.depthStencil, 15U);
  EXPECT_EQ(pass.getSubpasses()[2].desc.inputs.size(), 1U);
  // Three subpasses need two changes.
  EXPECT_EQ(countLines("nextSubpass"), 2U);
}

// Culling everything still leaves one device pass, but it has no subpasses and records no
// commands. Code that walks the device passes must therefore cope with an empty one.
TEST_F(FrameGraphCompile, EveryPassCulledBuildsOneEmptyDevicePass) {
  addPass(1, "lonely", [&](PassNodeBuilder& b) { b.write(b.createResource<Texture>(FrameGraph::internName("x"), colorInfo())); });
  runFrame();
  ASSERT_EQ(graph.getDevicePasses().size(), 1U);
  EXPECT_TRUE(graph.getDevicePasses()[0]->getSubpasses().empty());
  EXPECT_TRUE(cmdLines().empty());
  // Culling does not remove the node: the pass can be found by name until reset() clears the
  // graph.
  EXPECT_TRUE(graph.containsPass(FrameGraph::internName("lonely")));
  graph.reset();
  EXPECT_FALSE(graph.containsPass(FrameGraph::internName("lonely")));
  graph.compile();  // an empty graph does nothing
  graph.execute();
  EXPECT_TRUE(graph.getDevicePasses().empty());
}

}  // namespace
}  // namespace framegraph
}  // namespace qn
