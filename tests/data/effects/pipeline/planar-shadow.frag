precision highp float;
layout(set = 0, binding = 2) uniform QNShadow {
  mat4 qn_matLightView; mat4 qn_matLightViewProj; vec4 qn_shadowInvProjDepthInfo; vec4 qn_shadowProjDepthInfo;
  vec4 qn_shadowProjInfo; vec4 qn_shadowNFLSInfo; vec4 qn_shadowWHPBInfo; vec4 qn_shadowLPNNInfo;
  vec4 qn_shadowColor; vec4 qn_planarNDInfo;
};
layout(location = 0) out vec4 fragColor;
void main() {
  fragColor = qn_shadowColor;
}
