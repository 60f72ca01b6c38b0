// The 2D canvas classes of the engine-core module: the two interfaces carry every drawing member (no
// constructors), the concrete gradient and context are what scripts construct and inherit those members.
// The interface's style properties are write-only (the engine keeps no getters); the concrete context's
// state fields are bound directly under their underscore names.
#include "bindings/auto/jsb_quarn_auto.h"
#include "platform/canvas/CanvasRenderingContext2D.h"

#define QN_KIT_MODULE ::qn::autobind::kQuarnModule

QN_KIT_CLASS_GLOBALS(qn, ICanvasGradient)
QN_KIT_CLASS_GLOBALS(qn, ICanvasRenderingContext2D)
QN_KIT_CLASS_GLOBALS(qn, CanvasGradient)
QN_KIT_CLASS_GLOBALS(qn, CanvasRenderingContext2D)

bool js_register_qn_ICanvasGradient(se::Object* ns) {
  QN_KIT_BEGIN(qn, ICanvasGradient, qn::ICanvasGradient, "ICanvasGradient", nullptr);
  QN_KIT_METHOD(qn, ICanvasGradient, addColorStop);
  QN_KIT_END(qn, ICanvasGradient);
}

bool js_register_qn_ICanvasRenderingContext2D(se::Object* ns) {
  QN_KIT_BEGIN(qn, ICanvasRenderingContext2D, qn::ICanvasRenderingContext2D, "ICanvasRenderingContext2D", nullptr);
  QN_KIT_PROP_WO(qn, ICanvasRenderingContext2D, width, &KitSelf::setWidth);
  QN_KIT_PROP_WO(qn, ICanvasRenderingContext2D, height, &KitSelf::setHeight);
  QN_KIT_PROP_WO(qn, ICanvasRenderingContext2D, lineWidth, &KitSelf::setLineWidth);
  QN_KIT_PROP_WO(qn, ICanvasRenderingContext2D, fillStyle, &KitSelf::setFillStyle);
  QN_KIT_PROP_WO(qn, ICanvasRenderingContext2D, font, &KitSelf::setFont);
  QN_KIT_PROP_WO(qn, ICanvasRenderingContext2D, globalCompositeOperation, &KitSelf::setGlobalCompositeOperation);
  QN_KIT_PROP_WO(qn, ICanvasRenderingContext2D, lineCap, &KitSelf::setLineCap);
  QN_KIT_PROP_WO(qn, ICanvasRenderingContext2D, strokeStyle, &KitSelf::setStrokeStyle);
  QN_KIT_PROP_WO(qn, ICanvasRenderingContext2D, lineJoin, &KitSelf::setLineJoin);
  QN_KIT_PROP_WO(qn, ICanvasRenderingContext2D, textAlign, &KitSelf::setTextAlign);
  QN_KIT_PROP_WO(qn, ICanvasRenderingContext2D, textBaseline, &KitSelf::setTextBaseline);
  QN_KIT_METHOD(qn, ICanvasRenderingContext2D, rect);
  QN_KIT_METHOD(qn, ICanvasRenderingContext2D, clearRect);
  QN_KIT_METHOD(qn, ICanvasRenderingContext2D, createLinearGradient);
  QN_KIT_METHOD(qn, ICanvasRenderingContext2D, save);
  QN_KIT_METHOD(qn, ICanvasRenderingContext2D, beginPath);
  QN_KIT_METHOD(qn, ICanvasRenderingContext2D, closePath);
  QN_KIT_METHOD(qn, ICanvasRenderingContext2D, moveTo);
  QN_KIT_METHOD(qn, ICanvasRenderingContext2D, lineTo);
  QN_KIT_METHOD(qn, ICanvasRenderingContext2D, fill);
  QN_KIT_METHOD(qn, ICanvasRenderingContext2D, stroke);
  QN_KIT_METHOD(qn, ICanvasRenderingContext2D, restore);
  QN_KIT_METHOD(qn, ICanvasRenderingContext2D, setShadowBlur);
  QN_KIT_METHOD(qn, ICanvasRenderingContext2D, setShadowColor);
  QN_KIT_METHOD(qn, ICanvasRenderingContext2D, setShadowOffsetX);
  QN_KIT_METHOD(qn, ICanvasRenderingContext2D, setShadowOffsetY);
  QN_KIT_METHOD(qn, ICanvasRenderingContext2D, fillImageData);
  QN_KIT_METHOD(qn, ICanvasRenderingContext2D, translate);
  QN_KIT_METHOD(qn, ICanvasRenderingContext2D, scale);
  QN_KIT_METHOD(qn, ICanvasRenderingContext2D, rotate);
  QN_KIT_METHOD(qn, ICanvasRenderingContext2D, transform);
  QN_KIT_METHOD(qn, ICanvasRenderingContext2D, setTransform);
  QN_KIT_METHOD(qn, ICanvasRenderingContext2D, fetchData);
  QN_KIT_END(qn, ICanvasRenderingContext2D);
}

bool js_register_qn_CanvasGradient(se::Object* ns) {
  QN_KIT_BEGIN(qn, CanvasGradient, qn::CanvasGradient, "CanvasGradient", js_qn_ICanvasGradient_proto);
  QN_KIT_BASE(qn::ICanvasGradient);
  QN_KIT_CTOR_DEFAULT(qn, CanvasGradient);  // arguments ignored
  QN_KIT_END(qn, CanvasGradient);
}

bool js_register_qn_CanvasRenderingContext2D(se::Object* ns) {
  QN_KIT_BEGIN(qn, CanvasRenderingContext2D, qn::CanvasRenderingContext2D, "CanvasRenderingContext2D",
               js_qn_ICanvasRenderingContext2D_proto);
  QN_KIT_BASE(qn::ICanvasRenderingContext2D);
  QN_KIT_CTOR(qn, CanvasRenderingContext2D, &qn::kit::make<qn::CanvasRenderingContext2D, float, float>);
  QN_KIT_FIELD(qn, CanvasRenderingContext2D, _width);
  QN_KIT_FIELD(qn, CanvasRenderingContext2D, _height);
  QN_KIT_FIELD(qn, CanvasRenderingContext2D, _lineWidth);
  QN_KIT_FIELD(qn, CanvasRenderingContext2D, _lineJoin);
  QN_KIT_FIELD(qn, CanvasRenderingContext2D, _lineCap);
  QN_KIT_FIELD(qn, CanvasRenderingContext2D, _font);
  QN_KIT_FIELD(qn, CanvasRenderingContext2D, _textAlign);
  QN_KIT_FIELD(qn, CanvasRenderingContext2D, _textBaseline);
  QN_KIT_FIELD(qn, CanvasRenderingContext2D, _fillStyle);
  QN_KIT_FIELD(qn, CanvasRenderingContext2D, _strokeStyle);
  QN_KIT_FIELD(qn, CanvasRenderingContext2D, _globalCompositeOperation);
  QN_KIT_END(qn, CanvasRenderingContext2D);
}
