// Shadow casters: the model's vertices in the light's clip space.
precision highp float;
layout(location = 0) in vec3 a_position;
layout(set = 0, binding = 2) uniform QNShadow {
  mat4 qn_matLightView; mat4 qn_matLightViewProj; vec4 qn_shadowInvProjDepthInfo; vec4 qn_shadowProjDepthInfo;
  vec4 qn_shadowProjInfo; vec4 qn_shadowNFLSInfo; vec4 qn_shadowWHPBInfo; vec4 qn_shadowLPNNInfo;
  vec4 qn_shadowColor; vec4 qn_planarNDInfo;
};
layout(set = 2, binding = 0) uniform QNLocal {
  mat4 qn_matWorld; mat4 qn_matWorldIT; vec4 qn_lightingMapUVParam; vec4 qn_localShadowBias;
  vec4 qn_reflectionProbeData1; vec4 qn_reflectionProbeData2; vec4 qn_reflectionProbeBlendData1;
  vec4 qn_reflectionProbeBlendData2;
};
layout(location = 0) out float v_depth;
void main() {
  vec4 clip = qn_matLightViewProj * (qn_matWorld * vec4(a_position, 1.0));
  v_depth = clip.z / clip.w * 0.5 + 0.5 + qn_shadowWHPBInfo.w;
  gl_Position = clip;
}
