/*
 * Turns a mask stage and the current depth into a depth-stencil state, one stencil bit per nested
 * mask level. depthStencilStateFor looks the combination up in a cache and on a miss lets
 * applyStage fill the pattern members, which it copies into a new state. Depth must therefore be
 * set before a state is asked for.
 */
#include "2d/renderer/StencilManager.h"

#include "core/assets/Material.h"
#include "scene/Pass.h"

namespace qn {

StencilManager* StencilManager::getInstance() {
  // Never deleted, so no destructor runs at exit and the cached states outlive other statics.
  static StencilManager* instance = new StencilManager();
  return instance;
}

StencilManager::StencilManager() {
  _plainStates.max_load_factor(1.0F);
  _materialStates.max_load_factor(1.0F);
}

void StencilManager::applyStage(StencilStage stage) {
  // Depth counts open masks, so the innermost one owns bit depth - 1. At depth 3, level is 2, bit
  // is 4 and all is 7. From depth 33 the levels wrap round to bit 0, and all stays full from 32 on
  // because a 32-bit shift by 32 is undefined.
  const uint32_t level = _depth == 0 ? 0 : (_depth - 1) % 32;
  const uint32_t bit = 1U << level;
  const uint32_t all = _depth >= 32 ? 0xFFFFFFFFU : (1U << _depth) - 1;
  switch (stage) {
    case StencilStage::OFF:
      _stencilTest = 0;
      _stencilFunc = gfx::ComparisonFunc::ALWAYS;
      _stencilReadMask = 0xFFFF;
      _stencilWriteMask = 0xFFFF;
      _stencilFailOp = gfx::StencilOp::KEEP;
      _stencilRef = 1;
      return;
    // These four stages share the NEVER test set below: each fragment fails, so the fail op alone
    // edits this level's bit. Normal masks clear the bit and then set it inside the shape;
    // inverted ones set it and then zero it inside.
    case StencilStage::CLEAR_LEVEL:
    case StencilStage::WRITE_LEVEL_INVERTED:
      _stencilFailOp = gfx::StencilOp::ZERO;
      break;
    case StencilStage::WRITE_LEVEL:
    case StencilStage::CLEAR_LEVEL_INVERTED:
      _stencilFailOp = gfx::StencilOp::REPLACE;
      break;
    // Content passes only where the bits of all open levels are set: at depth 3, where stencil & 7
    // equals 7.
    case StencilStage::TEST_LEVELS:
      _stencilTest = 1;
      _stencilFunc = gfx::ComparisonFunc::EQUAL;
      _stencilReadMask = all;
      _stencilWriteMask = bit;
      _stencilFailOp = gfx::StencilOp::KEEP;
      _stencilRef = all;
      return;
    default:  // KEEP_PATTERN and unknown stages only turn the test on
      _stencilTest = 1;
      return;
  }
  _stencilTest = 1;
  _stencilFunc = gfx::ComparisonFunc::NEVER;
  _stencilReadMask = bit;
  _stencilWriteMask = bit;
  _stencilRef = bit;
}

gfx::DepthStencilState* StencilManager::depthStencilStateFor(StencilStage stage, Material* material) {
  const auto stageValue = static_cast<uint32_t>(stage);
  const scene::Pass* pass = nullptr;
  if (material != nullptr && material->getPasses() != nullptr && !material->getPasses()->empty()) {
    // The first pass alone supplies the depth settings, even for a material with several.
    pass = (*material->getPasses())[0].get();
  }
  uint32_t key = 0;
  std::unordered_map<uint32_t, gfx::DepthStencilState*>* map = nullptr;
  gfx::DepthStencilState depth;
  if (pass != nullptr) {
    const gfx::DepthStencilState& p = pass->getDepthStencilState();
    // Packs depthTest in bit 0, depthWrite in bit 1, depthFunc from bit 2, stage from bit 6 and
    // depth from bit 9. Test and write on, TEST_LEVELS and depth 2 give 3 + 192 + 1024 = 1219,
    // plus depthFunc * 4.
    key = (static_cast<uint32_t>(p.depthFunc) << 2) | ((p.depthWrite != 0 ? 1U : 0U) << 1) | (p.depthTest != 0 ? 1U : 0U) |
          (stageValue << 6) | (_depth << 9);
    map = &_materialStates;
    depth.depthTest = p.depthTest != 0 ? 1 : 0;
    depth.depthWrite = p.depthWrite != 0 ? 1 : 0;
    depth.depthFunc = p.depthFunc;
  } else {
    // This key is laid out differently, so it needs its own map: equal numbers in the two would
    // mean different states.
    key = _depth | (stageValue << 16);
    map = &_plainStates;
    depth.depthTest = 0;
    depth.depthWrite = 0;
    depth.depthFunc = gfx::ComparisonFunc::LESS;
  }
  auto it = map->find(key);
  if (it != map->end()) return it->second;
  applyStage(stage);
  auto* state = new gfx::DepthStencilState(depth);
  state->stencilTestFront = state->stencilTestBack = _stencilTest;
  state->stencilFuncFront = state->stencilFuncBack = _stencilFunc;
  state->stencilReadMaskFront = state->stencilReadMaskBack = _stencilReadMask;
  state->stencilWriteMaskFront = state->stencilWriteMaskBack = _stencilWriteMask;
  state->stencilFailOpFront = state->stencilFailOpBack = _stencilFailOp;
  // applyStage never changes the z-fail and pass ops, so they stay KEEP and only a failed stencil
  // test writes.
  state->stencilZFailOpFront = state->stencilZFailOpBack = _stencilZFailOp;
  state->stencilPassOpFront = state->stencilPassOpBack = _stencilPassOp;
  state->stencilRefFront = state->stencilRefBack = _stencilRef;
  map->emplace(key, state);
  return state;
}

StencilStage StencilManager::clearStageFor(const RenderEntity* entity) {
  return entity != nullptr && entity->getIsMaskInverted() ? StencilStage::CLEAR_LEVEL_INVERTED
                                                          : StencilStage::CLEAR_LEVEL;
}

// Marks the entity only; the manager's own stage and depth are left as they are.
void StencilManager::enterLevel(RenderEntity* entity) {
  if (entity == nullptr) return;
  entity->setStencilStage(entity->getIsMaskInverted() ? StencilStage::WRITE_LEVEL_INVERTED : StencilStage::WRITE_LEVEL);
}

}  // namespace qn
