// Hand-written additions to the scene module, run right after it: listeners that forward root, node, model
// and material-instance events to fixed methods of their script objects, the node's shared state block,
// three small helpers (a model's instanced attribute, a pass's uniform blocks, the render scene's root) and
// the fast node and camera calls that pass their numbers through one registered float array.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <v8-external.h>
#include <v8-primitive.h>

#include "base/Log.h"
#include "bindings/auto/jsb_gfx_auto.h"
#include "bindings/auto/jsb_scene_auto.h"
#include "bindings/jswrapper/SeApi.h"
#include "bindings/jswrapper/v8/CallerPosition.h"
#include "bindings/jswrapper/v8/WrappedSet.h"
#include "bindings/kit/Kit.h"
#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_conversions_scene.h"
#include "bindings/manual/jsb_module_register.h"
#include "bindings/manual/jsb_script_forward.h"
#include "core/Root.h"
#include "core/scene-graph/Node.h"
#include "core/scene-graph/Scene.h"
#include "geometry/Ray.h"
#include "renderer/core/MaterialInstance.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "scene/Camera.h"
#include "scene/Model.h"
#include "scene/Pass.h"
#include "scene/RenderScene.h"
#include "scene/SubModel.h"

using qn::jsb_forward::alive;
using qn::jsb_forward::callMethod;
using qn::jsb_forward::callMethodV8;
using qn::jsb_forward::WeakScriptObject;

