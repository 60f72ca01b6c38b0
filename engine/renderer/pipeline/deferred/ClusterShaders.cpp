// GLSL of the cluster light culling programs. Each is generated with the work-group depth formatted in and
// with or without "set=0" qualifiers on its declarations.
#include "renderer/pipeline/deferred/ClusterLightCulling.h"

#include <string>

namespace qn {
namespace pipeline {

namespace {

// The trailing comma and space let the result sit directly before `binding =` inside a layout
// qualifier.
std::string set0(bool withSet) { return withSet ? "set=0, " : ""; }

// The literal sizes repeat CLUSTERS_X, CLUSTERS_Y and CLUSTERS_Z from the header and must change
// with them. A group covers 16 x 8 clusters and GROUP_DEPTH slices, matching dispatches of 1 x 1 x
// (24 / depth).
std::string head(uint32_t groupDepth) {
  return "#define CLUSTERS_X 16\n"
         "#define CLUSTERS_Y 8\n"
         "#define CLUSTERS_Z 24\n"
         "#define GROUP_DEPTH " +
         std::to_string(groupDepth) +
         "\n"
         "layout(local_size_x = 16, local_size_y = 8, local_size_z = GROUP_DEPTH) in;\n";
}

// Two vec4 and two mat4 values pack without gaps under std140: 32 + 128 = 160 bytes, equal to
// CONSTANTS_SIZE.
std::string constants(bool withSet) {
  return "layout(std140, " + set0(withSet) +
         "binding = 0) uniform QNConst {\n"
         "  vec4 qn_nearFar;\n"
         "  vec4 qn_viewPort;\n"
         "  mat4 qn_matView;\n"
         "  mat4 qn_matProjInv;\n"
         "};\n";
}

}  // namespace

// Each invocation builds the box of one cluster. It unprojects two opposite corners of the screen
// tile at depth 1, slides both along their view rays to the slice's near and far depth, and stores
// the minimum and maximum of the four points as two consecutive vec4 values. Depths are negative
// because the camera looks down -Z.
std::string ClusterLightCulling::buildShaderSource(uint32_t groupDepth, bool withSet) {
  // Slice depths grow exponentially: with near 0.1 and far 1000, slice 6 starts at 0.1 x
  // 10000^(6/24) = 1 and slice 12 at 10. The near distance must be above zero for this. Tile sizes
  // round up, so a width of 1000 gives tiles of 63 pixels and 16 of them reach 1008, leaving no
  // uncovered strip.
  return head(groupDepth) + constants(withSet) + "layout(std430, " + set0(withSet) +
         "binding = 1) writeonly buffer b_clustersBuffer { vec4 b_clusters[]; };\n"
         R"(
vec3 screenToEye(vec2 px) {
  vec3 ndc = vec3(2.0 * (px.x - qn_viewPort.x) / qn_viewPort.z - 1.0,
                  2.0 * (px.y - qn_viewPort.y) / qn_viewPort.w - 1.0,
                  1.0);
  vec4 eye = qn_matProjInv * vec4(ndc, 1.0);
  return eye.xyz / eye.w;
}

void main() {
  uvec3 id = gl_GlobalInvocationID;
  uint clusterIndex = id.z * uint(CLUSTERS_X * CLUSTERS_Y) + id.y * uint(CLUSTERS_X) + id.x;
  vec2 tileSize = vec2(ceil(qn_viewPort.z / float(CLUSTERS_X)), ceil(qn_viewPort.w / float(CLUSTERS_Y)));
  vec3 minEye = screenToEye(vec2(id.xy) * tileSize);
  vec3 maxEye = screenToEye(vec2(id.xy + uvec2(1u)) * tileSize);
  float near = qn_nearFar.x;
  float far = qn_nearFar.y;
  float nearZ = -near * pow(far / near, float(id.z) / float(CLUSTERS_Z));
  float farZ = -near * pow(far / near, float(id.z + 1u) / float(CLUSTERS_Z));
  vec3 minNear = minEye * (nearZ / minEye.z);
  vec3 minFar = minEye * (farZ / minEye.z);
  vec3 maxNear = maxEye * (nearZ / maxEye.z);
  vec3 maxFar = maxEye * (farZ / maxEye.z);
  vec3 lo = min(min(minNear, minFar), min(maxNear, maxFar));
  vec3 hi = max(max(minNear, minFar), max(maxNear, maxFar));
  b_clusters[2u * clusterIndex] = vec4(lo, 1.0);
  b_clusters[2u * clusterIndex + 1u] = vec4(hi, 1.0);
}
)";
}

// One invocation stores zero in the counter, so a 1 x 1 x 1 dispatch is enough.
std::string ClusterLightCulling::resetShaderSource() {
  return R"(layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;
layout(std430, binding = 0) writeonly buffer b_globalIndexBuffer { uint b_globalIndex[]; };
void main() {
  if (gl_GlobalInvocationID.x == 0u) b_globalIndex[0] = 0u;
}
)";
}

