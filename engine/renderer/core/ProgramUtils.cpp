/*
 * Derives everything that tells one shader variant from another out of a template's define list
 * and a record of macro values. copyFrom and then populateMacros prepare the template; the key,
 * define, attribute and naming functions afterwards read it without changing it. They share the
 * bit offsets and mappers that populateMacros sets, and getVariantKey skips a define without a
 * mapper, so populateMacros has to run before a key is built. Values whose mapped number does not
 * pin down their source text go into the key in raw form as well.
 */
#include "renderer/core/ProgramUtils.h"

#include <cmath>
#include <cstdio>

#include "base/Log.h"
#include "renderer/core/PassUtils.h"
#include "renderer/gfx-base/GFXDef.h"

namespace qn {

namespace v2 = boost::variant2;

// Copies field by field because defines here is a separate, richer list that hides the base one,
// which stays as it was. populateMacros must follow, to give the new defines their offsets and
// mappers.
void IProgramInfo::copyFrom(const IShaderInfo& o) {
  name = o.name;
  hash = o.hash;
  glsl4 = o.glsl4;
  glsl3 = o.glsl3;
  glsl1 = o.glsl1;
  builtins = o.builtins;
  defines.resize(o.defines.size());
  for (size_t i = 0; i < o.defines.size(); ++i) {
    // Mapper and offset stay until populateMacros rewrites them.
    IDefineRecord& d = defines[i];
    d.name = o.defines[i].name;
    d.type = o.defines[i].type;
    d.range = o.defines[i].range;
    d.options = o.defines[i].options;
    d.defaultVal = o.defines[i].defaultVal;
  }
  blocks = o.blocks;
  samplerTextures = o.samplerTextures;
  attributes = o.attributes;
  samplers = o.samplers;
  textures = o.textures;
  buffers = o.buffers;
  images = o.images;
  subpassInputs = o.subpassInputs;
  descriptors = o.descriptors;
}

namespace {

// Bits needed to tell n values apart, at least one: 2 gives 1, 3 and 4 give 2, 5 gives 3.
int32_t bitCount(double n) { return static_cast<int32_t>(std::ceil(std::log2(std::max(2.0, n)))); }

// The value's distance from the range's start, exact (a value far outside the range, or a range spanning
// most of int32, is further than an int32 can say).
int64_t numberOffset(const std::vector<int32_t>& range, const MacroValue& v) {
  if (const auto* i = v2::get_if<int32_t>(&v)) return static_cast<int64_t>(*i) - range[0];
  if (const auto* b = v2::get_if<bool>(&v)) return static_cast<int64_t>(*b ? 1 : 0) - range[0];
  // A string or empty value lands on the same 0 as the range's start, which is why
  // identifiesSource rejects these kinds for numbers.
  return 0;
}

// The offset as key bits: taken modulo 2^32, which keeps distinct values distinct and in-range values as
// they were.
int32_t mapNumber(const std::vector<int32_t>& range, const MacroValue& v) {
  return static_cast<int32_t>(static_cast<uint32_t>(numberOffset(range, v)));
}

// An unknown string maps one past the last index. With four options that is 4, which needs a third
// bit although the define owns two, so such a key relies on the raw text that identifiesSource
// asks for.
int32_t mapString(const std::vector<std::string>& options, const MacroValue& v) {
  if (const auto* s = v2::get_if<std::string>(&v)) {
    for (size_t i = 0; i < options.size(); ++i) {
      if (options[i] == *s) return static_cast<int32_t>(i);
    }
    return static_cast<int32_t>(options.size());
  }
  return 0;
}

int32_t mapBool(const MacroValue& v) {
  if (const auto* i = v2::get_if<int32_t>(&v)) return *i != 0 ? 1 : 0;
  if (const auto* b = v2::get_if<bool>(&v)) return *b ? 1 : 0;
  // Whatever its content, a string maps to 1, even "false".
  if (v2::holds_alternative<std::string>(v)) return 1;
  return 0;
}

// Whether the value's "#define" text is the one its mapped value stands for. Values that are not (a
// boolean define given a string other than "true", a number outside its range or not a number, a string
// outside the options) would share the key of another variant whose source differs.
bool identifiesSource(const IDefineRecord& def, const MacroValue& v) {
  if (def.type == "boolean") {
    const auto* s = v2::get_if<std::string>(&v);
    return s == nullptr || *s == "true";
  }
  if (def.type == "number") {
    // With fewer than two bounds the mapper gives 0 for every value, so the mapped number says
    // nothing about the text.
    if (!def.range || def.range->size() < 2) return false;
    if (!v2::holds_alternative<int32_t>(v) && !v2::holds_alternative<bool>(v)) return false;
    const int64_t mapped = numberOffset(*def.range, v);
    // Both ends of the range count as inside: for [1, 4] the value 4 has distance 3 and passes, 5
    // has distance 4 and does not.
    return mapped >= 0 && mapped <= static_cast<int64_t>((*def.range)[1]) - (*def.range)[0];
  }
  if (def.type == "string") {
    const auto* s = v2::get_if<std::string>(&v);
    if (s == nullptr || !def.options) return false;
    return static_cast<size_t>(mapString(*def.options, v)) < def.options->size();
  }
  return true;
}

// The raw value, tagged by kind, for keys of records that do not identify their source.
void appendRaw(std::string& out, const IDefineRecord& def, const MacroValue& v) {
  // The kind letter keeps values of equal text apart: for a define N the string "2" gives ~N=s2
  // and the integer gives ~N=i2.
  out += '~';
  out += def.name;
  out += '=';
  if (const auto* s = v2::get_if<std::string>(&v)) {
    out += 's';
    out += *s;
  } else if (const auto* i = v2::get_if<int32_t>(&v)) {
    out += 'i';
    out += std::to_string(*i);
  } else if (const auto* b = v2::get_if<bool>(&v)) {
    out += *b ? "b1" : "b0";
  } else {
    out += 'e';
  }
}

}  // namespace

namespace render {

// Lays the defines end to end. A boolean takes bit 0, a number with range [1, 4] has four values
// and takes bits 1 and 2, and the next define starts at offset 3. A define of another type gets no
// mapper here but still takes one bit.
void populateMacros(IProgramInfo& tmpl) {
  int32_t total = 0;
  for (auto& def : tmpl.defines) {
    int32_t bits = 1;
    if (def.type == "number") {
      const auto& range = def.range.value();  // absent: the logic error of malformed effect data
      // The mapper captures its own copy, so it stays valid when copyFrom later rewrites the
      // define or the list reallocates.
      const std::vector<int32_t> copy = range;
      // Subtracted as double, since the width of a range over most of int32 does not fit an int32.
      const double span = (copy.size() >= 2 ? static_cast<double>(copy[1]) - copy[0] : 0.0);
      bits = bitCount(span + 1);
      def.mapper = [copy](const MacroValue& v) { return copy.size() >= 2 ? mapNumber(copy, v) : 0; };
    } else if (def.type == "string") {
      const auto& options = def.options.value();
      bits = bitCount(static_cast<double>(options.size()));
      const std::vector<std::string> copy = options;
      def.mapper = [copy](const MacroValue& v) { return mapString(copy, v); };
    } else if (def.type == "boolean") {
      def.mapper = mapBool;
    }
    def.offset = total;
    total += bits;
  }
  // Past 31 bits getVariantKey stops packing into one word and writes each define as text.
  if (total > 31) tmpl.uber = true;
  tmpl.constantMacros.clear();
  for (const auto& stat : tmpl.builtins.statistics) {
    tmpl.constantMacros += "#define " + stat.first + " " + std::to_string(stat.second) + "\n";
  }
}

}  // namespace render

// Packs each handle, from the top bit down, as type (6 bits), binding (6), count (8) and offset
// (12). The masks stop a large value from spilling into its neighbour by dropping its upper bits.
// Should two uniforms share a name, the later one wins, and sampler textures come after block
// members.
std::unordered_map<std::string, uint32_t> genHandles(const IProgramInfo& tmpl) {
  std::unordered_map<std::string, uint32_t> handles;
  handles.max_load_factor(1.0F);
  for (const auto& block : tmpl.blocks) {
    uint32_t offset = 0;
    for (const auto& m : block.members) {
      const auto type = static_cast<uint32_t>(m.type);
      handles[m.name] = type << 26 | (block.binding & 63U) << 20 | (m.count & 255U) << 12 | (offset & 4095U);
      // Offsets count 32-bit words, not bytes: a 16-byte type with count 3 moves the next member
      // on by 12.
      offset += m.count * (gfx::getTypeSize(m.type) / 4);
    }
  }
  for (const auto& s : tmpl.samplerTextures) {
    handles[s.name] = static_cast<uint32_t>(s.type) << 26 | (s.binding & 63U) << 20 | (s.count & 255U) << 12;
  }
  return handles;
}

// Must pack exactly like the template overload, or one uniform would get different handles
// depending on which description it came from.
std::unordered_map<std::string, uint32_t> genHandles(const gfx::ShaderInfo& shaderInfo) {
  std::unordered_map<std::string, uint32_t> handles;
  handles.max_load_factor(1.0F);
  for (const auto& block : shaderInfo.blocks) {
    uint32_t offset = 0;
    for (const auto& m : block.members) {
      const auto type = static_cast<uint32_t>(m.type);
      handles[m.name] = type << 26 | (block.binding & 63U) << 20 | (m.count & 255U) << 12 | (offset & 4095U);
      offset += m.count * (gfx::getTypeSize(m.type) / 4);
    }
  }
  for (const auto& s : shaderInfo.samplerTextures) {
    handles[s.name] = static_cast<uint32_t>(s.type) << 26 | (s.binding & 63U) << 20 | (s.count & 255U) << 12;
  }
  return handles;
}

// For a boolean at offset 0 and a number with range [1, 4] at offset 1, the values true and 3 give
// 1 | 2 << 1 = 5, so the key is "5|" plus the hash. With 9 instead of 3 the raw part joins in:
// "11~N=i9|" plus the hash.
std::string getVariantKey(const IProgramInfo& tmpl, const MacroRecord& defines) {
  std::string key;
  std::string raw;  // values that do not identify their source, so their variants get keys of their own
  if (!tmpl.uber) {
    uint32_t bits = 0;
    for (const auto& def : tmpl.defines) {
      if (!def.mapper) continue;
      auto it = defines.find(def.name);
      // A missing macro leaves its bits at zero, the same as false, the range's start or the first
      // option, which are the values prepareDefines falls back to.
      if (it == defines.end()) continue;
      bits |= static_cast<uint32_t>(def.mapper(it->second)) << (static_cast<uint32_t>(def.offset) & 31U);
      if (!identifiesSource(def, it->second)) appendRaw(raw, def, it->second);
    }
    char hex[16];
    std::snprintf(hex, sizeof(hex), "%x", bits);
    key = hex;
    key += raw;
    key += '|';
  } else {
    for (const auto& def : tmpl.defines) {
      if (!def.mapper) continue;
      auto it = defines.find(def.name);
      if (it == defines.end()) continue;
      // Here a missing macro leaves no trace, while one set to its default does, so the two get
      // different keys.
      key += std::to_string(def.offset);
      key += std::to_string(def.mapper(it->second));
      if (!identifiesSource(def, it->second)) appendRaw(key, def, it->second);
      key += '|';
    }
  }
  key += std::to_string(tmpl.hash);
  return key;
}

// Gives one entry per define, in the order of defList; macros in the record that the list does not
// know are ignored.
std::vector<IMacroInfo> prepareDefines(const MacroRecord& records, const std::vector<IDefineRecord>& defList) {
  std::vector<IMacroInfo> macros;
  macros.reserve(defList.size());
  for (const auto& def : defList) {
    auto it = records.find(def.name);
    const bool present = it != records.end();
    std::string value;
    if (def.type == "boolean") {
      value = present && macroValueAsBool(it->second) ? "1" : "0";
    } else if (def.type == "string") {
      if (present) {
        value = macroValueAsString(it->second);
      } else {
        // Options and range are only read when the record has no value, so a define lacking them
        // raises nothing while its macro is set.
        const auto& options = def.options.value();  // absent: the logic error of malformed effect data
        if (!options.empty()) value = options.front();
      }
    } else if (def.type == "number") {
      if (present) {
        value = macroValueAsString(it->second);
      } else {
        const auto& range = def.range.value();
        value = std::to_string(range.empty() ? 0 : range.front());
      }
    } else {
      QN_LOGW("unknown define type '%s', name: %s", def.type.c_str(), def.name.c_str());
      value = "-1";
    }
    bool isDefault = !present;
    if (present) {
      // A set macro counts as default only when it is the string "0"; a boolean false or an
      // integer 0 does not, and so shows up in the instance name.
      const auto* s = v2::get_if<std::string>(&it->second);
      isDefault = s != nullptr && *s == "0";
    }
    macros.push_back({def.name, std::move(value), isDefault});
  }
  return macros;
}

// Pairs the two lists by index, so attributes must be in the template's order; entries beyond the
// shorter list are left out.
gfx::AttributeList selectActiveAttributes(const IProgramInfo& tmpl, const gfx::AttributeList& attributes,
                                          const MacroRecord& defines) {
  gfx::AttributeList out;
  for (size_t i = 0; i < tmpl.attributes.size() && i < attributes.size(); ++i) {
    if (definesSatisfied(tmpl.attributes[i].defines, defines)) out.push_back(attributes[i]);
  }
  return out;
}

gfx::AttributeList selectActiveAttributes(const IProgramInfo& tmpl, const ITemplateInfo& info,
                                          const MacroRecord& defines) {
  return selectActiveAttributes(tmpl, info.vertexAttributes, defines);
}

// All conditions must hold, and an empty list is satisfied. A "!" condition looks at presence
// alone: a macro that is in the record with the value false still fails it.
bool definesSatisfied(const std::vector<std::string>& conditions, const MacroRecord& defines) {
  for (const auto& c : conditions) {
    if (!c.empty() && c[0] == '!') {
      if (defines.count(c.substr(1)) != 0) return false;
    } else {
      auto it = defines.find(c);
      if (it == defines.end() || !macroValueAsBool(it->second)) return false;
    }
  }
  return true;
}

// Appends only macros not marked default: FOG with value 2 adds "|FOG2" to the name.
std::string makeShaderInstanceName(const std::string& name, const std::vector<IMacroInfo>& macros) {
  std::string out = name;
  for (const auto& m : macros) {
    if (m.isDefault) continue;
    out += '|';
    out += m.name;
    out += m.value;
  }
  return out;
}

}  // namespace qn
