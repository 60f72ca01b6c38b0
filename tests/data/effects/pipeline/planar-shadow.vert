precision highp float;
layout(location = 0) in vec3 a_position;
#if USE_INSTANCING
// Rows of the world matrix's upper 3x4, translation in w.
layout(location = 1) in vec4 a_matWorld0;
layout(location = 2) in vec4 a_matWorld1;
layout(location = 3) in vec4 a_matWorld2;
#endif
layout(set = 0, binding = 1) uniform QNCamera {
  mat4 qn_matView; mat4 qn_matViewInv; mat4 qn_matProj; mat4 qn_matProjInv; mat4 qn_matViewProj;
  mat4 qn_matViewProjInv; vec4 qn_cameraPos; vec4 qn_surfaceTransform; vec4 qn_screenScale; vec4 qn_exposure;
  vec4 qn_mainLitDir; vec4 qn_mainLitColor; vec4 qn_ambientSky; vec4 qn_ambientGround; vec4 qn_fogColor;
  vec4 qn_fogBase; vec4 qn_fogAdd; vec4 qn_nearFar; vec4 qn_viewPort;
};
layout(set = 0, binding = 2) uniform QNShadow {
  mat4 qn_matLightView; mat4 qn_matLightViewProj; vec4 qn_shadowInvProjDepthInfo; vec4 qn_shadowProjDepthInfo;
  vec4 qn_shadowProjInfo; vec4 qn_shadowNFLSInfo; vec4 qn_shadowWHPBInfo; vec4 qn_shadowLPNNInfo;
  vec4 qn_shadowColor; vec4 qn_planarNDInfo;
};
#if !USE_INSTANCING
layout(set = 2, binding = 0) uniform QNLocal {
  mat4 qn_matWorld; mat4 qn_matWorldIT; vec4 qn_lightingMapUVParam; vec4 qn_localShadowBias;
  vec4 qn_reflectionProbeData1; vec4 qn_reflectionProbeData2; vec4 qn_reflectionProbeBlendData1;
  vec4 qn_reflectionProbeBlendData2;
};
#endif

void main() {
#if USE_INSTANCING
  mat4 world = mat4(vec4(a_matWorld0.x, a_matWorld1.x, a_matWorld2.x, 0.0),
                    vec4(a_matWorld0.y, a_matWorld1.y, a_matWorld2.y, 0.0),
                    vec4(a_matWorld0.z, a_matWorld1.z, a_matWorld2.z, 0.0),
                    vec4(a_matWorld0.w, a_matWorld1.w, a_matWorld2.w, 1.0));
#else
  mat4 world = qn_matWorld;
#endif
  vec3 p = (world * vec4(a_position, 1.0)).xyz;
  // Slide the vertex along the light's direction onto the plane dot(n, x) = d, with n = xyz and
  // d = -w of qn_planarNDInfo; the bias lifts it off the plane against depth fighting.
  vec3 n = qn_planarNDInfo.xyz;
  vec3 l = qn_mainLitDir.xyz;
  float facing = dot(l, n);
  float t = facing != 0.0 ? (-qn_planarNDInfo.w + qn_shadowWHPBInfo.w - dot(p, n)) / facing : 0.0;
  gl_Position = qn_matViewProj * vec4(p + l * t, 1.0);
}
