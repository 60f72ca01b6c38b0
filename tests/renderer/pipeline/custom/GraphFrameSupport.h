#pragma once
// What the render-graph frame tests share: the scene flags of their queues, the model program they draw with,
// the cascades' shadow passes, and the render-graph module's set-up from a written layout graph and its
// removal from under the root.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "LayoutGraphWriter.h"
#include "ModelRig.h"
#include "ProgramLibrarySupport.h"
#include "base/RefCounted.h"
#include "core/Root.h"
#include "renderer/pipeline/custom/NativeBuilders.h"
#include "renderer/pipeline/custom/NativePipeline.h"
#include "renderer/pipeline/forward/ForwardPipeline.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"

namespace qn {
namespace test {

// Scene flags of the queues' scenes.
constexpr uint32_t kOpaque = 0x1;
constexpr uint32_t kMask = 0x2;
constexpr uint32_t kBlend = 0x4;
constexpr uint32_t kShadowCaster = 0x8;
constexpr uint32_t kUI = 0x10;

// One 32 x 32 shadow pass per cascade of `sun` (two), each clearing "shadowMap<level>" and the shared
// "shadowDepth", its casters narrowed to the cascade's light frustum.
inline void addCascadeShadowPasses(render::NativePipeline* ppl, scene::Camera* camera, scene::DirectionalLight* sun) {
  for (uint32_t level = 0; level < 2; ++level) {
    std::unique_ptr<render::BasicRenderPassBuilder> shadow(ppl->addRenderPass(32, 32, "shadow"));
    shadow->addRenderTarget("shadowMap" + std::to_string(level), gfx::LoadOp::CLEAR, gfx::StoreOp::STORE,
                            gfx::Color{1.F, 1.F, 1.F, 1.F});
    shadow->addDepthStencil("shadowDepth", gfx::LoadOp::CLEAR, gfx::StoreOp::DISCARD, 1.F, 0, 6);
    std::unique_ptr<render::RenderQueueBuilder> queue(shadow->addQueue(0, "shadow-caster"));
    std::unique_ptr<render::SceneBuilder> casters(queue->addScene(camera, kShadowCaster | kOpaque | kMask, nullptr));
    casters->useLightFrustum(sun, level, nullptr);
  }
}

// A material colour block ("Constants", `mainColor`) and, for the render graph, the model's descriptors (its
// local block, then the material's).
inline IShaderInfo colourModelShader(const std::string& name, uint32_t hash, bool instanced = false,
                                     bool forRenderGraph = true) {
  IShaderInfo s = qn::test::modelShader(name, hash, instanced);
  IBlockInfo constants = blockInfo("Constants", 0, {uniform("mainColor", gfx::Type::FLOAT4)});
  s.blocks = {constants};
  if (forRenderGraph) addModelDescriptors(s, constants);
  return s;
}

// The render-graph module over the layout graph `desc` describes, written and read back as a game's would be.
inline render::RenderingModule* initGraphModule(gfx::Device* device, const LayoutGraphDesc& desc) {
  const std::string blob = writeLayoutGraph(desc);
  return render::Factory::init(device, std::vector<uint8_t>(blob.begin(), blob.end()));
}

// The module deleted once the root has let go of the render-graph pipeline (a classic one takes its place).
inline void destroyGraphModule(Root* root, render::RenderingModule*& module) {
  if (module == nullptr) return;
  IntrusivePtr<pipeline::ForwardPipeline> classic(new pipeline::ForwardPipeline());
  classic->initialize({});
  root->setRenderPipeline(classic.get());
  render::Factory::destroy(module);
  module = nullptr;
}

}  // namespace test
}  // namespace qn
