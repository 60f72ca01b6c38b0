#pragma once
// The move pass of the move tests: each source into its own slice of an array target (from slice 0 on), one
// level and one slice each.
#include <cstdint>
#include <string>
#include <vector>

#include "renderer/pipeline/custom/NativePipeline.h"

namespace qn {
namespace test {

inline void addSliceMoves(render::NativePipeline& ppl, const std::vector<std::string>& sources,
                          const std::string& target) {
  const auto alloc = ppl.renderGraph.get_allocator();
  std::vector<render::MovePair> moves(sources.size(), render::MovePair(alloc));
  for (uint32_t i = 0; i < moves.size(); ++i) {
    moves[i].source = sources[i].c_str();
    moves[i].target = target.c_str();
    moves[i].mipLevels = 1;
    moves[i].numSlices = 1;
    moves[i].targetFirstSlice = i;
  }
  ppl.addMovePass(moves);
}

}  // namespace test
}  // namespace qn
