precision highp float;
layout(set = 2, binding = 1) uniform QNForwardLight {
  vec4 qn_lightPos; vec4 qn_lightColor; vec4 qn_lightSizeRangeAngle; vec4 qn_lightDir; vec4 qn_lightBoundingSizeVS;
};
layout(location = 0) out vec4 fragColor;
void main() { fragColor = vec4(qn_lightColor.rgb * qn_lightColor.w, 1.0); }
