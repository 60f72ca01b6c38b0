/*
 * The context owns one delegate for its whole life and works as a thin layer over it. Width and
 * height feed a dirty flag, and that flag decides when the delegate gets a new buffer.
 * Script-visible state sits in public fields, while the flag, the delegate and the callback are
 * private. A caller sets size and styles, draws, and then calls fetchData to have the result
 * delivered.
 */
#pragma once
// qn::CanvasRenderingContext2D: the engine's 2D canvas. Keeps the state scripts set, turns font and colour
// strings into values, and leaves every pixel to its drawing delegate (a bitmap made at the current size
// before the first drawing after a size change).
#include <memory>

#include "platform/canvas/ICanvasRenderingContext2D.h"

namespace qn {

class CanvasGradient : public ICanvasGradient {
 public:
  void addColorStop(float offset, const std::string& color) override;
};

class CanvasRenderingContext2D : public ICanvasRenderingContext2D {
 public:
  // Draws through the platform's own delegate, created here.
  CanvasRenderingContext2D(float width, float height);
  // For tests and other platforms: a context drawing through the given delegate (owned).
  CanvasRenderingContext2D(float width, float height, std::unique_ptr<Delegate> delegate);
  ~CanvasRenderingContext2D() override;

  void rect(float x, float y, float width, float height) override;
  void clearRect(float x, float y, float width, float height) override;
  void fillRect(float x, float y, float width, float height) override;
  void fillText(const std::string& text, float x, float y, float maxWidth) override;
  void strokeText(const std::string& text, float x, float y, float maxWidth) override;
  Size measureText(const std::string& text) override;
  ICanvasGradient* createLinearGradient(float x0, float y0, float x1, float y1) override;
  void save() override;
  void beginPath() override;
  void closePath() override;
  void moveTo(float x, float y) override;
  void lineTo(float x, float y) override;
  void fill() override;
  void stroke() override;
  void restore() override;
  void setCanvasBufferUpdatedCallback(const CanvasBufferUpdatedCallback& cb) override;
  void setWidth(float width) override;
  void setHeight(float height) override;
  void setLineWidth(float lineWidth) override;
  void setLineJoin(const std::string& lineJoin) override;
  void setLineCap(const std::string& lineCap) override;
  void setFont(const std::string& font) override;
  void setTextAlign(const std::string& textAlign) override;
  void setTextBaseline(const std::string& textBaseline) override;
  void setFillStyle(const std::string& fillStyle) override;
  void setStrokeStyle(const std::string& strokeStyle) override;
  void setGlobalCompositeOperation(const std::string& globalCompositeOperation) override;
  void setShadowBlur(float blur) override;
  void setShadowColor(const std::string& shadowColor) override;
  void setShadowOffsetX(float offsetX) override;
  void setShadowOffsetY(float offsetY) override;
  void fillImageData(const Data& imageData, float imageWidth, float imageHeight, float offsetX,
                     float offsetY) override;
  void translate(float x, float y) override;
  void scale(float x, float y) override;
  void rotate(float angle) override;
  void transform(float a, float b, float c, float d, float e, float f) override;
  void setTransform(float a, float b, float c, float d, float e, float f) override;
  void fetchData() override;

  // An override cannot reach the private dirty flag, so it has to call this version for the flag
  // to be cleared and the buffer remade.
  virtual void recreateBufferIfNeeded();

  // Lends the delegate; the context still owns it and deletes it.
  Delegate* getDelegate() const { return _delegate; }

  // Public fields: scripts read and write them directly.
  float _width{0.0F};
  // Writing _width or _height directly does not mark the buffer dirty; only setWidth and setHeight
  // do.
  float _height{0.0F};
  float _lineWidth{1.0F};
  std::string _lineJoin{"miter"};
  std::string _lineCap{"butt"};
  // setFont compares new text with this field and skips the delegate when they are equal.
  std::string _font{"10px sans-serif"};
  // The setter for this field passes its value to the delegate and leaves the field as it is; the
  // same holds for the baseline, line join, fill and stroke styles.
  std::string _textAlign{"start"};
  std::string _textBaseline{"alphabetic"};
  std::string _fillStyle{"#000"};
  std::string _strokeStyle{"#000"};
  std::string _globalCompositeOperation{"source-over"};

 private:
  // Released from the constructor's unique_ptr and deleted in the destructor.
  Delegate* _delegate{nullptr};
  // May be empty; fetchData tests it before the call.
  CanvasBufferUpdatedCallback _canvasBufferUpdatedCB;
  // True from the start, so a buffer exists before the first drawing.
  bool _isBufferSizeDirty{true};
};

}  // namespace qn
