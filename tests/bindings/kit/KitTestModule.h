#pragma once
// A small module written with the binding kit, used by the kit's tests and benchmarks: records with a
// nested record and lists, reference-counted engine classes with a parent, an overload family with
// defaults, statics, and classes constructed from script with each holder kind.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/RefCounted.h"
#include "base/Value.h"
#include "base/std/any.h"
#include "core/data/Object.h"
#include "core/script/ArrayBuffer.h"
#include "math/Vec3.h"
#include "spine/SkeletonPoint.h"

namespace se {
class Object;
}

namespace kt {

enum class Mode : int32_t { Off = 0, On = 1, Auto = 2 };
enum class Flags : uint32_t { None = 0, High = 0x80000000U };

struct Inner {
  float x{0.F};
  std::string label{"inner"};
  static int live;
  Inner() { ++live; }
  Inner(const Inner& o) : x(o.x), label(o.label) { ++live; }
  Inner& operator=(const Inner&) = default;
  ~Inner() { --live; }
};

class Shape;
struct Owned;

struct Record {
  // A class nested in another: reached from script as kt.Record.Tag.
  struct Tag {
    int32_t v{1};
  };

  int32_t id{0};
  std::string name;
  Inner inner;
  std::vector<Inner> items;
  std::vector<uint32_t> ids;
  Mode mode{Mode::Off};
  Flags flags{Flags::None};
  bool flag{false};
  std::string keywordSwitch;
  uint64_t big{0};
  qn::Vec3 pos;
  std::unordered_map<std::string, int32_t> scores;
  std::function<void(int32_t, const std::string&)> onEvent;
  qn::IntrusivePtr<Shape> shape;
  std::optional<std::string> note;
  std::array<int32_t, 4> quad{{0, 0, 0, 0}};
  std::unordered_map<std::string, std::string> tags;
  std::function<bool(int32_t, int32_t)> compare;

  float sum() const;
  // Asks the script comparison (false without one).
  bool less(int32_t a, int32_t b) const { return compare ? compare(a, b) : false; }
  bool fire(int32_t n) {
    if (!onEvent) return false;
    onEvent(n, name);
    return true;
  }
  Inner getInner() const { return inner; }
  // Type-erased native data: scripts cannot be given it.
  qnstd::any payload() const { return qnstd::any(id); }
  Inner& innerRef() { return inner; }
  // A reference into a list: bound as a copy, since the list may move its storage.
  Inner& itemAt(int32_t i) { return items.at(static_cast<size_t>(i)); }
  // The same reference bound as a live view: it detaches when the list is replaced.
  Inner& itemView(int32_t i) { return items.at(static_cast<size_t>(i)); }
  std::optional<Inner> extra;
  // A view of the optional's value: it detaches when the optional is emptied or replaced.
  Inner& extraView() {
    if (!extra) extra.emplace();
    return *extra;
  }
};

// Reference-counted engine objects: a base with a virtual member and a subclass overriding it.
class Shape : public qn::QNObject {
 public:
  static int live;
  Shape() { ++live; }
  ~Shape() override { --live; }
  virtual std::string describe() const { return "shape"; }
  int32_t getSides() const { return _sides; }
  void setSides(int32_t n) { _sides = n; }
  // Same object twice: the script side sees one wrapper.
  Shape* self() { return this; }

 protected:
  int32_t _sides{0};
};

// A subclass without a script class of its own: script sees it as a Shape.
class Circle final : public Shape {
 public:
  std::string describe() const override { return "circle"; }
};

// Reference counted, but constructed from script with the shared holder: its wrappers hold no reference
// of their own, so they cannot hand one on.
class Plate final : public Shape {};

class Square final : public Shape {
 public:
  Square() { _sides = 4; }
  std::string describe() const override { return "square"; }
  float area(float side) const { return side * side; }
};

// Not reference counted and never constructed from script: handed out by address.
struct Handle {
  int32_t value{7};
};

// A record with an untyped handle (a window, an outside resource) and a 64-bit counter.
struct Surface {
  void* window{nullptr};
  uint64_t frames{0};
  int32_t id{0};
};

class Calc {
 public:
  static int live;
  static int versionCalls;
  Calc() { ++live; }
  explicit Calc(int32_t start) : _total(start) { ++live; }
  Calc(const Calc& o) : _total(o._total) { ++live; }
  ~Calc() { --live; }

