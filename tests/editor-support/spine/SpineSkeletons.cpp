/*
 * Holds the atlas text and the two skeletons as raw string literals. Each attachment's "path"
 * names an atlas region, so a region cannot be renamed in one place alone. Tests compare against
 * these sizes, times and slot positions, so a changed number here changes expected results there.
 */
#include "SpineSkeletons.h"

namespace qn {
namespace test {

// A blank line ends a page. The pages differ in filter and repeat so that swapped parameters show:
// page0 minifies linearly, magnifies by nearest and repeats in U only.
const char* const kSpineAtlas = R"(
page0.png
size: 64, 64
format: RGBA8888
filter: Linear, Nearest
repeat: x
r0
  rotate: false
  xy: 0, 0
  size: 32, 32
  orig: 32, 32
  offset: 0, 0
  index: -1
r0b
  rotate: false
  xy: 32, 0
  size: 16, 16
  orig: 16, 16
  offset: 0, 0
  index: -1
m0
  rotate: false
  xy: 0, 32
  size: 32, 32
  orig: 32, 32
  offset: 0, 0
  index: -1

page1.png
size: 32, 32
format: RGBA8888
filter: Nearest, Nearest
repeat: none
r1
  rotate: false
  xy: 0, 0
  size: 32, 32
  orig: 32, 32
  offset: 0, 0
  index: -1
)";

// Regions are centred on their offset, so "a" on b1 covers x 0 to 20 and y 15 to 25, and halfway
// through "move" x 15 to 35. The event key's 7 overrides the default 1. The mesh has as many
// vertex numbers as uvs, ten, which marks it unweighted; its four triangles fan around vertex 4.
// Skin "alt" replaces only "a".
const char* const kSpineSkeleton = R"JSON({
"skeleton": { "hash": "rig", "spine": "3.8.99" },
"bones": [
  { "name": "root" },
  { "name": "b1", "parent": "root", "x": 10, "y": 20, "length": 5 }
],
"slots": [
  { "name": "a", "bone": "b1", "attachment": "a" },
  { "name": "b", "bone": "root", "attachment": "b" },
  { "name": "mul", "bone": "root", "attachment": "mul", "blend": "multiply" },
  { "name": "c", "bone": "root", "attachment": "c" },
  { "name": "d", "bone": "root", "attachment": "d", "blend": "additive" },
  { "name": "mesh", "bone": "root", "attachment": "mesh", "dark": "102030" }
],
"skins": [
  { "name": "default", "attachments": {
    "a": { "a": { "path": "r0", "width": 20, "height": 10 } },
    "b": { "b": { "path": "r0", "x": 30, "width": 10, "height": 10 } },
    "mul": { "mul": { "path": "r0", "x": -30, "width": 10, "height": 10 } },
    "c": { "c": { "path": "r0", "y": -30, "width": 10, "height": 10 } },
    "d": { "d": { "path": "r1", "x": 40, "width": 16, "height": 8 } },
    "mesh": { "mesh": { "type": "mesh", "path": "m0", "uvs": [ 0, 0, 1, 0, 1, 1, 0, 1, 0.5, 0.5 ],
                        "triangles": [ 0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4 ],
                        "vertices": [ -5, -5, 5, -5, 5, 5, -5, 5, 0, 0 ], "hull": 4, "width": 10, "height": 10 } }
  } },
  { "name": "alt", "attachments": {
    "a": { "a": { "path": "r0b", "width": 20, "height": 10 } }
  } }
],
"events": { "hit": { "int": 1 } },
"animations": {
  "move": {
    "bones": { "b1": { "translate": [ { "time": 0, "x": 0, "y": 0 }, { "time": 1, "x": 30, "y": 0 } ] } },
    "events": [ { "time": 0.5, "name": "hit", "int": 7 } ]
  },
  "blink": {
    "slots": { "b": { "color": [ { "time": 0, "color": "FFFFFFFF" }, { "time": 0.5, "color": "FFFFFF00" } ] } }
  },
  "long": {
    "bones": { "root": { "rotate": [ { "time": 0, "angle": 0 }, { "time": 200, "angle": 90 } ] } }
  }
}
})JSON";

// "inside" covers -10 to 10 on both axes, so clipping leaves the quarter from 0 to 10. "outside"
// spans x 48 to 52, beyond the square, and would vanish if clipping ran on past its end slot.
const char* const kClipSkeleton = R"JSON({
"bones": [ { "name": "root" } ],
"slots": [
  { "name": "clip", "bone": "root", "attachment": "clip" },
  { "name": "inside", "bone": "root", "attachment": "inside" },
  { "name": "outside", "bone": "root", "attachment": "outside" }
],
"skins": [
  { "name": "default", "attachments": {
    "clip": { "clip": { "type": "clipping", "end": "inside", "vertexCount": 4,
                        "vertices": [ 0, 0, 0, 10, 10, 10, 10, 0 ] } },
    "inside": { "inside": { "path": "r0", "width": 20, "height": 20 } },
    "outside": { "outside": { "path": "r0", "x": 50, "width": 4, "height": 4 } }
  } }
]
})JSON";

}  // namespace test
}  // namespace qn
