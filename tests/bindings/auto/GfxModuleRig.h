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

class GfxModuleTest : public qn::test::HeldScriptTest {
 protected:
  // The report lines of this module's bindings: a refused call, and one with other than one argument.
  static Lines failure(const std::string& binding) { return refusedArguments("jsb_gfx_auto", binding); }
  static Lines wrongCount(size_t got, const std::string& binding) {
    return wrongArgumentCount("jsb_gfx_auto", binding, got, 1);
  }

  void addRegistrations() override { engine->addRegisterCallback(register_all_gfx); }
  // The captured lines with source lines replaced by '#', so tables can state them exactly.
  Lines lines() const {
    return qn::test::tableLines(log);
  }
  void clearLog() { log.clear(); }
};

}  // namespace test
}  // namespace qn
