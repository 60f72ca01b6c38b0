/*
 * Splits a 2D canvas in two: the context interface takes HTML-style calls with text arguments, and
 * its nested Delegate takes the same work as plain numbers, bytes and codes. An implementation of
 * the context parses and keeps state, while a delegate owns the bitmap and draws. A platform is
 * therefore supported by writing a delegate alone. Finished pixels travel back as a Data reference
 * from the delegate, through the context, to the callback.
 */
#pragma once
// qn::ICanvasRenderingContext2D: the 2D canvas interface scripts draw on (HTML canvas operation names),
// with the drawing delegate it hands pixel work to, and the (inert) gradient object.
#include <cstdint>
#include <functional>
#include <string>

#include "base/Data.h"
#include "math/Geometry.h"
#include "platform/interfaces/OSInterface.h"

namespace qn {

class ICanvasGradient {
 public:
  virtual ~ICanvasGradient() = default;
  virtual void addColorStop(float offset, const std::string& color) = 0;
};

class ICanvasRenderingContext2D : public OSInterface {
 public:
  // Implementations should expect state calls, such as colours, line width and saveContext, before
  // the first recreateBuffer, because CanvasRenderingContext2D forwards those without making a
  // buffer.
  class Delegate {
   public:
    using Size = qn::Size;
    // Virtual because the context deletes its delegate through this base type.
    virtual ~Delegate() = default;
    // Called at the first drawing and again at the first one after a size change, with the
    // context's current width and height.
    virtual void recreateBuffer(float w, float h) = 0;
    virtual void beginPath() = 0;
    virtual void closePath() = 0;
    virtual void moveTo(float x, float y) = 0;
    virtual void lineTo(float x, float y) = 0;
    // A recreateBuffer call may fall between the path calls and this one, when the size changed in
    // the meantime.
    virtual void stroke() = 0;
    virtual void saveContext() = 0;
    virtual void restoreContext() = 0;
    virtual void clearRect(float x, float y, float w, float h) = 0;
    // Never called by the context.
    virtual void fill() = 0;
    // CanvasRenderingContext2D does not forward its own setLineCap or rect, so this and the next
    // method get no calls from it.
    virtual void setLineCap(const std::string& lineCap) = 0;
    virtual void rect(float x, float y, float w, float h) = 0;
    virtual void setLineJoin(const std::string& lineJoin) = 0;
    // Never called by the context.
    virtual void fillImageData(const Data& imageData, float imageWidth, float imageHeight, float offsetX,
                               float offsetY) = 0;
    virtual void fillRect(float x, float y, float w, float h) = 0;
    // CanvasRenderingContext2D filters out empty text before this call and strokeText; maxWidth
    // arrives as the script gave it.
    virtual void fillText(const std::string& text, float x, float y, float maxWidth) = 0;
    virtual void strokeText(const std::string& text, float x, float y, float maxWidth) = 0;
    // May be called before any buffer exists.
    virtual Size measureText(const std::string& text) = 0;
    // fontName may carry surrounding double quotes, as in "My Font", when the script quoted the
    // family. fontSize is the number before px, so 12.5px arrives as 12.5.
    virtual void updateFont(const std::string& fontName, float fontSize, bool bold, bool italic) = 0;
    // 0 is left, 1 centre and 2 right.
    virtual void setTextAlign(int32_t align) = 0;
    // 0 is top, 1 middle, 2 bottom and 3 alphabetic.
    virtual void setTextBaseline(int32_t baseline) = 0;
    // Colours arrive as four bytes with alpha from 0 to 255, already parsed from the CSS text.
    virtual void setFillStyle(uint8_t r, uint8_t g, uint8_t b, uint8_t a) = 0;
    virtual void setStrokeStyle(uint8_t r, uint8_t g, uint8_t b, uint8_t a) = 0;
    virtual void setLineWidth(float lineWidth) = 0;
    virtual void setShadowBlur(float blur) = 0;
    virtual void setShadowColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) = 0;
    virtual void setShadowOffsetX(float offsetX) = 0;
    virtual void setShadowOffsetY(float offsetY) = 0;
    // Gives a reference, so the data has to stay alive in the delegate after the call returns.
    virtual const Data& getDataRef() const = 0;
    // Called right before getDataRef, which makes this the place to bring the data up to date with
    // the drawing.
    virtual void prepareData() = 0;
  };

  using CanvasBufferUpdatedCallback = std::function<void(const Data&)>;

  ~ICanvasRenderingContext2D() override = default;

  virtual void rect(float x, float y, float width, float height) = 0;
  virtual void clearRect(float x, float y, float width, float height) = 0;
  virtual void fillRect(float x, float y, float width, float height) = 0;
  virtual void fillText(const std::string& text, float x, float y, float maxWidth) = 0;
  virtual void strokeText(const std::string& text, float x, float y, float maxWidth) = 0;
  virtual Size measureText(const std::string& text) = 0;
  // The result may be null, as it is from CanvasRenderingContext2D.
  virtual ICanvasGradient* createLinearGradient(float x0, float y0, float x1, float y1) = 0;
  virtual void save() = 0;
  virtual void beginPath() = 0;
  virtual void closePath() = 0;
  virtual void moveTo(float x, float y) = 0;
  virtual void lineTo(float x, float y) = 0;
  virtual void fill() = 0;
  virtual void stroke() = 0;
  virtual void restore() = 0;
  // Replaces the earlier callback; there is one per context.
  virtual void setCanvasBufferUpdatedCallback(const CanvasBufferUpdatedCallback& cb) = 0;
  // The new size reaches the delegate with a later drawing call, not here.
  virtual void setWidth(float width) = 0;
  virtual void setHeight(float height) = 0;
  virtual void setLineWidth(float lineWidth) = 0;
  virtual void setLineJoin(const std::string& lineJoin) = 0;
  virtual void setLineCap(const std::string& lineCap) = 0;
  virtual void setFont(const std::string& font) = 0;
  virtual void setTextAlign(const std::string& textAlign) = 0;
  virtual void setTextBaseline(const std::string& textBaseline) = 0;
  virtual void setFillStyle(const std::string& fillStyle) = 0;
  virtual void setStrokeStyle(const std::string& strokeStyle) = 0;
  virtual void setGlobalCompositeOperation(const std::string& globalCompositeOperation) = 0;
  virtual void setShadowBlur(float blur) = 0;
  virtual void setShadowColor(const std::string& shadowColor) = 0;
  virtual void setShadowOffsetX(float offsetX) = 0;
  virtual void setShadowOffsetY(float offsetY) = 0;
  virtual void fillImageData(const Data& imageData, float imageWidth, float imageHeight, float offsetX,
                             float offsetY) = 0;
  virtual void translate(float x, float y) = 0;
  virtual void scale(float x, float y) = 0;
  virtual void rotate(float angle) = 0;
  virtual void transform(float a, float b, float c, float d, float e, float f) = 0;
  virtual void setTransform(float a, float b, float c, float d, float e, float f) = 0;
  // Delivers the pixels through the callback; drawing alone does not trigger it.
  virtual void fetchData() = 0;
};

}  // namespace qn
