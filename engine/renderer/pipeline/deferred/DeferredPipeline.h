#pragma once
// The deferred classic pipeline; its stages come with the classic pipeline's own work. The root only
// needs to recognise it.
#include "renderer/pipeline/RenderPipeline.h"

namespace qn {
namespace pipeline {

class DeferredPipeline : public RenderPipeline {
 public:
  DeferredPipeline() { _clusterEnabled = true; }
};

}  // namespace pipeline
}  // namespace qn
