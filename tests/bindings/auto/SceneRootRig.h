#pragma once
// The scene module's tests that need a root: the recording device, a root over it and a recording classic
// pipeline installed, with the pipeline's HDR flag and macros at hand.
#include <memory>
#include <string>

#include "RecordingDevice.h"
#include "SceneModuleRig.h"
#include "SceneGraphRig.h"
#include "core/Root.h"
#include "renderer/pipeline/PipelineSceneData.h"

namespace qn {
namespace test {

// The shared converters' two lines for a refused value.
inline Lines converter(const std::string& message) {
  return {"jsb: ERROR: File bindings/manual/jsb_conversions: Line: #, Function: sevalue_to_native", message};
}

template <typename T>
T* nativeOf(const se::Value& v) {
  return v.isObject() ? static_cast<T*>(v.toObject()->getPrivateData()) : nullptr;
}

class RiggedSceneTest : public SceneModuleTest {
 protected:
  void SetUp() override {
    SceneModuleTest::SetUp();
    rig = std::make_unique<qn::test::RootRig>();
    pipeline = new qn::test::RecordingPipeline(rig->device->log());
    rig->root->setRenderPipeline(pipeline.get());
  }
  void TearDown() override {
    collectAll();
    SceneModuleTest::TearDown();
    pipeline.reset();
    rig.reset();
  }
  // The captured lines without the converters' notes on properties a partial plain object leaves out
  // (those components keep their defaults); the capture is emptied.
  Lines reported() {
    Lines out;
    const Lines all = lines();
    for (size_t i = 0; i < all.size(); ++i) {
      if (all[i].find("Function: set_member_field") != std::string::npos && i + 1 < all.size() &&
          all[i + 1].find("is not set") != std::string::npos) {
        ++i;
        continue;
      }
      out.push_back(all[i]);
    }
    return out;
  }
  void setHDR(bool on) { pipeline->getPipelineSceneData()->setHDR(on); }
  // The integer a pipeline macro holds; -1 when absent or not an integer.
  int32_t macroInt(const char* name) {
    const qn::MacroRecord& macros = pipeline->getMacros();
    auto it = macros.find(name);
    if (it == macros.end()) return -1;
    const auto* v = boost::variant2::get_if<int32_t>(&it->second);
    return v != nullptr ? *v : -1;
  }
  std::unique_ptr<qn::test::RootRig> rig;
  qn::IntrusivePtr<qn::test::RecordingPipeline> pipeline;
};

}  // namespace test
}  // namespace qn
