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

namespace scene_test {

using Lines = std::vector<std::string>;

// Parent classes the scene module takes from the asset module, registered here only when that module did
// not register them itself, so the parent links can be checked either way.
bool registerMissingParents(se::Object* global);

class SceneModuleTest : public qn::test::ScriptTest {
 protected:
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
    qn::test::ScriptTest::TearDown();
  }
  // Sets a global of the script to a native value handed over by the caller.
  void setGlobal(const char* name, const se::Value& v) { se::ScriptEngine::getInstance()->getGlobalObject()->setProperty(name, v); }
  // The captured lines with source lines replaced by '#'; the capture is emptied.
  Lines lines() {
    Lines out = qn::test::tableLines(log);
    log.clear();
    return out;
  }
  void collectAll() {
    held.setUndefined();
    for (int i = 0; i < 3; ++i) collect();
  }
  se::Value held;
};

inline Lines cat(std::initializer_list<Lines> parts) {
  Lines out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
inline Lines failure(const std::string& binding) {
  return {"jsb: ERROR: File bindings/auto/jsb_scene_auto: Line: #, Function: " + binding, "Error processing arguments",
          "E/ [ERROR] Failed to invoke " + binding};
}
inline Lines count(const std::string& binding, int got, int expected) {
  return {"[SE_ERROR]  (bindings/auto/jsb_scene_auto, #): wrong number of arguments: " + std::to_string(got) +
              ", was expecting " + std::to_string(expected),
          "E/ [ERROR] Failed to invoke " + binding};
}
inline const std::string kNotAList = "E/ [warn] failed to convert to qnstd::vector";

}  // namespace scene_test
