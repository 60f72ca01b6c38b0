// The additive pass: one punctual light (the spot) over the base pass, attenuated by range and cone.
precision highp float;
layout(set = 1, binding = 0) uniform Constants { vec4 mainColor; vec4 emissive; };
layout(set = 2, binding = 1) uniform QNForwardLight {
  vec4 qn_lightPos; vec4 qn_lightColor; vec4 qn_lightSizeRangeAngle; vec4 qn_lightDir; vec4 qn_lightBoundingSizeVS;
};
layout(location = 0) in vec3 v_normal;
layout(location = 1) in float v_fog;
layout(location = 2) in vec3 v_world;
layout(location = 0) out vec4 fragColor;
void main() {
  vec3 toLight = qn_lightPos.xyz - v_world;
  float dist = length(toLight);
  vec3 l = toLight / max(dist, 0.0001);
  float range = clamp(1.0 - dist / max(qn_lightSizeRangeAngle.y, 0.0001), 0.0, 1.0);
  float cone = smoothstep(qn_lightSizeRangeAngle.z, 1.0, dot(-l, qn_lightDir.xyz));
  float lambert = max(dot(normalize(v_normal), l), 0.0);
  vec3 lit = mainColor.rgb * qn_lightColor.rgb * qn_lightColor.w * lambert * range * cone;
  fragColor = vec4(lit * (1.0 - v_fog), 1.0);
}
