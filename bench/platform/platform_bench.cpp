// Hot paths of the platform layer, each next to a baseline measured in the same process:
// - full-path resolution (cache hit and miss) against a bare hash-map lookup and bare stat calls;
// - component-wise normalisation against the regular-expression form it replaced;
// - PNG / JPEG / WebP decoding through qn::Image against the library called directly on the same bytes;
// - reading large property-list dictionaries against the XML parse alone (insertion cost per key stays flat);
// - a CMIP container of many levels against decoding the same levels one by one.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <png.h>
#include <regex>
#include <unordered_map>
#include <webp/decode.h>
#include <webp/encode.h>

#include <tinyxml2.h>

#include "foundation/NSBundle.h"
#include "foundation/NSPropertyList.h"
#include "platform/Image.h"
#include "platform/apple/FileUtils-apple.h"

namespace {

// Runs file lookup, path normalisation, image decoding, property-list reading and CMIP decoding
// through the platform layer, and beside them plainer counterparts that show how much of the time
// the layer adds. This function sets the bundle and document paths before it asks for the
// FileUtils instance, so callers reach the instance through it. The encoded images are made from
// sourcePixels on first use and kept in statics, which leaves encoding out of the timed loops.
// decodeWithImage is the loop shared by the three formats, while the baselines drive each library
// by hand. Property lists and containers are built from the benchmark's size argument.
qn::FileUtils* fileUtils() {
  static qn::FileUtils* fu = [] {
    foundation::NSBundle::setMainBundlePath(std::string(QUARN_TEST_DATA_DIR) + "/bundle");
    foundation::setDocumentDirectory("/tmp/quarn-bench-documents");
    return qn::FileUtils::getInstanceOrCreate();
  }();
  return fu;
}

void BM_FullPathCacheHit(benchmark::State& state) {
  qn::FileUtils* fu = fileUtils();
  // This first lookup fills the cache, so the loop below measures hits.
  fu->fullPathForFilename("sub/dir/file.txt");
  for (auto _ : state) benchmark::DoNotOptimize(fu->fullPathForFilename("sub/dir/file.txt"));
}
BENCHMARK(BM_FullPathCacheHit);

void BM_Baseline_HashMapLookup(benchmark::State& state) {
  std::unordered_map<std::string, std::string> cache;
  const std::string key = "sub/dir/file.txt";
  cache[key] = fileUtils()->fullPathForFilename(key);
  for (auto _ : state) {
    auto it = cache.find(key);
    // The copy stands for handing the caller a string of its own, which a bare find would leave
    // out.
    std::string copy = it->second;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_Baseline_HashMapLookup);

void BM_FullPathCacheMiss(benchmark::State& state) {
  qn::FileUtils* fu = fileUtils();
  for (auto _ : state) {
    // The cache is emptied inside the timed loop, so the purge is part of the measured cost.
    fu->purgeCachedEntries();
    benchmark::DoNotOptimize(fu->fullPathForFilename("sub/dir/file.txt"));  // third search path
  }
}
BENCHMARK(BM_FullPathCacheMiss);

void BM_Baseline_StatThreeCandidates(benchmark::State& state) {
  const std::string root = std::string(QUARN_TEST_DATA_DIR) + "/bundle/";
  const std::string candidates[] = {root + "data/sub/dir/file.txt", root + "Resources/sub/dir/file.txt",
                                    root + "sub/dir/file.txt"};
  for (auto _ : state) {
    for (const auto& c : candidates) {
      struct stat st;
      // Candidates are tried in order and the first that exists ends the search, so misses before
      // it are paid for in each iteration.
      if (stat(c.c_str(), &st) == 0) {
        std::string found = c;
        benchmark::DoNotOptimize(found);
        break;
      }
    }
  }
}
BENCHMARK(BM_Baseline_StatThreeCandidates);

// The inputs mix an already normal path, parent and current-directory steps in the middle, dots
// inside a file name, a relative path and a trailing dot step.
const char* const kPaths[] = {"/var/mobile/app/Documents/assets/res/ui/button.png",
                              "/a/b/../c/./d/../../e/file..txt", "res/./textures/../atlas/main.plist",
                              "/x/y/z/../../w/./v/."};

void BM_NormalizePath(benchmark::State& state) {
  qn::FileUtils* fu = fileUtils();
  for (auto _ : state)
    for (const char* p : kPaths) benchmark::DoNotOptimize(fu->normalizePath(p));
}
BENCHMARK(BM_NormalizePath);

// The regular-expression form of normalisation the component walk replaced.
std::string regexNormalize(const std::string& path) {
  // Static, so the patterns are compiled once and later calls pay for matching alone.
  static const std::regex dotSlash("/\\./");
  static const std::regex dotEnd("/\\.$");
  std::string ret = std::regex_replace(path, dotSlash, "/");
  ret = std::regex_replace(ret, dotEnd, "");
  size_t pos;
  // Each pass removes a parent step with the component before it. After the dot steps are gone,
  // /x/y/z/../../w/v becomes /x/y/../w/v and then /x/w/v. The pos > 2 test also keeps pos - 2 from
  // wrapping below zero, and leaves a leading parent step in place.
  while ((pos = ret.find("..")) != std::string::npos && pos > 2) {
    size_t prevSlash = ret.rfind('/', pos - 2);
    if (prevSlash == std::string::npos) break;
    ret = ret.replace(prevSlash, pos - prevSlash + 2, "");
  }
  return ret;
}

void BM_Baseline_RegexNormalize(benchmark::State& state) {
  for (auto _ : state)
    for (const char* p : kPaths) benchmark::DoNotOptimize(regexNormalize(p));
}
BENCHMARK(BM_Baseline_RegexNormalize);

// ---- decoding ----

constexpr int kW = 1024;
constexpr int kH = 768;

std::vector<unsigned char> sourcePixels(int channels) {
  std::vector<unsigned char> px(static_cast<size_t>(kW) * kH * channels);
  uint32_t seed = 12345;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // A linear congruential step with a fixed starting seed: the unsigned arithmetic wraps at 32
      // bits, and the pixels are the same in each run.
      seed = seed * 1664525u + 1013904223u;
      // Keeps the top five bits, so the noise is between 0 and 31. It stops the gradients from
      // compressing unrealistically well.
      unsigned char noise = static_cast<unsigned char>(seed >> 27);
      unsigned char* p = &px[(static_cast<size_t>(y) * kW + x) * channels];
      // The sum is cut to one byte, so it can wrap: x = 1023 with noise 10 gives 255 + 10 = 265,
      // stored as 9.
      p[0] = static_cast<unsigned char>(x / 4 + noise);
      p[1] = static_cast<unsigned char>(y / 3 + noise);
      p[2] = static_cast<unsigned char>((x + y) / 8);
      // Alpha falls from 255 to 192 across each 64 pixels, so most pixels are partly transparent
      // and premultiplying changes their colours.
      if (channels == 4) p[3] = static_cast<unsigned char>(255 - (x % 64));
    }
  return px;
}

const std::string& pngFile() {
  static std::string bytes = [] {
    auto px = sourcePixels(4);
    std::string out;
    png_image img;
    memset(&img, 0, sizeof(img));
    img.version = PNG_IMAGE_VERSION;
    img.width = kW;
    img.height = kH;
    img.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer libpng only reports the size it needs. The second call writes into a
    // string of that size, and the last resize trims it to the bytes written. The row stride of 0
    // means tightly packed rows.
    png_image_write_to_memory(&img, nullptr, &size, 0, px.data(), 0, nullptr);
    out.resize(size);
    png_image_write_to_memory(&img, &out[0], &size, 0, px.data(), 0, nullptr);
    out.resize(size);
    return out;
  }();
  return bytes;
}

const std::string& jpegFile() {
  static std::string bytes = [] {
    auto px = sourcePixels(3);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    // Given a null buffer, libjpeg allocates one and may replace it as it grows. mem and size are
    // final only after jpeg_finish_compress, so the copy is made after that, and the block is
    // released with free.
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = kW;
    c.image_height = kH;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
      // jpeg_write_scanlines advances next_scanline, which drives the loop. A row is 1024 x 3 =
      // 3,072 bytes, so row 2 starts at byte 6,144.
      JSAMPROW row = &px[c.next_scanline * kW * 3];
      jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string out(reinterpret_cast<char*>(mem), size);
    free(mem);
    return out;
  }();
  return bytes;
}

const std::string& webpFile() {
  static std::string bytes = [] {
    auto px = sourcePixels(4);
    uint8_t* out = nullptr;
    // The library allocates the output, which therefore goes back through WebPFree once it has
    // been copied.
    size_t n = WebPEncodeRGBA(px.data(), kW, kH, kW * 4, 85, &out);
    std::string s(reinterpret_cast<char*>(out), n);
    WebPFree(out);
    return s;
  }();
  return bytes;
}

void decodeWithImage(benchmark::State& state, const std::string& file) {
  for (auto _ : state) {
    // A new Image per iteration, so allocating and freeing the pixels is timed, as the baselines
    // do with malloc and free.
    qn::IntrusivePtr<qn::Image> img(new qn::Image());
    bool ok = img->initWithImageData(reinterpret_cast<const unsigned char*>(file.data()),
                                     static_cast<uint32_t>(file.size()));
    if (!ok) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(img->getData());
  }
  // The rate counts 1024 x 768 x 4 = 3,145,728 bytes per decode and not the compressed size. The
  // baselines use the same figure, JPEG included although it has three channels there, so the
  // rates within a format can be compared.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * 4);
}

// A read position over bytes owned elsewhere: off counts those already handed to libpng and stays
// at or below n.
struct MemSource {
  const unsigned char* p;
  size_t n;
  size_t off;
};

void pngRead(png_structp png, png_bytep out, png_size_t len) {
  auto* s = static_cast<MemSource*>(png_get_io_ptr(png));
  // libpng expects exactly len bytes and has no way to accept fewer, so a short source must end in
  // png_error, which does not return. With n = 100 and off = 96, a request for 8 bytes fails.
  if (s->off + len > s->n) png_error(png, "short");
  memcpy(out, s->p + s->off, len);
  s->off += len;
}

void BM_DecodePNG(benchmark::State& state) { decodeWithImage(state, pngFile()); }
BENCHMARK(BM_DecodePNG)->Unit(benchmark::kMillisecond);

void BM_Baseline_LibpngDirect(benchmark::State& state) {
  const std::string& file = pngFile();
  for (auto _ : state) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    MemSource src{reinterpret_cast<const unsigned char*>(file.data()), file.size(), 0};
    png_set_read_fn(png, &src, pngRead);
    png_read_info(png, info);
    // No conversion is requested, so the rows keep the file's 8-bit RGBA layout and rowbytes is
    // 1024 x 4 = 4,096.
    png_read_update_info(png, info);
    size_t rowbytes = png_get_rowbytes(png, info);
    unsigned h = png_get_image_height(png, info);
    auto* pixels = static_cast<unsigned char*>(malloc(rowbytes * h));
    std::vector<png_bytep> rows(h);
    // png_read_image takes one pointer per row; these all point into the single block, which is
    // freed as a whole.
    for (unsigned i = 0; i < h; ++i) rows[i] = pixels + i * rowbytes;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    benchmark::DoNotOptimize(pixels);
    free(pixels);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_Baseline_LibpngDirect)->Unit(benchmark::kMillisecond);

void BM_DecodeJPEG(benchmark::State& state) { decodeWithImage(state, jpegFile()); }
BENCHMARK(BM_DecodeJPEG)->Unit(benchmark::kMillisecond);

void BM_Baseline_LibjpegDirect(benchmark::State& state) {
  const std::string& file = jpegFile();
  for (auto _ : state) {
    jpeg_decompress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, reinterpret_cast<const unsigned char*>(file.data()), file.size());
    jpeg_read_header(&c, TRUE);
    // Must come after jpeg_read_header, which sets the defaults, and before jpeg_start_decompress,
    // which fixes output_components. RGB gives 3 components and a stride of 3,072.
    c.out_color_space = JCS_RGB;
    jpeg_start_decompress(&c);
    size_t stride = static_cast<size_t>(c.output_width) * c.output_components;
    auto* pixels = static_cast<unsigned char*>(malloc(stride * c.output_height));
    // jpeg_read_scanlines advances output_scanline. All rows have to be read before
    // jpeg_finish_decompress, which treats an early call as an error.
    while (c.output_scanline < c.output_height) {
      JSAMPROW row = pixels + c.output_scanline * stride;
      jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    benchmark::DoNotOptimize(pixels);
    free(pixels);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_Baseline_LibjpegDirect)->Unit(benchmark::kMillisecond);

void BM_DecodeWebP(benchmark::State& state) { decodeWithImage(state, webpFile()); }
BENCHMARK(BM_DecodeWebP)->Unit(benchmark::kMillisecond);

void BM_Baseline_LibwebpDirect(benchmark::State& state) {
  const std::string& file = webpFile();
  for (auto _ : state) {
    // The same output the engine asks for: premultiplied RGBA into a caller block.
    WebPDecoderConfig config;
    WebPInitDecoderConfig(&config);
    // Reads just the header, to get the width and height that size the block before decoding
    // starts.
    WebPGetFeatures(reinterpret_cast<const uint8_t*>(file.data()), file.size(), &config.input);
    const size_t stride = static_cast<size_t>(config.input.width) * 4;
    const size_t total = stride * static_cast<size_t>(config.input.height);
    auto* px = static_cast<uint8_t*>(malloc(total));
    config.output.colorspace = MODE_rgbA;
    config.output.u.RGBA.rgba = px;
    config.output.u.RGBA.stride = static_cast<int>(stride);
    config.output.u.RGBA.size = total;
    // Tells the library that the block belongs to the caller: it decodes into px without
    // allocating or freeing it, so free(px) is the matching release.
    config.output.is_external_memory = 1;
    WebPDecode(reinterpret_cast<const uint8_t*>(file.data()), file.size(), &config);
    benchmark::DoNotOptimize(px);
    free(px);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_Baseline_LibwebpDirect)->Unit(benchmark::kMillisecond);

// ---- property lists and CMIP containers ----

std::string dictionaryPlist(int keys) {
  std::string doc = "<plist><dict>";
  // The keys are distinct and their values are empty elements, so the time goes to handling keys
  // rather than values.
  for (int i = 0; i < keys; ++i) doc += "<key>k" + std::to_string(i) + "</key><true/>";
  return doc + "</dict></plist>";
}

void BM_PlistReadDictionary(benchmark::State& state) {
  const std::string doc = dictionaryPlist(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    foundation::PlistObject out;
    if (!foundation::NSPropertyListSerialization::propertyListWithData(doc.data(), doc.size(), &out))
      state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(out.entries().data());
  }
  // Counting keys gives a rate per key, so the runs with 1,000 and 20,000 keys can be set side by
  // side.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlistReadDictionary)->Arg(1000)->Arg(20000)->Unit(benchmark::kMicrosecond);

void BM_Baseline_TinyXmlParse(benchmark::State& state) {
  const std::string doc = dictionaryPlist(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    tinyxml2::XMLDocument xml;
    xml.Parse(doc.data(), doc.size());
    benchmark::DoNotOptimize(xml.RootElement());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Baseline_TinyXmlParse)->Arg(1000)->Arg(20000)->Unit(benchmark::kMicrosecond);

std::string pvr1x1(char fill) {
  // 52 header bytes plus the 4 pixel bytes added at the end make 56, the level size that
  // BM_DecodeCMIPLevels writes into its table.
  std::string h(52, '\0');
  // The fields are little-endian 32-bit numbers, so setting the lowest byte is enough for small
  // values.
  h[4] = h[8] = 1;  // height, width
  h[16] = 0x12;     // RGBA8888
  memcpy(&h[44], "PVR!", 4);
  return h + std::string(4, fill);
}

void BM_DecodeCMIPLevels(benchmark::State& state) {
  const int levels = static_cast<int>(state.range(0));
  std::string c("CMIP", 4);
  auto put = [&c](uint32_t v) {
    // Appends the lowest byte first whatever the host's byte order: 4000, which is 0x0FA0, becomes
    // A0 0F 00 00.
    for (int i = 0; i < 4; ++i) c += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(static_cast<uint32_t>(levels));
  // The container is the tag, the level count, one size per level and then the levels. For 100
  // levels that is 4 + 4 + 400 + 5,600 = 6,008 bytes. The sizes must agree with what pvr1x1
  // returns.
  for (int i = 0; i < levels; ++i) put(56);
  for (int i = 0; i < levels; ++i) c += pvr1x1(static_cast<char>(i));
  for (auto _ : state) {
    qn::IntrusivePtr<qn::Image> img(new qn::Image());
    if (!img->initWithImageData(reinterpret_cast<const unsigned char*>(c.data()), static_cast<uint32_t>(c.size())))
      state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(img->getData());
  }
  // Items are levels here and in the one-by-one baseline, so the two report the same unit.
  state.SetItemsProcessed(state.iterations() * levels);
}
BENCHMARK(BM_DecodeCMIPLevels)->Arg(100)->Arg(4000)->Unit(benchmark::kMicrosecond);

void BM_Baseline_DecodeLevelsOneByOne(benchmark::State& state) {
  const int levels = static_cast<int>(state.range(0));
  const std::string level = pvr1x1(7);
  for (auto _ : state) {
    for (int i = 0; i < levels; ++i) {
      // Each level gets its own Image, so this baseline pays for creating and destroying one per
      // level, where the container loop creates one per iteration.
      qn::IntrusivePtr<qn::Image> img(new qn::Image());
      img->initWithImageData(reinterpret_cast<const unsigned char*>(level.data()), static_cast<uint32_t>(level.size()));
      benchmark::DoNotOptimize(img->getData());
    }
  }
  state.SetItemsProcessed(state.iterations() * levels);
}
BENCHMARK(BM_Baseline_DecodeLevelsOneByOne)->Arg(100)->Arg(4000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
