/*
 * Turns calls on render-graph objects into lines of text that a test can compare in the order they
 * arrived. An override hands its node name, member name and arguments to a shared Recorder, whose
 * text overloads choose the format from the static type of the argument. A builder that creates
 * another passes the same Recorder on, so one log covers the whole tree and the numbering runs
 * across it. The class templates each add a group of members on top of an interface, and the
 * concrete builders stack the groups they need. Builders write to the Recorder even while being
 * destroyed, so it must outlive them.
 */
#pragma once
// Recording implementations of the render-graph interfaces the "render" module binds: every builder, the
// pipeline runtime and the rendering module log each call with the arguments that reached them, as text
// ("node.member(arg, arg)"): strings quoted, enumerations as their numbers, objects by the label the test
// gave them ("null" for none, "?" for an object the test never named). Builders that hand out builders
// name each new one after its class and a running number ("queue1", "scene2"...); the caller owns them.
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/script/ArrayBuffer.h"
#include "math/Mat4.h"
#include "math/Quaternion.h"
#include "math/Vec2.h"
#include "math/Vec4.h"
#include "renderer/pipeline/custom/RenderBuilderInterfaces.h"
#include "renderer/pipeline/custom/RenderCommonTypes.h"
#include "renderer/pipeline/custom/RenderGraphTypes.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"

namespace qn {
namespace test {

// Holds the log, the deletions, the object labels and the name counters. Emptying the log with
// take() leaves the other three alone: after queue1 has been handed out and the log taken, the
// next queue is still queue2.
class Recorder {
 public:
  std::vector<std::string> calls;
  std::vector<std::string> deleted;  // the builders deleted so far, by node name
  // Filled by the test, keyed by address. The key must be the address the recorder later receives:
  // a pointer to a base class that sits at an offset inside the object is a different key and
  // reads as "?".
  std::map<const void*, std::string> labels;

  // The calls logged so far; the log is emptied.
  std::vector<std::string> take() { return std::exchange(calls, {}); }
  // Each kind has its own counter. A kind not seen before starts at 0 and is incremented before
  // use, so asking for "queue", "scene", "queue" gives queue1, scene1, queue2.
  std::string next(const std::string& kind) { return kind + std::to_string(++counts[kind]); }

  // The fold over the comma operator runs left to right, so arguments appear in the order they are
  // passed, and the flag suppresses the separator before the first one. A node "queue1", member
  // "setFloat" and arguments "x" and 0.5 give queue1.setFloat('x', 0.5). With no arguments the
  // fold does nothing and the line ends in "()".
  template <typename... A>
  void add(const std::string& node, const char* member, const A&... args) {
    std::string line = node + "." + member + "(";
    bool first = true;
    ((line += (first ? "" : ", ") + text(args), first = false), ...);
    calls.push_back(line + ")");
  }

