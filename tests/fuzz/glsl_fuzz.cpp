// GLSL translation (effect sources from bundles: GLSL -> SPIR-V -> Metal shading language). Shaders are
// assembled from the input: uniform blocks and samplers at chosen sets and bindings, vertex inputs at
// chosen locations (some unused), colour outputs, compute work-group sizes, and the attribute list the
// pipeline passes in. A stage either fails (empty, logged) or gives Metal source, a binding record whose
// slots are unique per stage and kind, and attributes packed into distinct locations. With the first byte's
// top bit set, the rest is raw GLSL text.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "base/Log.h"
#include "renderer/gfx-metal/MTLUtils.h"
#include "renderer/gfx-metal/QNMTLGPUObjects.h"

namespace {

using qn::gfx::ShaderStageFlagBit;

// Builds a shader by letting input bytes make the choices in a fixed order: blocks, samplers, then
// what the stage needs. Declarations collect in src and statements in body, where every resource
// that is read adds to acc. Only the vertex stage fills the attribute list. Changing the order of
// the reads changes what existing inputs mean, the seeds included.
std::string assemble(qn::fuzz::Input& in, ShaderStageFlagBit stage, qn::gfx::AttributeList* attributes) {
  std::string src;
  std::string body;
  const int blocks = in.byte() % 5;
  for (int i = 0; i < blocks; ++i) {
    // Bits 0-1 give the set, bits 2-4 the binding, bit 6 chooses mat4 over vec4, and bit 7 makes
    // the padding array two long. 0x41 declares a mat4 block at set 1, binding 0. Two blocks may
    // land on the same set and binding.
    const uint8_t b = in.byte();
    src += "layout(set = " + std::to_string(b % 4) + ", binding = " + std::to_string((b >> 2) % 8) +
           ") uniform Block" + std::to_string(i) + " { " + ((b & 0x40) ? "mat4 m" : "vec4 v") + std::to_string(i) +
           "; vec4 pad" + std::to_string(i) + "[" + std::to_string(1 + (b >> 7)) + "]; };\n";
    // A separate byte decides whether the block is read, so declared but unused blocks occur too.
    // A matrix adds its first column, because acc is a vec4.
    if (in.byte() & 1) body += (b & 0x40) ? "  acc += m" + std::to_string(i) + "[0];\n" : "  acc += v" + std::to_string(i) + ";\n";
  }
  const int samplers = in.byte() % 4;
  for (int i = 0; i < samplers; ++i) {
    const uint8_t b = in.byte();
    const bool cube = b & 0x80;
    // Sampler bindings run from 8 to 15, clear of the 0 to 7 used by blocks.
    src += "layout(set = " + std::to_string(b % 4) + ", binding = " + std::to_string((b >> 2) % 8 + 8) + ") uniform " +
           (cube ? "samplerCube" : "sampler2D") + " tex" + std::to_string(i) + ";\n";
    if (b & 0x40) body += std::string("  acc += texture(tex") + std::to_string(i) + (cube ? ", vec3(0.5));\n" : ", vec2(0.5));\n");
  }
  std::string main;
  if (stage == ShaderStageFlagBit::VERTEX) {
    const int inputs = in.byte() % 6;
    std::set<int> used;
    for (int i = 0; i < inputs; ++i) {
      const uint8_t b = in.byte();
      const int location = b % 16;
      // A repeated location is skipped together with its attribute, so no two declared inputs
      // share one. Names follow i and may have gaps.
      if (!used.insert(location).second) continue;
      const std::string name = "a_in" + std::to_string(i);
      src += "layout(location = " + std::to_string(location) + ") in vec4 " + name + ";\n";
      // Reading the input and listing it are independent: 0x15 is location 5, read and listed,
      // while 0x23 is location 3, neither read nor listed.
      if (b & 0x10) body += "  acc += " + name + ";\n";
      if (!(b & 0x20)) attributes->push_back({name, qn::gfx::Format::RGBA32F, false, 0, false, static_cast<uint32_t>(location)});
    }
    // An attribute the shader does not declare. Its location 15 can coincide with that of a real
    // input, so the list passed in may hold duplicates.
    if (in.byte() & 1) attributes->push_back({"a_missing", qn::gfx::Format::RG32F, false, 0, false, 15});
    main = "void main() {\n  vec4 acc = vec4(0.0);\n" + body + "  gl_Position = acc;\n}\n";
  } else if (stage == ShaderStageFlagBit::FRAGMENT) {
    const int outputs = 1 + in.byte() % 3;
    std::string writes;
    for (int i = 0; i < outputs; ++i) {
      src += "layout(location = " + std::to_string(i) + ") out vec4 o" + std::to_string(i) + ";\n";
      writes += "  o" + std::to_string(i) + " = acc;\n";
    }
    // Declared and read in every assembled fragment shader, giving acc its starting value.
    src += "layout(location = 0) in vec4 v_color;\n";
    main = "void main() {\n  vec4 acc = v_color;\n" + body + writes + "}\n";
  } else {
    // Work groups are 1 to 64 wide and 1 to 8 high, never zero.
    src += "layout(local_size_x = " + std::to_string(1 + in.byte() % 64) + ", local_size_y = " +
           std::to_string(1 + in.byte() % 8) + ", local_size_z = 1) in;\n";
    // Binding 20 lies above every block and sampler binding, so the result buffer cannot collide
    // with them in set 0.
    src += "layout(set = 0, binding = 20) buffer Out { vec4 results[]; };\n";
    main = "void main() {\n  vec4 acc = vec4(0.0);\n" + body + "  results[gl_GlobalInvocationID.x] = acc;\n}\n";
  }
  return src + main;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 8192) return 0;
  qn::fuzz::Input in(data, size);
  const uint8_t first = in.byte();
  const ShaderStageFlagBit stages[] = {ShaderStageFlagBit::VERTEX, ShaderStageFlagBit::FRAGMENT,
                                       ShaderStageFlagBit::COMPUTE};
  // The top bit is masked off first, so raw text has a stage as well: 0x81 means raw fragment
  // source, since 1 % 3 is 1.
  const ShaderStageFlagBit stage = stages[(first & 0x7F) % 3];
  qn::gfx::AttributeList attributes;
  const std::string source = (first & 0x80) ? in.rest() : assemble(in, stage, &attributes);
  // Taken after assembly and before translation, which may shorten the list.
  const size_t attributesBefore = attributes.size();

