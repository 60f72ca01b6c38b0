#pragma once
// A fresh virtual machine with the graphics module registered, and the helpers its tests share.
#include <regex>
#include <string>
#include <vector>

#include "support/ReportLines.h"
#include "ScriptRig.h"
#include "bindings/auto/jsb_gfx_auto.h"

namespace qn {
namespace test {

class GfxModuleTest : public qn::test::ScriptTest {
 protected:
  // The report lines of this module's bindings: a refused call, and one with other than one argument.
  static Lines failure(const std::string& binding) { return refusedArguments("jsb_gfx_auto", binding); }
  static Lines wrongCount(size_t got, const std::string& binding) {
    return wrongArgumentCount("jsb_gfx_auto", binding, got, 1);
  }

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

}  // namespace test
}  // namespace qn
