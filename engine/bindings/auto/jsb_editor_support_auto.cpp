// The middleware module. Typed arrays handed to script are the native storage itself (no copy); a buffer
// that grows is replaced and announced through its manager's resize callback. The singleton's script
// objects, and those of its two shared-buffer managers, lose their native object when the singleton is
// destroyed. A numeric real texture is taken only when this layer handed it out and a middleware texture
// still holds it, so a script cannot make the renderer use an address of its choice.
#include <climits>
#include <unordered_set>

#include "bindings/manual/jsb_conversions.h"
#include "bindings/auto/jsb_editor_support_auto.h"
#include "bindings/manual/jsb_conversions_2d.h"
#include "core/assets/TextureBase.h"
#include "editor-support/middleware/MiddlewareManager.h"
#include "editor-support/middleware/MiddlewareTexture.h"

namespace {
constexpr qn::kit::Module kMiddleware{"bindings/auto/jsb_editor_support_auto"};
}
#define QN_KIT_MODULE kMiddleware

using qn::middleware::MiddlewareManager;
using qn::middleware::SharedBufferManager;
using qn::middleware::SpriteFrame;
using MTexture2D = qn::middleware::Texture2D;

// Texture2D's class globals live with the shared conversions (the atlas texture map recognises a texture by them).
QN_KIT_CLASS_GLOBALS(qn_middleware, SpriteFrame)
QN_KIT_CLASS_GLOBALS(qn_middleware, SharedBufferManager)
QN_KIT_CLASS_GLOBALS(qn_middleware, MiddlewareManager)

namespace {

// Describes one hand-written member. The MW_RAW macros fill one per member, and each body receives
// it as the template argument D, from which it takes the line and name for its log messages.
// getName and setName stay null because those macros register plain functions, not accessors.
struct RawMember {
  const char* name;
  const char* getName;
  const char* setName;
  int line;
};

// Run this before reading any argument: the bodies index args() directly, so a short call would
// otherwise read past what the script passed. It logs the mismatch itself, and the caller only has
// to return false. As it comes before the test for a missing native object, a wrong count fails
// even on a detached wrapper.
bool argCount(se::State& s, int line, size_t expected) {
  if (s.args().size() == expected) return true;
  qn::kit::logArgCount(&kMiddleware, line, s.args().size(), expected);
  return false;
}

// Needs i to be below the argument count, which argCount has established by then. It logs nothing
// on failure, so the caller reports the error under its own name.
template <typename T>
bool arg(se::State& s, size_t i, T* out) {
  return qn::kit::fromScript(s.args()[i], out, s.thisObject(), &kMiddleware);
}

// Real textures handed to script as numbers.
std::unordered_set<const void*>& issuedTextures() {
  // Built on first use. Addresses are added by getRealTextureBody and not taken out again here, so
  // being in the set shows only that a number was once handed out, not that the texture still
  // lives. That is why setRealTextureBody also asks isHeldRealTexture.
  static std::unordered_set<const void*> issued;
  return issued;
}

// Accepts a number or BigInt that came from getRealTexture, or a texture's script object. Any
// other type, a string for instance, leaves ok false and is refused. On refusal the function
// returns before setRealTexture, so the texture set earlier stays in place.
template <const auto& D>
bool setRealTextureBody(se::State& s) {
  if (!argCount(s, D.line, 1)) return false;
  auto* self = static_cast<MTexture2D*>(s.nativeThisObject());
  if (self == nullptr) return true;
  const se::Value& v = s.args()[0];
  qn::TextureBase* texture = nullptr;
  bool ok = false;
  if (v.isNumber() || v.isBigInt()) {
    // Up to the check below, the address serves only as a lookup key and is not dereferenced.
    const void* p = reinterpret_cast<const void*>(static_cast<uintptr_t>(v.toUint64()));
    // Only what this layer handed out and a middleware texture still holds (so it is alive); 0 clears.
    ok = p == nullptr || (issuedTextures().count(p) != 0 && MTexture2D::isHeldRealTexture(p));
    // The cast back from void is valid because getRealTextureBody recorded the address of a
    // TextureBase pointer, the same type as here. Recording a pointer to a derived class instead
    // could shift the address and break this round trip.
    if (ok) texture = static_cast<qn::TextureBase*>(const_cast<void*>(p));
  } else if (v.isObject()) {
    ok = qn::kit::fromScript(v, &texture, s.thisObject(), &kMiddleware);
  }
  if (!ok) {
    se::logWithTag(1, "E/", "[warn] failed to convert to void *\n");
    qn::kit::logConversionFailure(&kMiddleware, D.line, D.name);
    return false;
  }
  self->setRealTexture(texture);
  return true;
}

template <const auto& D>
bool getRealTextureBody(se::State& s) {
  if (!argCount(s, D.line, 0)) return false;
  auto* self = static_cast<MTexture2D*>(s.nativeThisObject());
  if (self == nullptr) return true;
  qn::TextureBase* texture = self->getRealTexture();
  if (texture == nullptr) {
    s.rval().setUndefined();
    return true;
  }
  // Recorded before the number reaches the script, so that passing it back to setRealTexture can
  // succeed. Repeated reads of one texture add nothing, since the set keeps a single entry for
  // each address.
  issuedTextures().insert(texture);
  s.rval().setUint64(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(texture)));
  return true;
}

