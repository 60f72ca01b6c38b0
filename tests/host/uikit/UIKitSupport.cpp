/*
 * Logs launch and rotation callbacks as strings in one shared list and brings a test to a launched
 * application. Setup registers a delegate factory under a name and launch asks the host for that
 * same name, so setup has to run first. Finishing the launch then runs the test's hook or, without
 * one, builds a window.
 */
#include "UIKitSupport.h"

namespace qn {
namespace test {

std::vector<std::string> calls;
std::function<void(RecordingDelegate*)> RecordingDelegate::onLaunch;
RecordingDelegate* RecordingDelegate::current = nullptr;

void RecordingController::viewWillTransitionToSize_withTransitionCoordinator(
    CGSize size, UIViewControllerTransitionCoordinator* coordinator) {
  // The view's width is read before the transition completes and again in the completion, so the
  // two entries show when the resize happened. Casting to int drops fractions: 320.5 is logged as
  // 320.
  calls.push_back("willTransition " + std::to_string(static_cast<int>(size.width)) + "x" +
                  std::to_string(static_cast<int>(size.height)) + " orientation " +
                  std::to_string(UIApplication::sharedApplication()->statusBarOrientation()) + " view " +
                  std::to_string(static_cast<int>(view()->frame().size.width)));
  coordinator->animateAlongsideTransition_completion(nullptr, [this](UIViewControllerTransitionCoordinator*) {
    calls.push_back("transitionDone view " + std::to_string(static_cast<int>(view()->frame().size.width)) + "x" +
                    std::to_string(static_cast<int>(view()->frame().size.height)));
  });
}

void RecordingDelegate::buildWindow() {
  mainWindow = new UIWindow(UIScreen::mainScreen()->bounds());
  controller = new RecordingController();
  mainWindow->setRootViewController(controller.get());
  mainWindow->makeKeyAndVisible();
}

bool RecordingDelegate::application_didFinishLaunchingWithOptions(UIApplication*, const UIApplicationLaunchOptions&) {
  calls.push_back("didFinishLaunching");
  // A hook replaces the default window, so one that wants it must call buildWindow itself.
  if (onLaunch) {
    onLaunch(this);
  } else {
    buildWindow();
  }
  return true;
}

void UIKitTest::SetUp() {
  qn::host::UIHost::reset();
  // Cleared after the reset, so entries logged during it do not reach the test.
  calls.clear();
  RecordingDelegate::onLaunch = nullptr;
  UIApplicationRegisterDelegateClass("RecordingDelegate",
                                     [] { return qn::IntrusivePtr<UIApplicationDelegate>(new RecordingDelegate()); });
}

void UIKitTest::TearDown() {
  qn::host::UIHost::reset();
  // The hook is static and may capture a finished test's locals.
  RecordingDelegate::onLaunch = nullptr;
}

// A failed assertion leaves only this helper; the calling test continues.
void UIKitTest::launch() { ASSERT_TRUE(qn::host::UIHost::launch("RecordingDelegate")); }

}  // namespace test
}  // namespace qn
