/*
 * Draws text, rectangles and line paths into an RGBA bitmap in memory and hands out its pixels
 * with straight alpha. CanvasRenderingContext2DDelegate is the outer layer: it converts sizes,
 * colour bytes and quoted font names, then forwards to CanvasRenderingContext2DDelegateImpl, which
 * holds the bitmap, the context drawing into it, the font, the styles and the path. recreateBuffer
 * must come before drawing, since construction sets up only a font. Fonts and styles are stored
 * state that later draws read, and they survive a new buffer.
 */
#include "platform/apple/CanvasRenderingContext2DDelegate-apple.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/Log.h"
#include "base/StringUtil.h"
#include "platform/apple/CanvasRenderingContext2DDelegateImpl.h"
#include "platform/canvas/FontFamilyNameMap.h"

namespace qn {

using namespace coregraphics;  // NOLINT: the drawing layer's names read like the platform's

// One map for the whole process, built on first use and returned by reference so that callers can
// add to it. An entry matters only if it is present when updateFontWithName runs, because the font
// is chosen there and then kept.
std::unordered_map<std::string, std::string>& fontFamilyNameMap() {
  static std::unordered_map<std::string, std::string> map;
  return map;
}

// ---- drawing object ----

CanvasRenderingContext2DDelegateImpl::CanvasRenderingContext2DDelegateImpl() {
  // Gives measureText and drawText a font and attributes to work with before the first updateFont
  // call.
  updateFontWithName("Arial", 30, false, false);
}

CanvasRenderingContext2DDelegateImpl::~CanvasRenderingContext2DDelegateImpl() {
  CGColorSpaceRelease(_colorSpace);
  CGContextRelease(_context);
}

// Replaces the bitmap and its context; the old pixels are lost. When the size is refused or memory
// runs out, _context stays null and _imageData empty, although _width and _height already hold the
// new size.
void CanvasRenderingContext2DDelegateImpl::recreateBufferWithWidth(int64_t width, int64_t height) {
  // Zero and negative sizes become 1, so the bitmap has at least one pixel and the casts to
  // unsigned below never see a negative number.
  if (width < 2) width = 1;
  if (height < 2) height = 1;
  _width = static_cast<double>(width);
  _height = static_cast<double>(height);

  // The old context draws into the bytes of _imageData, so it has to go before those bytes are
  // cleared.
  CGContextRelease(_context);
  _context = nullptr;
  CGColorSpaceRelease(_colorSpace);
  _colorSpace = nullptr;
  _imageData.clear();

  // Computed in 64 bits because the byte count must fit the uint32_t given to fastSet. The side
  // limit alone is not enough: 32768 x 32768 x 4 is 4294967296, one more than a uint32_t holds,
  // and is refused.
  const uint64_t total = static_cast<uint64_t>(width) * 4 * static_cast<uint64_t>(height);
  if (total > std::numeric_limits<uint32_t>::max() || static_cast<uint64_t>(width) > (1u << 15) ||
      static_cast<uint64_t>(height) > (1u << 15)) {
    QN_LOGE("Canvas: a %lldx%lld bitmap is too large", static_cast<long long>(width), static_cast<long long>(height));
    return;
  }
  // calloc zeroes the block, so a new canvas starts fully transparent.
  auto* bytes = static_cast<unsigned char*>(calloc(static_cast<size_t>(total), 1));
  if (!bytes) return;
  _imageData.fastSet(bytes, static_cast<uint32_t>(total));

  _colorSpace = CGColorSpaceCreateDeviceRGB();
  // The context writes straight into _imageData, 8 bits a channel and width x 4 bytes a row, with
  // no padding. Bytes lie in the order R, G, B, A with colour premultiplied by alpha; getDataRef
  // relies on that layout.
  _context = CGBitmapContextCreate(_imageData.getBytes(), static_cast<size_t>(width), static_cast<size_t>(height), 8,
                                   static_cast<size_t>(width) * 4, _colorSpace,
                                   kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
  if (!_context) {
    CGColorSpaceRelease(_colorSpace);
    _colorSpace = nullptr;
    return;
  }
  // Puts the origin at the top left with y growing downwards, as canvas callers expect. The
  // translation must come first: on a bitmap 100 high, y = 10 then maps to 100 - 10 = 90 in the
  // context's upward axis.
  CGContextTranslateCTM(_context, 0, _height);
  CGContextScaleCTM(_context, 1, -1);
}

// Tries three sources in turn: the font name, with "-Bold" added when bold; the name that
// fontFamilyNameMap holds for the plain family; then the system font. A mapped font is used as
// registered, without a bold suffix. Italic plays no part here, as updateFontWithName slants the
// text through an attribute.
std::shared_ptr<UIFont> CanvasRenderingContext2DDelegateImpl::createSystemFont() {
  std::string fullFontName = _fontName;
  if (_bold) fullFontName += "-Bold";
  std::shared_ptr<UIFont> font = UIFont::fontWithName(fullFontName, _fontSize);
  if (!font) {
    auto& map = fontFamilyNameMap();
    auto it = map.find(_fontName);
    if (it != map.end()) font = UIFont::fontWithName(it->second, _fontSize);
  }
  if (!font) font = _bold ? UIFont::boldSystemFontOfSize(_fontSize) : UIFont::systemFontOfSize(_fontSize);
  return font;
}

void CanvasRenderingContext2DDelegateImpl::updateFontWithName(const std::string& fontName, double fontSize, bool bold,
                                                              bool italic) {
  _fontSize = fontSize;
  _bold = bold;
  _italic = italic;
  _fontName = fontName;
  // createSystemFont reads the name, size and bold fields, so they have to be set before this
  // call.
  _font = createSystemFont();

  auto paragraphStyle = std::make_shared<NSParagraphStyle>();
  paragraphStyle->lineBreakMode = NSLineBreakByTruncatingTail;
  paragraphStyle->alignment = NSTextAlignmentCenter;

  // Built from scratch so that the slant of an earlier italic font does not linger. The white
  // colour and centred paragraph style only last until drawText replaces them.
  TextAttributes attrs;
  attrs.foregroundColor = std::make_shared<UIColor>(UIColor::whiteColor());
  attrs.font = _font;
  if (italic) attrs.obliqueness = std::make_shared<CGFloat>(0.25);
  attrs.paragraphStyle = paragraphStyle;
  _tokenAttributesDict = attrs;
}

CGSize CanvasRenderingContext2DDelegateImpl::measureText(const std::string& text) {
  CGSize size = boundingSizeOfString(text, _tokenAttributesDict);
  // Rounded up to whole units so the reported box is not smaller than the text: a width of 40.2
  // becomes 41.
  return CGSizeMake(std::ceil(static_cast<float>(size.width)), std::ceil(static_cast<float>(size.height)));
}

// Turns the canvas anchor point into the top-left corner at which the string is drawn. With align
// 1, text 100 wide anchored at x = 200 starts at 150; with align 2 it starts at 100. Other align
// values leave x alone, and baseline values other than 1, 2 and 3 leave y alone.
CGPoint CanvasRenderingContext2DDelegateImpl::convertDrawPoint(CGPoint point, const std::string& text) {
  CGSize textSize = measureText(text);
  if (_textAlign == 2) {
    point.x -= textSize.width;
  } else if (_textAlign == 1) {
    point.x -= textSize.width / 2.0;
  }
  if (_textBaseLine == 3) {
    // Moves up by the ascender rather than the full height, so the letters' baseline lands on the
    // given y and descenders hang below it.
    point.y -= _font ? _font->ascender() : 0;
  } else if (_textBaseLine == 2) {
    point.y -= textSize.height;
  } else if (_textBaseLine == 1) {
    point.y -= textSize.height / 2.0;
  }
  return point;
}

bool CanvasRenderingContext2DDelegateImpl::isShadowEnabled() const {
  // The colour test must stay: drawText dereferences _shadowColor as soon as this returns true.
  return _shadowColor && (_shadowBlur > 0 || _shadowOffsetX > 0 || _shadowOffsetY > 0);
}

void CanvasRenderingContext2DDelegateImpl::drawText(const std::string& text, float x, float y, bool stroke) {
  if (text.empty()) return;
  CGPoint drawPoint = convertDrawPoint(CGPointMake(x, y), text);

  auto paragraphStyle = std::make_shared<NSParagraphStyle>();
  paragraphStyle->lineBreakMode = NSLineBreakByTruncatingTail;
  // The attributes persist between calls, so each draw sets its own colour and resets the other
  // one. Otherwise a fill after a stroke would still carry the stroke colour.
  _tokenAttributesDict.paragraphStyle = paragraphStyle;
  if (stroke) {
    _tokenAttributesDict.foregroundColor.reset();
    _tokenAttributesDict.strokeColor =
        std::make_shared<UIColor>(_strokeStyle[0], _strokeStyle[1], _strokeStyle[2], _strokeStyle[3]);
  } else {
    _tokenAttributesDict.strokeColor.reset();
    _tokenAttributesDict.foregroundColor =
        std::make_shared<UIColor>(_fillStyle[0], _fillStyle[1], _fillStyle[2], _fillStyle[3]);
  }

  // Pushes _context, which makes it the current context returned on the next line. Every state
  // change below is undone by restoreContext at the end.
  saveContext();
  CGContextRef context = UIGraphicsGetCurrentContext();
  if (stroke) {
    CGContextSetRGBStrokeColor(context, _strokeStyle[0], _strokeStyle[1], _strokeStyle[2], _strokeStyle[3]);
    CGContextSetRGBFillColor(context, _fillStyle[0], _fillStyle[1], _fillStyle[2], _fillStyle[3]);
    CGContextSetLineWidth(context, _lineWidth);
    CGContextSetLineJoin(context, kCGLineJoinRound);
  } else {
    CGContextSetRGBFillColor(context, _fillStyle[0], _fillStyle[1], _fillStyle[2], _fillStyle[3]);
  }
  CGContextSetShouldSubpixelQuantizeFonts(context, false);
  CGContextBeginTransparencyLayerWithRect(context, CGRectMake(0, 0, _width, _height), nullptr);
  CGContextSetTextDrawingMode(context, stroke ? kCGTextStroke : kCGTextFill);
  // Set inside the transparency layer, because beginning a layer turns shadows off in Core
  // Graphics.
  if (isShadowEnabled()) {
    // Shadow offsets are applied unflipped: a positive y offset moves the shadow down the bitmap.
    CGColor color = _shadowColor->cgColor();
    CGContextSetShadowWithColor(context, CGSizeMake(_shadowOffsetX, -_shadowOffsetY), _shadowBlur, &color);
  }
  drawStringAtPoint(text, drawPoint, _tokenAttributesDict);
  CGContextEndTransparencyLayer(context);
  restoreContext();
}

void CanvasRenderingContext2DDelegateImpl::fillText(const std::string& text, float x, float y, float /*maxWidth*/) {
  drawText(text, x, y, false);
}

void CanvasRenderingContext2DDelegateImpl::strokeText(const std::string& text, float x, float y, float /*maxWidth*/) {
  drawText(text, x, y, true);
}

void CanvasRenderingContext2DDelegateImpl::setFillStyleWithRed(float r, float g, float b, float a) {
  _fillStyle[0] = r;
  _fillStyle[1] = g;
  _fillStyle[2] = b;
  _fillStyle[3] = a;
}

void CanvasRenderingContext2DDelegateImpl::setStrokeStyleWithRed(float r, float g, float b, float a) {
  _strokeStyle[0] = r;
  _strokeStyle[1] = g;
  _strokeStyle[2] = b;
  _strokeStyle[3] = a;
}

void CanvasRenderingContext2DDelegateImpl::setShadowColorWithRed(float r, float g, float b, float a) {
  _shadowColor = std::make_shared<UIColor>(r, g, b, a);
}

void CanvasRenderingContext2DDelegateImpl::clearRect(CGRect rect) {
  // Both tests are needed: if creating the context fails, _imageData still holds its block while
  // _context is null.
  if (_imageData.isNull() || !_context) return;
  if (std::floor(rect.size.width) < 1 || std::floor(rect.size.height) < 1) return;
  // The whole bitmap, wherever the rectangle lies.
  memset(_imageData.getBytes(), 0, _imageData.getSize());
}

void CanvasRenderingContext2DDelegateImpl::fillRect(CGRect rect) {
  saveContext();
  UIColor(_fillStyle[0], _fillStyle[1], _fillStyle[2], _fillStyle[3]).setFill();
  UIBezierPath::bezierPathWithRect(rect)->fill();
  restoreContext();
}

// Pushes first, then saves the graphics state; restoreContext undoes the two in reverse. Calls
// must be paired, or the context stack and the saved states get out of step.
void CanvasRenderingContext2DDelegateImpl::saveContext() {
  UIGraphicsPushContext(_context);
  CGContextSaveGState(_context);
}

void CanvasRenderingContext2DDelegateImpl::restoreContext() {
  CGContextRestoreGState(_context);
  UIGraphicsPopContext();
}

void CanvasRenderingContext2DDelegateImpl::moveToX(float x, float y) { _path.moveToPoint(CGPointMake(x, y)); }

void CanvasRenderingContext2DDelegateImpl::lineToX(float x, float y) { _path.addLineToPoint(CGPointMake(x, y)); }

// Colour and path go to the current context, and unlike fillRect this pushes none itself. The
// caller must have called saveContext and not yet restoreContext.
void CanvasRenderingContext2DDelegateImpl::stroke() {
  UIColor(_strokeStyle[0], _strokeStyle[1], _strokeStyle[2], _strokeStyle[3]).setStroke();
  _path.setLineWidth(_lineWidth);
  _path.stroke();
}

// ---- delegate ----

CanvasRenderingContext2DDelegate::CanvasRenderingContext2DDelegate()
    : _impl(new CanvasRenderingContext2DDelegateImpl()) {}

CanvasRenderingContext2DDelegate::~CanvasRenderingContext2DDelegate() = default;

void CanvasRenderingContext2DDelegate::recreateBuffer(float w, float h) {
  // Non-finite sizes have no integer value; they make the smallest bitmap.
  auto toInt = [](float v) -> int64_t {
    if (!std::isfinite(v)) return 1;
    // Capping keeps the cast within range and the byte count within 64 bits: 1e9 x 4 x 1e9 is
    // 4e18. recreateBufferWithWidth then refuses the size.
    if (v > 1e9F) return static_cast<int64_t>(1e9);
    return static_cast<int64_t>(v);
  };
  _impl->recreateBufferWithWidth(toInt(w), toInt(h));
}

void CanvasRenderingContext2DDelegate::beginPath() { _impl->beginPath(); }
void CanvasRenderingContext2DDelegate::closePath() {}
void CanvasRenderingContext2DDelegate::moveTo(float x, float y) { _impl->moveToX(x, y); }
void CanvasRenderingContext2DDelegate::lineTo(float x, float y) { _impl->lineToX(x, y); }
void CanvasRenderingContext2DDelegate::stroke() { _impl->stroke(); }
void CanvasRenderingContext2DDelegate::saveContext() { _impl->saveContext(); }
void CanvasRenderingContext2DDelegate::restoreContext() { _impl->restoreContext(); }
void CanvasRenderingContext2DDelegate::clearRect(float x, float y, float w, float h) {
  _impl->clearRect(CGRectMake(x, y, w, h));
}
void CanvasRenderingContext2DDelegate::fillRect(float x, float y, float w, float h) {
  _impl->fillRect(CGRectMake(x, y, w, h));
}
void CanvasRenderingContext2DDelegate::fillText(const std::string& text, float x, float y, float maxWidth) {
  _impl->fillText(text, x, y, maxWidth);
}
void CanvasRenderingContext2DDelegate::strokeText(const std::string& text, float x, float y, float maxWidth) {
  _impl->strokeText(text, x, y, maxWidth);
}

CanvasRenderingContext2DDelegate::Size CanvasRenderingContext2DDelegate::measureText(const std::string& text) {
  std::string clean;
  // Measures a copy with invalid UTF-8 removed; the caller's string is unchanged.
  removeInvalidUTF8(text, clean);
  CGSize size = _impl->measureText(clean);
  return Size(static_cast<float>(size.width), static_cast<float>(size.height));
}

void CanvasRenderingContext2DDelegate::updateFont(const std::string& fontName, float fontSize, bool bold, bool italic) {
  // A family of several words comes in double quotes ('24px "Liberation Mono"'); the font is named without them.
  const bool quoted = fontName.size() >= 2 && fontName.front() == '"' && fontName.back() == '"';
  // The length test keeps a lone quote mark, which is both front and back, from being stripped; it
  // passes through as it is.
  _impl->updateFontWithName(quoted ? fontName.substr(1, fontName.size() - 2) : fontName, fontSize, bold, italic);
}
void CanvasRenderingContext2DDelegate::setTextAlign(int32_t align) { _impl->setTextAlign(align); }
void CanvasRenderingContext2DDelegate::setTextBaseline(int32_t baseline) { _impl->setTextBaseLine(baseline); }
void CanvasRenderingContext2DDelegate::setFillStyle(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  // Bytes become fractions of 1, the range UIColor and the context take: 51 becomes 0.2.
  _impl->setFillStyleWithRed(r / 255.0F, g / 255.0F, b / 255.0F, a / 255.0F);
}
void CanvasRenderingContext2DDelegate::setStrokeStyle(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  _impl->setStrokeStyleWithRed(r / 255.0F, g / 255.0F, b / 255.0F, a / 255.0F);
}
void CanvasRenderingContext2DDelegate::setLineWidth(float lineWidth) { _impl->setLineWidth(lineWidth); }
// Only half the canvas blur is passed on, so a blur of 10 is drawn as 5.
void CanvasRenderingContext2DDelegate::setShadowBlur(float blur) { _impl->setShadowBlur(blur * 0.5F); }
void CanvasRenderingContext2DDelegate::setShadowColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  _impl->setShadowColorWithRed(r / 255.0F, g / 255.0F, b / 255.0F, a / 255.0F);
}
void CanvasRenderingContext2DDelegate::setShadowOffsetX(float offsetX) { _impl->setShadowOffsetX(offsetX); }
void CanvasRenderingContext2DDelegate::setShadowOffsetY(float offsetY) { _impl->setShadowOffsetY(offsetY); }

// Returns a copy with the premultiplication undone; the bitmap itself stays premultiplied for
// further drawing. The copy is one static object shared by all delegates, so the next call on any
// of them overwrites what an earlier caller still refers to.
const Data& CanvasRenderingContext2DDelegate::getDataRef() const {
  static Data data;
  const Data& src = _impl->getDataRef();
  data.copy(src.getBytes(), src.getSize());
  unsigned char* p = data.getBytes();
  const uint32_t size = data.getSize();
  for (uint32_t i = 0; i + 3 < size; i += 4) {
    const unsigned char alpha = p[i + 3];
    // Fully transparent pixels have no colour to recover, and dividing by their alpha would be a
    // division by zero.
    if (alpha == 0) continue;
    const float a = static_cast<float>(alpha);
    for (int k = 0; k < 3; ++k) {
      // A stored 64 under alpha 128 gives 64 / 128 x 255 = 127.5, kept as 127. The clamp below
      // covers a channel larger than its alpha, whose result would not fit a byte.
      float v = static_cast<float>(p[i + k]) / a * 255.0F;
      p[i + k] = static_cast<unsigned char>(v > 255.0F ? 255.0F : v);
    }
  }
  return data;
}

}  // namespace qn
