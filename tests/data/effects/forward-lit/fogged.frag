precision highp float;
layout(location = 0) in float v_fog;
layout(set = 0, binding = 1) uniform QNCamera {
  mat4 qn_matView; mat4 qn_matViewInv; mat4 qn_matProj; mat4 qn_matProjInv; mat4 qn_matViewProj;
  mat4 qn_matViewProjInv; vec4 qn_cameraPos; vec4 qn_surfaceTransform; vec4 qn_screenScale; vec4 qn_exposure;
  vec4 qn_mainLitDir; vec4 qn_mainLitColor; vec4 qn_ambientSky; vec4 qn_ambientGround; vec4 qn_fogColor;
  vec4 qn_fogBase; vec4 qn_fogAdd; vec4 qn_nearFar; vec4 qn_viewPort;
};
layout(set = 1, binding = 0) uniform Constants { vec4 mainColor; };
layout(location = 0) out vec4 fragColor;
void main() {
  // The surface lit by the sky, faded into the fog colour with distance.
  vec3 color = mainColor.rgb * qn_ambientSky.rgb * qn_ambientSky.w;
  color = mix(qn_fogColor.rgb, color, v_fog);
#if QN_USE_HDR
#if QN_TONE_MAPPING_TYPE == 1
  color = color / (color + vec3(1.0));
#endif
  color *= qn_exposure.x;
#endif
  fragColor = vec4(color, mainColor.a);
}
