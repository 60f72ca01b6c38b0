// The stencil clear of a mask: a quad given in clip space, covering the whole target.
precision highp float;
layout(location = 0) in vec3 a_position;
void main() { gl_Position = vec4(a_position.xy, 0.0, 1.0); }
