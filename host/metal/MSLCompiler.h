#pragma once
// The host layer's compiler for the MSL our shader translation produces (SPIRV-Cross output): the source is
// parsed into structs, helper functions and entry points with their argument attributes, and each vertex or
// fragment entry point is compiled once into a tree of nodes over a flat frame of 32-bit slots, so that a
// vertex or a fragment runs without looking at the text again. Helper functions are inlined at their call
// sites. Valid MSL the compiler does not cover makes compileEntryPoint fail with a description; the caller
// keeps the function (the platform would accept it) and only skips running it.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class MTLTexture;
class MTLSamplerDescriptor;

namespace mslhost {

union Slot {
  float f;
  int32_t i;
  uint32_t u;
};

// Scalar kinds as values are held: half, short and char widen to their 32-bit kind in a slot.
enum class Scalar : uint8_t { Bool, Int, UInt, Float };

enum class TextureKind : uint8_t { Tex1D, Tex2D, Tex2DArray, Tex3D, Cube, CubeArray, Tex2DMS, Depth2D, Depth2DArray, DepthCube };

struct Node;
struct TypeInfo;

// What the rasteriser hands a running shader besides its frame.
struct Resources {
  MTLTexture* textures[32]{};
  const MTLSamplerDescriptor* samplers[16]{};
  // Framebuffer fetch: the current colour of each attachment at the fragment, as decoded floats.
  const float (*colorIn)[4]{nullptr};
  // Screen-space derivatives of the stage_in slots for texture level selection (d/dx, d/dy per slot).
  const float* inputDdx{nullptr};
  const float* inputDdy{nullptr};
  int inputBase{0}, inputCount{0};
};

struct Context {
  Slot* frame;
  const Resources* res;
  bool discarded{false};
  // A runaway invocation ends (as if it returned) after this many loop rounds in all, nested or not,
  // instead of holding the GPU thread; overran tells it did.
  uint64_t maxLoopRounds{1u << 24};
  uint64_t loopRounds{0};
  bool overran{false};
  // threadgroup_barrier of a kernel: switches to the other threads of the group (null: a group of one).
  void (*barrier)(void*){nullptr};
  void* barrierData{nullptr};
};

// A stage-in member, a stage-out member or a built-in argument.
enum class IOKind : uint8_t {
  Attribute,     // vertex stage_in [[attribute(n)]]
  User,          // [[user(name)]] varying (vertex out / fragment in), matched by name
  Position,      // vertex out [[position]] / fragment in [[position]]
  PointSize,     // [[point_size]]
  Color,         // fragment out [[color(n)]], or fragment in (framebuffer fetch)
  Depth,         // fragment out [[depth(...)]]
  SampleMask,    // [[sample_mask]]
  VertexId,      // [[vertex_id]]
  InstanceId,    // [[instance_id]]
  BaseVertex,    // [[base_vertex]]
  BaseInstance,  // [[base_instance]]
  FrontFacing,   // [[front_facing]]
  PointCoord,    // [[point_coord]]
  SampleId,      // [[sample_id]]
  ClipDistance,  // [[clip_distance]]
  // Kernel arguments, as uint3 (or uint: the first component).
  ThreadPositionInGrid,         // [[thread_position_in_grid]]
  ThreadPositionInThreadgroup,  // [[thread_position_in_threadgroup]]
  ThreadgroupPositionInGrid,    // [[threadgroup_position_in_grid]]
  ThreadIndexInThreadgroup,     // [[thread_index_in_threadgroup]]
  ThreadsPerThreadgroup,        // [[threads_per_threadgroup]]
  ThreadgroupsPerGrid,          // [[threadgroups_per_grid]]
  ThreadsPerGrid,               // [[threads_per_grid]]
};

enum class Interp : uint8_t { Perspective, Flat, NoPerspective };

struct IOVar {
  IOKind kind;
  int index{0};       // attribute or colour number
  std::string user;   // [[user(...)]] name
  Scalar scalar{Scalar::Float};
  int components{1};  // 1..4 (16 for a clip-distance array is not supported)
  int slot{0};        // frame offset
  Interp interp{Interp::Perspective};
};

// A buffer argument: decoded from its bytes into the frame once per draw.
struct BufferArg {
  int index;
  int slot;
  const TypeInfo* type;  // pointee; for a pointer argument a runtime-sized array of it
  bool runtimeArray{false};
  int countSlot{-1};  // where the element count of a runtime-sized array goes
  int elementSize{0}, elementSlots{0};
  int maxElements{0};  // capacity of the frame for a runtime-sized array
  // A struct whose last member is the runtime-sized array: where that member starts in the frame (relative to
  // slot) and in the buffer; -1 for a pointer argument, whose elements start at slot.
  int tailSlot{-1}, tailOffset{0};
  const TypeInfo* elementType{nullptr};
  bool writable{false};  // a kernel's device buffer: its slots are written back after the dispatch
};

struct TextureArg {
  int index;
  TextureKind kind;
  Scalar scalar;
};

class Program {
 public:
  ~Program();
  bool vertex{true};
  bool kernel{false};
  std::string name;
  std::vector<IOVar> inputs;   // stage_in members and built-in arguments
  std::vector<IOVar> outputs;  // members of the returned struct (or the returned value)
  std::vector<BufferArg> buffers;
  std::vector<TextureArg> textures;
  std::vector<int> samplers;
  std::vector<Slot> frameTemplate;  // constants and initial values
  // Slots a kernel's frame spans: past the template lie its runtime-sized buffer arrays (zero until bound);
  // 0 when the template is the whole frame. frameSize() is the larger of the two.
  size_t frameSlots{0};
  size_t frameSize() const { return frameSlots > frameTemplate.size() ? frameSlots : frameTemplate.size(); }
  int inputBase{0}, inputEnd{0};     // slot range of the stage_in members
  bool usesDiscard{false};
  bool implicitLod{false};  // samples a texture without an explicit level
  bool writesDepth{false};
  bool usesBarrier{false};  // a kernel calling threadgroup_barrier
  // Slot ranges [first, second) of threadgroup variables: shared by the threads of a group, zero at its start.
  std::vector<std::pair<int, int>> threadgroupSlots;
  Node* body{nullptr};
  std::vector<std::unique_ptr<Node>> nodes;  // owns every node
  std::vector<std::unique_ptr<TypeInfo>> types;

