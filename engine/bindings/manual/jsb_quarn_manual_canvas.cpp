// Engine-core hand-written additions: the canvas drawing hooks. fillText, strokeText, fillRect and
// measureText take the drawing attributes as one object applied before the operation (they stay in the
// context between calls); _setCanvasBufferUpdatedCallback hands the pixels to a script function.
#include <v8-context.h>
#include <v8-isolate.h>
#include <v8-persistent-handle.h>

#include <new>

#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_quarn_manual_internal.h"
#include "platform/canvas/ICanvasRenderingContext2D.h"

using qn::coremanual::countError;
using qn::coremanual::report;
using qn::coremanual::textFrom;

namespace {

using Context = qn::ICanvasRenderingContext2D;

// Selects which of the two setter pointers of an Attribute is called.
enum class Kind { Number, Text };
// One row of the table below: a script property name and the context setter it feeds. The pointer
// that matches kind must be set, because applyCanvasAttributes calls it without a null test; the
// other one stays null.
struct Attribute {
  const char* name;
  Kind kind;
  void (Context::*number)(float);
  void (Context::*text)(const std::string&);
};

// Applied in this order.
const Attribute kAttributes[] = {
    {"lineWidth", Kind::Number, &Context::setLineWidth, nullptr},
    {"lineJoin", Kind::Text, nullptr, &Context::setLineJoin},
    {"fillStyle", Kind::Text, nullptr, &Context::setFillStyle},
    {"font", Kind::Text, nullptr, &Context::setFont},
    {"lineCap", Kind::Text, nullptr, &Context::setLineCap},
    {"textAlign", Kind::Text, nullptr, &Context::setTextAlign},
    {"textBaseline", Kind::Text, nullptr, &Context::setTextBaseline},
    {"strokeStyle", Kind::Text, nullptr, &Context::setStrokeStyle},
    {"globalCompositeOperation", Kind::Text, nullptr, &Context::setGlobalCompositeOperation},
    {"shadowBlur", Kind::Number, &Context::setShadowBlur, nullptr},
    {"shadowColor", Kind::Text, nullptr, &Context::setShadowColor},
    {"shadowOffsetX", Kind::Number, &Context::setShadowOffsetX, nullptr},
    {"shadowOffsetY", Kind::Number, &Context::setShadowOffsetY, nullptr},
};

// Taken from the table, so a new row also enlarges the key array and the loops. The 13 rows now
// give 13.
constexpr size_t kAttributeCount = sizeof(kAttributes) / sizeof(kAttributes[0]);

// The attribute names as internalised strings, made once per virtual machine (dropped at its clean-up):
// this runs for every label every frame.
struct AttributeKeys {
  // keys[i] is the name of kAttributes[i]; the two arrays are read with the same index.
  v8::Global<v8::String> keys[kAttributeCount];
};
AttributeKeys* gKeys = nullptr;

// Builds the keys on first use and returns the same set afterwards. It is all or nothing: when
// memory or a string fails, the partial set is deleted, gKeys stays null and the next call tries
// again.
AttributeKeys* attributeKeys(v8::Isolate* isolate) {
  if (gKeys == nullptr) {
    auto* made = new (std::nothrow) AttributeKeys();
    if (made == nullptr) return nullptr;
    for (size_t i = 0; i < kAttributeCount; ++i) {
      v8::Local<v8::String> k;
      if (!v8::String::NewFromUtf8(isolate, kAttributes[i].name, v8::NewStringType::kInternalized).ToLocal(&k)) {
        delete made;
        return nullptr;
      }
      made->keys[i].Reset(isolate, k);
    }
    // Stored only once every key is filled, so a non-null gKeys is always complete.
    gKeys = made;
  }
  return gKeys;
}

// Absent attributes keep the context's value; a text attribute that is not a string is skipped the same way.
void applyCanvasAttributes(Context* ctx, se::Object* attrs) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  // Frees the local handles the loop makes when the function returns.
  v8::HandleScope scope(isolate);
  AttributeKeys* keys = attributeKeys(isolate);
  // Without keys no attribute is applied, and the caller still draws or measures with the values
  // the context already has.
  if (keys == nullptr) return;
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  v8::Local<v8::Object> obj = attrs->getJSObject();
  se::Value v;
  for (size_t i = 0; i < kAttributeCount; ++i) {
    const Attribute& a = kAttributes[i];
    v8::Local<v8::Value> raw;
    // A read that yields no value is skipped like undefined. Null passes this test: a text
    // attribute then drops it at isString, while a number attribute hands it to toFloat.
    if (!obj->Get(context, keys->keys[i].Get(isolate)).ToLocal(&raw) || raw->IsUndefined()) continue;
    se::internal::convertJsValueToSe(isolate, raw, &v);
    if (a.kind == Kind::Number) {
      (ctx->*a.number)(v.toFloat());
    } else if (v.isString()) {
      (ctx->*a.text)(v.toString());
    }
  }
}