  // Text must arrive as std::string or std::string_view. A bare string literal would match the
  // pointer template better than these overloads and be looked up as an unnamed object.
  std::string text(const std::string& s) const { return "'" + s + "'"; }
  std::string text(std::string_view s) const { return "'" + std::string(s) + "'"; }
  // An exact match for bool, which would otherwise be promoted to an integer and logged as 1 or 0.
  std::string text(bool b) const { return b ? "true" : "false"; }
  std::string text(float f) const { return number(f); }
  // The three integer widths are matched exactly. Passing a double, for instance, does not
  // compile, because it converts equally well to bool, float and each of these integers.
  std::string text(uint64_t v) const { return std::to_string(v); }
  std::string text(uint32_t v) const { return std::to_string(v); }
  std::string text(int32_t v) const { return std::to_string(v); }
  // The condition removes this template for types that are not enumerations, leaving those to the
  // other overloads. Scoped enumerations have no implicit conversion to a number, hence the cast;
  // a one-byte underlying type still prints as a number, because to_string takes it as an int.
  template <typename E, typename = std::enable_if_t<std::is_enum_v<E>>>
  std::string text(E e) const {
    return std::to_string(static_cast<std::underlying_type_t<E>>(e));
  }
  // The prefix keeps the four-component types apart in the log: the same numbers read color(1, 0,
  // 0, 1) here and vec4(1, 0, 0, 1) or quat(1, 0, 0, 1) below.
  std::string text(const gfx::Color& c) const { return "color" + four(c.x, c.y, c.z, c.w); }
  std::string text(const Vec4& v) const { return "vec4" + four(v.x, v.y, v.z, v.w); }
  std::string text(const Quaternion& q) const { return "quat" + four(q.x, q.y, q.z, q.w); }
  std::string text(const Vec2& v) const { return "vec2(" + number(v.x) + ", " + number(v.y) + ")"; }
  // Elements follow the order of the array m and are separated by spaces, not commas, so that the
  // matrix reads as one argument. An identity gives mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1).
  std::string text(const Mat4& m) const {
    std::string out = "mat4(";
    for (int i = 0; i < 16; ++i) out += (i != 0 ? " " : "") + number(m.m[i]);
    return out + ")";
  }
  // The position and size are printed as integers and the two depths as floats, for example
  // viewport(0, 0, 64, 32, 0, 1).
  std::string text(const gfx::Viewport& v) const {
    return "viewport(" + std::to_string(v.left) + ", " + std::to_string(v.top) + ", " + std::to_string(v.width) +
           ", " + std::to_string(v.height) + ", " + number(v.minDepth) + ", " + number(v.maxDepth) + ")";
  }
  // Logs the length and not the contents, so two buffers of 16 bytes both read bytes(16). The
  // parameter must stay a pointer to const: a pointer to a non-const ArrayBuffer would prefer the
  // template below and be logged by its label.
  std::string text(const ArrayBuffer* b) const {
    return b == nullptr ? "null" : "bytes(" + std::to_string(b->byteLength()) + ")";
  }
  // The light inside the structure goes through the same labels as a light passed directly, so a
  // missing one shows as "null" in first place.
  std::string text(const render::LightInfo& l) const {
    return "light(" + label(l.light.get()) + ", " + std::to_string(l.level) + ", " + text(l.culledByLight) + ")";
  }
  // Order and duplicates are kept, and a null entry still takes its place: a camera labelled cam
  // followed by null gives [cam, null]. An empty list gives [].
  std::string text(const std::vector<scene::Camera*>& cameras) const {
    std::string out = "[";
    for (size_t i = 0; i < cameras.size(); ++i) out += (i != 0 ? ", " : "") + label(cameras[i]);
    return out + "]";
  }
  // Takes the pointer types that have no closer overload, const or not, and compares by address
  // alone without touching the object.
  template <typename T>
  std::string text(T* p) const {
    return label(p);
  }
  // Looks up the object pointed to, so a counted pointer and a raw pointer to the same object
  // produce the same text.
  template <typename T>
  std::string text(const IntrusivePtr<T>& p) const {
    return label(p.get());
  }

 private:
  // Null is answered before the lookup, so it reads "null" whatever the test has put in the map.
  std::string label(const void* p) const {
    if (p == nullptr) return "null";
    auto it = labels.find(p);
    return it == labels.end() ? "?" : it->second;
  }
  // Default stream formatting keeps six significant digits and drops trailing zeros: 1.0 gives 1,
  // 0.5 gives 0.5 and 1234567 gives 1.23457e+06. Values that differ only beyond the sixth digit
  // look the same in the log.
  static std::string number(float f) {
    std::ostringstream s;
    s << f;
    return s.str();
  }
  static std::string four(float a, float b, float c, float d) {
    return "(" + number(a) + ", " + number(b) + ", " + number(c) + ", " + number(d) + ")";
  }
  // Last number given out for each kind; it is not reset during the life of the recorder.
  std::map<std::string, int> counts;
};

// The node and setter members every builder carries.
template <typename B>
class RecSetter : public B {
 public:
  // Keeps a reference to the recorder but its own copy of the node name.
  RecSetter(Recorder& rec, std::string node) : rec(rec), node(std::move(node)) {}
  // Because this overrides a virtual destructor, deleting a builder through the interface pointer
  // that a factory member returned is noted as well.
  ~RecSetter() override { rec.deleted.push_back(node); }
  // A copy would carry the same node name, and its destruction would enter that name in the
  // deleted list a second time.
  RecSetter(const RecSetter&) = delete;
  RecSetter& operator=(const RecSetter&) = delete;

