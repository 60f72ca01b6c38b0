/*
 * Turns GLSL for one shader stage into SPIR-V words and can then renumber the vertex inputs inside
 * those words. compileGLSL() parses, links and generates, keeping the glslang program alive
 * because compressInputLocations() asks it which inputs are live. The latter patches the stored
 * words in place and changes the caller's attribute list to match. Results stay in the shared
 * instance until the next compile, so they must be read or copied before another stage is
 * compiled.
 */
#include "renderer/gfx-metal/SPIRVUtils.h"

#include <algorithm>

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include "base/Log.h"

namespace qn {
namespace gfx {

namespace {

constexpr uint32_t OP_VARIABLE = 59;
constexpr uint32_t OP_DECORATE = 71;
constexpr uint32_t DECORATION_LOCATION = 30;
constexpr uint32_t STORAGE_CLASS_INPUT = 1;
// Instructions start after these words; word 3 of the header is the id bound.
constexpr size_t SPIRV_HEADER_WORDS = 5;

// SPIR-V rules and Vulkan rules.
constexpr EShMessages MESSAGE_MASK = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules);

// Vertex is also the answer for a value not listed here, such as a combination of stages.
EShLanguage toGlslangStage(ShaderStageFlagBit stage) {
  switch (stage) {
    case ShaderStageFlagBit::CONTROL: return EShLangTessControl;
    case ShaderStageFlagBit::EVALUATION: return EShLangTessEvaluation;
    case ShaderStageFlagBit::GEOMETRY: return EShLangGeometry;
    case ShaderStageFlagBit::FRAGMENT: return EShLangFragment;
    case ShaderStageFlagBit::COMPUTE: return EShLangCompute;
    default: return EShLangVertex;
  }
}

}  // namespace

SPIRVUtils* SPIRVUtils::getInstance() {
  static SPIRVUtils instance;
  // The comma expression makes initialize() part of a static's initialisation, so it runs once
  // even if several threads make the first call.
  static const bool initialized = (instance.initialize(2), true);
  (void)initialized;
  return &instance;
}

SPIRVUtils::SPIRVUtils() = default;

SPIRVUtils::~SPIRVUtils() {
  _output.clear();
  // The program refers to the shader, so it goes first.
  _program.reset();
  _shader.reset();
}

void SPIRVUtils::initialize(int vulkanMinorVersion) {
  glslang::InitializeProcess();

  // Minor version 2 gives 120. Version 3 gives 130 but shares the 1.2 targets below, and a value
  // without a case falls back to 1.0.
  _clientInputSemanticsVersion = 100 + vulkanMinorVersion * 10;
  switch (vulkanMinorVersion) {
    case 1:
      _clientVersion = glslang::EShTargetVulkan_1_1;
      _targetVersion = glslang::EShTargetSpv_1_3;
      break;
    case 2:
    case 3:
      _clientVersion = glslang::EShTargetVulkan_1_2;
      _targetVersion = glslang::EShTargetSpv_1_5;
      break;
    default:
      _clientVersion = glslang::EShTargetVulkan_1_0;
      _targetVersion = glslang::EShTargetSpv_1_0;
      break;
  }
}

void SPIRVUtils::destroyCompilers() {
  _program.reset();
  _shader.reset();
  _linked = false;
}

bool SPIRVUtils::compileGLSL(ShaderStageFlagBit stage, const std::string& source) {
  const EShLanguage lang = toGlslangStage(stage);
  _linked = false;
  _output.clear();
  _lastErrors.clear();

  // The old program refers to the old shader, so it has to go before the next line replaces that
  // shader.
  _program.reset();
  _shader = std::make_unique<glslang::TShader>(lang);
  const char* string = source.c_str();
  // glslang keeps the pointer instead of copying the text, so both the source and this local must
  // live until parse() has returned.
  _shader->setStrings(&string, 1);

  _shader->setEnvInput(glslang::EShSourceGlsl, lang, glslang::EShClientVulkan, _clientInputSemanticsVersion);
  _shader->setEnvClient(glslang::EShClientVulkan, static_cast<glslang::EShTargetClientVersion>(_clientVersion));
  _shader->setEnvTarget(glslang::EShTargetSpv, static_cast<glslang::EShTargetLanguageVersion>(_targetVersion));

  glslang::TShader::ForbidIncluder includer;
  // The version passed here is only a default for sources without a #version line. The includer
  // refuses every #include, so sources must arrive already expanded.
  if (!_shader->parse(GetDefaultResources(), _clientInputSemanticsVersion, ENoProfile, false, false, MESSAGE_MASK,
                      includer)) {
    QN_LOG_ERROR("GLSL Parsing Failed:\n%s\n%s", _shader->getInfoLog(), _shader->getInfoDebugLog());
    _lastErrors = _shader->getInfoLog();
    return false;
  }

  _program = std::make_unique<glslang::TProgram>();
  _program->addShader(_shader.get());
  if (!_program->link(MESSAGE_MASK)) {
    QN_LOG_ERROR("GLSL Linking Failed:\n%s\n%s", _program->getInfoLog(), _program->getInfoDebugLog());
    _lastErrors = _program->getInfoLog();
    return false;
  }

  const glslang::TIntermediate* intermediate = _program->getIntermediate(lang);
  if (!intermediate) {
    QN_LOG_ERROR("GLSL Linking Failed:\n%s\n%s", _program->getInfoLog(), _program->getInfoDebugLog());
    return false;
  }

  glslang::SpvOptions options;
  options.generateDebugInfo = false;
  options.stripDebugInfo = true;
  options.disableOptimizer = false;
  options.optimizeSize = true;
  options.disassemble = false;
  options.validate = false;
  spv::SpvBuildLogger logger;  // the generator's own messages are not reported
  glslang::GlslangToSpv(*intermediate, _output, &logger, &options);
  if (_output.size() < SPIRV_HEADER_WORDS) {
    _output.clear();
    QN_LOG_ERROR("SPIR-V generation produced no module.");
    return false;
  }
  _linked = true;
  return true;
}

// Walks the words once to find each input variable and its Location operand, then renumbers in id
// order. With inputs at 0, 3 and 5 in that id order and 3 dead, 0 stays 0, 5 becomes 1 and 3
// becomes 2. Run it once per compile: the program goes on reporting the source's locations, which
// no longer match the patched words.
void SPIRVUtils::compressInputLocations(AttributeList& attributes) {
  if (!_linked || !_program || _output.size() < SPIRV_HEADER_WORDS) {
    QN_LOG_ERROR("compressInputLocations: no compiled vertex stage");
    return;
  }

  const uint32_t bound = _output[3];
  // Ids in a module are below the bound, so the table can be indexed by id directly.
  _ids.assign(bound, IdEntry{});

  const size_t wordCount = _output.size();
  size_t pos = SPIRV_HEADER_WORDS;
  while (pos < wordCount) {
    const uint32_t first = _output[pos];
    // The low half of an instruction's first word is the opcode, the high half its length in
    // words: 0x0004003B is opcode 59 with four words. A length of 0 would keep the loop in place
    // for ever.
    const uint32_t opcode = first & 0xFFFFU;
    const uint32_t length = first >> 16;
    if (length == 0 || pos + length > wordCount) break;  // malformed tail: stop walking
    if (opcode == OP_VARIABLE && length >= 4) {
      const uint32_t id = _output[pos + 2];
      if (id < bound) {
        IdEntry& entry = _ids[id];
        entry.opcode = OP_VARIABLE;
        entry.resultType = _output[pos + 1];
        entry.storageClass = _output[pos + 3];
      }
    } else if (opcode == OP_DECORATE && length >= 4 && _output[pos + 2] == DECORATION_LOCATION) {
      const uint32_t id = _output[pos + 1];
      // The index of the operand is stored, not its value, so that the word can be overwritten
      // later.
      if (id < bound) _ids[id].locationWord = pos + 3;
    }
    pos += length;
  }

  _program->buildReflection();
  const int liveInputs = _program->getNumPipeInputs();
  _activeLocations.clear();
  for (int i = 0; i < liveInputs; ++i) {
    const glslang::TType* type = _program->getPipeInput(i).getType();
    if (type) _activeLocations.push_back(type->getQualifier().layoutLocation);
  }

  _newLocations.assign(attributes.size(), -1);
  uint32_t nextActive = 0;
  // Dead inputs are numbered from the live count upwards, so they cannot take a location meant for
  // a live one.
  uint32_t nextInactive = static_cast<uint32_t>(liveInputs);

  for (const IdEntry& entry : _ids) {
    // Built-in inputs such as the vertex index carry no Location decoration and are passed over.
    if (entry.opcode != OP_VARIABLE || entry.storageClass != STORAGE_CLASS_INPUT || entry.locationWord == 0) {
      continue;
    }
    const uint32_t oldLocation = _output[entry.locationWord];
    const bool active =
        std::find(_activeLocations.begin(), _activeLocations.end(), oldLocation) != _activeLocations.end();
    const uint32_t newLocation = active ? nextActive++ : nextInactive++;
    _output[entry.locationWord] = newLocation;

    for (size_t i = 0; i < attributes.size(); ++i) {
      // Compared with the attribute's original location. New values wait in _newLocations until
      // the loop ends, since an attribute already renumbered could otherwise match a later input's
      // old location.
      if (attributes[i].location == oldLocation) {
        _newLocations[i] = static_cast<int32_t>(newLocation);
        break;
      }
    }
  }

  for (size_t i = 0; i < attributes.size(); ++i) {
    // Attributes that no input matched still hold -1, which becomes the largest uint32_t and is
    // what the erase below looks for.
    attributes[i].location = static_cast<uint32_t>(_newLocations[i]);
  }
  attributes.erase(std::remove_if(attributes.begin(), attributes.end(),
                                  [](const Attribute& a) { return a.location == static_cast<uint32_t>(-1); }),
                   attributes.end());
}

}  // namespace gfx
}  // namespace qn
