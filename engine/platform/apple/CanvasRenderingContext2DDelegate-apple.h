#pragma once
// qn::CanvasRenderingContext2DDelegate: the canvas drawing delegate of this platform. It owns an RGBA
// bitmap (premultiplied while drawing) and draws text, filled rectangles and stroked line paths into it
// through CoreGraphics and UIKit; getDataRef hands the pixels out with straight alpha.
#include <memory>

#include "platform/canvas/ICanvasRenderingContext2D.h"

namespace qn {

class CanvasRenderingContext2DDelegateImpl;

class CanvasRenderingContext2DDelegate : public ICanvasRenderingContext2D::Delegate {
 public:
  CanvasRenderingContext2DDelegate();
  ~CanvasRenderingContext2DDelegate() override;

  void recreateBuffer(float w, float h) override;
  void beginPath() override;
  void closePath() override;
  void moveTo(float x, float y) override;
  void lineTo(float x, float y) override;
  void stroke() override;
  void saveContext() override;
  void restoreContext() override;
  void clearRect(float x, float y, float w, float h) override;
  void fill() override {}
  void setLineCap(const std::string& /*lineCap*/) override {}
  void rect(float /*x*/, float /*y*/, float /*w*/, float /*h*/) override {}
  void setLineJoin(const std::string& /*lineJoin*/) override {}
  void fillImageData(const Data& /*imageData*/, float /*imageWidth*/, float /*imageHeight*/, float /*offsetX*/,
                     float /*offsetY*/) override {}
  void fillRect(float x, float y, float w, float h) override;
  void fillText(const std::string& text, float x, float y, float maxWidth) override;
  void strokeText(const std::string& text, float x, float y, float maxWidth) override;
  Size measureText(const std::string& text) override;
  void updateFont(const std::string& fontName, float fontSize, bool bold, bool italic) override;
  void setTextAlign(int32_t align) override;
  void setTextBaseline(int32_t baseline) override;
  void setFillStyle(uint8_t r, uint8_t g, uint8_t b, uint8_t a) override;
  void setStrokeStyle(uint8_t r, uint8_t g, uint8_t b, uint8_t a) override;
  void setLineWidth(float lineWidth) override;
  void setShadowBlur(float blur) override;
  void setShadowColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) override;
  void setShadowOffsetX(float offsetX) override;
  void setShadowOffsetY(float offsetY) override;
  // Straight-alpha copy of the bitmap in one process-wide buffer shared by every canvas: valid until the
  // next call on any canvas.
  const Data& getDataRef() const override;
  void prepareData() override {}

  // The drawing object itself, for tests and the host.
  CanvasRenderingContext2DDelegateImpl* impl() const { return _impl.get(); }

 private:
  std::unique_ptr<CanvasRenderingContext2DDelegateImpl> _impl;
};

}  // namespace qn
