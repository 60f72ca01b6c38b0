/*
 * Implements bitmap drawing on cairo, with the caller's RGBA memory as the real bitmap and a
 * private cairo surface as the working copy. Each drawing call copies the caller's pixels in,
 * paints, and copies the result out; inside a transparency layer this is left to the outermost
 * begin and end. Transformation and path live in the cairo context, while colours, line settings
 * and shadow live in CGGState and are applied when something is drawn. Fills and strokes go
 * through cgContextDraw, which adds the shadow.
 */
#include "coregraphics/CoreGraphics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "coregraphics/CGContextPrivate.h"

namespace coregraphics {

struct CGColorSpace {
  int refs{1};
};

// Owns the cairo surface and context but only borrows data, which must outlive the context's
// drawing and is not freed with it.
struct CGContext {
  unsigned char* data{nullptr};
  size_t width{0};
  size_t height{0};
  size_t bytesPerRow{0};
  cairo_surface_t* surface{nullptr};
  cairo_t* cr{nullptr};
  CGGState state;
  // Runs parallel to cairo's own save stack; CGContextSaveGState and CGContextRestoreGState move
  // both together.
  std::vector<CGGState> stack;
  // Number of open transparency layers. Pixels are exchanged with the caller's memory only while
  // it is 0.
  int layerDepth{0};
};

CGColorSpaceRef CGColorSpaceCreateDeviceRGB() { return new CGColorSpace(); }
void CGColorSpaceRelease(CGColorSpaceRef space) {
  if (space && --space->refs == 0) delete space;
}

CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                   size_t bytesPerRow, CGColorSpaceRef space, uint32_t bitmapInfo) {
  if (!data || !space || width == 0 || height == 0 || bitsPerComponent != 8) return nullptr;
  // The copy loops handle one byte layout, premultiplied R, G, B, A, so any other is refused here.
  if (bitmapInfo != (kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big)) return nullptr;
  // Rows may be padded but not short: a width of 100 needs at least 400 bytes. The size bound also
  // keeps pixel indices such as y * w + x within int during the blur.
  if (width > 32767 || height > 32767 || bytesPerRow < width * 4) return nullptr;
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
  // cairo reports failure through a surface in an error state, not a null pointer, and that
  // surface still has to be destroyed.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  auto* c = new CGContext();
  c->data = static_cast<unsigned char*>(data);
  c->width = width;
  c->height = height;
  c->bytesPerRow = bytesPerRow;
  c->surface = surface;
  c->cr = cairo_create(surface);
  // The platform's base space: origin bottom-left, y up.
  cairo_translate(c->cr, 0, static_cast<double>(height));
  // Must follow the translation. Together they map y to height - y: with a height of 100, a user y
  // of 30 lands at 70 from the top. Swapped, the shift would itself be flipped and move the
  // drawing off the bitmap.
  cairo_scale(c->cr, 1, -1);
  return c;
}

void CGContextRelease(CGContextRef c) {
  if (!c) return;
  cairo_destroy(c->cr);
  cairo_surface_destroy(c->surface);
  delete c;
}

size_t CGBitmapContextGetWidth(CGContextRef c) { return c ? c->width : 0; }
size_t CGBitmapContextGetHeight(CGContextRef c) { return c ? c->height : 0; }
void* CGBitmapContextGetData(CGContextRef c) { return c ? c->data : nullptr; }

