// Registration stubs for the binding modules that are not built yet. Each returns true and only makes
// sure the module's namespace object exists, so scripts and later modules find it. A module's real
// registration replaces its stub here when the module lands.
#include "bindings/jswrapper/SeApi.h"
#include "bindings/manual/jsb_module_register.h"

namespace {
// Makes sure the namespace object exists on the global object.
bool ensureNamespace(se::Object* global, const char* name) {
  se::Value ns;
  if (global->getProperty(name, &ns) && ns.isObject()) return true;
  se::HandleObject created(se::Object::createPlainObject());
  ns.setObject(created.get());
  global->setProperty(name, ns);
  return true;
}
}  // namespace

bool register_platform_bindings(se::Object* /*obj*/) { return true; }

bool register_all_gfx_manual(se::Object* /*obj*/) { return true; }
bool register_all_pipeline_manual(se::Object* /*obj*/) { return true; }
bool register_all_scene_manual(se::Object* /*obj*/) { return true; }
bool register_all_render(se::Object* obj) { return ensureNamespace(obj, "render"); }
bool register_all_spine_manual(se::Object* /*obj*/) { return true; }
