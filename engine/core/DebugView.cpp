/*
 * Holds the debug-view switches (a single mode, a mask of composite modes and two flags) and boils
 * them down to one pipeline macro with the value 0, 1 or 2. Each setter stores its switch and then
 * calls updatePipeline, which compares the new value with the installed macro. Only a difference
 * is written, after which the root announces a global pipeline state change.
 */
#include "renderer/pipeline/DebugView.h"

#include "base/DeleteNotice.h"
#include "core/Root.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"

namespace qn {
namespace pipeline {

namespace {
constexpr uint32_t kCompositeMask = 0xFFFFU;
}

DebugView::DebugView() { activate(); }

DebugView::~DebugView() { noteDeleted(this); }

void DebugView::activate() {
  _singleMode = 0;
  // Sets the low 16 bits and keeps the upper ones, which isEnabled ignores.
  _compositeModeValue |= kCompositeMask;
  _lightingWithAlbedo = true;
  _csmLayerColoration = false;
}

bool DebugView::isEnabled() const {
  // The defaults count as off: turning off composite mode 3 alone clears bit 3 and makes this
  // true.
  return _singleMode != 0 || !_lightingWithAlbedo || _csmLayerColoration ||
         (_compositeModeValue & kCompositeMask) != kCompositeMask;
}

int32_t DebugView::macroValue() const {
  if (_singleMode != 0) return 1;
  return isEnabled() ? 2 : 0;
}

void DebugView::updatePipeline() {
  Root* root = Root::getInstance();
  render::PipelineRuntime* runtime = root ? root->getPipeline() : nullptr;
  // Without an installed pipeline there is no macro to keep in step; the pipeline sets it when it starts.
  if (runtime == nullptr) return;
  const int32_t value = macroValue();
  const auto& macros = runtime->getMacros();
  auto it = macros.find("QN_USE_DEBUG_VIEW");
  if (it != macros.end()) {
    if (const auto* v = boost::variant2::get_if<int32_t>(&it->second)) {
      // Moving from single mode 2 to 3 keeps the macro at 1, so nothing is announced.
      if (*v == value) return;
    }
  }
  runtime->setMacroInt("QN_USE_DEBUG_VIEW", value);
  root->onGlobalPipelineStateChanged();
}

void DebugView::setSingleMode(uint32_t mode) {
  _singleMode = mode;
  updatePipeline();
}

void DebugView::setLightingWithAlbedo(bool v) {
  _lightingWithAlbedo = v;
  updatePipeline();
}

void DebugView::setCsmLayerColoration(bool v) {
  _csmLayerColoration = v;
  updatePipeline();
}

void DebugView::enableCompositeMode(uint32_t type, bool enable) {
  // The modulo keeps the shift below 32, the width of the type: 33 selects bit 1.
  const uint32_t bit = 1U << (type % 32);
  _compositeModeValue = enable ? (_compositeModeValue | bit) : (_compositeModeValue & ~bit);
  updatePipeline();
}

void DebugView::enableAllCompositeMode(bool enable) {
  _compositeModeValue = enable ? (_compositeModeValue | kCompositeMask) : (_compositeModeValue & ~kCompositeMask);
  updatePipeline();
}

void DebugView::reset() {
  activate();
  updatePipeline();
}

}  // namespace pipeline
}  // namespace qn