namespace {
// Serves as the source name in logged errors and as the key given to installedManual and
// defineManual at registration, so these uses must keep the same string.
constexpr const char* kSource = "bindings/manual/jsb_scene_manual";
constexpr qn::kit::Module kSceneManual{kSource};

// The line comes from the caller, because __LINE__ expanded in here would name this helper and not
// the binding that found the null object.
void invalidNative(int line, const char* binding) {
  qn::conv::reportPrecondition(kSource, line, binding, "Invalid Native Object");
}
// The count is cast to int because the format reads it with %d, and a size_t passed through
// variadic arguments would not match that width.
void wrongCount(int line, size_t got, int expected) {
  se::logWithCaller(0, "[SE_ERROR]", " (%s, %d): wrong number of arguments: %d, was expecting %d", kSource, line,
                    static_cast<int>(got), expected);
}

// ---- root --------------------------------------------------------------------------------------------------

// The root's script object: its wrapper of the class registered for the root (made when there is none).
template <const char* Method>
void forwardRootEvent(qn::Root* root) {
  // The event starts in native code, so the forwarder opens its own handle scope before a wrapper
  // is looked up or made. If wrapPointer leaves no object in target, the event is dropped without
  // a report.
  se::HandleScopeGuard scope;
  se::Value target;
  qn::kit::wrapPointer(root, &target);
  if (target.isObject()) callMethod(target.toObject(), Method, 0, nullptr);
}
// These are named arrays because a string literal cannot be a template argument. Each array gives
// its own instantiation of forwardRootEvent, which is then a plain function that needs no captured
// state.
constexpr char kBeforeCommit[] = "_onDirectorBeforeCommit";
constexpr char kBeforeRender[] = "_onDirectorBeforeRender";
constexpr char kAfterRender[] = "_onDirectorAfterRender";
constexpr char kPipelineChanged[] = "_onDirectorPipelineChanged";

bool js_root_registerListeners(se::State& s) {
  auto* root = static_cast<qn::Root*>(s.nativeThisObject());
  if (root == nullptr) {
    invalidNative(__LINE__, "js_root_registerListeners");
    return false;
  }
  root->on<qn::Root::BeforeCommit>(&forwardRootEvent<kBeforeCommit>);
  root->on<qn::Root::BeforeRender>(&forwardRootEvent<kBeforeRender>);
  root->on<qn::Root::AfterRender>(&forwardRootEvent<kAfterRender>);
  root->on<qn::Root::PipelineChanged>(&forwardRootEvent<kPipelineChanged>);
  return true;
}
SE_BIND_FUNC(js_root_registerListeners)

// ---- nodes -------------------------------------------------------------------------------------------------

// An engine object's script object: the recorded one while it lives, else the first live wrapper the
// native-pointer map has for it, which is then recorded (the record is cleared when that wrapper is
// finalised). Null when script holds none: no wrapper is made just to deliver an event.
se::Object* existingScriptObject(qn::QNObject* object) {
  // The recorded object is tried first, so a node that fires often does not search the map on each
  // event.
  se::Object* obj = object->getScriptObject();
  if (alive(obj)) return obj;
  // The map is asked whether it is valid before it is searched; without it the lookup ends in null
  // and the callers drop the event.
  if (!se::NativePtrToObjectMap::isValid()) return nullptr;
  for (se::Object* candidate : se::NativePtrToObjectMap::find(object)) {
    if (alive(candidate)) {
      // Recording the find lets the next call return at the first check. When several live
      // wrappers exist for one native object, the first one found is used from then on, until it
      // is no longer alive.
      object->setScriptObject(candidate);
      return candidate;
    }
  }
  return nullptr;
}
se::Object* nodeScriptObject(qn::Node* node) { return existingScriptObject(node); }

// Unlike existingScriptObject, this may make a new wrapper. The result of wrapPointer is not
// passed on, so after a failed wrap the caller gets the value as wrapPointer left it. The returned
// value must stay in scope until the script call is over.
template <typename T>
se::Value scriptValueOf(T* p) {
  se::Value v;
  qn::kit::wrapPointer(p, &v);
  return v;
}

// One forwarder per node event: plain functions, no state. Node events fire often (every transform
// change may): each keeps its method (its name as an engine string and its script callers) and hands script
// its arguments as engine values made in its own handle scope (callMethodV8).
template <const char* Method>
qn::jsb_forward::ForwardedMethod gNodeMethod{{Method}};

// For events without arguments. Both checks come before the handle scope, so an event on a node
// that script does not hold ends after the lookup.
template <const char* Method>
void forwardNodePlain(qn::Node* node) {
  se::Object* obj = nodeScriptObject(node);
  v8::Isolate* isolate = se::Object::getIsolate();
  if (obj == nullptr || isolate == nullptr) return;
  v8::HandleScope scope(isolate);
  callMethodV8(obj, &gNodeMethod<Method>, 0, nullptr);
}
template <const char* Method, typename P>
void forwardNodeObject(qn::Node* node, P* arg) {
  se::Object* obj = nodeScriptObject(node);
  v8::Isolate* isolate = se::Object::getIsolate();
  if (obj == nullptr || isolate == nullptr) return;
  v8::HandleScope scope(isolate);
  se::Value v = scriptValueOf(arg);  // held through the call: it may hold the only reference to a new wrapper
  v8::Local<v8::Value> a;
  // The conversion reports through the handle, which may stay empty. An empty handle must not
  // reach a V8 call, so script receives undefined in that place and the argument count stays 1.
  se::internal::convertSeValueToJs(isolate, v, &a);
  if (a.IsEmpty()) a = v8::Undefined(isolate);
  callMethodV8(obj, &gNodeMethod<Method>, 1, &a);
}
// Each value becomes one V8 number, in the order given: forwardLocalPosition with 1, 2, 3 builds
// three numbers and passes a count of 3. A double holds float, int32_t and uint32_t values
// exactly, so nothing is rounded on the way.
template <const char* Method, typename... F>
void forwardNodeNumbers(qn::Node* node, F... values) {
  se::Object* obj = nodeScriptObject(node);
  v8::Isolate* isolate = se::Object::getIsolate();
  if (obj == nullptr || isolate == nullptr) return;
  v8::HandleScope scope(isolate);
  // The array takes its length from the pack, so at least one value is needed: an empty pack would
  // give an array without elements, which C++ does not allow. Events without arguments go through
  // forwardNodePlain.
  v8::Local<v8::Value> args[] = {v8::Number::New(isolate, static_cast<double>(values))...};
  callMethodV8(obj, &gNodeMethod<Method>, static_cast<int>(sizeof...(F)), args);
}

// The texts are the method names looked up on the script object, so they must match the script
// side letter for letter. Each constant also selects its own gNodeMethod entry, which means that
// forwarders using the same constant share that entry.
constexpr char kActiveNode[] = "_onActiveNode";
constexpr char kChildAdded[] = "_onChildAdded";
constexpr char kChildRemoved[] = "_onChildRemoved";
constexpr char kReAttach[] = "_onReAttach";
constexpr char kRemovePersist[] = "_onRemovePersistRootNode";
constexpr char kSiblingIndex[] = "_onSiblingIndexChanged";
constexpr char kSceneUpdated[] = "_onSceneUpdated";
constexpr char kLocalPosition[] = "_onLocalPositionUpdated";
constexpr char kLocalRotation[] = "_onLocalRotationUpdated";
constexpr char kLocalScale[] = "_onLocalScaleUpdated";
constexpr char kLocalRTS[] = "_onLocalPositionRotationScaleUpdated";
constexpr char kTransformChanged[] = "_onTransformChanged";
constexpr char kParentChanged[] = "_onParentChanged";
constexpr char kMobilityChanged[] = "_onMobilityChanged";
constexpr char kLayerChanged[] = "_onLayerChanged";
constexpr char kSiblingOrder[] = "_onSiblingOrderChanged";
constexpr char kLightProbeBaking[] = "_onLightProbeBakingChanged";

// Written out separately because forwardNodeNumbers would turn the flag into the number 1 or 0,
// while script is to receive a real boolean.
void forwardActiveNode(qn::Node* node, bool active) {
  se::Object* obj = nodeScriptObject(node);
  v8::Isolate* isolate = se::Object::getIsolate();
  if (obj == nullptr || isolate == nullptr) return;
  v8::HandleScope scope(isolate);
  v8::Local<v8::Value> a = v8::Boolean::New(isolate, active);
  callMethodV8(obj, &gNodeMethod<kActiveNode>, 1, &a);
}
void forwardSiblingIndex(qn::Node* node, int32_t index) { forwardNodeNumbers<kSiblingIndex>(node, index); }
// Script gets the combined bits as one number: if the bits with values 1 and 2 are both set, the
// argument is 3.
void forwardTransformChanged(qn::Node* node, qn::TransformBit bits) {
  forwardNodeNumbers<kTransformChanged>(node, static_cast<int32_t>(qn::toBits(bits)));
}
// The layer stays unsigned on its way to double, so a mask of 0xFFFFFFFF reaches script as
// 4294967295 and not as -1.
void forwardLayerChanged(qn::Node* node, uint32_t layer) { forwardNodeNumbers<kLayerChanged>(node, layer); }
void forwardLocalPosition(qn::Node* n, float x, float y, float z) { forwardNodeNumbers<kLocalPosition>(n, x, y, z); }
void forwardLocalRotation(qn::Node* n, float x, float y, float z, float w) {
  forwardNodeNumbers<kLocalRotation>(n, x, y, z, w);
}
void forwardLocalScale(qn::Node* n, float x, float y, float z) { forwardNodeNumbers<kLocalScale>(n, x, y, z); }
// The ten numbers are told apart by position only: three for position, four for rotation with w
// last, three for scale. The script method has to read them in this same order.
void forwardLocalRTS(qn::Node* n, float px, float py, float pz, float rx, float ry, float rz, float rw, float sx,
                     float sy, float sz) {
  forwardNodeNumbers<kLocalRTS>(n, px, py, pz, rx, ry, rz, rw, sx, sy, sz);
}

// A null result has already been logged under the caller's line and binding name, so callers just
// return false and add no message of their own.
qn::Node* nodeOf(se::State& s, int line, const char* binding) {
  auto* node = static_cast<qn::Node*>(s.nativeThisObject());
  if (node == nullptr) invalidNative(line, binding);
  return node;
}

bool js_qn_Node_initAndReturnSharedBuffer(se::State& s) {
  qn::Node* node = nodeOf(s, __LINE__, "js_qn_Node_initAndReturnSharedBuffer");
  if (node == nullptr) return false;
  using N = qn::Node;
  // These eleven listeners go on every node whose script object asks for the shared buffer. The
  // transform, parent, mobility, layer, sibling order and light-probe events are left out here and
  // have their own registering functions below.
  node->on<N::ActiveNode>(&forwardActiveNode);
  node->on<N::ChildAdded>(&forwardNodeObject<kChildAdded, qn::Node>);
  node->on<N::ChildRemoved>(&forwardNodeObject<kChildRemoved, qn::Node>);
  node->on<N::Reattach>(&forwardNodePlain<kReAttach>);
  node->on<N::RemovePersistRootNode>(&forwardNodePlain<kRemovePersist>);
  node->on<N::SiblingIndexChanged>(&forwardSiblingIndex);
  node->on<N::SceneUpdated>(&forwardNodeObject<kSceneUpdated, qn::Scene>);
  node->on<N::LocalPositionUpdated>(&forwardLocalPosition);
  node->on<N::LocalRotationUpdated>(&forwardLocalRotation);
  node->on<N::LocalScaleUpdated>(&forwardLocalScale);
  node->on<N::LocalRTSUpdated>(&forwardLocalRTS);
  // The buffer is fetched after the listeners are in place. If there is none, the return value is
  // left unset and the call still counts as successful, with the listeners kept.
  se::Object* buffer = node->initAndReturnSharedBuffer();
  if (buffer != nullptr) s.rval().setObject(buffer);
  return true;
}
SE_BIND_FUNC(js_qn_Node_initAndReturnSharedBuffer)

template <typename E, auto Fn>
bool registerOne(se::State& s, int line, const char* binding) {
  // The event type and the listener are both template arguments, so each binding below fixes them
  // at compile time and a plain function address is all that the node is given. Only a missing
  // native node makes this fail.
  qn::Node* node = nodeOf(s, line, binding);
  if (node == nullptr) return false;
  node->on<E>(Fn);
  return true;
}
// Registered on request: a node whose script never calls this has no transform listener from here,
// and so makes no script call for such changes.
bool js_scene_Node_registerOnTransformChanged(se::State& s) {
  return registerOne<qn::Node::TransformChanged, &forwardTransformChanged>(s, __LINE__,
                                                                           "js_scene_Node_registerOnTransformChanged");
}
SE_BIND_FUNC(js_scene_Node_registerOnTransformChanged)
bool js_scene_Node_registerOnParentChanged(se::State& s) {
  // The forwarder's template arguments are spelled out because its address is itself a template
  // argument; the second one is the type of the pointer that the event passes along.
  return registerOne<qn::Node::ParentChanged, &forwardNodeObject<kParentChanged, qn::Node>>(
      s, __LINE__, "js_scene_Node_registerOnParentChanged");
}
SE_BIND_FUNC(js_scene_Node_registerOnParentChanged)
bool js_scene_Node_registerOnMobilityChanged(se::State& s) {
  return registerOne<qn::Node::MobilityChanged, &forwardNodePlain<kMobilityChanged>>(
      s, __LINE__, "js_scene_Node_registerOnMobilityChanged");
}
SE_BIND_FUNC(js_scene_Node_registerOnMobilityChanged)
bool js_scene_Node_registerOnLayerChanged(se::State& s) {
  return registerOne<qn::Node::LayerChanged, &forwardLayerChanged>(s, __LINE__, "js_scene_Node_registerOnLayerChanged");
}
SE_BIND_FUNC(js_scene_Node_registerOnLayerChanged)
bool js_scene_Node_registerOnSiblingOrderChanged(se::State& s) {
  return registerOne<qn::Node::SiblingOrderChanged, &forwardNodePlain<kSiblingOrder>>(
      s, __LINE__, "js_scene_Node_registerOnSiblingOrderChanged");
}
SE_BIND_FUNC(js_scene_Node_registerOnSiblingOrderChanged)

// The light-probe forwarder answers to the object that registered it, held weakly.
bool js_scene_Node_registerOnLightProbeBakingChanged(se::State& s) {
  qn::Node* node = nodeOf(s, __LINE__, "js_scene_Node_registerOnLightProbeBakingChanged");
  if (node == nullptr) return false;
  // A strong reference held by the listener would keep the script object alive for as long as the
  // node keeps the listener. The weak one lets it be collected, after which get() gives null and
  // the event has no effect.
  WeakScriptObject target(s.thisObject());
  // The lambda captures the target, so it cannot turn into a plain function pointer as the other
  // node listeners do; it is wrapped in a std::function explicitly.
  node->on<qn::Node::LightProbeBakingChanged>(std::function<void(qn::Node*)>([target](qn::Node* /*node*/) {
    se::HandleScopeGuard scope;
    if (se::Object* obj = target.get()) callMethod(obj, kLightProbeBaking, 0, nullptr);
  }));
  return true;
}
SE_BIND_FUNC(js_scene_Node_registerOnLightProbeBakingChanged)

// ---- models ------------------------------------------------------------------------------------------------

using qn::scene::Model;

// Each model forwarder holds the model and, weakly, the script object of the registering call. The flag
// tells the firing operation that a script method may call the native body now; the operation clears it.
struct ModelForward {
  // A plain pointer is enough because the closures holding it are registered on this same model
  // and run from its events.
  Model* model;
  WeakScriptObject target;