  // Decodes one buffer argument's bytes (length bytes at data) into the frame.
  void bindBuffer(const BufferArg& arg, Slot* frame, const uint8_t* data, size_t length) const;
  // Writes a writable buffer argument's slots back into its bytes (the elements bindBuffer decoded).
  void storeBuffer(const BufferArg& arg, const Slot* frame, uint8_t* data, size_t length) const;
  // Runs the entry point over the frame; false when the fragment was discarded.
  bool run(Context& ctx) const;
};

// Compiles the entry point `name` of an MSL source. Null with a description in error when the source uses
// something the compiler does not cover.
std::unique_ptr<Program> compileEntryPoint(const std::string& source, const std::string& name, std::string& error);

// Texture access shared by the compiled programs and the tests.
// sample: coord holds coordCount normalised (or pixel, per the sampler) coordinates; cube textures take a
// direction. lod selects the level (with the sampler's filters and clamps); offset is null or texel offsets.
// compare >= 0 makes it sample_compare with that reference. A null sampler samples nearest, clamped to edge.
void sampleTexture(MTLTexture* t, const MTLSamplerDescriptor* s, TextureKind kind, const float* coord,
                   float arrayIndex, float lod, const int32_t* offset, const float* compare, float out[4]);
// read: integer texel coordinates of one level; zeros outside the texture.
void readTexture(MTLTexture* t, TextureKind kind, const int32_t* coord, int32_t arrayIndex, int32_t level, Scalar scalar,
                 Slot out[4]);
// write: stores one texel of a level, encoded in the texture's format; nothing outside the texture.
void writeTexture(MTLTexture* t, TextureKind kind, const int32_t* coord, int32_t arrayIndex, int32_t level, Scalar scalar,
                  const Slot in[4]);

// get_width/get_height/get_depth/get_num_mip_levels/get_array_size (what 0..4) of a level.
uint32_t textureQuery(MTLTexture* t, int what, uint32_t level);

}  // namespace mslhost
