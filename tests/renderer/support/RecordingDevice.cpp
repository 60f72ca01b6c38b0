/*
 * Stands in for a graphics back end without drawing: calls on the device and its objects become
 * lines of text in one shared CallLog, while buffers and textures keep their bytes in memory so
 * that uploads can be read back. The device's create methods hand the log and a numbered label to
 * each new object, and the object's doInit then writes the first description of it. Command
 * buffers act while they are being recorded: buffer updates and texture uploads change the stored
 * bytes at once, and submit only logs labels. Draw counts flow from a command buffer into a query
 * pool's pending list, and reach its results when the device is asked for them. Two file-level
 * switches let a test refuse buffers or make matching command-buffer calls throw.
 */
#include "RecordingDevice.h"
#include "RecordingFaults.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <sstream>
#include <stdexcept>

#include "base/Log.h"
#include "renderer/gfx-base/GFXBarrier.h"
#include "renderer/gfx-agent/GFXAgent.h"

namespace qn {
namespace test {

// Whether the test asked command-buffer calls like this one to fail (RecordingFaults.h).
bool commandFails(const std::string& call);


// ---- CallLog

void CallLog::add(std::string text) {
  // The lock covers text and thread id together, so calls from several threads land as whole
  // entries in one order. The id is that of the calling thread, which lastThread() later reports.
  std::lock_guard<std::mutex> lock(_mutex);
  _entries.push_back({std::move(text), std::this_thread::get_id()});
}

// Returns a copy made under the lock, so the caller can walk it while other threads keep adding
// lines.
std::vector<std::string> CallLog::lines() const {
  std::lock_guard<std::mutex> lock(_mutex);
  std::vector<std::string> out;
  out.reserve(_entries.size());
  for (const auto& e : _entries) out.push_back(e.text);
  return out;
}

std::vector<CallLog::Entry> CallLog::entries() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _entries;
}

// Keeps the log order. An empty prefix matches every line, and a line shorter than the prefix does
// not match, because compare() stops at the line's end and reports a difference.
std::vector<std::string> CallLog::linesStartingWith(const std::string& prefix) const {
  std::lock_guard<std::mutex> lock(_mutex);
  std::vector<std::string> out;
  for (const auto& e : _entries) {
    if (e.text.compare(0, prefix.size(), prefix) == 0) out.push_back(e.text);
  }
  return out;
}

// Finds the first line equal to the whole text, label included, or gives -1. Comparing two results
// tells which call came first, but a repeated call is seen only at its first place.
int CallLog::indexOf(const std::string& text) const {
  std::lock_guard<std::mutex> lock(_mutex);
  for (size_t i = 0; i < _entries.size(); ++i) {
    if (_entries[i].text == text) return static_cast<int>(i);
  }
  return -1;
}

size_t CallLog::size() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _entries.size();
}

// Empties the lines and barriers but leaves _created alone. The live counts must survive, because
// objects made before the clear still report their deletion through noteDeleted() afterwards.
void CallLog::clear() {
  std::lock_guard<std::mutex> lock(_mutex);
  _entries.clear();
  _barriers.clear();
}

// Adds a line together with the barriers it carried, under one lock, so no other thread's line can
// slip between them.
void CallLog::add(std::string text, std::vector<Barrier> barriers) {
  std::lock_guard<std::mutex> lock(_mutex);
  for (auto& b : barriers) {
    b.line = _entries.size();
    _barriers.push_back(std::move(b));
  }
  _entries.push_back({std::move(text), std::this_thread::get_id()});
}

// The list is flat over all barrier calls; a barrier's line field tells which log entry it belongs
// to.
std::vector<CallLog::Barrier> CallLog::barriers() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _barriers;
}

// ---- formatting

std::string labelOf(const gfx::GFXObject* object) {
  // The order of the tests decides the name: null first, then the label of a recording object,
  // reached by a cross cast because Recorded is a separate base class. Objects without a label
  // fall through to the hash or the type number.
  if (!object) return "null";
  if (const auto* r = dynamic_cast<const Recorded*>(object)) return r->label();
  if (const auto* s = dynamic_cast<const gfx::Sampler*>(object)) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "sampler(0x%x)", s->getHash());
    return buf;
  }
  char buf[48];
  std::snprintf(buf, sizeof(buf), "object(type=%u)", toNumber(object->getObjectType()));
  return buf;
}

namespace {

// %g gives six significant digits and drops trailing zeros, so 1.0f prints as "1" and 0.5f as
// "0.5". Expected lines in tests must use this form, and floats that differ only past the sixth
// digit print alike.
std::string num(float f) {
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%g", static_cast<double>(f));
  return buf;
}

std::string str(const gfx::Rect& r) {
  std::ostringstream os;
  os << "rect(" << r.x << "," << r.y << "," << r.width << "," << r.height << ")";
  return os.str();
}

std::string str(const gfx::Color& c) { return "(" + num(c.x) + "," + num(c.y) + "," + num(c.z) + "," + num(c.w) + ")"; }

std::string str(const gfx::Offset& o) {
  std::ostringstream os;
  os << "(" << o.x << "," << o.y << "," << o.z << ")";
  return os.str();
}

std::string str(const gfx::Extent& e) {
  std::ostringstream os;
  os << "(" << e.width << "," << e.height << "," << e.depth << ")";
  return os.str();
}

std::string str(const gfx::TextureSubresLayers& s) {
  std::ostringstream os;
  os << "(" << s.mipLevel << "," << s.baseArrayLayer << "," << s.layerCount << ")";
  return os.str();
}

// Prints the stride and rows as received, so a 0 stays 0 here; the upload code is where a zero is
// replaced by the region's own extent.
std::string str(const gfx::BufferTextureCopy& r) {
  std::ostringstream os;
  os << "{off=" << r.buffOffset << ",stride=" << r.buffStride << ",rows=" << r.buffTexHeight
     << ",texOff=" << str(r.texOffset) << ",ext=" << str(r.texExtent) << ",sub=" << str(r.texSubres) << "}";
  return os.str();
}

// The subresource and offset follow each other without a comma, as in "src=(0,0,1)(4,4,0)", so
// expected lines must be written the same way.
std::string str(const gfx::TextureCopy& r) {
  return "{src=" + str(r.srcSubres) + str(r.srcOffset) + ",dst=" + str(r.dstSubres) + str(r.dstOffset) +
         ",ext=" + str(r.extent) + "}";
}

std::string str(const gfx::TextureBlit& r) {
  return "{src=" + str(r.srcSubres) + str(r.srcOffset) + str(r.srcExtent) + ",dst=" + str(r.dstSubres) +
         str(r.dstOffset) + str(r.dstExtent) + "}";
}

// Joins f(item) for each item as "[a,b]". With count 0 the array is not touched, so a null pointer
// is fine then and gives "[]"; with a larger count it must point to at least that many items.
template <typename T, typename F>
std::string list(const T* items, uint32_t count, F&& f) {
  std::string out = "[";
  for (uint32_t i = 0; i < count; ++i) {
    if (i) out += ",";
    out += f(items[i]);
  }
  return out + "]";
}

struct Texel {
  uint32_t rowBytes;
  uint32_t blockHeight;
};

}  // namespace