  // Call this before the script method, never after it: the flag must already be set when script
  // runs. When the script object is gone, null is returned and the flag is left as it was, so the
  // caller must stop there without calling anything.
  se::Object* begin() const {
    se::Object* obj = target.get();
    if (obj != nullptr) model->setCalledFromJS(true);
    return obj;
  }
};

// The returned closure holds its own copy of f, because the one in js_Model_registerListeners is a
// local that ends with that call.
template <const char* Method>
std::function<void(Model*, uint32_t)> stampForwarder(const ModelForward& f) {
  return [f](Model* /*model*/, uint32_t stamp) {
    se::HandleScopeGuard scope;
    se::Object* obj = f.begin();
    if (obj == nullptr) return;
    se::Value v(stamp);
    callMethod(obj, Method, 1, &v);
  };
}
template <const char* Method>
std::function<void(Model*, int32_t, qn::gfx::DescriptorSet*)> descriptorForwarder(const ModelForward& f) {
  return [f](Model* /*model*/, int32_t index, qn::gfx::DescriptorSet* set) {
    // The target is checked before the arguments are built, so no wrapper is made for the
    // descriptor set when nobody is left to receive it. The args array then holds that wrapper's
    // value until the call returns.
    se::HandleScopeGuard scope;
    se::Object* obj = f.begin();
    if (obj == nullptr) return;
    se::Value args[2] = {se::Value(index), scriptValueOf(set)};
    callMethod(obj, Method, 2, args);
  };
}
// Only names used as template arguments need a constant here. The two listeners with bodies of
// their own, for instanced attributes and macro patches, pass their method names as literals.
constexpr char kUpdateTransform[] = "updateTransform";
constexpr char kUpdateUBOs[] = "updateUBOs";
constexpr char kUpdateLocalDescriptors[] = "_updateLocalDescriptors";
constexpr char kUpdateLocalSH[] = "_updateLocalSHDescriptors";
constexpr char kUpdateWorldBound[] = "_updateWorldBoundDescriptors";

bool js_Model_registerListeners(se::State& s) {
  auto* model = static_cast<Model*>(s.nativeThisObject());
  if (model == nullptr) {
    invalidNative(__LINE__, "js_Model_registerListeners");
    return false;
  }
  // One weak reference to the calling script object is made here and copied into all seven
  // listeners below, so they all answer to the object that registered them, even if the model gets
  // another wrapper later.
  const ModelForward f{model, WeakScriptObject(s.thisObject())};
  model->on<Model::UpdateTransform>(stampForwarder<kUpdateTransform>(f));
  model->on<Model::UpdateUBO>(stampForwarder<kUpdateUBOs>(f));
  model->on<Model::UpdateLocalDescriptors>(descriptorForwarder<kUpdateLocalDescriptors>(f));
  model->on<Model::UpdateLocalSHDescriptor>(descriptorForwarder<kUpdateLocalSH>(f));
  model->on<Model::UpdateWorldBound>(descriptorForwarder<kUpdateWorldBound>(f));
  model->on<Model::UpdateInstancedAttributes>(
      std::function<void(Model*, std::vector<qn::gfx::Attribute>&, qn::scene::SubModel*)>(
          [f](Model* /*model*/, std::vector<qn::gfx::Attribute>& attributes, qn::scene::SubModel* subModel) {
            se::HandleScopeGuard scope;
            se::Object* obj = f.begin();
            if (obj == nullptr) return;
            se::Value args[2];
            // The attribute list is converted for the call only. Nothing is read back from args
            // afterwards, so the result of the script method has to reach the model by other
            // calls.
            qn::kit::toScript(attributes, &args[0], nullptr, &kSceneManual);
            args[1] = scriptValueOf(subModel);
            callMethod(obj, "_updateInstancedAttributes", 2, args);
          }));
  model->on<Model::GetMacroPatches>(std::function<void(Model*, uint32_t, std::vector<qn::scene::IMacroPatch>*)>(
      [f](Model* /*model*/, uint32_t index, std::vector<qn::scene::IMacroPatch>* patches) {
        se::HandleScopeGuard scope;
        se::Object* obj = f.begin();
        if (obj == nullptr) return;
        se::Value arg(static_cast<int32_t>(index));
        se::Value result;
        // The call stands first in the condition, so the script method runs even when there is no
        // list to fill. If the call fails, the list keeps what it held.
        if (!callMethod(obj, "getMacroPatches", 1, &arg, &result) || patches == nullptr) return;
        // A script method that returns null or undefined means that there are no patches, which is
        // a valid answer and empties the list. A failed call, by contrast, changes nothing.
        if (result.isNullOrUndefined()) {
          patches->clear();
          return;
        }
        // The conversion fills a separate vector and replaces the caller's list only on success,
        // so a result that cannot be converted never leaves a partly filled list behind.
        std::vector<qn::scene::IMacroPatch> converted;
        if (qn::kit::fromScript(result, &converted, nullptr, &kSceneManual)) *patches = std::move(converted);
      }));
  return true;
}
SE_BIND_FUNC(js_Model_registerListeners)

// Values from a script array or a Float32Array into the model's attribute of that name. The engine refuses
// values longer than the attribute (nothing written).
bool js_Model_setInstancedAttribute(se::State& s) {
  auto* model = static_cast<Model*>(s.nativeThisObject());
  if (model == nullptr) {
    invalidNative(__LINE__, "js_Model_setInstancedAttribute");
    return false;
  }
  const auto& args = s.args();
  if (args.size() != 2) {
    wrongCount(__LINE__, args.size(), 2);
    return false;
  }
  // A string is taken as it is and a number as its text, so 5 becomes "5". Null and undefined
  // leave the name empty and go on to the engine; other types, such as booleans and objects, are
  // refused.
  std::string name;
  if (args[0].isString()) {
    name = args[0].toString();
  } else if (args[0].isNumber()) {
    name = args[0].toStringForce();
  } else if (!args[0].isNullOrUndefined()) {
    qn::conv::reportPrecondition(kSource, __LINE__, "js_Model_setInstancedAttribute", "Error processing arguments");
    return false;
  }
  // Logs and returns false in one step, so that a caller can write return refuse(__LINE__) and the
  // log carries the line of the failed check.
  const auto refuse = [](int line) {
    se::logWithTag(0, "[SE_ERROR]", " (%s, %d): js_Model_setInstancedAttribute : Error processing arguments", kSource,
                   line);
    return false;
  };
  if (!args[1].isObject()) return refuse(__LINE__);
  se::Object* values = args[1].toObject();
  if (values->isArray()) {
    // Starts at zero so that a failed length query is treated as an empty array.
    uint32_t n = 0;
    values->getArrayLength(&n);
    // The length comes from script, so it is checked before it sizes the heap buffer, bounds the
    // loop and is multiplied into a byte count.
    if (!qn::conv::listLengthFits(n)) return false;
    // Up to 64 values are gathered on the stack and longer arrays on the heap: 16 values need no
    // allocation, 100 do. The vector is declared outside the if because out still points into it
    // when the engine is called.
    constexpr uint32_t kOnStack = 64;
    float stack[kOnStack];
    std::vector<float> heap;
    float* out = stack;
    if (n > kOnStack) {
      heap.resize(n);
      out = heap.data();
    }
    for (uint32_t i = 0; i < n; ++i) {
      // A fresh value for each element keeps a failed read from repeating the element before it.
      se::Value e;
      values->getArrayElement(i, &e);
      out[i] = e.toFloat();
    }
    // The engine takes a size in bytes, not a count: four values are passed as 16. The typed array
    // branch below needs no such factor, since its length is in bytes already.
    model->setInstancedAttribute(name, out, n * 4);
    return true;
  }
  if (values->isTypedArray()) {
    // Float32Array is the only typed array whose bytes can be handed on as floats. Another element
    // type is ignored: the call succeeds and the attribute keeps its values.
    if (values->getTypedArrayType() != se::Object::TypedArrayType::FLOAT32) return true;
    uint8_t* data = nullptr;
    size_t length = 0;
    values->getTypedArrayData(&data, &length);
    // An empty typed array ends here without an engine call, whereas an empty script array above
    // does reach the engine, with a size of 0.
    if (data != nullptr && length != 0) {
      model->setInstancedAttribute(name, reinterpret_cast<const float*>(data), static_cast<uint32_t>(length));
    }
    return true;
  }
  return refuse(__LINE__);
}
SE_BIND_FUNC(js_Model_setInstancedAttribute)

// ---- material instances ------------------------------------------------------------------------------------

bool js_assets_MaterialInstance_registerListeners(se::State& s) {
  auto* instance = static_cast<qn::MaterialInstance*>(s.nativeThisObject());
  if (instance == nullptr) {
    invalidNative(__LINE__, "js_assets_MaterialInstance_registerListeners");
    return false;
  }
  // No state: the instance's live wrapper is found at call time; once script dropped it, nothing is called.
  instance->setRebuildPSOCallback([](int32_t /*index*/, qn::Material* material) {
    if (material == nullptr) return;
    se::HandleScopeGuard scope;
    if (se::Object* obj = existingScriptObject(material)) callMethod(obj, "_onRebuildPSO", 0, nullptr);
  });
  return true;
}
SE_BIND_FUNC(js_assets_MaterialInstance_registerListeners)

// ---- passes and render scenes ------------------------------------------------------------------------------

bool js_scene_Pass_blocks_getter(se::State& s) {
  auto* pass = static_cast<qn::scene::Pass*>(s.nativeThisObject());
  if (pass == nullptr) {
    invalidNative(__LINE__, "js_scene_Pass_blocks_getter");
    return false;
  }
  // The array is built on the first read and kept as "_blocks" on the script object, so later
  // reads return the same array and the same views. While that property holds an array, the native
  // blocks are not consulted; setting it to anything else makes the next read build it again.
  se::Object* self = s.thisObject();
  se::Value cached;
  if (self->getProperty("_blocks", &cached) && cached.isObject() && cached.toObject()->isArray()) {
    s.rval() = cached;
    return true;
  }
  const auto& blocks = pass->getBlocks();
  qn::ArrayBuffer* root = pass->getRootBlock();
  se::Object* rootBuffer = root != nullptr ? root->getJSArrayBuffer() : nullptr;
  se::HandleObject list(se::Object::createArrayObject(blocks.size()));
  for (uint32_t i = 0; i < blocks.size(); ++i) {
    // A skipped block leaves its slot unset instead of moving later blocks forward, so index i in
    // the script array is always block i of the pass. Without a root buffer, all slots stay unset.
    if (rootBuffer == nullptr || blocks[i].data == nullptr) continue;
    // The distance in bytes from the start of the root block. With the root at address 1000 and a
    // block at 1064, the offset is 64, and a count of 8 floats gives a view of 32 bytes. This
    // holds only for blocks that lie inside the root block's memory, and a Float32Array needs an
    // offset divisible by 4.
    const size_t offset = reinterpret_cast<uint8_t*>(blocks[i].data) - root->getData();
    // The view shares the root buffer's memory, so what script writes through it lands in the
    // block itself without a further call.
    se::HandleObject view(se::Object::createTypedArrayWithBuffer(se::Object::TypedArrayType::FLOAT32, rootBuffer,
                                                                 offset, blocks[i].count * 4));
    list->setArrayElement(i, se::Value(view.get()));
  }
  se::Value v(list.get());
  self->setProperty("_blocks", v);
  s.rval() = v;
  return true;
}
SE_BIND_PROP_GET(js_scene_Pass_blocks_getter)

// The process-wide root's wrapper; the render scene itself is not consulted.
bool js_scene_RenderScene_root_getter(se::State& s) {
  s.rval() = scriptValueOf(qn::Root::getInstance());
  return true;
}
SE_BIND_PROP_GET(js_scene_RenderScene_root_getter)

// ---- fast node and camera calls ----------------------------------------------------------------------------

// The registered float array. The script buffer is rooted while registered, so the memory stays where the
// pointer says; a buffer shorter than the largest use is refused.
constexpr size_t kTempFloats = 18;
// Points into the memory of gTempOwner. Both are set together and cleared together, and a null
// pointer here is what makes the fast calls return without doing anything.
float* gTemp = nullptr;
se::Object* gTempOwner = nullptr;

// Unrooting comes before decRef because giving up the reference may free the object. With nothing
// registered this only clears the two pointers, so it can be run at registration, on replacement
// and as a cleanup hook alike.
void releaseTempArray() {
  if (gTempOwner != nullptr) {
    gTempOwner->unroot();
    gTempOwner->decRef();
  }
  gTempOwner = nullptr;
  gTemp = nullptr;
}

bool js_scene_Node_setTempFloatArray(se::State& s) {
  const auto& args = s.args();
  if (args.size() != 1) {
    wrongCount(__LINE__, args.size(), 1);
    return false;
  }
  uint8_t* data = nullptr;
  size_t length = 0;
  // The order matters: the type is checked before the data is asked for, and that call fills data
  // and length before they are compared. The minimum is 18 floats, or 72 bytes, set by
  // worldMatrixToScreen, which reads a matrix of 16 and two sizes. The address must also be
  // aligned for float access.
  if (!args[0].isObject() || !args[0].toObject()->isArrayBuffer() ||
      !args[0].toObject()->getArrayBufferData(&data, &length) || length < kTempFloats * sizeof(float) ||
      reinterpret_cast<uintptr_t>(data) % alignof(float) != 0) {
    qn::conv::reportPrecondition(kSource, __LINE__, "js_scene_Node_setTempFloatArray",
                                 "an ArrayBuffer of at least %zu bytes expected", kTempFloats * sizeof(float));
    return false;
  }
  se::Object* owner = args[0].toObject();
  // The new buffer is held before the old one is released, because they may be the same object. If
  // it is registered again, the references held here go from one to two and back to one; releasing
  // first could drop the last one.
  owner->incRef();
  owner->root();
  releaseTempArray();
  gTempOwner = owner;
  gTemp = reinterpret_cast<float*>(data);
  return true;
}
SE_BIND_FUNC(js_scene_Node_setTempFloatArray)

// The receiver's native object, trusted only for a wrapper of the function's class (or a subclass): a node
// function called on a camera does nothing.
template <typename T>
inline __attribute__((always_inline)) T* fastSelf(const v8::FunctionCallbackInfo<v8::Value>& info) {
  // The macros below test the result for null before using it, so a receiver without a script
  // object behind it makes the call a silent no-op.
  se::Object* obj = se::internal::unwrapInline(info.This());
  if (obj == nullptr) return nullptr;
  v8::Local<v8::Value> data = info.Data();
  if (data->IsExternal()) {
    auto* entry = static_cast<se::Class::EntryData*>(data.As<v8::External>()->Value());
    // The exact class is compared first, as the cheap test, and the subclass lookup runs only when
    // that differs. When the function carries no class entry, this comparison is skipped.
    if (entry != nullptr && entry->cls != nullptr && obj->getClass() != entry->cls && !obj->isInstanceOf(entry->cls)) {
      return nullptr;
    }
  }
  // The cast from the untyped pointer checks nothing by itself, so T must be the type that the
  // class entry stands for.
  return static_cast<T*>(obj->getPrivateData());
}

// Truncation toward zero into an unsigned count, as the counts and flags travel as floats.
inline uint32_t countOf(float f) { return f > 0.F ? static_cast<uint32_t>(f) : 0U; }

// Results are written from out[0] on, over the arguments of the same call. That works because an
// engine call has taken its inputs and returned before put starts to write, so a body that reads t
// after a put sees results, not arguments.
inline void put(const qn::Vec3& v, float* out) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}
inline void put(const qn::Quaternion& q, float* out) {
  out[0] = q.x;
  out[1] = q.y;
  out[2] = q.z;
  out[3] = q.w;
}
// Copies all 16 floats, 64 bytes, in the matrix's own storage order, which is also the order in
// which worldMatrixToScreen reads its input.
inline void put(const qn::Mat4& m, float* out) { std::memcpy(out, m.m, sizeof(float) * 16); }

