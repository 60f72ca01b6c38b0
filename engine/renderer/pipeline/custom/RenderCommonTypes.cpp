#include "renderer/pipeline/custom/RenderCommonTypes.h"

namespace qn {
namespace render {

namespace {
ProgramLibrary* programLibrary = nullptr;
RenderingModule* renderingModule = nullptr;
}  // namespace

ProgramLibrary* getProgramLibrary() { return programLibrary; }
RenderingModule* getRenderingModule() { return renderingModule; }
void setProgramLibrary(ProgramLibrary* library) { programLibrary = library; }
void setRenderingModule(RenderingModule* module) { renderingModule = module; }

}  // namespace render
}  // namespace qn
