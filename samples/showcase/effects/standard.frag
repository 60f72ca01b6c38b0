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
layout(location = 0) out vec4 fragColor;
void main() {
  float lambert = 0.5 + 0.5 * dot(normalize(v_normal), -qn_mainLitDir.xyz);
  vec3 lit = mainColor.rgb * (qn_ambientSky.rgb + qn_mainLitColor.rgb * lambert) + emissive.rgb;
  fragColor = vec4(mix(lit, qn_fogColor.rgb, v_fog), mainColor.a);
}