// Each under the kit's guard: the engine calls behind them may allocate.
#define QN_FAST_NODE(NAME, BODY)                                      \
  void NAME(const v8::FunctionCallbackInfo<v8::Value>& info) {        \
    float* t = gTemp;                                                 \
    qn::Node* node = fastSelf<qn::Node>(info);                        \
    if (t == nullptr || node == nullptr) return;                      \
    qn::kit::guardEntry(#NAME, [&] BODY);                             \
  }
// A body uses the names t and camera from this macro. The preprocessor splits arguments at commas
// outside parentheses, and braces do not protect them, so a body must not declare two variables in
// one statement. Arguments and results travel only through t; info is used just for the receiver.
#define QN_FAST_CAMERA(NAME, BODY)                                    \
  void NAME(const v8::FunctionCallbackInfo<v8::Value>& info) {        \
    float* t = gTemp;                                                 \
    auto* camera = fastSelf<qn::scene::Camera>(info);                 \
    if (t == nullptr || camera == nullptr) return;                    \
    qn::kit::guardEntry(#NAME, [&] BODY);                             \
  }

// In setPosition and setScale, t[0] is the argument count: with t = {2, 5, 6} and a current z of 7
// the result is (5, 6, 7), otherwise z comes from t[3]. rotateForJS takes its quaternion from t[1]
// to t[4], reads a space from t[5] unless the count is 4, and writes the new rotation back from
// t[0]. In setRTS a flag precedes each part: t[0] for rotation, t[5] for position, t[9] for scale,
// and a flag below 1 passes null for that part.
QN_FAST_NODE(js_scene_Node_setPosition, {
  const float z = countOf(t[0]) == 2 ? node->getPosition().z : t[3];
  node->setPositionInternal(t[1], t[2], z, true);
})
QN_FAST_NODE(js_scene_Node_setScale, {
  const float z = countOf(t[0]) == 2 ? node->getScale().z : t[3];
  node->setScaleInternal(t[1], t[2], z, true);
})
QN_FAST_NODE(js_scene_Node_setRotation, { node->setRotationInternal(t[0], t[1], t[2], t[3], true); })
QN_FAST_NODE(js_scene_Node_setRotationFromEuler, { node->setEulerAngles(t[0], t[1], t[2]); })
QN_FAST_NODE(js_scene_Node_rotateForJS, {
  int32_t space = 0;
  if (countOf(t[0]) != 4 && std::trunc(t[5]) != 0.F) space = static_cast<int32_t>(std::lround(t[5]));
  node->rotate(qn::Quaternion(t[1], t[2], t[3], t[4]), static_cast<qn::NodeSpace>(space), true);
  put(node->getRotation(), t);
})
QN_FAST_NODE(js_scene_Node_setRTS, {
  const qn::Quaternion rot(t[1], t[2], t[3], t[4]);
  const qn::Vec3 pos(t[6], t[7], t[8]);
  const qn::Vec3 scale(t[10], t[11], t[12]);
  node->setRTS(std::trunc(t[0]) >= 1.F ? &rot : nullptr, std::trunc(t[5]) >= 1.F ? &pos : nullptr,
               std::trunc(t[9]) >= 1.F ? &scale : nullptr, true);
})
QN_FAST_NODE(js_scene_Node_getEulerAngles, { put(node->getEulerAngles(), t); })
QN_FAST_NODE(js_scene_Node_getForward, {
  qn::Vec3 v(0.F, 0.F, -1.F);
  v.transformQuat(node->getWorldRotation());
  put(v, t);
})
QN_FAST_NODE(js_scene_Node_getUp, {
  qn::Vec3 v(0.F, 1.F, 0.F);
  v.transformQuat(node->getWorldRotation());
  put(v, t);
})
QN_FAST_NODE(js_scene_Node_getRight, {
  qn::Vec3 v(1.F, 0.F, 0.F);
  v.transformQuat(node->getWorldRotation());
  put(v, t);
})
QN_FAST_NODE(js_scene_Node_getWorldPosition, { put(node->getWorldPosition(), t); })
QN_FAST_NODE(js_scene_Node_getWorldRotation, { put(node->getWorldRotation(), t); })
QN_FAST_NODE(js_scene_Node_getWorldScale, { put(node->getWorldScale(), t); })
QN_FAST_NODE(js_scene_Node_getWorldMatrix, { put(node->getWorldMatrix(), t); })
QN_FAST_NODE(js_scene_Node_getWorldRS, { put(node->getWorldRS(), t); })
QN_FAST_NODE(js_scene_Node_getWorldRT, { put(node->getWorldRT(), t); })
QN_FAST_NODE(js_scene_Node_inverseTransformPoint, {
  put(node->inverseTransformPoint(qn::Vec3(t[0], t[1], t[2])), t);
})

QN_FAST_CAMERA(js_scene_Camera_screenPointToRay, {
  qn::geometry::Ray ray;
  camera->screenPointToRay(&ray, t[0], t[1]);
  put(ray.o, t);
  put(ray.d, t + 3);
})
QN_FAST_CAMERA(js_scene_Camera_screenToWorld, { put(camera->screenToWorld(qn::Vec3(t[0], t[1], t[2])), t); })
QN_FAST_CAMERA(js_scene_Camera_worldToScreen, { put(camera->worldToScreen(qn::Vec3(t[0], t[1], t[2])), t); })
QN_FAST_CAMERA(js_scene_Camera_worldMatrixToScreen, {
  qn::Mat4 world;
  std::memcpy(world.m, t, sizeof(float) * 16);
  put(camera->worldMatrixToScreen(world, countOf(t[16]), countOf(t[17])), t);
})
QN_FAST_CAMERA(js_scene_Camera_getMatView, { put(camera->getMatView(), t); })
QN_FAST_CAMERA(js_scene_Camera_getMatProj, { put(camera->getMatProj(), t); })
QN_FAST_CAMERA(js_scene_Camera_getMatProjInv, { put(camera->getMatProjInv(), t); })
QN_FAST_CAMERA(js_scene_Camera_getMatViewProj, { put(camera->getMatViewProj(), t); })
QN_FAST_CAMERA(js_scene_Camera_getMatViewProjInv, { put(camera->getMatViewProjInv(), t); })

#undef QN_FAST_NODE
#undef QN_FAST_CAMERA

}  // namespace

// The prototypes used below must already exist when this runs.
bool register_all_scene_manual(se::Object* global) {
  se::Value ns;
  qn::kit::namespaceObject(global, "ns", &ns);
  // Done before any binding is defined, since the listeners that script can register through them
  // hold WeakScriptObject values.
  WeakScriptObject::installCleanupHook();
  // The registered float array belongs to this virtual machine.
  releaseTempArray();
  // The hook gives the buffer back before the engine is cleaned up, while it can still be
  // unrooted.
  if (se::ScriptEngine* engine = se::ScriptEngine::getInstance()) engine->addBeforeCleanupHook(&releaseTempArray);
  // Emptied first so that a repeated registration starts a new list under this source name and
  // does not add to the old one.
  qn::jsb_forward::installedManual(kSource).clear();
  const auto fn = [](se::Object* target, const char* cls, const char* member, se::FunctionEntry entry,
                     const char* binding) {
    qn::jsb_forward::defineManual(kSource, target, cls, "function", member, entry, binding);
  };
// QN_BIND is for functions that take se::State and need the entry made by SE_BIND_FUNC. QN_FAST
// passes the function itself, because it already has the V8 callback signature. Using the wrong
// one for a function does not compile.
#define QN_BIND(TARGET, CLS, MEMBER, NAME) fn(TARGET, CLS, MEMBER, SE_ENTRY(NAME), #NAME)
#define QN_FAST(TARGET, CLS, MEMBER, NAME) fn(TARGET, CLS, MEMBER, &NAME, #NAME)
  QN_BIND(js_qn_Root_proto, "Root", "_registerListeners", js_root_registerListeners);

  // Script writes the arguments into the registered array, makes the call and reads the result
  // from the same array, so the values must be copied out before the next fast call overwrites
  // them.
  se::Object* camera = js_qn_scene_Camera_proto;
  QN_FAST(camera, "Camera", "screenPointToRay", js_scene_Camera_screenPointToRay);
  QN_FAST(camera, "Camera", "screenToWorld", js_scene_Camera_screenToWorld);
  QN_FAST(camera, "Camera", "worldToScreen", js_scene_Camera_worldToScreen);
  QN_FAST(camera, "Camera", "worldMatrixToScreen", js_scene_Camera_worldMatrixToScreen);
  QN_FAST(camera, "Camera", "getMatView", js_scene_Camera_getMatView);
  QN_FAST(camera, "Camera", "getMatProj", js_scene_Camera_getMatProj);
  QN_FAST(camera, "Camera", "getMatProjInv", js_scene_Camera_getMatProjInv);
  QN_FAST(camera, "Camera", "getMatViewProj", js_scene_Camera_getMatViewProj);
  QN_FAST(camera, "Camera", "getMatViewProjInv", js_scene_Camera_getMatViewProjInv);

  se::Object* node = js_qn_Node_proto;
  // Defining these registers no listener yet; events are forwarded for a node only after script
  // has called them on it.
  QN_BIND(node, "Node", "_initAndReturnSharedBuffer", js_qn_Node_initAndReturnSharedBuffer);
  QN_BIND(node, "Node", "_registerOnTransformChanged", js_scene_Node_registerOnTransformChanged);
  QN_BIND(node, "Node", "_registerOnParentChanged", js_scene_Node_registerOnParentChanged);
  QN_BIND(node, "Node", "_registerOnMobilityChanged", js_scene_Node_registerOnMobilityChanged);
  QN_BIND(node, "Node", "_registerOnLayerChanged", js_scene_Node_registerOnLayerChanged);
  QN_BIND(node, "Node", "_registerOnSiblingOrderChanged", js_scene_Node_registerOnSiblingOrderChanged);
  QN_BIND(node, "Node", "_registerOnLightProbeBakingChanged", js_scene_Node_registerOnLightProbeBakingChanged);

  // The setter is a static on the constructor because one array serves all nodes and cameras. If
  // jsb or its Node is not an object, only this definition is left out and the rest goes on.
  se::Value jsb;
  se::Value nodeCtor;
  if (global->getProperty("jsb", &jsb) && jsb.isObject() && jsb.toObject()->getProperty("Node", &nodeCtor) &&
      nodeCtor.isObject()) {
    qn::jsb_forward::defineManual(kSource, nodeCtor.toObject(), "Node", "static", "_setTempFloatArray",
                                  SE_ENTRY(js_scene_Node_setTempFloatArray), "js_scene_Node_setTempFloatArray");
  }

  // Several script names differ from the native ones by a leading underscore; the last argument
  // carries the native name.
  QN_FAST(node, "Node", "_setPosition", js_scene_Node_setPosition);
  QN_FAST(node, "Node", "_setScale", js_scene_Node_setScale);
  QN_FAST(node, "Node", "_setRotation", js_scene_Node_setRotation);
  QN_FAST(node, "Node", "_setRotationFromEuler", js_scene_Node_setRotationFromEuler);
  QN_FAST(node, "Node", "_rotateForJS", js_scene_Node_rotateForJS);
  QN_FAST(node, "Node", "_getEulerAngles", js_scene_Node_getEulerAngles);
  QN_FAST(node, "Node", "_getForward", js_scene_Node_getForward);
  QN_FAST(node, "Node", "_getUp", js_scene_Node_getUp);
  QN_FAST(node, "Node", "_getRight", js_scene_Node_getRight);
  QN_FAST(node, "Node", "_getWorldPosition", js_scene_Node_getWorldPosition);
  QN_FAST(node, "Node", "_getWorldRotation", js_scene_Node_getWorldRotation);
  QN_FAST(node, "Node", "_getWorldScale", js_scene_Node_getWorldScale);
  QN_FAST(node, "Node", "_getWorldMatrix", js_scene_Node_getWorldMatrix);
  QN_FAST(node, "Node", "_getWorldRS", js_scene_Node_getWorldRS);
  QN_FAST(node, "Node", "_getWorldRT", js_scene_Node_getWorldRT);
  QN_FAST(node, "Node", "_setRTS", js_scene_Node_setRTS);
  QN_FAST(node, "Node", "_inverseTransformPoint", js_scene_Node_inverseTransformPoint);

  // Both are defined as getters, so script reads them as properties without a call.
  qn::jsb_forward::defineManual(kSource, js_qn_scene_Pass_proto, "Pass", "getter", "blocks",
                                SE_ENTRY(js_scene_Pass_blocks_getter), "js_scene_Pass_blocks_getter");
  qn::jsb_forward::defineManual(kSource, js_qn_scene_RenderScene_proto, "RenderScene", "getter", "root",
                                SE_ENTRY(js_scene_RenderScene_root_getter), "js_scene_RenderScene_root_getter");

  QN_BIND(js_qn_scene_Model_proto, "Model", "_setInstancedAttribute", js_Model_setInstancedAttribute);
  QN_BIND(js_qn_scene_Model_proto, "Model", "_registerListeners", js_Model_registerListeners);
  QN_BIND(js_qn_MaterialInstance_proto, "MaterialInstance", "_registerListeners",
          js_assets_MaterialInstance_registerListeners);
#undef QN_BIND
#undef QN_FAST
  return true;
}
