#include "renderer/gfx-metal/MTLShader.h"

#include <new>
#include <string>

#include "base/Log.h"
#include "metal/MTLDevice.h"
#include "metal/MTLState.h"
#include "renderer/gfx-metal/MTLDevice.h"
#include "renderer/gfx-metal/MTLRenderPass.h"
#include "renderer/gfx-metal/MTLUtils.h"
#include "renderer/gfx-metal/QNMTLGPUObjects.h"
#include "renderer/gfx-metal/QNMTLPools.h"

namespace qn {
namespace gfx {

namespace {
constexpr const char* kFile = "renderer/gfx-metal/MTLShader";

uint32_t maxBufferBindingIndex() {
  QNMTLDevice* device = QNMTLDevice::getInstance();
  return device && device->getMaxBufferBindingIndex() ? device->getMaxBufferBindingIndex()
                                                      : QN_MTL_MAX_BUFFER_BINDING_INDEX;
}
}  // namespace

QNMTLShader::QNMTLShader() { _typedID = generateObjectID<QNMTLShader>(); }

QNMTLShader::~QNMTLShader() {
  // The owner normally destroyed the shader already; this releases whatever is left.
  doDestroy();
}

void QNMTLShader::doInit(const ShaderInfo& /*info*/) {
  _specialisedFragmentFunctions = new (std::nothrow) std::unordered_map<uint32_t, MTLFunction*>();
}

QNMTLGPUShader* QNMTLShader::getGPUShader(const QNMTLRenderPass* renderPass, uint32_t subpass) {
  if (_gpuShader) return _gpuShader;
  if (_failed) return nullptr;

  _gpuShader = new (std::nothrow) QNMTLGPUShader();
  if (!_gpuShader) {
    QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLShader: new QNMTLGPUShader failed.");
    return nullptr;
  }

  // Copy: destroy() below empties the stage list while we walk it.
  const ShaderStageList stages = _stages;
  for (const ShaderStage& stage : stages) {
    if (!createMTLFunction(stage, renderPass, subpass)) {
      _failed = true;
      destroy();
      return nullptr;
    }
  }

  setAvailableBufferBindingIndex();
  QN_LOGI("%s compile succeed.", _name.c_str());

  for (ShaderStage& stage : _stages) std::string().swap(stage.source);
  return _gpuShader;
}

bool QNMTLShader::createMTLFunction(const ShaderStage& stage, const QNMTLRenderPass* renderPass, uint32_t subpass) {
  if (!_gpuShader) return false;
  const std::string msl = MTLUtils::translateShaderStage(stage, _attributes, _gpuShader, renderPass, subpass);

  QNMTLDevice* device = QNMTLDevice::getInstance();
  MTLDevice* mtlDevice = device ? device->getMTLDevice() : nullptr;
  if (!mtlDevice) {
    QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLShader: no Metal device to compile %s.", _name.c_str());
    return false;
  }

  MTLCompileOptions* options = MTLCompileOptions::create();
  MTLLibrary** librarySlot = nullptr;
  const char* stageName = nullptr;
  switch (stage.stage) {
    case ShaderStageFlagBit::VERTEX:
      librarySlot = &_vertLibrary;
      stageName = "vertex";
      break;
    case ShaderStageFlagBit::FRAGMENT:
      librarySlot = &_fragLibrary;
      stageName = "fragment";
      break;
    default:
      librarySlot = &_cmptLibrary;
      stageName = "compute";
      break;
  }

  MTLError* error = nullptr;
  MTLLibrary* library = mtlDevice->newLibraryWithSource(msl, options, &error);
  if (!library) {
    QN_LOG_ERROR_AT(kFile, __LINE__, "Can not compile %s shader: %s", stageName,
                    error ? error->localizedDescription().c_str() : "");
    QN_LOG_ERROR_AT(kFile, __LINE__, "%s", stage.source.c_str());
    if (error) error->release();
    options->release();
    return false;
  }
  if (error) error->release();
  options->release();
  if (*librarySlot) collectRelease(*librarySlot);
  *librarySlot = library;

  switch (stage.stage) {
    case ShaderStageFlagBit::VERTEX:
      if (_vertFunction) collectRelease(_vertFunction);
      _vertFunction = library->newFunctionWithName("main0");
      if (!_vertFunction) {
        library->release();
        *librarySlot = nullptr;
        QN_LOG_ERROR_AT(kFile, __LINE__, "Can not create vertex function: main0");
        return false;
      }
      break;
    case ShaderStageFlagBit::FRAGMENT:
      if (_fragFunction) collectRelease(_fragFunction);
      _fragFunction = library->newFunctionWithName("main0");
      if (!_fragFunction) {
        library->release();
        *librarySlot = nullptr;
        QN_LOG_ERROR_AT(kFile, __LINE__, "Can not create fragment function: main0");
        return false;
      }
      break;
    case ShaderStageFlagBit::COMPUTE:
      if (_cmptFunction) collectRelease(_cmptFunction);
      _cmptFunction = library->newFunctionWithName("main0");
      if (!_cmptFunction) {
        library->release();
        *librarySlot = nullptr;
        QN_LOG_ERROR_AT(kFile, __LINE__, "Can not create compute function: main0");
        return false;
      }
      break;
    default:
      library->release();
      *librarySlot = nullptr;
      QN_LOG_ERROR_AT(kFile, __LINE__, "Shader type not supported yet!");
      return false;
  }
  return true;
}

void QNMTLShader::setAvailableBufferBindingIndex() {
  if (!_gpuShader) return;
  uint32_t vertexMask = 0;
  uint32_t fragmentMask = 0;
  uint32_t vertexCount = 0;
  uint32_t fragmentCount = 0;
  for (const auto& entry : _gpuShader->blocks) {
    const QNMTLGPUUniformBlock& block = entry.second;
    const uint32_t bit = 1U << (block.mappedBinding % 32U);
    if (hasFlag(block.stages, ShaderStageFlagBit::VERTEX)) {
      ++vertexCount;
      vertexMask |= bit;
    }
    if (hasFlag(block.stages, ShaderStageFlagBit::FRAGMENT)) {
      ++fragmentCount;
      fragmentMask |= bit;
    }
  }

  const uint32_t n = maxBufferBindingIndex();
  _availableVertexBufferIndices.clear();
  _availableFragmentBufferIndices.clear();
  _availableVertexBufferIndices.reserve(n > vertexCount ? n - vertexCount : 0);
  _availableFragmentBufferIndices.reserve(n > fragmentCount ? n - fragmentCount : 0);
  for (uint32_t slot = n; slot-- > 0;) {
    const uint32_t bit = 1U << (slot % 32U);
    if (!(vertexMask & bit)) _availableVertexBufferIndices.push_back(slot);
    if (!(fragmentMask & bit)) _availableFragmentBufferIndices.push_back(slot);
  }
}

uint32_t QNMTLShader::getAvailableBufferBindingIndex(ShaderStageFlagBit stage, uint32_t stream) const {
  const std::vector<uint32_t>* list = nullptr;
  if (hasFlag(stage, ShaderStageFlagBit::VERTEX)) {
    list = &_availableVertexBufferIndices;
  } else if (hasFlag(stage, ShaderStageFlagBit::FRAGMENT)) {
    list = &_availableFragmentBufferIndices;
  } else {
    QN_LOG_ERROR_AT(kFile, __LINE__, "getAvailableBufferBindingIndex: invalid shader stage %d",
                    static_cast<int>(toNumber(stage)));
    return 0;
  }
  // A stream past the free slots would read outside the list.
  if (stream >= list->size()) {
    QN_LOG_ERROR_AT(kFile, __LINE__, "getAvailableBufferBindingIndex: stream %u exceeds the %u free buffer slots",
                    stream, static_cast<uint32_t>(list->size()));
    return 0;
  }
  return (*list)[stream];
}

void QNMTLShader::doDestroy() {
  MTLFunction* functions[3] = {_vertFunction, _fragFunction, _cmptFunction};
  MTLLibrary* libraries[3] = {_vertLibrary, _fragLibrary, _cmptLibrary};
  auto* specialised = _specialisedFragmentFunctions;
  _vertFunction = _fragFunction = _cmptFunction = nullptr;
  _vertLibrary = _fragLibrary = _cmptLibrary = nullptr;
  _specialisedFragmentFunctions = nullptr;

  delete _gpuShader;
  _gpuShader = nullptr;

  const bool any = specialised || functions[0] || functions[1] || functions[2] || libraries[0] || libraries[1] ||
                   libraries[2];
  if (!any) return;
  auto release = [functions, libraries, specialised]() {
    if (specialised) {
      for (auto& entry : *specialised) {
        if (entry.second) entry.second->release();
      }
      delete specialised;
    }
    for (MTLFunction* f : functions) {
      if (f) f->release();
    }
    for (MTLLibrary* l : libraries) {
      if (l) l->release();
    }
  };
  QNMTLGPUGarbageCollectionPool* pool = QNMTLGPUGarbageCollectionPool::getInstance();
  pool->collect(release);
}

}  // namespace gfx
}  // namespace qn
