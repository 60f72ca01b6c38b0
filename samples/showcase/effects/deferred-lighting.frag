// Lights the G-buffer by the forward passes' rule (standard.frag, lit-add.frag): the ambient and the sun's
// half-Lambert term, the emitted light, then every punctual light of the pipeline's light list (four float4 a
// light; the count in the fourth element's w), each attenuated by its range and, for spot lights, its cone;
// the fog last, by the distance from the camera. The culling's per-cluster lists are bound beside it.
precision highp float;
layout(location = 0) in vec2 v_uv;
layout(set = 0, binding = 1) uniform QNCamera {
  mat4 qn_matView; mat4 qn_matViewInv; mat4 qn_matProj; mat4 qn_matProjInv; mat4 qn_matViewProj;
  mat4 qn_matViewProjInv; vec4 qn_cameraPos; vec4 qn_surfaceTransform; vec4 qn_screenScale; vec4 qn_exposure;
  vec4 qn_mainLitDir; vec4 qn_mainLitColor; vec4 qn_ambientSky; vec4 qn_ambientGround; vec4 qn_fogColor;
  vec4 qn_fogBase; vec4 qn_fogAdd; vec4 qn_nearFar; vec4 qn_viewPort;
};
layout(set = 1, binding = 0) uniform sampler2D gbuffer_albedoMap;
layout(set = 1, binding = 1) uniform sampler2D gbuffer_normalMap;
layout(set = 1, binding = 2) uniform sampler2D gbuffer_emissiveMap;
layout(set = 1, binding = 3) uniform sampler2D depth_stencil;
layout(std430, set = 1, binding = 4) readonly buffer b_qnLightsBuffer { vec4 b_qnLights[]; };
layout(std430, set = 1, binding = 5) readonly buffer b_clusterLightIndicesBuffer { uint b_clusterLightIndices[]; };
layout(std430, set = 1, binding = 6) readonly buffer b_clusterLightGridBuffer { uvec4 b_clusterLightGrid[]; };
layout(location = 0) out vec4 fragColor;
void main() {
  vec4 albedo = texture(gbuffer_albedoMap, v_uv);
  vec3 normal = normalize(texture(gbuffer_normalMap, v_uv).xyz * 2.0 - 1.0);
  vec3 emissive = texture(gbuffer_emissiveMap, v_uv).rgb;
  float depth = texture(depth_stencil, v_uv).r;
  // Nothing was drawn here but the sky (it writes no depth): its colour is not a surface to light.
  if (depth >= 1.0) {
    fragColor = vec4(albedo.rgb, 1.0);
    return;
  }
  float lambert = 0.5 + 0.5 * dot(normal, -qn_mainLitDir.xyz);
  vec3 color = albedo.rgb * (qn_ambientSky.rgb + qn_mainLitColor.rgb * lambert) + emissive;
  // The pixel's world position. The quad's texture coordinates run down the screen where the device's screen
  // space has y down (bit 1 of qn_cameraPos.w clear), and clip depth from its minimum z (qn_nearFar.z, -1 or 0).
  float screenSignY = qn_cameraPos.w > 1.5 ? 1.0 : -1.0;
  vec2 ndc = vec2(v_uv.x * 2.0 - 1.0, (v_uv.y * 2.0 - 1.0) * screenSignY);
  float z = qn_nearFar.z < -0.5 ? depth * 2.0 - 1.0 : depth;
  vec4 world = qn_matViewProjInv * vec4(ndc, z, 1.0);
  world /= world.w;
  uint count = uint(b_qnLights[3].w);
  for (uint k = 0u; k < count; ++k) {
    vec4 pos = b_qnLights[4u * k];
    vec4 col = b_qnLights[4u * k + 1u];
    vec4 sra = b_qnLights[4u * k + 2u];
    vec4 dir = b_qnLights[4u * k + 3u];
    vec3 toLight = pos.xyz - world.xyz;
    float dist = length(toLight);
    vec3 l = toLight / max(dist, 0.0001);
    float reach = clamp(1.0 - dist / max(sra.y, 0.0001), 0.0, 1.0);
    float cone = abs(pos.w - 2.0) < 0.5 ? smoothstep(sra.z, 1.0, dot(-l, dir.xyz)) : 1.0;  // type 2: spot
    color += albedo.rgb * col.rgb * col.w * max(dot(normal, l), 0.0) * reach * cone;
  }
  float fog = clamp((length(world.xyz - qn_cameraPos.xyz) - qn_fogBase.x) / max(qn_fogBase.y - qn_fogBase.x, 0.001),
                    0.0, 1.0) * qn_fogColor.w;
  fragColor = vec4(mix(color, qn_fogColor.rgb, fog), 1.0);
}
