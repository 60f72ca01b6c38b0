precision highp float;
layout(set = 1, binding = 0) uniform Constants { vec4 mainColor; };
layout(location = 0) out vec4 fragColor;
void main() {
  // The material's colour as it is: no light, no fog.
  fragColor = mainColor;
}
