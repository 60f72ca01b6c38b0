#pragma once
// The skeletal-animation integration tests' atlas and skeletons, as JSON text read by the runtime's
// readers through the engine's attachment loader.

namespace qn {
namespace test {

// Two pages: "page0.png" (regions r0, r0b, m0) and "page1.png" (region r1).
extern const char* const kSpineAtlas;
// Bones root and b1 (at 10, 20); slots in setup draw order: 0 "a" (region r0 on b1), 1 "b" (region r0),
// 2 "mul" (region r0, multiply), 3 "c" (region r0), 4 "d" (region r1, additive), 5 "mesh" (a five-vertex
// mesh of m0 with a dark colour). Animations "move" (1 s, b1 moves 30 in x, event "hit" at 0.5), "blink"
// (0.5 s, slot b fades out), "long" (200 s) and a skin "alt".
extern const char* const kSpineSkeleton;
// A clipping slot (a square from 0 to 10) that ends at slot "inside", a region slot "inside" over it and
// a region slot "outside" after it.
extern const char* const kClipSkeleton;

}  // namespace test
}  // namespace qn