// Takes off one agent layer before the cast, so a test can pass either the wrapper or the
// recording object itself. Gives null for null and for a buffer of another class.
RecordingBuffer* asRecording(gfx::Buffer* buffer) {
  if (auto* agent = dynamic_cast<Agent<gfx::Buffer>*>(buffer)) buffer = agent->getActor();
  return dynamic_cast<RecordingBuffer*>(buffer);
}

// Works like the buffer version: one agent layer is removed, and null comes back when no recording
// texture is underneath.
RecordingTexture* asRecording(gfx::Texture* texture) {
  if (auto* agent = dynamic_cast<Agent<gfx::Texture>*>(texture)) texture = agent->getActor();
  return dynamic_cast<RecordingTexture*>(texture);
}

// A snapshot under the lock: the info lists keep growing with each creation, while the live counts
// in it also go down on deletion.
CallLog::Created CallLog::created() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _created;
}

// Called from the first doInit of a buffer. The info stays in the list after the buffer is gone;
// only the live count is taken back.
void CallLog::noteCreated(const gfx::BufferInfo& info) {
  std::lock_guard<std::mutex> lock(_mutex);
  _created.buffers.push_back(info);
  ++_created.liveBuffers;
}

void CallLog::noteCreated(const gfx::TextureInfo& info) {
  std::lock_guard<std::mutex> lock(_mutex);
  _created.textures.push_back(info);
  ++_created.liveTextures;
}

void CallLog::noteCreated(const gfx::TextureViewInfo& info) {
  std::lock_guard<std::mutex> lock(_mutex);
  _created.views.push_back(info);
  ++_created.liveViews;
}

// The kinds are 1 for a buffer, 2 for a texture and 3 for a texture view; other values change
// nothing. RecordingTexture stores the same 2 or 3 in _countedKind, so the numbers must stay in
// step.
void CallLog::noteDeleted(int kind) {
  std::lock_guard<std::mutex> lock(_mutex);
  if (kind == 1) --_created.liveBuffers;
  if (kind == 2) --_created.liveTextures;
  if (kind == 3) --_created.liveViews;
}

// ---- Buffer

RecordingBuffer::RecordingBuffer(std::shared_ptr<CallLog> log, std::string label)
    : Recorded(std::move(log), std::move(label)) {}
// The live count falls on deletion, not on destroy(), so an object that was destroyed but still
// exists counts as live. A buffer that was never counted, such as a buffer view, must not lower
// the count.
RecordingBuffer::~RecordingBuffer() {
  record("delete");
  if (_counted) _log->noteDeleted(1);
}

// _counted keeps a buffer that is initialised again after a destroy from being counted twice,
// since its destructor takes back just one. The contents start again as zeros at the new size.
void RecordingBuffer::doInit(const gfx::BufferInfo& info) {
  if (!_counted) _log->noteCreated(info);
  _counted = true;
  _contents.assign(info.size, 0);
  std::ostringstream os;
  os << "init(usage=" << toNumber(info.usage) << ",mem=" << toNumber(info.memUsage) << ",size=" << info.size
     << ",stride=" << info.stride << ",flags=" << toNumber(info.flags) << ")";
  record(os.str());
}

// A view holds no bytes of its own: update() and bytes() go through _source at the view's offset.
// _source is a plain pointer, so the source buffer must outlive every use of the view. Buffer
// views are left out of the created lists and live counts.
void RecordingBuffer::doInit(const gfx::BufferViewInfo& info) {
  _source = dynamic_cast<RecordingBuffer*>(info.buffer);
  std::ostringstream os;
  os << "initView(" << labelOf(info.buffer) << ",offset=" << info.offset << ",range=" << info.range << ")";
  record(os.str());
}

// Keeps the old bytes up to the smaller of the two sizes and fills growth with zeros.
void RecordingBuffer::doResize(uint32_t size, uint32_t count) {
  _contents.resize(size, 0);
  record("resize(" + std::to_string(size) + "," + std::to_string(count) + ")");
}

// The contents stay in place, so bytes() still returns them after a destroy; textures differ and
// drop theirs.
void RecordingBuffer::doDestroy() { record("destroy"); }

// A size that checkUpdateSize() rejects is logged as refused and changes neither the contents nor
// _updateCount, so a test can tell refused updates from accepted ones.
void RecordingBuffer::update(const void* buffer, uint32_t size) {
  if (!checkUpdateSize(size)) {
    record("update(refused," + std::to_string(size) + ")");
    return;
  }
  ++_updateCount;
  if (_source) {
    auto& dst = _source->_contents;
    // The source may have shrunk since the view was made, so a write that would pass its end is
    // dropped whole, though still counted and logged. The sum is taken in 64 bits because in 32
    // bits 0xFFFFFF00 + 0x200 would wrap to 0x100 and pass the check.
    if (static_cast<uint64_t>(_offset) + size <= dst.size()) std::memcpy(dst.data() + _offset, buffer, size);
  } else if (size > 0) {
    std::memcpy(_contents.data(), buffer, size);
  }
  record("update(" + std::to_string(size) + ")");
}

// For a view, returns the part of the source it covers, cut to what the source holds now: offset
// 256 and size 128 over a 300-byte source give 44 bytes. An offset past the end gives an empty
// vector.
std::vector<uint8_t> RecordingBuffer::bytes() const {
  if (_source) {
    const auto& src = _source->_contents;
    auto begin = std::min<size_t>(_offset, src.size());
    auto end = std::min<size_t>(static_cast<size_t>(_offset) + _size, src.size());
    return std::vector<uint8_t>(src.begin() + begin, src.begin() + end);
  }
  return _contents;
}

// ---- Texture

RecordingTexture::RecordingTexture(std::shared_ptr<CallLog> log, std::string label)
    : Recorded(std::move(log), std::move(label)) {}
// _countedKind is 0 for a texture that was never counted, including swapchain images, so those
// leave the live counts untouched.
RecordingTexture::~RecordingTexture() {
  record("delete");
  if (_countedKind != 0) _log->noteDeleted(_countedKind);
}

// Finds the texture that holds the bytes: for a view the texture it was made from, otherwise
// itself. It follows one step, and falls back to this object when the viewed texture is not a
// recording one.
RecordingTexture* RecordingTexture::storage() {
  if (_isTextureView) {
    if (auto* src = dynamic_cast<RecordingTexture*>(_viewInfo.texture)) return src;
  }
  return this;
}

// Returns the stored bytes of one level and layer, creating them as zeros on first use. The
// reference points into _images, so a later call that grows that vector makes it invalid.
std::vector<uint8_t>& RecordingTexture::image(uint32_t level, uint32_t layer) {
  RecordingTexture* s = storage();
  uint32_t layers = std::max(1U, s->_info.layerCount);
  // Layers of a level lie next to each other: with 6 layers, level 2 and layer 3 give index 15.
  size_t index = static_cast<size_t>(level) * layers + layer;
  if (s->_images.size() <= index) s->_images.resize(index + 1);
  auto& img = s->_images[index];
  // Each level halves the size but stays at least 1, so an 8x2 texture is 2x1 at level 2.
  uint32_t w = std::max(1U, s->_info.width >> level);
  uint32_t h = std::max(1U, s->_info.height >> level);
  uint32_t d = std::max(1U, s->_info.depth >> level);
  // Existing bytes are kept when the size already fits; the resize matters for an entry that is
  // still empty, which becomes zeros here.
  img.resize(formatSize(s->_info.format, w, h, d), 0);
  return img;
}

