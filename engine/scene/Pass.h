#pragma once
// qn::scene::Pass: one rendering pass of a material. Holds the program name and macros, the material's
// uniform values (all blocks in one host block and one device buffer), the material descriptor set (set 1)
// with its buffers, textures and samplers, the pipeline states and the compiled shader. Program data comes
// from the render-graph program library when one exists, else from the classic ProgramLib, chosen at each
// call.
//
// `Pass` (one root buffer and host block for its uniform blocks, one `InstancedBuffer` per extra key made on
// first use and destroyed with the pass, handles, checked uniform access, textures, states, hash, compile and
// variants; program data from the render-graph library when one is installed, else `ProgramLib`, chosen per
// call).
#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/optional.hpp>

#include "base/RefCounted.h"
#include "core/assets/EffectAsset.h"
#include "core/assets/MaterialProperty.h"
#include "core/script/ArrayBuffer.h"
#include "renderer/gfx-base/GFXDef-common.h"

namespace qn {

class RootServices;
struct IProgramInfo;

namespace gfx {
class Buffer;
class DescriptorSet;
class DescriptorSetLayout;
class Device;
class PipelineLayout;
class Sampler;
class Shader;
class Texture;
}  // namespace gfx

namespace pipeline {
class InstancedBuffer;
}  // namespace pipeline

namespace scene {

struct IMacroPatch {
  std::string name;
  MacroValue value;

  // Orders by name only: bytes over the shorter length, then the shorter name first.
  static bool compare(const IMacroPatch& lhs, const IMacroPatch& rhs) {
    const size_t n = std::min(lhs.name.size(), rhs.name.size());
    const int c = std::char_traits<char>::compare(lhs.name.data(), rhs.name.data(), n);
    return c != 0 ? c < 0 : lhs.name.size() < rhs.name.size();
  }
  // Equal names and values of the same kind with equal contents.
  bool operator==(const IMacroPatch& rhs) const { return name == rhs.name && value == rhs.value; }
  bool operator!=(const IMacroPatch& rhs) const { return !(*this == rhs); }
};

struct PassDynamicsValue {
  bool dirty{false};
  float value{0.F};
};

struct IBlockRef {
  float* data{nullptr};
  size_t count{0};   // words
  size_t offset{0};  // words from the start of the root block
};

enum class BatchingSchemes : uint32_t { NONE = 0, INSTANCING = 1 };

class Pass : public RefCounted {
 public:
  static uint32_t getTypeFromHandle(uint32_t h) { return h >> 26; }
  static uint32_t getBindingFromHandle(uint32_t h) { return (h >> 20) & 0x3FU; }
  static uint32_t getCountFromHandle(uint32_t h) { return (h >> 12) & 0xFFU; }
  static uint32_t getOffsetFromHandle(uint32_t h) { return h & 0xFFFU; }

  // Applies the state fields the description sets; the others stay.
  static void fillPipelineInfo(Pass* pass, const IPassInfoFull& info);
  static uint32_t getPassHash(Pass* pass);

  explicit Pass(RootServices* root);
  Pass();  // the current root's
  ~Pass() override;

  // Virtual operations; pass instances override all but the destructor and tryCompile().
  virtual void overridePipelineStates(const IPassInfo& passInfo, const IPassStates& overrides);
  virtual bool tryCompile();
  virtual bool tryCompile(const boost::optional<MacroRecord>& defineOverrides);
  virtual void beginChangeStatesSilently() {}
  virtual void endChangeStatesSilently() {}
  virtual void syncBatchingScheme();

  void initialize(const IPassInfoFull& info);
  // False when the render-graph ids cannot be resolved (the pass is then left without program data).
  bool doInit(const IPassInfoFull& info, bool copyDefines = false);
  void destroy();
  // The instancing buffer of extraKey (one per light key in the additive queues), made on first use and kept
  // until destroy.
  pipeline::InstancedBuffer* getInstancedBuffer(uint32_t extraKey = 0);

  uint32_t getHandle(const std::string& name, uint32_t offset = 0, gfx::Type targetType = gfx::Type::UNKNOWN) const;
  int32_t getBinding(const std::string& name) const;

  // Uniform setters write into the host block only; a handle whose binding has no block, or whose words
  // would fall outside it, is refused with a warning.
  // Inline for the common kinds (a vec4 or a float into a block with room for it); the rest, and every
  // refusal, goes through setUniformChecked.
  void setUniform(uint32_t handle, const MaterialProperty& value) {
    _rootBufferDirty = true;
    const uint32_t type = getTypeFromHandle(handle);
    const uint32_t binding = getBindingFromHandle(handle);
    const uint32_t offset = getOffsetFromHandle(handle);
    if (binding < _blocks.size()) {
      const IBlockRef& block = _blocks[binding];
      if (type == static_cast<uint32_t>(gfx::Type::FLOAT4) && block.data != nullptr && offset + 4U <= block.count) {
        if (const auto* v = boost::variant2::get_if<Vec4>(&value)) {
          float* w = block.data + offset;
          w[0] = v->x;
          w[1] = v->y;
          w[2] = v->z;
          w[3] = v->w;
          return;
        }
      } else if (type == static_cast<uint32_t>(gfx::Type::FLOAT) && block.data != nullptr && offset < block.count) {
        if (const auto* f = boost::variant2::get_if<float>(&value)) {
          block.data[offset] = *f;
          return;
        }
      }
    }
    setUniformChecked(handle, value);
  }
  void setUniformChecked(uint32_t handle, const MaterialProperty& value);
  MaterialProperty getUniform(uint32_t handle) const;
  void setUniformArray(uint32_t handle, const MaterialPropertyList& values);
  void resetUniform(const std::string& name);
  void resetUBOs();

