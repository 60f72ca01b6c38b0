/*
 * Records Metal commands as closures on the calling thread and runs them later through a shared
 * executor. A queue hands out command buffers; an encoder checks its arguments, then appends ops
 * that run in append order once the buffer is committed. Draws and dispatches are stored as full
 * state snapshots in their encoder, and the ops refer back to them, so the buffer keeps its
 * encoders until it is destroyed. One encoder may be open at a time. Status, queue order and the
 * pending list are guarded by the executor's mutex, while handlers and ops run without it.
 */
#include "metal/MTLCommandBuffer.h"

#include <algorithm>
#include <cstring>

#include "base/Log.h"
#include "metal/MTLCompute.h"
#include "metal/MTLDevice.h"
#include "metal/MTLHostExecutor.h"
#include "metal/MTLPixelFormat.h"
#include "metal/MTLRasterizer.h"
#include "metal/MTLValidation.h"

// Bytes written where the platform leaves contents undefined (don't-care loads and stores).
static constexpr uint8_t kPoison = 0xCD;

// ---- render pass descriptor

MTLRenderPassColorAttachmentDescriptor* MTLRenderPassDescriptor::colorAttachments(NSUInteger index) {
  // An index past the limit still gives the caller an object to write to. It is a freshly reset
  // scratch entry that copy() does not carry over, so settings made on it never reach a pass.
  if (index >= kMTLHostMaxColorAttachments) {
    MTLHostReportValidation(MTLHostValidation::BindingIndex, "render pass colour attachment %lu past %lu", index,
                            kMTLHostMaxColorAttachments);
    _scratch = MTLRenderPassColorAttachmentDescriptor();
    return &_scratch;
  }
  return &_colors[index];
}

// Copies field by field into a default-constructed object that the caller owns. openRenderPass
// relies on this to freeze the pass at encoding time, so a field added to the descriptor but not
// listed here would fall back to its default in the pass that runs. The scratch attachment is left
// out on purpose of that rule: it holds no pass state.
MTLRenderPassDescriptor* MTLRenderPassDescriptor::copy() const {
  auto* c = new MTLRenderPassDescriptor();
  for (NSUInteger i = 0; i < kMTLHostMaxColorAttachments; ++i) c->_colors[i] = _colors[i];
  c->_depth = _depth;
  c->_stencil = _stencil;
  c->_visibility = _visibility;
  c->_renderTargetWidth = _renderTargetWidth;
  c->_renderTargetHeight = _renderTargetHeight;
  c->_defaultRasterSampleCount = _defaultRasterSampleCount;
  c->_renderTargetArrayLength = _renderTargetArrayLength;
  return c;
}

// ---- helpers shared by the encoders and the GPU work

