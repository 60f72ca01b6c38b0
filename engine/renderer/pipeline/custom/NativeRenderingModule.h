#pragma once
// The rendering module Factory::init returns: owner of the program library, answering pass, subpass and
// phase ids by name from the library's layout graph.
#include <memory>
#include <string>

#include "renderer/pipeline/custom/RenderCommonTypes.h"

namespace qn {
namespace render {

class NativeProgramLibrary;

class NativeRenderingModule final : public RenderingModule {
 public:
  explicit NativeRenderingModule(std::shared_ptr<NativeProgramLibrary> programLibraryIn);
  ~NativeRenderingModule() override;

  uint32_t getPassID(const std::string& name) const override;
  uint32_t getSubpassID(uint32_t passID, const std::string& name) const override;
  uint32_t getPhaseID(uint32_t subpassOrPassID, const std::string& name) const override;

  std::shared_ptr<NativeProgramLibrary> programLibrary;
};

}  // namespace render
}  // namespace qn
