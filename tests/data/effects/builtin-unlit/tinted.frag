precision highp float;
layout(location = 0) in vec2 v_uv;
layout(set = 1, binding = 0) uniform Constants {
  vec4 mainColor;
  mat4 uvTransform;
  float tint;
};
layout(set = 1, binding = 1) uniform sampler2D mainTexture;
layout(location = 0) out vec4 fragColor;
void main() {
  fragColor = mainColor * tint * texture(mainTexture, v_uv);
}