  int32_t add(int32_t a, int32_t b = 10) { return _total += a + b; }
  int32_t add(const std::string& s) { return _total += static_cast<int32_t>(s.size()); }
  int32_t total() const { return _total; }
  void _reset() { _total = 0; }  // NOLINT: script name with a leading underscore
  float scale(float f) const { return f * 2.F; }
  std::string echo(const std::string& s) const { return s; }
  bool truthy(bool b) const { return b; }
  uint32_t unsignedOf(uint32_t v) const { return v; }
  int32_t signedOf(int32_t v) const { return v; }
  Mode modeOf(Mode m) const { return m; }
  int32_t takeShape(Shape* s) const { return s ? s->getSides() : -1; }
  // An array of pointers with its count beside it.
  int32_t countSides(Shape* const* shapes, uint32_t count) const {
    int32_t n = 0;
    for (uint32_t i = 0; shapes != nullptr && i < count; ++i) n += shapes[i] != nullptr ? shapes[i]->getSides() : 0;
    return n;
  }
  int32_t takeRecord(const Record& r) const { return r.id; }
  // Every field of a record taken by value, as text (fires its event callback, when set, with 7).
  std::string describeRecord(Record r) const;
  uint32_t sumList(const std::vector<uint32_t>& v) const;
  // Reads two floats from whatever buffer memory the script passed (-1 for a null pointer).
  float firstTwo(const float* data) const { return data != nullptr ? data[0] + data[1] : -1.F; }
  Handle* handle() { return &_handle; }
  static int32_t version() {
    ++versionCalls;
    return 3;
  }
  static Shape* makeSquare();
  static Shape* makeCircle();
  // A factory: script owns what it returns.
  static Owned* makeOwned(int32_t n);
  // Not a factory: the engine keeps this one.
  static Owned* keptOwned();
  // The engine's own calculator, handed out by address (a raw reference, not a shared holder).
  static Calc* shared();
  // One more owner for the call: the count of owners and the total.
  int32_t owners(std::shared_ptr<const Calc> other) const {
    return other ? static_cast<int32_t>(other.use_count()) * 1000 + other->total() : -1;
  }
  // An accessor pair whose setter counts its calls (a refused value never reaches it).
  const std::string& getLabel() const { return _label; }
  void setLabel(const std::string& l) {
    _label = l;
    ++labelSets;
  }
  int32_t labelSets{0};
  // Lists handed to script: bound objects by pointer (a Square with a class of its own, null, a Circle seen
  // as a Shape) and by intrusive reference, nested lists, text and flags.
  std::vector<Shape*> shapeList();
  const std::vector<qn::IntrusivePtr<Shape>>& heldShapes();
  std::vector<std::vector<int32_t>> grid() const { return {{1, 2}, {}, {3}}; }
  std::vector<std::string> words() const { return {"one", "", "three"}; }
  std::vector<bool> bits() const { return {true, false, true}; }
  static int32_t pick(int32_t a) { return a; }
  static int32_t pick(int32_t a, int32_t b) { return a * b; }

 private:
  int32_t _total{0};
  std::string _label;
  Handle _handle;
  std::vector<qn::IntrusivePtr<Shape>> _shapes;
};

// Constructed from script with a raw-reference holder that owns it.
struct Owned {
  static int live;
  int32_t n{0};
  Owned() { ++live; }
  explicit Owned(int32_t v) : n(v) { ++live; }
  ~Owned() { --live; }
};

// Members whose types have conversions of their own in the shared conversion unit.
struct Store {
  qn::ValueMap map;
  std::vector<uint8_t> bytes;
  qn::IntrusivePtr<qn::ArrayBuffer> buffer;
  int32_t anyCalls{0};

  uint32_t byteSum(const std::vector<uint8_t>& b) const {
    uint32_t s = 0;
    for (uint8_t x : b) s += x;
    return s;
  }
  uint32_t mapSize(const qn::ValueMap& m) const { return static_cast<uint32_t>(m.size()); }
  // Never reached from script: a type-erased argument does not convert.
  void takeAny(qnstd::any) { ++anyCalls; }
  void keep(qn::IntrusivePtr<qn::ArrayBuffer> b) { buffer = std::move(b); }
  qn::ArrayBuffer* rawBuffer() const { return buffer.get(); }
  qn::IntrusivePtr<qn::ArrayBuffer> keptBuffer() const { return buffer; }
  // A holder that has no script buffer behind it.
  void keepEmptyHolder() { buffer = new qn::ArrayBuffer(); }
  spine::SkeletonPoint mid(const spine::SkeletonPoint& a, const spine::SkeletonPoint& b) const {
    return {(a.x + b.x) / 2.F, (a.y + b.y) / 2.F};
  }
};

// A record whose first field is another record: two script objects share an address, one per class.
struct Box {
  Inner inner;
  int32_t n{0};
};

// Constructed by a factory without parameters.
struct Plain {
  static int live;
  Plain() { ++live; }
  ~Plain() { --live; }
};

// Bound as the script class "Counter": its member bindings are named by that token, its constructor and
// finaliser by the native one.
struct Tally {
  Tally() = default;
  explicit Tally(int32_t start) : count(start) {}
  int32_t count{0};
  int32_t bump(int32_t by) { return count += by; }
  static int32_t zero() { return 0; }
};

// An overloaded constructor whose signatures name the raw-owned holder.
struct Pair {
  static int live;
  int32_t a{0};
  Pair() { ++live; }
  explicit Pair(int32_t v) : a(v) { ++live; }
  ~Pair() { --live; }
};

// Base placement: a bound base that is not the first base, and one that is.
struct Mixin {
  int64_t tag{5};
  virtual ~Mixin() = default;
};
class Mixed : public Mixin, public Shape {};
class Tail : public Shape, public Mixin {};
// Bound without naming its base anywhere, so its registration cannot see the placement; handed out as a
// Shape pointer.
class Hidden : public Mixin, public Shape {
 public:
  int64_t ownTag() const { return tag; }
  static Shape* make();
};

bool register_all_kittest(se::Object* global);
// Registers Mixed (refused: its bound base Shape is not first) and Tail.
bool register_kittest_bases(se::Object* global);

}  // namespace kt