  // Reading is logged too, so a test that checks the name finds an extra line. The const member
  // can still log because the recorder is held by reference. The result is what setName stored
  // last, empty at first, and not the node name.
  std::string getName() const override {
    rec.add(node, "getName");
    return name;
  }
  void setName(const std::string& n) override {
    rec.add(node, "setName", n);
    name = n;
  }
  // From here on the setters only log: the value is not stored and pointers are not retained.
  void setCustomBehavior(const std::string& n) override { rec.add(node, "setCustomBehavior", n); }
  void setMat4(const std::string& n, const Mat4& v) override { rec.add(node, "setMat4", n, v); }
  void setQuaternion(const std::string& n, const Quaternion& v) override { rec.add(node, "setQuaternion", n, v); }
  void setColor(const std::string& n, const gfx::Color& v) override { rec.add(node, "setColor", n, v); }
  void setVec4(const std::string& n, const Vec4& v) override { rec.add(node, "setVec4", n, v); }
  void setVec2(const std::string& n, const Vec2& v) override { rec.add(node, "setVec2", n, v); }
  void setFloat(const std::string& n, float v) override { rec.add(node, "setFloat", n, v); }
  void setArrayBuffer(const std::string& n, const ArrayBuffer* v) override { rec.add(node, "setArrayBuffer", n, v); }
  void setBuffer(const std::string& n, gfx::Buffer* v) override { rec.add(node, "setBuffer", n, v); }
  void setTexture(const std::string& n, gfx::Texture* v) override { rec.add(node, "setTexture", n, v); }
  void setReadWriteBuffer(const std::string& n, gfx::Buffer* v) override {
    rec.add(node, "setReadWriteBuffer", n, v);
  }
  void setReadWriteTexture(const std::string& n, gfx::Texture* v) override {
    rec.add(node, "setReadWriteTexture", n, v);
  }
  void setSampler(const std::string& n, gfx::Sampler* v) override { rec.add(node, "setSampler", n, v); }
  void setBuiltinCameraConstants(const scene::Camera* c) override { rec.add(node, "setBuiltinCameraConstants", c); }
  void setBuiltinShadowMapConstants(const scene::DirectionalLight* l) override {
    rec.add(node, "setBuiltinShadowMapConstants", l);
  }
  void setBuiltinDirectionalLightConstants(const scene::DirectionalLight* l, const scene::Camera* c) override {
    rec.add(node, "setBuiltinDirectionalLightConstants", l, c);
  }
  void setBuiltinSphereLightConstants(const scene::Light* l, const scene::Camera* c) override {
    rec.add(node, "setBuiltinSphereLightConstants", l, c);
  }
  void setBuiltinSpotLightConstants(const scene::Light* l, const scene::Camera* c) override {
    rec.add(node, "setBuiltinSpotLightConstants", l, c);
  }
  void setBuiltinPointLightConstants(const scene::Light* l, const scene::Camera* c) override {
    rec.add(node, "setBuiltinPointLightConstants", l, c);
  }
  void setBuiltinRangedDirectionalLightConstants(const scene::RangedDirectionalLight* l,
                                                 const scene::Camera* c) override {
    rec.add(node, "setBuiltinRangedDirectionalLightConstants", l, c);
  }
  // The camera comes before the light here, the reverse of the neighbouring members. The log keeps
  // the parameter order, so expected lines must list the camera, the light and then the level.
  void setBuiltinDirectionalLightFrustumConstants(const scene::Camera* c, const scene::DirectionalLight* l,
                                                  uint32_t level) override {
    rec.add(node, "setBuiltinDirectionalLightFrustumConstants", c, l, level);
  }
  void setBuiltinSpotLightFrustumConstants(const scene::SpotLight* l) override {
    rec.add(node, "setBuiltinSpotLightFrustumConstants", l);
  }