namespace {

// Shared range check for buffer arguments. A zero-byte range is accepted up to and including the
// end of the buffer, and failures are reported here, so callers just return or refuse.
bool checkBufferRange(const char* what, const MTLBuffer* b, NSUInteger offset, NSUInteger size) {
  if (!b) {
    MTLHostReportValidation(MTLHostValidation::Argument, "%s: null buffer", what);
    return false;
  }
  // The offset is tested first so that the subtraction cannot wrap. With a length of 20 and an
  // offset of 8, 12 bytes are left and a size of 16 is refused. Writing it as offset + size could
  // overflow for huge arguments and pass.
  if (offset > b->length() || size > b->length() - offset) {
    MTLHostReportValidation(MTLHostValidation::BufferRange, "%s: %lu bytes at %lu outside a buffer of %lu", what, size,
                            offset, b->length());
    return false;
  }
  return true;
}

// Callers run prepareDraw before this, because the device is reached through the encoder's owner
// and prepareDraw is what refuses an encoder that no longer has one.
bool indirectDrawsSupported(MTLDevice* device, const char* what) {
  if (device->supportsFeatureSet(MTLFeatureSet_iOS_GPUFamily3_v1)) return true;
  MTLHostReportValidation(MTLHostValidation::Argument, "%s: indirect draws need GPU family 3", what);
  return false;
}

// Indirect arguments: `size` bytes at a 4-byte aligned offset of the buffer.
bool checkIndirectArguments(const char* what, const MTLBuffer* indirect, NSUInteger offset, NSUInteger size) {
  // Alignment is tested before the range, so a misaligned offset gets its own message and a bad
  // argument produces one report, not two.
  if (offset % 4 != 0) {
    MTLHostReportValidation(MTLHostValidation::BufferRange, "%s: offset %lu not aligned to 4", what, offset);
    return false;
  }
  return checkBufferRange(what, indirect, offset, size);
}

// Gate for blits, whose ops later read or write the texture's host bytes directly. It also rejects
// null, so it has to run before checkTextureRegion, which dereferences the texture without a test.
bool checkTextureStorage(const char* what, const MTLTexture* t) {
  if (!t) {
    MTLHostReportValidation(MTLHostValidation::Argument, "%s: null texture", what);
    return false;
  }
  if (!t->hostHasStorage()) {
    MTLHostReportValidation(MTLHostValidation::StorageMode, "%s: memoryless texture has no contents", what);
    return false;
  }
  if (t->isFramebufferOnly()) {
    MTLHostReportValidation(MTLHostValidation::Usage, "%s: framebuffer-only texture", what);
    return false;
  }
  return true;
}

// Requires a non-null texture. The region is measured in texels of the given level, so the limits
// are those of the subresource and not of the base level.
bool checkTextureRegion(const char* what, const MTLTexture* t, NSUInteger slice, NSUInteger level, MTLOrigin o,
                        MTLSize s) {
  const MTLHostSubresource* sub = t->hostSubresource(level, slice);
  if (!sub) {
    MTLHostReportValidation(MTLHostValidation::TextureRange, "%s: level %lu slice %lu outside the texture", what, level,
                            slice);
    return false;
  }
  // Empty regions are refused as well as those that run over the edge. linearCopyBytes depends on
  // this, since it subtracts one from the depth and from the row count.
  if (s.width == 0 || s.height == 0 || s.depth == 0 || o.x + s.width > sub->width || o.y + s.height > sub->height ||
      o.z + s.depth > sub->depth) {
    MTLHostReportValidation(MTLHostValidation::TextureRange,
                            "%s: region (%lu,%lu,%lu) %lux%lux%lu outside level %lu of %lux%lux%lu", what, o.x, o.y,
                            o.z, s.width, s.height, s.depth, level, sub->width, sub->height, sub->depth);
    return false;
  }
  const MTLHostPixelFormatInfo* fi = MTLHostPixelFormatGetInfo(t->pixelFormat());
  // For block formats the origin must sit on a block corner, and the size must be whole blocks
  // unless the region ends at the level's edge. With 4x4 blocks in a level 10 texels wide, x 8
  // with width 2 passes because it ends at 10, while x 4 with width 2 is refused.
  if (fi->blockWidth > 1 || fi->blockHeight > 1) {
    bool aligned = o.x % fi->blockWidth == 0 && o.y % fi->blockHeight == 0 &&
                   (s.width % fi->blockWidth == 0 || o.x + s.width == sub->width) &&
                   (s.height % fi->blockHeight == 0 || o.y + s.height == sub->height);
    if (!aligned) {
      MTLHostReportValidation(MTLHostValidation::TextureRange, "%s: region not aligned to %ux%u blocks", what,
                              fi->blockWidth, fi->blockHeight);
      return false;
    }
  }
  return true;
}

// A single-sample texture with storage and the region in it: the checks of a copy between a buffer and a
// texture (`role`: "source" or "destination").
bool checkBufferCopyTexture(const char* what, const MTLTexture* t, NSUInteger slice, NSUInteger level, MTLOrigin o,
                            MTLSize size, const char* role) {
  // The order matters: the storage check rejects a null texture before the region check uses it.
  // Multisample textures are turned away because copyTextureRows computes its offsets with one
  // sample per texel.
  if (!checkTextureStorage(what, t) || !checkTextureRegion(what, t, slice, level, o, size)) return false;
  if (t->sampleCount() > 1) {
    MTLHostReportValidation(MTLHostValidation::TextureRange, "%s: multisample %s", what, role);
    return false;
  }
  return true;
}

// The buffer bytes a copy of `size` covers at these pitches, which must hold its rows and images (else
// reported, false).
bool linearCopyBytes(const char* what, MTLPixelFormat f, MTLSize size, NSUInteger bytesPerRow,
                     NSUInteger bytesPerImage, NSUInteger* total) {
  // The last row and the last image count only for the bytes they really use, so a buffer need not
  // hold trailing padding. For 3x2 texels of 4 bytes at 256 bytes per row, the total is 256 + 12 =
  // 268. With two images at 512 bytes each it becomes 512 + 256 + 12 = 780. Height and depth must
  // be at least 1.
  const NSUInteger rowBytes = MTLHostBytesPerRow(f, size.width);
  const NSUInteger rows = MTLHostRowsOfBlocks(f, size.height);
  // The image pitch is looked at only when there is more than one image, so a flat copy may pass 0
  // for it. A pitch larger than needed is accepted and treated as padding.
  if (bytesPerRow < rowBytes || (size.depth > 1 && bytesPerImage < bytesPerRow * rows)) {
    MTLHostReportValidation(MTLHostValidation::Argument, "%s: %lu bytes per row / %lu per image too small", what,
                            bytesPerRow, bytesPerImage);
    return false;
  }
  *total = (size.depth - 1) * bytesPerImage + (rows - 1) * bytesPerRow + rowBytes;
  return true;
}

// Copies rows of blocks between a texture image and linear memory.
void copyTextureRows(MTLTexture* t, NSUInteger slice, NSUInteger level, MTLOrigin o, MTLSize s, uint8_t* mem,
                     NSUInteger rowPitch, NSUInteger imagePitch, bool toTexture) {
  // `mem` points at the first block of the region, while the texture side is addressed from the
  // start of the subresource. Nothing is checked here: the region, the pitches and the single
  // sample count must have been validated at encoding time.
  const MTLHostSubresource* sub = t->hostSubresource(level, slice);
  const MTLHostPixelFormatInfo* fi = MTLHostPixelFormatGetInfo(t->pixelFormat());
  NSUInteger rowBytes = MTLHostBytesPerRow(t->pixelFormat(), s.width);
  // Rows are rows of blocks, rounded up so a partial block at the edge is still copied. A height
  // of 6 with blocks 4 high gives (6 + 3) / 4 = 2 rows.
  NSUInteger rows = (s.height + fi->blockHeight - 1) / fi->blockHeight;
  // The image is moved as one piece, so each depth plane becomes a single row of bytesPerImage
  // bytes. The caller's row pitch, which is 0 for an upload in these formats, plays no part.
  if (fi->flags & MTLHostFormatPVRTC) {  // whole images
    rowBytes = sub->bytesPerImage;
    rows = 1;
    rowPitch = sub->bytesPerImage;
  }
  // The origin is turned into blocks before it is scaled to bytes. With 4x4 blocks of 8 bytes,
  // origin (8, 4) starts one block row down and 2 * 8 = 16 bytes in. The z origin is added per
  // plane in the loop below.
  uint8_t* base = t->hostBytes() + sub->offset + (o.y / fi->blockHeight) * sub->bytesPerRow +
                  (o.x / fi->blockWidth) * fi->bytesPerBlock;
  // Each side advances by its own pitches: the texture by those of the subresource, the linear
  // memory by the ones passed in. Just rowBytes are copied per row, so padding on either side
  // stays untouched.
  for (NSUInteger z = 0; z < s.depth; ++z) {
    uint8_t* img = base + (o.z + z) * sub->bytesPerImage;
    for (NSUInteger y = 0; y < rows; ++y) {
      uint8_t* tex = img + y * sub->bytesPerRow;
      uint8_t* m = mem + z * imagePitch + y * rowPitch;
      if (toTexture)
        std::memcpy(tex, m, rowBytes);
      else
        std::memcpy(m, tex, rowBytes);
    }
  }
}

// Calls fn on every texel (every sample) of one depth plane of a texture image.
template <typename Fn>
void forEachTexel(MTLTexture* t, NSUInteger level, NSUInteger slice, NSUInteger plane, Fn fn) {
  // `fn` receives a pointer to the first byte of each sample and writes in place. A missing
  // subresource or a plane past the depth is skipped silently, as this runs during execution,
  // after encoding has validated the pass.
  const MTLHostSubresource* sub = t->hostSubresource(level, slice);
  if (!sub || plane >= sub->depth) return;
  const MTLHostPixelFormatInfo* fi = MTLHostPixelFormatGetInfo(t->pixelFormat());
  // The samples of a texel lie next to each other in its row, so walking width * samplesPerTexel
  // entries visits them all. A level 4 texels wide with 4 samples gives 16 calls per row.
  NSUInteger texels = sub->width * t->sampleCount();
  uint8_t* img = t->hostBytes() + sub->offset + plane * sub->bytesPerImage;
  for (NSUInteger y = 0; y < sub->height; ++y) {
    uint8_t* row = img + y * sub->bytesPerRow;
    for (NSUInteger x = 0; x < texels; ++x) fn(row + x * fi->bytesPerBlock);
  }
}

// Where the depth and the stencil parts of a texel sit.
void depthStencilParts(MTLPixelFormat f, int& depthBytes, int& stencilByte) {
  // Gives the number of leading depth bytes and the byte index of the stencil value, with 0 and -1
  // meaning that the part is absent. The caller can then touch one half of a combined texel and
  // leave the other alone: for Depth32Float_Stencil8 the depth is bytes 0 to 3 and the stencil is
  // byte 4.
  depthBytes = 0;
  stencilByte = -1;
  switch (f) {
    case MTLPixelFormatDepth16Unorm: depthBytes = 2; break;
    case MTLPixelFormatDepth32Float: depthBytes = 4; break;
    case MTLPixelFormatStencil8: stencilByte = 0; break;
    case MTLPixelFormatDepth24Unorm_Stencil8: depthBytes = 3; stencilByte = 3; break;
    case MTLPixelFormatDepth32Float_Stencil8: depthBytes = 4; stencilByte = 4; break;
    case MTLPixelFormatX32_Stencil8: stencilByte = 4; break;
    case MTLPixelFormatX24_Stencil8: stencilByte = 3; break;
    default: break;
  }
}

// Tells the load, store and resolve helpers which half of a combined depth and stencil texel they
// may write, since both attachments can name the same texture.
enum class Part { Color, Depth, Stencil };

// Applies a load action (begin) or a don't-care store (end) to one attachment.
void applyLoad(MTLTexture* t, NSUInteger level, NSUInteger slice, NSUInteger plane, Part part, MTLLoadAction action,
               const double clear[4]) {
  // Load means keeping what is there, so it is a no-op, and so is a texture without storage. The
  // remaining actions either clear or poison, and anything other than Clear is treated as
  // don't-care.
  if (!t || !t->hostHasStorage() || action == MTLLoadActionLoad) return;
  MTLPixelFormat f = t->pixelFormat();
  const MTLHostPixelFormatInfo* fi = MTLHostPixelFormatGetInfo(f);
  if (part == Part::Color) {
    if (action == MTLLoadActionClear) {
      uint8_t texel[16] = {};
      // The clear value is encoded once and the resulting bytes are stamped over the image. A
      // format the encoder cannot write leaves the image as it was. The 16-byte buffer fits one
      // texel, and bytesPerBlock of it are used.
      if (!MTLHostEncodeTexel(f, clear, texel)) return;
      uint32_t n = fi->bytesPerBlock;
      forEachTexel(t, level, slice, plane, [&](uint8_t* p) { std::memcpy(p, texel, n); });
    } else {
      // The poison pattern makes a pass that wrongly depends on undefined contents show it visibly
      // and repeatably, instead of finding old pixels that happen to look right.
      uint32_t n = fi->bytesPerBlock;
      forEachTexel(t, level, slice, plane, [&](uint8_t* p) { std::memset(p, kPoison, n); });
    }
    return;
  }
  int depthBytes, stencilByte;
  depthStencilParts(f, depthBytes, stencilByte);
  uint8_t texel[16] = {};
  // Component 0 carries depth and component 1 carries stencil. The full texel is encoded even
  // though one part is wanted, and the copies below then take just the bytes of that part.
  double v[4] = {clear[0], clear[1], 0, 0};
  MTLHostEncodeTexel(f, v, texel);
  bool poison = action != MTLLoadActionClear;
  // Writing only the depth bytes keeps the stencil of a combined texture intact. This matters when
  // the two attachments have different actions, for example a cleared depth with a loaded stencil.
  if (part == Part::Depth && depthBytes) {
    forEachTexel(t, level, slice, plane, [&](uint8_t* p) {
      if (poison)
        std::memset(p, kPoison, depthBytes);
      else
        std::memcpy(p, texel, depthBytes);
    });
  } else if (part == Part::Stencil && stencilByte >= 0) {
    // The stencil part is a single byte, so it is set directly. A texture without a stencil byte
    // reaches neither branch and stays unchanged.
    forEachTexel(t, level, slice, plane, [&](uint8_t* p) { p[stencilByte] = poison ? kPoison : texel[stencilByte]; });
  }
}

// Resolves the samples of src into dst (one texel each).
void resolve(MTLTexture* src, NSUInteger level, NSUInteger slice, NSUInteger plane, MTLTexture* dst,
             NSUInteger dLevel, NSUInteger dSlice, NSUInteger dPlane, Part part, NSUInteger filter) {
  // Works on the area common to both images and writes one texel for each group of samples. Colour
  // is averaged, while depth and stencil take the value of one chosen sample, because a mean of
  // stencil values has no meaning.
  const MTLHostSubresource* s = src->hostSubresource(level, slice);
  const MTLHostSubresource* d = dst->hostSubresource(dLevel, dSlice);
  if (!s || !d || plane >= s->depth || dPlane >= d->depth) return;
  MTLPixelFormat sf = src->pixelFormat(), df = dst->pixelFormat();
  const MTLHostPixelFormatInfo* si = MTLHostPixelFormatGetInfo(sf);
  const MTLHostPixelFormatInfo* di = MTLHostPixelFormatGetInfo(df);
  NSUInteger n = src->sampleCount();
  bool integer = (si->flags & MTLHostFormatInteger) != 0;
  int depthBytes, stencilByte;
  // The layout is taken from the destination format, because these offsets are used for writing.
  // Source texels go through the decoder and need no offsets.
  depthStencilParts(df, depthBytes, stencilByte);
  NSUInteger w = std::min(s->width, d->width), h = std::min(s->height, d->height);
  for (NSUInteger y = 0; y < h; ++y) {
    const uint8_t* srow = src->hostBytes() + s->offset + plane * s->bytesPerImage + y * s->bytesPerRow;
    uint8_t* drow = dst->hostBytes() + d->offset + dPlane * d->bytesPerImage + y * d->bytesPerRow;
    for (NSUInteger x = 0; x < w; ++x) {
      // A source texel spans n samples side by side, hence the factor n that the destination
      // offset lacks. With 4 samples of 4 bytes, texel 3 starts at byte 48 in the source and at
      // byte 12 in the destination.
      const uint8_t* texel = srow + x * n * si->bytesPerBlock;
      double acc[4] = {0, 0, 0, 0}, v[4];
      if (part == Part::Color) {
        // Integer formats take sample 0 rather than an average, since a mean could produce a value
        // that none of the samples held, such as an identifier that does not exist.
        if (integer) {
          MTLHostDecodeTexel(sf, texel, acc);
        } else {
          // The mean is taken on decoded values and encoded afterwards, not on raw bytes. Four
          // samples of 1, 0, 0 and 0 in a channel give 0.25.
          for (NSUInteger k = 0; k < n; ++k) {
            MTLHostDecodeTexel(sf, texel + k * si->bytesPerBlock, v);
            for (int c = 0; c < 4; ++c) acc[c] += v[c] / static_cast<double>(n);
          }
        }
        MTLHostEncodeTexel(df, acc, drow + x * di->bytesPerBlock);
        continue;
      }
      // Depth: sample 0, min or max; stencil: sample 0 or the sample the depth filter picked.
      NSUInteger pick = 0;
      double best = 0;
      // Sample 0 is the starting choice and a later sample replaces it only when strictly smaller
      // or larger, so ties keep the earlier one. For depths 0.5, 0.2, 0.9 and 0.4, Min ends with
      // sample 1, Max with sample 2, and the Sample0 filter stays at 0.
      for (NSUInteger k = 0; k < n; ++k) {
        MTLHostDecodeTexel(sf, texel + k * si->bytesPerBlock, v);
        if (k == 0 || (filter == MTLMultisampleDepthResolveFilterMin && v[0] < best) ||
            (filter == MTLMultisampleDepthResolveFilterMax && v[0] > best)) {
          if (k == 0 || filter != MTLMultisampleDepthResolveFilterSample0) {
            best = v[0];
            pick = k;
          }
        }
      }
      MTLHostDecodeTexel(sf, texel + pick * si->bytesPerBlock, v);
      // The texel is encoded into a temporary and just the requested part is copied out, which
      // leaves the other half of a combined destination texel alone.
      uint8_t out[16] = {};
      MTLHostEncodeTexel(df, v, out);
      uint8_t* dp = drow + x * di->bytesPerBlock;
      if (part == Part::Depth && depthBytes)
        std::memcpy(dp, out, depthBytes);
      else if (part == Part::Stencil && stencilByte >= 0)
        dp[stencilByte] = out[stencilByte];
    }
  }
}

// Size in bytes of one attribute, used by prepareDraw to find where the last fetched element ends.
// An unlisted format counts as 0, which makes that check reach just to the start of the attribute.
NSUInteger vertexFormatSize(MTLVertexFormat f) {
  switch (f) {
    case MTLVertexFormatUChar: case MTLVertexFormatChar: case MTLVertexFormatUCharNormalized:
    case MTLVertexFormatCharNormalized: return 1;
    case MTLVertexFormatUChar2: case MTLVertexFormatChar2: case MTLVertexFormatUChar2Normalized:
    case MTLVertexFormatChar2Normalized: case MTLVertexFormatUShort: case MTLVertexFormatShort:
    case MTLVertexFormatUShortNormalized: case MTLVertexFormatShortNormalized: case MTLVertexFormatHalf: return 2;
    case MTLVertexFormatUChar3: case MTLVertexFormatChar3: case MTLVertexFormatUChar3Normalized:
    case MTLVertexFormatChar3Normalized: return 3;
    case MTLVertexFormatUChar4: case MTLVertexFormatChar4: case MTLVertexFormatUChar4Normalized:
    case MTLVertexFormatChar4Normalized: case MTLVertexFormatUShort2: case MTLVertexFormatShort2:
    case MTLVertexFormatUShort2Normalized: case MTLVertexFormatShort2Normalized: case MTLVertexFormatHalf2:
    case MTLVertexFormatFloat: case MTLVertexFormatInt: case MTLVertexFormatUInt:
    case MTLVertexFormatInt1010102Normalized: case MTLVertexFormatUInt1010102Normalized:
    case MTLVertexFormatUChar4Normalized_BGRA: return 4;
    case MTLVertexFormatUShort3: case MTLVertexFormatShort3: case MTLVertexFormatUShort3Normalized:
    case MTLVertexFormatShort3Normalized: case MTLVertexFormatHalf3: return 6;
    case MTLVertexFormatUShort4: case MTLVertexFormatShort4: case MTLVertexFormatUShort4Normalized:
    case MTLVertexFormatShort4Normalized: case MTLVertexFormatHalf4: case MTLVertexFormatFloat2:
    case MTLVertexFormatInt2: case MTLVertexFormatUInt2: return 8;
    case MTLVertexFormatFloat3: case MTLVertexFormatInt3: case MTLVertexFormatUInt3: return 12;
    case MTLVertexFormatFloat4: case MTLVertexFormatInt4: case MTLVertexFormatUInt4: return 16;
    default: return 0;
  }
}

}  // namespace

// ---- queue

MTLCommandQueue::MTLCommandQueue(MTLDevice* device)
    : HostObject(classCounter()), _device(device), _state(std::make_shared<MTLHostQueueState>()) {
  // The queue holds the device for its whole life. The state object is shared with the command
  // buffers through a shared_ptr, so they can still reach the executor and its mutex after the
  // queue is gone.
  _device->retain();
  _state->executor = device->hostExecutor();
}

// Detaches the queue from buffers that may outlive it. Their back pointer is cleared under the
// same mutex commandQueue() takes, so a reader sees either the queue or null.
MTLCommandQueue::~MTLCommandQueue() {
  // Buffers never committed lose their creator reference now; committed ones keep it until they complete.
  std::vector<MTLCommandBuffer*> drop;
  {
    MTLHostExecutor& ex = *_state->executor;
    std::lock_guard<std::mutex> lock(ex.mutex);
    for (auto it = _state->pending.begin(); it != _state->pending.end();) {
      MTLCommandBuffer* cb = *it;
      cb->_queue = nullptr;
      // A buffer that was enqueued but not committed also holds a place in the order, which must
      // be given up together with its pending entry. Otherwise the order would keep a pointer to a
      // buffer that may be about to be destroyed.
      if (cb->hostStatusLocked() < MTLCommandBufferStatusCommitted) {
        _state->order.erase(std::remove(_state->order.begin(), _state->order.end(), cb), _state->order.end());
        drop.push_back(cb);
        it = _state->pending.erase(it);
      } else {
        ++it;
      }
    }
    // The order may have lost entries above, so the executor gets another chance to start work
    // that is still in it.
    ex.pumpLocked(*_state);
  }
  // Released after the mutex has been given up, since a last release runs the command buffer's
  // destructor and, with it, the release of whatever its ops and encoders hold.
  for (auto* cb : drop) cb->release();
  _device->release();
}

