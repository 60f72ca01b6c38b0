// The showcase's lit surface: world-space normal for a half-Lambert term and the view distance for fog.
// Morph models add their weighted displacements (one texel per target and vertex); skinned models move
// each vertex by its joints (three float4 rows a joint in the skinning block).
precision highp float;
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
#if QN_USE_SKINNING
layout(location = 2) in uvec4 a_joints;
layout(location = 3) in vec4 a_weights;
layout(set = 2, binding = 3) uniform QNSkinning { vec4 qn_joints[QN_JOINT_UNIFORM_CAPACITY * 3]; };
mat4 jointMatrix(uint i) {
  vec4 a = qn_joints[i * 3u];
  vec4 b = qn_joints[i * 3u + 1u];
  vec4 c = qn_joints[i * 3u + 2u];
  return mat4(vec4(a.xyz, 0.0), vec4(b.xyz, 0.0), vec4(c.xyz, 0.0), vec4(a.w, b.w, c.w, 1.0));
}
#endif
#if QN_USE_MORPH
layout(set = 2, binding = 4) uniform QNMorph { vec4 qn_displacementWeights[15]; vec4 qn_displacementTextureInfo; };
layout(set = 2, binding = 8) uniform sampler2D qn_PositionDisplacements;
vec3 displacement(int target) {
  int texel = target * int(qn_displacementTextureInfo.z) + gl_VertexIndex;
  int width = int(qn_displacementTextureInfo.x);
  return texelFetch(qn_PositionDisplacements, ivec2(texel % width, texel / width), 0).xyz;
}
#endif
layout(set = 0, binding = 1) uniform QNCamera {
  mat4 qn_matView; mat4 qn_matViewInv; mat4 qn_matProj; mat4 qn_matProjInv; mat4 qn_matViewProj;
  mat4 qn_matViewProjInv; vec4 qn_cameraPos; vec4 qn_surfaceTransform; vec4 qn_screenScale; vec4 qn_exposure;
  vec4 qn_mainLitDir; vec4 qn_mainLitColor; vec4 qn_ambientSky; vec4 qn_ambientGround; vec4 qn_fogColor;
  vec4 qn_fogBase; vec4 qn_fogAdd; vec4 qn_nearFar; vec4 qn_viewPort;
};
layout(set = 2, binding = 0) uniform QNLocal {
  mat4 qn_matWorld; mat4 qn_matWorldIT; vec4 qn_lightingMapUVParam; vec4 qn_localShadowBias;
  vec4 qn_reflectionProbeData1; vec4 qn_reflectionProbeData2; vec4 qn_reflectionProbeBlendData1;
  vec4 qn_reflectionProbeBlendData2;
};
layout(location = 0) out vec3 v_normal;
layout(location = 1) out float v_fog;
layout(location = 2) out vec3 v_world;
void main() {
  vec4 position = vec4(a_position, 1.0);
  vec4 normal = vec4(a_normal, 0.0);
#if QN_USE_MORPH
  for (int t = 0; t < QN_MORPH_TARGET_COUNT; ++t) {
    position.xyz += qn_displacementWeights[t / 4][t % 4] * displacement(t);
  }
#endif
#if QN_USE_SKINNING
  mat4 skin = jointMatrix(a_joints.x) * a_weights.x + jointMatrix(a_joints.y) * a_weights.y +
              jointMatrix(a_joints.z) * a_weights.z + jointMatrix(a_joints.w) * a_weights.w;
  position = skin * position;
  normal = skin * normal;
#endif
  vec4 world = qn_matWorld * position;
  v_world = world.xyz;
  v_normal = normalize((qn_matWorldIT * normal).xyz);
  float dist = length(world.xyz - qn_cameraPos.xyz);
  v_fog = clamp((dist - qn_fogBase.x) / max(qn_fogBase.y - qn_fogBase.x, 0.001), 0.0, 1.0) * qn_fogColor.w;
  gl_Position = qn_matViewProj * world;
}
