// qn::Value assignments and conversions, driven by a small program over four slots. Sources are often the
// target's own elements or itself (the aliasing cases copy-before-clear must survive); every step keeps a
// copy equal to the original, and the conversions read only what the tag holds.
#include <string>
#include <utility>

#include "FuzzSupport.h"
#include "base/Value.h"

namespace {

using qn::Value;

Value scalar(uint8_t b) {
  switch (b % 8) {
    case 0: return Value(static_cast<int>(b) - 128);
    case 1: return Value(static_cast<unsigned>(b) * 1000u);
    case 2: return Value(b / 3.0);
    case 3: return Value(b / 7.0F);
    case 4: return Value((b & 16) != 0);
    case 5: return Value(static_cast<unsigned char>(b));
    case 6: return Value(std::string(b % 5, static_cast<char>('a' + b % 26)));
    default: return Value();
  }
}

size_t nodes(const Value& v) {
  size_t n = 1;
  switch (v.getType()) {
    case Value::Type::VECTOR:
      for (const auto& e : v.asValueVector()) n += nodes(e);
      break;
    case Value::Type::MAP:
      for (const auto& e : v.asValueMap()) n += nodes(e.second);
      break;
    case Value::Type::INT_KEY_MAP:
      for (const auto& e : v.asIntKeyMap()) n += nodes(e.second);
      break;
    default:
      break;
  }
  return n;
}

Value* element(Value& v, uint8_t pick) {
  switch (v.getType()) {
    case Value::Type::VECTOR: {
      auto& list = v.asValueVector();
      return list.empty() ? nullptr : &list[pick % list.size()];
    }
    case Value::Type::MAP: {
      auto& map = v.asValueMap();
      if (map.empty()) return nullptr;
      auto it = map.begin();
      std::advance(it, pick % map.size());
      return &it->second;
    }
    case Value::Type::INT_KEY_MAP: {
      auto& map = v.asIntKeyMap();
      if (map.empty()) return nullptr;
      auto it = map.begin();
      std::advance(it, pick % map.size());
      return &it->second;
    }
    default:
      return nullptr;
  }
}

void convert(const Value& v) {
  (void)v.asByte();
  (void)v.asInt();
  (void)v.asUnsignedInt();
  (void)v.asFloat();
  (void)v.asDouble();
  (void)v.asBool();
  std::string s = v.asString();
  std::string d = v.getDescription();
  (void)v.isNumber();
  if (v.getType() == Value::Type::INTEGER) qn::fuzz::check(s == std::to_string(v.asInt()), "value: int as text", s);
  if (v.getType() == Value::Type::STRING) qn::fuzz::check(Value(s) == v, "value: text round trip");
}

}  // namespace

// Each instruction: one byte (low 4 bits the operation, bits 4-5 the target slot, bits 6-7 the source slot),
// then its operands.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qn::fuzz::Input in(data, size);
  Value slots[4];
  while (!in.empty()) {
    const uint8_t op = in.byte();
    Value& t = slots[(op >> 4) & 3];
    Value& s = slots[op >> 6];
    switch (op & 15) {
      case 0:  // append a scalar to the target's list
        if (t.getType() != Value::Type::VECTOR) t = qn::ValueVector{};
        t.asValueVector().push_back(scalar(in.byte()));
        break;
      case 1: {  // the target becomes a copy of one of its own elements
        uint8_t pick = in.byte();
        if (Value* e = element(t, pick)) {
          const Value expected(*e);
          t = *e;
          qn::fuzz::check(t == expected, "value: assigning an own element");
        }
        break;
      }
      case 2: {  // map entry
        std::string key(1, static_cast<char>('a' + in.byte() % 8));
        if (t.getType() != Value::Type::MAP) t = qn::ValueMap{};
        t.asValueMap()[key] = scalar(in.byte());
        break;
      }
      case 3: {  // int-keyed map entry
        int key = in.byte() % 8;
        if (t.getType() != Value::Type::INT_KEY_MAP) t = qn::ValueMapIntKey{};
        t.asIntKeyMap()[key] = scalar(in.byte());
        break;
      }
      case 4: {  // copy from another slot (or itself)
        const Value expected(s);
        t = s;
        qn::fuzz::check(t == expected, "value: copy assignment");
        break;
      }
      case 5: {  // move from another slot (or itself)
        const Value expected(s);
        t = std::move(s);
        if (&t != &s) qn::fuzz::check(t == expected && s.isNull(), "value: move assignment");
        break;
      }
      case 6:  // nest another slot (or itself) in the target's list
        if (t.getType() != Value::Type::VECTOR) t = qn::ValueVector{};
        t.asValueVector().push_back(s);
        break;
      case 7: {  // the typed assignments, from the value's own contents
        switch (in.byte() % 6) {
          case 0: t = t.asInt(); break;
          case 1: t = t.asDouble(); break;
          case 2: t = t.asBool(); break;
          case 3: t = t.asString(); break;
          case 4: t = t.asString().c_str(); break;
          default: t = t.asUnsignedInt(); break;
        }
        break;
      }
      case 8: {  // the target takes one of its own elements by move
        if (Value* e = element(t, in.byte())) {
          const Value expected(*e);
          t = std::move(*e);
          qn::fuzz::check(t == expected, "value: moving an own element");
        }
        break;
      }
      case 9:
        convert(t);
        break;
      case 10: {  // container assignments, possibly of the target's own container
        const Value expected(s);
        if (s.getType() == Value::Type::VECTOR) {
          t = s.asValueVector();
        } else if (s.getType() == Value::Type::MAP) {
          t = s.asValueMap();
        } else if (s.getType() == Value::Type::INT_KEY_MAP) {
          t = s.asIntKeyMap();
        } else {
          break;
        }
        qn::fuzz::check(t == expected, "value: container assignment");
        break;
      }
      case 11:
        t.clear();
        qn::fuzz::check(t.isNull(), "value: clear");
        break;
      default: {  // a copy constructed from the target equals it and describes itself the same
        Value copy(t);
        qn::fuzz::check(copy == t && copy.getDescription() == t.getDescription(), "value: copy construction");
        break;
      }
    }
    // Nesting a slot in itself doubles it: keep programs small.
    if (nodes(t) > 4096) t.clear();
  }
  for (const Value& v : slots) convert(v);
  return 0;
}