// Reports a null native object under the caller's line and binding name; the caller then only has
// to return false.
Context* contextOf(se::State& s, int line, const char* binding) {
  auto* ctx = static_cast<Context*>(s.nativeThisObject());
  if (ctx == nullptr) report(line, binding, "Invalid Native Object");
  return ctx;
}

// Shared body of fillText and strokeText, with Stroke choosing the context call at the end. The
// script passes text, x, y, maxWidth and the attributes object, always five arguments. The line
// comes from the wrapper, so every error of one binding carries the same line number.
template <bool Stroke>
bool drawText(se::State& s, const char* binding, int line) {
  Context* ctx = contextOf(s, line, binding);
  if (ctx == nullptr) return false;
  const auto& args = s.args();
  if (args.size() != 5) {
    countError(line, args.size(), 5);
    return false;
  }
  std::string text;
  // The result is only kept here and tested after the attributes are applied, so a call with
  // unusable text fails but still changes the context's attributes.
  const bool textOk = textFrom(args[0], &text);
  const float x = args[1].toFloat();
  const float y = args[2].toFloat();
  if (!args[4].isObject()) {
    report(line, binding, "no attributes set.");
    return false;
  }
  applyCanvasAttributes(ctx, args[4].toObject());
  if (!textOk) {
    report(line, binding, "Error processing arguments");
    return false;
  }
  // An undefined width is passed on as -1: the script call fillText("a", 10, 20, undefined, attrs)
  // reaches the context as fillText("a", 10, 20, -1).
  const float maxWidth = args[3].isUndefined() ? -1.0F : args[3].toFloat();
  if (Stroke) {
    ctx->strokeText(text, x, y, maxWidth);
  } else {
    ctx->fillText(text, x, y, maxWidth);
  }
  return true;
}

bool js_engine_CanvasRenderingContext2D_fillText(se::State& s) {
  return drawText<false>(s, "js_engine_CanvasRenderingContext2D_fillText", __LINE__);
}
SE_BIND_FUNC(js_engine_CanvasRenderingContext2D_fillText)

bool js_engine_CanvasRenderingContext2D_strokeText(se::State& s) {
  return drawText<true>(s, "js_engine_CanvasRenderingContext2D_strokeText", __LINE__);
}
SE_BIND_FUNC(js_engine_CanvasRenderingContext2D_strokeText)

bool js_engine_CanvasRenderingContext2D_fillRect(se::State& s) {
  static const char* const kName = "js_engine_CanvasRenderingContext2D_fillRect";
  Context* ctx = contextOf(s, __LINE__, kName);
  if (ctx == nullptr) return false;
  const auto& args = s.args();
  if (args.size() != 5) {
    countError(__LINE__, args.size(), 5);
    return false;
  }
  // The rectangle is read before the attributes object is checked, and nothing on the context
  // changes until that check has passed.
  const float x = args[0].toFloat();
  const float y = args[1].toFloat();
  const float w = args[2].toFloat();
  const float h = args[3].toFloat();
  if (!args[4].isObject()) {
    report(__LINE__, kName, "no attributes set.");
    return false;
  }
  applyCanvasAttributes(ctx, args[4].toObject());
  ctx->fillRect(x, y, w, h);
  return true;
}
SE_BIND_FUNC(js_engine_CanvasRenderingContext2D_fillRect)

