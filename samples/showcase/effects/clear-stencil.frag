// Only the stencil is written (the pass masks every colour channel).
precision highp float;
layout(location = 0) out vec4 fragColor;
void main() { fragColor = vec4(0.0); }