  void bindTexture(uint32_t binding, gfx::Texture* texture, uint32_t index = 0);
  void bindSampler(uint32_t binding, gfx::Sampler* sampler, uint32_t index = 0);
  void resetTexture(const std::string& name, uint32_t index = 0);
  void resetTextures();

  void setDynamicState(uint32_t state, float value);
  void update();

  gfx::Shader* getShaderVariant();
  gfx::Shader* getShaderVariant(const std::vector<IMacroPatch>& patches);
  void initPassFromTarget(const Pass* target, const gfx::DepthStencilState& dss, uint32_t hashFactor);
  IPassInfoFull getPassInfoFull() const;
  void _updatePassHash();

  gfx::DescriptorSetLayout* getLocalSetLayout() const;
  ArrayBuffer* getRootBlock() const { return _rootBlock.get(); }
  void setRootBufferDirty(bool v) { _rootBufferDirty = v; }
  bool isRootBufferDirty() const { return _rootBufferDirty; }
  void setPriority(uint32_t p) { _priority = p; }

  RootServices* getRoot() const { return _root; }
  gfx::Device* getDevice() const { return _device; }
  IProgramInfo* getShaderInfo() const { return _shaderInfo; }
  const std::string& getProgram() const { return _programName; }
  const PassPropertyInfoMap& getProperties() const { return _properties; }
  const MacroRecord& getDefines() const { return _defines; }
  MacroRecord& getDefines() { return _defines; }
  uint32_t getPassIndex() const { return _passIndex; }
  uint32_t getPropertyIndex() const { return _propertyIndex; }
  const std::unordered_map<uint32_t, PassDynamicsValue>& getDynamics() const { return _dynamics; }
  uint32_t getPriority() const { return _priority; }
  gfx::PrimitiveMode getPrimitive() const { return _primitive; }
  uint32_t getStage() const { return _stage; }
  uint32_t getPhase() const { return _phase; }
  const std::string& getPhaseString() const { return _phaseString; }
  uint32_t getPassID() const { return _passID; }
  uint32_t getSubpassID() const { return _subpassID; }
  uint32_t getPhaseID() const { return _phaseID; }
  uint32_t getSubpassOrPassID() const { return _subpassID != 0xFFFFFFFFU ? _subpassID : _passID; }
  const gfx::RasterizerState& getRasterizerState() const { return _rs; }
  const gfx::DepthStencilState& getDepthStencilState() const { return _depthStencilState; }
  const gfx::BlendState& getBlendState() const { return _blendState; }
  gfx::DynamicStateFlags getDynamicStates() const { return _dynamicStates; }
  BatchingSchemes getBatchingScheme() const { return _batchingScheme; }
  gfx::DescriptorSet* getDescriptorSet() const { return _descriptorSet.get(); }
  uint32_t getHash() const { return _hash; }
  gfx::PipelineLayout* getPipelineLayout() const { return _pipelineLayout.get(); }
  gfx::Shader* getShader() const { return _shader.get(); }
  gfx::Buffer* getRootBuffer() const { return _rootBuffer.get(); }
  const std::vector<IntrusivePtr<gfx::Buffer>>& getBuffers() const { return _buffers; }
  const std::vector<IBlockRef>& getBlocks() const { return _blocks; }
  const std::unordered_map<std::string, uint32_t>& getPropertyHandleMap() const { return _propertyHandleMap; }

 protected:
  // The block of the handle's binding when the words [offset, offset + words) lie inside it.
  float* blockWords(uint32_t handle, uint32_t words, const char* what) const;
  void buildUniformBlocks(const std::vector<std::pair<uint32_t, uint32_t>>& bindingsAndSizes, bool skipEmptyLast);
  void applyStates(const IPassInfoFull& info);

  IntrusivePtr<gfx::Buffer> _rootBuffer;
  std::vector<IntrusivePtr<gfx::Buffer>> _buffers;
  IntrusivePtr<gfx::DescriptorSet> _descriptorSet;
  std::unordered_map<uint32_t, IntrusivePtr<pipeline::InstancedBuffer>> _instancedBuffers;
  IntrusivePtr<gfx::PipelineLayout> _pipelineLayout;
  uint32_t _passIndex{0};
  uint32_t _propertyIndex{0};
  std::string _programName;
  std::unordered_map<uint32_t, PassDynamicsValue> _dynamics;
  std::unordered_map<std::string, uint32_t> _propertyHandleMap;
  IntrusivePtr<ArrayBuffer> _rootBlock;
  IntrusivePtr<ArrayBuffer> _sharedRootBlock;  // the target's, after initPassFromTarget
  std::vector<IBlockRef> _blocks;
  IProgramInfo* _shaderInfo{nullptr};  // owned by the program library
  MacroRecord _defines;
  PassPropertyInfoMap _properties;
  IntrusivePtr<gfx::Shader> _shader;
  gfx::BlendState _blendState;
  gfx::DepthStencilState _depthStencilState;
  gfx::RasterizerState _rs;
  uint32_t _priority{128};
  uint32_t _stage{100};
  uint32_t _phase{0};
  uint32_t _passID{0xFFFFFFFFU};
  uint32_t _subpassID{0xFFFFFFFFU};
  uint32_t _phaseID{0xFFFFFFFFU};
  std::string _phaseString{"default"};
  gfx::PrimitiveMode _primitive{gfx::PrimitiveMode::TRIANGLE_LIST};
  BatchingSchemes _batchingScheme{BatchingSchemes::NONE};
  gfx::DynamicStateFlags _dynamicStates{gfx::DynamicStateFlagBit::NONE};
  uint32_t _hash{0};
  RootServices* _root{nullptr};
  gfx::Device* _device{nullptr};
  bool _rootBufferDirty{false};
};

}  // namespace scene
}  // namespace qn
