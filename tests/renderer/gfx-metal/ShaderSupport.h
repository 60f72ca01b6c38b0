#pragma once
// Shared helpers of the shader-translation tests: engine-like GLSL sources, a log capture, and readers of
// the Metal source's argument attributes.
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/Log.h"
#include "renderer/gfx-metal/QNMTLGPUObjects.h"
#include "renderer/gfx-metal/SPIRVUtils.h"
#include "support/LogCapture.h"

namespace qn {
namespace test {

// The preamble every stage gets before it is compiled for Metal.
inline std::string withPreamble(const std::string& source) {
  return "#version 450\n#define QN_USE_METAL 1\n" + source;
}

// A vertex shader with several attributes and two uniform blocks; a_color (location 3) is never read.
constexpr const char* kVertexSource = R"(
layout(location = 0) in vec3 a_position;
layout(location = 3) in vec4 a_color;
layout(location = 5) in vec2 a_texCoord;
layout(location = 6) in vec3 a_normal;
layout(set = 0, binding = 0) uniform CCGlobal { mat4 cc_matViewProj; vec4 cc_time; };
layout(set = 2, binding = 1) uniform CCLocal { mat4 cc_matWorld; };
layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec3 v_normal;
void main() {
  v_uv = a_texCoord;
  v_normal = mat3(cc_matWorld) * a_normal;
  gl_Position = cc_matViewProj * cc_matWorld * vec4(a_position, 1.0);
}
)";

// A fragment shader sharing CCGlobal with the vertex stage, with its own block and three samplers.
constexpr const char* kFragmentSource = R"(
precision highp float;
layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec3 v_normal;
layout(set = 0, binding = 0) uniform CCGlobal { mat4 cc_matViewProj; vec4 cc_time; };
layout(set = 1, binding = 0) uniform Material { vec4 tint; vec4 params; };
layout(set = 1, binding = 1) uniform sampler2D mainTexture;
layout(set = 1, binding = 2) uniform sampler2D normalMap;
layout(set = 1, binding = 3) uniform samplerCube envMap;
layout(location = 0) out vec4 fragColor;
void main() {
  vec3 n = normalize(v_normal + texture(normalMap, v_uv).xyz);
  fragColor = texture(mainTexture, v_uv) * tint + texture(envMap, n) * cc_time.x * params.x;
}
)";

// A lighting pass of a deferred subpass: two subpass inputs, one sampled image, two colour outputs.
constexpr const char* kSubpassFragmentSource = R"(
precision highp float;
layout(location = 0) in vec2 v_uv;
layout(set = 1, binding = 1) uniform sampler2D shadowMap;
layout(input_attachment_index = 0, set = 2, binding = 0) uniform subpassInput gbufferAlbedo;
layout(input_attachment_index = 1, set = 2, binding = 1) uniform subpassInput gbufferNormal;
layout(location = 0) out vec4 litColor;
layout(location = 1) out vec4 bloomColor;
void main() {
  vec4 albedo = subpassLoad(gbufferAlbedo);
  vec4 normal = subpassLoad(gbufferNormal);
  float shadow = texture(shadowMap, v_uv).r;
  litColor = albedo * max(dot(normal.xyz, vec3(0.0, 1.0, 0.0)), 0.0) * shadow;
  bloomColor = max(litColor - vec4(1.0), vec4(0.0));
}
)";

// A compute shader: a storage buffer, a uniform block and a storage image.
constexpr const char* kComputeSource = R"(
layout(local_size_x = 8, local_size_y = 4, local_size_z = 2) in;
layout(set = 0, binding = 0) buffer Particles { vec4 positions[]; };
layout(set = 0, binding = 1) uniform Params { uint count; float dt; };
layout(set = 0, binding = 2, rgba8) uniform writeonly image2D heatMap;
void main() {
  uint i = gl_GlobalInvocationID.x;
  if (i < count) positions[i].xyz += vec3(0.0, -9.8, 0.0) * dt;
  imageStore(heatMap, ivec2(gl_GlobalInvocationID.xy), vec4(1.0));
}
)";

// Every "[[kind(n)]]" attribute of a Metal source, as n values.
inline std::multiset<uint32_t> attributeSlots(const std::string& msl, const std::string& kind) {
  std::multiset<uint32_t> slots;
  std::regex re("\\[\\[" + kind + "\\((\\d+)\\)\\]\\]");
  for (auto it = std::sregex_iterator(msl.begin(), msl.end(), re); it != std::sregex_iterator(); ++it) {
    slots.insert(static_cast<uint32_t>(std::stoul((*it)[1].str())));
  }
  return slots;
}

// Maps each declared identifier to its slot for "<identifier> [[kind(n)]]" declarations.
inline std::map<std::string, uint32_t> namedSlots(const std::string& msl, const std::string& kind) {
  std::map<std::string, uint32_t> slots;
  std::regex re("(\\w+) \\[\\[" + kind + "\\((\\d+)\\)\\]\\]");
  for (auto it = std::sregex_iterator(msl.begin(), msl.end(), re); it != std::sregex_iterator(); ++it) {
    slots[(*it)[1].str()] = static_cast<uint32_t>(std::stoul((*it)[2].str()));
  }
  return slots;
}

}  // namespace test
}  // namespace qn
