#pragma once
// Fixture of the classic-pipeline module's tests: the core, graphics, assets and pipeline modules registered in a
// fresh virtual machine, captured log lines with source lines masked, and the report lines they expect.
#include <regex>
#include <string>
#include <vector>

#include "support/ReportLines.h"
#include "ScriptRig.h"
#include "bindings/auto/jsb_assets_auto.h"
#include "bindings/auto/jsb_pipeline_auto.h"
#include "bindings/manual/jsb_module_register.h"

namespace qn {
namespace test {

class PipelineModuleTest : public qn::test::HeldScriptTest {
 protected:
  // The report lines of this module's bindings.
  static Lines failure(const std::string& binding) { return refusedArguments("jsb_pipeline_auto", binding); }
  static Lines illegal(const std::string& scriptClass) {
    return {"[SE_ERROR]  (bindings/auto/jsb_pipeline_auto, #): Illegal arguments for construction of " + scriptClass,
            "E/ [ERROR] Failed to invoke js_new_qn_pipeline_" + scriptClass};
  }
  static Lines count(const std::string& binding, int got, int expected) {
    return wrongArgumentCount("jsb_pipeline_auto", binding, got, expected);
  }

  void SetUp() override {
    qn::test::ScriptTest::SetUp();
    log.clear();
  }
  void addRegistrations() override {
    engine->addRegisterCallback(register_all_quarn);
    engine->addRegisterCallback(register_all_quarn_manual);
    engine->addRegisterCallback(register_all_gfx);
    // Before the pipeline module, as at start-up: its RenderPipeline derives from the assets module's Asset.
    engine->addRegisterCallback(register_all_assets);
    engine->addRegisterCallback(register_all_pipeline);
  }
  std::string str(const std::string& code) {
    se::Value v = run("String(" + code + ")");
    return v.isString() ? v.toString() : std::string("<not a string>");
  }
  // The text of what code (a statement list) evaluates to; "<threw>" when it throws.
  std::string text(const std::string& code) {
    se::ScriptEngine::getInstance()->getGlobalObject()->setProperty("__code", se::Value(code));
    se::Value v;
    if (!tryRun("(function() { try { return String((0, eval)(__code)); } catch (e) { return '<threw>'; } })()", &v))
      return "<failed>";
    return v.isString() ? v.toString() : std::string("<not a string>");
  }
  bool truth(const std::string& code) {
    se::Value v = run(code);
    EXPECT_TRUE(v.isBoolean()) << code;
    return v.isBoolean() && v.toBoolean();
  }
  // The captured lines with source lines replaced by '#'; the capture is emptied.
  Lines lines() {
    Lines out = qn::test::tableLines(log);
    log.clear();
    return out;
  }
};

}  // namespace test
}  // namespace qn
