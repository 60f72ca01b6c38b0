#pragma once
// UIKit's drawing side: the current-context stack (UIGraphicsPushContext/PopContext), UIColor, UIFont
// (fonts found through fontconfig), UIBezierPath and attributed-string drawing and measuring (pango).
//
// Font names: a font exists when an installed face has that PostScript, full or family name, or when the
// name is one of the platform's standard families that has a metric-compatible face here (Arial and
// Helvetica -> Liberation Sans, Times New Roman and Times -> Liberation Serif, Courier New and Courier ->
// Liberation Mono). "Name-Bold" asks for the bold face of the family. The system font is DejaVu Sans.
#include <memory>
#include <string>

#include "coregraphics/CoreGraphics.h"

namespace coregraphics {

void UIGraphicsPushContext(CGContextRef context);
void UIGraphicsPopContext();
CGContextRef UIGraphicsGetCurrentContext();

class UIColor {
 public:
  UIColor() = default;
  UIColor(CGFloat r, CGFloat g, CGFloat b, CGFloat a) : _c{r, g, b, a} {}
  static UIColor colorWithRed(CGFloat r, CGFloat g, CGFloat b, CGFloat a) { return UIColor(r, g, b, a); }
  static UIColor whiteColor() { return UIColor(1, 1, 1, 1); }
  static UIColor blackColor() { return UIColor(0, 0, 0, 1); }
  static UIColor darkGrayColor() { return UIColor(1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0, 1); }
  static UIColor lightGrayColor() { return UIColor(2.0 / 3.0, 2.0 / 3.0, 2.0 / 3.0, 1); }
  static UIColor clearColor() { return UIColor(0, 0, 0, 0); }
  static UIColor systemBlueColor() { return UIColor(0, 122.0 / 255.0, 1, 1); }
  static UIColor darkTextColor() { return UIColor(0, 0, 0, 1); }
  bool operator==(const UIColor& o) const { return _c.r == o._c.r && _c.g == o._c.g && _c.b == o._c.b && _c.a == o._c.a; }
  bool operator!=(const UIColor& o) const { return !(*this == o); }
  // Set the colour as the current context's fill or stroke colour.
  void setFill() const;
  void setStroke() const;
  const coregraphics::CGColor& cgColor() const { return _c; }

 private:
  coregraphics::CGColor _c;
};

class UIFont {
 public:
  // Null when no such font is installed (see above).
  static std::shared_ptr<UIFont> fontWithName(const std::string& name, CGFloat size);
  static std::shared_ptr<UIFont> systemFontOfSize(CGFloat size);
  static std::shared_ptr<UIFont> boldSystemFontOfSize(CGFloat size);

  const std::string& familyName() const { return _family; }
  bool isBold() const { return _bold; }
  bool isItalic() const { return _italic; }
  CGFloat pointSize() const { return _size; }
  CGFloat ascender() const;
  CGFloat descender() const;  // negative, as on the platform

  UIFont(std::string family, bool bold, bool italic, CGFloat size)
      : _family(std::move(family)), _bold(bold), _italic(italic), _size(size) {}

 private:
  void loadMetrics() const;
  std::string _family;
  bool _bold;
  bool _italic;
  CGFloat _size;
  mutable bool _metricsLoaded{false};
  mutable CGFloat _ascender{0};
  mutable CGFloat _descender{0};
};

class UIBezierPath {
 public:
  UIBezierPath();
  ~UIBezierPath();
  UIBezierPath(const UIBezierPath&) = delete;
  UIBezierPath& operator=(const UIBezierPath&) = delete;
  static std::unique_ptr<UIBezierPath> bezierPathWithRect(CGRect rect);

  void moveToPoint(CGPoint p);
  void addLineToPoint(CGPoint p);
  void closePath();
  void removeAllPoints();
  bool isEmpty() const;
  CGFloat lineWidth() const { return _lineWidth; }
  void setLineWidth(CGFloat w) { _lineWidth = w; }
  // Draw into the current context (nothing happens without one).
  void fill() const;
  void stroke() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> _impl;
  CGFloat _lineWidth{1.0};
};

enum NSLineBreakMode { NSLineBreakByWordWrapping = 0, NSLineBreakByTruncatingTail = 4 };
enum NSTextAlignment { NSTextAlignmentLeft = 0, NSTextAlignmentCenter = 1, NSTextAlignmentRight = 2, NSTextAlignmentNatural = 4 };

struct NSParagraphStyle {
  NSLineBreakMode lineBreakMode{NSLineBreakByWordWrapping};
  NSTextAlignment alignment{NSTextAlignmentNatural};
};

// The attribute dictionary of an attributed string: each member stands for one key; an empty pointer is an
// absent key.
struct TextAttributes {
  std::shared_ptr<UIFont> font;                       // NSFontAttributeName
  std::shared_ptr<UIColor> foregroundColor;           // NSForegroundColorAttributeName
  std::shared_ptr<UIColor> strokeColor;               // NSStrokeColorAttributeName
  std::shared_ptr<CGFloat> obliqueness;               // NSObliquenessAttributeName
  std::shared_ptr<NSParagraphStyle> paragraphStyle;   // NSParagraphStyleAttributeName
};

// -[NSAttributedString boundingRectWithSize:options:NSStringDrawingUsesLineFragmentOrigin context:] for an
// unbounded size: the size of the text's line fragments (unrounded).
CGSize boundingSizeOfString(const std::string& utf8, const TextAttributes& attributes);
// -[NSAttributedString drawAtPoint:] into the current context: the top-left of the first line fragment at
// `point`. Fill mode paints the glyphs with the foreground colour (black when absent); stroke mode
// strokes their outlines with the stroke colour (else the context's) and the context's line width and
// join. Returns false when there is no current context or the text is not valid UTF-8 (nothing drawn).
bool drawStringAtPoint(const std::string& utf8, CGPoint point, const TextAttributes& attributes);

}  // namespace coregraphics
