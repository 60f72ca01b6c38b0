// Transfer-pair lists of the render module.
#include "bindings/manual/jsb_conversions_render.h"

#include <boost/container/pmr/global_resource.hpp>
#include <typeinfo>
#include <utility>

#include "bindings/kit/Kit.h"

namespace {

// Builds the list aside and moves it into the target at the end, so a value that is no array, or a
// length that is refused, leaves the target's list untouched.
template <typename Pair>
bool convertPairs(const se::Value& from, std::vector<Pair>* to, se::Object* elementCtx) {
  if (from.isNullOrUndefined()) {
    to->clear();
    return true;
  }
  if (!from.isObject() || !from.toObject()->isArray()) {
    qn::kit::logListNotArray();
    return false;
  }
  se::Object* array = from.toObject();
  uint32_t length = 0;
  array->getArrayLength(&length);
  if (!qn::conv::listLengthFits(length)) return false;
  const qn::render::PmrAllocator alloc(boost::container::pmr::get_default_resource());
  std::vector<Pair> out;
  out.reserve(length);
  for (uint32_t i = 0; i < length; ++i) {
    // The pair is constructed in place with the allocator and then filled through back(), so a
    // failed conversion still leaves an entry and later indices stay in step with the script
    // array.
    out.emplace_back(alloc);
    // A new value for each round, so an element that cannot be read does not pick up the previous
    // one.
    se::Value element;
    array->getArrayElement(i, &element);
    if (!sevalue_to_native(element, &out.back(), elementCtx)) qn::kit::logListElement(typeid(Pair).name(), i);
  }
  *to = std::move(out);
  return true;
}

}  // namespace

bool sevalue_to_native(const se::Value& from, qn::render::CommandText* to, se::Object* /*ctx*/) {
  to->text = from.isString() ? from.toString() : std::string();
  return true;
}

bool sevalue_to_native(const se::Value& from, std::vector<qn::render::ResolvePair>* to, se::Object* /*ctx*/) {
  return convertPairs(from, to, nullptr);
}
bool sevalue_to_native(const se::Value& from, std::vector<qn::render::CopyPair>* to, se::Object* /*ctx*/) {
  return convertPairs(from, to, nullptr);
}
bool sevalue_to_native(const se::Value& from, std::vector<qn::render::UploadPair>* to, se::Object* ctx) {
  // The one list that passes its context on; the others give their elements null.
  return convertPairs(from, to, ctx);
}
bool sevalue_to_native(const se::Value& from, std::vector<qn::render::MovePair>* to, se::Object* /*ctx*/) {
  return convertPairs(from, to, nullptr);
}
