// Lights the G-buffer with the ambient and main-light terms the camera block carries.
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
layout(location = 0) out vec4 fragColor;
void main() {
  vec4 albedo = texture(gbuffer_albedoMap, v_uv);
  vec3 normal = normalize(texture(gbuffer_normalMap, v_uv).xyz * 2.0 - 1.0);
  vec3 emissive = texture(gbuffer_emissiveMap, v_uv).rgb;
  float lambert = max(dot(normal, -qn_mainLitDir.xyz), 0.0) * texture(depth_stencil, v_uv).r;
  vec3 color = albedo.rgb * (qn_ambientSky.rgb + qn_mainLitColor.rgb * qn_mainLitColor.w * lambert);
  fragColor = vec4(color + emissive, 1.0);
}
