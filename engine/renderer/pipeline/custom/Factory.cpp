// The render-graph pipeline's factory and rendering module: the process-wide module and pipeline, made at
// start-up from script and torn down at engine shutdown before the device goes.
#include <boost/container/pmr/global_resource.hpp>
#include <new>
#include <typeinfo>
#include <sstream>

#include "base/Log.h"
#include "core/Root.h"
#include "renderer/pipeline/custom/LayoutGraphPaths.h"
#include "renderer/pipeline/custom/LayoutGraphSerialization.h"
#include "renderer/pipeline/custom/NativePipeline.h"
#include "renderer/pipeline/custom/NativeProgramLibrary.h"
#include "renderer/pipeline/custom/NativeRenderingModule.h"
#include "renderer/pipeline/RenderPipeline.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"

namespace qn {
namespace render {

namespace {

constexpr const char* kFactoryFile = "renderer/pipeline/custom/Factory.cpp";

NativeRenderingModule* moduleInstance = nullptr;
Pipeline* pipelineInstance = nullptr;

}  // namespace

// ---- NativeRenderingModule ----------------------------------------------------------------------------

NativeRenderingModule::NativeRenderingModule(std::shared_ptr<NativeProgramLibrary> programLibraryIn)
    : programLibrary(std::move(programLibraryIn)) {}

NativeRenderingModule::~NativeRenderingModule() = default;

uint32_t NativeRenderingModule::getPassID(const std::string& name) const {
  return programLibrary ? locate(kNullVertex, name, programLibrary->layoutGraph) : kNullVertex;
}

uint32_t NativeRenderingModule::getSubpassID(uint32_t passID, const std::string& name) const {
  return programLibrary ? locate(passID, name, programLibrary->layoutGraph) : kNullVertex;
}

uint32_t NativeRenderingModule::getPhaseID(uint32_t subpassOrPassID, const std::string& name) const {
  return programLibrary ? locate(subpassOrPassID, name, programLibrary->layoutGraph) : kNullVertex;
}

// ---- Factory ------------------------------------------------------------------------------------------

RenderingModule* Factory::init(gfx::Device* device, const std::vector<uint8_t>& data) {
  pipeline::installRootPipelineHooks();
  // 1-2. The library on the process default resource, owned through a shared pointer that gives the
  // storage back to that resource.
  PmrMemoryResource* resource = boost::container::pmr::get_default_resource();
  PmrUniquePtr<NativeProgramLibrary> owned = allocatePmrUnique<NativeProgramLibrary>(resource);
  std::shared_ptr<NativeProgramLibrary> library(owned.release(), PmrDeleter(resource));

  // 3-5. The layout graph; a failure leaves everything as it was and reaches the caller.
  {
    const std::string bytes(data.begin(), data.end());
    std::istringstream stream(bytes, std::ios::in | std::ios::binary);
    BinaryInputArchive archive(stream, resource);
    loadLayoutGraph(archive, library->layoutGraph);
  }

  // 6. Layouts, sets and the device macro header.
  library->initialize(device);

  // 7. The module, installed process-wide.
  auto* module = new (std::nothrow) NativeRenderingModule(library);
  if (module == nullptr) {
    moduleInstance = nullptr;
    setRenderingModule(nullptr);
    setProgramLibrary(nullptr);
    return nullptr;
  }
  moduleInstance = module;
  setRenderingModule(module);
  setProgramLibrary(module->programLibrary.get());
  return module;
}

void Factory::destroy(RenderingModule* renderingModule) noexcept {
  auto* module = dynamic_cast<NativeRenderingModule*>(renderingModule);
  if (module == nullptr || typeid(*renderingModule) != typeid(NativeRenderingModule)) return;
  if (module == moduleInstance) {
    // Nothing may keep a pointer to the pipeline once it is gone: a root still driving it lets go first.
    Pipeline* pipeline = pipelineInstance;
    if (qn::Root* root = qn::Root::getInstance(); root != nullptr) root->forgetPipeline(pipeline);
    pipelineInstance = nullptr;
    moduleInstance = nullptr;
    setRenderingModule(nullptr);
    setProgramLibrary(nullptr);
    delete pipeline;
  }
  // The pipeline outlives a module replaced under it; it must not keep that module's library.
  if (auto* pipeline = dynamic_cast<NativePipeline*>(pipelineInstance)) {
    if (pipeline->programLibrary == module->programLibrary.get()) pipeline->programLibrary = nullptr;
  }
  module->programLibrary.reset();
  delete module;
}

Pipeline* Factory::createPipeline() {
  if (pipelineInstance != nullptr) {
    // A pipeline destroyed after a failed activation is made whole again (script may hold it, so the object
    // stays the same).
    if (auto* native = dynamic_cast<NativePipeline*>(pipelineInstance)) native->renewIfDestroyed();
    return pipelineInstance;
  }
  if (moduleInstance == nullptr || !moduleInstance->programLibrary) {
    QN_LOG_ERROR_AT(kFactoryFile, __LINE__, "createPipeline: the render-graph module is not initialized");
    return nullptr;
  }
  // Held here for the process; the root drives it and Factory::destroy deletes it.
  auto* pipeline = new (std::nothrow) NativePipeline(PmrAllocator(boost::container::pmr::get_default_resource()));
  if (pipeline == nullptr) {
    QN_LOG_ERROR_AT(kFactoryFile, __LINE__, "createPipeline: out of memory");
    return nullptr;
  }
  pipelineInstance = pipeline;
  moduleInstance->programLibrary->setPipeline(pipeline);
  return pipeline;
}

}  // namespace render
}  // namespace qn
