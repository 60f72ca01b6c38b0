// GLSL 4 sources of effect assets through the binding rewrite: any text is scanned to its end without
// reading outside it, every pass over it terminates, and the text grows by no more than the qualifiers the
// rewrite writes.
#include <string>

#include "FuzzSupport.h"
#include "renderer/pipeline/custom/NativeProgramLibrary.h"

namespace {

const qn::gfx::ShaderInfo& description() {
  static const qn::gfx::ShaderInfo info = [] {
    qn::gfx::ShaderInfo s;
    s.blocks.push_back(qn::gfx::UniformBlock{1, 0, "Constants", {}, 1, 0});
    s.blocks.push_back(qn::gfx::UniformBlock{0, 4294967295U, "QNCamera", {}, 1, 0});
    s.buffers.push_back(qn::gfx::UniformStorageBuffer{3, 7, "Data", 1, qn::gfx::MemoryAccessBit::READ_WRITE, 0});
    s.samplerTextures.push_back(qn::gfx::UniformSamplerTexture{1, 1, "mainTexture", qn::gfx::Type::SAMPLER2D, 1, 0});
    s.images.push_back(qn::gfx::UniformStorageImage{2, 3, "img", qn::gfx::Type::IMAGE2D, 1,
                                                    qn::gfx::MemoryAccessBit::READ_WRITE, 0});
    s.subpassInputs.push_back(qn::gfx::UniformInputAttachment{0, 2, "gbuffer", 1, 0});
    return s;
  }();
  return info;
}

size_t occurrences(const std::string& text, const char* keyword) {
  size_t n = 0;
  for (size_t p = text.find(keyword); p != std::string::npos; p = text.find(keyword, p + 1)) ++n;
  return n;
}

}  // namespace

extern "C" void QuarnFuzzWriteSeeds(const char* dir) {
  qn::fuzz::writeSeed(dir, "block", "layout(set = 0, binding = 0) uniform Constants {\n  vec4 c;\n};\n");
  qn::fuzz::writeSeed(dir, "input", "x;\nlayout(input_attachment_index = 0, set = 0, binding = 3) uniform subpassInput gbuffer;");
  qn::fuzz::writeSeed(dir, "std430", "layout(std430, set = 2, binding = 9) buffer Data { vec4 v[]; };");
  qn::fuzz::writeSeed(dir, "array", "a;\n  uniform sampler2D mainTexture[4];\n uniform writeonly image2D img;");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string source(reinterpret_cast<const char*>(data), size);
  const size_t keywords = occurrences(source, " uniform ") + occurrences(source, " buffer ");
  qn::render::rewriteSourceBindings(description(), source);
  qn::fuzz::check(source.size() <= 3 * size + 64 * (keywords + 1), "rewrite grew the text beyond its qualifiers");
  qn::render::rewriteSourceBindings(description(), source);  // and a second pass over its own output ends too
  return 0;
}