// The typed-array types the script engine makes (0 and 5 are refused).
bool isArrayType(int32_t t) { return t >= 1 && t <= 9 && t != 5; }

// Checks the type before anything is allocated: 1 goes on to construction, while 0, 5 and 10 are
// logged and fail the constructor call. The cast to TypedArrayType relies on that check.
template <const auto& D>
bool sharedBufferManagerCtorBody(se::State& s) {
  if (!argCount(s, D.line, 1)) return false;
  int32_t type = 0;
  if (!arg(s, 0, &type) || !isArrayType(type)) {
    qn::kit::logConversionFailure(&kMiddleware, D.line, D.name);
    return false;
  }
  qn::kit::adopt<SharedBufferManager, qn::kit::Holder::Shared>(
      s, new (std::nothrow) SharedBufferManager(static_cast<se::Object::TypedArrayType>(type)));
  return true;
}
// Fills the factory slot of kit_ctor below. It does not test the type, so a caller must pass a
// value that isArrayType accepts; sharedBufferManagerCtorBody makes that test and then creates its
// own object.
SharedBufferManager* makeSharedBufferManager(int32_t type) {
  return new (std::nothrow) SharedBufferManager(static_cast<se::Object::TypedArrayType>(type));
}

// A missing array becomes script null here, whereas getRealTexture reports a missing texture as
// undefined; scripts that compare strictly will see the difference.
void setObjectResult(se::State& s, se::Object* obj) {
  if (obj == nullptr) {
    s.rval().setNull();
  } else {
    s.rval().setObject(obj);
  }
}

// On a detached wrapper the result is left untouched and the call still succeeds, so a script that
// kept the object past its manager gets no error.
template <const auto& D>
bool getSharedBufferBody(se::State& s) {
  if (!argCount(s, D.line, 0)) return false;
  auto* self = static_cast<SharedBufferManager*>(s.nativeThisObject());
  if (self != nullptr) setObjectResult(s, self->getSharedBuffer());
  return true;
}

// Shared by the vertex and index getters. Vertex is fixed at compile time and selects the manager
// call, while D stays separate for each member, so a failed conversion is logged under the name
// the script used.
template <const auto& D, bool Vertex>
bool typedArrayBody(se::State& s) {
  if (!argCount(s, D.line, 2)) return false;
  auto* self = static_cast<MiddlewareManager*>(s.nativeThisObject());
  if (self == nullptr) return true;
  int32_t format = 0;
  int32_t pos = 0;
  if (!arg(s, 0, &format) || !arg(s, 1, &pos)) {
    qn::kit::logConversionFailure(&kMiddleware, D.line, D.name);
    return false;
  }
  setObjectResult(s, Vertex ? self->getVBTypedArray(format, pos) : self->getIBTypedArray(format, pos));
  return true;
}
template <const auto& D>
bool getVBTypedArrayBody(se::State& s) {
  return typedArrayBody<D, true>(s);
}
template <const auto& D>
bool getIBTypedArrayBody(se::State& s) {
  return typedArrayBody<D, false>(s);
}

