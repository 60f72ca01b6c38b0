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

#include "SpineBundle.h"
#include "SpineSupport.h"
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
  // Splits on single spaces and drops empty pieces, so "a  b" gives "a" and "b", and a leading or
  // trailing space adds nothing. An empty text gives an empty list. The tests rely on this to line
  // up a logged line with the expected one by index.
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t end = text.find(' ', i);
    // A find that stops at i means an empty piece between two spaces, which is skipped. Without a
    // further space the piece runs to the end of the text, and the next line leaves the loop.
    if (end != i) out.push_back(text.substr(i, end == std::string::npos ? std::string::npos : end - i));
    if (end == std::string::npos) break;
    i = end + 1;
  }
  return out;
}

// Builds natively the line the first test's script logs. It takes the same steps in the same order
// and lists the bones in the order of the script's own list, so a change to a step, a bone or the
// wording here must be made in the script too. The caller keeps ownership of the data, which must
// outlive the skeleton made from it.
std::string expectedLine(spine::SkeletonData* data) {
  spine::Skeleton sk(data);
  // Comes before the attachment change, as in the script. Setting a skin on a skeleton that has
  // none attaches that skin's setup attachments, so the reverse order could undo the change to the
  // box slot.
  sk.setSkin(data->findSkin(spine::String("red")));
  sk.setAttachment(spine::String("box"), spine::String());
  sk.setPosition(5, -7);
  sk.findBone(spine::String("hip"))->setRotation(55);
  sk.findBone(spine::String("upper"))->setScaleX(1.5F);
  // The setters above touch only local values. World positions follow from them in this call, so
  // reading getWorldX before it would not show the new pose.
  sk.updateWorldTransform();
  std::string line = "spinerun:";
  for (const char* name : kBones) {
    spine::Bone* b = sk.findBone(spine::String(name));
    char buf[96];
    // Nine significant digits are enough to bring any float back exactly from its text, so
    // printing adds no error to the comparison.
    std::snprintf(buf, sizeof buf, " %s %.9g %.9g", name, b->getWorldX(), b->getWorldY());
    line += buf;
  }
  spine::Slot* body = sk.findSlot(spine::String("body"));
  // The attachment is read without a null check: the fixture has to leave the body slot filled
  // once the skin is set.
  line += std::string(" body=") + body->getAttachment()->getName().buffer();
  line += std::string(" box=") + (sk.findSlot(spine::String("box"))->getAttachment() == nullptr ? "none" : "set");
  return line;
}

// The expected side reads the fixture from JSON, while the script reads a binary file written from
// that same data. Agreement therefore covers the binary reader as well as the script's calls for
// skins, attachments, bones and slots.
TEST(SpineQuarnRun, ABundleReadsPosesAndReportsASkeleton) {
  // The atlas is parsed from memory, and the null texture loader means no image is loaded for its
  // pages. It is declared before the skeleton data so that it is destroyed after it, because
  // attachments keep pointers to atlas regions.
  spine::Atlas atlas(qn::test::kAtlas, static_cast<int>(std::strlen(qn::test::kAtlas)), "", nullptr);
  spine::SkeletonJson json(&atlas);
  std::unique_ptr<spine::SkeletonData> data(json.readSkeletonData(qn::test::kSkeletonJson));
  // The reader returns null when it cannot parse the fixture, and the lines below dereference the
  // data.
  ASSERT_TRUE(data);
  const std::vector<uint8_t> bytes = qn::test::writeBinary(*data);

  const fs::path bundle = qn::test::writeSpineBundle("quarn-spine-run", &bytes, false);
  // The stream is a temporary that is destroyed at the end of this statement, which flushes and
  // closes main.js before the run starts. If reading the skeleton fails, the script first logs a
  // line with the same tag and the reader's error, so the search below finds that line and the
  // token count does not match.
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
  // Starts at a value other than zero, so the check for success cannot pass unless the run stores
  // its exit status here.
  int status = -1;
  const std::string out = runQuarn("'" + bundle.string() + "' --frames 30", &status);
  EXPECT_EQ(status, 0) << out;
  const size_t at = out.find("spinerun:");
  ASSERT_NE(at, std::string::npos) << out;
  // Takes the text from the tag up to the end of its line. If the output ends without a newline,
  // the length becomes very large and substr stops at the end of the text.
  const std::vector<std::string> got = tokens(out.substr(at, out.find('\n', at) - at));
  const std::vector<std::string> want = tokens(expectedLine(data.get()));
  // Both sides should hold 24 tokens: the tag, three for each of seven bones, and two slot checks.
  // A mismatch stops the test before the loop indexes got by the size of want.
  ASSERT_EQ(got.size(), want.size()) << out;
  for (size_t i = 0; i < want.size(); ++i) {
    // With 24 tokens, index 0 is the tag, 1, 4, 7 and so on up to 19 are bone names, and 22 and 23
    // are the slot checks. These must match as text, while the rest are coordinates.
    if (i == 0 || i % 3 == 1 || i + 2 >= want.size()) {
      EXPECT_EQ(got[i], want[i]) << i;  // the tag, the bone names and the slot checks
    } else {
      // Coordinates are compared as numbers because the script prints a float with more digits
      // than nine. The message names the bone: for index 2 the offset is 1 and for index 3 it is
      // 2, so both lead back to the name at index 1.
      EXPECT_NEAR(std::stod(got[i]), std::stod(want[i]), 1e-3) << want[i - ((i + 2) % 3)];
    }
  }
}