// Each invocation tests the lights against one cluster box. The group loads lights into shared
// memory in batches of LOCAL_SIZE: at depth 4 that is 512, so 1000 lights take batches of 512 and
// 488. The first barrier in the loop makes sure the batch is fully loaded before testing; the
// second stops an invocation from overwriting it while others still test.
std::string ClusterLightCulling::cullingShaderSource(uint32_t groupDepth, bool withSet) {
  // A cluster keeps the first 100 lights that touch it and ignores later ones. atomicAdd() then
  // reserves a contiguous run in the index list, and the grid entry stores its offset and count.
  // Run order varies between frames, so readers must go through the grid. At 100 per cluster the
  // total stays within the 200 per cluster the list is sized for.
  const std::string s = set0(withSet);
  // The spot test wraps the box in a sphere and rejects it when it lies beyond the range, behind
  // the apex or outside the cone's side. With cosine 0.8, sine 0.6, a centre 2 along the axis and
  // 3 away from it, the side distance is 0.8 x 3 - 2 x 0.6 = 1.2, so a sphere of radius 1 is
  // rejected and one of radius 2 is kept. Positions and directions are moved to view space first
  // because the boxes are stored there.
  return head(groupDepth) + constants(withSet) +
         "#define LOCAL_SIZE (16 * 8 * GROUP_DEPTH)\n"
         "#define MAX_LIGHTS_PER_CLUSTER 100\n"
         "struct QNLight {\n"
         "  vec4 qn_lightPos;\n"
         "  vec4 qn_lightColor;\n"
         "  vec4 qn_lightSizeRangeAngle;\n"
         "  vec4 qn_lightDir;\n"
         "};\n"
         "layout(std430, " + s + "binding = 1) readonly buffer b_qnLightsBuffer { vec4 b_qnLights[]; };\n"
         "layout(std430, " + s + "binding = 2) writeonly buffer b_clusterLightIndicesBuffer { uint b_clusterLightIndices[]; };\n"
         "layout(std430, " + s + "binding = 3) writeonly buffer b_clusterLightGridBuffer { uvec4 b_clusterLightGrid[]; };\n"
         "layout(std430, " + s + "binding = 4) readonly buffer b_clustersBuffer { vec4 b_clusters[]; };\n"
         "layout(std430, " + s + "binding = 5) buffer b_globalIndexBuffer { uint b_globalIndex[]; };\n"
         R"(
shared QNLight lights[LOCAL_SIZE];

// Spot lights (type 2) are cones; sphere, point and ranged directional lights are tested as spheres.
bool intersects(QNLight light, vec3 lo, vec3 hi) {
  float range = light.qn_lightSizeRangeAngle.y;
  if (int(light.qn_lightPos.w + 0.5) == 2) {
    vec3 center = (lo + hi) * 0.5;
    float radius = length(hi - lo) * 0.5;
    vec3 dir = normalize((qn_matView * vec4(light.qn_lightDir.xyz, 0.0)).xyz);
    vec3 v = center - light.qn_lightPos.xyz;
    float lenSq = dot(v, v);
    float t = dot(v, dir);
    float cosAngle = light.qn_lightSizeRangeAngle.z;
    float sinAngle = sqrt(max(1.0 - cosAngle * cosAngle, 0.0));
    float dist = cosAngle * sqrt(max(lenSq - t * t, 0.0)) - t * sinAngle;
    return !(dist > radius || t > radius + range || t < -radius);
  }
  vec3 closest = clamp(light.qn_lightPos.xyz, lo, hi);
  vec3 d = closest - light.qn_lightPos.xyz;
  return dot(d, d) <= range * range;
}

void main() {
  uvec3 id = gl_GlobalInvocationID;
  uint clusterIndex = id.z * uint(CLUSTERS_X * CLUSTERS_Y) + id.y * uint(CLUSTERS_X) + id.x;
  vec3 lo = b_clusters[2u * clusterIndex].xyz;
  vec3 hi = b_clusters[2u * clusterIndex + 1u].xyz;
  uint lightCount = uint(b_qnLights[3].w);
  uint visible[MAX_LIGHTS_PER_CLUSTER];
  uint visibleCount = 0u;
  uint lightOffset = 0u;
  while (lightOffset < lightCount) {
    uint batch = min(uint(LOCAL_SIZE), lightCount - lightOffset);
    if (gl_LocalInvocationIndex < batch) {
      uint k = lightOffset + gl_LocalInvocationIndex;
      QNLight l;
      l.qn_lightPos = b_qnLights[4u * k];
      l.qn_lightColor = b_qnLights[4u * k + 1u];
      l.qn_lightSizeRangeAngle = b_qnLights[4u * k + 2u];
      l.qn_lightDir = b_qnLights[4u * k + 3u];
      l.qn_lightPos.xyz = (qn_matView * vec4(l.qn_lightPos.xyz, 1.0)).xyz;
      lights[gl_LocalInvocationIndex] = l;
    }
    barrier();
    for (uint i = 0u; i < batch; ++i) {
      if (visibleCount < uint(MAX_LIGHTS_PER_CLUSTER) && intersects(lights[i], lo, hi)) {
        visible[visibleCount] = lightOffset + i;
        visibleCount += 1u;
      }
    }
    lightOffset += batch;
    barrier();
  }
  barrier();
  uint offset = atomicAdd(b_globalIndex[0], visibleCount);
  for (uint i = 0u; i < visibleCount; ++i) b_clusterLightIndices[offset + i] = visible[i];
  b_clusterLightGrid[clusterIndex] = uvec4(offset, visibleCount, 0u, 0u);
}
)";
}

}  // namespace pipeline
}  // namespace qn
