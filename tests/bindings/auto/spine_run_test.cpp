// A game's script under `quarn run` loads the runtime's fixture skeleton through the module (the binary
// reader over an atlas read from its file), changes its skin and an attachment, poses bones and logs world
// positions, which the test compares with the runtime's own computation of the same steps. A second bundle
// loads skeleton animations from the JSON and the binary file, plays and mixes two animations and logs what
// its listeners hear, which the test compares with the engine's animation driven natively the same way.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "SpineFixture.h"
#include "spine/spine.h"
#include "support/QuarnRun.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

using qn::test::runQuarn;

// The bones the script poses and reports.
const char* const kBones[] = {"hip", "only", "norot", "noscale", "lower", "follower", "cape"};

// Name, world x and world y of every reported bone, then the two slot checks.
std::vector<std::string> tokens(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t end = text.find(' ', i);
    if (end != i) out.push_back(text.substr(i, end == std::string::npos ? std::string::npos : end - i));
    if (end == std::string::npos) break;
    i = end + 1;
  }
  return out;
}

std::string expectedLine(spine::SkeletonData* data) {
  spine::Skeleton sk(data);
  sk.setSkin(data->findSkin(spine::String("red")));
  sk.setAttachment(spine::String("box"), spine::String());
  sk.setPosition(5, -7);
  sk.findBone(spine::String("hip"))->setRotation(55);
  sk.findBone(spine::String("upper"))->setScaleX(1.5F);
  sk.updateWorldTransform();
  std::string line = "spinerun:";
  for (const char* name : kBones) {
    spine::Bone* b = sk.findBone(spine::String(name));
    char buf[96];
    std::snprintf(buf, sizeof buf, " %s %.9g %.9g", name, b->getWorldX(), b->getWorldY());
    line += buf;
  }
  spine::Slot* body = sk.findSlot(spine::String("body"));
  line += std::string(" body=") + body->getAttachment()->getName().buffer();
  line += std::string(" box=") + (sk.findSlot(spine::String("box"))->getAttachment() == nullptr ? "none" : "set");
  return line;
}

TEST(SpineQuarnRun, ABundleReadsPosesAndReportsASkeleton) {
  spine::Atlas atlas(spinetest::kAtlas, static_cast<int>(std::strlen(spinetest::kAtlas)), "", nullptr);
  spine::SkeletonJson json(&atlas);
  std::unique_ptr<spine::SkeletonData> data(json.readSkeletonData(spinetest::kSkeletonJson));
  ASSERT_TRUE(data);
  const std::vector<uint8_t> bytes = spinetest::writeBinary(*data);

  const fs::path bundle = fs::path(qn::test::makeTempDir("quarn-spine-run")) / "game";
  fs::create_directories(bundle / "jsb-adapter");
  fs::create_directories(bundle / "spine");
  std::ofstream(bundle / "service.json") << R"({"serviceClasses": []})";
  std::ofstream(bundle / "jsb-adapter" / "web-adapter.js") << "";
  std::ofstream(bundle / "spine" / "hero.atlas", std::ios::binary) << spinetest::kAtlas;
  std::ofstream(bundle / "spine" / "hero.skel", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  std::ofstream(bundle / "main.js") << R"JS(
const atlas = new spine.TextureAtlas('spine/hero.atlas', null);
const reader = new spine.SkeletonBinary(atlas);
const data = reader.readSkeletonDataFile('spine/hero.skel');
if (data === null) console.info('spinerun: failed ' + reader.getError());
const sk = new spine.Skeleton(data);
sk.skin = data.findSkin('red');
sk.setAttachment('box', '');
sk.setPosition(5, -7);
sk.findBone('hip').rotation = 55;
sk.findBone('upper').scaleX = 1.5;
sk.updateWorldTransform();
let line = 'spinerun:';
for (const name of ['hip', 'only', 'norot', 'noscale', 'lower', 'follower', 'cape']) {
  const b = sk.findBone(name);
  line += ' ' + name + ' ' + b.worldX + ' ' + b.worldY;
}
line += ' body=' + sk.findSlot('body').attachment.name;
line += ' box=' + (sk.findSlot('box').attachment === null ? 'none' : 'set');
console.info(line);
jsb.onClose = function () { __exit(); };
__close();
)JS";
  int status = -1;
  const std::string out = runQuarn("'" + bundle.string() + "' --frames 30", &status);
  EXPECT_EQ(status, 0) << out;
  const size_t at = out.find("spinerun:");
  ASSERT_NE(at, std::string::npos) << out;
  const std::vector<std::string> got = tokens(out.substr(at, out.find('\n', at) - at));
  const std::vector<std::string> want = tokens(expectedLine(data.get()));
  ASSERT_EQ(got.size(), want.size()) << out;
  for (size_t i = 0; i < want.size(); ++i) {
    if (i == 0 || i % 3 == 1 || i + 2 >= want.size()) {
      EXPECT_EQ(got[i], want[i]) << i;  // the tag, the bone names and the slot checks
    } else {
      EXPECT_NEAR(std::stod(got[i]), std::stod(want[i]), 1e-3) << want[i - ((i + 2) % 3)];
    }
  }
}

