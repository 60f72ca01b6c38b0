precision highp float;
// The passes of the bloom chain, chosen by BLOOM_PASS: 0 prefilter (keeps what is brighter than the
// threshold), 1 downsample (4 taps around the texel), 2 upsample (tent of 4 taps), 3 combine (adds the
// blurred result times the intensity).
layout(location = 0) in vec2 v_uv;
layout(set = 1, binding = 0) uniform BloomUBO {
  vec4 texSize;  // input width, height; threshold; intensity
};
layout(set = 1, binding = 1) uniform sampler2D outputResultMap;
layout(set = 1, binding = 2) uniform sampler2D bloomTexture;
layout(location = 0) out vec4 fragColor;

float luminance(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

void main() {
#if BLOOM_PASS == 0
  vec3 c = texture(outputResultMap, v_uv).rgb;
  fragColor = vec4(c * step(texSize.z, luminance(c)), 1.0);
#elif BLOOM_PASS == 1
  vec2 texel = 1.0 / max(texSize.xy, vec2(1.0));
  vec3 c = texture(outputResultMap, v_uv + vec2(-1.0, -1.0) * texel).rgb;
  c += texture(outputResultMap, v_uv + vec2(1.0, -1.0) * texel).rgb;
  c += texture(outputResultMap, v_uv + vec2(-1.0, 1.0) * texel).rgb;
  c += texture(outputResultMap, v_uv + vec2(1.0, 1.0) * texel).rgb;
  fragColor = vec4(c * 0.25, 1.0);
#elif BLOOM_PASS == 2
  vec2 texel = 0.5 / max(texSize.xy, vec2(1.0));
  vec3 c = texture(outputResultMap, v_uv + vec2(-1.0, 0.0) * texel).rgb;
  c += texture(outputResultMap, v_uv + vec2(1.0, 0.0) * texel).rgb;
  c += texture(outputResultMap, v_uv + vec2(0.0, -1.0) * texel).rgb;
  c += texture(outputResultMap, v_uv + vec2(0.0, 1.0) * texel).rgb;
  fragColor = vec4(c * 0.25, 1.0);
#else
  vec3 scene = texture(outputResultMap, v_uv).rgb;
  vec3 glow = texture(bloomTexture, v_uv).rgb;
  fragColor = vec4(scene + glow * texSize.w, 1.0);
#endif
}