  Recorder& rec;
  // Identifies this builder in log lines and in the deleted list; it stays the same when setName
  // changes the name below.
  std::string node;
  std::string name;
};

// Creates no further builders, so it is a leaf of the tree.
class RecScene final : public RecSetter<render::SceneBuilder> {
 public:
  using RecSetter::RecSetter;
  // The light arrives as a counted pointer by value, which holds a reference until the call
  // returns; nothing keeps it afterwards.
  void useLightFrustum(IntrusivePtr<scene::Light> l, uint32_t level, const scene::Camera* c) override {
    rec.add(node, "useLightFrustum", l, level, c);
  }
};

// Besides logging draw requests, this creates scene builders. It keeps no pointer to them, so
// deleting the queue leaves its scenes alive.
class RecQueue final : public RecSetter<render::RenderQueueBuilder> {
 public:
  using RecSetter::RecSetter;
  // The light information is logged as one nested argument, between the camera and the flags.
  void addSceneOfCamera(scene::Camera* c, render::LightInfo l, uint32_t flags) override {
    rec.add(node, "addSceneOfCamera", c, l, flags);
  }
  render::SceneBuilder* addScene(const scene::Camera* c, uint32_t flags, scene::Light* l) override {
    // The number is taken when the scene is created. The line logged next names the parent queue
    // and not the new scene; the scene's name first shows in calls made on it, such as
    // scene1.useLightFrustum(...).
    auto* scene = new RecScene(rec, rec.next("scene"));
    rec.add(node, "addScene", c, flags, l);
    return scene;
  }
  void addFullscreenQuad(Material* m, uint32_t pass, uint32_t flags) override {
    rec.add(node, "addFullscreenQuad", m, pass, flags);
  }
  void addCameraQuad(scene::Camera* c, Material* m, uint32_t pass, uint32_t flags) override {
    rec.add(node, "addCameraQuad", c, m, pass, flags);
  }
  void clearRenderTarget(const std::string& n, const gfx::Color& color) override {
    rec.add(node, "clearRenderTarget", n, color);
  }
  void setViewport(const gfx::Viewport& v) override { rec.add(node, "setViewport", v); }
  void addCustomCommand(std::string_view c) override { rec.add(node, "addCustomCommand", c); }
};

// The compute counterpart of the queue above: it logs dispatches and creates no builders.
class RecComputeQueue final : public RecSetter<render::ComputeQueueBuilder> {
 public:
  using RecSetter::RecSetter;
  void addDispatch(uint32_t x, uint32_t y, uint32_t z, Material* m, uint32_t pass) override {
    rec.add(node, "addDispatch", x, y, z, m, pass);
  }
};

// Storage views, shared by the full pass builders and the subpass builders.
template <typename B>
class RecStorage : public B {
 public:
  using B::B;
  void addStorageBuffer(const std::string& n, render::AccessType a, const std::string& slot) override {
    // The base class depends on the template parameter, so the inherited members are not found by
    // plain name lookup; writing this-> defers the lookup until the template is instantiated. The
    // other layered templates need it for the same reason.
    this->rec.add(this->node, "addStorageBuffer", n, a, slot);
  }
  void addStorageImage(const std::string& n, render::AccessType a, const std::string& slot) override {
    this->rec.add(this->node, "addStorageImage", n, a, slot);
  }
};

// Resolves, shared by the multisample pass and subpass builders.
template <typename B>
class RecResolve : public B {
 public:
  using B::B;
  void resolveRenderTarget(const std::string& s, const std::string& t) override {
    this->rec.add(this->node, "resolveRenderTarget", s, t);
  }
  // The two numeric arguments are plain integers here and not enumerations; depth is logged before
  // stencil.
  void resolveDepthStencil(const std::string& s, const std::string& t, uint32_t depth, uint32_t stencil) override {
    this->rec.add(this->node, "resolveDepthStencil", s, t, depth, stencil);
  }
};

// Members common to the render passes, single-sample and multisample. Storage views and resolves
// are left to the layers wrapped around it, since not each of the pass interfaces built on it gets
// both.
template <typename B>
class RecBasicPass : public RecSetter<B> {
 public:
  using RecSetter<B>::RecSetter;
  // Load and store operations are logged as numbers and the color as one argument, so a line has
  // the shape renderpass.addRenderTarget('name', 0, 1, color(0, 0, 0, 1)).
  void addRenderTarget(const std::string& n, gfx::LoadOp l, gfx::StoreOp s, const gfx::Color& c) override {
    this->rec.add(this->node, "addRenderTarget", n, l, s, c);
  }
  void addDepthStencil(const std::string& n, gfx::LoadOp l, gfx::StoreOp s, float depth, uint32_t stencil,
                       uint32_t flags) override {
    this->rec.add(this->node, "addDepthStencil", n, l, s, depth, stencil, flags);
  }
  void addTexture(const std::string& n, const std::string& slot, gfx::Sampler* sampler, uint32_t plane) override {
    this->rec.add(this->node, "addTexture", n, slot, sampler, plane);
  }
  render::RenderQueueBuilder* addQueue(uint32_t hint, const std::string& phase) override {
    // The counter belongs to the recorder and not to the pass: if two passes add one queue each,
    // the second pass gets queue2.
    auto* queue = new RecQueue(this->rec, this->rec.next("queue"));
    this->rec.add(this->node, "addQueue", hint, phase);
    return queue;
  }
  void setViewport(const gfx::Viewport& v) override { this->rec.add(this->node, "setViewport", v); }
  // The version is logged at its full 64 bits, so large values are not rounded.
  void setVersion(const std::string& n, uint64_t version) override {
    this->rec.add(this->node, "setVersion", n, version);
  }
  bool getShowStatistics() const override {
    this->rec.add(this->node, "getShowStatistics");
    return statistics;
  }
  void setShowStatistics(bool enable) override {
    this->rec.add(this->node, "setShowStatistics", enable);
    statistics = enable;
  }
  // Set by setShowStatistics and returned by the getter, separately for each builder; false until
  // set.
  bool statistics{false};
};

// Unlike the pass template, its attachment members also take an access type and shader slot names,
// which come before the load and store operations in the log. Storage views are built in here
// because both the single-sample and the multisample subpass need them.
template <typename B>
class RecSubpass : public RecStorage<RecSetter<B>> {
 public:
  using RecStorage<RecSetter<B>>::RecStorage;
  void addRenderTarget(const std::string& n, render::AccessType a, const std::string& slot, gfx::LoadOp l,
                       gfx::StoreOp s, const gfx::Color& c) override {
    this->rec.add(this->node, "addRenderTarget", n, a, slot, l, s, c);
  }
  // Depth and stencil have separate slot names, logged depth first, ahead of the two operations
  // and the clear values.
  void addDepthStencil(const std::string& n, render::AccessType a, const std::string& depthSlot,
                       const std::string& stencilSlot, gfx::LoadOp l, gfx::StoreOp s, float depth, uint32_t stencil,
                       uint32_t flags) override {
    this->rec.add(this->node, "addDepthStencil", n, a, depthSlot, stencilSlot, l, s, depth, stencil, flags);
  }
  void addTexture(const std::string& n, const std::string& slot, gfx::Sampler* sampler, uint32_t plane) override {
    this->rec.add(this->node, "addTexture", n, slot, sampler, plane);
  }
  void setViewport(const gfx::Viewport& v) override { this->rec.add(this->node, "setViewport", v); }
  render::RenderQueueBuilder* addQueue(uint32_t hint, const std::string& phase) override {
    // Uses the same "queue" counter as the passes, so queues of passes and subpasses form one
    // sequence.
    auto* queue = new RecQueue(this->rec, this->rec.next("queue"));
    this->rec.add(this->node, "addQueue", hint, phase);
    return queue;
  }
  bool getShowStatistics() const override {
    this->rec.add(this->node, "getShowStatistics");
    return statistics;
  }
  void setShowStatistics(bool enable) override {
    this->rec.add(this->node, "setShowStatistics", enable);
    statistics = enable;
  }
  void setCustomShaderStages(const std::string& n, gfx::ShaderStageFlagBit flags) override {
    this->rec.add(this->node, "setCustomShaderStages", n, flags);
  }
  bool statistics{false};
};

using RecRenderSubpass = RecSubpass<render::RenderSubpassBuilder>;
using RecMultisampleSubpass = RecResolve<RecSubpass<render::MultisampleRenderSubpassBuilder>>;
using RecBasicRenderPass = RecBasicPass<render::BasicRenderPassBuilder>;
using RecBasicMultisamplePass = RecResolve<RecBasicPass<render::BasicMultisampleRenderPassBuilder>>;
using RecMultisamplePass = RecStorage<RecResolve<RecBasicPass<render::MultisampleRenderPassBuilder>>>;

// Its render targets take just a name and a slot, with no operations or clear color, and its
// queues are compute queues.
class RecComputeSubpass final : public RecStorage<RecSetter<render::ComputeSubpassBuilder>> {
 public:
  using RecStorage::RecStorage;
  void addRenderTarget(const std::string& n, const std::string& slot) override {
    rec.add(node, "addRenderTarget", n, slot);
  }
  void addTexture(const std::string& n, const std::string& slot, gfx::Sampler* sampler, uint32_t plane) override {
    rec.add(node, "addTexture", n, slot, sampler, plane);
  }
  render::ComputeQueueBuilder* addQueue(const std::string& phase) override {
    // Compute queues are counted apart from render queues: the first one is cqueue1 even when
    // queue1 already exists.
    auto* queue = new RecComputeQueue(rec, rec.next("cqueue"));
    rec.add(node, "addQueue", phase);
    return queue;
  }
  void setCustomShaderStages(const std::string& n, gfx::ShaderStageFlagBit flags) override {
    rec.add(node, "setCustomShaderStages", n, flags);
  }
};

// The one pass here that creates subpasses. The three sorts have separate counters, so adding one
// of each gives subpass1, mssubpass1 and csubpass1. As with queues, the caller must delete them;
// the pass does not.
class RecRenderPass final : public RecStorage<RecBasicPass<render::RenderPassBuilder>> {
 public:
  using RecStorage::RecStorage;
  void addMaterialTexture(const std::string& n, gfx::ShaderStageFlagBit flags) override {
    rec.add(node, "addMaterialTexture", n, flags);
  }
  render::RenderSubpassBuilder* addRenderSubpass(const std::string& n) override {
    auto* sub = new RecRenderSubpass(rec, rec.next("subpass"));
    rec.add(node, "addRenderSubpass", n);
    return sub;
  }
  // The sample count and quality come before the name, unlike in the two members around it.
  render::MultisampleRenderSubpassBuilder* addMultisampleRenderSubpass(uint32_t count, uint32_t quality,
                                                                       const std::string& n) override {
    auto* sub = new RecMultisampleSubpass(rec, rec.next("mssubpass"));
    rec.add(node, "addMultisampleRenderSubpass", count, quality, n);
    return sub;
  }
  render::ComputeSubpassBuilder* addComputeSubpass(const std::string& n) override {
    auto* sub = new RecComputeSubpass(rec, rec.next("csubpass"));
    rec.add(node, "addComputeSubpass", n);
    return sub;
  }
  void setCustomShaderStages(const std::string& n, gfx::ShaderStageFlagBit flags) override {
    rec.add(node, "setCustomShaderStages", n, flags);
  }
};

// Has no subpasses. Its queues share the "cqueue" counter with those of compute subpasses, so the
// numbers run on across both.
class RecComputePass final : public RecStorage<RecSetter<render::ComputePassBuilder>> {
 public:
  using RecStorage::RecStorage;
  void addTexture(const std::string& n, const std::string& slot, gfx::Sampler* sampler, uint32_t plane) override {
    rec.add(node, "addTexture", n, slot, sampler, plane);
  }
  void addMaterialTexture(const std::string& n, gfx::ShaderStageFlagBit flags) override {
    rec.add(node, "addMaterialTexture", n, flags);
  }
  render::ComputeQueueBuilder* addQueue(const std::string& phase) override {
    auto* queue = new RecComputeQueue(rec, rec.next("cqueue"));
    rec.add(node, "addQueue", phase);
    return queue;
  }
  void setCustomShaderStages(const std::string& n, gfx::ShaderStageFlagBit flags) override {
    rec.add(node, "setCustomShaderStages", n, flags);
  }
};

// The runtime members of a pipeline that is not the native one (the construction members refuse it).
class RecPipeline final : public render::Pipeline {
 public:
  // The node name is fixed, so two pipelines on one recorder could not be told apart in the log.
  // Unlike the builders, a pipeline leaves no entry in the deleted list when it is destroyed.
  explicit RecPipeline(Recorder& rec) : rec(rec) {}
  // Reports success for a null swapchain as well; the argument is only logged.
  bool activate(gfx::Swapchain* s) override {
    rec.add(node, "activate", s);
    return true;
  }
  bool destroy() noexcept override {
    rec.add(node, "destroy");
    return true;
  }
  void render(const std::vector<scene::Camera*>& cameras) override { rec.add(node, "render", cameras); }
  // Returns the public field below, null unless the test assigns it.
  gfx::Device* getDevice() const override {
    rec.add(node, "getDevice");
    return device;
  }
  const MacroRecord& getMacros() const override {
    rec.add(node, "getMacros");
    return macros;
  }
  // This getter and others like it that return a plain default leave no line in the log, so a test
  // cannot tell from the log whether they were called.
  pipeline::GlobalDSManager* getGlobalDSManager() const override { return nullptr; }
  gfx::DescriptorSetLayout* getDescriptorSetLayout() const override { return nullptr; }
  gfx::DescriptorSet* getDescriptorSet() const override { return nullptr; }
  const std::vector<gfx::CommandBuffer*>& getCommandBuffers() const override { return commandBuffers; }
  pipeline::PipelineSceneData* getPipelineSceneData() const override { return nullptr; }
  const std::string& getConstantMacros() const override { return constantMacros; }
  scene::Model* getProfiler() const override { return nullptr; }
  void setProfiler(scene::Model* m) override { rec.add(node, "setProfiler", m); }
  pipeline::GeometryRenderer* getGeometryRenderer() const override {
    rec.add(node, "getGeometryRenderer");
    return nullptr;
  }
  // Reading the scale is silent while setting it is logged; the getter returns the value set last,
  // 1 at first.
  float getShadingScale() const override { return shadingScale; }
  void setShadingScale(float s) override {
    rec.add(node, "setShadingScale", s);
    shadingScale = s;
  }
  // Answers with macroText whatever name is asked for; the name shows only in the log. The result
  // refers to that field, so it changes when the field does and is valid as long as the pipeline
  // is.
  const std::string& getMacroString(const std::string& n) const override {
    rec.add(node, "getMacroString", n);
    return macroText;
  }
  // Answers 0 regardless of earlier calls: the macro setters below log their values without
  // storing them, so setMacroInt with 5 followed by this call still gives 0.
  int32_t getMacroInt(const std::string& n) const override {
    rec.add(node, "getMacroInt", n);
    return 0;
  }
  bool getMacroBool(const std::string& n) const override {
    rec.add(node, "getMacroBool", n);
    return false;
  }
  void setMacroString(const std::string& n, const std::string& v) override { rec.add(node, "setMacroString", n, v); }
  void setMacroInt(const std::string& n, int32_t v) override { rec.add(node, "setMacroInt", n, v); }
  void setMacroBool(const std::string& n, bool v) override { rec.add(node, "setMacroBool", n, v); }
  void onGlobalPipelineStateChanged() override { rec.add(node, "onGlobalPipelineStateChanged"); }
  // The two overloads log under the same member name, and the value's text shows which one was
  // reached: 1 for the integer, true for the boolean.
  void setValue(const std::string& n, int32_t v) override { rec.add(node, "setValue", n, v); }
  void setValue(const std::string& n, bool v) override { rec.add(node, "setValue", n, v); }
  bool isOcclusionQueryEnabled() const override { return false; }
  void resetRenderQueue(bool reset) override { rec.add(node, "resetRenderQueue", reset); }
  bool isRenderQueueReset() const override { return false; }