// Points the runtime hands back to a game (a bone's conversions, a point attachment's world position) are
// plain {x, y} the script reads as the runtime computed them.
TEST(SpineQuarnRun, PointsABoneAndAPointAttachmentHandBackReadAsTheRuntimeComputes) {
  spine::Atlas atlas(qn::test::kAtlas, static_cast<int>(std::strlen(qn::test::kAtlas)), "", nullptr);
  spine::SkeletonJson json(&atlas);
  std::unique_ptr<spine::SkeletonData> data(json.readSkeletonData(qn::test::kSkeletonJson));
  ASSERT_TRUE(data);
  const fs::path bundle = qn::test::writeSpineBundle("quarn-spine-points", nullptr, true);
  std::ofstream(bundle / "main.js") << R"JS(
const hero = spine.SkeletonAnimation.createWithJsonFile('spine/hero.json', 'spine/hero.atlas');
const sk = hero.getSkeleton();
sk.findBone('hip').rotation = 55;
sk.updateWorldTransform();
const hip = sk.findBone('hip');
const tip = sk.findSlot('tip');
const l = hip.worldToLocal({ x: 10, y: 20 });
const w = hip.localToWorld({ x: 10, y: 20 });
const p = tip.getAttachment().computeWorldPosition(tip.bone);
console.info('points: ' + [l.x, l.y, w.x, w.y, p.x, p.y].join(' '));
jsb.onClose = function () { __exit(); };
__close();
)JS";
  // The same pose as in the script: only the hip is turned, and the world transforms are computed
  // before any conversion, since both conversions and the point's position use them.
  spine::Skeleton sk(data.get());
  sk.findBone(spine::String("hip"))->setRotation(55);
  sk.updateWorldTransform();
  spine::Bone* hip = sk.findBone(spine::String("hip"));
  spine::Slot* tip = sk.findSlot(spine::String("tip"));
  // Filled in the order in which the script joins its values: worldToLocal, localToWorld, then the
  // attachment's position, x before y each time.
  float want[6] = {};
  hip->worldToLocal(10, 20, want[0], want[1]);
  hip->localToWorld(10, 20, want[2], want[3]);
  // The cast is unchecked and relies on the fixture giving the tip slot a point attachment.
  static_cast<spine::PointAttachment*>(tip->getAttachment())->computeWorldPosition(tip->getBone(), want[4], want[5]);

  int status = -1;
  const std::string out = runQuarn("'" + bundle.string() + "' --frames 30", &status);
  EXPECT_EQ(status, 0) << out;
  const size_t at = out.find("points: ");
  ASSERT_NE(at, std::string::npos) << out;
  // The 8 is the length of the tag "points: ", which is left out of the tokens.
  const std::vector<std::string> got = tokens(out.substr(at + 8, out.find('\n', at) - at - 8));
  // Array.join writes an undefined element as empty text and tokens drops empty pieces, so a
  // coordinate missing from a returned point shows up here as a count below six.
  ASSERT_EQ(got.size(), 6U) << out;
  for (size_t i = 0; i < 6; ++i) {
    ASSERT_NE(got[i], "undefined") << i << "\n" << out;
    EXPECT_NEAR(std::stod(got[i]), want[i], 1e-3) << i;
  }
}

