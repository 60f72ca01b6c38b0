/*
 * Converts between typed material properties and the float words of uniform blocks, choosing a
 * reader, writer or validator by shader data type. The functions are collected in maps, and the
 * reader and writer maps are then flattened into arrays for lookup by type value. Integers are
 * stored as converted floats, not as raw bits. The lower part supplies reset values, texture names
 * and helpers that merge macro records and turn macro values into booleans or text. Writers and
 * validators must accept the same property kinds, or a value could pass validation and then store
 * nothing.
 */
#include "renderer/core/PassUtils.h"

#include <array>
#include <cstring>

#include "base/Log.h"

namespace qn {

namespace v2 = boost::variant2;
using gfx::Type;

namespace {

// Gives a pointer to the held value, or null when the property holds another kind; the writers and
// validators rest on this test.
template <typename T>
const T* as(const MaterialProperty& p) {
  return v2::get_if<T>(&p);
}

// n counts 32-bit words, not bytes, and the two ranges must not overlap.
void copyWords(float* dst, const float* src, uint32_t n) { std::memcpy(dst, src, n * sizeof(float)); }

// Readers ----------------------------------------------------------------------------------------------
void readUnknown(const float* /*w*/, MaterialProperty& /*out*/, uint32_t /*i*/) {
  QN_LOG_ERROR_AT("renderer/core/PassUtils", __LINE__, "type2reader unknown type");
}
// Block words are floats, so the cast drops any fraction: 2.9 reads as 2.
void readInt(const float* w, MaterialProperty& out, uint32_t i) { out = static_cast<int32_t>(w[i]); }
void readFloat(const float* w, MaterialProperty& out, uint32_t i) { out = w[i]; }
void readVec2(const float* w, MaterialProperty& out, uint32_t i) { out = Vec2(w[i], w[i + 1]); }
void readVec3(const float* w, MaterialProperty& out, uint32_t i) { out = Vec3(w[i], w[i + 1], w[i + 2]); }
void readVec4(const float* w, MaterialProperty& out, uint32_t i) {
  out = Vec4(w[i], w[i + 1], w[i + 2], w[i + 3]);
}
// Takes nine consecutive words with no padding between columns, so w[i] to w[i + 8] must exist.
void readMat3(const float* w, MaterialProperty& out, uint32_t i) {
  Mat3 m;
  copyWords(m.m, w + i, 9);
  out = m;
}
// Needs sixteen consecutive words starting at i.
void readMat4(const float* w, MaterialProperty& out, uint32_t i) {
  Mat4 m;
  copyWords(m.m, w + i, 16);
  out = m;
}

// Writers ----------------------------------------------------------------------------------------------
void writeUnknown(float* /*w*/, const MaterialProperty& /*v*/, uint32_t /*i*/) {
  QN_LOG_ERROR_AT("renderer/core/PassUtils", __LINE__, "type2writer unknown type");
}
// Stores the number as a float, the form readInt expects: 3 becomes 3.0. Whole numbers are exact
// up to 16777216 in size. A float property is ignored here, unlike the reverse case in writeFloat.
void writeInt(float* w, const MaterialProperty& v, uint32_t i) {
  if (const auto* n = as<int32_t>(v)) w[i] = static_cast<float>(*n);
}
// Accepts an integer property as well, so a whole number given for a float uniform is converted
// rather than ignored.
void writeFloat(float* w, const MaterialProperty& v, uint32_t i) {
  if (const auto* n = as<int32_t>(v)) {
    w[i] = static_cast<float>(*n);
  } else if (const auto* f = as<float>(v)) {
    w[i] = *f;
  }
}
void writeVec2(float* w, const MaterialProperty& v, uint32_t i) {
  if (const auto* p = as<Vec2>(v)) {
    w[i] = p->x;
    w[i + 1] = p->y;
  }
}
// Touches exactly three words; a fourth word at i + 3 keeps its value.
void writeVec3(float* w, const MaterialProperty& v, uint32_t i) {
  if (const auto* p = as<Vec3>(v)) {
    w[i] = p->x;
    w[i + 1] = p->y;
    w[i + 2] = p->z;
  }
}
void writeVec4(float* w, const MaterialProperty& v, uint32_t i) {
  if (const auto* p = as<Vec4>(v)) {
    w[i] = p->x;
    w[i + 1] = p->y;
    w[i + 2] = p->z;
    w[i + 3] = p->w;
  }
}
// Takes three property kinds for four floats. Colour channels are bytes and are scaled to the
// range 0 to 1: (255, 51, 0, 255) is stored as 1, 0.2, 0, 1. The kind is not recorded in the
// words, so readVec4 later gives back a Vec4 whichever kind was written.
void writeFloat4(float* w, const MaterialProperty& v, uint32_t i) {
  if (const auto* p = as<Vec4>(v)) {
    w[i] = p->x;
    w[i + 1] = p->y;
    w[i + 2] = p->z;
    w[i + 3] = p->w;
  } else if (const auto* q = as<Quaternion>(v)) {
    w[i] = q->x;
    w[i + 1] = q->y;
    w[i + 2] = q->z;
    w[i + 3] = q->w;
  } else if (const auto* c = as<Color>(v)) {
    w[i] = static_cast<float>(c->r) / 255.F;
    w[i + 1] = static_cast<float>(c->g) / 255.F;
    w[i + 2] = static_cast<float>(c->b) / 255.F;
    w[i + 3] = static_cast<float>(c->a) / 255.F;
  }
}
// Copies nine words as they lie in memory, the mirror of readMat3.
void writeMat3(float* w, const MaterialProperty& v, uint32_t i) {
  if (const auto* m = as<Mat3>(v)) copyWords(w + i, m->m, 9);
}
void writeMat4(float* w, const MaterialProperty& v, uint32_t i) {
  if (const auto* m = as<Mat4>(v)) copyWords(w + i, m->m, 16);
}

// Validators -------------------------------------------------------------------------------------------
bool validateUnknown(const MaterialProperty& /*v*/) {
  // Logs and rejects, so an unknown type cannot be mistaken for a valid property.
  QN_LOG_ERROR_AT("renderer/core/PassUtils", __LINE__, "type2validator unknown type");
  return false;
}
bool validateInt(const MaterialProperty& v) { return as<int32_t>(v) != nullptr; }
// Accepts the same two kinds as writeFloat; change both together.
bool validateFloat(const MaterialProperty& v) { return as<float>(v) != nullptr || as<int32_t>(v) != nullptr; }
bool validateVec2(const MaterialProperty& v) { return as<Vec2>(v) != nullptr; }
bool validateVec3(const MaterialProperty& v) { return as<Vec3>(v) != nullptr; }
bool validateVec4(const MaterialProperty& v) { return as<Vec4>(v) != nullptr; }
// Mirrors writeFloat4, which can store each of these three kinds.
bool validateFloat4(const MaterialProperty& v) {
  return as<Vec4>(v) != nullptr || as<Color>(v) != nullptr || as<Quaternion>(v) != nullptr;
}
bool validateMat3(const MaterialProperty& v) { return as<Mat3>(v) != nullptr; }
bool validateMat4(const MaterialProperty& v) { return as<Mat4>(v) != nullptr; }

// Builds a lookup map from a literal list. A type listed twice would keep its first entry, since
// insert does not replace.
template <typename F>
std::unordered_map<Type, F, GFXTypeHash> makeTable(std::initializer_list<std::pair<const Type, F>> entries) {
  std::unordered_map<Type, F, GFXTypeHash> map;
  map.max_load_factor(1.0F);
  map.insert(entries);
  return map;
}

}  // namespace

// The integer vector types share the readers of the float vectors, so they yield Vec2, Vec3 or
// Vec4 with float components; only the scalar INT yields an integer.
const std::unordered_map<Type, GFXTypeReaderCallback, GFXTypeHash> type2reader =
    makeTable<GFXTypeReaderCallback>({{Type::UNKNOWN, readUnknown},
                                      {Type::INT, readInt},
                                      {Type::INT2, readVec2},
                                      {Type::INT3, readVec3},
                                      {Type::INT4, readVec4},
                                      {Type::FLOAT, readFloat},
                                      {Type::FLOAT2, readVec2},
                                      {Type::FLOAT3, readVec3},
                                      {Type::FLOAT4, readVec4},
                                      {Type::MAT3, readMat3},
                                      {Type::MAT4, readMat4}});

// INT4 uses the plain Vec4 writer, while FLOAT4 uses the one that also takes colours and
// quaternions. A new type needs an entry in all three maps.
const std::unordered_map<Type, GFXTypeWriterCallback, GFXTypeHash> type2writer =
    makeTable<GFXTypeWriterCallback>({{Type::UNKNOWN, writeUnknown},
                                      {Type::INT, writeInt},
                                      {Type::INT2, writeVec2},
                                      {Type::INT3, writeVec3},
                                      {Type::INT4, writeVec4},
                                      {Type::FLOAT, writeFloat},
                                      {Type::FLOAT2, writeVec2},
                                      {Type::FLOAT3, writeVec3},
                                      {Type::FLOAT4, writeFloat4},
                                      {Type::MAT3, writeMat3},
                                      {Type::MAT4, writeMat4}});

// Row by row this has to agree with type2writer on the accepted property kinds.
const std::unordered_map<Type, GFXTypeValidatorCallback, GFXTypeHash> type2validator =
    makeTable<GFXTypeValidatorCallback>({{Type::UNKNOWN, validateUnknown},
                                         {Type::INT, validateInt},
                                         {Type::INT2, validateVec2},
                                         {Type::INT3, validateVec3},
                                         {Type::INT4, validateVec4},
                                         {Type::FLOAT, validateFloat},
                                         {Type::FLOAT2, validateVec2},
                                         {Type::FLOAT3, validateVec3},
                                         {Type::FLOAT4, validateFloat4},
                                         {Type::MAT3, validateMat3},
                                         {Type::MAT4, validateMat4}});

namespace {
// Spreads a map over 64 slots indexed by type value. Slots without an entry stay null because the
// array is value-initialised, and a type value of 64 or more is left out, so callers must check
// both range and null.
template <typename F, typename Map>
std::array<F, 64> flatten(const Map& map) {
  std::array<F, 64> table{};
  for (const auto& e : map) {
    const auto t = static_cast<uint32_t>(e.first);
    if (t < 64) table[t] = e.second;
  }
  return table;
}
// Statics in one source file are initialised in order of definition, so these arrays must stay
// below the maps they are built from. Code in other source files must not use the tables during
// its own static initialisation.
const std::array<GFXTypeWriterCallback, 64> writerTable = flatten<GFXTypeWriterCallback>(type2writer);
const std::array<GFXTypeReaderCallback, 64> readerTable = flatten<GFXTypeReaderCallback>(type2reader);
}  // namespace

const GFXTypeWriterCallback* const type2writerTable = writerTable.data();
const GFXTypeReaderCallback* const type2readerTable = readerTable.data();

// Returns references to function-local statics, which stay valid and shared for the whole run. The
// matrix case is an identity with ones at words 0, 5, 10 and 15. Types without a case get a single
// zero, which is enough because the caller repeats the words over the uniform.
const std::vector<float>& getDefaultValuesForType(Type type) {
  static const std::vector<float> two{0.F, 0.F};
  static const std::vector<float> four{0.F, 0.F, 0.F, 0.F};
  static const std::vector<float> mat4{1.F, 0.F, 0.F, 0.F, 0.F, 1.F, 0.F, 0.F,
                                       0.F, 0.F, 1.F, 0.F, 0.F, 0.F, 0.F, 1.F};
  static const std::vector<float> one{0.F};
  switch (static_cast<uint32_t>(type)) {
    case 2:
    case 6:
    case 10:
    case 14:
      return two;
    case 4:
    case 8:
    case 12:
    case 16:
      return four;
    case 25:
      return mat4;
    default:
      return one;
  }
}

std::string getDefaultTextureName(Type type) {
  return type == Type::SAMPLER_CUBE ? "default-cube-texture" : "default-texture";
}

std::string getTextureNameSuffix(Type type) {
  switch (type) {
    case Type::SAMPLER2D:
      return "-texture";
    case Type::SAMPLER2D_ARRAY:
      return "-array-texture";
    case Type::SAMPLER3D:
      return "-3d-texture";
    case Type::SAMPLER_CUBE:
      return "-cube-texture";
    default:
      return "-unknown";
  }
}

bool mergeMacroRecord(MacroRecord& target, const MacroRecord& source) {
  bool changed = false;
  for (const auto& entry : source) {
    auto slot = target[entry.first];  // writes go through the record
    // Skipping equal entries keeps the result false when nothing differs; PassInstance::tryCompile
    // uses that to avoid a needless compile.
    if (slot == entry.second) continue;  // same kind and value (two empty values are equal)
    slot = entry.second;
    changed = true;
  }
  return changed;
}

// Uses only as many leading values as the type needs: FLOAT3 with 1, 2, 3, 9 gives (1, 2, 3),
// while FLOAT3 with two values gives an empty property. Integer types have no case and also come
// back empty.
MaterialProperty makeMaterialProperty(Type type, const std::vector<float>& v) {
  auto need = [&](size_t n) { return v.size() >= n; };
  switch (type) {
    case Type::FLOAT:
      if (need(1)) return v[0];
      break;
    case Type::FLOAT2:
      if (need(2)) return Vec2(v[0], v[1]);
      break;
    case Type::FLOAT3:
      if (need(3)) return Vec3(v[0], v[1], v[2]);
      break;
    case Type::FLOAT4:
      if (need(4)) return Vec4(v[0], v[1], v[2], v[3]);
      break;
    case Type::MAT3:
      if (need(9)) {
        Mat3 m;
        copyWords(m.m, v.data(), 9);
        return m;
      }
      break;
    case Type::MAT4:
      if (need(16)) {
        Mat4 m;
        copyWords(m.m, v.data(), 16);
        return m;
      }
      break;
    default:
      break;
  }
  // Too few values is malformed effect data: an empty property writes nothing.
  return {};
}

// For text only the exact word "true" counts, so the string "1" is false while the integer 1 is
// true. An empty value is false.
bool macroValueAsBool(const MacroValue& value) {
  if (const auto* i = v2::get_if<int32_t>(&value)) return *i != 0;
  if (const auto* b = v2::get_if<bool>(&value)) return *b;
  if (const auto* s = v2::get_if<std::string>(&value)) return *s == "true";
  return false;
}

// A boolean becomes 1 or 0, so true and the integer 1 give the same text. ProgramLib relies on
// this text when it matches macros against shader names.
std::string macroValueAsString(const MacroValue& value) {
  if (const auto* i = v2::get_if<int32_t>(&value)) return std::to_string(*i);
  if (const auto* b = v2::get_if<bool>(&value)) return *b ? "1" : "0";
  if (const auto* s = v2::get_if<std::string>(&value)) return *s;
  return {};
}

}  // namespace qn
