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
  QN_KIT_METHOD(addColorStop);
  QN_KIT_END();
}

bool js_register_qn_ICanvasRenderingContext2D(se::Object* ns) {
  QN_KIT_BEGIN(qn, ICanvasRenderingContext2D, qn::ICanvasRenderingContext2D, "ICanvasRenderingContext2D", nullptr);
  QN_KIT_PROP_WO(width, &KitSelf::setWidth);
  QN_KIT_PROP_WO(height, &KitSelf::setHeight);
  QN_KIT_PROP_WO(lineWidth, &KitSelf::setLineWidth);
  QN_KIT_PROP_WO(fillStyle, &KitSelf::setFillStyle);
  QN_KIT_PROP_WO(font, &KitSelf::setFont);
  QN_KIT_PROP_WO(globalCompositeOperation, &KitSelf::setGlobalCompositeOperation);
  QN_KIT_PROP_WO(lineCap, &KitSelf::setLineCap);
  QN_KIT_PROP_WO(strokeStyle, &KitSelf::setStrokeStyle);
  QN_KIT_PROP_WO(lineJoin, &KitSelf::setLineJoin);
  QN_KIT_PROP_WO(textAlign, &KitSelf::setTextAlign);
  QN_KIT_PROP_WO(textBaseline, &KitSelf::setTextBaseline);
  QN_KIT_METHOD(rect);
  QN_KIT_METHOD(clearRect);
  QN_KIT_METHOD(createLinearGradient);
  QN_KIT_METHOD(save);
  QN_KIT_METHOD(beginPath);
  QN_KIT_METHOD(closePath);
  QN_KIT_METHOD(moveTo);
  QN_KIT_METHOD(lineTo);
  QN_KIT_METHOD(fill);
  QN_KIT_METHOD(stroke);
  QN_KIT_METHOD(restore);
  QN_KIT_METHOD(setShadowBlur);
  QN_KIT_METHOD(setShadowColor);
  QN_KIT_METHOD(setShadowOffsetX);
  QN_KIT_METHOD(setShadowOffsetY);
  QN_KIT_METHOD(fillImageData);
  QN_KIT_METHOD(translate);
  QN_KIT_METHOD(scale);
  QN_KIT_METHOD(rotate);
  QN_KIT_METHOD(transform);
  QN_KIT_METHOD(setTransform);
  QN_KIT_METHOD(fetchData);
  QN_KIT_END();
}

bool js_register_qn_CanvasGradient(se::Object* ns) {
  QN_KIT_BEGIN(qn, CanvasGradient, qn::CanvasGradient, "CanvasGradient", js_qn_ICanvasGradient_proto);
  QN_KIT_BASE(qn::ICanvasGradient);
  QN_KIT_CTOR_DEFAULT();  // arguments ignored
  QN_KIT_END();
}

bool js_register_qn_CanvasRenderingContext2D(se::Object* ns) {
  QN_KIT_BEGIN(qn, CanvasRenderingContext2D, qn::CanvasRenderingContext2D, "CanvasRenderingContext2D",
               js_qn_ICanvasRenderingContext2D_proto);
  QN_KIT_BASE(qn::ICanvasRenderingContext2D);
  QN_KIT_CTOR(&qn::kit::make<qn::CanvasRenderingContext2D, float, float>);
  QN_KIT_FIELD(_width);
  QN_KIT_FIELD(_height);
  QN_KIT_FIELD(_lineWidth);
  QN_KIT_FIELD(_lineJoin);
  QN_KIT_FIELD(_lineCap);
  QN_KIT_FIELD(_font);
  QN_KIT_FIELD(_textAlign);
  QN_KIT_FIELD(_textBaseline);
  QN_KIT_FIELD(_fillStyle);
  QN_KIT_FIELD(_strokeStyle);
  QN_KIT_FIELD(_globalCompositeOperation);
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
