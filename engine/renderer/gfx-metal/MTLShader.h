#pragma once
// Metal shader. Keeps the GLSL of its stages until a pipeline (or a dispatch) first needs it, then compiles
// every stage into a Metal function once and keeps the binding record that tells the command buffer which
// argument-table slot serves which descriptor. Vertex buffers take the buffer slots the uniform blocks of the
// vertex stage leave free, highest first.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "renderer/gfx-base/GFXShader.h"

class MTLFunction;
class MTLLibrary;

namespace qn {
namespace gfx {

struct QNMTLGPUShader;
class QNMTLRenderPass;

class QNMTLShader final : public Shader {
 public:
  QNMTLShader();
  ~QNMTLShader() override;

  // Compiles on first use, for that render pass and subpass; every later call answers the same record.
  // Null when a stage failed to compile, then and on every later call.
  QNMTLGPUShader* getGPUShader(const QNMTLRenderPass* renderPass, uint32_t subpass);
  bool createMTLFunction(const ShaderStage& stage, const QNMTLRenderPass* renderPass, uint32_t subpass);
  void reportStageFailure(ShaderStageFlagBit stage, const std::string& translatedError) const;
  void setAvailableBufferBindingIndex();
  // The buffer slot of vertex buffer number stream; 0 (logged) for a stage other than vertex or fragment
  // or a stream past the free slots.
  uint32_t getAvailableBufferBindingIndex(ShaderStageFlagBit stage, uint32_t stream) const;

  MTLFunction* getVertMTLFunction() const { return _vertFunction; }
  MTLFunction* getFragmentMTLFunction() const { return _fragFunction; }
  MTLFunction* getComputeMTLFunction() const { return _cmptFunction; }
  QNMTLGPUShader* gpuShader() const { return _gpuShader; }
  bool hasFailed() const { return _failed; }
  const std::vector<uint32_t>& availableVertexBufferBindingIndices() const { return _availableVertexBufferIndices; }
  const std::vector<uint32_t>& availableFragmentBufferBindingIndices() const {
    return _availableFragmentBufferIndices;
  }

 protected:
  void doInit(const ShaderInfo& info) override;
  void doDestroy() override;

 private:
  MTLFunction* _vertFunction{nullptr};  // retained
  MTLFunction* _fragFunction{nullptr};
  MTLFunction* _cmptFunction{nullptr};
  MTLLibrary* _vertLibrary{nullptr};  // retained
  MTLLibrary* _fragLibrary{nullptr};
  MTLLibrary* _cmptLibrary{nullptr};
  // Specialised fragment functions by key; each value retained.
  std::unordered_map<uint32_t, MTLFunction*>* _specialisedFragmentFunctions{nullptr};
  std::vector<uint32_t> _availableVertexBufferIndices;
  std::vector<uint32_t> _availableFragmentBufferIndices;
  QNMTLGPUShader* _gpuShader{nullptr};
  // Set when a stage failed: the shader stays unusable instead of later compiling an empty record.
  bool _failed{false};
};

}  // namespace gfx
}  // namespace qn
