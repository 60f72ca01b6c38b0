// Every conversion of a script list into a native one takes at most 2^24 elements: a game under `quarn run`
// hands a sparse array whose length was set past that (just past it, and to the largest length a script can
// give) to each entry that converts one, and each refuses it before reading an element or allocating for
// it, with the bound's report, and goes on. The array's element 0 is a getter that counts its reads; the
// largest length is only tried where the first one was refused unread, so a missing bound fails the test
// here instead of walking four billion holes in native code.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "renderer/gfx-base/GFXDef.h"
#include "support/QuarnRun.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// The entries, by the name the script prints, and the body of the function that calls one with the array `a`.
struct Entry {
  const char* name;
  const char* call;
};
const Entry kEntries[] = {
    {"IPropertyInfo.value", "const p = new jsb.IPropertyInfo(); p.value = [1]; p.value = a; return p.value;"},
    {"IPropertyInfo.value of a pass record",
     "const info = new jsb.IPassInfoFull(); info.properties = { p: { type: 1, value: a } };"
     " return info.properties.p.value;"},
    {"Device.copyBuffersToTexture buffers", "return dev.copyBuffersToTexture(a, tex, [region]);"},
    {"Device.copyBuffersToTexture regions", "return dev.copyBuffersToTexture([up], tex, a);"},
    {"Device.copyTextureToBuffers buffers", "return dev.copyTextureToBuffers(tex, a, [region]);"},
    {"Device.copyTexImagesToTexture images", "return dev.copyTexImagesToTexture(a, tex, [region]);"},
    {"CommandBuffer.copyBuffersToTexture buffers", "return cb.copyBuffersToTexture(a, tex, [wrapped]);"},
    {"CommandBuffer.copyBuffersToTexture regions", "return cb.copyBuffersToTexture([up], tex, a);"},
    {"CommandBuffer.execute", "return cb.execute(a, a.length);"},
    {"DeformTimeline.setFrame vertices", "return new spine.DeformTimeline(1).setFrame(0, 0, a);"},
    {"EventTimeline.apply events", "return new spine.EventTimeline(1).apply(sk, 0, 1, a, 1, 0, 0);"},
    {"DrawOrderTimeline.setFrame order", "return new spine.DrawOrderTimeline(1).setFrame(0, 0, a);"},
    {"Model._setInstancedAttribute", "return model._setInstancedAttribute('a_tint', a);"},
    {"WebSocket protocols", "return new jsb.WebSocket('ws://127.0.0.1:9/', a);"},
    {"Layers.makeMaskInclude", "return jsb.Layers.makeMaskInclude(a);"},
};

const char* const kLengths[] = {"16777217", "4294967295"};

std::string boundLine(const std::string& length) {
  return "an array of " + length + " elements is longer than the 16777216 a list conversion takes";
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

TEST(LongListsRun, EveryListEntryRefusesAnArrayLongerThanTheBoundBeforeReadingIt) {
  const fs::path bundle = fs::path(qn::test::makeTempDir("quarn-long-lists")) / "game";
  fs::create_directories(bundle / "jsb-adapter");
  std::ofstream(bundle / "service.json") << R"({"serviceClasses": []})";
  std::ofstream(bundle / "jsb-adapter" / "web-adapter.js") << "";
  std::ofstream js(bundle / "main.js");
  js << "const RGBA8 = " << static_cast<int>(qn::gfx::Format::RGBA8) << ", TEX_USAGE = "
     << static_cast<int>(qn::gfx::TextureUsageBit::SAMPLED | qn::gfx::TextureUsageBit::TRANSFER_DST |
                         qn::gfx::TextureUsageBit::TRANSFER_SRC)
     << ";\n";
  js << R"JS(
const say = (text) => console.info('long-lists: ' + text);
const dev = gfx.DeviceManager.create();
const root = new jsb.Root(dev);
root._initialize(null);
const tex = dev.createTexture({ usage: TEX_USAGE, format: RGBA8, width: 4, height: 4 }, false);
const region = { texExtent: { width: 4, height: 4, depth: 1 }, texSubres: { mipLevel: 0, baseArrayLayer: 0, layerCount: 1 } };
const wrapped = new gfx.BufferTextureCopy();
wrapped.texExtent = region.texExtent;
wrapped.texSubres = region.texSubres;
const up = new Uint8Array(64);
const cb = dev.commandBuffer;
const skeletonData = new spine.SkeletonData();
const sk = new spine.Skeleton(skeletonData);
const model = new jsb.Model();
model.initialize();
// A sparse array of `length` whose element 0 counts its reads.
let reads = 0;
function sparse(length) {
  const a = [];
  Object.defineProperty(a, 0, { get() { ++reads; return 1; } });
  a.length = length;
  return a;
}
const entries = [
)JS";
  for (const Entry& e : kEntries) js << "  ['" << e.name << "', (a) => { " << e.call << " }],\n";
  js << "];\nconst lengths = [";
  for (const char* l : kLengths) js << l << ", ";
  js << R"JS(];
for (const [name, call] of entries) {
  for (const length of lengths) {
    reads = 0;
    say('begin ' + name + ' ' + length);
    let result;
    try {
      result = String(call(sparse(length)));
    } catch (e) {
      result = 'threw';
    }
    say('end ' + name + ' ' + length + ' reads ' + reads + ' gave ' + result);
    if (reads !== 0) break;  // no bound here: the longest length would walk its holes
  }
}
say('done');
let frame = 0;
globalThis.gameTick = function () { if (++frame === 2) __close(); };
jsb.onClose = function () { __exit(); };
)JS";
  js.close();

  int status = -1;
  const std::string out = qn::test::runQuarn("'" + bundle.string() + "' --frames 10 --timeout 60", &status);
  ASSERT_EQ(status, 0) << out;
  ASSERT_NE(out.find("long-lists: done\n"), std::string::npos) << out;
  for (const Entry& e : kEntries) {
    for (const char* length : kLengths) {
      SCOPED_TRACE(std::string(e.name) + ", length " + length);
      const std::string begin = "long-lists: begin " + std::string(e.name) + " " + length + "\n";
      const std::string end = "long-lists: end " + std::string(e.name) + " " + length + " reads 0 gave ";
      const size_t from = out.find(begin);
      const size_t to = out.find(end);
      ASSERT_NE(from, std::string::npos) << out;
      ASSERT_NE(to, std::string::npos) << out;
      ASSERT_LT(from, to);
      // Between the two lines: the bound's report, once, and nothing was read.
      const std::string between = out.substr(from + begin.size(), to - from - begin.size());
      EXPECT_EQ(occurrences(between, boundLine(length)), 1U) << between;
      EXPECT_NE(between.find("Function: sevalue_to_native"), std::string::npos) << between;
    }
  }
  // The property value is left empty, as for its other refusals.
  EXPECT_NE(out.find("long-lists: end IPropertyInfo.value 4294967295 reads 0 gave undefined\n"), std::string::npos) << out;
  EXPECT_NE(out.find("long-lists: end IPropertyInfo.value of a pass record 4294967295 reads 0 gave undefined\n"),
            std::string::npos)
      << out;
  // No bound report besides these.
  EXPECT_EQ(occurrences(out, "is longer than the 16777216"), std::size(kEntries) * std::size(kLengths));
}

}  // namespace