// The caller gets a borrowed pointer. The new object's first reference belongs to the pending list
// and is given back by hostFinish after completion, or by the queue's destructor if the buffer was
// never committed.
MTLCommandBuffer* MTLCommandQueue::commandBuffer() {
  auto* cb = new MTLCommandBuffer(_device, this, _state);
  std::lock_guard<std::mutex> lock(_state->executor->mutex);
  _state->pending.push_back(cb);  // the creator reference
  return cb;
}

// ---- command buffer

MTLCommandBuffer::MTLCommandBuffer(MTLDevice* device, MTLCommandQueue* queue, std::shared_ptr<MTLHostQueueState> state)
    : HostObject(classCounter()), _device(device), _queue(queue), _state(std::move(state)) {
  // Ops capture the device as a plain pointer. This reference is what keeps it valid for as long
  // as the buffer, and therefore its ops, exist.
  _device->retain();
}

// The application may still hold an encoder of its own, so the owner link is cut before the
// release. A later call on that encoder then fails in usable() instead of following a dangling
// pointer.
MTLCommandBuffer::~MTLCommandBuffer() {
  for (HostObject* e : _encoders) {
    auto* enc = static_cast<MTLCommandEncoder*>(e);
    enc->_owner = nullptr;
    enc->release();
  }
  _encoders.clear();
  _ops.clear();
  _drawables.clear();
  _device->release();
}

// Locked because the queue's destructor clears this field, possibly on another thread. The result
// is null once the queue has been destroyed.
MTLCommandQueue* MTLCommandBuffer::commandQueue() const {
  std::lock_guard<std::mutex> lock(_state->executor->mutex);
  return _queue;
}

// The status is advanced by the executor's side while the application polls it, so reads need the
// mutex too. The value may already be out of date when the caller looks at it.
MTLCommandBufferStatus MTLCommandBuffer::status() const {
  std::lock_guard<std::mutex> lock(_state->executor->mutex);
  return _status;
}

// Reserves a place in the queue's order ahead of the commit. If A is enqueued, B committed and
// then A committed, the order is still A, B, because commit does not add A a second time. Encoding
// may go on after this call.
void MTLCommandBuffer::enqueue() {
  std::lock_guard<std::mutex> lock(_state->executor->mutex);
  if (_status != MTLCommandBufferStatusNotEnqueued) {
    MTLHostReportValidation(MTLHostValidation::CommandBufferState, "enqueue: command buffer already enqueued");
    return;
  }
  _status = MTLCommandBufferStatusEnqueued;
  _state->order.push_back(this);
}

void MTLCommandBuffer::commit() {
  // An encoder left open is reported and then ended here, which clears _open through
  // hostEncoderEnded, so the op list is finished before the buffer is handed over.
  if (_open) {
    MTLHostReportValidation(MTLHostValidation::EncoderAlreadyOpen, "commit with an encoder that was not ended");
    _open->endEncoding();
  }
  MTLHostExecutor& ex = *_state->executor;
  std::lock_guard<std::mutex> lock(ex.mutex);
  // Committed and the states after it compare greater, so this one test catches a second commit at
  // any stage, and the counters and the reference below are taken once per buffer.
  if (_status >= MTLCommandBufferStatusCommitted) {
    MTLHostReportValidation(MTLHostValidation::CommandBufferState, "commit: command buffer already committed");
    return;
  }
  // A buffer that was enqueued earlier already has its place. Adding it again would list it twice.
  if (_status == MTLCommandBufferStatusNotEnqueued) _state->order.push_back(this);
  _status = MTLCommandBufferStatusCommitted;
  retain();  // the GPU thread's reference
  // The counters, the status and the order change under one lock, so the executor cannot see a
  // committed buffer that is not yet counted. pumpLocked comes last because it acts on that state.
  ++ex.committed;
  ++ex.inFlight;
  ex.startLocked();
  ex.pumpLocked(*_state);
}

// Handlers are accepted until commit and refused from then on. That allows
// hostRunScheduledHandlers to walk the list without holding the mutex.
void MTLCommandBuffer::addScheduledHandler(MTLCommandBufferHandler handler) {
  if (!hostCanEncode("addScheduledHandler")) return;
  _scheduledHandlers.push_back(std::move(handler));
}

// Follows the same cut-off as the scheduled handlers, because hostFinish walks and clears this
// list without the mutex.
void MTLCommandBuffer::addCompletedHandler(MTLCommandBufferHandler handler) {
  if (!hostCanEncode("addCompletedHandler")) return;
  _completedHandlers.push_back(std::move(handler));
}

// Requires a committed buffer, as nothing would otherwise move the status forward and the wait
// might never end.
void MTLCommandBuffer::waitUntilScheduled() {
  MTLHostExecutor& ex = *_state->executor;
  std::unique_lock<std::mutex> lock(ex.mutex);
  if (_status < MTLCommandBufferStatusCommitted) {
    MTLHostReportValidation(MTLHostValidation::CommandBufferState, "waitUntilScheduled before commit");
    return;
  }
  // On the GPU thread the call returns at once. Blocking there would hold up the very thread that
  // has to make progress.
  if (ex.onGPUThread()) return;
  // The extra reference keeps the object alive across the wait, during which completion can drop
  // the creator reference. The mutex is unlocked before the release, since that release may
  // destroy this object together with its share of the queue state.
  retain();
  ex.progress.wait(lock, [&] { return _status >= MTLCommandBufferStatusScheduled; });
  lock.unlock();
  release();
}

// Waits for _finished rather than for the Completed status. hostFinish sets the status first, then
// runs the completed handlers, then sets _finished, so a thread that returns from here knows that
// those handlers have run.
void MTLCommandBuffer::waitUntilCompleted() {
  MTLHostExecutor& ex = *_state->executor;
  std::unique_lock<std::mutex> lock(ex.mutex);
  if (_status < MTLCommandBufferStatusCommitted) {
    MTLHostReportValidation(MTLHostValidation::CommandBufferState, "waitUntilCompleted before commit");
    return;
  }
  // A completed handler that waits for its own buffer would block the thread that is about to set
  // _finished. A buffer that has already finished may be waited for on any thread, since the
  // predicate holds immediately.
  if (ex.onGPUThread() && !_finished) {
    MTLHostReportValidation(MTLHostValidation::CommandBufferState, "waitUntilCompleted on the GPU thread would never return");
    return;
  }
  retain();  // the creator reference goes away at completion
  ex.progress.wait(lock, [&] { return _finished; });
  lock.unlock();
  release();
}

// The drawable is told at encoding time that a present is coming, but the present itself happens
// in hostFinish, after the buffer's ops have run.
void MTLCommandBuffer::presentDrawable(MTLDrawable* drawable) {
  if (!drawable) {
    MTLHostReportValidation(MTLHostValidation::Argument, "presentDrawable: null drawable");
    return;
  }
  if (!hostCanEncode("presentDrawable")) return;
  _drawables.emplace_back(drawable);
  drawable->hostWillPresent();
}

// Encoding is possible while the buffer is not enqueued or enqueued, and ends at commit. The mutex
// is held just for the test. Callers must not hold it already, because std::mutex is not
// recursive.
bool MTLCommandBuffer::hostCanEncode(const char* what) const {
  std::lock_guard<std::mutex> lock(_state->executor->mutex);
  if (_status >= MTLCommandBufferStatusCommitted) {
    MTLHostReportValidation(MTLHostValidation::CommandBufferState, "%s after commit", what);
    return false;
  }
  return true;
}

// Checks without changing anything; the creating method records the new encoder through keepOpen.
// Allowing one open encoder at a time keeps the ops of different encoders from mixing in the
// single op list.
bool MTLCommandBuffer::openEncoder(const char* what) {
  if (!hostCanEncode(what)) return false;
  if (_open) {
    MTLHostReportValidation(MTLHostValidation::EncoderAlreadyOpen, "%s while another encoder is open", what);
    return false;
  }
  return true;
}

// Adds without a lock or a status check. The encoders come here after usable() has passed, so the
// list grows on the encoding side and is left alone once hostExecute walks it.
void MTLCommandBuffer::hostAppendOp(Op op) { _ops.push_back(std::move(op)); }

// The comparison matters for parallel passes: there _open is the parallel encoder, and a
// sub-encoder that ends must not mark the whole pass as closed.
void MTLCommandBuffer::hostEncoderEnded(MTLCommandEncoder* encoder) {
  if (_open == encoder) _open = nullptr;
}

// The result is null when the buffer is committed or another encoder is open, so the caller has to
// test it before use.
MTLBlitCommandEncoder* MTLCommandBuffer::blitCommandEncoder() {
  if (!openEncoder("blitCommandEncoder")) return nullptr;
  return keepOpen(new MTLBlitCommandEncoder(this));
}

MTLComputeCommandEncoder* MTLCommandBuffer::computeCommandEncoder() {
  if (!openEncoder("computeCommandEncoder")) return nullptr;
  return keepOpen(new MTLComputeCommandEncoder(this));
}

// Checks the whole pass before anything is encoded and returns its size in texels. A failing
// attachment clears `ok`, but the others are still examined, so one call can report several
// problems.
bool MTLCommandBuffer::validatePass(const MTLRenderPassDescriptor* d, NSUInteger& width, NSUInteger& height) const {
  width = height = 0;
  NSUInteger samples = 0;
  bool any = false, ok = true;
  // One routine serves the three kinds of attachment, with `part` selecting the format flag that
  // is needed. An attachment without a texture is simply unused and counts neither as an error nor
  // towards the pass size.
  auto check = [&](const MTLRenderPassAttachmentDescriptor& a, Part part, NSUInteger index) {
    MTLTexture* t = a.texture();
    if (!t) return;
    const char* name = part == Part::Color ? "colour" : part == Part::Depth ? "depth" : "stencil";
    uint32_t need = part == Part::Color ? MTLHostFormatColor : part == Part::Depth ? MTLHostFormatDepth : MTLHostFormatStencil;
    const MTLHostPixelFormatInfo* fi = MTLHostPixelFormatGetInfo(t->pixelFormat());
    if (!fi || !(fi->flags & need) || !(fi->flags & MTLHostFormatRenderable)) {
      MTLHostReportValidation(MTLHostValidation::PixelFormat, "%s attachment %lu: %s is not renderable as %s", name,
                              index, MTLHostPixelFormatName(t->pixelFormat()), name);
      ok = false;
      return;
    }
    // A texture with Unknown usage is let through, since it makes no statement about how it will
    // be used. The RenderTarget bit is demanded only when some usage was declared.
    if (t->usage() != MTLTextureUsageUnknown && !(t->usage() & MTLTextureUsageRenderTarget)) {
      MTLHostReportValidation(MTLHostValidation::Usage, "%s attachment %lu: texture lacks RenderTarget usage", name, index);
      ok = false;
      return;
    }
    if (a.level() >= t->mipmapLevelCount() || a.slice() >= t->hostSliceCount() ||
        a.depthPlane() >= std::max<NSUInteger>(1, t->depth() >> a.level())) {
      MTLHostReportValidation(MTLHostValidation::TextureRange, "%s attachment %lu: level %lu slice %lu plane %lu out of range",
                              name, index, a.level(), a.slice(), a.depthPlane());
      ok = false;
      return;
    }
    // Sizes are those of the chosen level and never go below 1. Level 1 of a 512x256 texture gives
    // 256x128, and level 9 of the same texture gives 1x1.
    NSUInteger w = std::max<NSUInteger>(1, t->width() >> a.level()), h = std::max<NSUInteger>(1, t->height() >> a.level());
    // The first valid attachment fixes the size and the sample count, and later ones must match
    // it. Colour is checked first, then depth, then stencil, so a mismatch message compares
    // against the earliest of these.
    if (!any) {
      width = w;
      height = h;
      samples = t->sampleCount();
      any = true;
    } else if (w != width || h != height || t->sampleCount() != samples) {
      MTLHostReportValidation(MTLHostValidation::Argument,
                              "%s attachment %lu: %lux%lu with %lu samples differs from %lux%lu with %lu samples", name,
                              index, w, h, t->sampleCount(), width, height, samples);
      ok = false;
      return;
    }
    if (!t->hostHasStorage() && (a.loadAction() == MTLLoadActionLoad || a.storeAction() == MTLStoreActionStore ||
                                 a.storeAction() == MTLStoreActionStoreAndMultisampleResolve)) {
      MTLHostReportValidation(MTLHostValidation::StorageMode, "%s attachment %lu: memoryless textures cannot be loaded or stored",
                              name, index);
    }
    bool resolving = a.storeAction() == MTLStoreActionMultisampleResolve ||
                     a.storeAction() == MTLStoreActionStoreAndMultisampleResolve;
    // A resolve needs several samples on the source side and exactly one, with storage, on the
    // target. The chosen resolve level must have the same size as the attachment level, since
    // resolve() does not scale.
    if (resolving) {
      MTLTexture* r = a.resolveTexture();
      if (!r || t->sampleCount() < 2) {
        MTLHostReportValidation(MTLHostValidation::MissingState,
                                "%s attachment %lu: resolve needs a multisample texture and a resolve texture", name, index);
        ok = false;
        return;
      }
      if (r->sampleCount() != 1 || !r->hostHasStorage() || a.resolveLevel() >= r->mipmapLevelCount() ||
          a.resolveSlice() >= r->hostSliceCount() ||
          std::max<NSUInteger>(1, r->width() >> a.resolveLevel()) != w ||
          std::max<NSUInteger>(1, r->height() >> a.resolveLevel()) != h) {
        MTLHostReportValidation(MTLHostValidation::TextureRange, "%s attachment %lu: resolve texture does not match", name, index);
        ok = false;
        return;
      }
      // Colour requires equal formats. Depth and stencil are not held to this, which lets
      // resolve() write one part of a destination whose layout differs from the source.
      if (part == Part::Color && r->pixelFormat() != t->pixelFormat()) {
        MTLHostReportValidation(MTLHostValidation::PixelFormat, "colour attachment %lu: resolve format %s differs from %s",
                                index, MTLHostPixelFormatName(r->pixelFormat()), MTLHostPixelFormatName(t->pixelFormat()));
        ok = false;
        return;
      }
    } else if (a.resolveTexture() && a.storeAction() != MTLStoreActionUnknown) {
      // A resolve texture without a resolving store action is ignored, as on the platform.
    }
  };
  for (NSUInteger i = 0; i < kMTLHostMaxColorAttachments; ++i) check(d->colorAttachment(i), Part::Color, i);
  check(d->depth(), Part::Depth, 0);
  check(d->stencil(), Part::Stencil, 0);
  if (!ok) return false;
  // Separate textures are accepted only if the depth texture has no stencil part. Depth32Float
  // beside Stencil8 passes, while Depth32Float_Stencil8 beside another stencil texture is refused.
  if (d->depth().texture() && d->stencil().texture() && d->depth().texture() != d->stencil().texture() &&
      (MTLHostPixelFormatHas(d->depth().texture()->pixelFormat(), MTLHostFormatStencil))) {
    MTLHostReportValidation(MTLHostValidation::Argument, "depth and stencil attachments must share a combined texture");
    return false;
  }
  // Without attachments there is nothing to derive the size from, so the descriptor must give it.
  // The render encoder needs a size in any case to bound scissor rectangles.
  if (!any) {
    width = d->renderTargetWidth();
    height = d->renderTargetHeight();
    if (width == 0 || height == 0) {
      MTLHostReportValidation(MTLHostValidation::Argument, "render pass without attachments needs a render target size");
      return false;
    }
  }
  // One visibility result is 8 bytes. Offsets past the first result are checked later, when
  // setVisibilityResultMode names them.
  if (d->visibilityResultBuffer() && d->visibilityResultBuffer()->length() < 8) {
    MTLHostReportValidation(MTLHostValidation::BufferRange, "visibility result buffer smaller than one result");
    return false;
  }
  return true;
}

