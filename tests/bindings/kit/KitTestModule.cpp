// The test module's class tables.
#include "KitTestModule.h"

#include <map>

#include "bindings/kit/Kit.h"

// The module's records, read by their fields.
QN_KIT_RECORD(kt::Record);
QN_KIT_RECORD(kt::Inner);
QN_KIT_RECORD(kt::Surface);

namespace kt {

int Inner::live = 0;
int Shape::live = 0;
int Calc::live = 0;
int Calc::versionCalls = 0;
int Owned::live = 0;
int Plain::live = 0;
int Pair::live = 0;

float Record::sum() const {
  float s = inner.x;
  for (const auto& i : items) s += i.x;
  return s;
}

uint32_t Calc::sumList(const std::vector<uint32_t>& v) const {
  uint32_t s = 0;
  for (uint32_t x : v) s += x;
  return s;
}

std::string Calc::describeRecord(Record r) const {
  std::string out = std::to_string(r.id) + "|" + r.name + "|" + std::to_string(r.inner.x) + " " + r.inner.label + "|";
  for (const auto& i : r.items) out += std::to_string(i.x) + " " + i.label + ";";
  out += "|";
  for (uint32_t i : r.ids) out += std::to_string(i) + ";";
  out += "|" + std::to_string(static_cast<int32_t>(r.mode)) + "|" + std::to_string(static_cast<uint32_t>(r.flags)) + "|" +
         (r.flag ? "true" : "false") + "|" + r.keywordSwitch + "|" + std::to_string(r.big) + "|" +
         std::to_string(r.pos.x) + " " + std::to_string(r.pos.y) + " " + std::to_string(r.pos.z) + "|";
  std::map<std::string, int32_t> scores(r.scores.begin(), r.scores.end());
  for (const auto& e : scores) out += e.first + "=" + std::to_string(e.second) + ";";
  out += "|" + (r.shape ? std::to_string(r.shape->getSides()) : std::string("none")) + "|" +
         (r.note ? *r.note : std::string("none")) + "|";
  for (int32_t q : r.quad) out += std::to_string(q) + ";";
  out += "|" + std::string(r.compare ? (r.compare(1, 2) ? "less" : "not less") : "none") + "|";
  out += r.fire(7) ? "fired" : "none";
  return out;
}

const std::vector<qn::IntrusivePtr<Shape>>& Calc::heldShapes() {
  if (_shapes.empty()) _shapes = {new Square(), new Circle()};
  return _shapes;
}
std::vector<Shape*> Calc::shapeList() {
  const auto& held = heldShapes();
  return {held[0].get(), nullptr, held[1].get()};
}

Shape* Calc::makeSquare() { return new Square(); }
Shape* Calc::makeCircle() { return new Circle(); }
Owned* Calc::makeOwned(int32_t n) { return new Owned(n); }
Owned* Calc::keptOwned() {
  static Owned* kept = new Owned(42);  // lives as long as the process
  return kept;
}
Calc* Calc::shared() {
  static Calc* calc = new Calc(7);
  return calc;
}
Shape* Hidden::make() { return new Hidden(); }

}  // namespace kt

namespace {
constexpr qn::kit::Module kKitTest{"bindings/auto/jsb_kittest_auto"};
// A member whose callee dereferences its argument: the binding requires a native object.
int32_t needShape(const kt::Calc& /*self*/, qn::kit::Present<kt::Shape*> s) { return s.value->getSides(); }
}  // namespace
#define QN_KIT_MODULE kKitTest

