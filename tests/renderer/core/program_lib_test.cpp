// The classic program library on the recording device: templates, template infos shared by hash, set
// layouts, variant building and its cache, the "#define" prefix, built-ins, destroyShaderByDefines.
#include <gtest/gtest.h>

#include <algorithm>

#include "EffectSupport.h"
#include "RenderRig.h"
#include "renderer/gfx-base/GFXDescriptorSetLayout.h"
#include "renderer/gfx-base/GFXPipelineLayout.h"
#include "renderer/gfx-base/GFXShader.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"
#include "support/LogCapture.h"

namespace qn {
namespace {

using test::boolDefine;
using test::numberDefine;
using test::stringDefine;

// Runs shader descriptions through the program library and counts device calls by kind, which
// tells new work from work served from store. A description first goes to define, which builds the
// template and its info without touching the device; set layouts are then made on request. The
// first getGFXShader call for an info adds the global built-ins and the pipeline layout, and a
// variant's shader is cached under its key. One library at a time is the installed one, so a test
// that resets lib puts a new one back before it ends.
class ProgramLibTest : public test::RenderTest {};

bool hasLine(const test::LogCapture& log, const std::string& text) {
  return log.hasLine(text);
}

IShaderInfo demoShader(uint32_t hash = 77) {
  IShaderInfo s;
  s.name = "demo";
  s.hash = hash;
  s.glsl4.vert = "void main() {}\n";
  s.glsl4.frag = "void main() { }\n";
  s.glsl3.vert = "glsl3";
  // The order of this list, not that of a macro record, sets the order of the #define lines and of
  // the segments in a shader's name.
  s.defines = {boolDefine("USE_TEXTURE"), numberDefine("LIGHT_COUNT", 0, 4),
               stringDefine("SHADING", {"flat", "smooth", "toon"})};
  s.builtins.statistics = {{"QN_EFFECT_USED_VERTEX_UNIFORM_VECTORS", 37}};
  return s;
}

TEST_F(ProgramLibTest, InstanceLifetime) {
  EXPECT_EQ(ProgramLib::getInstance(), lib.get());
  lib.reset();
  EXPECT_EQ(ProgramLib::getInstance(), nullptr);
  lib = std::make_unique<ProgramLib>();
}

// Effects reach the classic library only through what it installs: the library that lives is the one a
// loaded effect registers with and precompiles through; a library destroyed while another is installed
// leaves that one; with none, a load and a precompile only warn.
TEST_F(ProgramLibTest, EffectsReachTheLibraryThatIsInstalled) {
  EXPECT_EQ(EffectAsset::getClassicProgramLibrary(), lib.get());
  auto load = [](const std::string& name, const std::string& program) {
    IntrusivePtr<EffectAsset> effect = test::twoPassEffect(name);
    effect->_shaders[0].name = program;
    // Template infos are shared by program hash, so each program gets a hash of its own from its
    // name; equal hashes would tie the effects of this test together.
    effect->_shaders[0].hash = static_cast<uint32_t>(std::hash<std::string>()(program));
    // One macro with two values asks for two variants, hence the growth of the cache by two after
    // precompile.
    effect->_combinations = {{{"USE_TEXTURE", std::vector<bool>{true, false}}}};
    effect->onLoaded();
    return effect;
  };
  IntrusivePtr<EffectAsset> first = load("installed-a", "program-a");
  EXPECT_TRUE(lib->hasProgram("program-a"));
  EXPECT_EQ(lib->getTemplate("program-a")->effectName, "installed-a");
  // Registration links pass properties: pass 1 names pass 0's.
  EXPECT_TRUE(static_cast<bool>(first->getTechniques()[0].passes[1].properties));
  const size_t cached = lib->getShaderCacheSize();
  first->precompile();
  EXPECT_EQ(lib->getShaderCacheSize(), cached + 2);

  // Constructing a library installs it at once in place of the first, which stays alive but gets
  // no more effects.
  auto second = std::make_unique<ProgramLib>();
  EXPECT_EQ(EffectAsset::getClassicProgramLibrary(), second.get());
  IntrusivePtr<EffectAsset> other = load("installed-b", "program-b");
  EXPECT_TRUE(second->hasProgram("program-b"));
  EXPECT_FALSE(lib->hasProgram("program-b"));
  // Destroying a library must clear the installed pointer only if it points to that same library.
  lib.reset();  // not the installed one: the second stays
  EXPECT_EQ(EffectAsset::getClassicProgramLibrary(), second.get());
  IntrusivePtr<EffectAsset> third = load("installed-c", "program-c");
  EXPECT_TRUE(second->hasProgram("program-c"));
  second.reset();
  EXPECT_EQ(EffectAsset::getClassicProgramLibrary(), nullptr);

  test::LogCapture log;
  IntrusivePtr<EffectAsset> lone = load("installed-d", "program-d");
  EXPECT_TRUE(hasLine(log, "effect 'installed-d' loaded without a program library"));
  EXPECT_EQ(EffectAsset::get("installed-d"), lone.get());  // still registered by name
  lone->precompile();
  EXPECT_TRUE(hasLine(log, "effect 'installed-d': no program library yet, its variants are not precompiled"));

  lib = std::make_unique<ProgramLib>();
  EXPECT_EQ(EffectAsset::getClassicProgramLibrary(), lib.get());
  for (const char* name : {"installed-a", "installed-b", "installed-c", "installed-d"}) EffectAsset::remove(name);
}

TEST_F(ProgramLibTest, DefineOnceAndShareInfosByHash) {
  IShaderInfo unlit = test::unlitShader();
  const size_t layoutsBefore = deviceCalls("dsl");
  IProgramInfo* t = lib->define(unlit);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(lib->define(unlit), t);  // same name and hash: unchanged
  EXPECT_TRUE(lib->hasProgram("unlit"));
  EXPECT_FALSE(lib->hasProgram("nope"));
  EXPECT_EQ(lib->getTemplate("nope"), nullptr);
  EXPECT_EQ(lib->getTemplateInfo("nope"), nullptr);
  EXPECT_EQ(lib->getDescriptorSetLayout(device, "nope"), nullptr);
  EXPECT_EQ(deviceCalls("dsl"), layoutsBefore);  // define makes no device object

  ITemplateInfo* info = lib->getTemplateInfo("unlit");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->blockSizes, std::vector<int32_t>({36}));
  EXPECT_EQ(info->samplerBindingStart, 1);
  ASSERT_EQ(info->bindings.size(), 2U);
  EXPECT_EQ(info->bindings[0].descriptorType, gfx::DescriptorType::UNIFORM_BUFFER);
  EXPECT_EQ(info->bindings[1].descriptorType, gfx::DescriptorType::SAMPLER_TEXTURE);
  // The local built-in goes in front of the material block; globals come with the first build.
  ASSERT_EQ(info->shaderInfo.blocks.size(), 2U);
  EXPECT_EQ(info->shaderInfo.blocks[0].name, "QNLocal");
  EXPECT_EQ(info->shaderInfo.blocks[0].set, 2U);
  EXPECT_EQ(info->shaderInfo.blocks[1].name, "Constants");
  EXPECT_EQ(info->shaderInfo.blocks[1].set, 1U);
  ASSERT_EQ(info->vertexAttributes.size(), 2U);
  EXPECT_EQ(info->vertexAttributes[1].location, 1U);
  // Three numbers share one handle: 13 from bit 26 up, 1 from bit 12 and 8 in the lowest bits,
  // together 872419336.
  EXPECT_EQ(info->handleMap.at("alphaThreshold"), 13U << 26 | 1U << 12 | 8U);