// An atlas saved with a byte-order mark (as editors on some systems write text) reads as the same atlas,
// as a skeleton file with one does: through the file factory and through initSkeletonData.
TEST(SpineQuarnRun, AnAtlasWithAByteOrderMarkReadsAsWithout) {
  const fs::path bundle = qn::test::writeSpineBundle("quarn-spine-bom", nullptr, true);
  // Written in binary mode so the three mark bytes and the atlas's line ends reach the file
  // unchanged. Apart from the mark, the text is the fixture atlas.
  std::ofstream(bundle / "spine" / "bom.atlas", std::ios::binary) << "\xEF\xBB\xBF" << qn::test::kAtlas;
  std::ofstream(bundle / "jsb-adapter" / "web-adapter.js") << "// nothing to adapt\n";  // an empty one is an error
  // Each atlas goes through both ways of loading. The attachment name on the body slot shows that
  // the file factory worked, and the bone count shows that initSkeletonData did. The first
  // argument of initSkeletonData differs for each atlas, so the two loads do not share a name.
  std::ofstream(bundle / "main.js") << R"JS(
const fu = jsb.FileUtils.getInstance();
const json = fu.getStringFromFile('spine/hero.json');
const report = [];
for (const atlas of ['hero.atlas', 'bom.atlas']) {
  const hero = spine.SkeletonAnimation.createWithJsonFile('spine/hero.json', 'spine/' + atlas);
  const sk = hero.getSkeleton();
  const data = spine.initSkeletonData('bom-' + atlas, json, fu.getStringFromFile('spine/' + atlas), {}, 1);
  report.push(atlas + ' ' + (sk ? sk.findSlot('body').attachment.name : 'none') + ' ' + (data ? data.bones.length : data));
}
console.info('atlases: ' + report.join(', '));
jsb.onClose = function () { __exit(); };
__close();
)JS";
  spine::Atlas atlas(qn::test::kAtlas, static_cast<int>(std::strlen(qn::test::kAtlas)), "", nullptr);
  spine::SkeletonJson json(&atlas);
  std::unique_ptr<spine::SkeletonData> data(json.readSkeletonData(qn::test::kSkeletonJson));
  ASSERT_TRUE(data);
  const std::string bones = std::to_string(data->getBones().size());
  int status = -1;
  const std::string out = runQuarn("'" + bundle.string() + "' --fail-on-error --frames 30", &status);
  EXPECT_EQ(status, 0) << out;
  // The closing newline is part of the match, so a longer number that merely starts with the
  // expected bone count is not accepted.
  EXPECT_NE(out.find("atlases: hero.atlas body " + bones + ", bom.atlas body " + bones + "\n"), std::string::npos) << out;
}

TEST(SpineQuarnRun, ABundlePlaysAndMixesAnimationsFromBothFormats) {
  spine::Atlas atlas(qn::test::kAtlas, static_cast<int>(std::strlen(qn::test::kAtlas)), "", nullptr);
  spine::SkeletonJson json(&atlas);
  std::unique_ptr<spine::SkeletonData> data(json.readSkeletonData(qn::test::kSkeletonJson));
  ASSERT_TRUE(data);
  const std::vector<uint8_t> bytes = qn::test::writeBinary(*data);

  const fs::path bundle = qn::test::writeSpineBundle("quarn-spine-anim", &bytes, true);
  // The note listeners add " (this)" when they are called with a this other than the animation.
  // That text is never in a correct log, so a wrong receiver fails the string comparison below.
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
  const std::string want = qn::test::heardWhileWalkMixesIntoIdle(data.get());
  // These two checks look at the expected text itself. Without them a native run that heard
  // nothing would match a script that heard nothing.
  ASSERT_NE(want.find("start walk|event walk step"), std::string::npos) << want;
  ASSERT_NE(want.find("start idle"), std::string::npos) << want;
  for (const char* format : {"json", "binary"}) {
    const std::string tag = std::string("spineanim ") + format + ": ";
    const size_t at = out.find(tag);
    ASSERT_NE(at, std::string::npos) << out;
    // The whole line is compared, so an extra, missing or reordered callback fails, and the
    // message tells which format it was.
    EXPECT_EQ(out.substr(at + tag.size(), out.find('\n', at) - at - tag.size()), want) << format;
  }
}