namespace {
// Walks the rows of blocks of a region: calls f(texture byte offset, buffer byte offset, bytes).
template <typename F>
void forEachRow(const gfx::TextureInfo& info, uint32_t level, const gfx::BufferTextureCopy& region, F&& f) {
  // The second number is the height of a block in texel rows, 1 for plain formats. The loop below
  // steps by it, so a block-compressed region yields one call per row of blocks.
  auto block = formatAlignment(info.format);
  uint32_t texW = std::max(1U, info.width >> level);
  uint32_t texH = std::max(1U, info.height >> level);
  // A zero stride or height means the buffer is packed tightly to the region, so the region's own
  // extent is used. The stride counts texels, not bytes.
  uint32_t srcW = region.buffStride ? region.buffStride : region.texExtent.width;
  uint32_t srcH = region.buffTexHeight ? region.buffTexHeight : region.texExtent.height;
  uint32_t srcRow = formatSize(info.format, srcW, 1, 1);
  uint32_t srcSlice = formatSize(info.format, srcW, srcH, 1);
  uint32_t dstRow = formatSize(info.format, texW, 1, 1);
  uint32_t dstSlice = formatSize(info.format, texW, texH, 1);
  uint32_t rowBytes = formatSize(info.format, region.texExtent.width, 1, 1);
  uint32_t xOff = formatSize(info.format, static_cast<uint32_t>(region.texOffset.x), 1, 1);
  // The first column needs a byte offset of exactly 0, whatever formatSize() returns for a width
  // of 0.
  if (region.texOffset.x == 0) xOff = 0;
  for (uint32_t z = 0; z < region.texExtent.depth; ++z) {
    uint32_t row = 0;
    for (uint32_t y = 0; y < region.texExtent.height; y += block.second, ++row) {
      // Example with 4-byte texels in a 16-texel-wide level, for a region at x=2, y=3 and 4 texels
      // wide: the first row goes to 3*64+8=200, the next to 264, with 16 bytes each. The y offset
      // is divided by the block height because rows are counted in blocks. The products are taken
      // in 64 bits so that large textures do not wrap.
      uint64_t dst = static_cast<uint64_t>(z + region.texOffset.z) * dstSlice +
                     static_cast<uint64_t>(static_cast<uint32_t>(region.texOffset.y) / block.second + row) * dstRow +
                     xOff;
      uint64_t src = region.buffOffset + static_cast<uint64_t>(z) * srcSlice + static_cast<uint64_t>(row) * srcRow;
      f(dst, src, rowBytes);
    }
  }
}
}  // namespace

// Uploads as every back end takes them: one source per region, a region's layers one after another in it.
static void writeRegions(RecordingTexture* tex, const uint8_t* const* buffers, const gfx::BufferTextureCopy* regions,
                         uint32_t count) {
  // A view can be declared with a format of its own, and that one then sizes the step from layer
  // to layer in the source.
  const gfx::Format format = tex->isTextureView() ? tex->getViewInfo().format : tex->getFormat();
  for (uint32_t i = 0; i < count; ++i) {
    const gfx::BufferTextureCopy& r = regions[i];
    // A region without a source or with an empty extent is passed over, and the others still run.
    // buffers[i] belongs to regions[i], so the indices stay paired.
    if (buffers[i] == nullptr || r.texExtent.width == 0 || r.texExtent.height == 0 || r.texExtent.depth == 0) continue;
    const uint32_t rowTexels = r.buffStride > 0 ? r.buffStride : r.texExtent.width;
    const uint32_t imageRows = r.buffTexHeight > 0 ? r.buffTexHeight : r.texExtent.height;
    // For a tightly packed 4x4 region with 4-byte texels this is 64, so the third layer starts at
    // byte 128. The region's buffOffset is not included, as writeRegion() adds it for each layer.
    const size_t layerBytes = static_cast<size_t>(formatSize(format, rowTexels, imageRows, 1)) * r.texExtent.depth;
    for (uint32_t l = 0; l < r.texSubres.layerCount; ++l) {
      tex->writeRegion(buffers[i] + l * layerBytes, r, r.texSubres.baseArrayLayer + l);
    }
  }
}

void RecordingTexture::writeRegion(const uint8_t* src, const gfx::BufferTextureCopy& region, uint32_t layer) {
  // A tightly packed upload of a whole level into a level not stored yet is one copy (no zero-fill first).
  RecordingTexture* st = storage();
  // These sizes and the index repeat the arithmetic of image() on purpose: calling image() here
  // would already create the zero-filled bytes that the short path avoids. Both must change
  // together.
  const uint32_t level = region.texSubres.mipLevel;
  const uint32_t w = std::max(1U, st->_info.width >> level);
  const uint32_t h = std::max(1U, st->_info.height >> level);
  const size_t index = static_cast<size_t>(level) * std::max(1U, st->_info.layerCount) + layer;
  // Whole means no offset, the full width and height of the level, a single slice, and a stride
  // and row count that are either 0 or equal to the level's own. With any padding, the source
  // bytes would not match the stored layout.
  const bool whole = region.texOffset.x == 0 && region.texOffset.y == 0 && region.texOffset.z == 0 &&
                     region.texExtent.width == w && region.texExtent.height == h && region.texExtent.depth <= 1 &&
                     (region.buffStride == 0 || region.buffStride == w) &&
                     (region.buffTexHeight == 0 || region.buffTexHeight == h) && (st->_info.depth >> level) <= 1;
  // Limited to entries without bytes; a level that was already written goes through the row copy
  // below, which gives the same result for a whole upload.
  if (whole && (st->_images.size() <= index || st->_images[index].empty())) {
    if (st->_images.size() <= index) st->_images.resize(index + 1);
    const uint8_t* from = src + region.buffOffset;
    st->_images[index].assign(from, from + formatSize(st->_info.format, w, h, 1));
    return;
  }
  // The general path: allocate the level if needed, then copy row by row.
  auto& img = image(region.texSubres.mipLevel, layer);
  forEachRow(storage()->_info, region.texSubres.mipLevel, region, [&](uint64_t dst, uint64_t s, uint32_t n) {
    // A row that would pass the end of the stored level is dropped. Only the texture side is
    // checked, so the caller must supply as many source bytes as the region spans.
    if (dst + n <= img.size()) std::memcpy(img.data() + dst, src + s, n);
  });
}