// Appends a single op for one end of the pass: load actions if `begin` is true, store actions
// otherwise. The begin op is added before the encoder exists and the end op when it ends, so the
// pass's draws fall between them. The captured reference keeps the descriptor copy alive until the
// ops are destroyed.
void MTLCommandBuffer::addPassActions(HostRef<MTLRenderPassDescriptor> pass, bool begin) {
  MTLDevice* device = _device;
  hostAppendOp([pass, begin, device]() {
    const MTLRenderPassDescriptor* d = pass.get();
    if (begin) {
      // Counted in the begin op, so a parallel pass counts once however many sub-encoders it has.
      device->hostCountRenderPass();
      for (NSUInteger i = 0; i < kMTLHostMaxColorAttachments; ++i) {
        const auto& a = d->colorAttachment(i);
        MTLClearColor c = a.clearColor();
        double v[4] = {c.red, c.green, c.blue, c.alpha};
        applyLoad(a.texture(), a.level(), a.slice(), a.depthPlane(), Part::Color, a.loadAction(), v);
      }
      // Depth goes into component 0 and stencil into component 1, matching how applyLoad reads
      // them. For a combined texture, each of the two calls writes its own bytes and leaves the
      // other part alone.
      double dv[4] = {d->depth().clearDepth(), 0, 0, 0};
      applyLoad(d->depth().texture(), d->depth().level(), d->depth().slice(), d->depth().depthPlane(), Part::Depth,
                d->depth().loadAction(), dv);
      // Stencil values have 8 bits, so higher bits of the clear value are dropped: 0x1FF clears to
      // 0xFF.
      double sv[4] = {0, static_cast<double>(d->stencil().clearStencil() & 0xFF), 0, 0};
      applyLoad(d->stencil().texture(), d->stencil().level(), d->stencil().slice(), d->stencil().depthPlane(),
                Part::Stencil, d->stencil().loadAction(), sv);
      return;
    }
    auto store = [](const MTLRenderPassAttachmentDescriptor& a, Part part, NSUInteger filter) {
      MTLTexture* t = a.texture();
      if (!t || !t->hostHasStorage()) return;
      MTLStoreAction s = a.storeAction();
      if ((s == MTLStoreActionMultisampleResolve || s == MTLStoreActionStoreAndMultisampleResolve) && a.resolveTexture())
        resolve(t, a.level(), a.slice(), a.depthPlane(), a.resolveTexture(), a.resolveLevel(), a.resolveSlice(),
                a.resolveDepthPlane(), part, filter);
      // Poisoning follows the resolve because it overwrites the samples that the resolve reads.
      // MultisampleResolve keeps just the resolved texture, so the samples count as undefined
      // afterwards, as they do with DontCare.
      if (s == MTLStoreActionDontCare || s == MTLStoreActionMultisampleResolve) {
        double zero[4] = {0, 0, 0, 0};
        applyLoad(t, a.level(), a.slice(), a.depthPlane(), part, MTLLoadActionDontCare, zero);
      }
    };
    // The filter argument is 0 for colour because resolve() averages or takes sample 0 there and
    // never looks at it.
    for (NSUInteger i = 0; i < kMTLHostMaxColorAttachments; ++i) store(d->colorAttachment(i), Part::Color, 0);
    store(d->depth(), Part::Depth, d->depth().depthResolveFilter());
    store(d->stencil(), Part::Stencil,
          d->stencil().stencilResolveFilter() == MTLMultisampleStencilResolveFilterDepthResolvedSample
              ? static_cast<NSUInteger>(d->depth().depthResolveFilter())
              : static_cast<NSUInteger>(MTLMultisampleDepthResolveFilterSample0));
  });
}

// The `true` makes this encoder responsible for the store actions at its end. It also gets its own
// scratch object, which the draws of this pass share and no other pass uses.
MTLRenderCommandEncoder* MTLCommandBuffer::renderCommandEncoderWithDescriptor(const MTLRenderPassDescriptor* desc) {
  NSUInteger w = 0;
  NSUInteger h = 0;
  auto pass = openRenderPass("renderCommandEncoderWithDescriptor", desc, w, h);
  if (!pass) return nullptr;
  return keepOpen(new MTLRenderCommandEncoder(this, pass, true, w, h, std::make_shared<MTLHostPassScratch>()));
}

// Common opening for plain and parallel passes. On any failure it returns an empty reference and
// appends nothing, so a refused pass leaves no load action behind.
HostRef<MTLRenderPassDescriptor> MTLCommandBuffer::openRenderPass(const char* what, const MTLRenderPassDescriptor* desc,
                                                                  NSUInteger& width, NSUInteger& height) {
  if (!desc) {
    MTLHostReportValidation(MTLHostValidation::Argument, "%s: null descriptor", what);
    return {};
  }
  if (!openEncoder(what)) return {};
  if (!validatePass(desc, width, height)) return {};
  // From here on the pass works with a private copy. The application may change or reuse its
  // descriptor right after the call without affecting what was encoded.
  auto pass = HostRef<MTLRenderPassDescriptor>::adopt(desc->copy());
  addPassActions(pass, true);
  return pass;
}

// The load actions are already in the op list when this encoder is created. Its sub-encoders
// therefore leave them alone, and its own endEncoding adds the store actions.
MTLParallelRenderCommandEncoder* MTLCommandBuffer::parallelRenderCommandEncoderWithDescriptor(
    const MTLRenderPassDescriptor* desc) {
  NSUInteger w = 0;
  NSUInteger h = 0;
  auto pass = openRenderPass("parallelRenderCommandEncoderWithDescriptor", desc, w, h);
  if (!pass) return nullptr;
  return keepOpen(new MTLParallelRenderCommandEncoder(this, pass, w, h));
}

// Gathers the recorded draws by encoder. Those of a parallel pass are listed sub-encoder by
// sub-encoder, in the order these were created. The pointers refer to records owned by the
// encoders, so they must not be kept after the buffer is gone or while more draws are being
// encoded.
std::vector<const MTLHostDrawRecord*> MTLCommandBuffer::hostDraws() const {
  std::vector<const MTLHostDrawRecord*> out;
  for (HostObject* o : _encoders) {
    if (auto* r = dynamic_cast<MTLRenderCommandEncoder*>(o)) {
      for (const auto& d : r->hostDraws()) out.push_back(&d);
    } else if (auto* p = dynamic_cast<MTLParallelRenderCommandEncoder*>(o)) {
      for (const auto* sub : p->_subs)
        for (const auto& d : sub->hostDraws()) out.push_back(&d);
    }
  }
  return out;
}

// Gives one entry per pass: a parallel pass contributes its own descriptor once, and its
// sub-encoders, which share it, add nothing.
std::vector<const MTLRenderPassDescriptor*> MTLCommandBuffer::hostPassDescriptors() const {
  std::vector<const MTLRenderPassDescriptor*> out;
  for (HostObject* o : _encoders) {
    if (auto* r = dynamic_cast<MTLRenderCommandEncoder*>(o)) {
      out.push_back(r->hostPassDescriptor());
    } else if (auto* p = dynamic_cast<MTLParallelRenderCommandEncoder*>(o)) {
      out.push_back(p->_pass.get());
    }
  }
  return out;
}

// The pointers have the same limited life as those from hostDraws, because the compute encoders
// own the records.
std::vector<const MTLHostDispatchRecord*> MTLCommandBuffer::hostDispatches() const {
  std::vector<const MTLHostDispatchRecord*> out;
  for (HostObject* o : _encoders)
    if (auto* c = dynamic_cast<MTLComputeCommandEncoder*>(o))
      for (const auto& d : c->hostDispatches()) out.push_back(&d);
  return out;
}

// The new status is set under the mutex, but waking the waiters and calling the handlers happen
// outside it. A handler can thus call status() or other methods that lock the mutex without
// deadlocking.
void MTLCommandBuffer::hostRunScheduledHandlers() {
  {
    std::lock_guard<std::mutex> lock(_state->executor->mutex);
    _status = MTLCommandBufferStatusScheduled;
  }
  _state->executor->progress.notify_all();
  for (auto& h : _scheduledHandlers) h(this);
}

// Runs the ops in the order they were appended, which is what places a pass's loads before its
// draws and its stores after them. The list is left intact, so references held by the ops last
// until the buffer is destroyed.
void MTLCommandBuffer::hostExecute() {
  for (auto& op : _ops) op();
}

// Finishes in fixed steps: present, mark as completed, run the handlers, drop what they hold, then
// set _finished and wake the waiters. A handler therefore already sees the Completed status, while
// waitUntilCompleted stays blocked until the handlers are done.
void MTLCommandBuffer::hostFinish() {
  for (auto& d : _drawables) d->hostPresentFromCommandBuffer();
  MTLHostExecutor& ex = *_state->executor;
  {
    std::lock_guard<std::mutex> lock(ex.mutex);
    _status = MTLCommandBufferStatusCompleted;
  }
  for (auto& h : _completedHandlers) h(this);
  // Clearing the lists destroys the handlers and releases what they captured before any waiter
  // continues. It also breaks a cycle in which a handler holds a reference to this same buffer.
  _completedHandlers.clear();
  _scheduledHandlers.clear();
  _drawables.clear();
  bool creator = false;
  {
    std::lock_guard<std::mutex> lock(ex.mutex);
    _finished = true;
    ++ex.completed;
    auto& pending = _state->pending;
    auto it = std::find(pending.begin(), pending.end(), this);
    // Being found in the pending list means that the creator reference is still there to give
    // back. Removing the entry and noting the fact under one lock keeps that reference from being
    // released twice.
    if (it != pending.end()) {
      pending.erase(it);
      creator = true;
    }
  }
  ex.progress.notify_all();
  // Done last and without the mutex. The reference commit took for the GPU thread is not given
  // back here, so the object outlasts this call even if no one else holds it.
  if (creator) release();
}

// ---- encoders

MTLDevice* MTLCommandEncoder::device() const { return _owner ? _owner->device() : nullptr; }

// First check of the encoder methods, and it has to come before any use of _owner. It fails after
// endEncoding and also once the command buffer has been destroyed and has cleared the link.
bool MTLCommandEncoder::usable(const char* what) const {
  if (_ended || !_owner) {
    MTLHostReportValidation(MTLHostValidation::EncoderEnded, "%s on an encoder that has ended", what);
    return false;
  }
  return true;
}

