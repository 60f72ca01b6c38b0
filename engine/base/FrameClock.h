#pragma once
// The frame time the engine's tick hands its scheduler and the Tick event: the time from the previous
// frame's start to this frame's start, smoothed (0.1 of the old estimate, 0.9 of the new measure), and 0
// on the first frame, which has no previous one. Timers, time-outs and heartbeats therefore advance by
// the time that passed between frames, whatever a frame's own work cost. The test loops that stand in for
// the engine's tick use the same clock.
#include <cmath>
#include <cstdint>

namespace qn {

class FrameClock {
 public:
  static constexpr double kInitialEstimateNS = 16666667.0;

  // A frame starts at nowNS (any monotonic nanosecond clock); returns its frame time in seconds.
  float beginFrame(int64_t nowNS) {
    if (_started) {
      _estimateNS = std::fma(_estimateNS, 0.1, static_cast<double>(nowNS - _prevStartNS) * 0.9);
      _frameTime = static_cast<float>(_estimateNS / 1e9);
    }
    _started = true;
    _prevStartNS = nowNS;
    return _frameTime;
  }
  // The smoothed frame time in nanoseconds.
  double estimateNS() const { return _estimateNS; }
  // What the latest beginFrame returned.
  float frameTime() const { return _frameTime; }
  void reset() { *this = FrameClock(); }

 private:
  int64_t _prevStartNS{0};
  double _estimateNS{kInitialEstimateNS};
  float _frameTime{0.F};
  bool _started{false};
};

}  // namespace qn
