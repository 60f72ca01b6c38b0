// The showcase's lit surface: world-space normal for a half-Lambert term and the view distance for fog.
precision highp float;
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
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
layout(location = 0) out vec3 v_normal;
layout(location = 1) out float v_fog;
void main() {
  vec4 world = qn_matWorld * vec4(a_position, 1.0);
  v_normal = normalize((qn_matWorldIT * vec4(a_normal, 0.0)).xyz);
  float dist = length(world.xyz - qn_cameraPos.xyz);
  v_fog = clamp((dist - qn_fogBase.x) / max(qn_fogBase.y - qn_fogBase.x, 0.001), 0.0, 1.0) * qn_fogColor.w;
  gl_Position = qn_matViewProj * world;
}
