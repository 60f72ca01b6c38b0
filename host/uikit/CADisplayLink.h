#pragma once
// The frame timer: calls its target once per frame while it is attached to the main run loop in the default
// (or common) mode and not paused. Frames sit on the display's refresh grid (maximumFramesPerSecond of the
// main screen); a preferred rate below it is served by the nearest whole divisor of the refresh rate, and
// the rate never exceeds the display's. Like the platform's, a display link holds its target (when the
// target is reference counted) until it is invalidated.
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>

#include "base/RefCounted.h"

namespace qn {
namespace host {
class RunLoop;
}  // namespace host
}  // namespace qn
struct UIKitHostAccess;

class CADisplayLink : public qn::RefCounted {
 public:
  using Callback = std::function<void(CADisplayLink*)>;

  static qn::IntrusivePtr<CADisplayLink> displayLinkWithTarget_selector(Callback callback);
  template <typename T>
  static qn::IntrusivePtr<CADisplayLink> displayLinkWithTarget_selector(T* target, void (T::*selector)(CADisplayLink*)) {
    qn::IntrusivePtr<CADisplayLink> link = displayLinkWithTarget_selector([target, selector](CADisplayLink* l) {
      (target->*selector)(l);
    });
    if constexpr (std::is_base_of<qn::RefCounted, T>::value) link->_retainedTarget = target;
    return link;
  }

  void addToRunLoop_forMode(qn::host::RunLoop* runLoop, const std::string& mode);
  void removeFromRunLoop_forMode(qn::host::RunLoop* runLoop, const std::string& mode);
  // Detaches from every run loop and lets go of the target; the link never fires again.
  void invalidate();

  bool isPaused() const { return _paused; }
  void setPaused(bool paused);
  // 0 means the display's own rate.
  long preferredFramesPerSecond() const { return _preferredFps; }
  void setPreferredFramesPerSecond(long fps);

  // Host-clock seconds of the frame being delivered, and of the next one.
  double timestamp() const { return _timestamp; }
  double targetTimestamp() const { return _targetTimestamp; }
  // The display's refresh period.
  double duration() const;

  // Frames this link has delivered (host only).
  uint64_t hostFrameCount() const { return _frames; }

 private:
  friend struct UIKitHostAccess;
  CADisplayLink() = default;

  Callback _callback;
  qn::IntrusivePtr<qn::RefCounted> _retainedTarget;
  bool _attached{false};
  bool _invalidated{false};
  bool _paused{false};
  long _preferredFps{0};
  int64_t _nextVsync{-1};  // refresh-grid index of the next frame; -1 until scheduled
  int64_t _lastVsync{-1};  // refresh-grid index of the last frame delivered
  double _timestamp{0};
  double _targetTimestamp{0};
  uint64_t _frames{0};
};