  IShaderInfo twin = test::unlitShader();
  // The copy keeps its hash under a new name. Whatever the library writes into the info for one
  // name is then seen through the other.
  twin.name = "twin";
  lib->define(twin);
  EXPECT_EQ(lib->getTemplateInfo("twin"), info);  // one info per program hash
}

TEST_F(ProgramLibTest, RedefinitionWithNewHashRewritesInPlace) {
  IShaderInfo s = demoShader(77);
  IProgramInfo* t = lib->define(s);
  ITemplateInfo* oldInfo = lib->getTemplateInfo("demo");
  s.hash = 78;
  s.defines.pop_back();
  // The template is rewritten at the same address, so pointers that callers hold stay good and
  // show the new hash and the two remaining defines.
  EXPECT_EQ(lib->define(s), t);
  EXPECT_EQ(t->hash, 78U);
  EXPECT_EQ(t->defines.size(), 2U);
  EXPECT_NE(lib->getTemplateInfo("demo"), oldInfo);
  EXPECT_EQ(lib->getKey("demo", {{"LIGHT_COUNT", int32_t(1)}}), "2|78");
}

TEST_F(ProgramLibTest, MalformedEffectDataIsCaughtByTheLoader) {
  EffectAsset effect;
  effect.setName("bad-effect");
  IShaderInfo bad = demoShader();
  bad.name = "bad";
  bad.hash = 99;
  // LIGHT_COUNT loses its range, and reading an empty optional raises the error expected below.
  // The faulty shader has hash 99, so it cannot pick up the info of the good one, which has 77.
  bad.defines[1].range.reset();
  IShaderInfo good = demoShader();
  effect._shaders = {bad, good};
  test::LogCapture log;
  // The faulty shader comes first: the good one is reached only if the error is caught per shader
  // and the loop goes on.
  lib->registerEffect(&effect);  // must not throw
  EXPECT_TRUE(lib->hasProgram("demo"));
  EXPECT_EQ(lib->getTemplate("demo")->effectName, "bad-effect");
  EXPECT_EQ(lib->getTemplateInfo("bad"), nullptr);  // no info for the faulty shader
  EXPECT_TRUE(hasLine(log, "effect 'bad-effect', shader 'bad': Attempted to access the value of an uninitialized "
                           "optional object."));
  // Direct callers of define get the logic error.
  bad.name = "bad2";
  // The name is new because define returns early for a name and hash it already holds.
  EXPECT_THROW(lib->define(bad), std::logic_error);
}

TEST_F(ProgramLibTest, SetLayoutsBeforeAnyBuild) {
  IShaderInfo unlit = test::unlitShader();
  lib->define(unlit);
  gfx::DescriptorSetLayout* local = lib->getDescriptorSetLayout(device, "unlit", true);
  ASSERT_NE(local, nullptr);
  ITemplateInfo* info = lib->getTemplateInfo("unlit");
  // Slot 1 is for the material and slot 2 for local data. Slot 0 stays null until the first build
  // puts the pipeline's own layout there.
  ASSERT_EQ(info->setLayouts.size(), 3U);
  EXPECT_EQ(info->setLayouts[0].get(), nullptr);
  EXPECT_EQ(local->getBindings().size(), 19U);  // the whole local table, whatever the program names
  gfx::DescriptorSetLayout* material = lib->getDescriptorSetLayout(device, "unlit");
  EXPECT_EQ(material->getBindings().size(), 2U);
  const size_t made = deviceCalls("dsl");
  EXPECT_EQ(lib->getDescriptorSetLayout(device, "unlit"), material);
  EXPECT_EQ(deviceCalls("dsl"), made);
}

TEST_F(ProgramLibTest, VariantSourceNameAndCache) {
  IShaderInfo s = demoShader();
  lib->define(s);
  rig->root->getClassicPipeline()->getMacros()["QN_PIPELINE_MACRO"] = int32_t(5);
  MacroRecord defines{{"USE_TEXTURE", true}, {"LIGHT_COUNT", int32_t(3)}, {"SHADING", std::string("toon")}};
  gfx::Shader* shader = lib->getGFXShader(device, "demo", defines, rig->root->getPipeline());
  ASSERT_NE(shader, nullptr);
  EXPECT_EQ(defines.count("QN_PIPELINE_MACRO"), 1U);  // the pipeline's macros stay in the record
  // The pipeline's device macro header, then the effect's uniform count and the variant's defines; the
  // effect's own text then starts at line 1 again, so compile errors give its lines.
  const std::string header = rig->root->getPipeline()->getConstantMacros();
  EXPECT_NE(header.find("#define QN_JOINT_UNIFORM_CAPACITY "), std::string::npos);
  const std::string prefix = header +
      "#define QN_EFFECT_USED_VERTEX_UNIFORM_VECTORS 37\n\n#define USE_TEXTURE 1\n#define LIGHT_COUNT 3\n#define SHADING toon\n"
      "#line 1\n";
  ASSERT_EQ(shader->getStages().size(), 2U);
  EXPECT_EQ(shader->getStages()[0].stage, gfx::ShaderStageFlagBit::VERTEX);
  EXPECT_EQ(shader->getStages()[0].source, prefix + "void main() {}\n");
  EXPECT_EQ(shader->getStages()[1].source, prefix + "void main() { }\n");
  EXPECT_EQ(shader->getName(), "demo|USE_TEXTURE1|LIGHT_COUNT3|SHADINGtoon");
  EXPECT_EQ(shader->getHash(), 77U);

  const size_t shaders = deviceCalls("shader");
  const size_t layouts = deviceCalls("pl");
  // This copy already holds the pipeline's macro from the first call; merging it again changes
  // nothing and leads to the same key.
  MacroRecord again = defines;
  EXPECT_EQ(lib->getGFXShader(device, "demo", again, rig->root->getPipeline()), shader);
  EXPECT_EQ(deviceCalls("shader"), shaders);  // served from the cache, no device call
  EXPECT_EQ(deviceCalls("pl"), layouts);

  // A given key is used as it is.
  std::string key = "my-key";
  MacroRecord other{{"USE_TEXTURE", false}};
  gfx::Shader* keyed = lib->getGFXShader(device, "demo", other, rig->root->getPipeline(), &key);
  EXPECT_NE(keyed, shader);
  MacroRecord third{{"LIGHT_COUNT", int32_t(4)}};
  // The cached shader was built with USE_TEXTURE false, not LIGHT_COUNT 4. With a given key the
  // macros are not compared, so a caller that reuses a key for other macros gets the earlier
  // shader.
  EXPECT_EQ(lib->getGFXShader(device, "demo", third, rig->root->getPipeline(), &key), keyed);
  EXPECT_EQ(lib->getShaderCacheSize(), 2U);
}

TEST_F(ProgramLibTest, PipelineLayoutAndGlobalsOnFirstBuild) {
  IShaderInfo unlit = test::unlitShader();
  lib->define(unlit);
  MacroRecord d{{"USE_TEXTURE", true}};
  ASSERT_NE(lib->getGFXShader(device, "unlit", d, rig->root->getPipeline()), nullptr);
  ITemplateInfo* info = lib->getTemplateInfo("unlit");
  ASSERT_TRUE(info->pipelineLayout);
  EXPECT_EQ(info->setLayouts[0].get(), rig->root->getPipeline()->getDescriptorSetLayout());
  ASSERT_EQ(info->pipelineLayout->getSetLayouts().size(), 3U);
  std::vector<std::string> names;
  for (const auto& b : info->shaderInfo.blocks) names.push_back(b.name + "@" + std::to_string(b.set));
  // The list is not sorted by set: the globals are put in front of what define had stored, and the
  // local block of set 2 stays ahead of the material block of set 1.
  EXPECT_EQ(names, std::vector<std::string>({"QNGlobal@0", "QNCamera@0", "QNLocal@2", "Constants@1"}));
  gfx::PipelineLayout* first = info->pipelineLayout.get();
  // A second variant shares the info, so the first-build step must not run again; a repeat would
  // make six blocks out of four.
  MacroRecord d2{{"USE_TEXTURE", false}};
  lib->getGFXShader(device, "unlit", d2, rig->root->getPipeline());
  EXPECT_EQ(info->pipelineLayout.get(), first);
  EXPECT_EQ(info->shaderInfo.blocks.size(), 4U);  // built-ins inserted once
}

TEST_F(ProgramLibTest, MissingBuiltinsAreLoggedAndSkipped) {
  IShaderInfo s = demoShader();
  s.builtins.locals.blocks = {{"QNLocal", {}}, {"QNNoSuchBlock", {}}};
  s.builtins.locals.samplerTextures = {{"qn_jointTexture", {}}, {"qn_nothing", {}}};
  test::LogCapture log;
  lib->define(s);
  EXPECT_TRUE(hasLine(log, "builtin UBO 'QNNoSuchBlock' not available !"));
  EXPECT_TRUE(hasLine(log, "builtin samplerTexture 'qn_nothing' not available !"));
  const auto& info = *lib->getTemplateInfo("demo");
  ASSERT_EQ(info.shaderInfo.blocks.size(), 1U);
  EXPECT_EQ(info.shaderInfo.blocks[0].name, "QNLocal");
  ASSERT_EQ(info.shaderInfo.samplerTextures.size(), 1U);
  // The binding 7 belongs to the built-in itself, not to its place in the program's list, so
  // leaving out an entry does not shift it.
  EXPECT_EQ(info.shaderInfo.samplerTextures[0].binding, 7U);
}

TEST_F(ProgramLibTest, UnknownProgramsAndMissingPipelineGiveNull) {
  test::LogCapture log;
  MacroRecord d;
  EXPECT_EQ(lib->getGFXShader(device, "nope", d, rig->root->getPipeline()), nullptr);
  IShaderInfo s = demoShader();
  lib->define(s);
  EXPECT_EQ(lib->getGFXShader(device, "demo", d, nullptr), nullptr);
  EXPECT_EQ(lib->getKey("nope", d), "");
  // One line from each of three calls: the unknown program, the null pipeline and the key of an
  // unknown program.
  EXPECT_EQ(log.lines().size(), 3U);
  EXPECT_EQ(lib->getShaderCacheSize(), 0U);
}

// A value is pasted as text after #define and its name, and a line break ends that directive. With
// the first value, the rest would become a second #define line of its own, so the whole build is
// refused before a shader is made.
TEST_F(ProgramLibTest, MacroValuesWithALineBreakAreRefused) {
  IShaderInfo s = demoShader();
  lib->define(s);
  const size_t shaders = deviceCalls("shader");
  struct Case {
    const char* name;
    std::string value;
    // True when the value comes in through the pipeline's macros rather than the caller's record;
    // QN_PIPELINE_TEXT is refused although the program does not declare it.
    bool fromPipeline;
  };
  const Case cases[] = {{"SHADING", "toon\n#define EVIL 1", false},
                        {"SHADING", "toon\r", false},
                        {"QN_PIPELINE_TEXT", "a\nb", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    test::LogCapture log;
    MacroRecord defines{{"USE_TEXTURE", true}};
    auto& pipelineMacros = rig->root->getClassicPipeline()->getMacros();
    if (c.fromPipeline) {
      pipelineMacros[c.name] = c.value;
    } else {
      defines[c.name] = c.value;
    }
    EXPECT_EQ(lib->getGFXShader(device, "demo", defines, rig->root->getPipeline()), nullptr);
    // The reference leads to the pipeline's live macros, so the bad value has to go before the
    // next build. Erasing an absent key does nothing, which lets the other cases pass through here
    // too.
    pipelineMacros.erase("QN_PIPELINE_TEXT");
    EXPECT_TRUE(hasLine(log, std::string("getGFXShader: program 'demo': the value of macro '") + c.name +
                                 "' holds a line break"));
    EXPECT_EQ(deviceCalls("shader"), shaders) << "no shader made";
    EXPECT_EQ(lib->getShaderCacheSize(), 0U);
  }
  // A value without one builds as before.
  MacroRecord fine{{"SHADING", std::string("toon")}};
  gfx::Shader* shader = lib->getGFXShader(device, "demo", fine, rig->root->getPipeline());
  ASSERT_NE(shader, nullptr);
  EXPECT_NE(shader->getStages()[0].source.find("#define SHADING toon\n"), std::string::npos);
}

TEST_F(ProgramLibTest, DestroyShaderByDefinesMatchesWholeSegments) {
  IShaderInfo s = demoShader();
  // LIGHTS1 is the beginning of LIGHTS10, so a plain text search for the first would hit shaders
  // of both.
  s.defines.push_back(numberDefine("LIGHTS", 0, 15));
  lib->define(s);
  // The record is taken by value because getGFXShader adds the pipeline's macros to what it is
  // given.
  auto build = [&](MacroRecord r) { return lib->getGFXShader(device, "demo", r, rig->root->getPipeline()); };
  gfx::Shader* a = build({{"USE_TEXTURE", true}, {"LIGHTS", int32_t(1)}});
  gfx::Shader* b = build({{"USE_TEXTURE", true}, {"LIGHTS", int32_t(10)}});
  gfx::Shader* c = build({{"SHADING", std::string("toon")}});
  ASSERT_TRUE(a && b && c);
  // These references keep the shaders alive after the cache lets go, so their stages can still be
  // read.
  IntrusivePtr<gfx::Shader> keepA(a), keepB(b), keepC(c);
  EXPECT_EQ(lib->getShaderCacheSize(), 3U);

  // An empty record selects nothing; treating it as a condition met by every shader would clear
  // the cache.
  lib->destroyShaderByDefines({});
  EXPECT_EQ(lib->getShaderCacheSize(), 3U);
  lib->destroyShaderByDefines({{"LIGHTS", int32_t(1)}});  // not LIGHTS10
  EXPECT_EQ(lib->getShaderCacheSize(), 2U);
  EXPECT_TRUE(keepA->getStages().empty());  // destroyed
  EXPECT_FALSE(keepB->getStages().empty());
  lib->destroyShaderByDefines({{"USE_TEXTURE", true}, {"LIGHTS", int32_t(10)}});
  EXPECT_EQ(lib->getShaderCacheSize(), 1U);
  lib->destroyShaderByDefines({{"SHADING", std::string("toon")}});
  EXPECT_EQ(lib->getShaderCacheSize(), 0U);
}

// A null device is allowed and gives the default version, so this needs no fixture.
TEST(ProgramLibFree, DeviceShaderVersion) { EXPECT_EQ(getDeviceShaderVersion(nullptr), "glsl4"); }

}  // namespace
}  // namespace qn
