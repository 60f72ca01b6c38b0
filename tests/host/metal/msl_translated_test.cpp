// Every GLSL shader the engine and its tests ship, through the engine's own translation (glslang, then
// SPIRV-Cross), must compile in the host layer's MSL compiler: a construct our translation emits that the
// compiler cannot run fails here instead of leaving a frame silently unrendered.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/Log.h"
#include "metal/MSLCompiler.h"
#include "metal/Metal.h"
#include "ShaderSupport.h"
#include "renderer/gfx-metal/MTLUtils.h"
#include "renderer/gfx-metal/QNMTLGPUObjects.h"

namespace {

// Takes GLSL from the test data, the showcase samples and strings written here, translates it with
// MTLUtils::translateShaderStage and gives the resulting MSL to the host layer. The compile tests
// call mslhost::compileEntryPoint directly, and one of them also runs the program it gets on a
// frame it fills itself. The draw and dispatch tests go through a host MTLDevice instead: library,
// function, pipeline state, encoder, then a check of the bytes left in memory. Translation must
// come before binding, because it fills the QNMTLGPUShader whose blocks and samplers give the
// Metal slots to bind to.
std::string readData(const std::string& relative) {
  std::ifstream in(std::string(QUARN_TEST_DATA_DIR) + "/" + relative);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// One variant of a shader: the same file may appear in several rows with different defines. The
// defines are joined straight onto the source, so a non-empty string has to end in a newline or
// the shader's first line would become part of the last #define.
struct ShaderCase {
  const char* file;     // under tests/data/effects
  const char* defines;  // lines the program library would put before the source
};

// A switch that selects code gets a row for each value to be compiled, since the preprocessor
// drops the branch not taken and the compiler would never see it. The last four characters of the
// file name choose the stage, so a vertex shader's name must end in "vert"; other names are
// translated as fragment shaders.
const ShaderCase kCases[] = {
    {"sprite2d/sprite.vert", ""},
    {"sprite2d/sprite.frag", ""},
    {"sprite2d/skeleton.vert", "#define USE_LOCAL 0\n"},
    {"sprite2d/skeleton.vert", "#define USE_LOCAL 1\n"},
    {"sprite2d/clear.vert", ""},
    {"sprite2d/clear.frag", ""},
    {"builtin-unlit/unlit.vert", ""},
    {"builtin-unlit/unlit.frag", "#define USE_TEXTURE 0\n#define ALPHA_TEST 0\n"},
    {"builtin-unlit/unlit.frag", "#define USE_TEXTURE 1\n#define ALPHA_TEST 1\n"},
    {"builtin-unlit/tinted.vert", ""},
    {"builtin-unlit/tinted.frag", ""},
    {"forward-lit/model.vert", ""},
    {"forward-lit/lit.frag", ""},
    {"forward-lit/depth.frag", ""},
    {"forward-lit/fogged.vert", "#define QN_USE_FOG 0\n"},
    {"forward-lit/fogged.vert", "#define QN_USE_FOG 1\n"},
    {"forward-lit/fogged.frag", "#define QN_USE_HDR 0\n#define QN_TONE_MAPPING_TYPE 0\n"},
    {"forward-lit/fogged.frag", "#define QN_USE_HDR 1\n#define QN_TONE_MAPPING_TYPE 1\n"},
    {"forward-lit/flat.vert", ""},
    {"forward-lit/flat.frag", ""},
    {"pipeline/planar-shadow.vert", "#define USE_INSTANCING 0\n"},
    {"pipeline/planar-shadow.vert", "#define USE_INSTANCING 1\n"},
    {"pipeline/planar-shadow.frag", ""},
    {"pipeline/skybox.vert", ""},
    {"pipeline/skybox.frag", "#define USE_RGBE_CUBEMAP 0\n#define QN_USE_HDR 0\n"},
    {"pipeline/skybox.frag", "#define USE_RGBE_CUBEMAP 1\n#define QN_USE_HDR 1\n"},
    {"pipeline/fullscreen-quad.vert", ""},
    {"pipeline/post-process.frag", "#define QN_USE_HDR 0\n"},
    {"pipeline/post-process.frag", "#define QN_USE_HDR 1\n"},
    {"pipeline/bloom.frag", "#define BLOOM_PASS 0\n"},
    {"pipeline/bloom.frag", "#define BLOOM_PASS 1\n"},
    {"pipeline/bloom.frag", "#define BLOOM_PASS 2\n"},
    {"pipeline/deferred-lighting.frag", "#define QN_ENABLE_CLUSTERED_LIGHT_CULLING 0\n"},
    {"pipeline/deferred-lighting.frag", "#define QN_ENABLE_CLUSTERED_LIGHT_CULLING 1\n"},
};

// The showcase's effects (samples/showcase/effects), with the defines its effect records switch: among them
// the deferred lighting that reads the culling's light buffers.
const ShaderCase kShowcaseCases[] = {
    {"deferred-lighting.frag", ""},
    {"fullscreen.vert", ""},
    {"lit-add.frag", ""},
    {"post-process.frag", ""},
    {"shadow.frag", ""},
    {"shadow.vert", ""},
    {"skybox.frag", "#define USE_RGBE_CUBEMAP 0\n"},
    {"skybox.frag", "#define USE_RGBE_CUBEMAP 1\n"},
    {"skybox.vert", ""},
    {"sprite.frag", ""},
    {"sprite.vert", ""},
    {"standard.frag", ""},
    {"standard.vert", "#define QN_USE_SKINNING 0\n#define QN_USE_MORPH 0\n"},
    {"standard.vert", "#define QN_JOINT_UNIFORM_CAPACITY 30\n#define QN_USE_SKINNING 1\n#define QN_USE_MORPH 0\n"},
    {"standard.vert", "#define QN_USE_SKINNING 0\n#define QN_USE_MORPH 1\n#define QN_MORPH_TARGET_COUNT 2\n"},
};

// A path that cannot be opened gives an empty string, not an error, so the caller has to check for
// that.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The name serves only to pick the stage and need not be a real file, but it must have at least
// four characters or substr throws. The shader reflection is dropped on return; a test that needs
// buffer or texture slots calls translateShaderStage itself.
std::string translateSource(const std::string& file, const std::string& source) {
  qn::gfx::ShaderStageFlagBit stage = file.substr(file.size() - 4) == "vert" ? qn::gfx::ShaderStageFlagBit::VERTEX
                                                                              : qn::gfx::ShaderStageFlagBit::FRAGMENT;
  qn::gfx::QNMTLGPUShader gpuShader;
  qn::gfx::AttributeList attributes;
  return qn::gfx::MTLUtils::translateShaderStage(qn::gfx::ShaderStage{stage, source}, attributes, &gpuShader, nullptr,
                                                 0);
}

// QN_DUMP_MSL=<dir> writes each translation there, to look at what the compiler is given.
TEST(MSLTranslated, EveryShippedShaderCompiles) {
  // Null when the variable is unset, which turns the dump off. The directory has to exist already,
  // because opening an ofstream does not create it.
  const char* dir = std::getenv("QN_DUMP_MSL");
  int n = 0;
  // The name is kept beside the text because translateSource reads the stage from it; the label
  // adds the defines, so a failure tells which variant of a file it was.
  struct Source {
    std::string file, label, glsl;
  };
  std::vector<Source> sources;
  for (const ShaderCase& c : kCases)
    sources.push_back({c.file, std::string(c.file) + " " + c.defines, std::string(c.defines) + readData(std::string("effects/") + c.file)});
  for (const ShaderCase& c : kShowcaseCases) {
    std::string glsl = readFile(std::string(QUARN_SOURCE_DIR) + "/samples/showcase/effects/" + c.file);
    // Checked before the defines are put in front: with them added, the text of a missing file
    // would no longer be empty.
    ASSERT_FALSE(glsl.empty()) << c.file;
    sources.push_back({c.file, std::string("showcase ") + c.file + " " + c.defines, std::string(c.defines) + glsl});
  }
  for (const Source& s : sources) {
    std::string msl = translateSource(s.file, s.glsl);
    // An empty translation ends the test here, whereas a program that fails to compile is only
    // recorded below, so a single run reports the compile errors of all the shaders it reaches.
    ASSERT_FALSE(msl.empty()) << s.label;
    std::string error;
    auto program = mslhost::compileEntryPoint(msl, "main0", error);
    EXPECT_TRUE(program != nullptr) << s.label << ": " << error;
    // Comes after an EXPECT, so the MSL of a shader that failed to compile is written too. The
    // counter moves only when dumping, which numbers the files from 0 in the order of sources: the
    // kCases rows, then the showcase's.
    if (dir) std::ofstream(std::string(dir) + "/" + std::to_string(n++) + ".metal") << "// " << s.label << "\n" << msl;
  }
}

// A storage buffer of vec4s read whole and one component at a time (`v[3].w`, which the translation writes as
// a pointer cast into the buffer), its length taken from the bound bytes.
TEST(MSLTranslated, StorageBufferReadsOfWholeVectorsAndSingleComponents) {
  // The count n is itself read from the buffer, so the loop bound, the component index n - 1 and
  // the element index n + 1 are unknown to the compiler and must go through run-time addressing.
  const std::string glsl = R"(precision highp float;
layout(std430, set = 1, binding = 4) readonly buffer b_lightsBuffer { vec4 b_lights[]; };
layout(location = 0) out vec4 fragColor;
void main() {
  uint n = uint(b_lights[3].w);
  vec4 sum = vec4(0.0);
  for (uint k = 0u; k < n; ++k) sum += b_lights[k];
  // Elements and components chosen at run time too.
  fragColor = vec4(b_lights[3].w, b_lights[2].y, sum.x + b_lights[1][n - 1u], b_lights[n + 1u].z);
}
)";
  const std::string msl = translateSource("light.frag", glsl);
  ASSERT_FALSE(msl.empty());
  // Guards the test's purpose: if the translation wrote single components in some other way, the
  // values below could still be right without the pointer cast having been exercised.
  EXPECT_NE(msl.find("((device float*)&"), std::string::npos) << "the form this test is about\n" << msl;
  std::string error;
  auto p = mslhost::compileEntryPoint(msl, "main0", error);
  ASSERT_NE(p, nullptr) << error << "\n" << msl;
  ASSERT_EQ(p->buffers.size(), 1u);
  // Element k is (10k + 1, 10k + 2, 10k + 3, 10k + 4), but element 3's w is the count 3.
  std::vector<float> lights;
  // Five elements, because the highest index the shader reads is n + 1 = 4.
  for (int k = 0; k < 5; ++k)
    for (int c = 0; c < 4; ++c) lights.push_back(static_cast<float>(10 * k + c + 1));
  // Float 15 is element 3's w; the pattern had put 34 there, which would have sent the loop far
  // past the five elements.
  lights[3 * 4 + 3] = 3.f;
  // A copy of the program's template serves as this run's frame. The binding and the context both
  // point into it, so it must not be resized between them, and the buffer has to be bound before
  // run. The outputs are read back from the same frame.
  std::vector<mslhost::Slot> frame = p->frameTemplate;
  p->bindBuffer(p->buffers[0], frame.data(), reinterpret_cast<const uint8_t*>(lights.data()), lights.size() * sizeof(float));
  mslhost::Resources res;
  mslhost::Context ctx{frame.data(), &res};
  ASSERT_TRUE(p->run(ctx));
  const int out = p->outputs.at(0).slot;
  // With n = 3: b_lights[3].w is 3; b_lights[2].y is 22; the x values of elements 0 to 2 add up to
  // 33, plus b_lights[1][2] = 13 gives 46; b_lights[4].z is 43. Small whole numbers are exact in
  // float, so the comparison can be for equality.
  const float want[4] = {3.f, 22.f, 1.f + 11.f + 21.f + 13.f, 43.f};
  for (int c = 0; c < 4; ++c) EXPECT_EQ(frame[out + c].f, want[c]) << "component " << c;
}

// The GLSL the back end's translation tests use (tests/renderer/gfx-metal/ShaderSupport.h): several
// attributes and blocks, a cube sampler, and a deferred subpass reading its inputs by framebuffer fetch.
TEST(MSLTranslated, TheTranslationTestsShadersCompile) {
  // The stage is stated in each row because these sources are constants with no file name to take
  // it from.
  struct Stage {
    qn::gfx::ShaderStageFlagBit stage;
    const char* source;
  } stages[] = {{qn::gfx::ShaderStageFlagBit::VERTEX, qn::test::kVertexSource},
                {qn::gfx::ShaderStageFlagBit::FRAGMENT, qn::test::kFragmentSource},
                {qn::gfx::ShaderStageFlagBit::FRAGMENT, qn::test::kSubpassFragmentSource}};
  for (const Stage& st : stages) {
    // Fresh for each stage, so no block, sampler or attribute recorded for one shader carries over
    // to the next.
    qn::gfx::QNMTLGPUShader gpuShader;
    qn::gfx::AttributeList attributes;
    const std::string msl =
        qn::gfx::MTLUtils::translateShaderStage(qn::gfx::ShaderStage{st.stage, st.source}, attributes, &gpuShader, nullptr, 0);
    ASSERT_FALSE(msl.empty());
    std::string error;
    EXPECT_TRUE(mslhost::compileEntryPoint(msl, "main0", error)) << error << "\n" << msl;
  }
}

// The engine's built-in clear shaders (MTLClear.cpp): the vertex stage and fragment stages of one to
// four outputs, as the back end writes them.
TEST(MSLTranslated, TheBackEndsClearShadersCompile) {
  const std::string vertex =
      "\n            layout(location = 0) in vec2 a_position;\n            void main() {\n"
      "                gl_Position = vec4(a_position, 1.0, 1.0);\n            }\n    ";
  qn::gfx::QNMTLGPUShader gpuShader;
  qn::gfx::AttributeList attributes;
  std::string error;
  std::string msl = qn::gfx::MTLUtils::translateShaderStage(qn::gfx::ShaderStage{qn::gfx::ShaderStageFlagBit::VERTEX, vertex},
                                                           attributes, &gpuShader, nullptr, 0);
  EXPECT_TRUE(mslhost::compileEntryPoint(msl, "main0", error)) << error;
  for (int outputs = 1; outputs <= 4; ++outputs) {
    // Builds the block, the outputs and the assignments in step. For two outputs the block holds
    // u_color and u_color1, the outputs are o_color0 at location 0 and o_color1 at location 1, and
    // main copies one to the other. The first uniform has no number while the first output has,
    // which is why the uniform loops start at 1 and the output loop at 0.
    std::string source = "\n precision mediump float;\n layout(set = 0, binding = 0) uniform Color {\n vec4 u_color;\n";
    for (int i = 1; i < outputs; ++i) source += " vec4 u_color" + std::to_string(i) + ";\n";
    source += " };\n";
    for (int i = 0; i < outputs; ++i)
      source += " layout(location = " + std::to_string(i) + ") out vec4 o_color" + std::to_string(i) + ";\n";
    source += "void main() {\n    o_color0 = u_color;\n";
    for (int i = 1; i < outputs; ++i) source += "    o_color" + std::to_string(i) + " = u_color" + std::to_string(i) + ";\n";
    source += "}";
    qn::gfx::QNMTLGPUShader fs;
    msl = qn::gfx::MTLUtils::translateShaderStage(qn::gfx::ShaderStage{qn::gfx::ShaderStageFlagBit::FRAGMENT, source},
                                                  attributes, &fs, nullptr, 0);
    auto p = mslhost::compileEntryPoint(msl, "main0", error);
    // Fatal, unlike the vertex check above, because the program is dereferenced just below.
    ASSERT_TRUE(p) << outputs << ": " << error;
    int colors = 0;
    // Counts only colour outputs, each comparison adding 0 or 1, so an output of another kind
    // would not disturb the total.
    for (const auto& o : p->outputs) colors += o.kind == mslhost::IOKind::Color;
    EXPECT_EQ(colors, outputs);
  }
}

}  // namespace

