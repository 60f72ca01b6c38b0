// Engine object base ("QNObject") and native data holder ("JSBNativeDataHolder") of the engine-core
// module.
#include "bindings/auto/jsb_quarn_auto.h"
#include "bindings/manual/jsb_native_data_holder.h"
#include "core/data/Object.h"

#define QN_KIT_MODULE ::qn::autobind::kQuarnModule

QN_KIT_CLASS_GLOBALS(qn, QNObject)

namespace {
qn::QNObject* newNamedObject(std::string name) { return new (std::nothrow) qn::QNObject(std::move(name)); }

// Script memory with the script object that owns it: read through se::Value, which names that object
// (the kit's direct reader of ScriptBytes makes none for a buffer or typed array).
// The conversion is a hidden friend: found through the type alone, never by another source's calls in a
// batch.
struct OwnedBytes {
  qn::ScriptBytes bytes;

  friend bool sevalue_to_native(const se::Value& from, OwnedBytes* to, se::Object* ctx) {
    return ::sevalue_to_native(from, &to->bytes, ctx) && to->bytes.source != nullptr;
  }
};
}  // namespace
QN_KIT_CONVERT_FROM(OwnedBytes);
namespace {

// A holder over memory the script provided (a buffer, a typed array, another holder): it borrows and
// frees nothing of it, and keeps the owner alive.
qn::JSBNativeDataHolder* newBorrowingHolder(OwnedBytes owned) {
  return qn::JSBNativeDataHolder::borrow(owned.bytes.source, owned.bytes.data, owned.bytes.length);
}
}  // namespace

bool js_register_qn_QNObject(se::Object* ns) {
  QN_KIT_BEGIN(qn, QNObject, qn::QNObject, "QNObject", nullptr);
  QN_KIT_CTOR_SIG(0, &newNamedObject);
  QN_KIT_CTOR_SIG(1, &qn::kit::make<qn::QNObject>);
  QN_KIT_CTOR_FAMILY(kit_ctor_sig_1, kit_ctor_sig_0);
  QN_KIT_FIELD_AS(_objFlags, int32_t);  // set as unsigned, read back signed
  QN_KIT_FIELD(_name);
  QN_KIT_PROP(name, &KitSelf::getName, &KitSelf::setName);
  QN_KIT_PROP(hideFlags, &KitSelf::getHideFlags, &KitSelf::setHideFlags);
  QN_KIT_PROP_RO(isValid, &KitSelf::isValid);
  QN_KIT_METHOD(destruct);
  QN_KIT_METHOD(_destroy);
  QN_KIT_METHOD(_destroyImmediate);
  QN_KIT_METHOD(toString);
  QN_KIT_STATIC(deferredDestroy);
  QN_KIT_END();
}

bool js_register_qn_JSBNativeDataHolder(se::Object* ns) {
  QN_KIT_BEGIN(qn, JSBNativeDataHolder, qn::JSBNativeDataHolder, "JSBNativeDataHolder", nullptr);
  QN_KIT_CTOR_SIG(0, &qn::kit::make<qn::JSBNativeDataHolder>);
  QN_KIT_CTOR_SIG(1, &newBorrowingHolder);
  QN_KIT_CTOR_FAMILY(kit_ctor_sig_0, kit_ctor_sig_1);
  QN_KIT_METHOD(destroy);
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
