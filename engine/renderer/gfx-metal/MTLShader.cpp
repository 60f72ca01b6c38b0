/*
 * Compiles a shader's stages to Metal functions on first use and works out which buffer slots
 * remain free for vertex streams. getGPUShader drives it: each stage is translated to Metal
 * source, compiled to a library and searched for its entry function, and once all have succeeded
 * the free slots are computed. The result is cached, and a failure is remembered so that later
 * calls return null without compiling again. Teardown passes the Metal objects to the garbage
 * collection pool, while the CPU-side record is deleted at once.
 */
#include "renderer/gfx-metal/MTLShader.h"

#include <new>
#include <string>

#include "base/ErrorTally.h"
#include "base/Log.h"
#include "metal/MTLDevice.h"
#include "metal/MTLState.h"
#include "renderer/gfx-metal/MTLDevice.h"
#include "renderer/gfx-metal/MTLRenderPass.h"
#include "renderer/gfx-metal/MTLUtils.h"
#include "renderer/gfx-metal/QNMTLGPUObjects.h"
#include "renderer/gfx-metal/QNMTLPools.h"
#include "renderer/gfx-metal/SPIRVUtils.h"

namespace qn {
namespace gfx {

namespace {
constexpr const char* kFile = "renderer/gfx-metal/MTLShader";

const char* stageWord(ShaderStageFlagBit stage) {
  switch (stage) {
    case ShaderStageFlagBit::VERTEX: return "vertex";
    case ShaderStageFlagBit::FRAGMENT: return "fragment";
    case ShaderStageFlagBit::COMPUTE: return "compute";
    default: return "other";
  }
}

// The compiler's "ERROR: 0:13: 'x' : undeclared identifier" lines as "line 13: 'x' : undeclared identifier";
// its closing count line is left out.
std::string compilerMessages(const std::string& log) {
  std::string out;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    // The last line may lack a newline; end then becomes the log's size, start moves one past it
    // and the loop stops.
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(start, end - start);
    start = end + 1;
    for (const char* tag : {"ERROR: ", "WARNING: "}) {
      if (line.rfind(tag, 0) == 0) line = line.substr(std::char_traits<char>::length(tag));
    }
    if (line.empty() || line.find("compilation errors") != std::string::npos) continue;
    // "0:13: message": source string 0, line 13.
    const size_t first = line.find(':');
    const size_t second = first != std::string::npos ? line.find(':', first + 1) : std::string::npos;
    if (first != std::string::npos && second != std::string::npos && first > 0 &&
        line.find_first_not_of("0123456789") == first &&
        line.find_first_not_of("0123456789", first + 1) == second && second > first + 1) {
      line = "line " + line.substr(first + 1, second - first - 1) + ":" + line.substr(second + 1);
    }
    if (!out.empty()) out += "; ";
    out += line;
  }
  return out;
}

// Falls back to the constant when there is no device or when the device reports 0.
uint32_t maxBufferBindingIndex() {
  QNMTLDevice* device = QNMTLDevice::getInstance();
  return device && device->getMaxBufferBindingIndex() ? device->getMaxBufferBindingIndex()
                                                      : QN_MTL_MAX_BUFFER_BINDING_INDEX;
}
}  // namespace

QNMTLShader::QNMTLShader() { _typedID = generateObjectID<QNMTLShader>(); }

// A stage that did not compile, named so the developer finds it: the effect, the program, the stage, the
// variant's defines, and the compiler's messages with lines of the effect's own source. It is one shader error:
// the translator's lines before it (in the stage's report) and the lines after it are its own.
void QNMTLShader::reportStageFailure(ShaderStageFlagBit stage, const std::string& translatedError) const {
  countReportedError(ErrorKind::Shader);
  std::string origin = shaderOrigin(_name);
  if (origin.empty()) origin = "shader '" + _name + "'";
  // An empty translatedError means the failure came before Metal saw any source, so the messages
  // are taken from the GLSL compiler. They must be read before another compile replaces them.
  const std::string messages =
      translatedError.empty() ? compilerMessages(SPIRVUtils::getInstance()->getLastErrors()) : translatedError;
  QN_LOG_ERROR_MORE_AT(kFile, __LINE__, "GLSL compile error in the %s stage of %s: %s", stageWord(stage),
                       origin.c_str(), messages.empty() ? "the stage could not be translated" : messages.c_str());
}

QNMTLShader::~QNMTLShader() {
  // The owner normally destroyed the shader already; this releases whatever is left.
  doDestroy();
}

void QNMTLShader::doInit(const ShaderInfo& /*info*/) {
  // No compiling happens at this point. The allocation may yield null, which doDestroy tolerates.
  _specialisedFragmentFunctions = new (std::nothrow) std::unordered_map<uint32_t, MTLFunction*>();
}

QNMTLGPUShader* QNMTLShader::getGPUShader(const QNMTLRenderPass* renderPass, uint32_t subpass) {
  // The render pass and subpass matter just for the call that builds the shader. Once the record
  // exists, later calls get it back whatever pass they name.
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
      // Set so the next request returns at the top instead of repeating the compile and its error
      // lines.
      _failed = true;
      destroy();
      return nullptr;
    }
  }

  // Runs after the loop because it reads the uniform blocks of the record that was handed to every
  // stage's translation; slots computed earlier could miss a later stage's blocks.
  setAvailableBufferBindingIndex();
  QN_LOGI("%s compile succeed.", _name.c_str());

  // Swapping with an empty string gives the memory back, which clear() need not do. It waits until
  // all stages have compiled, since a failing stage logs its source.
  for (ShaderStage& stage : _stages) std::string().swap(stage.source);
  return _gpuShader;
}

