// The GLSL 4 binding rewrite, one table of declarations: replaced and inserted qualifiers, qualifiers kept
// beside set and binding, array names, declarations the scan leaves alone.
#include <gtest/gtest.h>

#include "renderer/pipeline/custom/NativeProgramLibrary.h"

namespace qn {
namespace render {
namespace {

using namespace ::qn::test;

// The description the sources are rewritten to.
gfx::ShaderInfo description() {
  // Each entry's first two numbers are its set and its binding, the pair the table expects back in
  // the text: Constants is entered as 1, 0 and comes out as "layout(set = 1, binding = 0)".
  gfx::ShaderInfo info;
  info.blocks.push_back(gfx::UniformBlock{1, 0, "Constants", {}, 1, 0});
  info.blocks.push_back(gfx::UniformBlock{0, 1, "QNCamera", {}, 1, 0});
  info.buffers.push_back(gfx::UniformStorageBuffer{1, 4, "Data", 1, gfx::MemoryAccessBit::READ_WRITE, 0});
  // Shares set 1, binding 0 with Constants. The rewrite finds entries by name and the test
  // compares only text, so the overlap does not matter here.
  info.samplerTextures.push_back(gfx::UniformSamplerTexture{1, 0, "mainTexture", gfx::Type::SAMPLER2D, 1, 0});
  // The name is entered without brackets, so both "lights[4]" and "lights [4]" have to be cut back
  // to "lights" before the lookup can succeed.
  info.samplerTextures.push_back(gfx::UniformSamplerTexture{3, 2, "lights", gfx::Type::SAMPLER2D, 4, 0});
  info.samplers.push_back(gfx::UniformSampler{1, 5, "pointSampler", 1, 0});
  info.textures.push_back(gfx::UniformTexture{1, 6, "plainTexture", gfx::Type::TEXTURE2D, 1, 0});
  info.images.push_back(gfx::UniformStorageImage{1, 2, "outImage", gfx::Type::IMAGE2D, 1,
                                                 gfx::MemoryAccessBit::WRITE_ONLY, 0});
  info.subpassInputs.push_back(gfx::UniformInputAttachment{0, 2, "gbuffer", 1, 0});
  return info;
}

// One row of the table: a label for failure output, the text before the rewrite and the whole text
// after it.
struct Case {
  const char* what;
  const char* source;
  // Must also be a fixed point of the rewrite, because the loop runs the rewrite a second time on
  // this result and expects the same text.
  const char* expected;
};

TEST(ShaderRewrite, DeclarationsTakeTheDescriptionsSetsAndBindings) {
  // Rows hold complete strings, so text around a declaration is checked as well. In the indented
  // row, "\n  uniform" has two spaces; the qualifier goes between them, giving "\n layout(...)
  // uniform". With no space before the keyword there is nowhere to insert, which is why the
  // line-start row stays as it was.
  const Case cases[] = {
      {"sampler qualifier replaced, the rest of the line unchanged",
       "x;\nlayout(set = 1, binding = 3) uniform sampler2D mainTexture; // tail",
       "x;\nlayout(set = 1, binding = 0) uniform sampler2D mainTexture; // tail"},
      {"block qualifier replaced",
       "layout(set = 0, binding = 0) uniform Constants {\n  vec4 mainColor;\n};",
       "layout(set = 1, binding = 0) uniform Constants {\n  vec4 mainColor;\n};"},
      {"input attachment index carried after set and binding",
       "layout(input_attachment_index = 0, set = 0, binding = 3) uniform subpassInput gbuffer;",
       "layout(set = 0, binding = 2, input_attachment_index = 0) uniform subpassInput gbuffer;"},
      {"indented declaration without qualifier: inserted before the keyword's space",
       "a;\n  uniform sampler2D mainTexture;",
       "a;\n layout(set = 1, binding = 0) uniform sampler2D mainTexture;"},
      {"declaration at a line start has no leading space and stays", "a;\nuniform sampler2D mainTexture;",
       "a;\nuniform sampler2D mainTexture;"},
      {"storage block keeps its packing",
       "layout(std430, set = 2, binding = 9) buffer Data { vec4 v[]; };",
       "layout(set = 1, binding = 4, std430) buffer Data { vec4 v[]; };"},
      {"storage image keeps its format and access",
       "layout(set = 0, binding = 0, rgba8) uniform writeonly image2D outImage;",
       "layout(set = 1, binding = 2, rgba8) uniform writeonly image2D outImage;"},
      {"array declaration found without its brackets",
       "layout(set = 0, binding = 0) uniform sampler2D lights[4];",
       "layout(set = 3, binding = 2) uniform sampler2D lights[4];"},
      {"array with a space before the brackets", "layout(set = 0, binding = 0) uniform sampler2D lights [4];",
       "layout(set = 3, binding = 2) uniform sampler2D lights [4];"},
      {"separate sampler and texture",
       "layout(set = 9, binding = 9) uniform sampler pointSampler;\nlayout(set = 9, binding = 9) uniform texture2D plainTexture;",
       "layout(set = 1, binding = 5) uniform sampler pointSampler;\nlayout(set = 1, binding = 6) uniform texture2D plainTexture;"},
      {"the previous declaration's layout is not touched",
       "layout(location = 0) in vec2 uv;\n  uniform sampler2D mainTexture;",
       "layout(location = 0) in vec2 uv;\n layout(set = 1, binding = 0) uniform sampler2D mainTexture;"},
      {"an unknown name gets set 0, binding 0", "layout(set = 2, binding = 7) uniform sampler2D unknownTex;",
       "layout(set = 0, binding = 0) uniform sampler2D unknownTex;"},
      {"comments are rewritten like code", "x;\n// a uniform block\nfloat y;",
       "x;\n// alayout(set = 0, binding = 0) uniform block\nfloat y;"},
      {"several declarations, lengths shifting",
       "layout(set=7,binding=7) uniform QNCamera { mat4 v; };\n layout(set = 1, binding = 1) uniform sampler2D mainTexture;\n"
       "layout(std140, set = 0, binding = 1) uniform Constants { vec4 c; } consts;",
       "layout(set = 0, binding = 1) uniform QNCamera { mat4 v; };\n layout(set = 1, binding = 0) uniform sampler2D mainTexture;\n"
       "layout(set = 1, binding = 0, std140) uniform Constants { vec4 c; } consts;"},
      {"an unfinished declaration is left as it is", "layout(set = 0, binding = 0) uniform sampler2D mainTexture",
       "layout(set = 0, binding = 0) uniform sampler2D mainTexture"},
      {"nothing to rewrite", "void main() { gl_Position = vec4(0.0); }", "void main() { gl_Position = vec4(0.0); }"},
  };
  // One description serves all rows; only the source string differs from row to row.
  const gfx::ShaderInfo info = description();
  for (const Case& c : cases) {
    // The expectations below do not stop the loop, so a single run can report several failing
    // rows; the trace tells them apart.
    SCOPED_TRACE(c.what);
    // The rewrite edits its argument in place, so each row works on its own copy of the literal.
    std::string source = c.source;
    rewriteSourceBindings(info, source);
    EXPECT_EQ(source, c.expected);
    // A second pass finds every qualifier already right.
    rewriteSourceBindings(info, source);
    // For the indented row, a pass that inserted without noticing the existing qualifier would
    // leave two layout(...) groups in front of "uniform" and fail here.
    EXPECT_EQ(source, c.expected);
  }
}

}  // namespace
}  // namespace render
}  // namespace qn
