/*
 * Keeps one malloc'ed block per native object and exposes that object to script as a class. The
 * script constructor attaches an empty native object to the new script object; script can call
 * destroy to give the bytes back early, and the destructor goes through the same function.
 * Registration looks in the class registry first, so a repeated call changes nothing.
 */
#include "bindings/manual/jsb_native_data_holder.h"

#include <cstdlib>

#include "bindings/jswrapper/SeApi.h"

namespace qn {

JSBNativeDataHolder::~JSBNativeDataHolder() { destroy(); }

void JSBNativeDataHolder::setData(uint8_t* data) {
  // The old block is freed before the new pointer is stored, so data must not be the block already
  // held.
  destroy();
  _data = data;
}

void JSBNativeDataHolder::destroy() {
  std::free(_data);
  // Resetting to null makes a later destroy, such as the destructor's, a harmless free of null.
  _data = nullptr;
}

}  // namespace qn

namespace {
se::Class* gHolderClass = nullptr;

bool js_qn_JSBNativeDataHolder_finalize(se::State& /*s*/) { return true; }
SE_BIND_FINALIZE_FUNC(js_qn_JSBNativeDataHolder_finalize)

bool js_new_qn_JSBNativeDataHolder(se::State& s) {
  auto* holder = se::makeSharedHolder(new (std::nothrow) qn::JSBNativeDataHolder());
  if (holder != nullptr) s.thisObject()->setPrivateObject(holder);
  return true;
}
SE_BIND_CTOR(js_new_qn_JSBNativeDataHolder, gHolderClass, js_qn_JSBNativeDataHolder_finalize)

bool js_qn_JSBNativeDataHolder_destroy(se::State& s) {
  auto* self = static_cast<qn::JSBNativeDataHolder*>(s.nativeThisObject());
  // The constructor returns true even when it attached no holder, so self can be null here.
  if (self != nullptr) self->destroy();
  return true;
}
SE_BIND_FUNC(js_qn_JSBNativeDataHolder_destroy)
}  // namespace

bool js_register_JSBNativeDataHolder(se::Object* ns) {
  if (se::JSBClassRegistry::find<qn::JSBNativeDataHolder>() != nullptr) return true;
  se::Class* cls = se::Class::create("JSBNativeDataHolder", ns, nullptr, _SE(js_new_qn_JSBNativeDataHolder));
  if (cls == nullptr) return false;
  cls->defineStaticProperty("__isJSB", se::Value(true), 7);
  cls->defineFunction("destroy", _SE(js_qn_JSBNativeDataHolder_destroy));
  cls->defineFinalizeFunction(_SE(js_qn_JSBNativeDataHolder_finalize));
  cls->install();
  se::JSBClassRegistry::insert<qn::JSBNativeDataHolder>(cls);
  gHolderClass = cls;
  se::ScriptEngine::getInstance()->clearException();
  return true;
}