// The reverse of the row copy in writeRegion(). A level that was never written reads as zeros,
// since image() creates it. dst must have room for buffOffset plus all rows at the region's
// stride.
void RecordingTexture::readRegion(uint8_t* dst, const gfx::BufferTextureCopy& region, uint32_t layer) {
  auto& img = image(region.texSubres.mipLevel, layer);
  forEachRow(storage()->_info, region.texSubres.mipLevel, region, [&](uint64_t t, uint64_t b, uint32_t n) {
    if (t + n <= img.size()) std::memcpy(dst + b, img.data() + t, n);
  });
}

// Counted once per object even if initialised again, with 2 as the kind the destructor hands back.
// Old images are dropped, and the new ones appear when they are first written or read.
void RecordingTexture::doInit(const gfx::TextureInfo& info) {
  if (_countedKind == 0) {
    _log->noteCreated(info);
    _countedKind = 2;
  }
  _images.clear();
  std::ostringstream os;
  os << "init(type=" << toNumber(info.type) << ",usage=" << toNumber(info.usage) << ",format="
     << getFormatInfo(info.format).name << ",size=" << info.width << "x" << info.height << "x" << info.depth
     << ",layers=" << info.layerCount << ",levels=" << info.levelCount << ",flags=" << toNumber(info.flags) << ")";
  record(os.str());
}

// A view is counted as kind 3, apart from textures, and allocates nothing: its reads and writes
// reach the viewed texture through storage().
void RecordingTexture::doInit(const gfx::TextureViewInfo& info) {
  if (_countedKind == 0) {
    _log->noteCreated(info);
    _countedKind = 3;
  }
  std::ostringstream os;
  os << "initView(" << labelOf(info.texture) << ",format=" << getFormatInfo(info.format).name << ",levels="
     << info.baseLevel << "+" << info.levelCount << ",layers=" << info.baseLayer << "+" << info.layerCount << ")";
  record(os.str());
}

// Swapchain images are left uncounted, so live texture counts in a test show just the textures
// made in the ordinary way.
void RecordingTexture::doInit(const gfx::SwapchainTextureInfo& info) {
  std::ostringstream os;
  os << "initSwapchainImage(" << labelOf(info.swapchain) << "," << getFormatInfo(info.format).name << ","
     << info.width << "x" << info.height << ")";
  record(os.str());
}

void RecordingTexture::doDestroy() {
  _images.clear();
  record("destroy");
}

// A refusal comes before the images are cleared, so the old contents survive it. A resize that
// goes through drops every level, and they read as zeros until written again.
bool RecordingTexture::doResize(uint32_t width, uint32_t height, uint32_t size) {
  if (_refuseResizes) {
    record("resize refused");
    return false;
  }
  _images.clear();
  record("resize(" + std::to_string(width) + "x" + std::to_string(height) + "," + std::to_string(size) + ")");
  return true;
}

// ---- the other objects

namespace {

// The pattern of the small classes below: the gfx base keeps the state, Recorded supplies label
// and log, and the overrides add a line. destroy and delete are separate lines, so a test can see
// an object that was deleted without being destroyed, or the other way round.
class RecordingShader final : public gfx::Shader, public Recorded {
 public:
  using Recorded::Recorded;
  ~RecordingShader() override { record("delete"); }

 protected:
  void doInit(const gfx::ShaderInfo& info) override { record("init(" + info.name + ")"); }
  void doDestroy() override { record("destroy"); }
};

class RecordingInputAssembler final : public gfx::InputAssembler, public Recorded {
 public:
  using Recorded::Recorded;
  ~RecordingInputAssembler() override { record("delete"); }

 protected:
  // Buffers appear by label in binding order, and a missing index or indirect buffer shows as
  // "null".
  void doInit(const gfx::InputAssemblerInfo& info) override {
    record("init(vb=" +
           list(info.vertexBuffers.data(), static_cast<uint32_t>(info.vertexBuffers.size()),
                [](gfx::Buffer* b) { return labelOf(b); }) +
           ",ib=" + labelOf(info.indexBuffer) + ",indirect=" + labelOf(info.indirectBuffer) + ")");
  }
  void doDestroy() override { record("destroy"); }
};

class RecordingRenderPass final : public gfx::RenderPass, public Recorded {
 public:
  using Recorded::Recorded;
  ~RecordingRenderPass() override { record("delete"); }

 protected:
  void doInit(const gfx::RenderPassInfo& info) override {
    record("init(colors=" + std::to_string(info.colorAttachments.size()) +
           ",subpasses=" + std::to_string(info.subpasses.size()) + ")");
  }
  void doDestroy() override { record("destroy"); }
};

class RecordingFramebuffer final : public gfx::Framebuffer, public Recorded {
 public:
  using Recorded::Recorded;
  ~RecordingFramebuffer() override { record("delete"); }

 protected:
  void doInit(const gfx::FramebufferInfo& info) override {
    record("init(" + labelOf(info.renderPass) + ",colors=" +
           list(info.colorTextures.data(), static_cast<uint32_t>(info.colorTextures.size()),
                [](gfx::Texture* t) { return labelOf(t); }) +
           ",ds=" + labelOf(info.depthStencilTexture) + ",dsr=" + labelOf(info.depthStencilResolveTexture) + ")");
  }
  void doDestroy() override { record("destroy"); }
};

class RecordingDescriptorSetLayout final : public gfx::DescriptorSetLayout, public Recorded {
 public:
  using Recorded::Recorded;
  ~RecordingDescriptorSetLayout() override { record("delete"); }

 protected:
  void doInit(const gfx::DescriptorSetLayoutInfo& info) override {
    record("init(bindings=" + std::to_string(info.bindings.size()) + ")");
  }
  void doDestroy() override { record("destroy"); }
};

// Binding calls go to the base class first, which keeps what is bound, and are logged after that.
class RecordingDescriptorSet final : public gfx::DescriptorSet, public Recorded {
 public:
  using Recorded::Recorded;
  ~RecordingDescriptorSet() override { record("delete"); }

  void update() override {
    // The base's dirty flag must be cleared here because this override replaces the base update;
    // otherwise the set would still look changed after it was updated.
    _isDirty = false;
    record("update");
  }
  void forceUpdate() override {
    _isDirty = false;
    record("forceUpdate");
  }
  void bindBuffer(uint32_t binding, gfx::Buffer* buffer, uint32_t index, gfx::AccessFlags flags) override {
    gfx::DescriptorSet::bindBuffer(binding, buffer, index, flags);
    record("bindBuffer(" + std::to_string(binding) + "," + labelOf(buffer) + "," + std::to_string(index) + "," +
           std::to_string(toNumber(flags)) + ")");
  }
  void bindTexture(uint32_t binding, gfx::Texture* texture, uint32_t index, gfx::AccessFlags flags) override {
    gfx::DescriptorSet::bindTexture(binding, texture, index, flags);
    record("bindTexture(" + std::to_string(binding) + "," + labelOf(texture) + "," + std::to_string(index) + "," +
           std::to_string(toNumber(flags)) + ")");
  }
  void bindSampler(uint32_t binding, gfx::Sampler* sampler, uint32_t index) override {
    gfx::DescriptorSet::bindSampler(binding, sampler, index);
    record("bindSampler(" + std::to_string(binding) + "," + labelOf(sampler) + "," + std::to_string(index) + ")");
  }

