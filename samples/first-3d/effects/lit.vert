// A flat-faced surface lit by the main light and the sky's ambient colour, per vertex: with one normal per face
// and a directional light every pixel of a face gets the same light, so nothing is lost against per pixel.
precision highp float;
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
// The engine's camera block (set 0, binding 1): the camera's matrices and the scene's light and ambient.
layout(set = 0, binding = 1) uniform QNCamera {
  mat4 qn_matView; mat4 qn_matViewInv; mat4 qn_matProj; mat4 qn_matProjInv; mat4 qn_matViewProj;
  mat4 qn_matViewProjInv; vec4 qn_cameraPos; vec4 qn_surfaceTransform; vec4 qn_screenScale; vec4 qn_exposure;
  vec4 qn_mainLitDir; vec4 qn_mainLitColor; vec4 qn_ambientSky; vec4 qn_ambientGround; vec4 qn_fogColor;
  vec4 qn_fogBase; vec4 qn_fogAdd; vec4 qn_nearFar; vec4 qn_viewPort;
};
// The model's block (set 2): its world matrix and that matrix's inverse transpose for normals.
layout(set = 2, binding = 0) uniform QNLocal {
  mat4 qn_matWorld; mat4 qn_matWorldIT;
};
layout(location = 0) out vec3 v_light;
void main() {
  vec3 n = normalize((qn_matWorldIT * vec4(a_normal, 0.0)).xyz);
  // qn_mainLitDir is the way the light travels; n.l takes the way towards it. rgb only: w is the illuminance.
  v_light = qn_mainLitColor.rgb * max(0.0, dot(n, -qn_mainLitDir.xyz)) + qn_ambientSky.rgb;
  gl_Position = qn_matViewProj * qn_matWorld * vec4(a_position, 1.0);
}
