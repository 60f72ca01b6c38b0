/*
 * Defines plain structs whose type or action, where they have one, starts at UNKNOWN until the
 * sender sets it. Touches and controllers travel in batches, several to an event, while a mouse,
 * keyboard or window event describes a single change. Nothing here keeps a record alive after the
 * broadcast, so a listener that needs the data later has to copy it.
 */
#pragma once
// Input and window records carried by the bus events of the same names. The platform layer fills them;
// the bus only passes them by constant reference.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qn {

struct TouchInfo {
  float x{0.F};
  float y{0.F};
  int32_t index{0};

  TouchInfo() = default;
  TouchInfo(float x_, float y_, int32_t index_) : x(x_), y(y_), index(index_) {}
};

struct TouchEvent {
  enum class Type : int32_t { BEGAN = 0, MOVED = 1, ENDED = 2, CANCELLED = 3, UNKNOWN = 4 };

  std::vector<TouchInfo> touches;
  Type type{Type::UNKNOWN};
  // Starts at 1, while windowId in the other records here starts at 0.
  uint32_t windowId{1};
};

struct MouseEvent {
  enum class Type : int32_t { DOWN = 0, UP = 1, MOVE = 2, WHEEL = 3, UNKNOWN = 4 };

  float x{0.F};
  float y{0.F};
  float xDelta{0.F};
  float yDelta{0.F};
  uint16_t button{0};
  Type type{Type::UNKNOWN};
  uint32_t windowId{0};
};

struct KeyboardEvent {
  enum class Action : int32_t { PRESS = 0, RELEASE = 1, REPEAT = 2, UNKNOWN = 3 };

  uint32_t windowId{0};
  int32_t key{-1};
  Action action{Action::UNKNOWN};
  bool altKeyActive{false};
  bool ctrlKeyActive{false};
  bool metaKeyActive{false};
  bool shiftKeyActive{false};
  std::string code;
};

struct ControllerInfo {
  struct AxisInfo {
    uint32_t axis{0};
    float value{0.F};
    AxisInfo() = default;
    AxisInfo(uint32_t a, float v) : axis(a), value(v) {}
  };
  struct ButtonInfo {
    uint32_t key{0};
    bool isPressed{false};
    ButtonInfo() = default;
    ButtonInfo(uint32_t k, bool p) : key(k), isPressed(p) {}
  };
  struct ButtonTouchInfo {
    uint32_t index{0};
    float value{0.F};
    ButtonTouchInfo() = default;
    ButtonTouchInfo(uint32_t i, float v) : index(i), value(v) {}
  };

  int32_t napId{0};
  std::vector<AxisInfo> axisInfos;
  std::vector<ButtonInfo> buttonInfos;
  std::vector<ButtonTouchInfo> touchInfos;
};

struct ControllerEvent {
  enum class Type : int32_t { GAMEPAD = 0, HANDLE = 1, UNKNOWN = 2 };

  Type type{Type::UNKNOWN};
  // The unique_ptr elements make this event movable but not copyable; to keep the data, copy the
  // ControllerInfo objects themselves.
  std::vector<std::unique_ptr<ControllerInfo>> controllerInfos;
};

struct ControllerChangeEvent {
  std::vector<uint32_t> controllerIds;
};

struct WindowEvent {
  // UNKNOWN is 0 here but the last value in the other enums, where 0 is a real kind such as BEGAN
  // or DOWN.
  enum class Type : int32_t {
    UNKNOWN = 0,  // ignored by the engine
    SHOW = 1,
    RESTORED = 2,
    SIZE_CHANGED = 3,
    RESIZED = 4,
    HIDDEN = 5,
    MINIMIZED = 6,
    CLOSE = 7,
  };

  Type type{Type::UNKNOWN};
  int32_t width{0};
  int32_t height{0};
  uint32_t windowId{0};
};

}  // namespace qn
