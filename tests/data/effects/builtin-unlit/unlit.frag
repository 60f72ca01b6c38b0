precision highp float;
layout(location = 0) in vec2 v_uv;
layout(set = 1, binding = 0) uniform Constants {
  vec4 mainColor;
  vec4 tilingOffset;
  float alphaThreshold;
};
#if USE_TEXTURE
layout(set = 1, binding = 1) uniform sampler2D mainTexture;
#endif
layout(location = 0) out vec4 fragColor;
void main() {
  vec4 o = mainColor;
#if USE_TEXTURE
  o *= texture(mainTexture, v_uv);
#endif
#if ALPHA_TEST
  if (o.a < alphaThreshold) discard;
#endif
  fragColor = o;
}
