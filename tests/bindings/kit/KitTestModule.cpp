// The test module's class tables.
#include "KitTestModule.h"

#include <map>

#include "bindings/kit/Kit.h"

// The module's records, read by their fields.
QN_KIT_RECORD(kt::Record);
QN_KIT_RECORD(kt::Inner);
QN_KIT_RECORD(kt::Surface);

namespace kt {

// The live counters go up in constructors and down in destructors, so a difference between two
// readings shows what a test left behind. Inner and Calc also count in their copy constructors;
// Owned, Plain and Pair do not, so copying one of those would lower its count by one when the copy
// dies.
int Inner::live = 0;
int Shape::live = 0;
int Calc::live = 0;
int Calc::versionCalls = 0;
int Owned::live = 0;
int Plain::live = 0;
int Pair::live = 0;

// Adds the embedded inner's x to that of each list entry: inner.x 1 with items 2 and 3 gives 6,
// and an empty list gives inner.x alone. The optional extra is not counted.
float Record::sum() const {
  float s = inner.x;
  for (const auto& i : items) s += i.x;
  return s;
}

// Unsigned arithmetic wraps at 32 bits, so {4294967295, 2} gives 1; an empty list gives 0.
uint32_t Calc::sumList(const std::vector<uint32_t>& v) const {
  uint32_t s = 0;
  for (uint32_t x : v) s += x;
  return s;
}

// Sections are separated by bars and list entries end in a semicolon, so an empty list still
// leaves its place. A default record starts "0||0.000000 inner|||0|0|false||0|". The fields extra
// and tags are not printed.
std::string Calc::describeRecord(Record r) const {
  std::string out = std::to_string(r.id) + "|" + r.name + "|" + std::to_string(r.inner.x) + " " + r.inner.label + "|";
  for (const auto& i : r.items) out += std::to_string(i.x) + " " + i.label + ";";
  out += "|";
  for (uint32_t i : r.ids) out += std::to_string(i) + ";";
  // Flags go through uint32_t so that High prints as 2147483648 and not as a negative number.
  out += "|" + std::to_string(static_cast<int32_t>(r.mode)) + "|" + std::to_string(static_cast<uint32_t>(r.flags)) + "|" +
         (r.flag ? "true" : "false") + "|" + r.keywordSwitch + "|" + std::to_string(r.big) + "|" +
         std::to_string(r.pos.x) + " " + std::to_string(r.pos.y) + " " + std::to_string(r.pos.z) + "|";
  // An unordered_map has no fixed iteration order; the sorted copy keeps the text the same from
  // run to run.
  std::map<std::string, int32_t> scores(r.scores.begin(), r.scores.end());
  for (const auto& e : scores) out += e.first + "=" + std::to_string(e.second) + ";";
  out += "|" + (r.shape ? std::to_string(r.shape->getSides()) : std::string("none")) + "|" +
         (r.note ? *r.note : std::string("none")) + "|";
  for (int32_t q : r.quad) out += std::to_string(q) + ";";
  // Three outcomes: "none" without a comparison, otherwise "less" or "not less" from asking it
  // about 1 and 2.
  out += "|" + std::string(r.compare ? (r.compare(1, 2) ? "less" : "not less") : "none") + "|";
  // The callback belongs to the by-value copy but is the same function the caller set, so its side
  // effects are seen outside.
  out += r.fire(7) ? "fired" : "none";
  return out;
}

// Creates the two shapes on the first call and keeps them in _shapes, so later calls return the
// same objects. Index 0 is the Square and index 1 the Circle; shapeList relies on that order.
const std::vector<qn::IntrusivePtr<Shape>>& Calc::heldShapes() {
  if (_shapes.empty()) _shapes = {new Square(), new Circle()};
  return _shapes;
}
// The pointers are borrowed from _shapes, which keeps the references. The null in the middle
// exercises an empty entry between two real ones.
std::vector<Shape*> Calc::shapeList() {
  const auto& held = heldShapes();
  return {held[0].get(), nullptr, held[1].get()};
}

Shape* Calc::makeSquare() { return new Square(); }
Shape* Calc::makeCircle() { return new Circle(); }
// Each call allocates a new object that the receiver must delete; Owned::live stays raised until
// it does.
Owned* Calc::makeOwned(int32_t n) { return new Owned(n); }
// Returns the same pointer on every call. From the first call on, Owned::live includes this
// object, so compare counts against a reading taken after it.
Owned* Calc::keptOwned() {
  static Owned* kept = new Owned(42);  // lives as long as the process
  return kept;
}
// One calculator for the whole process, starting at a total of 7. Whatever one caller adds stays
// there for the next, and it counts in Calc::live from the first call.
Calc* Calc::shared() {
  static Calc* calc = new Calc(7);
  return calc;
}
// The conversion to Shape* moves the pointer past the Mixin part, so the returned address is not
// the start of the Hidden object.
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
QN_KIT_CLASS_GLOBALS(qn, Tally)
QN_KIT_CLASS_GLOBALS(qn, Pair)
QN_KIT_CLASS_GLOBALS(spine, SkeletonPoint)
QN_KIT_CLASS_GLOBALS(qn, Mixed)
QN_KIT_CLASS_GLOBALS(qn, Tail)
QN_KIT_CLASS_GLOBALS(qn, Hidden)
QN_KIT_CLASS_GLOBALS(qn, Plate)
QN_KIT_CLASS_GLOBALS(qn, Box)

bool js_register_qn_Vec3(se::Object* ns) {
  QN_KIT_BEGIN(qn, Vec3, qn::Vec3, "Vec3", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(x);
  QN_KIT_FIELD(y);
  QN_KIT_FIELD(z);
  QN_KIT_END();
}

bool js_register_qn_Inner(se::Object* ns) {
  QN_KIT_BEGIN(qn, Inner, kt::Inner, "Inner", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(x);
  QN_KIT_FIELD(label);
  QN_KIT_END();
}

bool js_register_qn_Record(se::Object* ns) {
  QN_KIT_BEGIN(qn, Record, kt::Record, "Record", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(id);
  QN_KIT_FIELD(name);
  QN_KIT_FIELD(inner);
  QN_KIT_FIELD(items);
  QN_KIT_FIELD(ids);
  QN_KIT_FIELD(mode);
  QN_KIT_FIELD(flags);
  QN_KIT_FIELD(flag);
  // switch is a C++ keyword and cannot name a member, so the script name and the native field are
  // given separately.
  QN_KIT_FIELD_KEYWORD(switch, &KitSelf::keywordSwitch);
  QN_KIT_FIELD(big);
  QN_KIT_FIELD(pos);
  QN_KIT_FIELD(scores);
  QN_KIT_FIELD(onEvent);
  QN_KIT_FIELD(shape);
  QN_KIT_FIELD(note);
  QN_KIT_FIELD(extra);
  QN_KIT_FIELD(quad);
  QN_KIT_FIELD(tags);
  QN_KIT_FIELD(compare);
  QN_KIT_METHOD(less);
  QN_KIT_METHOD(fire);
  QN_KIT_METHOD(sum);
  QN_KIT_METHOD(getInner);
  QN_KIT_METHOD(payload);
  QN_KIT_METHOD(innerRef);
  // itemAt and itemView return the same kind of reference; only the macro decides whether script
  // gets a copy or a view. Both use at(), which throws for an index out of range, and -1 becomes a
  // huge size_t and throws too.
  QN_KIT_METHOD_COPY(itemAt);
  QN_KIT_METHOD(itemView);
  // Calling this on an empty extra fills it with a default Inner, so the read changes the record.
  QN_KIT_METHOD(extraView);
  QN_KIT_END();
}

bool js_register_qn_Record_Tag(se::Object* ns) {
  QN_KIT_BEGIN_NESTED(qn, Record_Tag, kt::Record::Tag, "Record", "Tag", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(v);
  QN_KIT_END();
}

bool js_register_qn_Shape(se::Object* ns) {
  QN_KIT_BEGIN(qn, Shape, kt::Shape, "Shape", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_PROP(sides, &kt::Shape::getSides, &kt::Shape::setSides);
  QN_KIT_METHOD(describe);
  QN_KIT_METHOD(self);
  QN_KIT_END();
}

bool js_register_qn_Square(se::Object* ns) {
  // The parent prototype is read when this function runs, so Shape must already be registered.
  QN_KIT_BEGIN(qn, Square, kt::Square, "Square", js_qn_Shape_proto);
  QN_KIT_BASE(kt::Shape);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_METHOD(area);
  QN_KIT_END();
}

bool js_register_qn_Handle(se::Object* ns) {
  // No constructor is bound. Calc::handle returns the address of a member, so the pointer is good
  // only while that Calc lives.
  QN_KIT_BEGIN(qn, Handle, kt::Handle, "Handle", nullptr);
  QN_KIT_FIELD(value);
  QN_KIT_END();
}

bool js_register_qn_Surface(se::Object* ns) {
  QN_KIT_BEGIN(qn, Surface, kt::Surface, "Surface", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD_HANDLE(window);
  QN_KIT_FIELD(frames);
  QN_KIT_FIELD(id);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_Calc(se::Object* ns) {
  QN_KIT_BEGIN(qn, Calc, kt::Calc, "Calc", nullptr);
  QN_KIT_CTOR_SIG(0, &qn::kit::make<kt::Calc>);
  QN_KIT_CTOR_SIG(1, &qn::kit::make<kt::Calc, int32_t>);
  QN_KIT_CTOR_FAMILY(kit_ctor_sig_0, kit_ctor_sig_1);
  // A default argument is not part of a member pointer's type, so the one-argument form needs a
  // lambda. On a total of 0, add(5) returns 15.
  QN_KIT_SIG(add, 0, +[](kt::Calc& c, int32_t a) { return c.add(a); });
  // Sums the sides of both shapes, counting null as 0, and leaves the total untouched.
  QN_KIT_SIG(add, 1, +[](kt::Calc&, kt::Shape* a, kt::Shape* b) {
    return (a ? a->getSides() : 0) + (b ? b->getSides() : 0);
  });
  QN_KIT_SIG(add, 2, static_cast<int32_t (kt::Calc::*)(int32_t, int32_t)>(&kt::Calc::add));
  QN_KIT_SIG(add, 3, +[](kt::Calc& c, std::string s) { return c.add(s); });
  // Signatures 0 and 3 both take one argument, and 1 and 2 both take two, so the argument count
  // alone cannot choose between them.
  QN_KIT_METHOD_FAMILY(add, kit_sig_add_0, kit_sig_add_1, kit_sig_add_2, kit_sig_add_3);
  QN_KIT_METHOD(total);
  QN_KIT_METHOD(_reset);
  QN_KIT_METHOD(scale);
  QN_KIT_METHOD(echo);
  QN_KIT_METHOD(truthy);
  QN_KIT_METHOD(unsignedOf);
  QN_KIT_METHOD(signedOf);
  QN_KIT_METHOD(modeOf);
  QN_KIT_METHOD(takeShape);
  // Unlike takeShape, which answers -1 for null, this callee dereferences at once and so must be
  // given an object.
  QN_KIT_METHOD_FN(needShape, &needShape);
  QN_KIT_SIG(countSides, 0, &kt::Calc::countSides);
  QN_KIT_METHOD_FAMILY(countSides, kit_sig_countSides_0);
  QN_KIT_METHOD(takeRecord);
  QN_KIT_METHOD(describeRecord);
  QN_KIT_METHOD(sumList);
  // The callee reads two floats: the binding asks for them (a shorter buffer is refused).
  QN_KIT_METHOD_FN(firstTwo,
                   +[](kt::Calc& c, qn::kit::DataArray<float, 2> d) { return c.firstTwo(d.data()); });
  QN_KIT_METHOD(handle);
  QN_KIT_METHOD(shapeList);
  // Reading this property for the first time creates the shapes.
  QN_KIT_PROP_RO(heldShapes, &kt::Calc::heldShapes);
  QN_KIT_METHOD(grid);
  QN_KIT_METHOD(words);
  QN_KIT_METHOD(bits);
  QN_KIT_STATIC(version);
  QN_KIT_STATIC(makeSquare);
  QN_KIT_STATIC(makeCircle);
  // makeOwned and keptOwned have the same return type; only the macro tells them apart. Binding
  // keptOwned as a factory would give script ownership of an object the process keeps.
  QN_KIT_STATIC_FACTORY(makeOwned);
  QN_KIT_STATIC(keptOwned);
  QN_KIT_STATIC(shared);
  // Two owners of a calculator with total 7 give 2007.
  QN_KIT_METHOD(owners);
  QN_KIT_PROP(label, &kt::Calc::getLabel, &kt::Calc::setLabel);
  // Read-only, so script can check how often the label setter ran but cannot alter the count.
  QN_KIT_FIELD_RO(labelSets);
  // The casts select one overload each: pick(3) returns 3 and pick(3, 4) returns 12.
  QN_KIT_STATIC_SIG(pick, 0, static_cast<int32_t (*)(int32_t)>(&kt::Calc::pick));
  QN_KIT_STATIC_SIG(pick, 1, static_cast<int32_t (*)(int32_t, int32_t)>(&kt::Calc::pick));
  QN_KIT_STATIC_FAMILY(pick, kit_sig_pick_0, kit_sig_pick_1);
  QN_KIT_END();
}

bool js_register_qn_Owned(se::Object* ns) {
  QN_KIT_BEGIN(qn, Owned, kt::Owned, "Owned", nullptr);
  QN_KIT_CTOR_HOLDER(RawOwned, &qn::kit::make<kt::Owned, int32_t>);
  QN_KIT_FIELD(n);
  QN_KIT_END();
}

bool js_register_qn_Plate(se::Object* ns) {
  QN_KIT_BEGIN(qn, Plate, kt::Plate, "Plate", js_qn_Shape_proto);
  QN_KIT_BASE(kt::Shape);
  QN_KIT_CTOR_DEFAULT_HOLDER(Shared);
  QN_KIT_END();
}

bool js_register_qn_Box(se::Object* ns) {
  QN_KIT_BEGIN(qn, Box, kt::Box, "Box", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(inner);
  QN_KIT_FIELD(n);
  QN_KIT_END();
}

bool js_register_qn_Store(se::Object* ns) {
  QN_KIT_BEGIN(qn, Store, kt::Store, "Store", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(map);
  QN_KIT_FIELD(bytes);
  QN_KIT_FIELD(buffer);
  QN_KIT_METHOD(byteSum);
  QN_KIT_METHOD(mapSize);
  QN_KIT_METHOD(takeAny);
  // This and the next three methods work on the buffer field bound above. Keeping another buffer
  // releases the store's reference to the previous one.
  QN_KIT_METHOD(keep);
  QN_KIT_METHOD(rawBuffer);
  QN_KIT_METHOD(keptBuffer);
  QN_KIT_METHOD(keepEmptyHolder);
  // Averages each coordinate: (0, 0) and (4, 2) give (2, 1).
  QN_KIT_METHOD(mid);
  QN_KIT_END();
}

bool js_register_qn_Plain(se::Object* ns) {
  QN_KIT_BEGIN(qn, Plain, kt::Plain, "Plain", nullptr);
  QN_KIT_CTOR(&qn::kit::make<kt::Plain>);
  QN_KIT_END();
}

bool js_register_qn_Tally(se::Object* ns) {
  QN_KIT_BEGIN_RENAMED(qn, Tally, Counter, kt::Tally, "Counter", nullptr);
  QN_KIT_CTOR_SIG(0, &qn::kit::make<kt::Tally>);
  QN_KIT_CTOR_SIG(1, &qn::kit::make<kt::Tally, int32_t>);
  QN_KIT_CTOR_FAMILY(kit_ctor_sig_0, kit_ctor_sig_1);
  QN_KIT_FIELD(count);
  QN_KIT_METHOD(bump);
  QN_KIT_STATIC(zero);
  QN_KIT_END();
}

bool js_register_qn_Pair(se::Object* ns) {
  QN_KIT_BEGIN(qn, Pair, kt::Pair, "Pair", nullptr);
  // Each signature names its own holder, so both must say RawOwned for either constructor to yield
  // an owned object.
  QN_KIT_CTOR_SIG_HOLDER(0, RawOwned, &qn::kit::make<kt::Pair>);
  QN_KIT_CTOR_SIG_HOLDER(1, RawOwned, &qn::kit::make<kt::Pair, int32_t>);
  QN_KIT_CTOR_FAMILY(kit_ctor_sig_0, kit_ctor_sig_1);
  QN_KIT_FIELD(a);
  QN_KIT_END();
}

bool js_register_spine_SkeletonPoint(se::Object* ns) {
  QN_KIT_BEGIN(spine, SkeletonPoint, spine::SkeletonPoint, "SkeletonPoint", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(x);
  QN_KIT_FIELD(y);
  QN_KIT_END();
}

bool js_register_qn_Mixed(se::Object* ns) {
  // Mixin comes first in Mixed, so a Mixed address read as a Shape would land in the Mixin part.
  QN_KIT_BEGIN(qn, Mixed, kt::Mixed, "Mixed", js_qn_Shape_proto);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_METHOD(describe);  // a Shape member: the wrapper's pointer is not a Shape pointer
  QN_KIT_END();
}

bool js_register_qn_Tail(se::Object* ns) {
  // Shape is the first base here, so the inherited members can use the wrapper's pointer as it is.
  QN_KIT_BEGIN(qn, Tail, kt::Tail, "Tail", js_qn_Shape_proto);
  QN_KIT_BASE(kt::Shape);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_METHOD(describe);
  QN_KIT_END();
}

bool js_register_qn_Hidden(se::Object* ns) {
  QN_KIT_BEGIN(qn, Hidden, kt::Hidden, "Hidden", js_qn_Shape_proto);
  // tag sits in the Mixin part, so the value 5 comes back only when the pointer is to the whole
  // Hidden object, not to its Shape part.
  QN_KIT_METHOD(ownTag);
  QN_KIT_STATIC(make);
  QN_KIT_END();
}

namespace kt {

// Run register_all_kittest first, since all three classes take Shape's prototype as parent. The
// single results are dropped: true comes back even when a class is refused.
bool register_kittest_bases(se::Object* global) {
  se::Value holder;
  se::Object* ns = qn::kit::namespaceObject(global, "kt", &holder);
  js_register_qn_Mixed(ns);
  js_register_qn_Tail(ns);
  js_register_qn_Hidden(ns);
  return true;
}

// Order matters: Record goes before the Tag nested in it, and Shape before Square and Plate.
// Mixed, Tail and Hidden are left to register_kittest_bases.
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
  js_register_qn_Tally(ns);
  js_register_qn_Pair(ns);
  js_register_spine_SkeletonPoint(ns);
  js_register_qn_Surface(ns);
  js_register_qn_Plate(ns);
  js_register_qn_Box(ns);
  return true;
}

}  // namespace kt
