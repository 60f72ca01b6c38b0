#pragma once
// Pixel formulas shared by the fixture generator and the image tests, so decoded pixels can be checked
// against what was encoded.
#include <cstdint>

namespace qn {
namespace test {

inline uint8_t fixtureR(int x, int y) { return static_cast<uint8_t>(x * 40 + 10 + y); }
inline uint8_t fixtureG(int /*x*/, int y) { return static_cast<uint8_t>(y * 50 + 20); }
inline uint8_t fixtureB(int x, int y) { return static_cast<uint8_t>((x + y) * 15 + 5); }
inline uint8_t fixtureA(int x, int y) { return static_cast<uint8_t>((x * 3 + y * 7) % 4 * 85); }  // 0, 85, 170, 255

}  // namespace test
}  // namespace qn
