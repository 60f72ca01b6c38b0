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
  _sharedVersion = 0;
  derivePasses(mat, depthStencilState, dsHash, patches, false, _passes, _shaders);
}

void DrawBatch2D::derivePasses(Material* mat, const gfx::DepthStencilState* depthStencilState, uint32_t dsHash,
                               const std::vector<IMacroPatch>* patches, bool inPlace,
                               std::vector<IntrusivePtr<Pass>>& passes, std::vector<gfx::Shader*>& shaders) {
  if (mat == nullptr || mat->getPasses() == nullptr || mat->getPasses()->empty()) return;
  const auto& matPasses = *mat->getPasses();
  shaders.clear();
  while (passes.size() < matPasses.size()) passes.emplace_back(new Pass(Root::getInstance()));
  for (size_t i = 0; i < matPasses.size(); ++i) {
    Pass* src = matPasses[i].get();
    src->update();
    // Shared with another batch (sharePasses): that batch still draws with it.
    if (!inPlace && passes[i]->getRefCount() > 1) passes[i] = new Pass(Root::getInstance());
    Pass* pass = passes[i].get();
    pass->initPassFromTarget(src, depthStencilState != nullptr ? *depthStencilState : src->getDepthStencilState(),
                             dsHash);
    shaders.push_back(patches != nullptr ? pass->getShaderVariant(*patches) : pass->getShaderVariant());
  }
}

void DrawBatch2D::sharePasses(const std::vector<IntrusivePtr<Pass>>& passes, const std::vector<gfx::Shader*>& shaders,
                              uint64_t version) {
  if (&passes == &_passes) return;
  // A pooled batch usually drew the same kind last frame: then its lists are not even read.
  if (version != 0 && version == _sharedVersion) return;
  _sharedVersion = version;
  if (passes.size() != _passes.size() || !std::equal(passes.begin(), passes.end(), _passes.begin())) _passes = passes;
  if (shaders.size() != _shaders.size() || !std::equal(shaders.begin(), shaders.end(), _shaders.begin())) {
    _shaders = shaders;
  }
}

}  // namespace scene
}  // namespace qn
