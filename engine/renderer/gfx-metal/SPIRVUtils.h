#pragma once
// GLSL -> SPIR-V with glslang, and the compaction of vertex-input locations on the result.
// One process-wide object; translations run one at a time on the thread that builds pipelines.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "renderer/gfx-base/GFXDef-common.h"

namespace glslang {
class TShader;
class TProgram;
}  // namespace glslang

namespace qn {
namespace gfx {

class SPIRVUtils {
public:
  // The process-wide instance; the first call initialises it for Vulkan 1.2 rules.
  static SPIRVUtils* getInstance();

  SPIRVUtils();
  ~SPIRVUtils();
  SPIRVUtils(const SPIRVUtils&) = delete;
  SPIRVUtils& operator=(const SPIRVUtils&) = delete;

  // Initialises glslang's process state and picks the client and SPIR-V versions for a Vulkan minor version.
  void initialize(int vulkanMinorVersion);

  // Compiles one stage; afterwards the output holds its SPIR-V. Parse and link failures are logged and
  // answer false with an empty output: a broken stage must not be translated from partial SPIR-V.
  bool compileGLSL(ShaderStageFlagBit stage, const std::string& source);

  // Packs the live vertex inputs of the output into locations 0, 1, ... (ascending SPIR-V id), dead ones
  // after them, and rewrites the attribute list to match, dropping attributes no input carries.
  // Needs the program of the last successful compileGLSL.
  void compressInputLocations(AttributeList& attributes);

  // Releases the glslang shader and program; the SPIR-V words stay.
  void destroyCompilers();

  const uint32_t* getOutputData() const { return _output.data(); }
  size_t getOutputSize() const { return _output.size() * sizeof(uint32_t); }
  const std::vector<uint32_t>& getOutput() const { return _output; }
  // The compiler's messages of the last compileGLSL that failed; empty after one that succeeded.
  const std::string& getLastErrors() const { return _lastErrors; }

  int getClientInputSemanticsVersion() const { return _clientInputSemanticsVersion; }
  uint32_t getClientVersion() const { return _clientVersion; }
  uint32_t getTargetVersion() const { return _targetVersion; }

private:
  std::string _lastErrors;
  struct IdEntry {
    uint32_t opcode{0};
    uint32_t resultType{0};
    uint32_t storageClass{0};
    size_t locationWord{0};  // index into _output of the Location operand; 0 = none
  };

  int _clientInputSemanticsVersion{0};
  uint32_t _clientVersion{0x400000};  // Vulkan 1.0
  uint32_t _targetVersion{0x10000};   // SPIR-V 1.0
  std::unique_ptr<glslang::TShader> _shader;
  std::unique_ptr<glslang::TProgram> _program;
  std::vector<uint32_t> _output;
  bool _linked{false};

  // Scratch lists of the location compaction, kept so repeated calls do not allocate again.
  std::vector<IdEntry> _ids;
  std::vector<uint32_t> _activeLocations;
  std::vector<int32_t> _newLocations;
};

}  // namespace gfx
}  // namespace qn
