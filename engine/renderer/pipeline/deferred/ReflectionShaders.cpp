// GLSL of the screen-space planar reflection programs. Each template takes "QN_USE_ENVMAP" and the
// work-group size (the denoise form with qualifiers also its storage-image binding) as format arguments,
// and exists with set/binding qualifiers and without them.
#include "base/StringUtil.h"
#include "renderer/pipeline/deferred/PlanarReflectionCompute.h"

namespace qn {
namespace pipeline {

namespace {

// One invocation per texel reads that texel's depth, rebuilds its world position and scatters its
// lit colour to the texel where the mirrored point projects. The plane is horizontal, at the world
// y of the model's origin; with the plane at 2, a point at y 5 is mirrored to 2 * 2 - 5 = -1.
// Points on or below the plane write nothing. Depth is used unchanged as clip z, which suits a
// clip range of 0 to 1. The bounds test on reflectedUV keeps the store inside the image, and a
// texel nobody writes keeps its former content.
const char* const REFLECT_WITH_BINDINGS = R"(#define QN_USE_ENVMAP %d
layout(local_size_x = %d, local_size_y = %d, local_size_z = 1) in;
layout(std140, set = 0, binding = 0) uniform Constants {
  mat4 matView;
  mat4 matProjInv;
  mat4 matViewProj;
  mat4 matViewProjInv;
  vec4 viewPort;
  vec2 texSize;
};
layout(std140, set = 0, binding = 1) uniform QNLocal {
  mat4 qn_matWorld;
  mat4 qn_matWorldIT;
  vec4 qn_lightingMapUVParam;
};
layout(set = 0, binding = 2) uniform sampler2D lightingTex;
layout(set = 0, binding = 3) uniform sampler2D depth;
layout(set = 0, binding = 4, rgba8) writeonly uniform highp image2D reflectionTex;

void main() {
  float planeHeight = (qn_matWorld * vec4(0.0, 0.0, 0.0, 1.0)).y;
  ivec2 texel = ivec2(gl_GlobalInvocationID.xy);
  vec2 uv = vec2(gl_GlobalInvocationID.xy) / texSize;
  float d = textureLod(depth, uv, 0.0).r;
  vec2 screenPos = uv * viewPort.zw + viewPort.xy;
  vec2 ndc = 2.0 * (screenPos - viewPort.xy) / viewPort.zw - 1.0;
  vec4 world = matViewProjInv * vec4(ndc, d, 1.0);
  world /= world.w;
  if (world.y <= planeHeight) return;
#if QN_USE_ENVMAP
  imageStore(reflectionTex, texel, vec4(0.0, 0.0, 0.0, 1.0));
#endif
  vec4 mirrored = vec4(world.x, 2.0 * planeHeight - world.y, world.z, 1.0);
  vec4 clip = matViewProj * mirrored;
  vec2 reflectedUV = (clip.xy / clip.w) * 0.5 + 0.5;
  if (abs(reflectedUV.x - 0.5) >= 0.5 || abs(reflectedUV.y - 0.5) >= 0.5) return;
  imageStore(reflectionTex, ivec2(reflectedUV * texSize), textureLod(lightingTex, uv, 0.0));
}
)";

// Same steps as the template above, so a change to the algorithm belongs in both. Two things
// differ beyond the qualifiers: depth is remapped to a clip range of -1 to 1, so 0.25 becomes
// -0.5, and the opaque black marker is stored only for points more than 0.5 above the plane. The
// marker's alpha of 1 keeps the denoise program from taking the texel for an empty one and filling
// it from the cube map.
const char* const REFLECT_PLAIN = R"(#define QN_USE_ENVMAP %d
layout(local_size_x = %d, local_size_y = %d, local_size_z = 1) in;
uniform Constants {
  mat4 matView;
  mat4 matProjInv;
  mat4 matViewProj;
  mat4 matViewProjInv;
  vec4 viewPort;
  vec2 texSize;
};
uniform QNLocal {
  mat4 qn_matWorld;
  mat4 qn_matWorldIT;
  vec4 qn_lightingMapUVParam;
};
uniform sampler2D lightingTex;
uniform sampler2D depth;
layout(rgba8) writeonly uniform highp image2D reflectionTex;

void main() {
  float planeHeight = (qn_matWorld * vec4(0.0, 0.0, 0.0, 1.0)).y;
  ivec2 texel = ivec2(gl_GlobalInvocationID.xy);
  vec2 uv = vec2(gl_GlobalInvocationID.xy) / texSize;
  float d = textureLod(depth, uv, 0.0).r;
  vec2 screenPos = uv * viewPort.zw + viewPort.xy;
  vec2 ndc = 2.0 * (screenPos - viewPort.xy) / viewPort.zw - 1.0;
  vec4 world = matViewProjInv * vec4(ndc, 2.0 * d - 1.0, 1.0);
  world /= world.w;
  if (world.y <= planeHeight) return;
#if QN_USE_ENVMAP
  if (world.y - 0.5 > planeHeight) imageStore(reflectionTex, texel, vec4(0.0, 0.0, 0.0, 1.0));
#endif
  vec4 mirrored = vec4(world.x, 2.0 * planeHeight - world.y, world.z, 1.0);
  vec4 clip = matViewProj * mirrored;
  vec2 reflectedUV = (clip.xy / clip.w) * 0.5 + 0.5;
  if (abs(reflectedUV.x - 0.5) >= 0.5 || abs(reflectedUV.y - 0.5) >= 0.5) return;
  imageStore(reflectionTex, ivec2(reflectedUV * texSize), textureLod(lightingTex, uv, 0.0));
}
)";

// The shared body of the denoise program: choose the most opaque texel of the 2 x 2 block and spread it
// into the texels that are clearly less opaque.
const char* const DENOISE_BODY = R"(
vec4 choose(vec4 best, vec4 texel) { return best.a > texel.a + 0.1 ? best : texel; }

void emit(ivec2 at, vec4 res) {
#if QN_USE_ENVMAP
  if (res == vec4(0.0)) {
    vec2 uv = (vec2(at) + 0.5) / texSize;
    float d = textureLod(depth, uv, 0.0).r;
    vec4 eye = matProjInv * vec4(uv * 2.0 - 1.0, d, 1.0);
    vec3 eyePos = eye.xyz / eye.w;
    vec3 normal = normalize((matView * vec4(0.0, 1.0, 0.0, 1.0)).xyz);
    vec3 dir = normalize(reflect(normalize(eyePos), normal));
    res = textureLod(envMap, dir, 0.0);
  }
  imageStore(denoiseTex, at, res);
#else
  if (res.rgb != vec3(0.0)) imageStore(denoiseTex, at, res);
#endif
}

void main() {
  ivec2 id = ivec2(gl_GlobalInvocationID.xy) * 2;
  vec4 center = texelFetch(reflectionTex, id, 0);
  vec4 right = texelFetch(reflectionTex, id + ivec2(0, 1), 0);
  vec4 bottom = texelFetch(reflectionTex, id + ivec2(1, 0), 0);
  vec4 bottomRight = texelFetch(reflectionTex, id + ivec2(1, 1), 0);
  vec4 best = center;
  best = right.a > best.a + 0.1 ? right : best;
  best = bottom.a > best.a + 0.1 ? bottom : best;
  best = bottomRight.a > best.a + 0.1 ? bottomRight : best;
  emit(id, choose(best, center));
  emit(id + ivec2(0, 1), choose(best, right));
  emit(id + ivec2(1, 0), choose(best, bottom));
  emit(id + ivec2(1, 1), choose(best, bottomRight));
}
)";

