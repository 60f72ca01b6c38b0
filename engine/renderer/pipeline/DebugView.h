#pragma once
// qn::pipeline::DebugView: the rendering debug-view switches a developer sets from script. The root owns
// one. Changing a setting keeps the pipeline macro "QN_USE_DEBUG_VIEW" in step with the new settings. The
// root makes it and it reads the root: its code is built with the root (core/DebugView.cpp).
//
// `DebugView`, the built-in blocks, samplers and layout tables of sets 0 and 2 with the binding mapping,
// joint capacity and phase bits (`Define.h`).
#include <cstdint>

namespace qn {
namespace pipeline {

class DebugView {
 public:
  // Fields zero except lighting with albedo; reset() then applies the defaults without touching macros.
  DebugView();
  ~DebugView();

  uint32_t getSingleMode() const { return _singleMode; }
  void setSingleMode(uint32_t mode);
  bool isLightingWithAlbedo() const { return _lightingWithAlbedo; }
  void setLightingWithAlbedo(bool v);
  bool isCsmLayerColoration() const { return _csmLayerColoration; }
  void setCsmLayerColoration(bool v);
  bool isCompositeModeEnabled(uint32_t type) const { return (_compositeModeValue >> (type % 32)) & 1U; }
  void enableCompositeMode(uint32_t type, bool enable);
  void enableAllCompositeMode(bool enable);
  uint32_t getCompositeModeBits() const { return _compositeModeValue; }
  bool isEnabled() const;
  void reset();

 private:
  void activate();
  void updatePipeline();
  int32_t macroValue() const;

  uint32_t _singleMode{0};
  uint32_t _compositeModeValue{0};
  bool _lightingWithAlbedo{true};
  bool _csmLayerColoration{false};
};

}  // namespace pipeline
}  // namespace qn