// A skeleton animation whose listeners refer to it is collected once the game drops it, as one whose
// listeners do not: the skeleton keeps its listeners, nothing roots them. The game collects every frame and
// watches each skeleton through a weak reference.
TEST(SpineQuarnRun, ASkeletonWhoseListenerRefersToItIsCollectedOnceDropped) {
  const fs::path bundle = qn::test::writeSpineBundle("quarn-spine-gc", nullptr, true);
  // Each tick forces a collection and then looks at the weak references. By the language's rules,
  // creating or dereferencing a WeakRef keeps its target alive until the current job ends, so a
  // collection may only show on a later tick, and the script allows up to 30. Setting frames to
  // -1000 after the report keeps the count from reaching 30 again while the game closes.
  std::ofstream(bundle / "main.js") << R"JS(
function heard() {}
// Each in a function of its own: listeners of one scope share its variables.
function selfListening() {
  const a = spine.SkeletonAnimation.createWithJsonFile('spine/hero.json', 'spine/hero.atlas');
  a.setStartListener(function () { a.started = true; });
  a.setCompleteListenerNative(function () { a.completed = true; });
  a.setAnimation(0, 'walk', false);
  a.update(0.2);
  return a;
}
function otherListening() {
  const a = spine.SkeletonAnimation.createWithJsonFile('spine/hero.json', 'spine/hero.atlas');
  a.setStartListener(heard);
  a.setAnimation(0, 'walk', false);
  a.update(0.2);
  return a;
}
const watched = [['self', new WeakRef(selfListening())], ['other', new WeakRef(otherListening())]];
let frames = 0;
globalThis.gameTick = function () {
  jsb.garbageCollect();
  const alive = watched.filter(function (w) { return w[1].deref() !== undefined; });
  if (alive.length === 0 || ++frames === 30) {
    watched.forEach(function (w) {
      console.info('spinegc: ' + w[0] + (w[1].deref() === undefined ? ' collected' : ' still alive'));
    });
    frames = -1000;
    __close();
  }
};
jsb.onClose = function () { __exit(); };
)JS";
  int status = -1;
  // The script closes the game itself by its thirtieth tick, so the frame limit is set far above
  // that and the timeout only bounds a run that never gets there.
  const std::string out = runQuarn("'" + bundle.string() + "' --fail-on-error --frames 100000 --timeout 60", &status);
  EXPECT_EQ(status, 0) << out;
  // A skeleton that survives is logged as "still alive" instead, so both names have to appear with
  // "collected". The second one, whose listener does not refer to it, is the control.
  EXPECT_NE(out.find("spinegc: self collected"), std::string::npos) << out;
  EXPECT_NE(out.find("spinegc: other collected"), std::string::npos) << out;
}