 protected:
  void doInit(const gfx::DescriptorSetInfo& info) override { record("init(" + labelOf(info.layout) + ")"); }
  void doDestroy() override { record("destroy"); }
};

class RecordingPipelineLayout final : public gfx::PipelineLayout, public Recorded {
 public:
  using Recorded::Recorded;
  ~RecordingPipelineLayout() override { record("delete"); }

 protected:
  void doInit(const gfx::PipelineLayoutInfo& info) override {
    record("init(" +
           list(info.setLayouts.data(), static_cast<uint32_t>(info.setLayouts.size()),
                [](gfx::DescriptorSetLayout* l) { return labelOf(l); }) +
           ")");
  }
  void doDestroy() override { record("destroy"); }
};

class RecordingPipelineState final : public gfx::PipelineState, public Recorded {
 public:
  using Recorded::Recorded;
  ~RecordingPipelineState() override { record("delete"); }

 protected:
  void doInit(const gfx::PipelineStateInfo& info) override {
    record("init(" + labelOf(info.shader) + "," + labelOf(info.pipelineLayout) + "," + labelOf(info.renderPass) +
           ",primitive=" + std::to_string(toNumber(info.primitive)) + ")");
  }
  void doDestroy() override { record("destroy"); }
};

// Acts as the meeting point of two sides: endQuery() appends to pending and getQueryPoolResults()
// drains it, both under the pool's own mutex, because they may run on different threads.
class RecordingQueryPool final : public gfx::QueryPool, public Recorded {
 public:
  using Recorded::Recorded;
  ~RecordingQueryPool() override { record("delete"); }
  // Results measured by command buffers, handed over by the device's getQueryPoolResults.
  std::vector<std::pair<uint32_t, uint64_t>> pending;

 protected:
  void doInit(const gfx::QueryPoolInfo& info) override {
    record("init(max=" + std::to_string(info.maxQueryObjects) + ")");
  }
  void doDestroy() override { record("destroy"); }
};

class RecordingQueue final : public gfx::Queue, public Recorded {
 public:
  using Recorded::Recorded;
  ~RecordingQueue() override { record("delete"); }
  // Logs the labels in submission order and runs nothing, as the effects on buffers and textures
  // already happened during recording.
  void submit(gfx::CommandBuffer* const* cmdBuffs, uint32_t count) override {
    record("submit(" + list(cmdBuffs, count, [](gfx::CommandBuffer* c) { return labelOf(c); }) + ")");
  }

 protected:
  void doInit(const gfx::QueueInfo& info) override { record("init(type=" + std::to_string(toNumber(info.type)) + ")"); }
  void doDestroy() override { record("destroy"); }
};

class RecordingSwapchain final : public gfx::Swapchain, public Recorded {
 public:
  RecordingSwapchain(std::shared_ptr<CallLog> log, std::string label) : Recorded(std::move(log), std::move(label)) {}
  ~RecordingSwapchain() override { record("delete"); }

 protected:
  void doInit(const gfx::SwapchainInfo& info) override {
    record("init(window=" + std::to_string(info.windowId) + "," + std::to_string(info.width) + "x" +
           std::to_string(info.height) + ")");
    // The images take their names from the swapchain, for example "swapchain1.color", and so use
    // up no "tex" number: the labels of ordinary textures do not shift when a swapchain is made.
    _colorTexture = new RecordingTexture(_log, _label + ".color");
    _depthStencilTexture = new RecordingTexture(_log, _label + ".depth");
    initTexture({this, gfx::Format::BGRA8, info.width, info.height}, _colorTexture);
    initTexture({this, gfx::Format::DEPTH_STENCIL, info.width, info.height}, _depthStencilTexture);
  }
  // The null checks let this run when the images were never made or are already gone. The pointers
  // are cleared so that a later resize skips them.
  void doDestroy() override {
    record("destroy");
    if (_depthStencilTexture) _depthStencilTexture->destroy();
    _depthStencilTexture = nullptr;
    if (_colorTexture) _colorTexture->destroy();
    _colorTexture = nullptr;
  }
  void doResize(uint32_t width, uint32_t height, gfx::SurfaceTransform transform) override {
    record("resize(" + std::to_string(width) + "x" + std::to_string(height) + "," +
           std::to_string(toNumber(transform)) + ")");
    // The generation rises here and in doCreateSurface, but not when the surface is destroyed, so
    // losing and recreating a surface counts as one change.
    ++_generation;
    _transform = transform;
    if (_colorTexture) _colorTexture->resize(width, height);
    if (_depthStencilTexture) _depthStencilTexture->resize(width, height);
  }
  void doDestroySurface() override { record("destroySurface"); }
  void doCreateSurface(void* /*windowHandle*/) override {
    ++_generation;
    record("createSurface");
  }
};

// Every call passes through rec(), except pipelineBarrier, which does the same fault check itself.
// Where a call also changes stored bytes, rec() comes first, so a requested fault throws before
// anything is changed.
class RecordingCommandBufferImpl final : public gfx::CommandBuffer, public Recorded {
 public:
  using Recorded::Recorded;
  ~RecordingCommandBufferImpl() override { rec("delete"); }

