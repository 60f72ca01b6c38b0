#include "renderer/pipeline/custom/RenderInterfaceTypes.h"

namespace qn {
namespace render {

// The render-graph pipeline comes with its own work; until then there is nothing to hand out and the
// caller reports that no pipeline was installed.
PipelineRuntime* Factory::createPipeline() { return nullptr; }

}  // namespace render
}  // namespace qn
