precision highp float;
layout(location = 0) out vec4 fragColor;
// A shadow caster's depth, packed into the colour the shadow map keeps.
void main() { fragColor = vec4(gl_FragCoord.z, 0.0, 0.0, 1.0); }