  Recorder& rec;
  std::string node{"pipeline"};
  gfx::Device* device{nullptr};
  // Returned by getMacros and filled by the test if at all; setMacroString, setMacroInt and
  // setMacroBool do not change it.
  MacroRecord macros;
  std::vector<gfx::CommandBuffer*> commandBuffers;
  std::string constantMacros;
  std::string macroText;
  float shadingScale{1.F};
};

// The three lookups answer 7, 8 and 9 for whatever they are asked, so a result identifies the
// member it came from. The names and parent numbers can be checked only in the log.
class RecModule final : public render::RenderingModule {
 public:
  explicit RecModule(Recorder& rec) : rec(rec) {}
  uint32_t getPassID(const std::string& n) const override {
    rec.add("module", "getPassID", n);
    return 7;
  }
  uint32_t getSubpassID(uint32_t pass, const std::string& n) const override {
    rec.add("module", "getSubpassID", pass, n);
    return 8;
  }
  // The number passed in is logged unchecked ahead of the name: asking for 'opaque' under 7 gives
  // module.getPhaseID(7, 'opaque').
  uint32_t getPhaseID(uint32_t id, const std::string& n) const override {
    rec.add("module", "getPhaseID", id, n);
    return 9;
  }
  Recorder& rec;
};

}  // namespace test
}  // namespace qn