namespace {

// A textured, tinted quad through the engine's sprite shaders as the translation emits them: the vertex
// layout follows the attribute locations translation chose, the camera block its buffer slot, the sprite
// texture its texture and sampler slots.
TEST(MSLTranslatedDraw, TheSpriteShadersDrawATexturedTintedQuad) {
  qn::setLogSink([](qn::LogLevel, const char*) {});
  MTLHostResetConfig();
  MTLHostConfig config = MTLHostGetConfig();
  // Set on the configuration before the device is created from it; this test needs real pixels,
  // not just accepted commands.
  config.rasterize = true;
  MTLDevice* device = MTLDevice::hostCreate(config);
  MTLCommandQueue* queue = device->newCommandQueue();
  qn::gfx::QNMTLGPUShader gpuShader;
  // In and out: the translation is given these attributes and the vertex descriptor below is built
  // from the list afterwards, using each entry's location. The fragment stage gets a separate
  // empty list so that it leaves this one alone, while both stages share gpuShader, which ends up
  // with the camera block and the sprite's sampler.
  qn::gfx::AttributeList attributes = {{"a_position", qn::gfx::Format::RGB32F, false, 0, false, 0},
                                       {"a_texCoord", qn::gfx::Format::RG32F, false, 0, false, 1},
                                       {"a_color", qn::gfx::Format::RGBA32F, false, 0, false, 2}};
  const std::string vs = qn::gfx::MTLUtils::translateShaderStage(
      {qn::gfx::ShaderStageFlagBit::VERTEX, readData("effects/sprite2d/sprite.vert")}, attributes, &gpuShader, nullptr, 0);
  qn::gfx::AttributeList none;
  const std::string fs = qn::gfx::MTLUtils::translateShaderStage(
      {qn::gfx::ShaderStageFlagBit::FRAGMENT, readData("effects/sprite2d/sprite.frag")}, none, &gpuShader, nullptr, 0);
  ASSERT_FALSE(vs.empty());
  ASSERT_FALSE(fs.empty());
  MTLError* err = nullptr;
  MTLLibrary* vl = device->newLibraryWithSource(vs, nullptr, &err);
  MTLLibrary* fl = device->newLibraryWithSource(fs, nullptr, &err);
  ASSERT_TRUE(vl && fl);
  MTLFunction* vf = vl->newFunctionWithName("main0");
  MTLFunction* ff = fl->newFunctionWithName("main0");
  MTLRenderPipelineDescriptor* pd = MTLRenderPipelineDescriptor::create();
  pd->setVertexFunction(vf);
  pd->setFragmentFunction(ff);
  pd->colorAttachments(0)->setPixelFormat(MTLPixelFormatRGBA8Unorm);
  // Interleaved position (3 floats), uv (2), colour (4) at buffer 30.
  MTLVertexDescriptor* vd = pd->vertexDescriptor();
  // Byte offsets within a vertex: 3 floats of position take 12 bytes and 2 of uv take 8, so the
  // colour starts at 20 and its 16 bytes end at the stride of 36. These must match the order in
  // which the vertex lambda lays out its nine floats.
  const NSUInteger offsets[3] = {0, 12, 20};
  const MTLVertexFormat formats[3] = {MTLVertexFormatFloat3, MTLVertexFormatFloat2, MTLVertexFormatFloat4};
  for (const auto& a : attributes) {
    // Matched by name, so the order of the list does not matter; a name other than the first two
    // is taken as the colour.
    int k = a.name == "a_position" ? 0 : a.name == "a_texCoord" ? 1 : 2;
    vd->attributes(a.location)->setFormat(formats[k]);
    vd->attributes(a.location)->setOffset(offsets[k]);
    vd->attributes(a.location)->setBufferIndex(30);
  }
  vd->layouts(30)->setStride(36);
  MTLRenderPipelineState* pso = device->newRenderPipelineStateWithDescriptor(pd, &err);
  ASSERT_NE(pso, nullptr);

  // A 2x2 texture of four colours, sampled nearest.
  MTLTextureDescriptor* td = MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(MTLPixelFormatRGBA8Unorm, 2, 2, false);
  td->setUsage(MTLTextureUsageShaderRead);
  MTLTexture* tex = device->newTextureWithDescriptor(td);
  // Rows run from the top: red and green, then blue and white. The white texel's alpha of 128
  // shows that alpha comes from the texture as well.
  const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
  tex->replaceRegion(MTLRegionMake2D(0, 0, 2, 2), 0, texels, 8);
  // Left at Metal's defaults, which are nearest filtering and clamping to the edge, so each pixel
  // shows exactly one texel with no blending.
  MTLSamplerDescriptor* sd = MTLSamplerDescriptor::create();
  MTLSamplerState* smp = device->newSamplerStateWithDescriptor(sd);
  // The descriptor is reused for the render target. A texture takes its properties when it is
  // created, so these changes do not reach the sprite texture made above.
  td->setUsage(MTLTextureUsageRenderTarget);
  td->setWidth(8);
  td->setHeight(4);
  MTLTexture* target = device->newTextureWithDescriptor(td);

  // The camera block: qn_matViewProj (the fifth matrix) is the identity, so positions are clip positions.
  std::vector<float> camera(6 * 16 + 13 * 4, 0.f);
  // Matrix 4 starts at float 64 and its diagonal is every fifth float: 64, 69, 74 and 79. The
  // other matrices and vectors stay zero.
  for (int i = 0; i < 4; ++i) camera[4 * 16 + i * 5] = 1.f;
  // Only green is scaled, so a tint that was ignored, or applied to the wrong channel, shows up in
  // the pixels.
  const float tint[4] = {1.f, 0.5f, 1.f, 1.f};
  // The quad over the left half (x -1 .. 0), uv (0, 0) at the top left.
  auto vertex = [&](float x, float y, float u, float v) {
    // A z of 0.5 lies inside both GL's -1 to 1 and Metal's 0 to 1 depth range, so the quad is not
    // clipped under either convention.
    return std::vector<float>{x, y, 0.5f, u, v, tint[0], tint[1], tint[2], tint[3]};
  };
  std::vector<float> vb;
  for (const auto& v : {vertex(-1, 1, 0, 0), vertex(0, 1, 1, 0), vertex(0, -1, 1, 1), vertex(-1, 1, 0, 0),
                        vertex(0, -1, 1, 1), vertex(-1, -1, 0, 1)})
    vb.insert(vb.end(), v.begin(), v.end());
  // This and the sampler count are fatal because blocks.at(1) and samplers.begin() below need the
  // entries to exist.
  ASSERT_TRUE(gpuShader.blocks.count(1)) << "QNCamera at set 0, binding 1";
  ASSERT_EQ(gpuShader.samplers.size(), 1u);
  const auto& spriteTexture = gpuShader.samplers.begin()->second;

  MTLRenderPassDescriptor* pass = MTLRenderPassDescriptor::renderPassDescriptor();
  pass->colorAttachments(0)->setTexture(target);
  pass->colorAttachments(0)->setLoadAction(MTLLoadActionClear);
  pass->colorAttachments(0)->setStoreAction(MTLStoreActionStore);
  pass->colorAttachments(0)->setClearColor({0, 0, 0, 0});
  MTLCommandBuffer* cb = queue->commandBuffer();
  // The test's own reference, given back by the release at the end, keeps the command buffer valid
  // through commit and wait.
  cb->retain();
  MTLRenderCommandEncoder* e = cb->renderCommandEncoderWithDescriptor(pass);
  e->setRenderPipelineState(pso);
  // Index 30 has to agree with the buffer index in the vertex descriptor. It is the last of
  // Metal's 31 buffer slots, well away from the slot the translation gave the camera block.
  e->setVertexBytes(vb.data(), vb.size() * sizeof(float), 30);
  e->setVertexBytes(camera.data(), camera.size() * sizeof(float), gpuShader.blocks.at(1).mappedBinding);
  e->setFragmentTexture(tex, spriteTexture.textureBinding);
  e->setFragmentSamplerState(smp, spriteTexture.samplerBinding);
  e->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 6);
  e->endEncoding();
  cb->commit();
  cb->waitUntilCompleted();
  EXPECT_EQ(device->hostStats().rasterizedDraws, 1u);

