#pragma once
// Lists of the render graph's transfer pairs from script (resolves, copies, uploads, moves): undefined and
// null give an empty list; an array one element per entry, each starting in the record's start state (a
// failing element is logged with its index and kept as converted so far); anything else is refused.
#include <string>
#include <vector>

#include "bindings/jswrapper/SeApi.h"
#include "bindings/kit/Convert.h"
#include "renderer/pipeline/custom/RenderCommonJsb.h"
#include "renderer/pipeline/custom/RenderCommonTypes.h"

namespace qn {
namespace render {
// The text of a custom command: a string's characters; any other value gives the empty text (never fails).
struct CommandText {
  std::string text;
};
}  // namespace render
}  // namespace qn
bool sevalue_to_native(const se::Value& from, qn::render::CommandText* to, se::Object* ctx);

bool sevalue_to_native(const se::Value& from, std::vector<qn::render::ResolvePair>* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, std::vector<qn::render::CopyPair>* to, se::Object* ctx);
// Each element gets the context object (the byte conversion of "source" needs it).
bool sevalue_to_native(const se::Value& from, std::vector<qn::render::UploadPair>* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, std::vector<qn::render::MovePair>* to, se::Object* ctx);

// The kit's conversions of these types (bindings/kit/Convert.h); the light record's is declared with the
// render graph's own conversions (RenderCommonJsb.h).
QN_KIT_CONVERT_FROM(qn::render::LightInfo);
QN_KIT_CONVERT_FROM(qn::render::CommandText);
QN_KIT_CONVERT_FROM(std::vector<qn::render::ResolvePair>);
QN_KIT_CONVERT_FROM(std::vector<qn::render::CopyPair>);
QN_KIT_CONVERT_FROM(std::vector<qn::render::UploadPair>);
QN_KIT_CONVERT_FROM(std::vector<qn::render::MovePair>);