// Takes one stage from source to a Metal function held in a member. On failure it has already
// logged the reason and returns false, and getGPUShader then abandons the whole shader.
bool QNMTLShader::createMTLFunction(const ShaderStage& stage, const QNMTLRenderPass* renderPass, uint32_t subpass) {
  if (!_gpuShader) return false;
  ErrorReport report;  // a stage that fails to compile is one shader error, whatever the lines that say so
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
  // Other stage kinds share the compute slot for now; the second switch below turns them down
  // after the library has been made.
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
  // Success is judged by the library, not by the error object, which is released on both paths if
  // it was set.
  if (!library) {
    // A GLSL error leaves no translation; the compiler's messages say why.
    reportStageFailure(stage.stage, msl.empty() ? std::string() : (error ? error->localizedDescription() : ""));
    QN_LOG_ERROR_MORE_AT(kFile, __LINE__, "Can not compile %s shader: %s", stageName,
                         error ? error->localizedDescription().c_str() : "");
    QN_LOG_ERROR_MORE_AT(kFile, __LINE__, "%s", stage.source.c_str());
    if (error) error->release();
    options->release();
    return false;
  }
  if (error) error->release();
  options->release();
  // A library left from an earlier build goes to the pool, as does its function below.
  if (*librarySlot) collectRelease(*librarySlot);
  *librarySlot = library;

  switch (stage.stage) {
    case ShaderStageFlagBit::VERTEX:
      if (_vertFunction) collectRelease(_vertFunction);
      _vertFunction = library->newFunctionWithName("main0");
      // The slot was filled just above, so it is cleared together with the release. Otherwise
      // doDestroy would release the same library again.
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

// Lists the buffer slots that no uniform block occupies, separately for the vertex and fragment
// stages and from the highest down. With n = 31 and vertex blocks at 0 and 1, the vertex list is
// 30, 29, and so on to 2: stream 0 gets slot 30 and stream 1 gets 29, growing towards the blocks
// from the far end.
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
  // The comparison guards the unsigned subtraction, which would wrap to a huge reservation if
  // there were more blocks than slots.
  _availableVertexBufferIndices.reserve(n > vertexCount ? n - vertexCount : 0);
  _availableFragmentBufferIndices.reserve(n > fragmentCount ? n - fragmentCount : 0);
  // The test compares before it decrements, so the body sees n - 1 down to 0, and n = 0 skips it
  // entirely.
  for (uint32_t slot = n; slot-- > 0;) {
    const uint32_t bit = 1U << (slot % 32U);
    if (!(vertexMask & bit)) _availableVertexBufferIndices.push_back(slot);
    if (!(fragmentMask & bit)) _availableFragmentBufferIndices.push_back(slot);
  }
}

// Maps a vertex stream number to its buffer slot through the lists built by
// setAvailableBufferBindingIndex, so the shader must have been built first. Vertex is tested first
// and wins if both flags are set. The error paths log and return 0, which is also a legal slot
// number.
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
  // Everything is moved into locals and the members are nulled, so a second call, such as the
  // destructor's after an explicit destroy, finds nothing left to release.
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
  // Avoids queueing an empty job in the pool.
  if (!any) return;
  // Captures copies of the pointers and not the shader itself, since the pool may run this after
  // the shader is gone. The map is owned by the lambda from here on and is deleted once its
  // functions are released.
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
