#pragma once
// A fresh virtual machine with the kit's test module registered, and short readers of script results.
#include <string>

#include "KitTestModule.h"
#include "ScriptRig.h"

namespace kt {

class KitFixture : public qn::test::ScriptTest {
 protected:
  void addRegistrations() override { engine->addRegisterCallback(register_all_kittest); }

  bool truth(const std::string& code) {
    se::Value v = run(code);
    EXPECT_TRUE(v.isBoolean()) << code;
    return v.toBoolean();
  }
  // Collects until nothing more is finalised (finalisation can take two passes).
  void collectAll() {
    for (int i = 0; i < 3; ++i) collect();
  }
};

}  // namespace kt