namespace {

// Caller bytes (R G B A, premultiplied) -> cairo's native ARGB32 words, and back. The caller's memory is
// the bitmap: anything may have written it between two drawing calls.
void syncIn(CGContext* c) {
  // cairo must finish pending work before its pixels are touched directly, and the mark_dirty
  // below tells it that they changed.
  cairo_surface_flush(c->surface);
  unsigned char* dst = cairo_image_surface_get_data(c->surface);
  const int stride = cairo_image_surface_get_stride(c->surface);
  for (size_t y = 0; y < c->height; ++y) {
    const unsigned char* s = c->data + y * c->bytesPerRow;
    auto* d = reinterpret_cast<uint32_t*>(dst + y * static_cast<size_t>(stride));
    // Bytes 11 22 33 FF (hex) become the word FF112233. Both sides are premultiplied, so no colour
    // arithmetic is needed.
    for (size_t x = 0; x < c->width; ++x, s += 4)
      d[x] = static_cast<uint32_t>(s[3]) << 24 | static_cast<uint32_t>(s[0]) << 16 |
             static_cast<uint32_t>(s[1]) << 8 | s[2];
  }
  cairo_surface_mark_dirty(c->surface);
}

void syncOut(CGContext* c) {
  cairo_surface_flush(c->surface);
  const unsigned char* src = cairo_image_surface_get_data(c->surface);
  const int stride = cairo_image_surface_get_stride(c->surface);
  // Source and destination rows advance by their own strides, and the padding after the caller's
  // pixels is left untouched.
  for (size_t y = 0; y < c->height; ++y) {
    const auto* s = reinterpret_cast<const uint32_t*>(src + y * static_cast<size_t>(stride));
    unsigned char* d = c->data + y * c->bytesPerRow;
    for (size_t x = 0; x < c->width; ++x, d += 4) {
      uint32_t p = s[x];
      d[0] = static_cast<unsigned char>(p >> 16);
      d[1] = static_cast<unsigned char>(p >> 8);
      d[2] = static_cast<unsigned char>(p);
      d[3] = static_cast<unsigned char>(p >> 24);
    }
  }
}

// One box-blur pass over an A8 plane, horizontally then vertically.
void boxBlur(std::vector<uint8_t>& a, int w, int h, int r) {
  if (r <= 0) return;
  // The window still needs unblurred neighbours after a pixel's result is known, so each direction
  // reads one plane and writes the other.
  std::vector<uint8_t> tmp(a.size());
  const int window = 2 * r + 1;
  for (int y = 0; y < h; ++y) {
    int sum = 0;
    // Positions outside the row repeat the edge pixel. With r = 1, the row 0 90 0 starts with the
    // sum 0 + 0 + 90 and gives 30 30 30.
    for (int x = -r; x <= r; ++x) sum += a[static_cast<size_t>(y * w + std::clamp(x, 0, w - 1))];
    for (int x = 0; x < w; ++x) {
      tmp[static_cast<size_t>(y * w + x)] = static_cast<uint8_t>(sum / window);
      // Slides the window one pixel by adding the value that enters and subtracting the one that
      // leaves, so the cost per pixel does not grow with the radius.
      sum += a[static_cast<size_t>(y * w + std::min(x + r + 1, w - 1))];
      sum -= a[static_cast<size_t>(y * w + std::max(x - r, 0))];
    }
  }
  for (int x = 0; x < w; ++x) {
    int sum = 0;
    for (int y = -r; y <= r; ++y) sum += tmp[static_cast<size_t>(std::clamp(y, 0, h - 1) * w + x)];
    for (int y = 0; y < h; ++y) {
      a[static_cast<size_t>(y * w + x)] = static_cast<uint8_t>(sum / window);
      sum += tmp[static_cast<size_t>(std::min(y + r + 1, h - 1) * w + x)];
      sum -= tmp[static_cast<size_t>(std::max(y - r, 0) * w + x)];
    }
  }
}

void beginDraw(CGContext* c) {
  // Inside a layer the drawing goes to a cairo group, and the bitmap was already copied in when
  // the outermost layer began.
  if (c->layerDepth == 0) syncIn(c);
}
void endDraw(CGContext* c) {
  if (c->layerDepth == 0) syncOut(c);
}

void setSource(cairo_t* cr, const CGColor& col) { cairo_set_source_rgba(cr, col.r, col.g, col.b, col.a); }

}  // namespace

CGGState& cgContextState(CGContextRef c) { return c->state; }

CGFloat cgContextScale(CGContextRef c) {
  double x = 1, y = 0;
  // Transforms a distance, so translation has no effect, and taking the length makes the result
  // independent of rotation. A CTM scaled by 2 gives 2.
  cairo_user_to_device_distance(c->cr, &x, &y);
  return std::sqrt(x * x + y * y);
}

