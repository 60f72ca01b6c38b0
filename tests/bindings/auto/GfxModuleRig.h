#pragma once
// A fresh virtual machine with the graphics module registered, and the helpers its tests share.
#include <regex>
#include <string>
#include <vector>

#include "support/ReportLines.h"
#include "ScriptRig.h"
#include "bindings/auto/jsb_gfx_auto.h"

namespace gfx_test {

using Lines = std::vector<std::string>;

class GfxModuleTest : public qn::test::ScriptTest {
 protected:
  void addRegistrations() override { engine->addRegisterCallback(register_all_gfx); }
  void TearDown() override {
    held.setUndefined();  // before the virtual machine goes
    qn::test::ScriptTest::TearDown();
  }
  // The object a script expression gives, kept referenced until the next call.
  se::Object* object(const std::string& code) {
    held = run(code);
    return held.isObject() ? held.toObject() : nullptr;
  }
  void* native(const std::string& code) {
    se::Object* obj = object(code);
    return obj != nullptr ? obj->getPrivateData() : nullptr;
  }
  // The captured lines with source lines replaced by '#', so tables can state them exactly.
  Lines lines() const {
    return qn::test::tableLines(log);
  }
  void clearLog() { log.clear(); }
  void collectAll() {
    held.setUndefined();
    for (int i = 0; i < 3; ++i) collect();
  }
  se::Value held;
};

// The two-line failure of a binding of this module, then the call wrapper's line.
inline Lines failure(const std::string& binding) {
  return {"jsb: ERROR: File bindings/auto/jsb_gfx_auto: Line: #, Function: " + binding, "Error processing arguments",
          "E/ [ERROR] Failed to invoke " + binding};
}
inline Lines wrongCount(size_t got, const std::string& binding) {
  return {"[SE_ERROR]  (bindings/auto/jsb_gfx_auto, #): wrong number of arguments: " + std::to_string(got) +
              ", was expecting 1",
          "E/ [ERROR] Failed to invoke " + binding};
}
inline Lines cat(std::initializer_list<Lines> parts) {
  Lines out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace gfx_test
