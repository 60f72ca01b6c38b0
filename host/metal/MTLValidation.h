#pragma once
// Misuse of the Metal API is not faked into success: each case is counted here by kind and logged as a
// warning, and the offending call does nothing (or returns nil). Tests read the counters.
#include <cstdint>
#include <string>

enum class MTLHostValidation : int {
  EncoderAlreadyOpen = 0,  // a second encoder opened on a command buffer while one is open
  EncoderEnded,            // a call on an encoder after endEncoding
  CommandBufferState,      // commit twice, handlers after commit, encoding after commit, wait before commit
  BindingIndex,            // argument-table index out of range
  BufferRange,             // offset/length outside a buffer, misaligned offsets
  TextureRange,            // region, level or slice outside a texture
  PixelFormat,             // a format the operation cannot use, or formats that do not match
  PipelineMismatch,        // pipeline attachment formats or sample count differ from the pass
  MissingState,            // draw or dispatch without a pipeline, missing vertex buffer, missing resolve texture
  StorageMode,             // CPU access to private/memoryless storage, loads/stores of memoryless textures
  Usage,                   // texture usage or framebuffer-only violations
  Argument,                // null or out-of-range arguments of other kinds
  Count
};

void MTLHostReportValidation(MTLHostValidation kind, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
uint64_t MTLHostValidationCount(MTLHostValidation kind);
uint64_t MTLHostValidationTotal();
void MTLHostResetValidationCounts();
std::string MTLHostLastValidationMessage();
// The last message reported on the calling thread (the GPU thread reports its own).
std::string MTLHostThreadLastValidationMessage();
const char* MTLHostValidationName(MTLHostValidation kind);
