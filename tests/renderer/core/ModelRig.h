#pragma once
// Fixture of the model and sub-model tests: the render rig with two programs of our own ("plain" and
// "inst", the second declaring the instanced world-matrix rows under USE_INSTANCING), a triangle sub-mesh
// and pass lists built on the spot. Passes count their compiles.
#include <memory>
#include <string>
#include <vector>

#include "EffectSupport.h"
#include "RenderRig.h"
#include "core/assets/RenderingSubMesh.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "scene/Pass.h"
#include "scene/SubModel.h"

namespace qn {
namespace test {

// A pass that counts tryCompile calls (the sub-model recompiles through the argument-less form).
class CountingPass : public scene::Pass {
 public:
  explicit CountingPass(Root* root) : scene::Pass(root) {}
  using scene::Pass::tryCompile;
  bool tryCompile() override {
    ++compiles;
    return scene::Pass::tryCompile();
  }
  int compiles{0};
};

// A program with the local blocks and textures a model binds; "inst" adds three instanced float rows
// ("a_matWorld0" .. "a_matWorld2") and an instanced colour, present when USE_INSTANCING is on.
inline IShaderInfo modelShader(const std::string& name, uint32_t hash, bool instanced) {
  IShaderInfo s;
  s.name = name;
  s.hash = hash;
  s.glsl4.vert = "void main() {}";
  s.glsl4.frag = "void main() {}";
  s.builtins.locals.blocks = {{"QNLocal", {}}, {"QNSH", {}}};
  s.builtins.locals.samplerTextures = {{"qn_lightingMap", {}}, {"qn_reflectionTexture", {}},
                                       {"qn_reflectionProbeCubemap", {}}, {"qn_reflectionProbePlanarMap", {}}};
  s.defines = {boolDefine("USE_INSTANCING"), boolDefine("QN_RECEIVE_SHADOW"), boolDefine("QN_USE_LIGHTMAP")};
  s.attributes = {{"a_position", gfx::Format::RGB32F, false, 0, false, 0, {}}};
  if (instanced) {
    for (uint32_t i = 0; i < 3; ++i) {
      s.attributes.push_back(
          {"a_matWorld" + std::to_string(i), gfx::Format::RGBA32F, false, 0, true, 8 + i, {"USE_INSTANCING"}});
    }
    s.attributes.push_back({"a_tint", gfx::Format::RGBA8, true, 0, true, 11, {"USE_INSTANCING"}});
  }
  return s;
}

class ModelTestBase : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    IShaderInfo plainShader = modelShader("plain", 7001, false);
    IShaderInfo instShader = modelShader("inst", 7002, true);
    lib->define(plainShader);
    lib->define(instShader);
    vertices = device->createBuffer(gfx::BufferInfo{gfx::BufferUsageBit::VERTEX, gfx::MemoryUsageBit::DEVICE, 36, 12,
                                                    gfx::BufferFlagBit::NONE});
    gfx::AttributeList attributes{{"a_position", gfx::Format::RGB32F, false, 0, false, 0}};
    subMesh = new RenderingSubMesh({vertices}, attributes, gfx::PrimitiveMode::TRIANGLE_LIST);
  }
  void releaseAll() override {
    releaseModels();
    lists.clear();
    keptPasses.clear();
    subMesh = nullptr;
    vertices = nullptr;
  }
  virtual void releaseModels() {}

  // A pass of `program` (phase, defines); kept by the fixture.
  CountingPass* makePass(const std::string& program, MacroRecord defines = {}, const std::string& phase = "default") {
    IntrusivePtr<CountingPass> pass(new CountingPass(rig->root.get()));
    IPassInfoFull info;
    info.program = program;
    info.defines = std::move(defines);
    info.phase = phase;
    pass->initialize(info);
    pass->compiles = 0;  // count the sub-model's compiles only
    return keep(pass);
  }
  std::shared_ptr<scene::SubModel::PassList> passList(std::vector<scene::Pass*> passes) {
    auto list = std::make_shared<scene::SubModel::PassList>();
    for (auto* p : passes) list->emplace_back(p);
    lists.push_back(list);
    return list;
  }
  CountingPass* keep(const IntrusivePtr<CountingPass>& pass) {
    keptPasses.push_back(pass);
    return pass.get();
  }

  IntrusivePtr<gfx::Buffer> vertices;
  IntrusivePtr<RenderingSubMesh> subMesh;
  std::vector<IntrusivePtr<CountingPass>> keptPasses;
  std::vector<std::shared_ptr<scene::SubModel::PassList>> lists;
};

}  // namespace test
}  // namespace qn
