precision highp float;
// Writes the scene colour to the window: tone-mapped when the pipeline renders in HDR, gamma-encoded.
// ANTIALIAS_TYPE 0 is a plain copy (no anti-aliasing form is built in).
layout(location = 0) in vec2 v_uv;
layout(set = 1, binding = 0) uniform sampler2D outputResultMap;
layout(location = 0) out vec4 fragColor;

void main() {
  vec3 c = texture(outputResultMap, v_uv).rgb;
#if QN_USE_HDR
  c = c / (c + vec3(1.0));
#endif
  fragColor = vec4(pow(max(c, vec3(0.0)), vec3(1.0 / 2.2)), 1.0);
}
