#pragma once
// The start of a 2D test game on first-sprite's engine module (the test copies its engine.js into the
// bundle): `say` logging under the tag, the engine started as the tag, first-sprite's sprite effect as
// "<tag>/sprite" under `effectId` (alpha blending when `blend`), its material, and an orthographic 2D camera
// whose ortho height is the window's half height in points, clearing to `clearColour` ("{ x: r, y: g, z: b,
// w: a }"). What follows declares the game's own nodes and draws.
#include <string>

namespace qn {
namespace test {

inline std::string spriteGameStart(const std::string& tag, int effectId, bool blend, const std::string& clearColour) {
  const std::string blendState =
      blend ? ",\n  blendState: { targets: [{ blend: true, blendSrc: GFX.BlendFactor.SRC_ALPHA, "
              "blendDst: GFX.BlendFactor.ONE_MINUS_SRC_ALPHA }] }"
            : "";
  return "\nconst engine = requireModule('engine');\n"
         "const { GFX, FLOATS_PER_VERTEX } = engine;\n"
         "const say = (t) => console.info('" + tag + ": ' + t);\n"
         "const UI_2D = 1 << 25;\n"
         "const { root, scene } = engine.start('" + tag + "');\n"
         "engine.effect('" + tag + "/sprite', " + std::to_string(effectId) + ", 'sprite', {\n"
         "  attributes: [{ name: 'a_position', format: GFX.Format.RGB32F, location: 0 },\n"
         "               { name: 'a_texCoord', format: GFX.Format.RG32F, location: 1 },\n"
         "               { name: 'a_color', format: GFX.Format.RGBA32F, location: 2 }],\n"
         "  builtins: { globals: { blocks: [{ name: 'QNCamera', defines: [] }] },\n"
         "              locals: { blocks: [], samplerTextures: [{ name: 'qn_spriteTexture', defines: [] }] } },\n"
         "}, {\n"
         "  rasterizerState: { cullMode: GFX.CullMode.NONE },\n"
         "  depthStencilState: { depthTest: false, depthWrite: false }" + blendState + ",\n"
         "});\n"
         "const material = new jsb.Material();\n"
         "material.initialize({ effectName: '" + tag + "/sprite' });\n"
         "const camera = engine.camera(root, scene, 'camera-2d', [0, 0, 1000], 0);\n"
         "camera.projectionType = 0;\n"
         "camera.orthoHeight = jsb.window.innerHeight / 2;\n"
         "camera.nearClip = 1;\n"
         "camera.farClip = 2000;\n"
         "camera.visibility = UI_2D;\n"
         "camera.clearFlag = GFX.ClearFlag.ALL;\n"
         "camera.clearColor = " + clearColour + ";\n";
}

}  // namespace test
}  // namespace qn
