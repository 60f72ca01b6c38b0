// The sky around the viewer: only the camera's rotation applies, drawn at the far plane.
precision highp float;
layout(location = 0) in vec3 a_position;
layout(set = 0, binding = 1) uniform QNCamera {
  mat4 qn_matView; mat4 qn_matViewInv; mat4 qn_matProj; mat4 qn_matProjInv; mat4 qn_matViewProj;
  mat4 qn_matViewProjInv; vec4 qn_cameraPos; vec4 qn_surfaceTransform; vec4 qn_screenScale; vec4 qn_exposure;
  vec4 qn_mainLitDir; vec4 qn_mainLitColor; vec4 qn_ambientSky; vec4 qn_ambientGround; vec4 qn_fogColor;
  vec4 qn_fogBase; vec4 qn_fogAdd; vec4 qn_nearFar; vec4 qn_viewPort;
};
layout(location = 0) out vec3 v_direction;
void main() {
  v_direction = a_position;
  vec4 view = qn_matView * vec4(a_position, 0.0);
  view.w = 1.0;
  gl_Position = (qn_matProj * view).xyww;
}