QN_KIT_CLASS_GLOBALS(qn, Vec3)
QN_KIT_CLASS_GLOBALS(qn, Inner)
QN_KIT_CLASS_GLOBALS(qn, Record)
QN_KIT_CLASS_GLOBALS(qn, Record_Tag)
QN_KIT_CLASS_GLOBALS(qn, Shape)
QN_KIT_CLASS_GLOBALS(qn, Square)
QN_KIT_CLASS_GLOBALS(qn, Handle)
QN_KIT_CLASS_GLOBALS(qn, Surface)
QN_KIT_CLASS_GLOBALS(qn, Calc)
QN_KIT_CLASS_GLOBALS(qn, Owned)
QN_KIT_CLASS_GLOBALS(qn, Store)
QN_KIT_CLASS_GLOBALS(qn, Plain)
QN_KIT_CLASS_GLOBALS(qn, Pair)
QN_KIT_CLASS_GLOBALS(spine, SkeletonPoint)
QN_KIT_CLASS_GLOBALS(qn, Mixed)
QN_KIT_CLASS_GLOBALS(qn, Tail)
QN_KIT_CLASS_GLOBALS(qn, Hidden)
QN_KIT_CLASS_GLOBALS(qn, Plate)
QN_KIT_CLASS_GLOBALS(qn, Box)

bool js_register_qn_Vec3(se::Object* ns) {
  QN_KIT_BEGIN(qn, Vec3, qn::Vec3, "Vec3", nullptr);
  QN_KIT_CTOR_DEFAULT(qn, Vec3);
  QN_KIT_FIELD(qn, Vec3, x);
  QN_KIT_FIELD(qn, Vec3, y);
  QN_KIT_FIELD(qn, Vec3, z);
  QN_KIT_END(qn, Vec3);
}

bool js_register_qn_Inner(se::Object* ns) {
  QN_KIT_BEGIN(qn, Inner, kt::Inner, "Inner", nullptr);
  QN_KIT_CTOR_DEFAULT(qn, Inner);
  QN_KIT_FIELD(qn, Inner, x);
  QN_KIT_FIELD(qn, Inner, label);
  QN_KIT_END(qn, Inner);
}

bool js_register_qn_Record(se::Object* ns) {
  QN_KIT_BEGIN(qn, Record, kt::Record, "Record", nullptr);
  QN_KIT_CTOR_DEFAULT(qn, Record);
  QN_KIT_FIELD(qn, Record, id);
  QN_KIT_FIELD(qn, Record, name);
  QN_KIT_FIELD(qn, Record, inner);
  QN_KIT_FIELD(qn, Record, items);
  QN_KIT_FIELD(qn, Record, ids);
  QN_KIT_FIELD(qn, Record, mode);
  QN_KIT_FIELD(qn, Record, flags);
  QN_KIT_FIELD(qn, Record, flag);
  QN_KIT_FIELD_KEYWORD(qn, Record, switch, &KitSelf::keywordSwitch);
  QN_KIT_FIELD(qn, Record, big);
  QN_KIT_FIELD(qn, Record, pos);
  QN_KIT_FIELD(qn, Record, scores);
  QN_KIT_FIELD(qn, Record, onEvent);
  QN_KIT_FIELD(qn, Record, shape);
  QN_KIT_FIELD(qn, Record, note);
  QN_KIT_FIELD(qn, Record, extra);
  QN_KIT_FIELD(qn, Record, quad);
  QN_KIT_FIELD(qn, Record, tags);
  QN_KIT_FIELD(qn, Record, compare);
  QN_KIT_METHOD(qn, Record, less);
  QN_KIT_METHOD(qn, Record, fire);
  QN_KIT_METHOD(qn, Record, sum);
  QN_KIT_METHOD(qn, Record, getInner);
  QN_KIT_METHOD(qn, Record, payload);
  QN_KIT_METHOD(qn, Record, innerRef);
  QN_KIT_METHOD_COPY(qn, Record, itemAt);
  QN_KIT_METHOD(qn, Record, itemView);
  QN_KIT_METHOD(qn, Record, extraView);
  QN_KIT_END(qn, Record);
}

bool js_register_qn_Record_Tag(se::Object* ns) {
  QN_KIT_BEGIN_NESTED(qn, Record_Tag, kt::Record::Tag, "Record", "Tag", nullptr);
  QN_KIT_CTOR_DEFAULT(qn, Record_Tag);
  QN_KIT_FIELD(qn, Record_Tag, v);
  QN_KIT_END(qn, Record_Tag);
}

