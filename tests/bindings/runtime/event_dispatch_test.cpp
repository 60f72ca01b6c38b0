// Input and life-cycle events reaching script functions on jsb, and the frame tick reaching gameTick.
#include <memory>

#include "RuntimeRig.h"
#include "bindings/event/EventDispatcher.h"
#include "core/event/EventBus.h"

using namespace qn::test;

namespace {

// The window id is fixed at 1, which the tests expect back as the handler's second argument. Each
// point is written as x, y, identifier.
qn::TouchEvent touches(std::initializer_list<qn::TouchInfo> points, qn::TouchEvent::Type type) {
  qn::TouchEvent e;
  e.touches = points;
  e.type = type;
  e.windowId = 1;
  return e;
}

class EventDispatchTest : public RuntimeTest {};

// Because the list and its points are reused, the handler copies the length and text during the
// call. Read later, seen[0].list would show the newest event, not the first.
TEST_F(EventDispatchTest, TouchesReuseTheirEventObjects) {
  run("globalThis.seen = [];"
      "jsb.onTouchStart = function(list, win) { seen.push({list: list, n: list.length, first: list[0], win: win,"
      "  text: Array.from(list).map(t => [t.identifier, t.clientX, t.clientY, t.pageX, t.pageY].join(',')).join(';')}); };"
      "jsb.onTouchEnd = function(list) { seen.push({end: list.length}); };");
  qn::events::Touch::broadcast(
      touches({{10.5F, 20.F, 7}, {1.F, 2.F, 1}, {3.F, 4.F, 2}}, qn::TouchEvent::Type::BEGAN));
  // Going from three points to one checks that the reused list shrinks, with no old points left at
  // its end.
  qn::events::Touch::broadcast(touches({{5.F, 6.F, 9}}, qn::TouchEvent::Type::BEGAN));
  qn::events::Touch::broadcast(touches({{5.F, 6.F, 9}}, qn::TouchEvent::Type::ENDED));
  EXPECT_EQ(run("seen.length").toInt32(), 3);
  EXPECT_EQ(run("seen[0].text").toString(), "7,10.5,20,10.5,20;1,1,2,1,2;2,3,4,3,4");
  EXPECT_EQ(run("seen[0].win").toInt32(), 1);
  EXPECT_EQ(run("seen[0].n + ',' + seen[1].n").toString(), "3,1");
  EXPECT_EQ(run("seen[1].list.length").toInt32(), 1);
  EXPECT_EQ(run("seen[0].first === seen[1].first && seen[0].list === seen[1].list").toBoolean(), true)
      << "point 0 uses the same object from event to event";
  EXPECT_EQ(run("seen[1].text").toString(), "9,5,6,5,6");
  EXPECT_EQ(run("seen[2].end").toInt32(), 1);

  // A new VM gets new objects.
  run("seen[0].first.fromOldVm = true; seen[0].list.fromOldVm = true;");
  // The restart takes the script globals with it, so seen and the handler are defined again below.
  restartVM();
  run("globalThis.seen = []; jsb.onTouchStart = function(list) { seen.push(list); };");
  qn::events::Touch::broadcast(touches({{1.F, 1.F, 0}}, qn::TouchEvent::Type::BEGAN));
  EXPECT_EQ(run("seen.length").toInt32(), 1);
  EXPECT_EQ(run("seen[0].fromOldVm === undefined && seen[0][0].fromOldVm === undefined").toBoolean(), true);
  EXPECT_EQ(run("seen[0].length + ':' + seen[0][0].clientX").toString(), "1:1");
}

// The broadcast value of 0.016 is not what the script receives: gameTick gets a whole number of
// milliseconds, checked here against performance.now().
TEST_F(EventDispatchTest, GameTickReceivesWholeMillisecondsSinceStart) {
  qn::events::Tick::broadcast(0.016F);  // no gameTick yet: nothing happens
  run("globalThis.ticks = []; globalThis.gameTick = function(ms) { ticks.push(ms); };");
  qn::events::Tick::broadcast(0.016F);
  qn::events::Tick::broadcast(0.016F);
  // Two entries for three broadcasts: the one sent before gameTick existed was not kept for later.
  ASSERT_EQ(run("ticks.length").toInt32(), 2);
  EXPECT_EQ(run("ticks.every(t => Number.isInteger(t) && t >= 0)").toBoolean(), true);
  EXPECT_EQ(run("ticks[1] >= ticks[0]").toBoolean(), true);
  // The limits of 0 and 1000 show that both times count from about the same start, and that the
  // tick is never ahead of the script's clock.
  EXPECT_LE(run("performance.now() - ticks[1]").toDouble(), 1000.0);
  EXPECT_GE(run("performance.now() - ticks[1]").toDouble(), 0.0);
}

TEST_F(EventDispatchTest, KeyboardMouseResizeAndLifeCycle) {
  run("globalThis.log = [];"
      "jsb.onKeyDown = e => log.push('down:' + e.keyCode + ':' + e.repeat + ':' + e.code + ':' + e.shiftKey);"
      "jsb.onKeyUp = e => log.push('up:' + e.keyCode + ':' + e.repeat);"
      "jsb.onMouseWheel = e => log.push('wheel:' + e.wheelDeltaX);"
      "jsb.onMouseMove = e => log.push('move:' + e.x + ':' + e.xDelta + ':' + e.wheelDeltaX);"
      "jsb.onOrientationChanged = e => log.push('orient:' + e.orientation);"
      "jsb.onPause = () => log.push('pause'); jsb.onResume = () => log.push('resume');"
      "jsb.onMemoryWarning = () => log.push('memory'); jsb.onClose = () => log.push('close');");
  qn::KeyboardEvent k;
  k.key = 65;
  k.code = "KeyA";
  k.shiftKeyActive = true;
  // REPEAT arrives at onKeyDown with repeat set to true, while RELEASE goes to onKeyUp with repeat
  // false.
  k.action = qn::KeyboardEvent::Action::REPEAT;
  qn::events::Keyboard::broadcast(k);
  k.action = qn::KeyboardEvent::Action::RELEASE;
  qn::events::Keyboard::broadcast(k);
  qn::MouseEvent m;
  m.type = qn::MouseEvent::Type::WHEEL;
  // For a wheel event, x carries the scroll amount and reaches the script as wheelDeltaX, hence
  // "wheel:3".
  m.x = 3;
  qn::events::Mouse::broadcast(m);
  // The move sets x to 4 and xDelta to 1, yet the expected text ends in 3: wheelDeltaX still holds
  // the value from the wheel event, as a move does not reset it.
  m.type = qn::MouseEvent::Type::MOVE;
  m.x = 4;
  m.xDelta = 1;
  qn::events::Mouse::broadcast(m);
  // This is the fixture's native log, not the script array of the same name. It is emptied right
  // before the resize so that the check sees only lines from that broadcast.
  log.clear();
  qn::events::Resize::broadcast(100, 200, 1u);  // no onResize: nothing, and nothing logged
  EXPECT_TRUE(log.lines().empty());
  qn::events::Orientation::broadcast(90);
  qn::events::EnterBackground::broadcast();
  qn::events::EnterForeground::broadcast();
  qn::events::LowMemory::broadcast();
  // onClose is set but no close event is sent, so "close" must not appear.
  EXPECT_EQ(run("log.join('|')").toString(),
            "down:65:true:KeyA:true|up:65:false|wheel:3|move:4:1:3|orient:90|pause|resume|memory");
  // Emptying the array in place keeps the earlier handlers writing to the same log.
  run("log.length = 0; jsb.onPointerlockChange = v => log.push('lock:' + v); jsb.onRestartVM = () => log.push('vm');"
      "jsb.onControllerChange = ids => log.push('ids:' + Array.from(ids).join(','));");
  qn::events::PointerLock::broadcast(true);
  qn::events::RestartVM::broadcast();
  qn::ControllerChangeEvent change;
  change.controllerIds = {4, 7};
  qn::events::ControllerChange::broadcast(change);
  EXPECT_EQ(run("log.join('|')").toString(), "lock:true|vm|ids:4,7");

  run("jsb.onResize = e => log.push('resize:' + e.width + 'x' + e.height + '@' + e.windowId);");
  // The same broadcast that was dropped above is delivered now that a handler exists.
  qn::events::Resize::broadcast(100, 200, 1u);
  EXPECT_EQ(run("log[log.length - 1]").toString(), "resize:100x200@1");
}

// The event type picks the handler: GAMEPAD goes to onControllerInput, HANDLE to onHandleInput,
// which throws. One event object is sent three times, so the two good calls must log the same
// text.
TEST_F(EventDispatchTest, ControllersAndThrowingHandlers) {
  run("globalThis.log = [];"
      "jsb.onControllerInput = list => log.push(list.length + ':' + list[0].id + ':' + list[0].buttonInfoList[0].isPressed"
      " + ':' + list[0].axisInfoList[0].value);"
      "jsb.onHandleInput = list => { throw new Error('handler broke'); };");
  qn::ControllerEvent c;
  c.type = qn::ControllerEvent::Type::GAMEPAD;
  auto info = std::make_unique<qn::ControllerInfo>();
  info->napId = 3;
  info->buttonInfos.emplace_back(1u, true);
  info->axisInfos.emplace_back(2u, 0.5F);
  c.controllerInfos.push_back(std::move(info));
  qn::events::Controller::broadcast(c);
  c.type = qn::ControllerEvent::Type::HANDLE;
  qn::events::Controller::broadcast(c);
  c.type = qn::ControllerEvent::Type::GAMEPAD;
  qn::events::Controller::broadcast(c);
  // Reads as one controller, id 3, button pressed, axis 0.5. The pressed state reaches the script
  // as the number 1; a boolean would have printed "true".
  EXPECT_EQ(run("log.join('|')").toString(), "1:3:1:0.5|1:3:1:0.5") << "the next event after a throw is dispatched";
  // The failed call is reported as any failed script call is.
  std::string line = log.lineWith("Invoking function");
  // rfind from position 0 is a prefix test, so the line must start with exactly this text. The
  // address after 0x varies, so the ending is checked separately.
  EXPECT_EQ(line.rfind("[SE_ERROR]  (bindings/jswrapper/v8/Object, 754): Invoking function (0x", 0), 0U) << line;
  EXPECT_NE(line.find(") failed!"), std::string::npos) << line;
}

// The broadcasts come while no engine is running, and the test passes only if they neither crash
// nor stop a later start from binding the dispatcher again.
TEST_F(EventDispatchTest, EventsWithoutAVmAreDropped) {
  engine->cleanup();
  qn::events::Touch::broadcast(touches({{1.F, 1.F, 0}}, qn::TouchEvent::Type::BEGAN));
  qn::events::Tick::broadcast(0.F);
  // startVM rather than restartVM, since cleanup has already been done; TearDown then finds a
  // started engine as usual.
  startVM();
  EXPECT_TRUE(qn::EventDispatcher::isBound());
}

}  // namespace
