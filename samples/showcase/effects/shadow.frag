// The shadow map keeps the caster's depth in its red channel.
precision highp float;
layout(location = 0) in float v_depth;
layout(location = 0) out vec4 fragColor;
void main() { fragColor = vec4(v_depth, 0.0, 0.0, 1.0); }
