// A bundle under a host whose game adds a native test module written with the binding kit: the module reads
// a skeleton and an animation state from the bundle's files (the runtime's binary and atlas formats, made by
// the test from its fixture) and hands them to script, which checks their classes and identities; a listener
// set through the module fires on the script thread as the engine's frame updates advance the state, and
// hears what the runtime's own state hears for the same steps, in the same order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "SpineBundle.h"
#include "SpineSupport.h"
#include "spine/spine.h"
#include "support/QuarnRun.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

TEST(SpineModuleRun, ANativeModuleHandsOverASkeletonAndAStateWhoseListenerFiresOnTheScriptThread) {
  spine::Atlas atlas(qn::test::kAtlas, static_cast<int>(std::strlen(qn::test::kAtlas)), "", nullptr);
  spine::SkeletonJson json(&atlas);
  std::unique_ptr<spine::SkeletonData> data(json.readSkeletonData(qn::test::kSkeletonJson));
  ASSERT_TRUE(data);
  const std::vector<uint8_t> bytes = qn::test::writeBinary(*data);
  const std::string heard = qn::test::heardWhileWalkMixesIntoIdle(data.get());
  ASSERT_NE(heard.find("|event walk step"), std::string::npos) << heard;

  const fs::path bundle = qn::test::writeSpineBundle("quarn-spine-module", &bytes, false);
  std::ofstream(bundle / "main.js") << R"JS(
const rig = new spinetest.Rig();
console.info('spinetest: loaded ' + rig.load('spine/hero.skel', 'spine/hero.atlas'));
const sk = rig.getSkeleton(), st = rig.getState();
console.info('spinetest: classes ' + (sk instanceof spine.Skeleton) + ' ' + (st instanceof spine.AnimationState) +
             ' ' + (sk.data instanceof spine.SkeletonData) + ' ' + (st.data instanceof spine.AnimationStateData) +
             ' ' + (sk instanceof spine.AnimationState));
const hip = sk.findBone('hip');
console.info('spinetest: identity ' + (rig.getSkeleton() === sk) + ' ' + (rig.getState() === st) + ' ' +
             (st.data.skeletonData === sk.data) + ' ' + (sk.bones.indexOf(hip) >= 0) + ' ' +
             (sk.bones[0] === sk.getRootBone()) + ' ' + (sk.bones !== sk.bones));
const heard = [], firstEntry = {};
let thisSeen = true, sameEntries = true;
rig.listen(function (kind, entry, ev) {
  if (this !== rig) thisSeen = false;
  const name = entry.animation.name;
  if (!(name in firstEntry)) firstEntry[name] = entry;
  else if (kind !== 'end' && firstEntry[name] !== entry) sameEntries = false;
  heard.push(kind + ' ' + name + (ev ? ' ' + ev.data.name : ''));
});
console.info('spinetest: playing ' + rig.play(function () {
  console.info('spinetest: heard ' + heard.join('|'));
  console.info('spinetest: this ' + thisSeen + ' entries ' + sameEntries + ' ' +
               (firstEntry.walk instanceof spine.TrackEntry) + ' ' + (firstEntry.walk !== firstEntry.idle));
  console.info('spinetest: dispatched ' + rig.dispatchedCalls() + ' off the script thread ' + rig.offThreadCalls());
  rig.listen(null);
  console.info('spinetest: done');
  jsb.onClose = function () { __exit(); };
  __close();
}));
console.info('spinetest: heard during play ' + heard.length);
)JS";
  int status = -1;
  const std::string out = qn::test::runQuarn("'" + bundle.string() + "' --frames 60", &status);
  EXPECT_EQ(status, 0) << out;
  for (const std::string& line : {
           std::string("spinetest: loaded true\n"),
           std::string("spinetest: classes true true true true false\n"),
           std::string("spinetest: identity true true true true true true\n"),
           std::string("spinetest: playing true\n"),
           "spinetest: heard " + heard + "\n",
           std::string("spinetest: this true entries true true true\n"),
           std::string("spinetest: done\n"),
           std::string(" 0 script errors\n"),
       }) {
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
  }
  // Every dispatch (the disposals too, which the script does not hear) on the script thread.
  const size_t at = out.find("spinetest: dispatched ");
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_NE(out.find(" off the script thread 0\n", at), std::string::npos) << out;
  EXPECT_EQ(out.find("spinetest: dispatched 0 "), std::string::npos) << out;
  // play() sets the animation at once (its start is heard before play returns); the rest of what is heard
  // comes from the frame updates, after the script's first run.
  const size_t during = out.find("spinetest: heard during play ");
  ASSERT_NE(during, std::string::npos) << out;
  const int early = std::atoi(out.c_str() + during + std::strlen("spinetest: heard during play "));
  const auto total = static_cast<int>(std::count(heard.begin(), heard.end(), '|')) + 1;
  EXPECT_GE(early, 1) << out;
  EXPECT_LT(early, total) << out;
  EXPECT_LT(during, out.find("spinetest: heard start")) << out;
}

}  // namespace
