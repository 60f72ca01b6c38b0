#pragma once
// A fresh virtual machine with the core, graphics, asset and scene modules registered (the asset classes
// take the core module's "QNObject" as parent and the graphics records as fields), the recording graphics
// device as the process device, and the helpers the asset module's tests share.
#include <regex>
#include <string>
#include <vector>

#include "support/ReportLines.h"
#include "RecordingDevice.h"
#include "ScriptRig.h"
#include "bindings/auto/jsb_assets_auto.h"
#include "bindings/auto/jsb_gfx_auto.h"
#include "bindings/auto/jsb_quarn_auto.h"
#include "bindings/manual/jsb_module_register.h"
#include "core/data/Object.h"

namespace qn {
namespace test {

class AssetsModuleTest : public qn::test::HeldScriptTest {
 protected:
  // The report lines of this module's bindings.
  static Lines failure(const std::string& binding) { return refusedArguments("jsb_assets_auto", binding); }

  void SetUp() override {
    if (withDevice()) {
      device = new qn::test::RecordingDevice();
      device->initialize(qn::gfx::DeviceInfo());
    }
    qn::test::ScriptTest::SetUp();
  }
  void addRegistrations() override {
    engine->addRegisterCallback(register_all_quarn);
    engine->addRegisterCallback(register_all_gfx);
    engine->addRegisterCallback(register_all_assets);
    engine->addRegisterCallback(register_all_assets_manual);
    engine->addRegisterCallback(register_all_scene);
  }
  void TearDown() override {
    held.setUndefined();  // before the virtual machine goes
    qn::QNObject::deferredDestroy();
    qn::test::HeldScriptTest::TearDown();
    if (device != nullptr) {
      device->destroy();
      device->release();
      device = nullptr;
    }
  }
  virtual bool withDevice() const { return true; }

  Lines lines() const {
    return qn::test::tableLines(log);
  }
  void clearLog() { log.clear(); }

  qn::test::RecordingDevice* device{nullptr};
};

// Reads the named properties of `o` as one line: arrays as [items], null as null, objects by class name.
constexpr const char* kReader =
    "function show(v) { if (v === null) return 'null'; if (Array.isArray(v)) return '[' + v.map(show).join(' ') + ']';"
    " if (typeof v === 'object') return v.constructor === Object ? JSON.stringify(v) : v.constructor.name;"
    " return String(v); }"
    "function rd(o, fs) { return fs.split(',').map(function(f) { return show(o[f]); }).join(','); }";

}  // namespace test
}  // namespace qn