bool js_register_qn_Shape(se::Object* ns) {
  QN_KIT_BEGIN(qn, Shape, kt::Shape, "Shape", nullptr);
  QN_KIT_CTOR_DEFAULT(qn, Shape);
  QN_KIT_PROP(qn, Shape, sides, &kt::Shape::getSides, &kt::Shape::setSides);
  QN_KIT_METHOD(qn, Shape, describe);
  QN_KIT_METHOD(qn, Shape, self);
  QN_KIT_END(qn, Shape);
}

bool js_register_qn_Square(se::Object* ns) {
  QN_KIT_BEGIN(qn, Square, kt::Square, "Square", js_qn_Shape_proto);
  QN_KIT_BASE(kt::Shape);
  QN_KIT_CTOR_DEFAULT(qn, Square);
  QN_KIT_METHOD(qn, Square, area);
  QN_KIT_END(qn, Square);
}

bool js_register_qn_Handle(se::Object* ns) {
  QN_KIT_BEGIN(qn, Handle, kt::Handle, "Handle", nullptr);
  QN_KIT_FIELD(qn, Handle, value);
  QN_KIT_END(qn, Handle);
}

bool js_register_qn_Surface(se::Object* ns) {
  QN_KIT_BEGIN(qn, Surface, kt::Surface, "Surface", nullptr);
  QN_KIT_CTOR_DEFAULT(qn, Surface);
  QN_KIT_FIELD_HANDLE(qn, Surface, window);
  QN_KIT_FIELD(qn, Surface, frames);
  QN_KIT_FIELD(qn, Surface, id);
  QN_KIT_RECORD_COPY(qn, Surface);
  QN_KIT_END(qn, Surface);
}

bool js_register_qn_Calc(se::Object* ns) {
  QN_KIT_BEGIN(qn, Calc, kt::Calc, "Calc", nullptr);
  QN_KIT_CTOR_SIG(qn, Calc, 0, &qn::kit::make<kt::Calc>);
  QN_KIT_CTOR_SIG(qn, Calc, 1, &qn::kit::make<kt::Calc, int32_t>);
  QN_KIT_CTOR_FAMILY(qn, Calc, kit_ctor_sig_0, kit_ctor_sig_1);
  QN_KIT_SIG(qn, Calc, add, 0, +[](kt::Calc& c, int32_t a) { return c.add(a); });
  QN_KIT_SIG(qn, Calc, add, 1, +[](kt::Calc&, kt::Shape* a, kt::Shape* b) {
    return (a ? a->getSides() : 0) + (b ? b->getSides() : 0);
  });
  QN_KIT_SIG(qn, Calc, add, 2, static_cast<int32_t (kt::Calc::*)(int32_t, int32_t)>(&kt::Calc::add));
  QN_KIT_SIG(qn, Calc, add, 3, +[](kt::Calc& c, std::string s) { return c.add(s); });
  QN_KIT_METHOD_FAMILY(qn, Calc, add, kit_sig_add_0, kit_sig_add_1, kit_sig_add_2, kit_sig_add_3);
  QN_KIT_METHOD(qn, Calc, total);
  QN_KIT_METHOD(qn, Calc, _reset);
  QN_KIT_METHOD(qn, Calc, scale);
  QN_KIT_METHOD(qn, Calc, echo);
  QN_KIT_METHOD(qn, Calc, truthy);
  QN_KIT_METHOD(qn, Calc, unsignedOf);
  QN_KIT_METHOD(qn, Calc, signedOf);
  QN_KIT_METHOD(qn, Calc, modeOf);
  QN_KIT_METHOD(qn, Calc, takeShape);
  QN_KIT_METHOD_FN(qn, Calc, needShape, &needShape);
  QN_KIT_SIG(qn, Calc, countSides, 0, &kt::Calc::countSides);
  QN_KIT_METHOD_FAMILY(qn, Calc, countSides, kit_sig_countSides_0);
  QN_KIT_METHOD(qn, Calc, takeRecord);
  QN_KIT_METHOD(qn, Calc, describeRecord);
  QN_KIT_METHOD(qn, Calc, sumList);
  // The callee reads two floats: the binding asks for them (a shorter buffer is refused).
  QN_KIT_METHOD_FN(qn, Calc, firstTwo,
                   +[](kt::Calc& c, qn::kit::DataArray<float, 2> d) { return c.firstTwo(d.data()); });
  QN_KIT_METHOD(qn, Calc, handle);
  QN_KIT_METHOD(qn, Calc, shapeList);
  QN_KIT_PROP_RO(qn, Calc, heldShapes, &kt::Calc::heldShapes);
  QN_KIT_METHOD(qn, Calc, grid);
  QN_KIT_METHOD(qn, Calc, words);
  QN_KIT_METHOD(qn, Calc, bits);
  QN_KIT_STATIC(qn, Calc, version);
  QN_KIT_STATIC(qn, Calc, makeSquare);
  QN_KIT_STATIC(qn, Calc, makeCircle);
  QN_KIT_STATIC_FACTORY(qn, Calc, makeOwned);
  QN_KIT_STATIC(qn, Calc, keptOwned);
  QN_KIT_STATIC(qn, Calc, shared);
  QN_KIT_METHOD(qn, Calc, owners);
  QN_KIT_PROP(qn, Calc, label, &kt::Calc::getLabel, &kt::Calc::setLabel);
  QN_KIT_FIELD_RO(qn, Calc, labelSets);
  QN_KIT_STATIC_SIG(qn, Calc, pick, 0, static_cast<int32_t (*)(int32_t)>(&kt::Calc::pick));
  QN_KIT_STATIC_SIG(qn, Calc, pick, 1, static_cast<int32_t (*)(int32_t, int32_t)>(&kt::Calc::pick));
  QN_KIT_STATIC_FAMILY(qn, Calc, pick, kit_sig_pick_0, kit_sig_pick_1);
  QN_KIT_END(qn, Calc);
}