// The conversion is tested first, so the range test sees only a converted format. Formats 1 and 64
// pass; 0 and 65 are logged and refused before the manager is asked.
template <const auto& D>
bool getBufferCountBody(se::State& s) {
  if (!argCount(s, D.line, 1)) return false;
  auto* self = static_cast<MiddlewareManager*>(s.nativeThisObject());
  if (self == nullptr) return true;
  int32_t format = 0;
  if (!arg(s, 0, &format) || format < 1 || format > 64) {
    qn::kit::logConversionFailure(&kMiddleware, D.line, D.name);
    return false;
  }
  s.rval().setDouble(static_cast<double>(self->getBufferCount(format)));
  return true;
}

// An embedded manager: a raw wrapper (the manager owns it); one of a script-made manager keeps that
// manager's script object alive, so the embedded manager cannot outlive its owner.
template <const auto& D, bool RenderInfo>
bool embeddedManagerBody(se::State& s) {
  if (!argCount(s, D.line, 0)) return false;
  auto* self = static_cast<MiddlewareManager*>(s.nativeThisObject());
  if (self == nullptr) return true;
  // RenderInfo selects which of the two embedded managers is wrapped; the lifetime handling below
  // is the same for both.
  SharedBufferManager* mgr = RenderInfo ? self->getRenderInfoMgr() : self->getAttachInfoMgr();
  if (!qn::kit::wrapPointerWithClass(mgr, js_qn_middleware_SharedBufferManager_class, &s.rval())) return false;
  // The singleton is left out because singletonDestroyed detaches the wrappers of its embedded
  // managers. For any other manager, the script object is what keeps the owner alive, so the link
  // is needed. The isObject test skips a result that has no object to attach it to.
  if (self != MiddlewareManager::getInstanceIfAny() && s.rval().isObject()) {
    qn::kit::keepAlive(s.rval().toObject(), s.thisObject());
  }
  return true;
}
template <const auto& D>
bool getRenderInfoMgrBody(se::State& s) {
  return embeddedManagerBody<D, true>(s);
}
template <const auto& D>
bool getAttachInfoMgrBody(se::State& s) {
  return embeddedManagerBody<D, false>(s);
}

template <const auto& D>
bool getInstanceBody(se::State& s) {
  if (!argCount(s, D.line, 0)) return false;
  return qn::kit::wrapPointerWithClass(MiddlewareManager::getInstance(), js_qn_middleware_MiddlewareManager_class,
                                       &s.rval());
}

// Wrappers that only refer to `p` (raw holders) let go of it: their members do nothing afterwards.
void forgetWrappers(void* p) {
  if (p == nullptr || !se::NativePtrToObjectMap::isValid() || !se::NativePtrToObjectMap::contains(p)) return;
  const se::NativePtrToObjectMap::Group group = se::NativePtrToObjectMap::find(p);  // a copy: edited below
  for (se::Object* wrapper : group) {
    // A null holder means the wrapper has already let go. Intrusive and shared holders have a
    // share in the native object's lifetime, so they are skipped and only raw references are
    // cleared.
    se::PrivateObjectBase* holder = wrapper->getPrivateObject();
    if (holder == nullptr || holder->isIntrusivePtr() || holder->isSharedPtr()) continue;
    wrapper->clearPrivateData(true);
  }
}

// Needs m to be still usable, since both embedded managers are read through it. Each of the three
// addresses has wrappers of its own: clearing only those of m would leave scripts holding embedded
// managers that go away with it.
void singletonDestroyed(MiddlewareManager* m) {
  forgetWrappers(m->getRenderInfoMgr());
  forgetWrappers(m->getAttachInfoMgr());
  forgetWrappers(m);
}

}  // namespace