  void begin(gfx::RenderPass* rp, uint32_t subpass, gfx::Framebuffer* fb) override {
    // The counters restart with each begin, so they describe one recording, and a query must begin
    // and end within it.
    _numDrawCalls = _numInstances = _numTris = 0;
    rec("begin(" + labelOf(rp) + "," + std::to_string(subpass) + "," + labelOf(fb) + ")");
  }
  void end() override { rec("end"); }
  void beginRenderPass(gfx::RenderPass* rp, gfx::Framebuffer* fb, const gfx::Rect& area, const gfx::Color* colors,
                       float depth, uint32_t stencil, gfx::CommandBuffer* const* secondary,
                       uint32_t secondaryCount) override {
    // Log what arrived: a null array shows as null, otherwise the colours a back end would read (one per
    // colour attachment of the pass).
    uint32_t colorCount = rp ? static_cast<uint32_t>(rp->getColorAttachments().size()) : 0;
    // The count comes from the pass, since the call passes no length for the colours. A null pass
    // gives 0, and the array is then not read and shows as "[]".
    const std::string colorText =
        colors ? list(colors, colorCount, [](const gfx::Color& c) { return str(c); }) : std::string("null");
    const std::string secondaryText =
        secondary ? list(secondary, secondaryCount, [](gfx::CommandBuffer* c) { return labelOf(c); })
                  : std::string("null");
    rec("beginRenderPass(" + labelOf(rp) + "," + labelOf(fb) + "," + str(area) + ",colors=" + colorText +
           ",depth=" + num(depth) + ",stencil=" + std::to_string(stencil) + ",secondary=" + secondaryText + ")");
  }
  void endRenderPass() override { rec("endRenderPass"); }
  void insertMarker(const gfx::MarkerInfo& m) override { rec("insertMarker(" + m.name + "," + str(m.color) + ")"); }
  void beginMarker(const gfx::MarkerInfo& m) override { rec("beginMarker(" + m.name + "," + str(m.color) + ")"); }
  void endMarker() override { rec("endMarker"); }
  void bindPipelineState(gfx::PipelineState* pso) override { rec("bindPipelineState(" + labelOf(pso) + ")"); }
  void bindDescriptorSet(uint32_t set, gfx::DescriptorSet* ds, uint32_t count, const uint32_t* offsets) override {
    std::string text = "bindDescriptorSet(" + std::to_string(set) + "," + labelOf(ds);
    // Null and empty are told apart: no array shows as "null", an array with count 0 as "[]".
    if (offsets) {
      text += ",offsets=" + list(offsets, count, [](uint32_t v) { return std::to_string(v); });
    } else {
      text += ",offsets=null";
    }
    rec(text + ")");
  }
  void bindInputAssembler(gfx::InputAssembler* ia) override { rec("bindInputAssembler(" + labelOf(ia) + ")"); }
  void setViewport(const gfx::Viewport& vp) override {
    std::ostringstream os;
    os << "setViewport(" << vp.left << "," << vp.top << "," << vp.width << "," << vp.height << ","
       << num(vp.minDepth) << "," << num(vp.maxDepth) << ")";
    rec(os.str());
  }
  void setScissor(const gfx::Rect& r) override { rec("setScissor(" + str(r) + ")"); }
  void setLineWidth(float w) override { rec("setLineWidth(" + num(w) + ")"); }
  void setDepthBias(float c, float cl, float s) override {
    rec("setDepthBias(" + num(c) + "," + num(cl) + "," + num(s) + ")");
  }
  void setBlendConstants(const gfx::Color& c) override { rec("setBlendConstants" + str(c)); }
  void setDepthBound(float a, float b) override { rec("setDepthBound(" + num(a) + "," + num(b) + ")"); }
  void setStencilWriteMask(gfx::StencilFace f, uint32_t m) override {
    rec("setStencilWriteMask(" + std::to_string(toNumber(f)) + "," + std::to_string(m) + ")");
  }
  void setStencilCompareMask(gfx::StencilFace f, uint32_t ref, uint32_t m) override {
    rec("setStencilCompareMask(" + std::to_string(toNumber(f)) + "," + std::to_string(ref) + "," +
           std::to_string(m) + ")");
  }
  void nextSubpass() override { rec("nextSubpass"); }
  // The draw counter also feeds the queries, which measure in draw calls. Instances are added as
  // given, so a draw with instanceCount 0 counts as a call but adds no instance.
  void draw(const gfx::DrawInfo& d) override {
    ++_numDrawCalls;
    _numInstances += d.instanceCount;
    std::ostringstream os;
    os << "draw(vc=" << d.vertexCount << ",fv=" << d.firstVertex << ",ic=" << d.indexCount << ",fi=" << d.firstIndex
       << ",vo=" << d.vertexOffset << ",inst=" << d.instanceCount << ",fin=" << d.firstInstance << ")";
    rec(os.str());
  }
  // The copy happens now, so data need not outlive the call. The buffer's own update line follows
  // this one in the log.
  void updateBuffer(gfx::Buffer* buff, const void* data, uint32_t size) override {
    rec("updateBuffer(" + labelOf(buff) + "," + std::to_string(size) + ")");
    if (buff) buff->update(data, size);
  }
  // Uploads take effect at recording time, through the same code as the device's own upload. A
  // texture that is not a recording one is logged and otherwise left alone.
  void copyBuffersToTexture(const uint8_t* const* buffers, gfx::Texture* texture, const gfx::BufferTextureCopy* regions,
                            uint32_t count) override {
    rec("copyBuffersToTexture(" + labelOf(texture) + "," +
        list(regions, count, [](const gfx::BufferTextureCopy& r) { return str(r); }) + ")");
    auto* tex = dynamic_cast<RecordingTexture*>(texture);
    if (!tex) return;
    writeRegions(tex, buffers, regions, count);
  }
  // Blits, and the copies and resolves below, are logged but move no bytes: the destination's
  // stored contents stay as they were.
  void blitTexture(gfx::Texture* src, gfx::Texture* dst, const gfx::TextureBlit* regions, uint32_t count,
                   gfx::Filter filter) override {
    rec("blitTexture(" + labelOf(src) + "," + labelOf(dst) + "," +
        list(regions, count, [](const gfx::TextureBlit& r) { return str(r); }) +
        ",filter=" + std::to_string(toNumber(filter)) + ")");
  }
  void copyTexture(gfx::Texture* src, gfx::Texture* dst, const gfx::TextureCopy* regions, uint32_t count) override {
    rec("copyTexture(" + labelOf(src) + "," + labelOf(dst) + "," +
        list(regions, count, [](const gfx::TextureCopy& r) { return str(r); }) + ")");
  }
  void resolveTexture(gfx::Texture* src, gfx::Texture* dst, const gfx::TextureCopy* regions, uint32_t count) override {
    rec("resolveTexture(" + labelOf(src) + "," + labelOf(dst) + "," +
        list(regions, count, [](const gfx::TextureCopy& r) { return str(r); }) + ")");
  }
  // Lists the secondary buffers by label. Their own calls entered the log when they were recorded,
  // so they are not repeated here.
  void execute(gfx::CommandBuffer* const* cbs, uint32_t count) override {
    rec("execute(" + list(cbs, count, [](gfx::CommandBuffer* c) { return labelOf(c); }) + ")");
  }
  void dispatch(const gfx::DispatchInfo& d) override {
    std::ostringstream os;
    os << "dispatch(" << d.groupCountX << "," << d.groupCountY << "," << d.groupCountZ << ","
       << labelOf(d.indirectBuffer) << "," << d.indirectOffset << ")";
    rec(os.str());
  }
  // Remembers the draw count so far. There is one such field per command buffer, so a second
  // beginQuery before the first endQuery moves the start for both.
  void beginQuery(gfx::QueryPool* pool, uint32_t id) override {
    _queryDrawStart = _numDrawCalls;
    rec("beginQuery(" + labelOf(pool) + "," + std::to_string(id) + ")");
  }
  // The result is the number of draws since beginQuery: a start at 2 and an end at 5 give 3. It
  // waits in the pool's pending list and is not visible in the results yet.
  void endQuery(gfx::QueryPool* pool, uint32_t id) override {
    if (auto* p = dynamic_cast<RecordingQueryPool*>(pool)) {
      std::lock_guard<std::mutex> lock(p->getMutex());
      p->pending.emplace_back(id, _numDrawCalls - _queryDrawStart);
    }
    rec("endQuery(" + labelOf(pool) + "," + std::to_string(id) + ")");
  }
  void resetQueryPool(gfx::QueryPool* pool) override { rec("resetQueryPool(" + labelOf(pool) + ")"); }
  void completeQueryPool(gfx::QueryPool* pool) override { rec("completeQueryPool(" + labelOf(pool) + ")"); }
  // Runs the function at once on the calling thread, with this command buffer as its argument, so
  // whatever it records follows the customCommand line.
  void customCommand(std::function<void(void*)>&& command) override {
    rec("customCommand");
    if (command) command(this);
  }
  void pipelineBarrier(const gfx::GeneralBarrier* barrier, const gfx::BufferBarrier* const* bufferBarriers,
                       const gfx::Buffer* const* buffers, uint32_t bufferCount,
                       const gfx::TextureBarrier* const* textureBarriers, const gfx::Texture* const* textures,
                       uint32_t textureCount) override {
    std::string text = "pipelineBarrier(" + std::string(barrier ? "general" : "null") + ",buffers=";
    // As received: a null array shows as null, not as an empty list.
    text += buffers ? list(buffers, bufferCount, [](const gfx::Buffer* b) { return labelOf(b); }) : "null";
    text += ",bufferBarriers=" + (bufferBarriers ? std::to_string(bufferCount) : std::string("null")) + ",textures=";
    text += textures ? list(textures, textureCount, [](const gfx::Texture* t) { return labelOf(t); }) : "null";
    text += ",textureBarriers=" + (textureBarriers ? std::to_string(textureCount) : std::string("null")) + ")";
    // The check is repeated here because this method logs through _log->add() with its barriers
    // instead of through rec(). A fault leaves neither a line nor barriers behind.
    if (commandFails(text)) throw std::runtime_error("recording fault: " + text);
    // The objects' infos go beside the line: what a back end would order, resource by resource.
    std::vector<CallLog::Barrier> received;
    // The received list holds the general barrier first, then the buffers, then the textures, each
    // group in the order of the call.
    if (barrier != nullptr) {
      CallLog::Barrier b;
      b.resource = "general";
      b.hasObject = true;
      b.type = barrier->getInfo().type;
      b.prevAccesses = barrier->getInfo().prevAccesses;
      b.nextAccesses = barrier->getInfo().nextAccesses;
      received.push_back(b);
    }
    // Every buffer gets an entry, even when its barrier object is missing; hasObject then stays
    // unset, so a test can see that a resource came without one.
    for (uint32_t i = 0; buffers != nullptr && i < bufferCount; ++i) {
      CallLog::Barrier b;
      b.resource = labelOf(buffers[i]);
      const gfx::BufferBarrier* object = bufferBarriers != nullptr ? bufferBarriers[i] : nullptr;
      if (object != nullptr) {
        b.hasObject = true;
        b.type = object->getInfo().type;
        b.prevAccesses = object->getInfo().prevAccesses;
        b.nextAccesses = object->getInfo().nextAccesses;
        b.offset = object->getInfo().offset;
        b.size = object->getInfo().size;
      }
      received.push_back(b);
    }
    // Same rule as for buffers, with the subresource range in place of offset and size.
    for (uint32_t i = 0; textures != nullptr && i < textureCount; ++i) {
      CallLog::Barrier b;
      b.resource = labelOf(textures[i]);
      const gfx::TextureBarrier* object = textureBarriers != nullptr ? textureBarriers[i] : nullptr;
      if (object != nullptr) {
        b.hasObject = true;
        b.type = object->getInfo().type;
        b.prevAccesses = object->getInfo().prevAccesses;
        b.nextAccesses = object->getInfo().nextAccesses;
        b.range = object->getInfo().range;
      }
      received.push_back(b);
    }
    // The label is put in front by hand, because the line and its barriers must enter the log in
    // one step for the barriers' line index to be right.
    _log->add(_label + "." + text, std::move(received));
  }