bool js_register_qn_Owned(se::Object* ns) {
  QN_KIT_BEGIN(qn, Owned, kt::Owned, "Owned", nullptr);
  QN_KIT_CTOR_HOLDER(qn, Owned, RawOwned, &qn::kit::make<kt::Owned, int32_t>);
  QN_KIT_FIELD(qn, Owned, n);
  QN_KIT_END(qn, Owned);
}

bool js_register_qn_Plate(se::Object* ns) {
  QN_KIT_BEGIN(qn, Plate, kt::Plate, "Plate", js_qn_Shape_proto);
  QN_KIT_BASE(kt::Shape);
  QN_KIT_CTOR_DEFAULT_HOLDER(qn, Plate, Shared);
  QN_KIT_END(qn, Plate);
}

bool js_register_qn_Box(se::Object* ns) {
  QN_KIT_BEGIN(qn, Box, kt::Box, "Box", nullptr);
  QN_KIT_CTOR_DEFAULT(qn, Box);
  QN_KIT_FIELD(qn, Box, inner);
  QN_KIT_FIELD(qn, Box, n);
  QN_KIT_END(qn, Box);
}

bool js_register_qn_Store(se::Object* ns) {
  QN_KIT_BEGIN(qn, Store, kt::Store, "Store", nullptr);
  QN_KIT_CTOR_DEFAULT(qn, Store);
  QN_KIT_FIELD(qn, Store, map);
  QN_KIT_FIELD(qn, Store, bytes);
  QN_KIT_FIELD(qn, Store, buffer);
  QN_KIT_METHOD(qn, Store, byteSum);
  QN_KIT_METHOD(qn, Store, mapSize);
  QN_KIT_METHOD(qn, Store, takeAny);
  QN_KIT_METHOD(qn, Store, keep);
  QN_KIT_METHOD(qn, Store, rawBuffer);
  QN_KIT_METHOD(qn, Store, keptBuffer);
  QN_KIT_METHOD(qn, Store, keepEmptyHolder);
  QN_KIT_METHOD(qn, Store, mid);
  QN_KIT_END(qn, Store);
}