// Takes the text from the calling thread's most recent validation message, so it must run on the
// same thread straight after the failed check, before another report replaces it.
void MTLCommandEncoder::noteRefusal() {
  ++_refusals;
  _lastRefusal = MTLHostThreadLastValidationMessage();
}

// The device may be missing because an encoder that has lost its owner also ends up here. The
// refusal is then noted on the encoder and no device counter changes.
void MTLCommandEncoder::refuseDraw() {
  noteRefusal();
  if (MTLDevice* d = device()) d->hostCountRefusedDraw();
}

void MTLCommandEncoder::refuseDispatch() {
  noteRefusal();
  if (MTLDevice* d = device()) d->hostCountRefusedDispatch();
}

// The ended flag is set before the owner is told. The derived encoders that add closing ops do so
// first and call this at the end.
void MTLCommandEncoder::endEncoding() {
  if (!usable("endEncoding")) return;
  _ended = true;
  _owner->hostEncoderEnded(this);
}

// -- blit

void MTLBlitCommandEncoder::copyFromBuffer(MTLBuffer* src, NSUInteger srcOffset, MTLBuffer* dst, NSUInteger dstOffset,
                                           NSUInteger size) {
  if (!usable("copyFromBuffer:toBuffer:")) return;
  if (!checkBufferRange("copyFromBuffer (source)", src, srcOffset, size) ||
      !checkBufferRange("copyFromBuffer (destination)", dst, dstOffset, size))
    return;
  // Ranges are half open, so touching ones are fine: source 0, destination 8 and size 8 pass,
  // whereas destination 4 is refused because 4 < 0 + 8. The op uses memcpy, whose behaviour is
  // undefined for overlapping memory.
  if (src == dst && srcOffset < dstOffset + size && dstOffset < srcOffset + size) {
    MTLHostReportValidation(MTLHostValidation::BufferRange, "copyFromBuffer: source and destination ranges overlap");
    return;
  }
  // The references keep both buffers alive until the command buffer is destroyed, even if the
  // application lets go of them right after encoding. The bytes are read when the op runs, not
  // now.
  HostRef<MTLBuffer> s(src), d(dst);
  MTLDevice* device = _owner->device();
  _owner->hostAppendOp([s, d, srcOffset, dstOffset, size, device]() {
    device->hostCountBlit();
    std::memcpy(d->hostBytes() + dstOffset, s->hostBytes() + srcOffset, size);
  });
}

void MTLBlitCommandEncoder::copyFromBuffer(MTLBuffer* src, NSUInteger srcOffset, NSUInteger bytesPerRow,
                                           NSUInteger bytesPerImage, MTLSize size, MTLTexture* dst, NSUInteger slice,
                                           NSUInteger level, MTLOrigin origin) {
  const char* what = "copyFromBuffer:toTexture:";
  if (!usable(what) || !checkBufferCopyTexture(what, dst, slice, level, origin, size, "destination")) return;
  MTLPixelFormat f = dst->pixelFormat();
  NSUInteger total = 0;
  // The caller passes 0 for both pitches here, so the layout comes from the subresource instead.
  // bytesPerImage has to be filled in because it separates the planes during the copy and gives
  // the number of bytes the buffer must hold.
  if (MTLHostPixelFormatHas(f, MTLHostFormatPVRTC)) {
    const MTLHostSubresource* sub = dst->hostSubresource(level, slice);
    if (origin.x || origin.y || size.width != sub->width || size.height != sub->height || bytesPerRow || bytesPerImage) {
      MTLHostReportValidation(MTLHostValidation::Argument, "%s: PVRTC copies cover whole levels with 0 pitches", what);
      return;
    }
    bytesPerImage = sub->bytesPerImage;
    total = sub->bytesPerImage * size.depth;
  } else if (!linearCopyBytes(what, f, size, bytesPerRow, bytesPerImage, &total)) {
    return;
  }
  // Can run only now, since the number of bytes depends on the format and the pitches worked out
  // above. It also rejects a null source before the reference is taken.
  if (!checkBufferRange(what, src, srcOffset, total)) return;
  HostRef<MTLBuffer> s(src);
  HostRef<MTLTexture> d(dst);
  MTLDevice* device = _owner->device();
  _owner->hostAppendOp([=]() {
    device->hostCountBlit();
    copyTextureRows(d.get(), slice, level, origin, size, s->hostBytes() + srcOffset, bytesPerRow, bytesPerImage, true);
  });
}

void MTLBlitCommandEncoder::copyFromTexture(MTLTexture* src, NSUInteger slice, NSUInteger level, MTLOrigin origin,
                                            MTLSize size, MTLBuffer* dst, NSUInteger dstOffset, NSUInteger bytesPerRow,
                                            NSUInteger bytesPerImage) {
  const char* what = "copyFromTexture:toBuffer:";
  if (!usable(what) || !checkBufferCopyTexture(what, src, slice, level, origin, size, "source")) return;
  NSUInteger total = 0;
  // The total has to be known before the destination range can be checked. It ends with the last
  // row's used bytes, so a tightly sized buffer is accepted even when the row pitch is larger.
  if (!linearCopyBytes(what, src->pixelFormat(), size, bytesPerRow, bytesPerImage, &total)) return;
  if (!checkBufferRange(what, dst, dstOffset, total)) return;
  HostRef<MTLTexture> s(src);
  HostRef<MTLBuffer> d(dst);
  MTLDevice* device = _owner->device();
  _owner->hostAppendOp([=]() {
    device->hostCountBlit();
    copyTextureRows(s.get(), slice, level, origin, size, d->hostBytes() + dstOffset, bytesPerRow, bytesPerImage, false);
  });
}

void MTLBlitCommandEncoder::copyFromTexture(MTLTexture* src, NSUInteger srcSlice, NSUInteger srcLevel,
                                            MTLOrigin srcOrigin, MTLSize size, MTLTexture* dst, NSUInteger dstSlice,
                                            NSUInteger dstLevel, MTLOrigin dstOrigin) {
  const char* what = "copyFromTexture:toTexture:";
  if (!usable(what) || !checkTextureStorage(what, src) || !checkTextureStorage(what, dst)) return;
  const MTLHostPixelFormatInfo* si = MTLHostPixelFormatGetInfo(src->pixelFormat());
  const MTLHostPixelFormatInfo* di = MTLHostPixelFormatGetInfo(dst->pixelFormat());
  // Compatibility is about the size and shape of blocks, not the format's meaning, because the
  // bytes are moved unconverted. RGBA8Unorm to R32Float is allowed, as both use 4 bytes per texel.
  // The sample counts must agree, since samples are stored inside the rows.
  if (si->bytesPerBlock != di->bytesPerBlock || si->blockWidth != di->blockWidth || si->blockHeight != di->blockHeight ||
      src->sampleCount() != dst->sampleCount()) {
    MTLHostReportValidation(MTLHostValidation::PixelFormat, "%s: %s and %s are not copy-compatible", what, si->name, di->name);
    return;
  }
  if (!checkTextureRegion(what, src, srcSlice, srcLevel, srcOrigin, size) ||
      !checkTextureRegion(what, dst, dstSlice, dstLevel, dstOrigin, size))
    return;
  HostRef<MTLTexture> s(src), d(dst);
  MTLDevice* device = _owner->device();
  _owner->hostAppendOp([=]() {
    device->hostCountBlit();
    // A multisample row holds the samples of each texel side by side, hence the extra factor. With
    // 4 samples, 10 texels of 4 bytes take 160 bytes.
    NSUInteger rowBytes = MTLHostBytesPerRow(s->pixelFormat(), size.width) * s->sampleCount();
    NSUInteger rows = MTLHostRowsOfBlocks(s->pixelFormat(), size.height);
    std::vector<uint8_t> tmp(rowBytes * rows * size.depth);  // the source and destination may be one texture
    MTLSize sz = size;
    if (s->sampleCount() > 1) {
      // Multisample images are copied row by row including every sample.
      const MTLHostSubresource* ss = s->hostSubresource(srcLevel, srcSlice);
      const MTLHostSubresource* ds = d->hostSubresource(dstLevel, dstSlice);
      NSUInteger texel = si->bytesPerBlock * s->sampleCount();
      // The region is read completely into the temporary before the first write. Offsets include
      // the sample count in the x direction, which is why copyTextureRows is not used here.
      for (NSUInteger z = 0; z < sz.depth; ++z)
        for (NSUInteger y = 0; y < sz.height; ++y)
          std::memcpy(tmp.data() + (z * rows + y) * rowBytes,
                      s->hostBytes() + ss->offset + (srcOrigin.z + z) * ss->bytesPerImage +
                          (srcOrigin.y + y) * ss->bytesPerRow + srcOrigin.x * texel,
                      rowBytes);
      for (NSUInteger z = 0; z < sz.depth; ++z)
        for (NSUInteger y = 0; y < sz.height; ++y)
          std::memcpy(d->hostBytes() + ds->offset + (dstOrigin.z + z) * ds->bytesPerImage +
                          (dstOrigin.y + y) * ds->bytesPerRow + dstOrigin.x * texel,
                      tmp.data() + (z * rows + y) * rowBytes, rowBytes);
      return;
    }
    // The temporary is packed tightly: the row pitch equals the row size, and the image pitch is
    // the row size times the number of block rows. Both calls must use the same pitches for the
    // data to line up.
    copyTextureRows(s.get(), srcSlice, srcLevel, srcOrigin, sz, tmp.data(), rowBytes, rowBytes * rows, false);
    copyTextureRows(d.get(), dstSlice, dstLevel, dstOrigin, sz, tmp.data(), rowBytes, rowBytes * rows, true);
  });
}

// Breaks the copy into one region copy per slice and level, each of which goes through the full
// checks of the other overload and appends its own op. Slices have to match in number, while of
// the mip levels just those that both textures have are copied.
void MTLBlitCommandEncoder::copyFromTexture(MTLTexture* src, MTLTexture* dst) {
  const char* what = "copyFromTexture:toTexture: (whole)";
  if (!usable(what) || !checkTextureStorage(what, src) || !checkTextureStorage(what, dst)) return;
  if (src->width() != dst->width() || src->height() != dst->height() || src->depth() != dst->depth() ||
      src->hostSliceCount() != dst->hostSliceCount()) {
    MTLHostReportValidation(MTLHostValidation::TextureRange, "%s: textures differ in size", what);
    return;
  }
  NSUInteger levels = std::min(src->mipmapLevelCount(), dst->mipmapLevelCount());
  for (NSUInteger s = 0; s < src->hostSliceCount(); ++s)
    for (NSUInteger l = 0; l < levels; ++l) {
      const MTLHostSubresource* sub = src->hostSubresource(l, s);
      copyFromTexture(src, s, l, MTLOrigin{0, 0, 0}, MTLSize{sub->width, sub->height, sub->depth}, dst, s, l,
                      MTLOrigin{0, 0, 0});
    }
}

// The null and range checks happen now and the memset later, with the range and the value captured
// by copy. An empty range inside the buffer is accepted and writes nothing.
void MTLBlitCommandEncoder::fillBuffer(MTLBuffer* buffer, NSRange range, uint8_t value) {
  if (!usable("fillBuffer") || !checkBufferRange("fillBuffer", buffer, range.location, range.length)) return;
  HostRef<MTLBuffer> b(buffer);
  MTLDevice* device = _owner->device();
  _owner->hostAppendOp([=]() {
    device->hostCountBlit();
    std::memset(b->hostBytes() + range.location, value, range.length);
  });
}

