/*
 * Turns canvas calls from scripts into calls on a drawing delegate, parsing colours, fonts and
 * alignment names on the way. A size change only marks the buffer dirty; the next operation that
 * goes through recreateBufferIfNeeded has the delegate make a new one before it draws. State
 * setters other than setFont go to the delegate without that check. Pixels leave through
 * fetchData, which has the delegate prepare them and then hands them to the registered callback.
 */
#include "platform/canvas/CanvasRenderingContext2D.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/CssColor.h"
#include "platform/canvas/FontText.h"
#include "platform/apple/CanvasRenderingContext2DDelegate-apple.h"

namespace qn {

namespace {

// The tolerance is relative, with a floor for small values: about 0.001 at 1000, and 0.000001 for
// sizes up to 1. NaN and infinity equal nothing, themselves included, so setting one always counts
// as a change.
bool almostEqual(float v, float o) {
  if (!std::isfinite(v) || !std::isfinite(o)) return false;
  return std::fabs(v - o) <= std::max({std::fabs(v), std::fabs(o), 1.0F}) * 0.000001F;
}

struct ColorBytes {
  uint8_t r, g, b, a;
};

ColorBytes colorBytes(const std::string& text) {
  CssColor c = parseCssColor(text);
  // Alpha is scaled to a byte and its fraction dropped: 0.5 gives 127.5, then 127. The clamp comes
  // before the cast because converting an out-of-range float to uint8_t is undefined.
  float a = c.a * 255.0F;
  return {c.r, c.g, c.b, static_cast<uint8_t>(std::clamp(a, 0.0F, 255.0F))};
}

}  // namespace

void CanvasGradient::addColorStop(float /*offset*/, const std::string& /*color*/) {}

CanvasRenderingContext2D::CanvasRenderingContext2D(float width, float height)
    : CanvasRenderingContext2D(width, height, std::make_unique<CanvasRenderingContext2DDelegate>()) {}

// Takes over the delegate, which the destructor deletes. It must not be null: the methods call it
// without a test.
CanvasRenderingContext2D::CanvasRenderingContext2D(float width, float height, std::unique_ptr<Delegate> delegate)
    : _width(width), _height(height), _delegate(delegate.release()) {}

CanvasRenderingContext2D::~CanvasRenderingContext2D() { delete _delegate; }

// Setting a width and then a height costs one new buffer, made here at the final size. The flag
// starts out true, so the first drawing also makes the first buffer.
void CanvasRenderingContext2D::recreateBufferIfNeeded() {
  if (_isBufferSizeDirty) {
    _isBufferSizeDirty = false;
    _delegate->recreateBuffer(_width, _height);
  }
}

void CanvasRenderingContext2D::rect(float /*x*/, float /*y*/, float /*width*/, float /*height*/) {
  recreateBufferIfNeeded();
}

void CanvasRenderingContext2D::clearRect(float x, float y, float width, float height) {
  recreateBufferIfNeeded();
  _delegate->clearRect(x, y, width, height);
}

void CanvasRenderingContext2D::fillRect(float x, float y, float width, float height) {
  recreateBufferIfNeeded();
  _delegate->fillRect(x, y, width, height);
}

void CanvasRenderingContext2D::fillText(const std::string& text, float x, float y, float maxWidth) {
  // Returning before the buffer check leaves a pending size change for the next operation.
  if (text.empty()) return;
  recreateBufferIfNeeded();
  _delegate->fillText(text, x, y, maxWidth);
}

void CanvasRenderingContext2D::strokeText(const std::string& text, float x, float y, float maxWidth) {
  if (text.empty()) return;
  recreateBufferIfNeeded();
  _delegate->strokeText(text, x, y, maxWidth);
}

// Needs no buffer check, so measuring may reach the delegate before any buffer has been made.
Size CanvasRenderingContext2D::measureText(const std::string& text) { return _delegate->measureText(text); }

// Gives null whatever the coordinates, so callers must test the result before adding stops.
ICanvasGradient* CanvasRenderingContext2D::createLinearGradient(float /*x0*/, float /*y0*/, float /*x1*/,
                                                                float /*y1*/) {
  return nullptr;
}

void CanvasRenderingContext2D::save() { _delegate->saveContext(); }

void CanvasRenderingContext2D::beginPath() {
  recreateBufferIfNeeded();
  _delegate->beginPath();
}

// The path steps rely on beginPath for an up-to-date buffer. A size set between beginPath and
// stroke takes effect in stroke, just before the line is drawn.
void CanvasRenderingContext2D::closePath() { _delegate->closePath(); }
void CanvasRenderingContext2D::moveTo(float x, float y) { _delegate->moveTo(x, y); }
void CanvasRenderingContext2D::lineTo(float x, float y) { _delegate->lineTo(x, y); }
void CanvasRenderingContext2D::fill() {}

void CanvasRenderingContext2D::stroke() {
  recreateBufferIfNeeded();
  _delegate->stroke();
}

void CanvasRenderingContext2D::restore() { _delegate->restoreContext(); }

void CanvasRenderingContext2D::setCanvasBufferUpdatedCallback(const CanvasBufferUpdatedCallback& cb) {
  _canvasBufferUpdatedCB = cb;
}

void CanvasRenderingContext2D::setWidth(float width) {
  // Setting the same size again keeps the current buffer.
  if (almostEqual(width, _width)) return;
  _width = width;
  _isBufferSizeDirty = true;
}

void CanvasRenderingContext2D::setHeight(float height) {
  if (almostEqual(height, _height)) return;
  _height = height;
  _isBufferSizeDirty = true;
}

void CanvasRenderingContext2D::setLineWidth(float lineWidth) {
  _lineWidth = lineWidth;
  _delegate->setLineWidth(lineWidth);
}

void CanvasRenderingContext2D::setLineJoin(const std::string& lineJoin) { _delegate->setLineJoin(lineJoin); }
void CanvasRenderingContext2D::setLineCap(const std::string& /*lineCap*/) {}

void CanvasRenderingContext2D::setFont(const std::string& font) {
  // Comes before the comparison, so even a repeated font brings a pending size change into effect.
  recreateBufferIfNeeded();
  // Compares the raw text, so the same font spelled differently is parsed and sent to the delegate
  // again.
  if (_font == font) return;
  _font = font;

  // Used when the text holds no size in px followed by a family: "large serif" gives Arial at 30.
  std::string fontName = "Arial";
  std::string fontSizeStr = "30";
  bool isBold = false;
  bool isItalic = font.find("italic") != std::string::npos || font.find("Italic") != std::string::npos;

  const canvas::FontMatch m = canvas::matchFont(_font);
  if (m.matched) {
    isBold = m.bold;
    fontSizeStr = m.size;
    // A quoted family arrives here with its double quotes still on.
    fontName = m.family;
  }
  // matchFont reports bold only directly before the size. For "bold italic 12px Arial" it finds 12
  // and Arial without bold, and this search of the whole text supplies the weight.
  if (!isBold) isBold = font.find("bold") != std::string::npos || font.find("Bold") != std::string::npos;
  const float fontSize = static_cast<float>(atof(fontSizeStr.c_str()));
  _delegate->updateFont(fontName, fontSize, isBold, isItalic);
}

// Maps names to the delegate's codes. Other names, "start" and "end" among them, are ignored, so
// the delegate keeps the alignment it had.
void CanvasRenderingContext2D::setTextAlign(const std::string& textAlign) {
  if (textAlign == "left") {
    _delegate->setTextAlign(0);
  } else if (textAlign == "center" || textAlign == "middle") {
    _delegate->setTextAlign(1);
  } else if (textAlign == "right") {
    _delegate->setTextAlign(2);
  }
}

// The same scheme as setTextAlign, with "alphabetic" as code 3; an unlisted name changes nothing.
void CanvasRenderingContext2D::setTextBaseline(const std::string& textBaseline) {
  if (textBaseline == "top") {
    _delegate->setTextBaseline(0);
  } else if (textBaseline == "middle") {
    _delegate->setTextBaseline(1);
  } else if (textBaseline == "bottom") {
    _delegate->setTextBaseline(2);
  } else if (textBaseline == "alphabetic") {
    _delegate->setTextBaseline(3);
  }
}

void CanvasRenderingContext2D::setFillStyle(const std::string& fillStyle) {
  ColorBytes c = colorBytes(fillStyle);
  _delegate->setFillStyle(c.r, c.g, c.b, c.a);
}

void CanvasRenderingContext2D::setStrokeStyle(const std::string& strokeStyle) {
  ColorBytes c = colorBytes(strokeStyle);
  _delegate->setStrokeStyle(c.r, c.g, c.b, c.a);
}

void CanvasRenderingContext2D::setGlobalCompositeOperation(const std::string& /*op*/) {}

void CanvasRenderingContext2D::setShadowBlur(float blur) { _delegate->setShadowBlur(blur); }

void CanvasRenderingContext2D::setShadowColor(const std::string& shadowColor) {
  ColorBytes c = colorBytes(shadowColor);
  _delegate->setShadowColor(c.r, c.g, c.b, c.a);
}

void CanvasRenderingContext2D::setShadowOffsetX(float offsetX) { _delegate->setShadowOffsetX(offsetX); }
void CanvasRenderingContext2D::setShadowOffsetY(float offsetY) { _delegate->setShadowOffsetY(offsetY); }

void CanvasRenderingContext2D::fillImageData(const Data& /*imageData*/, float /*imageWidth*/, float /*imageHeight*/,
                                             float /*offsetX*/, float /*offsetY*/) {
  recreateBufferIfNeeded();
}

void CanvasRenderingContext2D::translate(float /*x*/, float /*y*/) {}
void CanvasRenderingContext2D::scale(float /*x*/, float /*y*/) {}
void CanvasRenderingContext2D::rotate(float /*angle*/) {}
void CanvasRenderingContext2D::transform(float, float, float, float, float, float) {}
void CanvasRenderingContext2D::setTransform(float, float, float, float, float, float) {}

void CanvasRenderingContext2D::fetchData() {
  recreateBufferIfNeeded();
  // The data must be prepared before getDataRef is read for the callback.
  _delegate->prepareData();
  // The callback gets a reference to the delegate's data, so a receiver that needs the pixels
  // later should copy them.
  if (_canvasBufferUpdatedCB != nullptr) _canvasBufferUpdatedCB(_delegate->getDataRef());
}

}  // namespace qn
