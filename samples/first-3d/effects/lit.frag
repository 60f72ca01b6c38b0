precision highp float;
// The material's block (set 1): the colour the game sets with setPropertyVec4('mainColor', ...).
layout(set = 1, binding = 0) uniform Constants {
  vec4 mainColor;
};
layout(location = 0) in vec3 v_light;
layout(location = 0) out vec4 fragColor;
void main() {
  fragColor = vec4(mainColor.rgb * v_light, 1.0);
}