bool js_register_qn_Plain(se::Object* ns) {
  QN_KIT_BEGIN(qn, Plain, kt::Plain, "Plain", nullptr);
  QN_KIT_CTOR(qn, Plain, &qn::kit::make<kt::Plain>);
  QN_KIT_END(qn, Plain);
}

bool js_register_qn_Pair(se::Object* ns) {
  QN_KIT_BEGIN(qn, Pair, kt::Pair, "Pair", nullptr);
  QN_KIT_CTOR_SIG_HOLDER(qn, Pair, 0, RawOwned, &qn::kit::make<kt::Pair>);
  QN_KIT_CTOR_SIG_HOLDER(qn, Pair, 1, RawOwned, &qn::kit::make<kt::Pair, int32_t>);
  QN_KIT_CTOR_FAMILY(qn, Pair, kit_ctor_sig_0, kit_ctor_sig_1);
  QN_KIT_FIELD(qn, Pair, a);
  QN_KIT_END(qn, Pair);
}

bool js_register_spine_SkeletonPoint(se::Object* ns) {
  QN_KIT_BEGIN(spine, SkeletonPoint, spine::SkeletonPoint, "SkeletonPoint", nullptr);
  QN_KIT_CTOR_DEFAULT(spine, SkeletonPoint);
  QN_KIT_FIELD(spine, SkeletonPoint, x);
  QN_KIT_FIELD(spine, SkeletonPoint, y);
  QN_KIT_END(spine, SkeletonPoint);
}

bool js_register_qn_Mixed(se::Object* ns) {
  QN_KIT_BEGIN(qn, Mixed, kt::Mixed, "Mixed", js_qn_Shape_proto);
  QN_KIT_CTOR_DEFAULT(qn, Mixed);
  QN_KIT_METHOD(qn, Mixed, describe);  // a Shape member: the wrapper's pointer is not a Shape pointer
  QN_KIT_END(qn, Mixed);
}

bool js_register_qn_Tail(se::Object* ns) {
  QN_KIT_BEGIN(qn, Tail, kt::Tail, "Tail", js_qn_Shape_proto);
  QN_KIT_BASE(kt::Shape);
  QN_KIT_CTOR_DEFAULT(qn, Tail);
  QN_KIT_METHOD(qn, Tail, describe);
  QN_KIT_END(qn, Tail);
}

bool js_register_qn_Hidden(se::Object* ns) {
  QN_KIT_BEGIN(qn, Hidden, kt::Hidden, "Hidden", js_qn_Shape_proto);
  QN_KIT_METHOD(qn, Hidden, ownTag);
  QN_KIT_STATIC(qn, Hidden, make);
  QN_KIT_END(qn, Hidden);
}

namespace kt {

bool register_kittest_bases(se::Object* global) {
  se::Value holder;
  se::Object* ns = qn::kit::namespaceObject(global, "kt", &holder);
  js_register_qn_Mixed(ns);
  js_register_qn_Tail(ns);
  js_register_qn_Hidden(ns);
  return true;
}

bool register_all_kittest(se::Object* global) {
  se::Value holder;
  se::Object* ns = qn::kit::namespaceObject(global, "kt", &holder);
  js_register_qn_Vec3(ns);
  js_register_qn_Inner(ns);
  js_register_qn_Record(ns);
  js_register_qn_Record_Tag(ns);
  js_register_qn_Shape(ns);
  js_register_qn_Square(ns);
  js_register_qn_Handle(ns);
  js_register_qn_Calc(ns);
  js_register_qn_Owned(ns);
  js_register_qn_Store(ns);
  js_register_qn_Plain(ns);
  js_register_qn_Pair(ns);
  js_register_spine_SkeletonPoint(ns);
  js_register_qn_Surface(ns);
  js_register_qn_Plate(ns);
  js_register_qn_Box(ns);
  return true;
}

}  // namespace kt