 protected:
  void doInit(const gfx::CommandBufferInfo& info) override { rec("init(" + labelOf(info.queue) + ")"); }
  void doDestroy() override { rec("destroy"); }

 private:
  // Records the call, or throws when the test asked calls like it to fail.
  void rec(const std::string& call) const {
    // The text is matched without the label, so a prefix such as "draw(" hits every command
    // buffer. Throwing comes before recording, so a failed call leaves no line.
    if (commandFails(call)) throw std::runtime_error("recording fault: " + call);
    record(call);
  }
  uint32_t _queryDrawStart{0};
};

}  // namespace

// ---- Device

RecordingDevice::RecordingDevice() : _log(std::make_shared<CallLog>()) {}
RecordingDevice::~RecordingDevice() = default;

// Numbers each kind on its own, starting at 1: the first two command buffers are "cb1" and "cb2",
// and the first query pool is "qp1". Labels depend on creation order alone, so tests can name
// objects in advance, and numbers are not reused after deletion. The lock keeps two threads from
// getting the same number.
std::string RecordingDevice::nextLabel(const char* kind) {
  std::lock_guard<std::mutex> lock(_counterMutex);
  for (auto& c : _counters) {
    if (c.first == kind) return kind + std::to_string(++c.second);
  }
  _counters.emplace_back(kind, 1);
  return std::string(kind) + "1";
}

// Copies the whole log to look at its last entry. An empty log gives a default id, which stands
// for no thread.
std::thread::id RecordingDevice::lastThread() const {
  auto entries = _log->entries();
  return entries.empty() ? std::thread::id() : entries.back().thread;
}

bool RecordingDevice::doInit(const gfx::DeviceInfo& /*info*/) {
  // A requested failure returns before the queue, pool and command buffer exist, so there is
  // nothing to undo, and doDestroy() skips them by its null checks.
  if (_failInit) {
    _log->add("device.init(failed)");
    return false;
  }
  _caps = _reportedCaps;
  _deviceName = "Recording";
  _renderer = "recording renderer";
  _vendor = "quarn tests";
  // Starts at 1, so entry 0 keeps its value. All other formats get the same five low feature bits,
  // so format checks on those bits pass whatever the format.
  for (uint32_t i = 1; i < gfx::FORMAT_COUNT; ++i) _formatFeatures[i] = static_cast<gfx::FormatFeatureBit>(0x1F);
  _features[toNumber(gfx::Feature::ELEMENT_INDEX_UINT)] = true;
  _features[toNumber(gfx::Feature::INSTANCED_ARRAYS)] = true;
  // Logged before the objects below are created, so their lines come after it.
  _log->add("device.init");
  _queue = createQueue(gfx::QueueInfo());
  _queryPool = createQueryPool(gfx::QueryPoolInfo());
  gfx::CommandBufferInfo info;
  // The queue must exist first, because the command buffer is initialised with it. These three
  // take the first number of their kinds, so the next command buffer a test creates is "cb2".
  info.queue = _queue;
  _cmdBuff = createCommandBuffer(info);
  return true;
}

// Goes in the reverse order of doInit, so the command buffer is gone before the queue it was made
// with. Each pointer is cleared after deletion, which lets the method run twice without harm.
void RecordingDevice::doDestroy() {
  _log->add("device.destroy");
  if (_cmdBuff) {
    _cmdBuff->destroy();
    delete _cmdBuff;
    _cmdBuff = nullptr;
  }
  if (_queryPool) {
    _queryPool->destroy();
    delete _queryPool;
    _queryPool = nullptr;
  }
  if (_queue) {
    _queue->destroy();
    delete _queue;
    _queue = nullptr;
  }
}

void RecordingDevice::frameSync() { _log->add("device.frameSync"); }

