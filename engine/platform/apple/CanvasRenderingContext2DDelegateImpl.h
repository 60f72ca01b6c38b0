/*
 * Holds the canvas settings and drawing resources between calls, so a drawing call takes only its
 * geometry or text as arguments. The inline setters store a value and touch neither the bitmap nor
 * the context. Text work relies on the font, alignment and baseline kept here, and line work on
 * the path that outlives a single call. The pixels live in the same object as the context, and
 * callers read them by reference.
 */
#pragma once
// The drawing state behind the Apple canvas delegate: bitmap, CoreGraphics context, font and text
// attributes, colours, path and shadow.
#include <cstdint>
#include <memory>
#include <string>

#include "base/Data.h"
#include "coregraphics/UIKitDrawing.h"

namespace qn {

class CanvasRenderingContext2DDelegateImpl {
 public:
  CanvasRenderingContext2DDelegateImpl();  // init
  ~CanvasRenderingContext2DDelegateImpl();

  // The size comes in whole numbers although the delegate's recreateBuffer takes floats, so no
  // fraction reaches this method; width() and height() still report doubles.
  void recreateBufferWithWidth(int64_t width, int64_t height);
  void updateFontWithName(const std::string& fontName, double fontSize, bool bold, bool italic);
  coregraphics::CGSize measureText(const std::string& text);
  coregraphics::CGPoint convertDrawPoint(coregraphics::CGPoint point, const std::string& text);
  bool isShadowEnabled() const;
  void fillText(const std::string& text, float x, float y, float maxWidth);
  void strokeText(const std::string& text, float x, float y, float maxWidth);
  void setFillStyleWithRed(float r, float g, float b, float a);
  void setStrokeStyleWithRed(float r, float g, float b, float a);
  void setShadowColorWithRed(float r, float g, float b, float a);
  // Hands out the member itself, not a copy: later drawing can change what the caller sees, and
  // the reference dies with this object. The delegate's own getDataRef differs, since it returns a
  // separate straight-alpha copy.
  const Data& getDataRef() const { return _imageData; }
  void clearRect(coregraphics::CGRect rect);
  void fillRect(coregraphics::CGRect rect);
  void saveContext();
  void restoreContext();
  void beginPath() {}
  void moveToX(float x, float y);
  void lineToX(float x, float y);
  void stroke();

  // Properties.
  const std::shared_ptr<coregraphics::UIFont>& font() const { return _font; }
  const coregraphics::TextAttributes& tokenAttributesDict() const { return _tokenAttributesDict; }
  const std::string& fontName() const { return _fontName; }
  int32_t textAlign() const { return _textAlign; }
  void setTextAlign(int32_t v) { _textAlign = v; }
  int32_t textBaseLine() const { return _textBaseLine; }
  void setTextBaseLine(int32_t v) { _textBaseLine = v; }
  float lineWidth() const { return _lineWidth; }
  void setLineWidth(float v) { _lineWidth = v; }
  float shadowBlur() const { return _shadowBlur; }
  void setShadowBlur(float v) { _shadowBlur = v; }
  float shadowOffsetX() const { return _shadowOffsetX; }
  void setShadowOffsetX(float v) { _shadowOffsetX = v; }
  float shadowOffsetY() const { return _shadowOffsetY; }
  void setShadowOffsetY(float v) { _shadowOffsetY = v; }
  double width() const { return _width; }
  double height() const { return _height; }
  bool hasContext() const { return _context != nullptr; }
  bool bold() const { return _bold; }
  bool italic() const { return _italic; }
  double fontSize() const { return _fontSize; }

 private:
  std::shared_ptr<coregraphics::UIFont> createSystemFont();
  // Shared by filled and outlined text, with the flag choosing between them. It receives no
  // maxWidth, so a width limit has to be handled before this call.
  void drawText(const std::string& text, float x, float y, bool stroke);

  std::shared_ptr<coregraphics::UIFont> _font;
  coregraphics::TextAttributes _tokenAttributesDict;
  std::string _fontName;
  double _fontSize{0};
  double _width{0};
  double _height{0};
  coregraphics::CGContextRef _context{nullptr};
  coregraphics::CGColorSpaceRef _colorSpace{nullptr};
  Data _imageData;
  coregraphics::UIBezierPath _path;
  int32_t _textAlign{0};
  int32_t _textBaseLine{2};
  // Red, green, blue and alpha, in the setter's order. The zero initialiser means fully
  // transparent black, not opaque black.
  float _fillStyle[4]{0, 0, 0, 0};
  float _strokeStyle[4]{0, 0, 0, 0};
  // A pointer, unlike the two colour arrays above, so null can stand for no shadow colour at all.
  std::shared_ptr<coregraphics::UIColor> _shadowColor;
  float _lineWidth{0};
  bool _bold{false};
  bool _italic{false};
  float _shadowBlur{0};
  float _shadowOffsetX{0};
  float _shadowOffsetY{0};
};

}  // namespace qn
