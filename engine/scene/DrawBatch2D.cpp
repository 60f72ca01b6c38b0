#include "scene/DrawBatch2D.h"

#include <algorithm>

#include "core/Root.h"
#include "core/assets/Material.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "scene/Pass.h"

namespace qn {
namespace scene {

DrawBatch2D::~DrawBatch2D() = default;

void DrawBatch2D::clear() {
  _model = nullptr;
  _inputAssembler = nullptr;
  _descriptorSet = nullptr;
  _visFlags = DEFAULT_VIS_FLAGS;
}

void DrawBatch2D::setInputAssembler(gfx::InputAssembler* ia) {
  _inputAssembler = ia;
  if (ia != nullptr) _drawInfo = ia->getDrawInfo();
}

void DrawBatch2D::fillPass(Material* mat, const gfx::DepthStencilState* depthStencilState, uint32_t dsHash,
                           const std::vector<IMacroPatch>* patches) {
  if (mat == nullptr || mat->getPasses() == nullptr || mat->getPasses()->empty()) return;
  const auto& matPasses = *mat->getPasses();
  _shaders.clear();
  while (_passes.size() < matPasses.size()) _passes.emplace_back(new Pass(Root::getInstance()));
  for (size_t i = 0; i < matPasses.size(); ++i) {
    Pass* src = matPasses[i].get();
    src->update();
    // Shared with another batch (sharePassesOf): that batch still draws with it.
    if (_passes[i]->getRefCount() > 1) _passes[i] = new Pass(Root::getInstance());
    Pass* pass = _passes[i].get();
    pass->initPassFromTarget(src, depthStencilState != nullptr ? *depthStencilState : src->getDepthStencilState(),
                             dsHash);
    _shaders.push_back(patches != nullptr ? pass->getShaderVariant(*patches) : pass->getShaderVariant());
  }
}

void DrawBatch2D::sharePasses(const std::vector<IntrusivePtr<Pass>>& passes, const std::vector<gfx::Shader*>& shaders) {
  if (&passes == &_passes) return;
  // A pooled batch often holds these very passes from the last walk already.
  if (passes.size() != _passes.size() || !std::equal(passes.begin(), passes.end(), _passes.begin())) _passes = passes;
  _shaders = shaders;
}

}  // namespace scene
}  // namespace qn
