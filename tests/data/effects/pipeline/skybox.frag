precision highp float;
layout(location = 0) in vec3 v_direction;
layout(set = 0, binding = 1) uniform QNCamera {
  mat4 qn_matView; mat4 qn_matViewInv; mat4 qn_matProj; mat4 qn_matProjInv; mat4 qn_matViewProj;
  mat4 qn_matViewProjInv; vec4 qn_cameraPos; vec4 qn_surfaceTransform; vec4 qn_screenScale; vec4 qn_exposure;
  vec4 qn_mainLitDir; vec4 qn_mainLitColor; vec4 qn_ambientSky; vec4 qn_ambientGround; vec4 qn_fogColor;
  vec4 qn_fogBase; vec4 qn_fogAdd; vec4 qn_nearFar; vec4 qn_viewPort;
};
layout(set = 1, binding = 0) uniform samplerCube environmentMap;
layout(location = 0) out vec4 fragColor;

vec3 decodeRGBE(vec4 rgbe) {
  return rgbe.rgb * exp2(rgbe.a * 255.0 - 128.0);
}

void main() {
  vec4 texel = texture(environmentMap, normalize(v_direction));
#if USE_RGBE_CUBEMAP
  vec3 color = decodeRGBE(texel);
#else
  vec3 color = texel.rgb;
#endif
#if QN_USE_HDR
  // qn_exposure.x scales physical units down to the display range.
  color *= qn_exposure.x;
#endif
  fragColor = vec4(color, 1.0);
}
