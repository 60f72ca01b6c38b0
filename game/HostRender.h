#pragma once
// What `quarn run` asks of the host's CPU Metal layer (apart from main.cpp, whose Foundation names clash
// with Metal's).

namespace qn {
namespace game {

// Devices made from now on rasterise their draws (see docs/HOST.md): called before the game starts.
void rasterizeOnHostMetal();

}  // namespace game
}  // namespace qn
