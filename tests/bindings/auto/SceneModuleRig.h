#pragma once
// A fresh virtual machine with the modules the scene module builds on (core, graphics, assets, geometry)
// and the scene module registered, plus the helpers the scene module's tests share: script values by
// expression, captured lines with source lines masked, the conversion-failure and count-message shapes.
#include <regex>
#include <string>
#include <vector>

#include "support/ReportLines.h"
#include "ScriptRig.h"
#include "bindings/auto/jsb_assets_auto.h"
#include "bindings/auto/jsb_geometry_auto.h"
#include "bindings/auto/jsb_gfx_auto.h"
#include "bindings/auto/jsb_quarn_auto.h"
#include "bindings/auto/jsb_scene_auto.h"
#include "bindings/manual/jsb_module_register.h"
#include "core/data/Object.h"

namespace qn {
namespace test {

// Parent classes the scene module takes from the asset module, registered here only when that module did
// not register them itself, so the parent links can be checked either way.
bool registerMissingParents(se::Object* global);

class SceneModuleTest : public qn::test::HeldScriptTest {
 protected:
  // The report lines of this module's bindings.
  static Lines failure(const std::string& binding) { return refusedArguments("jsb_scene_auto", binding); }
  static Lines count(const std::string& binding, int got, int expected) {
    return wrongArgumentCount("jsb_scene_auto", binding, got, expected);
  }

  void SetUp() override {
    qn::test::ScriptTest::SetUp();
    log.clear();
  }
  void addRegistrations() override {
    engine->addRegisterCallback(register_all_quarn);
    engine->addRegisterCallback(register_all_gfx);
    engine->addRegisterCallback(register_all_assets);
    engine->addRegisterCallback(register_all_assets_manual);
    engine->addRegisterCallback(register_all_geometry);
    engine->addRegisterCallback(registerMissingParents);
    engine->addRegisterCallback(register_all_scene);
  }
  void TearDown() override {
    held.setUndefined();
    qn::QNObject::deferredDestroy();
    qn::test::HeldScriptTest::TearDown();
  }
  // Sets a global of the script to a native value handed over by the caller.
  void setGlobal(const char* name, const se::Value& v) { se::ScriptEngine::getInstance()->getGlobalObject()->setProperty(name, v); }
  // The captured lines with source lines replaced by '#'; the capture is emptied.
  Lines lines() {
    Lines out = qn::test::tableLines(log);
    log.clear();
    return out;
  }
};

inline const std::string kNotAList = "E/ [warn] failed to convert to qnstd::vector";

}  // namespace test
}  // namespace qn
