#pragma once
// A text dump of a render graph for tests: one block per vertex in the order of addition with its kind,
// name, layout name and parent, then its payload's fields and views, then the ids its render data holds.
// Objects are shown by name (scene, camera, light, material's effect), never by address, so the text is
// the same from run to run and can be written by hand.
//
//   #0 GraphicsPass "forward" layout="default" parent=-
//     size=64x48 count=1 quality=0 viewport=(0,0,64,48,0,1) statistics=0
//     raster "colour": slot=0 "" "" WRITE RENDER_TARGET CLEAR STORE clear=1 (0,0,0,1) stages=0
//     view "shadow": "qn_shadowMap" READ plane=0 stages=0
//     data constants=[3,7] samplers=[12]
#include <string>

namespace qn {
namespace render {
struct RenderGraph;
}  // namespace render

namespace test {

std::string dumpRenderGraph(const render::RenderGraph& g);

}  // namespace test
}  // namespace qn