bool js_engine_CanvasRenderingContext2D_measureText(se::State& s) {
  static const char* const kName = "js_engine_CanvasRenderingContext2D_measureText";
  Context* ctx = contextOf(s, __LINE__, kName);
  if (ctx == nullptr) return false;
  const auto& args = s.args();
  if (args.size() != 2) {
    countError(__LINE__, args.size(), 2);
    return false;
  }
  std::string text;
  // Tested before the attributes are applied, so unlike in drawText a bad text leaves the context
  // as it was.
  if (!textFrom(args[0], &text)) {
    report(__LINE__, kName, "Error processing arguments");
    return false;
  }
  if (!args[1].isObject()) {
    report(__LINE__, kName, "no attributes set.");
    return false;
  }
  // Must come before measureText, so that the size is taken with the font given in this call.
  applyCanvasAttributes(ctx, args[1].toObject());
  const qn::Size size = ctx->measureText(text);
  const bool ok = native_to_sevalue(size, &s.rval(), s.thisObject());
  if (!ok) report(__LINE__, kName, "Error processing arguments");
  return ok;
}
SE_BIND_FUNC(js_engine_CanvasRenderingContext2D_measureText)

bool js_CanvasRenderingContext2D_setCanvasBufferUpdatedCallback(se::State& s) {
  Context* ctx = contextOf(s, __LINE__, "js_CanvasRenderingContext2D_setCanvasBufferUpdatedCallback");
  if (ctx == nullptr) return false;
  const auto& args = s.args();
  if (args.size() != 1) {
    countError(__LINE__, args.size(), 1);
    return false;
  }
  // Stays empty unless the argument is a function. Any other single argument, such as null,
  // therefore hands an empty callback to the context and the call still succeeds.
  Context::CanvasBufferUpdatedCallback callback;
  if (args[0].isObject() && args[0].toObject()->isFunction()) {
    se::Object* self = s.thisObject();
    se::Object* fn = args[0].toObject();
    // The function lives as long as the context's script object; neither needs a root of its own. Without
    // the script side's attach hook (jsb.registerNativeRef) the context object keeps it in a property, so
    // it is never collected while the context can still call it.
    if (!self->attachObject(fn)) self->setProperty("__canvasBufferUpdatedCallback", args[0]);
    self->unroot();
    fn->unroot();
    se::Value fnValue(args[0]);
    // The lambda keeps its own copy of the function value but only a plain pointer to the
    // context's script object, which it passes as the function's this.
    callback = [fnValue, self](const qn::Data& pixels) {
      // The context may call back from native code with no handle scope open, and the array and
      // the call below create handles.
      se::HandleScopeGuard scope;
      se::Value bytes;
      Data_to_Uint8Array(pixels, &bytes);
      se::ValueArray callArgs{bytes};
      fnValue.toObject()->call(callArgs, self);
    };
  }
  ctx->setCanvasBufferUpdatedCallback(callback);
  return true;
}
SE_BIND_FUNC(js_CanvasRenderingContext2D_setCanvasBufferUpdatedCallback)

}  // namespace

// Installs the hooks on the prototype, so each object that inherits from it gets them.
void qn::coremanual::registerCanvasHooks(se::Object* proto) {
  // The keys are handles into the virtual machine and must go before it does. Setting gKeys to
  // null makes attributeKeys build a new set for the next machine; if no attribute was ever
  // applied, the delete acts on null and does nothing.
  se::ScriptEngine::getInstance()->addBeforeCleanupHook([]() {
    delete gKeys;
    gKeys = nullptr;
  });
  proto->defineFunction("_setCanvasBufferUpdatedCallback", _SE(js_CanvasRenderingContext2D_setCanvasBufferUpdatedCallback));
  proto->defineFunction("fillText", _SE(js_engine_CanvasRenderingContext2D_fillText));
  proto->defineFunction("strokeText", _SE(js_engine_CanvasRenderingContext2D_strokeText));
  proto->defineFunction("fillRect", _SE(js_engine_CanvasRenderingContext2D_fillRect));
  proto->defineFunction("measureText", _SE(js_engine_CanvasRenderingContext2D_measureText));
}
