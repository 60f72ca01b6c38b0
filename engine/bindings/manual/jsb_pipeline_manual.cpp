// nr.PipelineStateManager.getOrCreatePipelineState: the cached pipeline state for a pass, a shader, a
// render pass and an input assembler. The native call takes the input assembler before the render pass.
#include "bindings/auto/jsb_gfx_auto.h"
#include "bindings/jswrapper/SeApi.h"
#include "bindings/kit/Kit.h"
#include "bindings/manual/jsb_conversions_gfx.h"
#include "bindings/manual/jsb_manual_report.h"
#include "bindings/manual/jsb_module_register.h"
#include "renderer/pipeline/PipelineStateManager.h"
#include "scene/Pass.h"

QN_KIT_DECLARE_CLASS_GLOBALS(qn_scene, Pass)
QN_KIT_DECLARE_CLASS_GLOBALS(qn_gfx, Shader)
QN_KIT_DECLARE_CLASS_GLOBALS(qn_gfx, RenderPass)
QN_KIT_DECLARE_CLASS_GLOBALS(qn_gfx, InputAssembler)

namespace {

constexpr const char* kFile = "bindings/manual/jsb_pipeline_manual";

// Returns the native pointer behind a script value, or null when the value is not an object,
// belongs to another class or has no native object attached. The class check has to come before
// the cast: private data is untyped, so static_cast would accept a Shader where a Pass is
// expected.
template <typename T>
T* wrapped(const se::Value& v, se::Class* cls) {
  if (!v.isObject() || !qn::kit::isOfClass(v.toObject(), cls)) return nullptr;
  return static_cast<T*>(v.toObject()->getPrivateData());
}

bool JSB_getOrCreatePipelineState(se::State& s) {
  const auto& args = s.args();
  if (args.size() != 4) {
    qn::manual::countError(kFile, __LINE__, args.size(), 4);
    return false;
  }
  // Each argument must wrap a native object of its class: the cache dereferences all four.
  auto* pass = wrapped<qn::scene::Pass>(args[0], js_qn_scene_Pass_class);
  auto* shader = wrapped<qn::gfx::Shader>(args[1], js_qn_gfx_Shader_class);
  auto* renderPass = wrapped<qn::gfx::RenderPass>(args[2], js_qn_gfx_RenderPass_class);
  auto* inputAssembler = wrapped<qn::gfx::InputAssembler>(args[3], js_qn_gfx_InputAssembler_class);
  // One null is enough to refuse the call, whether it came from a wrong type or from a wrapper
  // without its native object.
  if (pass == nullptr || shader == nullptr || renderPass == nullptr || inputAssembler == nullptr) {
    qn::manual::report(kFile, __LINE__, "JSB_getOrCreatePipelineState", "Error processing arguments");
    return false;
  }
  qn::gfx::PipelineState* state =
      qn::pipeline::PipelineStateManager::getOrCreatePipelineState(pass, shader, inputAssembler, renderPass, 0);
  native_ptr_to_sevalue(state, &s.rval());
  return true;
}
SE_BIND_FUNC(JSB_getOrCreatePipelineState)

}  // namespace

// The class pointers are read on each call of the bound function, not here, so this can run before
// register_all_scene, as it does in the callback list.
bool register_all_pipeline_manual(se::Object* global) {
  se::Value holder;
  se::Object* nr = qn::kit::namespaceObject(global, "nr", &holder);
  se::HandleObject manager(se::Object::createPlainObject());
  // Replaces any PipelineStateManager already on nr. The property refers to the same object as the
  // handle, so the function defined on it afterwards is visible to script, and the object outlives
  // the handle's scope.
  nr->setProperty("PipelineStateManager", se::Value(manager.get()));
  manager->defineFunction("getOrCreatePipelineState", _SE(JSB_getOrCreatePipelineState));
  return true;
}