  const MTLHostSubresource* sub = target->hostSubresource(0, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      // Read straight from the target's memory, which is valid only after waitUntilCompleted. The
      // row step comes from the subresource and is not assumed to be 8 * 4 bytes.
      const uint8_t* p = target->hostBytes() + sub->offset + y * sub->bytesPerRow + x * 4;
      uint8_t want[4] = {0, 0, 0, 0};
      if (x < 4) {  // u = (x + 0.5) / 4 picks texel column x / 2, likewise rows
        // Pixel (3, 2) has u = 3.5 / 4 = 0.875 and v = 2.5 / 4 = 0.625, so column 1 and row 1: the
        // white texel, expected as 255, 128, 255, 128 once green is halved. Pixels with x of 4 or
        // more keep the clear colour, all zeros.
        const uint8_t* t = texels + ((y / 2) * 2 + x / 2) * 4;
        for (int c = 0; c < 4; ++c) want[c] = static_cast<uint8_t>(std::lround(t[c] * tint[c]));
      }
      // One step of tolerance, because 255 * 0.5 = 127.5 may be rounded either way when it is
      // stored as a byte.
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(p[c], want[c], 1) << x << "," << y << " channel " << c;
    }
  cb->release();
  pass->release();
  target->release();
  smp->release();
  sd->release();
  tex->release();
  td->release();
  pso->release();
  pd->release();
  vf->release();
  ff->release();
  vl->release();
  fl->release();
  queue->release();
  // The device is released only once it reports that it is idle, after everything created from it
  // has been let go.
  ASSERT_TRUE(device->hostWaitIdle(5000));
  device->release();
  qn::setLogSink(nullptr);
}

}  // namespace

