/*
 * Keeps the list of descriptor set layouts a pipeline is built with; initialize() copies it before
 * doInit(), and destroy() empties it after doDestroy().
 */
#pragma once
#include "renderer/gfx-base/GFXObject.h"

namespace qn {
namespace gfx {

class PipelineLayout : public GFXObject, public RefCounted {
 public:
  PipelineLayout();
  ~PipelineLayout() override;

  void initialize(const PipelineLayoutInfo& info);
  void destroy();

  const DescriptorSetLayoutList& getSetLayouts() const { return _setLayouts; }

 protected:
  virtual void doInit(const PipelineLayoutInfo& info) = 0;
  virtual void doDestroy() = 0;

  DescriptorSetLayoutList _setLayouts;
};

}  // namespace gfx
}  // namespace qn
