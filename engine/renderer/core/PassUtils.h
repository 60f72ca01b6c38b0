#pragma once
// The shared vocabulary between material properties, uniform blocks and macro records: per shader data
// type a reader, a writer and a validator of one value in a block's 32-bit words; default values and
// texture names for resets; and a few operations on macro records and values.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/assets/EffectAsset.h"
#include "core/assets/MaterialProperty.h"
#include "renderer/gfx-base/GFXDef-common.h"

namespace qn {

// Reads words[index...] into the property (replacing its value).
using GFXTypeReaderCallback = void (*)(const float* words, MaterialProperty& out, uint32_t index);
// Writes the property into words[index...]; a property of an unsuitable kind stores nothing.
using GFXTypeWriterCallback = void (*)(float* words, const MaterialProperty& value, uint32_t index);
using GFXTypeValidatorCallback = bool (*)(const MaterialProperty& value);

struct GFXTypeHash {
  size_t operator()(gfx::Type t) const noexcept { return static_cast<size_t>(t); }
};

extern const std::unordered_map<gfx::Type, GFXTypeReaderCallback, GFXTypeHash> type2reader;
extern const std::unordered_map<gfx::Type, GFXTypeWriterCallback, GFXTypeHash> type2writer;
extern const std::unordered_map<gfx::Type, GFXTypeValidatorCallback, GFXTypeHash> type2validator;

// The same writers and readers as flat tables indexed by type value (0-63, null where the maps have no
// entry), for the per-call paths that find them from a handle's type bits.
extern const GFXTypeWriterCallback* const type2writerTable;
extern const GFXTypeReaderCallback* const type2readerTable;

// Words a property of this type resets to, repeated over the uniform's words (shared, read-only).
const std::vector<float>& getDefaultValuesForType(gfx::Type type);
// "default-cube-texture" for cube samplers, else "default-texture".
std::string getDefaultTextureName(gfx::Type type);
// "-texture", "-array-texture", "-3d-texture", "-cube-texture" or "-unknown".
std::string getTextureNameSuffix(gfx::Type type);
// Copies the source's values into target where they differ (kind or value); true when any entry changed.
bool mergeMacroRecord(MacroRecord& target, const MacroRecord& source);
// A property of the type from the leading values (float and float vectors and matrices; else empty).
MaterialProperty makeMaterialProperty(gfx::Type type, const std::vector<float>& values);
bool macroValueAsBool(const MacroValue& value);
std::string macroValueAsString(const MacroValue& value);

}  // namespace qn