namespace {

// A compute shader through the engine's translation: a storage buffer (a struct ending in a runtime-sized
// array) written by every thread of a 2x2-group dispatch of 4x1 threads, a uniform block read. The bytes of the
// buffer hold each thread's vec4 at its place afterwards; the words past the grid keep what they held.
TEST(MSLTranslatedDraw, AComputeShaderWritesItsStorageBufferFromEveryThread) {
  qn::setLogSink([](qn::LogLevel, const char*) {});
  MTLHostResetConfig();
  MTLHostConfig config = MTLHostGetConfig();
  config.rasterize = true;
  MTLDevice* device = MTLDevice::hostCreate(config);
  MTLCommandQueue* queue = device->newCommandQueue();
  // Each vec4 records who wrote it: the global x and y, the group's x times the uniform, and the
  // index within the group. A wrong built-in or a misplaced write therefore shows in its own
  // component. The 8 in the index is the grid's width, 2 groups of 4 threads, and must change with
  // the dispatch size.
  const std::string glsl = R"(layout(local_size_x = 4, local_size_y = 1, local_size_z = 1) in;
layout(std140, set = 0, binding = 0) uniform Params { vec4 u_scale; };
layout(std430, set = 0, binding = 1) buffer Out { vec4 results[]; };
void main() {
  uvec3 id = gl_GlobalInvocationID;
  uint at = id.y * 8u + id.x;
  results[at] = vec4(float(id.x), float(id.y), float(gl_WorkGroupID.x) * u_scale.x, float(gl_LocalInvocationIndex));
}
)";
  qn::gfx::QNMTLGPUShader gpuShader;
  qn::gfx::AttributeList attributes;
  const std::string msl = qn::gfx::MTLUtils::translateShaderStage({qn::gfx::ShaderStageFlagBit::COMPUTE, glsl}, attributes,
                                                                  &gpuShader, nullptr, 0);
  ASSERT_FALSE(msl.empty());
  MTLError* err = nullptr;
  MTLLibrary* lib = device->newLibraryWithSource(msl, nullptr, &err);
  ASSERT_NE(lib, nullptr);
  MTLFunction* kf = lib->newFunctionWithName("main0");
  MTLComputePipelineState* pso = device->newComputePipelineStateWithFunction(kf, &err);
  ASSERT_NE(pso, nullptr);
  // The pipeline state can be non-null and still carry a problem that keeps the kernel from
  // running, so the text is checked as well as the pointer.
  ASSERT_EQ(pso->hostProblem(), "") << msl;
  ASSERT_TRUE(gpuShader.blocks.count(0) && gpuShader.blocks.count(1)) << msl;
  const size_t elements = 2 * 8 + 2;  // the grid is 8 x 2 threads; two more elements stay as they were
  MTLBuffer* out = device->newBufferWithLength(elements * 16, MTLResourceStorageModeShared);
  // No thread writes a negative number, so -5 can only mean that an element was left untouched.
  std::vector<float> before(elements * 4, -5.f);
  std::memcpy(out->contents(), before.data(), elements * 16);
  const float scale[4] = {10.f, 0, 0, 0};
  MTLCommandBuffer* cb = queue->commandBuffer();
  cb->retain();
  MTLComputeCommandEncoder* e = cb->computeCommandEncoder();
  e->setComputePipelineState(pso);
  e->setBytes(scale, sizeof(scale), gpuShader.blocks.at(0).mappedBinding);
  e->setBuffer(out, 0, gpuShader.blocks.at(1).mappedBinding);
  // The threads per group repeat the shader's local_size of 4 x 1 x 1; with 2 x 2 groups that
  // makes 16 threads.
  e->dispatchThreadgroups(MTLSize{2, 2, 1}, MTLSize{4, 1, 1});
  e->endEncoding();
  cb->commit();
  cb->waitUntilCompleted();
  EXPECT_EQ(device->hostStats().executedDispatches, 1u);
  const float* got = static_cast<const float*>(out->contents());
  for (size_t k = 0; k < elements; ++k) {
    // Undoes the shader's index: element 13 is x = 5, y = 1, so it came from group 1, thread 1,
    // and should hold 5, 1, 10, 1. For elements 16 and 17 the values worked out here are not used;
    // the check expects -5.
    const uint32_t x = static_cast<uint32_t>(k % 8), y = static_cast<uint32_t>(k / 8);
    const float want[4] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(x / 4) * 10.f,
                           static_cast<float>(x % 4)};
    for (int c = 0; c < 4; ++c) EXPECT_EQ(got[k * 4 + c], k < 16 ? want[c] : -5.f) << "element " << k << " component " << c;
  }
  cb->release();
  out->release();
  pso->release();
  kf->release();
  lib->release();
  queue->release();
  ASSERT_TRUE(device->hostWaitIdle(5000));
  device->release();
  qn::setLogSink(nullptr);
}

}  // namespace
