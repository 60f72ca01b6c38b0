/*
 * Fills 2D draw batches with passes derived from a material. fillPass builds into the batch's own
 * set and then drops a shared one, while derivePasses does the copying for any pair of lists.
 * Passes are reused from fill to fill, and the shader list is rebuilt to match the material.
 */
#include "scene/DrawBatch2D.h"

#include "core/RootServices.h"
#include "core/assets/Material.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "scene/Pass.h"

namespace qn {
namespace scene {

const BatchPasses DrawBatch2D::kNoPasses;

DrawBatch2D::~DrawBatch2D() = default;

// With 8-byte pointers the sum is 32 + 28 + 4 = 64, so a larger DrawInfo fails the assertion. The
// offset is measured once, on a throwaway batch, and cached.
size_t DrawBatch2D::hotOffset() {
  // Input assembler, descriptor set, shared passes and model, then the draw info and the visibility flags.
  static_assert(4 * sizeof(void*) + sizeof(gfx::DrawInfo) + sizeof(uint32_t) == kHotBytes,
                "what a frame writes fills one line");
  static const size_t offset = [] {
    const DrawBatch2D probe;
    return static_cast<size_t>(reinterpret_cast<const char*>(&probe._inputAssembler) -
                               reinterpret_cast<const char*>(&probe));
  }();
  return offset;
}

// A null assembler leaves the previous draw info in place.
void DrawBatch2D::setInputAssembler(gfx::InputAssembler* ia) {
  _inputAssembler = ia;
  if (ia != nullptr) _drawInfo = ia->getDrawInfo();
}

void DrawBatch2D::fillPass(Material* mat, const gfx::DepthStencilState* depthStencilState, uint32_t dsHash,
                           const std::vector<IMacroPatch>* patches) {
  if (mat == nullptr || mat->getPasses() == nullptr || mat->getPasses()->empty()) return;
  if (_own == nullptr) _own = new BatchPasses();
  // Dropping the shared set makes the getters return the freshly filled passes, since a shared set
  // takes precedence over the batch's own.
  if (derivePasses(mat, depthStencilState, dsHash, patches, _own->passes, _own->shaders)) _shared = nullptr;
}

bool DrawBatch2D::derivePasses(Material* mat, const gfx::DepthStencilState* depthStencilState, uint32_t dsHash,
                               const std::vector<IMacroPatch>* patches, std::vector<IntrusivePtr<Pass>>& passes,
                               std::vector<gfx::Shader*>& shaders) {
  if (mat == nullptr || mat->getPasses() == nullptr || mat->getPasses()->empty()) return false;
  const auto& matPasses = *mat->getPasses();
  // Shaders are listed anew but passes only grow: after a three-pass material, a two-pass one
  // leaves three passes and two shaders, so drawing must go by the shader count.
  shaders.clear();
  while (passes.size() < matPasses.size()) passes.emplace_back(new Pass(RootServices::current()));
  for (size_t i = 0; i < matPasses.size(); ++i) {
    Pass* src = matPasses[i].get();
    // The source pass is brought up to date before it is copied from.
    src->update();
    // Held elsewhere too: whoever holds it may still draw with it.
    if (passes[i]->getRefCount() > 1) passes[i] = new Pass(RootServices::current());
    Pass* pass = passes[i].get();
    pass->initPassFromTarget(src, depthStencilState != nullptr ? *depthStencilState : src->getDepthStencilState(),
                             dsHash);
    shaders.push_back(patches != nullptr ? pass->getShaderVariant(*patches) : pass->getShaderVariant());
  }
  return true;
}

}  // namespace scene
}  // namespace qn
