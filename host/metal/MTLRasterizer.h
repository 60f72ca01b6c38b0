#pragma once
// Rasterisation of recorded draws on the GPU thread: vertex fetch through the pipeline's vertex descriptor,
// the compiled vertex shader, primitive assembly, clipping, viewport and scissor, the top-left fill rule,
// culling, perspective-correct interpolation, the compiled fragment shader, depth and stencil tests and
// operations, blending and write masks, into the attachments' real bytes. Internal to the Metal layer.
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "metal/MSLCompiler.h"
#include "metal/MTLCommandBuffer.h"

struct MTLHostRasterPipeline {
  std::unique_ptr<mslhost::Program> vertex, fragment;
  std::string problem;  // empty when the draw can be rasterised
  // Vertex outputs carried to the fragment stage, as floats per vertex after the clip position.
  struct Carry {
    int vertexSlot;
    int components;
    int offset;  // in the per-vertex varying array
  };
  std::vector<Carry> carried;
  int varyingFloats{0};
  int positionSlot{-1}, pointSizeSlot{-1};
  // Fragment stage-in members fed from the varyings.
  struct Input {
    int fragmentSlot;
    int components;
    int offset;  // -1: no vertex output of that name; reads zero
    mslhost::Interp interp;
    bool integer;
  };
  std::vector<Input> inputs;
  struct ColorOut {
    int index, slot, components;
    mslhost::Scalar scalar;
  };
  std::vector<ColorOut> colors;
  int depthSlot{-1}, sampleMaskSlot{-1};
  mutable std::atomic<bool> logged{false};
};

// Depth and stencil images of a render pass kept for attachments without storage (memoryless), shared by
// the draws of the pass.
struct MTLHostPassScratch {
  std::map<const MTLTexture*, std::vector<uint8_t>> bytes;
};

// Counts and names (once per pipeline state) a draw whose shaders cannot run here: the recorded-only mode's
// account of what would not have been drawn. True when the draw's shaders can run.
bool MTLHostCheckDrawRunnable(const MTLHostDrawRecord& draw, MTLDevice* device);

// Runs one draw. Returns the number of samples that passed the depth and stencil tests, or -1 when the draw
// was not rasterised (its shaders cannot run here; counted and logged once per pipeline).
int64_t MTLHostRasterizeDraw(const MTLHostDrawRecord& draw, const MTLRenderPassDescriptor& pass, MTLDevice* device,
                             MTLHostPassScratch& scratch);
