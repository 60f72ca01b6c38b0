precision highp float;
layout(location = 0) in vec3 a_position;
layout(set = 0, binding = 1) uniform QNCamera {
  mat4 qn_matView; mat4 qn_matViewInv; mat4 qn_matProj; mat4 qn_matProjInv; mat4 qn_matViewProj;
  mat4 qn_matViewProjInv; vec4 qn_cameraPos; vec4 qn_surfaceTransform; vec4 qn_screenScale; vec4 qn_exposure;
  vec4 qn_mainLitDir; vec4 qn_mainLitColor; vec4 qn_ambientSky; vec4 qn_ambientGround; vec4 qn_fogColor;
  vec4 qn_fogBase; vec4 qn_fogAdd; vec4 qn_nearFar; vec4 qn_viewPort;
};
layout(set = 2, binding = 0) uniform QNLocal {
  mat4 qn_matWorld; mat4 qn_matWorldIT; vec4 qn_lightingMapUVParam; vec4 qn_localShadowBias;
  vec4 qn_reflectionProbeData1; vec4 qn_reflectionProbeData2; vec4 qn_reflectionProbeBlendData1;
  vec4 qn_reflectionProbeBlendData2;
};
layout(location = 0) out float v_fog;
void main() {
  vec4 world = qn_matWorld * vec4(a_position, 1.0);
  float d = distance(world.xyz, qn_cameraPos.xyz);
#if QN_USE_FOG == 0
  // linear: start and end in qn_fogBase.x / .y
  v_fog = clamp((qn_fogBase.y - d) / max(qn_fogBase.y - qn_fogBase.x, 0.0001), 0.0, 1.0);
#elif QN_USE_FOG == 1
  // exponential: density in qn_fogBase.z
  v_fog = clamp(exp(-d * qn_fogBase.z), 0.0, 1.0);
#else
  v_fog = 1.0;
#endif
  gl_Position = qn_matViewProj * world;
}
