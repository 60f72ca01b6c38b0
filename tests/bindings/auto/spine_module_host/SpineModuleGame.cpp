// The game of the skeletal-animation module host: the standard game, plus a native test module written with
// the binding kit ("spinetest") that reads a skeleton and an animation state from the bundle's files in the
// runtime's formats, hands them to script, and updates the state from the engine's frame updates, its
// listener calling a script function.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "application/ApplicationManager.h"
#include "application/BaseApplication.h"
#include "application/BaseEngine.h"
#include "base/Scheduler.h"
#include "bindings/jswrapper/SeApi.h"
#include "bindings/kit/Kit.h"
#include "game/Game.h"
#include "spine/spine.h"

namespace spinetest {

// Walk played once and mixed into a looping idle over 0.25 s, eight updates of 0.2 s, one a frame.
constexpr int kUpdates = 8;
constexpr float kStep = 0.2F;

class Rig {
 public:
  using Listener = std::function<void(const std::string&, spine::TrackEntry*, spine::Event*)>;

  ~Rig() {
    stop();
    delete state;
    delete stateData;
    delete skeleton;
    delete data;
    delete atlas;
  }

  // The binary skeleton over the atlas, both read from the bundle; false when either cannot be read.
  bool load(const std::string& skelPath, const std::string& atlasPath) {
    if (data != nullptr) return false;
    scriptThread = std::this_thread::get_id();
    atlas = new spine::Atlas(spine::String(atlasPath.c_str()), nullptr);
    spine::SkeletonBinary reader(atlas);
    data = reader.readSkeletonDataFile(spine::String(skelPath.c_str()));
    if (data == nullptr) return false;
    skeleton = new spine::Skeleton(data);
    stateData = new spine::AnimationStateData(data);
    state = new spine::AnimationState(stateData);
    state->setListener([rig = this](spine::AnimationState*, spine::EventType type, spine::TrackEntry* e, spine::Event* ev) {
      static const char* const kinds[] = {"start", "interrupt", "end", "dispose", "complete", "event"};
      if (std::this_thread::get_id() != rig->scriptThread) ++rig->offThread;
      ++rig->dispatched;
      if (type == spine::EventType_Dispose || !rig->listener) return;
      rig->listener(kinds[type], e, ev);
    });
    return true;
  }
  spine::Skeleton* getSkeleton() { return skeleton; }
  spine::AnimationState* getState() { return state; }
  void listen(const Listener& fn) { listener = fn; }

  // Starts the animation and updates the state once a frame from the engine's scheduler; `done` is called
  // after the last update.
  bool play(const std::function<void()>& whenDone) {
    std::shared_ptr<qn::BaseApplication> app = qn::ApplicationManager::getInstance()->getCurrentApp();
    if (state == nullptr || app == nullptr || app->getEngine() == nullptr || scheduler) return false;
    scheduler = app->getEngine()->getScheduler();
    if (!scheduler) return false;
    done = whenDone;
    stateData->setMix(spine::String("walk"), spine::String("idle"), 0.25F);
    state->setAnimation(0, spine::String("walk"), false);
    state->apply(*skeleton);
    state->addAnimation(0, spine::String("idle"), true, 0);
    scheduler->scheduleForever([this](float) { step(); }, this, 0, false, "spinetest");
    return true;
  }
  int32_t offThreadCalls() const { return offThread; }
  int32_t dispatchedCalls() const { return dispatched; }

 private:
  void step() {
    state->update(kStep);
    state->apply(*skeleton);
    skeleton->updateWorldTransform();
    if (++updates < kUpdates) return;
    stop();
    std::function<void()> call = std::move(done);
    done = nullptr;
    if (call) call();
  }
  void stop() {
    if (scheduler) scheduler->unscheduleAllForTarget(this);
  }

  spine::Atlas* atlas{nullptr};
  spine::SkeletonData* data{nullptr};
  spine::Skeleton* skeleton{nullptr};
  spine::AnimationStateData* stateData{nullptr};
  spine::AnimationState* state{nullptr};
  Listener listener;
  std::function<void()> done;
  std::shared_ptr<qn::Scheduler> scheduler;
  std::thread::id scriptThread;
  int updates{0};
  int32_t offThread{0};
  int32_t dispatched{0};
};

}  // namespace spinetest

namespace {
constexpr qn::kit::Module kSpineRun{"bindings/auto/spine_module_host/spinetest"};
}  // namespace
#define QN_KIT_MODULE kSpineRun

QN_KIT_CLASS_GLOBALS(spinetest, Rig)

namespace {

bool registerSpineTest(se::Object* global) {
  se::Value holder;
  se::Object* ns = qn::kit::namespaceObject(global, "spinetest", &holder);
  QN_KIT_BEGIN(spinetest, Rig, spinetest::Rig, "Rig", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_METHOD(load);
  QN_KIT_METHOD(getSkeleton);
  QN_KIT_METHOD(getState);
  QN_KIT_METHOD(listen);
  QN_KIT_METHOD(play);
  QN_KIT_METHOD(offThreadCalls);
  QN_KIT_METHOD(dispatchedCalls);
  QN_KIT_END();
}

class SpineModuleGame : public Game {
 public:
  int32_t init() override {
    // Registered before the engine starts, after the engine's own modules, as a game's native module is.
    if (se::ScriptEngine* engine = se::ScriptEngine::getInstance()) engine->addRegisterCallback(registerSpineTest);
    return Game::init();
  }
};

}  // namespace

QN_APPLICATION_MAIN(SpineModuleGame)