// An animation made in script from its timelines, played through an animation state over several updates:
// the bone positions, the slot colour and the events heard are those of the same animation built and played
// natively.
std::vector<float> playMadeNatively(spine::SkeletonData* data, std::string* heard) {
  // The data is borrowed. The state refers to stateData and is declared after it, so it is
  // destroyed first.
  spine::Skeleton skeleton(data);
  spine::AnimationStateData stateData(data);
  spine::AnimationState state(&stateData);
  state.setListener([heard](spine::AnimationState*, spine::EventType type, spine::TrackEntry*, spine::Event* ev) {
    // Start, end and similar notifications carry no event, so they must be left out before ev is
    // dereferenced below.
    if (type != spine::EventType_Event) return;
    char b[96];
    // Gives the same text as the script's listener, name:int@time with two decimals and "|"
    // between entries, so that the two can be compared as strings.
    std::snprintf(b, sizeof b, "%s%s:%d@%.2f", heard->empty() ? "" : "|", ev->getData().getName().buffer(),
                  ev->getIntValue(), static_cast<double>(ev->getTime()));
    *heard += b;
  });
  // No bone index is set here or in the script, so the timeline moves the bone at index 0, its
  // default. The keys run from no offset at 0 to (20, -10) at 1 second, so at 0.5 the offset is
  // (10, -5).
  auto* move = new spine::TranslateTimeline(2);
  move->setFrame(0, 0, 0, 0);
  move->setFrame(1, 1, 20, -10);
  auto* turn = new spine::RotateTimeline(3);
  turn->setBoneIndex(data->findBoneIndex("upper"));
  turn->setFrame(0, 0, 0);
  turn->setFrame(1, 0.5F, 45);
  turn->setFrame(2, 1, 90);
  // The curve belongs to the first key and shapes only the span from 0 to 0.5. The span from 0.5
  // to 1 stays linear.
  turn->setCurve(0, 0.25F, 0, 0.75F, 1);
  auto* tint = new spine::ColorTimeline(2);
  tint->setSlotIndex(data->findSlotIndex("body"));
  tint->setFrame(0, 0, 1, 1, 1, 1);
  // The arguments are key, time, then red, green, blue and alpha. Halfway, at 0.5, the colour is
  // 0.75, 0.625, 1, 0.875.
  tint->setFrame(1, 1, 0.5F, 0.25F, 1, 0.75F);
  auto* fire = new spine::EventTimeline(2);
  auto* e1 = new spine::Event(0.3F, *data->findEvent("step"));
  // Set on this event alone; the shared event data keeps its own default. The listener reads the
  // value from the event, which makes 11 and -2 show up in the log.
  e1->setIntValue(11);
  fire->setFrame(0, e1);
  auto* e2 = new spine::Event(0.8F, *data->findEvent("plain"));
  e2->setIntValue(-2);
  fire->setFrame(1, e2);
  // Fades the mix of the constraint at index 0, the default, from 1 to 0 over the second, so the
  // bones it drives pass from the constraint's pose to their own.
  auto* reach = new spine::IkConstraintTimeline(2);
  reach->setFrame(0, 0, 1, 0, 1, false, false);
  reach->setFrame(1, 1, 0, 0, 1, false, false);
  spine::Vector<spine::Timeline*> timelines;
  for (spine::Timeline* t : std::initializer_list<spine::Timeline*>{move, turn, tint, fire, reach}) timelines.add(t);
  // The animation takes ownership of the timelines, and the event timeline of its events, so the
  // objects created with new above are freed when it goes.
  spine::Animation made("made", timelines, 1);
  state.setAnimation(0, &made, false);
  std::vector<float> out;
  // Applies at 0.25, 0.5, 0.75, 1 and 1.25 seconds. The event at 0.3 fires in the second pass and
  // the one at 0.8 in the fourth. The last pass lies beyond the one-second length and, as the
  // animation does not loop, holds its final pose.
  for (int i = 0; i < 5; ++i) {
    state.update(0.25F);
    // Applying writes local values and fires the events passed since the last call, and the world
    // transforms must be updated afterwards. In the script the single a.update call covers all
    // three steps.
    state.apply(skeleton);
    skeleton.updateWorldTransform();
    for (const char* name : {"hip", "upper", "lower"}) {
      spine::Bone* b = skeleton.findBone(name);
      out.push_back(b->getWorldX());
      out.push_back(b->getWorldY());
    }
    const spine::Color& c = skeleton.findSlot("body")->getColor();
    // Each pass adds ten numbers, six for the bones and four for the colour, so the result holds
    // 50. The script pushes them in the same order.
    for (float v : {c.r, c.g, c.b, c.a}) out.push_back(v);
  }
  state.clearTracks();  // the animation goes before the state
  return out;
}