// Registers BODY as the script method M. The record is static constexpr because its address is
// part of a template argument, and __LINE__ gives the line where the macro is used. Names are
// pasted from M, so the same M cannot appear twice in one registration function.
#define MW_RAW_METHOD(M, BODY)                                                                                 \
  QN_KIT_MEMBER_NAME(kit_raw_name_##M, #M);                                                                    \
  static constexpr RawMember kit_raw_##M{kit_raw_name_##M.text, nullptr, nullptr, __LINE__};                   \
  kitClass.function(#M, &::qn::kit::rawFunctionEntry<kit_raw_##M, &BODY<kit_raw_##M>, 0U>, kit_raw_##M.name)
// The same for a static function, except that the logged name is built with a "_static" suffix;
// the script still sees plain M, as in getInstance.
#define MW_RAW_STATIC(M, BODY)                                                                                 \
  QN_KIT_MEMBER_NAME(kit_raw_name_##M, #M "_static");                                                          \
  static constexpr RawMember kit_raw_##M{kit_raw_name_##M.text, nullptr, nullptr, __LINE__};                   \
  kitClass.staticFunction(#M, &::qn::kit::rawFunctionEntry<kit_raw_##M, &BODY<kit_raw_##M>, 0U>, kit_raw_##M.name)

bool js_register_qn_middleware_Texture2D(se::Object* ns) {
  // The alias MTexture2D keeps this class apart from the engine's own Texture2D asset. Both use
  // the script name "Texture2D", but this one is registered on the "middleware" object.
  QN_KIT_BEGIN(qn_middleware, Texture2D, MTexture2D, "Texture2D", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_METHOD(getPixelsWide);
  QN_KIT_METHOD(getPixelsHigh);
  QN_KIT_METHOD(getRealTextureIndex);
  QN_KIT_METHOD(setPixelsWide);
  QN_KIT_METHOD(setPixelsHigh);
  QN_KIT_METHOD(setRealTextureIndex);
  QN_KIT_METHOD(setTexParamCallback);
  MW_RAW_METHOD(setRealTexture, setRealTextureBody);
  MW_RAW_METHOD(getRealTexture, getRealTextureBody);
  QN_KIT_END();
}

bool js_register_qn_middleware_SpriteFrame(se::Object* ns) {
  QN_KIT_BEGIN(qn_middleware, SpriteFrame, SpriteFrame, "SpriteFrame", nullptr);
  QN_KIT_CTOR_DEFAULT();
  // The casts choose between native overloads of one name. Script calls differ by count: two
  // arguments for texture and rectangle, five when the flag, offset and size are given as well.
  QN_KIT_SIG(initWithTexture, 0,
             static_cast<bool (SpriteFrame::*)(MTexture2D*, const qn::Rect&)>(&SpriteFrame::initWithTexture));
  QN_KIT_SIG(initWithTexture, 1,
             static_cast<bool (SpriteFrame::*)(MTexture2D*, const qn::Rect&, bool, const qn::Vec2&, const qn::Size&)>(
                 &SpriteFrame::initWithTexture));
  QN_KIT_METHOD_FAMILY(initWithTexture, kit_sig_initWithTexture_0, kit_sig_initWithTexture_1);
  QN_KIT_METHOD(getTexture);
  QN_KIT_METHOD(setTexture);
  QN_KIT_STATIC_SIG(createWithTexture, 0,
                    static_cast<SpriteFrame* (*)(MTexture2D*, const qn::Rect&)>(&SpriteFrame::createWithTexture));
  QN_KIT_STATIC_SIG(createWithTexture, 1,
      static_cast<SpriteFrame* (*)(MTexture2D*, const qn::Rect&, bool, const qn::Vec2&, const qn::Size&)>(
          &SpriteFrame::createWithTexture));
  QN_KIT_STATIC_FAMILY(createWithTexture, kit_sig_createWithTexture_0,
                       kit_sig_createWithTexture_1);
  QN_KIT_END();
}

bool js_register_qn_middleware_SharedBufferManager(se::Object* ns) {
  QN_KIT_BEGIN(qn_middleware, SharedBufferManager, SharedBufferManager, "SharedBufferManager", nullptr);
  // Written out by hand so that the constructor can run sharedBufferManagerCtorBody, which tests
  // the array type. The holder named here must match the one that body passes to adopt.
  static constexpr ::qn::kit::Ctor<KitSelf, decltype(&makeSharedBufferManager)> kit_ctor{
      &QN_KIT_MODULE, "js_new_qn_middleware_SharedBufferManager", "js_delete_qn_middleware_SharedBufferManager",
      __LINE__, kitScriptName, &js_qn_middleware_SharedBufferManager_class, ::qn::kit::Holder::Shared,
      &makeSharedBufferManager};
  kitClass.constructor(&::qn::kit::ctorEntry<kit_ctor, &sharedBufferManagerCtorBody<kit_ctor>>, kit_ctor.name);
  QN_KIT_METHOD(setResizeCallback);
  MW_RAW_METHOD(getSharedBuffer, getSharedBufferBody);
  QN_KIT_END();
}

bool js_register_qn_middleware_MiddlewareManager(se::Object* ns) {
  QN_KIT_BEGIN(qn_middleware, MiddlewareManager, MiddlewareManager, "MiddlewareManager", nullptr);
  QN_KIT_CTOR_DEFAULT_HOLDER(Shared);
  QN_KIT_PROP(isRendering, &KitSelf::isRendering, &KitSelf::setRendering);
  QN_KIT_PROP(isUpdating, &KitSelf::isUpdating, &KitSelf::setUpdating);
  QN_KIT_METHOD(update);
  QN_KIT_METHOD(render);
  MW_RAW_METHOD(getVBTypedArray, getVBTypedArrayBody);
  MW_RAW_METHOD(getIBTypedArray, getIBTypedArrayBody);
  // A format is a count of 32-bit values per vertex; anything outside 1..64 would size buffers of nothing or
  // of gigabytes, so it is refused.
  MW_RAW_METHOD(getBufferCount, getBufferCountBody);
  // The position arrives as 64 bits but the manager takes an int. 2147483647 is passed on, while
  // 2147483648 would turn negative in the cast, so it gives length 0 instead.
  QN_KIT_METHOD_FN(getVBTypedArrayLength, +[](MiddlewareManager& m, int32_t f, uint64_t pos) {
    return pos > INT_MAX ? 0U : m.getVBTypedArrayLength(f, static_cast<int>(pos));
  });
  QN_KIT_METHOD_FN(getIBTypedArrayLength, +[](MiddlewareManager& m, int32_t f, uint64_t pos) {
    return pos > INT_MAX ? 0U : m.getIBTypedArrayLength(f, static_cast<int>(pos));
  });
  MW_RAW_METHOD(getRenderInfoMgr, getRenderInfoMgrBody);
  MW_RAW_METHOD(getAttachInfoMgr, getAttachInfoMgrBody);
  MW_RAW_STATIC(getInstance, getInstanceBody);
  // Destroying the singleton reaches singletonDestroyed through the listener set at registration,
  // so script objects obtained from getInstance do nothing afterwards.
  QN_KIT_STATIC(destroyInstance);
  QN_KIT_STATIC(generateModuleID);
  QN_KIT_END();
}

bool register_all_editor_support(se::Object* global) {
  se::Value holder;
  se::Object* ns = qn::kit::namespaceObject(global, "middleware", &holder);
  // Set before the classes are registered, so that no script can obtain the singleton and destroy
  // it while its wrappers would go undetached.
  MiddlewareManager::setInstanceDestroyedListener(&singletonDestroyed);
  js_register_qn_middleware_Texture2D(ns);
  js_register_qn_middleware_SpriteFrame(ns);
  // The embedded manager getters wrap with the class global of this type, so it has to be
  // registered before a script can call them.
  js_register_qn_middleware_SharedBufferManager(ns);
  js_register_qn_middleware_MiddlewareManager(ns);
  return true;
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
