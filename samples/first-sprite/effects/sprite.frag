precision highp float;
layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec4 v_color;
// The draw's texture, bound by the batcher in the local set.
layout(set = 2, binding = 12) uniform sampler2D qn_spriteTexture;
layout(location = 0) out vec4 fragColor;
void main() {
  fragColor = v_color * texture(qn_spriteTexture, v_uv);
}
