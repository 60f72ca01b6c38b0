#pragma once
// A fresh virtual machine with the modules the 2D renderer and middleware modules build on (core, graphics,
// assets, geometry, scene) and both modules registered, with the helpers their tests share.
#include <regex>
#include <string>
#include <vector>

#include "support/ReportLines.h"
#include "ScriptRig.h"
#include "bindings/auto/jsb_2d_auto.h"
#include "bindings/auto/jsb_assets_auto.h"
#include "bindings/auto/jsb_editor_support_auto.h"
#include "bindings/auto/jsb_geometry_auto.h"
#include "bindings/auto/jsb_gfx_auto.h"
#include "bindings/auto/jsb_quarn_auto.h"
#include "bindings/auto/jsb_scene_auto.h"
#include "bindings/manual/jsb_module_register.h"
#include "core/data/Object.h"

namespace qn {
namespace test {

class TwoDTest : public qn::test::HeldScriptTest {
 protected:
  void SetUp() override {
    qn::test::ScriptTest::SetUp();
    log.clear();
  }
  void addRegistrations() override {
    engine->addRegisterCallback(register_all_quarn);
    engine->addRegisterCallback(register_all_quarn_manual);
    engine->addRegisterCallback(register_all_gfx);
    engine->addRegisterCallback(register_all_assets);
    engine->addRegisterCallback(register_all_assets_manual);
    engine->addRegisterCallback(register_all_geometry);
    engine->addRegisterCallback(register_all_scene);
    engine->addRegisterCallback(register_all_2d);
    engine->addRegisterCallback(register_all_editor_support);
  }
  void TearDown() override {
    held.setUndefined();
    qn::QNObject::deferredDestroy();
    qn::test::HeldScriptTest::TearDown();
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