void MTLBlitCommandEncoder::generateMipmapsForTexture(MTLTexture* texture) {
  const char* what = "generateMipmapsForTexture";
  if (!usable(what) || !checkTextureStorage(what, texture)) return;
  const MTLHostPixelFormatInfo* fi = MTLHostPixelFormatGetInfo(texture->pixelFormat());
  // The filter decodes texels, averages them and encodes the result, so it needs a decodable
  // colour format. Integer formats are excluded because averages of them are not meaningful, and
  // multisample textures because the offsets below assume one sample per texel.
  if (!(fi->flags & MTLHostFormatColor) || !(fi->flags & MTLHostFormatDecodable) || (fi->flags & MTLHostFormatInteger) ||
      texture->sampleCount() > 1) {
    MTLHostReportValidation(MTLHostValidation::PixelFormat, "%s: %s is not colour-renderable and filterable", what, fi->name);
    return;
  }
  HostRef<MTLTexture> t(texture);
  MTLDevice* device = _owner->device();
  _owner->hostAppendOp([t, device]() {
    device->hostCountBlit();
    MTLPixelFormat f = t->pixelFormat();
    uint32_t bpp = MTLHostPixelFormatGetInfo(f)->bytesPerBlock;
    for (NSUInteger s = 0; s < t->hostSliceCount(); ++s) {
      // Levels must be built in rising order, because each is filtered from the one above it,
      // which the previous round has just written. Level 0 is read and never changed.
      for (NSUInteger l = 1; l < t->mipmapLevelCount(); ++l) {
        const MTLHostSubresource* src = t->hostSubresource(l - 1, s);
        const MTLHostSubresource* dst = t->hostSubresource(l, s);
        // Box filter over the (up to) 2x2x2 parent texels, clamped at odd edges.
        for (NSUInteger z = 0; z < dst->depth; ++z)
          for (NSUInteger y = 0; y < dst->height; ++y)
            for (NSUInteger x = 0; x < dst->width; ++x) {
              double acc[4] = {0, 0, 0, 0}, v[4];
              int n = 0;
              for (NSUInteger dz = 0; dz < 2; ++dz)
                for (NSUInteger dy = 0; dy < 2; ++dy)
                  for (NSUInteger dx = 0; dx < 2; ++dx) {
                    // Clamping lets one loop serve each shape. In a 1x4 parent both dx steps read
                    // column 0, and for a 2D texture both dz steps read plane 0. Those texels are
                    // then added twice and divided by a count that includes the repeats, so the
                    // average stays right.
                    NSUInteger sx = std::min(src->width - 1, x * 2 + dx), sy = std::min(src->height - 1, y * 2 + dy);
                    NSUInteger sz = std::min(src->depth - 1, z * 2 + dz);
                    MTLHostDecodeTexel(f,
                                       t->hostBytes() + src->offset + sz * src->bytesPerImage + sy * src->bytesPerRow +
                                           sx * bpp,
                                       v);
                    for (int c = 0; c < 4; ++c) acc[c] += v[c];
                    ++n;
                  }
              // n is 8 for each texel since clamped reads count as well. Flat parent texels of 1,
              // 1, 0 and 0 sum to 4 over the two dz steps, and 4 / 8 gives 0.5.
              for (double& c : acc) c /= n;
              MTLHostEncodeTexel(f, acc,
                                 t->hostBytes() + dst->offset + z * dst->bytesPerImage + y * dst->bytesPerRow + x * bpp);
            }
      }
    }
  });
}

// -- render

MTLRenderCommandEncoder::MTLRenderCommandEncoder(MTLCommandBuffer* owner, HostRef<MTLRenderPassDescriptor> pass,
                                                 bool applyActions, NSUInteger width, NSUInteger height,
                                                 std::shared_ptr<MTLHostPassScratch> scratch)
    : MTLCommandEncoder(classCounter(), owner),
      _pass(std::move(pass)),
      _applyActions(applyActions),
      _targetWidth(width),
      _targetHeight(height),
      _scratch(std::move(scratch)) {}

// A stand-alone encoder closes the pass itself. A sub-encoder of a parallel pass has _applyActions
// false and leaves the store actions to its parent, which would otherwise have them run once per
// sub-encoder.
void MTLRenderCommandEncoder::endEncoding() {
  if (!usable("endEncoding")) return;
  if (_applyActions) {
    for (NSUInteger i = 0; i < kMTLHostMaxColorAttachments; ++i)
      if (_pass->colorAttachment(i).texture() && _pass->colorAttachment(i).storeAction() == MTLStoreActionUnknown)
        MTLHostReportValidation(MTLHostValidation::MissingState, "colour attachment %lu: store action still unknown", i);
    // Must come before the base call, so that the store op is appended while the encoder still
    // counts as open and follows the draws recorded so far.
    _owner->addPassActions(_pass, false);
  }
  MTLCommandEncoder::endEncoding();
}

bool MTLRenderCommandEncoder::checkBufferIndex(const char* what, NSUInteger index) const {
  if (index >= kMTLHostMaxBufferBindings) {
    MTLHostReportValidation(MTLHostValidation::BindingIndex, "%s: buffer index %lu past %lu", what, index,
                            kMTLHostMaxBufferBindings);
    return false;
  }
  return true;
}

// The limit is asked of the device, so it can differ between devices, unlike the fixed limit for
// buffers. The owner is used without a test, so usable() has to succeed first.
bool MTLRenderCommandEncoder::checkTextureIndex(const char* what, NSUInteger index) const {
  NSUInteger max = _owner->device()->hostMaxTextureBindings();
  if (index >= max) {
    MTLHostReportValidation(MTLHostValidation::BindingIndex, "%s: texture index %lu past %lu", what, index, max);
    return false;
  }
  return true;
}

void MTLRenderCommandEncoder::setRenderPipelineState(MTLRenderPipelineState* state) {
  if (!usable("setRenderPipelineState")) return;
  if (!state) {
    MTLHostReportValidation(MTLHostValidation::Argument, "setRenderPipelineState: null state");
    return;
  }
  // The pipeline's attachment formats and sample count must match the pass.
  const MTLRenderPipelineDescriptor* pd = state->hostDescriptor();
  for (NSUInteger i = 0; i < kMTLHostMaxColorAttachments; ++i) {
    MTLTexture* t = _pass->colorAttachment(i).texture();
    // A slot without a texture counts as the Invalid format. The pipeline must therefore leave
    // unused slots Invalid too, and a format set for an attachment that the pass lacks is reported
    // as a mismatch.
    MTLPixelFormat passFormat = t ? t->pixelFormat() : MTLPixelFormatInvalid;
    if (pd->colorAttachment(i).pixelFormat != passFormat) {
      MTLHostReportValidation(MTLHostValidation::PipelineMismatch,
                              "colour attachment %lu: pipeline format %s, pass format %s", i,
                              MTLHostPixelFormatName(pd->colorAttachment(i).pixelFormat), MTLHostPixelFormatName(passFormat));
    }
  }
  MTLTexture* dt = _pass->depth().texture();
  MTLTexture* st = _pass->stencil().texture();
  MTLPixelFormat dpf = dt ? dt->pixelFormat() : MTLPixelFormatInvalid;
  MTLPixelFormat spf = st ? st->pixelFormat() : MTLPixelFormatInvalid;
  if (pd->depthAttachmentPixelFormat() != dpf)
    MTLHostReportValidation(MTLHostValidation::PipelineMismatch, "depth attachment: pipeline format %s, pass format %s",
                            MTLHostPixelFormatName(pd->depthAttachmentPixelFormat()), MTLHostPixelFormatName(dpf));
  if (pd->stencilAttachmentPixelFormat() != spf)
    MTLHostReportValidation(MTLHostValidation::PipelineMismatch, "stencil attachment: pipeline format %s, pass format %s",
                            MTLHostPixelFormatName(pd->stencilAttachmentPixelFormat()), MTLHostPixelFormatName(spf));
  // The first attachment found speaks for the pass, because validatePass has made sure that the
  // sample counts agree. Without any attachment the value stays 0 and the comparison is skipped.
  NSUInteger passSamples = 0;
  for (NSUInteger i = 0; i < kMTLHostMaxColorAttachments && !passSamples; ++i)
    if (_pass->colorAttachment(i).texture()) passSamples = _pass->colorAttachment(i).texture()->sampleCount();
  if (!passSamples && dt) passSamples = dt->sampleCount();
  if (!passSamples && st) passSamples = st->sampleCount();
  if (passSamples && pd->sampleCount() != passSamples)
    MTLHostReportValidation(MTLHostValidation::PipelineMismatch, "pipeline sample count %lu, pass sample count %lu",
                            pd->sampleCount(), passSamples);
  // The encoder holds a reference from here on, and each recorded draw takes its own with the
  // snapshot. Replacing the pipeline later does not disturb draws already recorded.
  _state.pipeline.reset(state);
}

void MTLRenderCommandEncoder::setDepthStencilState(MTLDepthStencilState* state) {
  if (!usable("setDepthStencilState")) return;
  _state.depthStencil.reset(state);
}

// The separate flag tells an explicitly set viewport from the initial state, in which the stored
// rectangle means nothing.
void MTLRenderCommandEncoder::setViewport(MTLViewport v) {
  if (!usable("setViewport")) return;
  _state.viewportSet = true;
  _state.viewport = v;
}

void MTLRenderCommandEncoder::setScissorRect(MTLScissorRect r) {
  if (!usable("setScissorRect")) return;
  // The target size is the one validatePass worked out for the chosen mip level. In a target 100
  // texels wide, x 60 with width 50 ends at 110 and is refused. The previous scissor then stays in
  // force.
  if (r.x + r.width > _targetWidth || r.y + r.height > _targetHeight) {
    MTLHostReportValidation(MTLHostValidation::Argument, "setScissorRect: (%lu,%lu %lux%lu) outside the %lux%lu target",
                            r.x, r.y, r.width, r.height, _targetWidth, _targetHeight);
    return;
  }
  _state.scissorSet = true;
  _state.scissor = r;
}

void MTLRenderCommandEncoder::setCullMode(MTLCullMode m) {
  if (usable("setCullMode")) _state.cullMode = m;
}
void MTLRenderCommandEncoder::setFrontFacingWinding(MTLWinding w) {
  if (usable("setFrontFacingWinding")) _state.winding = w;
}
void MTLRenderCommandEncoder::setTriangleFillMode(MTLTriangleFillMode m) {
  if (usable("setTriangleFillMode")) _state.fillMode = m;
}
void MTLRenderCommandEncoder::setDepthBias(float bias, float slope, float clamp) {
  if (!usable("setDepthBias")) return;
  _state.depthBias = bias;
  _state.slopeScale = slope;
  _state.depthBiasClamp = clamp;
}
void MTLRenderCommandEncoder::setBlendColorRed(float r, float g, float b, float a) {
  if (!usable("setBlendColor")) return;
  _state.blendColor[0] = r;
  _state.blendColor[1] = g;
  _state.blendColor[2] = b;
  _state.blendColor[3] = a;
}
// Sets the same reference for both faces through the two-value form, which also does the check for
// an ended encoder.
void MTLRenderCommandEncoder::setStencilReferenceValue(uint32_t v) { setStencilFrontReferenceValue(v, v); }
void MTLRenderCommandEncoder::setStencilFrontReferenceValue(uint32_t front, uint32_t back) {
  if (!usable("setStencilReferenceValue")) return;
  _state.stencilFrontReference = front;
  _state.stencilBackReference = back;
}

// The mode and offset apply to the draws that follow, until changed. Disabling needs no result
// buffer, and a refused call keeps the previous setting.
void MTLRenderCommandEncoder::setVisibilityResultMode(MTLVisibilityResultMode mode, NSUInteger offset) {
  if (!usable("setVisibilityResultMode")) return;
  if (mode != MTLVisibilityResultModeDisabled) {
    MTLBuffer* vb = _pass->visibilityResultBuffer();
    if (!vb) {
      MTLHostReportValidation(MTLHostValidation::MissingState, "setVisibilityResultMode without a visibility result buffer");
      return;
    }
    // Each result is a 64-bit value, so it must start on a multiple of 8 and have 8 bytes of room.
    // The inner test exists because checkBufferRange reports its own failure, whereas misalignment
    // has to be reported here.
    if (offset % 8 != 0 || !checkBufferRange("setVisibilityResultMode", vb, offset, 8)) {
      if (offset % 8 != 0)
        MTLHostReportValidation(MTLHostValidation::BufferRange, "setVisibilityResultMode: offset %lu not a multiple of 8", offset);
      return;
    }
  }
  _state.visibilityMode = mode;
  _state.visibilityOffset = offset;
}

// Shared by the vertex and fragment setters. Passing null unbinds the slot. A refused call leaves
// the earlier binding in place.
void MTLRenderCommandEncoder::setBuffer(MTLHostStageBindings& stage, const char* what, MTLBuffer* buffer,
                                        NSUInteger offset, NSUInteger index) {
  if (!usable(what) || !checkBufferIndex(what, index)) return;
  if (!buffer) {
    stage.buffers.erase(index);
    return;
  }
  if (buffer->device() != _owner->device()) {
    MTLHostReportValidation(MTLHostValidation::Argument, "%s: buffer of another device", what);
    return;
  }
  // Stricter than checkBufferRange: an offset equal to the length is refused, because a binding
  // must leave at least one byte to read.
  if (offset >= buffer->length()) {
    MTLHostReportValidation(MTLHostValidation::BufferRange, "%s: offset %lu past a buffer of %lu", what, offset,
                            buffer->length());
    return;
  }
  // A slot holds either a buffer or inline bytes. Clearing the bytes here, and the buffer in
  // setBytes, keeps a slot that changes its kind from holding both.
  MTLHostBufferBinding& b = stage.buffers[index];
  b.buffer.reset(buffer);
  b.offset = offset;
  b.bytes.clear();
}

void MTLRenderCommandEncoder::setBufferOffset(MTLHostStageBindings& stage, const char* what, NSUInteger offset,
                                              NSUInteger index) {
  if (!usable(what) || !checkBufferIndex(what, index)) return;
  auto it = stage.buffers.find(index);
  // Moves the offset of an existing buffer binding. A slot filled by setBytes has no buffer and is
  // refused like an empty one.
  if (it == stage.buffers.end() || !it->second.buffer) {
    MTLHostReportValidation(MTLHostValidation::MissingState, "%s: no buffer bound at %lu", what, index);
    return;
  }
  if (offset >= it->second.buffer->length()) {
    MTLHostReportValidation(MTLHostValidation::BufferRange, "%s: offset %lu past a buffer of %lu", what, offset,
                            it->second.buffer->length());
    return;
  }
  it->second.offset = offset;
}