void RecordingDevice::acquire(gfx::Swapchain* const* swapchains, uint32_t count) {
  _log->add("device.acquire(" + list(swapchains, count, [](gfx::Swapchain* s) { return labelOf(s); }) + ")");
}

// _presents counts apart from the log, so it keeps its value when the log is cleared.
void RecordingDevice::present() {
  ++_presents;
  _log->add("device.present");
}

void RecordingDevice::flushCommands(gfx::CommandBuffer* const* cmdBuffs, uint32_t count) {
  _log->add("device.flushCommands(" + list(cmdBuffs, count, [](gfx::CommandBuffer* c) { return labelOf(c); }) + ")");
}

// The immediate counterpart of the command buffer's upload: same text and same copying, but logged
// under "device." and not subject to the command faults.
void RecordingDevice::copyBuffersToTexture(const uint8_t* const* buffers, gfx::Texture* dst,
                                           const gfx::BufferTextureCopy* regions, uint32_t count) {
  _log->add("device.copyBuffersToTexture(" + labelOf(dst) + "," +
            list(regions, count, [](const gfx::BufferTextureCopy& r) { return str(r); }) + ")");
  auto* tex = dynamic_cast<RecordingTexture*>(dst);
  if (!tex) return;
  writeRegions(tex, buffers, regions, count);
}

void RecordingDevice::copyTextureToBuffers(gfx::Texture* src, uint8_t* const* buffers,
                                           const gfx::BufferTextureCopy* regions, uint32_t count) {
  _log->add("device.copyTextureToBuffers(" + labelOf(src) + "," +
            list(regions, count, [](const gfx::BufferTextureCopy& r) { return str(r); }) + ")");
  auto* tex = dynamic_cast<RecordingTexture*>(src);
  if (!tex) return;
  // Reading back takes one destination per layer, unlike uploads, which take one source per
  // region. k runs on over all regions: layer counts 2 and 3 use buffers 0 to 1 and then 2 to 4.
  uint32_t k = 0;
  for (uint32_t i = 0; i < count; ++i) {
    for (uint32_t l = 0; l < regions[i].texSubres.layerCount; ++l, ++k) {
      tex->readRegion(buffers[k], regions[i], regions[i].texSubres.baseArrayLayer + l);
    }
  }
}

// Moves the pending measurements into the results by query id. If an id was measured twice, the
// later one wins, and ids without a new measurement keep their old result.
void RecordingDevice::getQueryPoolResults(gfx::QueryPool* queryPool) {
  _log->add("device.getQueryPoolResults(" + labelOf(queryPool) + ")");
  auto* pool = dynamic_cast<RecordingQueryPool*>(queryPool);
  if (!pool) return;
  std::lock_guard<std::mutex> lock(pool->getMutex());
  for (const auto& r : pool->pending) pool->getResults()[r.first] = r.second;
  pool->pending.clear();
}

// The base call keeps the actual setting; the line is added to it.
void RecordingDevice::enableAutoBarrier(bool en) {
  gfx::Device::enableAutoBarrier(en);
  _log->add(std::string("device.enableAutoBarrier(") + (en ? "true" : "false") + ")");
}

void RecordingDevice::makeCurrent(bool current) {
  _log->add(std::string("device.makeCurrent(") + (current ? "true" : "false") + ")");
}

// The info is not used here; it reaches the object through its own initialisation. As in the other
// create methods, nothrow makes a failed allocation of the object come back as null instead of an
// exception.
gfx::CommandBuffer* RecordingDevice::createCommandBuffer(const gfx::CommandBufferInfo& /*info*/, bool /*hasAgent*/) {
  return new (std::nothrow) RecordingCommandBufferImpl(_log, nextLabel("cb"));
}
gfx::Queue* RecordingDevice::createQueue() { return new (std::nothrow) RecordingQueue(_log, nextLabel("queue")); }
gfx::QueryPool* RecordingDevice::createQueryPool() {
  return new (std::nothrow) RecordingQueryPool(_log, nextLabel("qp"));
}
gfx::Swapchain* RecordingDevice::createSwapchain() {
  return new (std::nothrow) RecordingSwapchain(_log, nextLabel("swapchain"));
}
namespace {
// These switches belong to the program and not to a device, so they affect every recording device
// and last until they are set back. A test that sets one must reset it, or later tests inherit it.
bool refuseBufferCreation = false;
std::mutex commandFaultMutex;
std::string commandFault;
}  // namespace

void refuseRecordingBuffers(bool refuse) { refuseBufferCreation = refuse; }

// Replaces the previous prefix, so one is active at a time, and an empty prefix turns the faults
// off.
void failRecordedCommandsStartingWith(const std::string& prefix) {
  std::lock_guard<std::mutex> lock(commandFaultMutex);
  commandFault = prefix;
}

bool commandFails(const std::string& call) {
  std::lock_guard<std::mutex> lock(commandFaultMutex);
  // rfind with position 0 tests just the start of the text. "copy" thus hits both
  // copyBuffersToTexture and copyTexture. The empty case is excluded first because an empty prefix
  // would match every call.
  return !commandFault.empty() && call.rfind(commandFault, 0) == 0;
}

gfx::Buffer* RecordingDevice::createBuffer() {
  // Refuses before a label is taken, so the numbering has no gap once buffers are allowed again.
  if (refuseBufferCreation) return nullptr;
  return new (std::nothrow) RecordingBuffer(_log, nextLabel("buf"));
}
// Each kind below has its own prefix and therefore its own numbers: creating a shader does not
// change which label the next texture gets. Changing a prefix changes the lines that tests expect.
gfx::Texture* RecordingDevice::createTexture() { return new (std::nothrow) RecordingTexture(_log, nextLabel("tex")); }
gfx::Shader* RecordingDevice::createShader() { return new (std::nothrow) RecordingShader(_log, nextLabel("shader")); }
gfx::InputAssembler* RecordingDevice::createInputAssembler() {
  return new (std::nothrow) RecordingInputAssembler(_log, nextLabel("ia"));
}
gfx::RenderPass* RecordingDevice::createRenderPass() {
  return new (std::nothrow) RecordingRenderPass(_log, nextLabel("rp"));
}
gfx::Framebuffer* RecordingDevice::createFramebuffer() {
  return new (std::nothrow) RecordingFramebuffer(_log, nextLabel("fb"));
}
gfx::DescriptorSet* RecordingDevice::createDescriptorSet() {
  return new (std::nothrow) RecordingDescriptorSet(_log, nextLabel("ds"));
}
gfx::DescriptorSetLayout* RecordingDevice::createDescriptorSetLayout() {
  return new (std::nothrow) RecordingDescriptorSetLayout(_log, nextLabel("dsl"));
}
gfx::PipelineLayout* RecordingDevice::createPipelineLayout() {
  return new (std::nothrow) RecordingPipelineLayout(_log, nextLabel("pl"));
}
gfx::PipelineState* RecordingDevice::createPipelineState() {
  return new (std::nothrow) RecordingPipelineState(_log, nextLabel("pso"));
}

}  // namespace test
}  // namespace qn
