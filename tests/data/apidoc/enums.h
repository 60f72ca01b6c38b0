// Enumerations in the shapes engine headers write them (read by tests/docs/apidoc_test.py).
#pragma once
namespace qn {
enum class Plain : uint32_t { A, B, C = 5, D };  // implicit, explicit, after explicit
enum class Bits : uint32_t {
  NONE = 0,
  ONE = 0x1,      // hex
  TWO = 1 << 1,   /* shift */
  BOTH = ONE | TWO,
  HIGH = 0x80000000U,
};
enum Legacy { LEGACY_X = -1, LEGACY_Y };
enum class Odd : int32_t { FROM_CALL = compute(3), NEXT };
}  // namespace qn
