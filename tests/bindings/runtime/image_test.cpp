// Image loading and saving for script, the local downloader, and late results after a VM restart.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "RuntimeRig.h"
#include "base/ErrorTally.h"
#include "bindings/manual/jsb_global_internal.h"
#include "bindings/manual/jsb_local_downloader.h"
#include "bindings/manual/jsb_native_data_holder.h"
#include "platform/Image.h"

using namespace qn::test;

namespace {

// A 2 x 1 grey-and-alpha PNG: (grey 10, alpha 200), (grey 250, alpha 7).
std::string greyAlphaPng() {
  std::string path = bundleDir() + "/img/ga.png";
  // fopen creates no directories, so the file is first written empty through the rig, which leaves
  // img/ in place for the real write.
  writeBundleFile("img/ga.png", "");
  FILE* fp = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, fp);
  png_set_IHDR(png, info, 2, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Two bytes for each pixel, grey then alpha, which fills the two-pixel row with exactly four
  // bytes.
  png_byte row[4] = {10, 200, 250, 7};
  png_write_row(png, row);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closing flushes what stdio still buffers. Reading the file back before this could return a
  // cut-off PNG.
  std::fclose(fp);
  return readFile(path);
}

// Each full group of three bytes becomes 24 bits and then four characters of six bits. A rest of
// one or two bytes is filled up with zero bits and padded with "=". The single byte "M" (77) gives
// the indexes 19 and 16 and so "TQ==".
std::string base64(const std::string& in) {
  static const char* tbl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    // The casts to uint8_t matter where char is signed: a byte of 128 or more would otherwise be
    // sign-extended and overwrite the bits of its neighbours.
    uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
    for (int k = 3; k >= 0; --k) out += tbl[(v >> (6 * k)) & 63];
  }
  if (i < in.size()) {
    uint32_t v = uint8_t(in[i]) << 16;
    if (i + 1 < in.size()) v |= uint8_t(in[i + 1]) << 8;
    out += tbl[(v >> 18) & 63];
    out += tbl[(v >> 12) & 63];
    out += i + 1 < in.size() ? tbl[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

class ImageTest : public RuntimeTest {
 protected:
  // Answers 0 while the script has no results array, so it can be polled at any time.
  int calls() { return run("globalThis.results ? results.length : 0").toInt32(); }
  // The pixels owned by results[i].data.
  const uint8_t* pixels(int i) {
    se::Value data = run("results[" + std::to_string(i) + "][0].data");
    // Null means that there is no object, no holder, or a holder whose pixels were already
    // released. The cast is unchecked, so use this only on data that came from loadImage. The
    // pointer is borrowed from the holder and must not be used after destroyImage.
    if (!data.isObject()) return nullptr;
    auto* holder = static_cast<qn::JSBNativeDataHolder*>(data.toObject()->getPrivateData());
    return holder != nullptr ? holder->getData() : nullptr;
  }
};

TEST_F(ImageTest, LoadsAGreyAlphaPngAsRgba) {
  greyAlphaPng();
  run("globalThis.results = []; globalThis.ok = jsb.loadImage('img/ga.png', function() { results.push([...arguments]); });");
  EXPECT_EQ(run("ok").toBoolean(), true);
  EXPECT_EQ(calls(), 0) << "the result arrives through the scheduler, not inside the call";
  ASSERT_TRUE(pumpUntil([&] { return calls() == 1; }));
  EXPECT_EQ(run("var r = results[0][0]; r.width + 'x' + r.height + ':' + Array.isArray(r.mipmapLevelDataSize)").toString(),
            "2x1:true");
  const uint8_t* px = pixels(0);
  ASSERT_NE(px, nullptr) << ::testing::PrintToString(log.lines());
  // The grey value is copied into red, green and blue while alpha is kept: (10, 200) becomes 10,
  // 10, 10, 200.
  const uint8_t expected[8] = {10, 10, 10, 200, 250, 250, 250, 7};
  EXPECT_EQ(std::memcmp(px, expected, 8), 0);
  EXPECT_EQ(run("results[0][0].data instanceof jsb.JSBNativeDataHolder").toBoolean(), true);

  // destroyImage releases the pixels but leaves the script object in place, so pixels(0) still
  // finds the object and gets null from it.
  run("jsb.destroyImage(results[0][0].data)");
  EXPECT_EQ(pixels(0), nullptr);
  log.clear();
  EXPECT_EQ(run("typeof jsb.destroyImage({})").toString(), "undefined");
  EXPECT_TRUE(log.contains("data is not a JSBNativeDataHolder"));
}

TEST_F(ImageTest, DataUrlsAndFileUrls) {
  const std::string png = greyAlphaPng();
  run("globalThis.results = [];");
  run("jsb.loadImage('data:image/png;base64," + base64(png) + "', function() { results.push([...arguments]); });");
  run("jsb.loadImage('file://img/ga.png', function() { results.push([...arguments]); });");
  ASSERT_TRUE(pumpUntil([&] { return calls() == 2; }));
  EXPECT_EQ(run("results.every(r => r.length === 1 && r[0].width === 2)").toBoolean(), true);

  log.clear();
  // The address is well formed up to the comma but carries no data. This is an error of the call
  // itself, so it returns undefined and no callback is expected.
  EXPECT_EQ(run("typeof jsb.loadImage('data:image/png;base64,', function() { results.push(1); })").toString(),
            "undefined");
  EXPECT_TRUE(log.contains("Decode base64 image data failed!"));
  // A missing file: logged with its call site and counted as one missing asset; the call answers false and
  // the callback never runs (a decode of another image, asked for after it, still answers).
  log.clear();
  // The tally is a running count, so the test remembers where it stood and checks differences: one
  // more after the missing file, two more after the undecodable one.
  const uint64_t assetErrors = qn::errorCount(qn::ErrorKind::Asset);
  const se::Value asked = run("jsb.loadImage('img/missing.png', function(info) { results.push(['missing', info]); })");
  EXPECT_TRUE(asked.isBoolean() && !asked.toBoolean());
  EXPECT_TRUE(log.contains("File (img/missing.png) doesn't exist!"));
  EXPECT_EQ(qn::errorCount(qn::ErrorKind::Asset), assetErrors + 1);
  EXPECT_FALSE(log.contains("Failed to invoke js_loadImage"));
  run("jsb.loadImage('img/ga.png', function() { results.push(['after', ...arguments]); });");
  ASSERT_TRUE(pumpUntil([&] { return calls() == 3; }));
  // These extra turns give a wrongly queued callback for the missing file the chance to show up
  // before the results are compared.
  for (int turn = 0; turn < 3; ++turn) host.scheduler.update(0.F);
  // The first two entries begin with an image object, so typeof gives "object". An entry from the
  // missing file would begin with the text 'missing' and show up as "string".
  EXPECT_EQ(run("results.map(r => r[0] === 'after' ? 'after' : typeof r[0]).join()").toString(), "object,object,after");

  // Undecodable bytes: the callback runs with no argument, and the failed load is one asset error.
  writeBundleFile("img/junk.png", "not an image at all");
  run("jsb.loadImage('img/junk.png', function() { results.push([...arguments]); });");
  ASSERT_TRUE(pumpUntil([&] { return calls() == 4; }));
  EXPECT_TRUE(run("results[3].length === 0").toBoolean());
  EXPECT_TRUE(log.contains("initWithImageFile: img/junk.png failed!"));
  EXPECT_EQ(qn::errorCount(qn::ErrorKind::Asset), assetErrors + 2);

  // An empty path answers at once.
  run("jsb.loadImage('', function() { results.push([...arguments]); });");
  // No pumping comes before this check: for an empty path the callback has already run when
  // loadImage returns, unlike the other loads here.
  EXPECT_EQ(calls(), 5);
}

TEST_F(ImageTest, JpegArrivesWithOpaqueAlpha) {
  qn::Image image;
  // The alpha values 10, 20, 30 and 40 are all different from 255, so an opaque result cannot come
  // from the source pixels. JPEG has no alpha channel, and the loader has to fill it in.
  const unsigned char rgba[16] = {255, 0, 0, 10, 0, 255, 0, 20, 0, 0, 255, 30, 9, 9, 9, 40};
  ASSERT_TRUE(image.initWithRawData(rgba, 16, 2, 2, 8));
  writeBundleFile("img/rgb.jpg", "");
  ASSERT_TRUE(image.saveToFile(bundleDir() + "/img/rgb.jpg", true));
  run("globalThis.results = []; jsb.loadImage('img/rgb.jpg', function() { results.push([...arguments]); });");
  ASSERT_TRUE(pumpUntil([&] { return calls() == 1; }));
  const uint8_t* px = pixels(0);
  ASSERT_NE(px, nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(px[i * 4 + 3], 255) << i;
}

TEST_F(ImageTest, SaveImageDataWritesInsideTheWritableDirectoryOnly) {
  std::filesystem::create_directories(writableDir() + "/shots");
  run("globalThis.saved = []; globalThis.px = new Uint8Array([1,2,3,255, 4,5,6,255, 7,8,9,255, 10,11,12,255]);");
  EXPECT_EQ(run("jsb.saveImageData(px, 2, 2, 'shots/a.png')").toBoolean(), true);
  // The .bmp save does not succeed, and the callback is told so with false.
  run("jsb.saveImageData(px, 2, 2, 'shots/b.bmp', function(ok) { saved.push(ok); })");
  ASSERT_TRUE(pumpUntil([&] { return run("saved.length").toInt32() == 1; }));
  EXPECT_EQ(run("saved[0]").toBoolean(), false);
  // Written by a worker without a callback: wait until the file decodes completely.
  qn::Image back;
  // The file may exist while the worker is still writing it, so existence alone is not enough. The
  // condition is tried again until the image also decodes.
  ASSERT_TRUE(pumpUntil([&] {
    return fileExists(writableDir() + "/shots/a.png") && back.initWithImageFile(writableDir() + "/shots/a.png");
  }));
  EXPECT_EQ(back.getWidth(), 2);
  // Byte 4 is the red value of the second pixel, which is 4 in the source array.
  EXPECT_EQ(back.getData()[4], 4);

  // The buffer has 16 bytes, enough for 2 x 2 pixels of four bytes, while 3 x 2 needs 24. The
  // larger sizes guard the arithmetic: 65536 x 65536 is 2^32, which wraps to 0 in 32 bits, and -2
  // x -2 x 4 gives exactly 16, so the sign of each side has to be checked as well as the product.
  struct Case {
    const char* call;
    const char* line;
  } cases[] = {
      {"jsb.saveImageData(px, 3, 2, 'shots/c.png')", "pixel data does not match width and height"},
      {"jsb.saveImageData(px, 65536, 65536, 'shots/c.png')", "pixel data does not match width and height"},
      {"jsb.saveImageData(px, -2, -2, 'shots/c.png')", "pixel data does not match width and height"},
      {"jsb.saveImageData(px, 2, 2, '../c.png')", "file path is outside the writable path"},
      {"jsb.saveImageData(px, 2, 2, '/tmp/c.png')", "file path is outside the writable path"},
      {"jsb.saveImageData([1,2,3], 1, 1, 'shots/c.png')", "js_saveImageData : Error processing arguments"},
      {"jsb.saveImageData(px, 2, 2)", "wrong number of arguments: 3, was expecting 4 or 5"},
  };
  for (const auto& c : cases) {
    log.clear();
    EXPECT_EQ(run(std::string("typeof ") + c.call).toString(), "undefined") << c.call;
    EXPECT_TRUE(log.contains(c.line)) << c.call;
  }
  EXPECT_FALSE(fileExists(writableDir() + "/shots/c.png"));
}

TEST_F(ImageTest, ResultsOfATornDownVmAreDropped) {
  greyAlphaPng();
  run("globalThis.results = []; jsb.loadImage('img/ga.png', function() { results.push(1); });"
      "jsb.saveImageData(new Uint8Array(16), 2, 2, 'late/x.png', function() { results.push(2); });");
  restartVM();  // the pool is joined; its posted results wait in the scheduler
  // The new VM gets its own results array with one entry. The scheduler turns that follow run what
  // the old workers posted, and the array must come out unchanged.
  run("globalThis.results = ['new vm'];");
  host.scheduler.update(0.F);
  host.scheduler.update(0.F);
  EXPECT_EQ(run("results.join()").toString(), "new vm");
}

// Transfers nothing: it only records each task, and the test then reports success or failure
// itself, in whatever order it wants to try.
class FakeDownloader : public qn::LocalDownloader {
 public:
  std::shared_ptr<const qn::LocalDownloadTask> createDataTask(const std::string& url,
                                                              const std::string& identifier) override {
    auto task = std::make_shared<qn::LocalDownloadTask>();
    task->identifier = identifier;
    task->requestURL = url;
    tasks.push_back(task);
    return task;
  }
  std::vector<std::shared_ptr<qn::LocalDownloadTask>> tasks;
};

TEST_F(ImageTest, RemoteImagesGoThroughTheLocalDownloader) {
  auto fake = std::make_shared<FakeDownloader>();
  int made = 0;
  // The factory captures two locals by reference, so it has to be removed before the test ends.
  // The reset after it drops a downloader made earlier, so that the next remote load asks this
  // factory.
  qn::setLocalDownloaderFactory([&] {
    ++made;
    return fake;
  });
  qn::resetLocalDownloader();
  const std::string png = greyAlphaPng();
  run("globalThis.results = [];"
      "jsb.loadImage('http://127.0.0.1/a.png', function() { results.push(['a', ...arguments]); });"
      "jsb.loadImage('http://127.0.0.1/a.png', function() { results.push(['b', ...arguments]); });"
      "jsb.loadImage('https://127.0.0.1/c.png', function() { results.push(['c']); });");
  ASSERT_EQ(fake->tasks.size(), 3u);
  EXPECT_EQ(made, 1) << "one downloader, reused";
  // Both tasks have the same URL, so only the identifier can tell which callback an answer belongs
  // to.
  EXPECT_NE(fake->tasks[0]->identifier, fake->tasks[1]->identifier);
  const std::string prefix = "jsb_loadimage_";
  ASSERT_EQ(fake->tasks[0]->identifier.compare(0, prefix.size(), prefix), 0);
  // The number is read from the first task instead of being assumed, because the counter keeps
  // running across VMs and earlier loads may have used it.
  uint64_t first = std::stoull(fake->tasks[0]->identifier.substr(prefix.size()));
  EXPECT_EQ(fake->tasks[1]->identifier, prefix + std::to_string(first + 1));

  std::vector<unsigned char> bytes(png.begin(), png.end());
  // The second request is answered before the first, so matching callbacks by order would mix them
  // up. Arrival order is not part of the check, which is why the results are sorted: tag plus
  // width gives "a2,b2".
  fake->onDataTaskSuccess(*fake->tasks[1], bytes);
  fake->onDataTaskSuccess(*fake->tasks[0], bytes);
  fake->onTaskError(*fake->tasks[2], -1, 0, "refused");
  // The failed download calls back too (with null), so a game waiting for it goes on.
  ASSERT_TRUE(pumpUntil([&] { return calls() == 3; }));
  EXPECT_EQ(run("results.filter(r => r[0] !== 'c').map(r => r[0] + r[1].width).sort().join()").toString(), "a2,b2");
  EXPECT_TRUE(run("results.some(r => r[0] === 'c')").toBoolean());
  EXPECT_EQ(log.count("Getting image from (https://127.0.0.1/c.png) failed!"), 1u);
  EXPECT_EQ(qn::jsbrt::pendingImageLoadCount(), 0u) << "a failed download lets its callback go";

  // The first answer used up the callback, so a second one for the same task finds nothing to call
  // and is only logged.
  fake->onDataTaskSuccess(*fake->tasks[0], bytes);
  EXPECT_TRUE(log.contains("Getting image from (http://127.0.0.1/a.png), callback not found!!"));

  // After a restart the counter goes on.
  restartVM();
  run("jsb.loadImage('http://127.0.0.1/d.png', function() {});");
  ASSERT_EQ(fake->tasks.size(), 4u);
  // The three loads before the restart took first to first + 2, so this one gets first + 3.
  EXPECT_EQ(fake->tasks[3]->identifier, prefix + std::to_string(first + 3));
  // Dropping the downloader and then the factory leaves nothing to make a new one from, which is
  // the state the last part of the test needs.
  qn::resetLocalDownloader();
  qn::setLocalDownloaderFactory(nullptr);

  // Without any downloader the load fails at once and holds nothing.
  const size_t before = qn::jsbrt::pendingImageLoadCount();
  log.clear();
  // The variable starts as 'none', so finding null later proves that the callback ran and was
  // given null.
  run("globalThis.eAnswer = 'none'; jsb.loadImage('http://127.0.0.1/e.png', function(info) { eAnswer = info; });");
  EXPECT_TRUE(log.contains("Getting image from (http://127.0.0.1/e.png) failed!"));
  ASSERT_TRUE(pumpUntil([&] { return run("eAnswer === null").toBoolean(); }));
  EXPECT_EQ(qn::jsbrt::pendingImageLoadCount(), before);
}

}  // namespace
