precision highp float;
// Lights the G-buffer: albedo (rgb) and ambient occlusion (a), world normal packed into [0, 1], emissive.
// Punctual lights come from the deferred light block (sphere, spot, point and ranged directional lights,
// the count in the w of the first direction) or, with clustered culling, from the cluster buffers.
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
#if QN_ENABLE_CLUSTERED_LIGHT_CULLING
layout(std430, set = 1, binding = 4) readonly buffer b_qnLightsBuffer { vec4 b_qnLights[]; };
layout(std430, set = 1, binding = 5) readonly buffer b_clusterLightIndicesBuffer { uint b_clusterLightIndices[]; };
layout(std430, set = 1, binding = 6) readonly buffer b_clusterLightGridBuffer { uvec4 b_clusterLightGrid[]; };
#else
#define MAX_DEFERRED_LIGHTS 10
layout(set = 2, binding = 1) uniform QNForwardLight {
  vec4 qn_lightPos[MAX_DEFERRED_LIGHTS];
  vec4 qn_lightColor[MAX_DEFERRED_LIGHTS];
  vec4 qn_lightSizeRangeAngle[MAX_DEFERRED_LIGHTS];
  vec4 qn_lightDir[MAX_DEFERRED_LIGHTS];
  vec4 qn_lightBoundingSizeVS[MAX_DEFERRED_LIGHTS];
};
#endif
layout(location = 0) out vec4 fragColor;

// The quad's texture coordinates run down the screen where the device's screen space has y down (bit 1 of
// qn_cameraPos.w clear), and clip depth starts at the device's minimum z (qn_nearFar.z, -1 or 0).
vec3 worldPosition(vec2 uv, float depth) {
  float screenSignY = qn_cameraPos.w > 1.5 ? 1.0 : -1.0;
  float z = qn_nearFar.z < -0.5 ? depth * 2.0 - 1.0 : depth;
  vec4 world = qn_matViewProjInv * vec4(uv.x * 2.0 - 1.0, (uv.y * 2.0 - 1.0) * screenSignY, z, 1.0);
  return world.xyz / world.w;
}

float rangeFalloff(float distance, float range) {
  float x = clamp(distance / max(range, 1e-4), 0.0, 1.0);
  return (1.0 - x * x) * (1.0 - x * x);
}

void main() {
  vec4 albedo = texture(gbuffer_albedoMap, v_uv);
  vec3 normal = normalize(texture(gbuffer_normalMap, v_uv).xyz * 2.0 - 1.0);
  vec3 emissive = texture(gbuffer_emissiveMap, v_uv).rgb;
  float depth = texture(depth_stencil, v_uv).r;
  // Nothing was drawn here (depth at the far plane): the sky where it was drawn into the G-buffer's colour (it
  // writes no depth), otherwise nothing, and the pass's clear colour stays.
  if (depth >= 1.0) {
    if (albedo.a <= 0.0) discard;
    fragColor = vec4(albedo.rgb, 1.0);
    return;
  }
  vec3 position = worldPosition(v_uv, depth);

  float sky = normal.y * 0.5 + 0.5;
  vec3 color = albedo.rgb * mix(qn_ambientGround.rgb, qn_ambientSky.rgb, sky) * qn_ambientSky.w;
  color += albedo.rgb * qn_mainLitColor.rgb * qn_mainLitColor.w * max(dot(normal, -qn_mainLitDir.xyz), 0.0);
#if !QN_ENABLE_CLUSTERED_LIGHT_CULLING
  int count = int(qn_lightDir[0].w);
  for (int i = 0; i < MAX_DEFERRED_LIGHTS; i++) {
    if (i >= count) break;
    vec3 toLight = qn_lightPos[i].xyz - position;
    float distance = length(toLight);
    vec3 l = toLight / max(distance, 1e-4);
    float attenuation = rangeFalloff(distance, qn_lightSizeRangeAngle[i].y);
    if (qn_lightPos[i].w > 0.5) {
      // A spot light: nothing outside its cone.
      float cosOuter = cos(qn_lightSizeRangeAngle[i].z);
      attenuation *= smoothstep(cosOuter, mix(cosOuter, 1.0, 0.2), dot(-l, normalize(qn_lightDir[i].xyz)));
    }
    color += albedo.rgb * qn_lightColor[i].rgb * qn_lightColor[i].w * qn_exposure.x * attenuation *
             max(dot(normal, l), 0.0);
  }
#endif
  fragColor = vec4(color + emissive, 1.0);
}
