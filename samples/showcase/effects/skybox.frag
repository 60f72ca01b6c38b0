// The sky's cube map, RGBE-decoded when the map is stored that way.
precision highp float;
layout(set = 1, binding = 0) uniform samplerCube environmentMap;
layout(location = 0) in vec3 v_direction;
layout(location = 0) out vec4 fragColor;
void main() {
  vec4 texel = texture(environmentMap, normalize(v_direction));
#if USE_RGBE_CUBEMAP
  fragColor = vec4(texel.rgb * exp2(texel.a * 255.0 - 128.0), 1.0);
#else
  fragColor = vec4(texel.rgb, 1.0);
#endif
}
