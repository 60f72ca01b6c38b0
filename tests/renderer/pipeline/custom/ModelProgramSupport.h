#pragma once
// The model program the render-graph tests draw with: a material colour block ("Constants", `mainColor`)
// and, for the render graph, the model's descriptors (its local block, then the material's).
#include <cstdint>
#include <string>

#include "ModelRig.h"
#include "ProgramLibraryTestSupport.h"

namespace qn {
namespace render {
namespace test {

inline IShaderInfo colourModelShader(const std::string& name, uint32_t hash, bool instanced = false,
                                     bool forRenderGraph = true) {
  IShaderInfo s = qn::test::modelShader(name, hash, instanced);
  IBlockInfo constants = blockInfo("Constants", 0, {uniform("mainColor", gfx::Type::FLOAT4)});
  s.blocks = {constants};
  if (forRenderGraph) addModelDescriptors(s, constants);
  return s;
}

}  // namespace test
}  // namespace render
}  // namespace qn