void MTLRenderCommandEncoder::setBytes(MTLHostStageBindings& stage, const char* what, const void* bytes,
                                       NSUInteger length, NSUInteger index) {
  if (!usable(what) || !checkBufferIndex(what, index)) return;
  if (!bytes || length == 0 || length > 4096) {
    MTLHostReportValidation(MTLHostValidation::BufferRange, "%s: %lu bytes (inline data holds 1 to 4096 bytes)", what, length);
    return;
  }
  // The data is copied at once, so the caller's memory may be reused after the call. Draws copy
  // the bytes along with the other state, so each keeps the values it was recorded with.
  MTLHostBufferBinding& b = stage.buffers[index];
  b.buffer.reset();
  b.offset = 0;
  b.bytes.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length);
}

void MTLRenderCommandEncoder::setVertexBuffer(MTLBuffer* b, NSUInteger o, NSUInteger i) { setBuffer(_state.vertex, "setVertexBuffer", b, o, i); }
void MTLRenderCommandEncoder::setFragmentBuffer(MTLBuffer* b, NSUInteger o, NSUInteger i) { setBuffer(_state.fragment, "setFragmentBuffer", b, o, i); }
void MTLRenderCommandEncoder::setVertexBufferOffset(NSUInteger o, NSUInteger i) { setBufferOffset(_state.vertex, "setVertexBufferOffset", o, i); }
void MTLRenderCommandEncoder::setFragmentBufferOffset(NSUInteger o, NSUInteger i) { setBufferOffset(_state.fragment, "setFragmentBufferOffset", o, i); }
void MTLRenderCommandEncoder::setVertexBytes(const void* p, NSUInteger n, NSUInteger i) { setBytes(_state.vertex, "setVertexBytes", p, n, i); }
void MTLRenderCommandEncoder::setFragmentBytes(const void* p, NSUInteger n, NSUInteger i) { setBytes(_state.fragment, "setFragmentBytes", p, n, i); }

namespace {
// Expects a non-null texture; callers treat null as a request to unbind and do not come here with
// it. As with attachments, Unknown usage is accepted.
bool checkBindableTexture(const char* what, MTLTexture* t) {
  if (!t->hostHasStorage()) {
    MTLHostReportValidation(MTLHostValidation::StorageMode, "%s: memoryless textures cannot be bound", what);
    return false;
  }
  if (t->isFramebufferOnly()) {
    MTLHostReportValidation(MTLHostValidation::Usage, "%s: framebuffer-only textures cannot be bound", what);
    return false;
  }
  if (t->usage() != MTLTextureUsageUnknown && !(t->usage() & (MTLTextureUsageShaderRead | MTLTextureUsageShaderWrite))) {
    MTLHostReportValidation(MTLHostValidation::Usage, "%s: texture has neither ShaderRead nor ShaderWrite usage", what);
    return false;
  }
  return true;
}
}  // namespace

// The index is checked even for null, so an invalid slot is reported when unbinding too. A null
// texture then removes the entry instead of storing an empty reference.
void MTLRenderCommandEncoder::setVertexTexture(MTLTexture* t, NSUInteger i) {
  if (!usable("setVertexTexture") || !checkTextureIndex("setVertexTexture", i)) return;
  if (t && !checkBindableTexture("setVertexTexture", t)) return;
  if (t) _state.vertex.textures[i].reset(t); else _state.vertex.textures.erase(i);
}
void MTLRenderCommandEncoder::setFragmentTexture(MTLTexture* t, NSUInteger i) {
  if (!usable("setFragmentTexture") || !checkTextureIndex("setFragmentTexture", i)) return;
  if (t && !checkBindableTexture("setFragmentTexture", t)) return;
  if (t) _state.fragment.textures[i].reset(t); else _state.fragment.textures.erase(i);
}
// The limit comes from the device, and null removes the entry, in the same way as for textures.
void MTLRenderCommandEncoder::setVertexSamplerState(MTLSamplerState* s, NSUInteger i) {
  if (!usable("setVertexSamplerState")) return;
  if (i >= _owner->device()->hostMaxSamplerBindings()) {
    MTLHostReportValidation(MTLHostValidation::BindingIndex, "setVertexSamplerState: index %lu past 16", i);
    return;
  }
  if (s) _state.vertex.samplers[i].reset(s); else _state.vertex.samplers.erase(i);
}
void MTLRenderCommandEncoder::setFragmentSamplerState(MTLSamplerState* s, NSUInteger i) {
  if (!usable("setFragmentSamplerState")) return;
  if (i >= _owner->device()->hostMaxSamplerBindings()) {
    MTLHostReportValidation(MTLHostValidation::BindingIndex, "setFragmentSamplerState: index %lu past 16", i);
    return;
  }
  if (s) _state.fragment.samplers[i].reset(s); else _state.fragment.samplers.erase(i);
}

// Common gate for the draw calls. `vertexEnd` and `instanceEnd` are one past the last index used,
// including the start or base value, and 0 means that the amount is not known at encoding time.
bool MTLRenderCommandEncoder::prepareDraw(const char* what, NSUInteger vertexEnd, NSUInteger instanceEnd) {
  if (!usable(what)) return false;
  if (!_state.pipeline) {
    MTLHostReportValidation(MTLHostValidation::MissingState, "%s without a render pipeline state", what);
    return false;
  }
  const MTLVertexDescriptor* vd = _state.pipeline->hostDescriptor()->hostVertexDescriptor();
  // Without a vertex descriptor there are no fixed fetches to check, since the shader then reads
  // its buffers by itself.
  if (!vd) return true;
  // Every buffer the vertex descriptor reads must be bound, and a direct draw must stay inside it.
  for (NSUInteger a = 0; a < kMTLHostMaxVertexAttributes; ++a) {
    const MTLVertexAttributeDescriptor& attr = vd->attribute(a);
    if (attr.format == MTLVertexFormatInvalid) continue;
    auto it = _state.vertex.buffers.find(attr.bufferIndex);
    if (it == _state.vertex.buffers.end()) {
      MTLHostReportValidation(MTLHostValidation::MissingState, "%s: vertex attribute %lu reads unbound buffer %lu", what, a,
                              attr.bufferIndex);
      return false;
    }
    const MTLVertexBufferLayoutDescriptor& l = vd->layout(attr.bufferIndex);
    // Counts the elements a stream must supply. Per instance, an element lasts stepRate instances,
    // so the division rounds up: 5 instances at a rate of 2 need (5 + 1) / 2 = 3. Other step
    // functions read one element however large the draw is.
    NSUInteger count = l.stepFunction == MTLVertexStepFunctionPerVertex   ? vertexEnd
                       : l.stepFunction == MTLVertexStepFunctionPerInstance ? (instanceEnd + l.stepRate - 1) / std::max<NSUInteger>(1, l.stepRate)
                                                                           : 1;
    // Nothing is known to be read, as for per-vertex streams of indexed draws and for per-vertex
    // and per-instance streams of indirect ones. Such a stream must still be bound, which was
    // tested above.
    if (count == 0) continue;
    // Measured to the end of the attribute in the last element, not to the end of its stride.
    // Three elements with stride 16 and a Float at offset 12 need 2 * 16 + 12 + 4 = 48 bytes.
    NSUInteger need = it->second.offset + (count - 1) * l.stride + attr.offset + vertexFormatSize(attr.format);
    // Inline bytes have no buffer length, so their size is used. The binding's offset is added
    // because `need` contains it as well.
    NSUInteger have = it->second.buffer ? it->second.buffer->length() : it->second.offset + it->second.bytes.size();
    if (need > have) {
      MTLHostReportValidation(MTLHostValidation::BufferRange, "%s: vertex attribute %lu reads %lu bytes of buffer %lu holding %lu",
                              what, a, need, attr.bufferIndex, have);
      return false;
    }
  }
  return true;
}

void MTLRenderCommandEncoder::recordDraw(MTLHostDrawRecord r) {
  // _state is itself a draw record that carries the current bindings and fixed state. Copying it
  // freezes them for this draw, and the draw's own parameters are then laid over the copy. A new
  // draw parameter has to be added to this list, or it is lost.
  MTLHostDrawRecord snapshot = _state;
  snapshot.kind = r.kind;
  snapshot.primitiveType = r.primitiveType;
  snapshot.vertexStart = r.vertexStart;
  snapshot.vertexCount = r.vertexCount;
  snapshot.instanceCount = r.instanceCount;
  snapshot.baseInstance = r.baseInstance;
  snapshot.baseVertex = r.baseVertex;
  snapshot.indexCount = r.indexCount;
  snapshot.indexType = r.indexType;
  snapshot.indexBuffer = r.indexBuffer;
  snapshot.indexBufferOffset = r.indexBufferOffset;
  snapshot.indirectBuffer = r.indirectBuffer;
  snapshot.indirectBufferOffset = r.indirectBufferOffset;
  // Occlusion results: the samples that passed the depth and stencil tests; for a draw that is not
  // rasterised (rasterisation off, or shaders the host cannot run) every non-empty draw counts as visible.
  MTLDevice* device = _owner->device();
  HostRef<MTLBuffer> vis;
  if (snapshot.visibilityMode != MTLVisibilityResultModeDisabled) vis.reset(_pass->visibilityResultBuffer());
  NSUInteger samples = (r.indexCount ? r.indexCount : r.vertexCount) * std::max<NSUInteger>(1, r.instanceCount);
  // The counts of an indirect draw sit in a buffer that may still be written before execution, so
  // the draw is taken as visible with a count of 1.
  if (r.kind == MTLHostDrawKind::PrimitivesIndirect || r.kind == MTLHostDrawKind::IndexedPrimitivesIndirect) samples = 1;
  // The mode and offset are read here because the snapshot is moved into _draws just below and
  // must not be used afterwards.
  MTLVisibilityResultMode mode = snapshot.visibilityMode;
  NSUInteger visOffset = snapshot.visibilityOffset;
  _draws.push_back(std::move(snapshot));
  // The record stays in this encoder, which its command buffer keeps until it has run.
  const MTLRenderCommandEncoder* self = this;
  // An index remains right even if _draws grows and moves its records, which a stored address
  // would not survive.
  size_t index = _draws.size() - 1;
  HostRef<MTLRenderPassDescriptor> pass = _pass;
  std::shared_ptr<MTLHostPassScratch> scratch = _scratch;
  _owner->hostAppendOp([device, vis, mode, visOffset, samples, self, index, pass, scratch]() {
    device->hostCountDraw();
    // -1 stands for having no measured result. It remains when rasterisation is turned off, and
    // any negative return selects the fallback count, while 0 is a real answer: nothing passed.
    int64_t passed = -1;
    if (device->hostConfig().rasterize)
      passed = MTLHostRasterizeDraw(self->_draws[index], *pass, device, *scratch);
    else
      MTLHostCheckDrawRunnable(self->_draws[index], device);
    uint64_t count = passed >= 0 ? static_cast<uint64_t>(passed) : samples;
    // With visibility disabled or nothing passed, the result bytes stay as they are, so a hidden
    // draw does not erase what an earlier one recorded.
    if (!vis || count == 0) return;
    uint64_t v;
    std::memcpy(&v, vis->hostBytes() + visOffset, 8);
    // Boolean mode stores 1 however many samples passed. Counting mode adds to the value already
    // there, so draws of 5 and 7 samples at the same offset leave 12 more than before. memcpy is
    // used because the buffer is raw bytes.
    v = mode == MTLVisibilityResultModeBoolean ? 1 : v + count;
    std::memcpy(vis->hostBytes() + visOffset, &v, 8);
  });
}

void MTLRenderCommandEncoder::drawPrimitives(MTLPrimitiveType type, NSUInteger start, NSUInteger count) {
  drawPrimitives(type, start, count, 1, 0);
}
void MTLRenderCommandEncoder::drawPrimitives(MTLPrimitiveType type, NSUInteger start, NSUInteger count,
                                             NSUInteger instances) {
  drawPrimitives(type, start, count, instances, 0);
}
// Zero offsets work on any device, so the feature is asked for only when one of them is used. Runs
// after prepareDraw, which guarantees that the owner exists.
bool MTLRenderCommandEncoder::checkBaseOffsets(const char* what, NSInteger baseVertex, NSUInteger baseInstance) const {
  if (baseVertex == 0 && baseInstance == 0) return true;
  if (_owner->device()->supportsFeatureSet(MTLFeatureSet_iOS_GPUFamily3_v1)) return true;
  MTLHostReportValidation(MTLHostValidation::Argument, "%s: base vertex %ld and base instance %lu need GPU family 3",
                          what, baseVertex, baseInstance);
  return false;
}

