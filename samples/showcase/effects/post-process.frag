// Copies the lit frame to the screen.
precision highp float;
layout(location = 0) in vec2 v_uv;
layout(set = 1, binding = 0) uniform sampler2D outputResultMap;
layout(location = 0) out vec4 fragColor;
void main() { fragColor = texture(outputResultMap, v_uv); }