// What the listeners hear while the bundle's steps run on the runtime's own animation state over the same
// skeleton data (the engine's animation forwards each state event to its listener of that kind).
std::string heardNatively(spine::SkeletonData* data) {
  spine::Skeleton skeleton(data);
  spine::AnimationStateData stateData(data);
  spine::AnimationState state(&stateData);
  std::string seen;
  state.setListener([&seen](spine::AnimationState*, spine::EventType type, spine::TrackEntry* e, spine::Event* ev) {
    static const char* const kinds[] = {"start", "interrupt", "end", "dispose", "complete", "event"};
    if (type == spine::EventType_Dispose) return;  // the bundle sets no dispose listener
    seen += std::string(seen.empty() ? "" : "|") + kinds[type] + " " + e->getAnimation()->getName().buffer();
    if (type == spine::EventType_Event) seen += std::string(" ") + ev->getData().getName().buffer();
  });
  stateData.setMix(spine::String("walk"), spine::String("idle"), 0.25F);
  state.setAnimation(0, spine::String("walk"), false);
  state.apply(skeleton);
  state.addAnimation(0, spine::String("idle"), true, 0);
  for (int i = 0; i < 8; ++i) {
    state.update(0.2F);
    state.apply(skeleton);
    skeleton.updateWorldTransform();
  }
  return seen;
}

TEST(SpineQuarnRun, ABundlePlaysAndMixesAnimationsFromBothFormats) {
  spine::Atlas atlas(spinetest::kAtlas, static_cast<int>(std::strlen(spinetest::kAtlas)), "", nullptr);
  spine::SkeletonJson json(&atlas);
  std::unique_ptr<spine::SkeletonData> data(json.readSkeletonData(spinetest::kSkeletonJson));
  ASSERT_TRUE(data);
  const std::vector<uint8_t> bytes = spinetest::writeBinary(*data);

  const fs::path bundle = fs::path(qn::test::makeTempDir("quarn-spine-anim")) / "game";
  fs::create_directories(bundle / "jsb-adapter");
  fs::create_directories(bundle / "spine");
  std::ofstream(bundle / "service.json") << R"({"serviceClasses": []})";
  std::ofstream(bundle / "jsb-adapter" / "web-adapter.js") << "";
  std::ofstream(bundle / "spine" / "hero.atlas", std::ios::binary) << spinetest::kAtlas;
  std::ofstream(bundle / "spine" / "hero.json", std::ios::binary) << spinetest::kSkeletonJson;
  std::ofstream(bundle / "spine" / "hero.skel", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  std::ofstream(bundle / "main.js") << R"JS(
const made = [['json', spine.SkeletonAnimation.createWithJsonFile('spine/hero.json', 'spine/hero.atlas')],
              ['binary', spine.SkeletonAnimation.createWithBinaryFile('spine/hero.skel', 'spine/hero.atlas', 1)]];
for (const [tag, a] of made) {
  const seen = [];
  const note = (kind) => function (e) { seen.push(kind + ' ' + e.animation.name + (this === a ? '' : ' (this)')); };
  a.setStartListener(note('start'));
  a.setInterruptListener(note('interrupt'));
  a.setEndListener(note('end'));
  a.setCompleteListenerNative(note('complete'));
  a.setEventListener(function (e, ev) { seen.push('event ' + e.animation.name + ' ' + ev.data.name); });
  a.setMix('walk', 'idle', 0.25);
  a.setAnimation(0, 'walk', false);
  a.addAnimation(0, 'idle', true);
  for (let i = 0; i < 8; ++i) a.update(0.2);
  console.info('spineanim ' + tag + ': ' + seen.join('|'));
}
jsb.onClose = function () { __exit(); };
__close();
)JS";
  int status = -1;
  const std::string out = runQuarn("'" + bundle.string() + "' --frames 30", &status);
  EXPECT_EQ(status, 0) << out;
  const std::string want = heardNatively(data.get());
  ASSERT_NE(want.find("start walk|event walk step"), std::string::npos) << want;
  ASSERT_NE(want.find("start idle"), std::string::npos) << want;
  for (const char* format : {"json", "binary"}) {
    const std::string tag = std::string("spineanim ") + format + ": ";
    const size_t at = out.find(tag);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.substr(at + tag.size(), out.find('\n', at) - at - tag.size()), want) << format;
  }
}

}  // namespace