void cgContextDraw(CGContextRef c, const std::function<void(cairo_t*)>& draw) {
  if (!c) return;
  beginDraw(c);
  const CGGState& gs = c->state;
  if (!gs.hasShadow || gs.shadowColor.a <= 0) {
    // Save and restore undo the source and line settings made by draw. The path is not part of
    // cairo's saved state, so callers clear it themselves.
    cairo_save(c->cr);
    draw(c->cr);
    cairo_restore(c->cr);
    endDraw(c);
    return;
  }
  // Draw the shape alone, make its blurred alpha the shadow, paint the shadow, then the shape.
  const int w = static_cast<int>(c->width);
  const int h = static_cast<int>(c->height);
  cairo_surface_t* shape = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* scr = cairo_create(shape);
  cairo_matrix_t m;
  cairo_get_matrix(c->cr, &m);
  // Set before the path is appended: cairo copies paths in user coordinates, which land in the
  // same place only under the same matrix.
  cairo_set_matrix(scr, &m);
  cairo_path_t* path = cairo_copy_path(c->cr);
  cairo_append_path(scr, path);
  cairo_path_destroy(path);
  draw(scr);
  cairo_destroy(scr);
  cairo_surface_flush(shape);

  std::vector<uint8_t> alpha(static_cast<size_t>(w) * static_cast<size_t>(h));
  const unsigned char* px = cairo_image_surface_get_data(shape);
  const int stride = cairo_image_surface_get_stride(shape);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      alpha[static_cast<size_t>(y * w + x)] =
          static_cast<uint8_t>(reinterpret_cast<const uint32_t*>(px + y * stride)[x] >> 24);
  // The radius is half the blur, rounded: 5 gives 3. A blur of 0 gives 0, for which boxBlur
  // returns at once and the shadow keeps a hard edge.
  const int radius = static_cast<int>(std::lround(gs.shadowBlur / 2.0));
  // Three box passes in a row come close to a Gaussian blur.
  for (int pass = 0; pass < 3; ++pass) boxBlur(alpha, w, h, radius);
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  cairo_surface_flush(mask);
  unsigned char* mdata = cairo_image_surface_get_data(mask);
  const int mstride = cairo_image_surface_get_stride(mask);
  // Copied row by row because cairo may pad the rows of the mask beyond w bytes.
  for (int y = 0; y < h; ++y) memcpy(mdata + y * mstride, &alpha[static_cast<size_t>(y * w)], static_cast<size_t>(w));
  cairo_surface_mark_dirty(mask);

  cairo_save(c->cr);
  // Shape and mask are already in device pixels, so the CTM must not be applied a second time. It
  // also means the shadow offset does not scale or rotate with the CTM.
  cairo_identity_matrix(c->cr);
  setSource(c->cr, gs.shadowColor);
  // Base-space offsets: y up, so a positive height moves the shadow up the bitmap.
  cairo_mask_surface(c->cr, mask, gs.shadowOffset.width, -gs.shadowOffset.height);
  // Painted after the shadow so that the shape covers it.
  cairo_set_source_surface(c->cr, shape, 0, 0);
  cairo_paint(c->cr);
  cairo_restore(c->cr);
  // In this branch draw consumed the path on the temporary context, so the original is still here
  // and would leak into the next drawing.
  cairo_new_path(c->cr);
  cairo_surface_destroy(mask);
  cairo_surface_destroy(shape);
  endDraw(c);
}

void CGContextTranslateCTM(CGContextRef c, CGFloat tx, CGFloat ty) {
  if (c) cairo_translate(c->cr, tx, ty);
}
void CGContextScaleCTM(CGContextRef c, CGFloat sx, CGFloat sy) {
  if (c) cairo_scale(c->cr, sx, sy);
}
void CGContextConcatCTM(CGContextRef c, CGFloat a, CGFloat b, CGFloat cc, CGFloat d, CGFloat tx, CGFloat ty) {
  if (!c) return;
  cairo_matrix_t m;
  cairo_matrix_init(&m, a, b, cc, d, tx, ty);
  // The new matrix applies to points before the existing CTM: x becomes a * x + cc * y + tx, and
  // the result then goes through the old transformation.
  cairo_transform(c->cr, &m);
}

void CGContextSaveGState(CGContextRef c) {
  if (!c) return;
  cairo_save(c->cr);
  c->stack.push_back(c->state);
}

void CGContextRestoreGState(CGContextRef c) {
  // A restore without a matching save is ignored; passed on, it would put the cairo context into a
  // lasting error state.
  if (!c || c->stack.empty()) return;
  cairo_restore(c->cr);
  c->state = c->stack.back();
  c->stack.pop_back();
}

// Like the setters below, this only records the value. cairo sees it at the next drawing call, and
// CGContextSaveGState saves it with the rest of the state.
void CGContextSetRGBFillColor(CGContextRef c, CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
  if (c) c->state.fill = CGColor{r, g, b, a};
}
void CGContextSetRGBStrokeColor(CGContextRef c, CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
  if (c) c->state.stroke = CGColor{r, g, b, a};
}
void CGContextSetLineWidth(CGContextRef c, CGFloat width) {
  if (c) c->state.lineWidth = width;
}
void CGContextSetLineJoin(CGContextRef c, CGLineJoin join) {
  if (c) c->state.lineJoin = join;
}
void CGContextSetTextDrawingMode(CGContextRef c, CGTextDrawingMode mode) {
  if (c) c->state.textMode = mode;
}
void CGContextSetShouldSubpixelQuantizeFonts(CGContextRef /*c*/, bool /*should*/) {
  // Glyph positions are never quantised here (metrics hinting is off).
}
void CGContextSetShadowWithColor(CGContextRef c, CGSize offset, CGFloat blur, const CGColor* color) {
  if (!c) return;
  // A null colour switches the shadow off, whatever offset and blur are passed.
  c->state.hasShadow = color != nullptr;
  c->state.shadowOffset = offset;
  c->state.shadowBlur = blur;
  c->state.shadowColor = color ? *color : CGColor{};
}