  qn::gfx::QNMTLGPUShader gpuShader;
  const std::string msl =
      qn::gfx::MTLUtils::translateShaderStage(qn::gfx::ShaderStage{stage, source}, attributes, &gpuShader, nullptr, 0);
  // A refused shader is a valid outcome, whether it was raw text or assembled. The checks below
  // apply to successful translations only.
  if (msl.empty()) return 0;
  qn::fuzz::check(msl.find("metal_stdlib") != std::string::npos && msl.find("main0") != std::string::npos,
                  "glsl: success without a Metal entry point");
  // Buffers and textures get separate sets because Metal numbers the two kinds independently, so
  // the same index may appear once in each.
  std::set<uint32_t> bufferSlots;
  for (const auto& entry : gpuShader.blocks)
    qn::fuzz::check(bufferSlots.insert(entry.second.mappedBinding).second, "glsl: two buffers share a Metal slot");
  std::set<uint32_t> textureSlots;
  for (const auto& entry : gpuShader.samplers)
    qn::fuzz::check(textureSlots.insert(entry.second.textureBinding).second, "glsl: two textures share a Metal slot");
  // Raw source is left out, as its attribute list starts empty.
  if (stage == ShaderStageFlagBit::VERTEX && !(first & 0x80)) {
    qn::fuzz::check(attributes.size() <= attributesBefore, "glsl: attributes appeared");
    std::set<uint32_t> locations;
    for (const auto& a : attributes)
      qn::fuzz::check(locations.insert(a.location).second, "glsl: two attributes share a location", a.name);
  }
  return 0;
}

extern "C" int QuarnFuzzInitialize(int*, char***) {
  qn::setLogSink([](qn::LogLevel, const char*) {});
  return 0;
}

extern "C" void QuarnFuzzWriteSeeds(const char* dir) {
  using qn::fuzz::writeSeed;
  // The explicit length keeps the zero bytes. After the vertex byte come two blocks, both read,
  // one unused sampler2D at set 3, binding 8, and a count of 0x10 % 6 = 4 inputs, the first three
  // at locations 3, 5 and 0.
  writeSeed(dir, "vertex", std::string("\x00\x02\x41\x01\x06\x01\x45\x03\x10\x23\x15\x00", 12));
  // One block that is read, a sampler2D at binding 8 and a samplerCube at set 1, binding 9, both
  // sampled, and three colour outputs.
  writeSeed(dir, "fragment", std::string("\x01\x01\x04\x01\x02\x40\xc5\x02", 8));
  writeSeed(dir, "compute", std::string("\x02\x01\x08\x01\x00\x07\x03", 7));
  writeSeed(dir, "raw-fragment", std::string("\x81") +
                                     "layout(location = 0) in vec2 uv;\nlayout(set = 1, binding = 0) uniform sampler2D t;\n"
                                     "layout(location = 0) out vec4 c;\nvoid main() { c = texture(t, uv); }\n");
}
