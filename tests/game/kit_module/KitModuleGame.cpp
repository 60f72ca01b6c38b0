// The game of the kit-module host: the standard game, plus a native module written with the binding kit
// ("kitrun") that hands engine objects made in C++ to the bundle's script.
#include "bindings/manual/jsb_conversions_assets.h"  // before the kit: its rules take these conversions
#include "bindings/manual/jsb_conversions_scene.h"

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "application/ApplicationManager.h"
#include "bindings/jswrapper/SeApi.h"
#include "bindings/kit/Kit.h"
#include "core/assets/Material.h"
#include "core/scene-graph/Node.h"
#include "game/Game.h"
#include "math/Vec3.h"

namespace kitrun {

// Each shelf owns a small tree ("root" with children "a" and "b") and a material, made natively.
struct Shelf {
  Shelf() : root(new qn::Node("root")), material(new qn::Material()) {
    for (const char* name : {"a", "b"}) (new qn::Node(name))->setParent(root.get());
  }
  qn::Node* getRoot() { return root.get(); }
  const std::vector<qn::IntrusivePtr<qn::Node>>& getChildren() { return root->getChildren(); }
  qn::Material* getMaterial() { return material.get(); }
  bool same(qn::Node* a, qn::Node* b) { return a != nullptr && a == b; }
  float length(const qn::Vec3& v) { return v.length(); }
  int32_t sum(const std::vector<int32_t>& list) { return std::accumulate(list.begin(), list.end(), 0); }
  std::string shout(const std::string& s) { return s + "!"; }

  qn::IntrusivePtr<qn::Node> root;
  qn::IntrusivePtr<qn::Material> material;
};

}  // namespace kitrun

namespace {
constexpr qn::kit::Module kKitRun{"game/kit_module/kitrun"};
}  // namespace
#define QN_KIT_MODULE kKitRun

QN_KIT_CLASS_GLOBALS(kitrun, Shelf)

namespace {

bool registerKitRun(se::Object* global) {
  se::Value holder;
  se::Object* ns = qn::kit::namespaceObject(global, "kitrun", &holder);
  QN_KIT_BEGIN(kitrun, Shelf, kitrun::Shelf, "Shelf", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_METHOD(getRoot);
  QN_KIT_METHOD(getChildren);
  QN_KIT_METHOD(getMaterial);
  QN_KIT_METHOD(same);
  QN_KIT_METHOD(length);
  QN_KIT_METHOD(sum);
  QN_KIT_METHOD(shout);
  return kitClass.install(js_kitrun_Shelf_class, js_kitrun_Shelf_proto);
}

class KitModuleGame : public Game {
 public:
  int32_t init() override {
    // Registered before the engine starts, after the engine's own modules, as a game's native module is.
    if (se::ScriptEngine* engine = se::ScriptEngine::getInstance()) engine->addRegisterCallback(registerKitRun);
    return Game::init();
  }
};

}  // namespace

QN_APPLICATION_MAIN(KitModuleGame)
