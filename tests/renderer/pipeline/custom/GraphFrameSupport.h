#pragma once
// What the render-graph frame tests share: the model program they draw with, and the render-graph module's
// set-up from a written layout graph and its removal from under the root.
#include <cstdint>
#include <string>
#include <vector>

#include "LayoutGraphWriter.h"
#include "ModelRig.h"
#include "ProgramLibraryTestSupport.h"
#include "base/RefCounted.h"
#include "core/Root.h"
#include "renderer/pipeline/forward/ForwardPipeline.h"

namespace qn {
namespace render {
namespace test {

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
inline RenderingModule* initGraphModule(gfx::Device* device, const LayoutGraphDesc& desc) {
  const std::string blob = writeLayoutGraph(desc);
  return Factory::init(device, std::vector<uint8_t>(blob.begin(), blob.end()));
}

// The module deleted once the root has let go of the render-graph pipeline (a classic one takes its place).
inline void destroyGraphModule(Root* root, RenderingModule*& module) {
  if (module == nullptr) return;
  IntrusivePtr<pipeline::ForwardPipeline> classic(new pipeline::ForwardPipeline());
  classic->initialize({});
  root->setRenderPipeline(classic.get());
  Factory::destroy(module);
  module = nullptr;
}

}  // namespace test
}  // namespace render
}  // namespace qn