void CGContextFillRect(CGContextRef c, CGRect rect) {
  if (!c) return;
  const CGColor col = c->state.fill;
  // Drops any path under construction, which cgContextDraw would otherwise copy along when it
  // draws a shadow.
  cairo_new_path(c->cr);
  cgContextDraw(c, [&](cairo_t* cr) {
    cairo_new_path(cr);
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    setSource(cr, col);
    cairo_fill(cr);
  });
}

void CGContextClearRect(CGContextRef c, CGRect rect) {
  if (!c) return;
  // Goes around cgContextDraw, so clearing never casts a shadow.
  beginDraw(c);
  cairo_save(c->cr);
  cairo_new_path(c->cr);
  cairo_rectangle(c->cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  // Sets the covered pixels to transparent instead of blending; the restore below brings back the
  // normal operator.
  cairo_set_operator(c->cr, CAIRO_OPERATOR_CLEAR);
  cairo_fill(c->cr);
  cairo_restore(c->cr);
  endDraw(c);
}

void CGContextBeginPath(CGContextRef c) {
  if (c) cairo_new_path(c->cr);
}
void CGContextMoveToPoint(CGContextRef c, CGFloat x, CGFloat y) {
  if (c) cairo_move_to(c->cr, x, y);
}
void CGContextAddLineToPoint(CGContextRef c, CGFloat x, CGFloat y) {
  if (c) cairo_line_to(c->cr, x, y);
}

void CGContextStrokePath(CGContextRef c) {
  if (!c) return;
  const CGGState gs = c->state;
  // cairo measures line width in user units, so one device pixel is 1 / scale: under a CTM scaled
  // by 2 the hairline width is 0.5.
  const CGFloat scale = cgContextScale(c);
  cgContextDraw(c, [&](cairo_t* cr) {
    setSource(cr, gs.stroke);
    // Width 0 is the thinnest line the device can show: one pixel.
    cairo_set_line_width(cr, gs.lineWidth > 0 ? gs.lineWidth : (scale > 0 ? 1.0 / scale : 1.0));
    cairo_set_line_join(cr, gs.lineJoin == kCGLineJoinRound   ? CAIRO_LINE_JOIN_ROUND
                            : gs.lineJoin == kCGLineJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                                              : CAIRO_LINE_JOIN_MITER);
    cairo_stroke(cr);
  });
  cairo_new_path(c->cr);
}

void CGContextFillPath(CGContextRef c) {
  if (!c) return;
  const CGColor col = c->state.fill;
  cgContextDraw(c, [&](cairo_t* cr) {
    setSource(cr, col);
    cairo_fill(cr);
  });
  // Filling uses up the path, as stroking does, so a second call without new points paints
  // nothing.
  cairo_new_path(c->cr);
}

void CGContextBeginTransparencyLayerWithRect(CGContextRef c, CGRect /*rect*/, const void* /*auxInfo*/) {
  if (!c) return;
  // The bitmap is copied in before the group starts, since the group collects its drawing
  // separately. The rectangle is ignored and does not limit the layer.
  if (c->layerDepth == 0) syncIn(c);
  cairo_push_group(c->cr);
  ++c->layerDepth;
}

void CGContextEndTransparencyLayer(CGContextRef c) {
  // An end without a begin is ignored, as there is no group to pop.
  if (!c || c->layerDepth == 0) return;
  --c->layerDepth;
  cairo_pop_group_to_source(c->cr);
  cairo_save(c->cr);
  cairo_identity_matrix(c->cr);
  // The whole layer is composited as one image onto what lies below: the enclosing layer if
  // nested, otherwise the bitmap's surface.
  cairo_paint(c->cr);
  cairo_restore(c->cr);
  // The depth was lowered above, so this is true only for the outermost layer, the point where the
  // result reaches the caller's memory.
  if (c->layerDepth == 0) syncOut(c);
}

}  // namespace coregraphics