// The script builds the same five timelines with the same keys and plays them on a skeleton
// animation's own state. Poses are compared within a tolerance, events as exact text.
TEST(SpineQuarnRun, AnAnimationMadeInScriptPlaysAsTheRuntimeDoes) {
  spine::Atlas atlas(qn::test::kAtlas, static_cast<int>(std::strlen(qn::test::kAtlas)), "", nullptr);
  spine::SkeletonJson json(&atlas);
  std::unique_ptr<spine::SkeletonData> data(json.readSkeletonData(qn::test::kSkeletonJson));
  ASSERT_TRUE(data);

  const fs::path bundle = qn::test::writeSpineBundle("quarn-spine-made", nullptr, true);
  std::ofstream(bundle / "main.js") << R"JS(
const a = spine.SkeletonAnimation.createWithJsonFile('spine/hero.json', 'spine/hero.atlas');
const sk = a.getSkeleton();
const data = sk.data;
const heard = [];
a.setEventListener(function (e, ev) { heard.push(ev.data.name + ':' + ev.intValue + '@' + ev.time.toFixed(2)); });
const move = new spine.TranslateTimeline(2);
move.setFrame(0, 0, 0, 0);
move.setFrame(1, 1, 20, -10);
const turn = new spine.RotateTimeline(3);
turn.boneIndex = data.findBoneIndex('upper');
turn.setFrame(0, 0, 0);
turn.setFrame(1, 0.5, 45);
turn.setFrame(2, 1, 90);
turn.setCurve(0, 0.25, 0, 0.75, 1);
const tint = new spine.ColorTimeline(2);
tint.slotIndex = data.findSlotIndex('body');
tint.setFrame(0, 0, 1, 1, 1, 1);
tint.setFrame(1, 1, 0.5, 0.25, 1, 0.75);
const fire = new spine.EventTimeline(2);
const e1 = new spine.Event(0.3, data.findEvent('step'));
e1.intValue = 11;
fire.setFrame(0, e1);
const e2 = new spine.Event(0.8, data.findEvent('plain'));
e2.intValue = -2;
fire.setFrame(1, e2);
const reach = new spine.IkConstraintTimeline(2);
reach.setFrame(0, 0, 1, 0, 1, false, false);
reach.setFrame(1, 1, 0, 0, 1, false, false);
const made = new spine.Animation('made', [move, turn, tint, fire, reach], 1);
a.getState().setAnimation(0, made, false);
const values = [];
for (let i = 0; i < 5; ++i) {
  a.update(0.25);
  for (const name of ['hip', 'upper', 'lower']) {
    const b = sk.findBone(name);
    values.push(b.worldX, b.worldY);
  }
  const c = sk.findSlot('body').color;
  values.push(c.r, c.g, c.b, c.a);
}
console.info('spinemade values: ' + values.join(' '));
console.info('spinemade events: ' + heard.join('|'));
jsb.onClose = function () { __exit(); };
__close();
)JS";
  int status = -1;
  const std::string out = runQuarn("'" + bundle.string() + "' --frames 30", &status);
  EXPECT_EQ(status, 0) << out;
  std::string heard;
  const std::vector<float> want = playMadeNatively(data.get(), &heard);
  // Pins the native result first, so the later comparison cannot pass with both logs empty or
  // wrong in the same way.
  EXPECT_EQ(heard, "step:11@0.30|plain:-2@0.80");
  const std::string valuesTag = "spinemade values: ";
  const size_t at = out.find(valuesTag);
  ASSERT_NE(at, std::string::npos) << out;
  const std::vector<std::string> got =
      tokens(out.substr(at + valuesTag.size(), out.find('\n', at) - at - valuesTag.size()));
  ASSERT_EQ(got.size(), want.size()) << out;
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(std::stod(got[i]), want[i], 1e-3) << i;
  const std::string eventsTag = "spinemade events: ";
  const size_t ev = out.find(eventsTag);
  ASSERT_NE(ev, std::string::npos) << out;
  // The events have a line of their own and are compared as one string, which also fixes their
  // order and count.
  EXPECT_EQ(out.substr(ev + eventsTag.size(), out.find('\n', ev) - ev - eventsTag.size()), heard);
}

}  // namespace
