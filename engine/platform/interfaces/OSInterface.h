#pragma once
// qn::OSInterface: base of the operating-system interfaces that the platform object registers and hands
// out by type (canvas, screen, battery, ...).
namespace qn {

class OSInterface {
 public:
  virtual ~OSInterface() = default;
};

}  // namespace qn