// DENOISE_BODY is appended to this head, so both heads must declare each name the body uses:
// matView, matProjInv, texSize, reflectionTex, envMap, depth and denoiseTex. The fourth format
// argument is the image's binding in set 1, apart from the inputs in set 0.
const char* const DENOISE_WITH_BINDINGS_HEAD = R"(#define QN_USE_ENVMAP %d
layout(local_size_x = %d, local_size_y = %d, local_size_z = 1) in;
layout(std140, set = 0, binding = 0) uniform Constants {
  mat4 matView;
  mat4 matProjInv;
  mat4 matViewProj;
  mat4 matViewProjInv;
  vec4 viewPort;
  vec2 texSize;
};
layout(set = 0, binding = 1) uniform sampler2D reflectionTex;
layout(set = 0, binding = 2) uniform samplerCube envMap;
layout(set = 0, binding = 3) uniform sampler2D depth;
layout(set = 1, binding = %d, rgba8) writeonly uniform highp image2D denoiseTex;
)";

// Has no place for a storage binding and so takes three format arguments, not four.
const char* const DENOISE_PLAIN_HEAD = R"(#define QN_USE_ENVMAP %d
layout(local_size_x = %d, local_size_y = %d, local_size_z = 1) in;
uniform Constants {
  mat4 matView;
  mat4 matProjInv;
  mat4 matViewProj;
  mat4 matViewProjInv;
  vec4 viewPort;
  vec2 texSize;
};
uniform sampler2D reflectionTex;
uniform samplerCube envMap;
uniform sampler2D depth;
layout(rgba8) writeonly uniform highp image2D denoiseTex;
)";

}  // namespace

// The envmap value lands in the define as it is, so 0 compiles the marker store out and a non-zero
// value keeps it.
std::string PlanarReflectionCompute::reflectionSource(bool withBindings, int envmap, uint32_t groupX,
                                                      uint32_t groupY) {
  // Both templates take the same three arguments in the same order, so one call serves either. The
  // casts match the %d conversions, and a literal percent sign in a template would have to be
  // doubled.
  return StringUtil::format(withBindings ? REFLECT_WITH_BINDINGS : REFLECT_PLAIN, envmap, static_cast<int>(groupX),
                            static_cast<int>(groupY));
}

// Each invocation of the resulting program covers a 2 x 2 block starting at twice its id, so a
// dispatch needs half the texture's size in each direction, divided by the group size: 1280 x 720
// with 8 x 8 groups takes 80 x 45 groups.
std::string PlanarReflectionCompute::denoiseSource(bool withBindings, int envmap, uint32_t groupX, uint32_t groupY,
                                                   uint32_t storageBinding) {
  const std::string head =
      withBindings ? StringUtil::format(DENOISE_WITH_BINDINGS_HEAD, envmap, static_cast<int>(groupX),
                                        static_cast<int>(groupY), static_cast<int>(storageBinding))
                   : StringUtil::format(DENOISE_PLAIN_HEAD, envmap, static_cast<int>(groupX), static_cast<int>(groupY));
  // The body is joined on after formatting, so a percent sign in it would stay literal.
  return head + DENOISE_BODY;
}

}  // namespace pipeline
}  // namespace qn
