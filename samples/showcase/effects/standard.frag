precision highp float;
layout(set = 0, binding = 1) uniform QNCamera {
  mat4 qn_matView; mat4 qn_matViewInv; mat4 qn_matProj; mat4 qn_matProjInv; mat4 qn_matViewProj;
  mat4 qn_matViewProjInv; vec4 qn_cameraPos; vec4 qn_surfaceTransform; vec4 qn_screenScale; vec4 qn_exposure;
  vec4 qn_mainLitDir; vec4 qn_mainLitColor; vec4 qn_ambientSky; vec4 qn_ambientGround; vec4 qn_fogColor;
  vec4 qn_fogBase; vec4 qn_fogAdd; vec4 qn_nearFar; vec4 qn_viewPort;
};
layout(set = 1, binding = 0) uniform Constants { vec4 mainColor; vec4 emissive; };
layout(location = 0) in vec3 v_normal;
layout(location = 1) in float v_fog;
#if QN_PIPELINE_TYPE == 1
// The deferred pipeline's G-buffer: the surface's colour, its world normal packed into [0, 1] and the light it
// gives off. Its lighting pass (deferred-lighting.frag) shades them by the rule of the base pass below and the
// additive pass, fog included.
layout(location = 0) out vec4 albedo;
layout(location = 1) out vec4 normal;
layout(location = 2) out vec4 glow;
void main() {
  albedo = mainColor;
  normal = vec4(normalize(v_normal) * 0.5 + 0.5, 0.0);
  glow = vec4(emissive.rgb, 1.0);
}
#else
layout(location = 0) out vec4 fragColor;
void main() {
  float lambert = 0.5 + 0.5 * dot(normalize(v_normal), -qn_mainLitDir.xyz);
  vec3 lit = mainColor.rgb * (qn_ambientSky.rgb + qn_mainLitColor.rgb * lambert) + emissive.rgb;
  fragColor = vec4(mix(lit, qn_fogColor.rgb, v_fog), mainColor.a);
}
#endif
