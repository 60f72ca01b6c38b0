#pragma once
// Script conversions of the render records (the render bindings build pairs and light infos from script
// objects through these). Each returns true on success; a refused value leaves the record untouched and
// writes the two error lines of the script conversions.
#include "bindings/jswrapper/SeApi.h"

namespace qn {
namespace render {
struct LightInfo;
struct ResolvePair;
struct CopyPair;
struct UploadPair;
struct MovePair;
}  // namespace render
}  // namespace qn

bool sevalue_to_native(const se::Value& from, qn::render::LightInfo* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::render::ResolvePair* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::render::CopyPair* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::render::UploadPair* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::render::MovePair* to, se::Object* ctx);