void MTLRenderCommandEncoder::drawPrimitives(MTLPrimitiveType type, NSUInteger start, NSUInteger count,
                                             NSUInteger instances, NSUInteger baseInstance) {
  // The ends passed on include the start values: start 3 with count 6 needs 9 vertices in a
  // per-vertex stream. If either check fails, the draw is counted as refused and no op is
  // appended.
  if (!prepareDraw("drawPrimitives", start + count, baseInstance + instances) ||
      !checkBaseOffsets("drawPrimitives", 0, baseInstance)) {
    return refuseDraw();
  }
  MTLHostDrawRecord r;
  r.kind = MTLHostDrawKind::Primitives;
  r.primitiveType = type;
  r.vertexStart = start;
  r.vertexCount = count;
  r.instanceCount = instances;
  r.baseInstance = baseInstance;
  recordDraw(std::move(r));
}

void MTLRenderCommandEncoder::drawIndexedPrimitives(MTLPrimitiveType type, NSUInteger indexCount, MTLIndexType indexType,
                                                    MTLBuffer* indexBuffer, NSUInteger offset) {
  drawIndexedPrimitives(type, indexCount, indexType, indexBuffer, offset, 1);
}

void MTLRenderCommandEncoder::drawIndexedPrimitives(MTLPrimitiveType type, NSUInteger indexCount, MTLIndexType indexType,
                                                    MTLBuffer* indexBuffer, NSUInteger offset, NSUInteger instances) {
  drawIndexedPrimitives(type, indexCount, indexType, indexBuffer, offset, instances, 0, 0);
}

void MTLRenderCommandEncoder::drawIndexedPrimitives(MTLPrimitiveType type, NSUInteger indexCount, MTLIndexType indexType,
                                                    MTLBuffer* indexBuffer, NSUInteger offset, NSUInteger instances,
                                                    NSInteger baseVertex, NSUInteger baseInstance) {
  const char* what = "drawIndexedPrimitives";
  // Index values are not read here, so per-vertex streams cannot be range-checked; per-instance ones can.
  if (!prepareDraw(what, 0, baseInstance + instances) || !checkBaseOffsets(what, baseVertex, baseInstance)) {
    return refuseDraw();
  }
  // Indices take 2 or 4 bytes and their offset must be a multiple of that. Six 16-bit indices from
  // offset 4 occupy bytes 4 to 15, so the buffer must hold at least 16.
  NSUInteger size = indexType == MTLIndexTypeUInt32 ? 4 : 2;
  if (offset % size != 0) {
    MTLHostReportValidation(MTLHostValidation::BufferRange, "%s: index buffer offset %lu not aligned to %lu", what, offset, size);
    return refuseDraw();
  }
  if (!checkBufferRange(what, indexBuffer, offset, indexCount * size)) return refuseDraw();
  MTLHostDrawRecord r;
  r.kind = MTLHostDrawKind::IndexedPrimitives;
  r.primitiveType = type;
  r.indexCount = indexCount;
  r.indexType = indexType;
  r.indexBuffer.reset(indexBuffer);
  r.indexBufferOffset = offset;
  r.instanceCount = instances;
  r.baseVertex = baseVertex;
  r.baseInstance = baseInstance;
  recordDraw(std::move(r));
}

void MTLRenderCommandEncoder::drawPrimitivesIndirect(MTLPrimitiveType type, MTLBuffer* indirect, NSUInteger offset) {
  const char* what = "drawPrimitives (indirect)";
  // 16 bytes are the four 32-bit fields of Metal's indirect draw arguments. They are read at
  // execution, so here just their place is checked, and the zeros tell prepareDraw that the counts
  // are unknown. It must come first, since the device is reached through the owner it checks.
  if (!prepareDraw(what, 0, 0) || !indirectDrawsSupported(_owner->device(), what) ||
      !checkIndirectArguments(what, indirect, offset, 16)) {
    return refuseDraw();
  }
  MTLHostDrawRecord r;
  r.kind = MTLHostDrawKind::PrimitivesIndirect;
  r.primitiveType = type;
  r.indirectBuffer.reset(indirect);
  r.indirectBufferOffset = offset;
  recordDraw(std::move(r));
}

void MTLRenderCommandEncoder::drawIndexedPrimitivesIndirect(MTLPrimitiveType type, MTLIndexType indexType,
                                                            MTLBuffer* indexBuffer, NSUInteger indexOffset,
                                                            MTLBuffer* indirect, NSUInteger offset) {
  const char* what = "drawIndexedPrimitives (indirect)";
  if (!prepareDraw(what, 0, 0) || !indirectDrawsSupported(_owner->device(), what)) return refuseDraw();
  // The number of indices lies in the indirect buffer, so the end of the index range cannot be
  // checked at this point; just its start can.
  if (!indexBuffer || indexOffset > indexBuffer->length()) {
    MTLHostReportValidation(MTLHostValidation::BufferRange, "%s: index buffer missing or offset past it", what);
    return refuseDraw();
  }
  // The indexed form has five 32-bit fields, one more than the plain form because of the base
  // vertex, which makes 20 bytes.
  if (!checkIndirectArguments(what, indirect, offset, 20)) return refuseDraw();
  MTLHostDrawRecord r;
  r.kind = MTLHostDrawKind::IndexedPrimitivesIndirect;
  r.primitiveType = type;
  r.indexType = indexType;
  r.indexBuffer.reset(indexBuffer);
  r.indexBufferOffset = indexOffset;
  r.indirectBuffer.reset(indirect);
  r.indirectBufferOffset = offset;
  recordDraw(std::move(r));
}

// -- parallel

MTLParallelRenderCommandEncoder::MTLParallelRenderCommandEncoder(MTLCommandBuffer* owner,
                                                                 HostRef<MTLRenderPassDescriptor> pass, NSUInteger width,
                                                                 NSUInteger height)
    : MTLCommandEncoder(classCounter(), owner),
      _pass(std::move(pass)),
      _width(width),
      _height(height),
      _scratch(std::make_shared<MTLHostPassScratch>()) {}

// The application may hold a sub-encoder longer than its parent lives. Clearing the owner makes
// later calls on it fail in usable().
MTLParallelRenderCommandEncoder::~MTLParallelRenderCommandEncoder() {
  for (auto* s : _subs) {
    s->_owner = nullptr;
    s->release();
  }
}

// Returns a borrowed pointer, as _subs holds the reference. The `false` keeps the sub-encoder from
// adding store actions. The sub-encoders share the pass and its scratch object, since they draw
// into the same attachments, but each starts with its own bindings and state.
MTLRenderCommandEncoder* MTLParallelRenderCommandEncoder::renderCommandEncoder() {
  if (!usable("renderCommandEncoder")) return nullptr;
  auto* e = new MTLRenderCommandEncoder(_owner, _pass, false, _width, _height, _scratch);
  _subs.push_back(e);
  return e;
}

void MTLParallelRenderCommandEncoder::endEncoding() {
  if (!usable("endEncoding")) return;
  // A sub-encoder still open is reported and marked as ended directly. Its draws so far are kept,
  // and because later calls on it fail, no draw can be appended behind the store actions.
  for (auto* s : _subs)
    if (!s->hostIsEnded()) {
      MTLHostReportValidation(MTLHostValidation::EncoderAlreadyOpen, "parallel encoder ended before its sub-encoder");
      s->_ended = true;
    }
  // The store actions of the whole pass are added once, here, after the ops of the sub-encoders.
  _owner->addPassActions(_pass, false);
  MTLCommandEncoder::endEncoding();
}

// -- compute

void MTLComputeCommandEncoder::setComputePipelineState(MTLComputePipelineState* state) {
  if (!usable("setComputePipelineState")) return;
  _pipeline.reset(state);
}

// Follows the rules of the render encoder's buffer slots: null unbinds, an offset must lie
// strictly inside the buffer, and a slot holds either a buffer or inline bytes.
void MTLComputeCommandEncoder::setBuffer(MTLBuffer* buffer, NSUInteger offset, NSUInteger index) {
  if (!usable("setBuffer")) return;
  if (index >= kMTLHostMaxBufferBindings) {
    MTLHostReportValidation(MTLHostValidation::BindingIndex, "setBuffer: index %lu past 31", index);
    return;
  }
  if (!buffer) {
    _bindings.buffers.erase(index);
    return;
  }
  if (offset >= buffer->length()) {
    MTLHostReportValidation(MTLHostValidation::BufferRange, "setBuffer: offset %lu past a buffer of %lu", offset,
                            buffer->length());
    return;
  }
  MTLHostBufferBinding& b = _bindings.buffers[index];
  b.buffer.reset(buffer);
  b.offset = offset;
  b.bytes.clear();
}

// One test covers a bad index, null data and a length outside 1 to 4096. The bytes are copied into
// the slot, so the caller's memory is free again on return.
void MTLComputeCommandEncoder::setBytes(const void* bytes, NSUInteger length, NSUInteger index) {
  if (!usable("setBytes")) return;
  if (index >= kMTLHostMaxBufferBindings || !bytes || length == 0 || length > 4096) {
    MTLHostReportValidation(MTLHostValidation::BufferRange, "setBytes: %lu bytes at index %lu", length, index);
    return;
  }
  MTLHostBufferBinding& b = _bindings.buffers[index];
  b.buffer.reset();
  b.offset = 0;
  b.bytes.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length);
}

void MTLComputeCommandEncoder::setTexture(MTLTexture* t, NSUInteger index) {
  if (!usable("setTexture")) return;
  if (index >= _owner->device()->hostMaxTextureBindings()) {
    MTLHostReportValidation(MTLHostValidation::BindingIndex, "setTexture: index %lu out of range", index);
    return;
  }
  // Uses the same test as the render stages, so either ShaderRead or ShaderWrite is enough for a
  // kernel's texture, whichever way it will be accessed.
  if (t && !checkBindableTexture("setTexture", t)) return;
  if (t) _bindings.textures[index].reset(t); else _bindings.textures.erase(index);
}

void MTLComputeCommandEncoder::setSamplerState(MTLSamplerState* s, NSUInteger index) {
  if (!usable("setSamplerState")) return;
  if (index >= _owner->device()->hostMaxSamplerBindings()) {
    MTLHostReportValidation(MTLHostValidation::BindingIndex, "setSamplerState: index %lu past 16", index);
    return;
  }
  if (s) _bindings.samplers[index].reset(s); else _bindings.samplers.erase(index);
}

// Checks the size of one threadgroup, not the number of groups. A size of 8x8x1 makes 64 threads,
// which must not exceed the pipeline's maximum, and a zero in any dimension makes the product 0
// and is refused.
bool MTLComputeCommandEncoder::prepareDispatch(const char* what, MTLSize t) {
  if (!usable(what)) return false;
  if (!_pipeline) {
    MTLHostReportValidation(MTLHostValidation::MissingState, "%s without a compute pipeline state", what);
    return false;
  }
  NSUInteger threads = t.width * t.height * t.depth;
  if (threads == 0 || threads > _pipeline->maxTotalThreadsPerThreadgroup()) {
    MTLHostReportValidation(MTLHostValidation::Argument, "%s: %lu threads per threadgroup (1 to %lu)", what, threads,
                            _pipeline->maxTotalThreadsPerThreadgroup());
    return false;
  }
  return true;
}

void MTLComputeCommandEncoder::dispatchThreadgroups(MTLSize groups, MTLSize threads) {
  if (!prepareDispatch("dispatchThreadgroups", threads)) return refuseDispatch();
  MTLHostDispatchRecord r;
  r.threadgroups = groups;
  r.threadsPerThreadgroup = threads;
  recordDispatch(std::move(r));
}

void MTLComputeCommandEncoder::dispatchThreadgroupsWithIndirectBuffer(MTLBuffer* indirect, NSUInteger offset,
                                                                      MTLSize threads) {
  const char* what = "dispatchThreadgroupsWithIndirectBuffer";
  // Three 32-bit group counts make 12 bytes. They are read when the op runs, so the record leaves
  // its own group counts unset and is marked as indirect instead.
  if (!prepareDispatch(what, threads) || !checkIndirectArguments(what, indirect, offset, 12)) return refuseDispatch();
  MTLHostDispatchRecord r;
  r.threadsPerThreadgroup = threads;
  r.indirect = true;
  r.indirectBuffer.reset(indirect);
  r.indirectBufferOffset = offset;
  recordDispatch(std::move(r));
}

// Copying the pipeline and the bindings freezes them, so changing a slot between two dispatches
// affects the later one alone. The caller fills in the sizes or the indirect source beforehand.
void MTLComputeCommandEncoder::recordDispatch(MTLHostDispatchRecord r) {
  r.pipeline = _pipeline;
  r.bindings = _bindings;
  _dispatches.push_back(std::move(r));
  MTLDevice* device = _owner->device();
  // The record stays in this encoder, which its command buffer keeps until it has run.
  const MTLComputeCommandEncoder* self = this;
  // Taken after the record was added, so it is the position of that record. The op looks it up by
  // position because the storage may move as more dispatches are added.
  size_t index = _dispatches.size() - 1;
  _owner->hostAppendOp([device, self, index]() {
    device->hostCountDispatch();
    MTLHostExecuteDispatch(self->_dispatches[index], device);
  });
}
