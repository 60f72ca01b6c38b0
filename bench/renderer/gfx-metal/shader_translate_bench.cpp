// Shader variants translated per second: the in-process GLSL -> SPIR-V -> Metal translation against the
// same work done by the stand-alone tools (glslangValidator, then spirv-cross) on the same sources.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "renderer/gfx-metal/MTLUtils.h"
#include "renderer/gfx-metal/QNMTLGPUObjects.h"
#include "renderer/gfx-metal/SPIRVUtils.h"

// Handed to posix_spawn so that the tools run with this process's environment. POSIX leaves the
// declaration to the program.
extern char** environ;

namespace {

using qn::gfx::ShaderStageFlagBit;

// GLSL wants #version ahead of any other code, so this goes in front of the variant's defines and
// not between them and the body.
constexpr const char* kPreamble = "#version 450\n#define QN_USE_METAL 1\n";

// The switches are tested with #if, so variants() defines each as 0 or 1. With skinning, a joint
// takes three vec4 entries, which makes room for 90 / 3 = 30 joints: joint 2 reads entries 6, 7
// and 8. Those entries are the rows of the matrix but are passed as columns, hence pos * m and not
// m * pos. With instancing, the w components of the three attributes hold the translation and
// replace cc_matWorld for the position.
constexpr const char* kVertexBody = R"(
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_texCoord;
#if USE_SKINNING
layout(location = 3) in vec4 a_joints;
layout(location = 4) in vec4 a_weights;
layout(set = 2, binding = 3) uniform CCSkinning { vec4 cc_joints[90]; };
#endif
#if USE_INSTANCING
layout(location = 5) in vec4 a_matWorld0;
layout(location = 6) in vec4 a_matWorld1;
layout(location = 7) in vec4 a_matWorld2;
#endif
layout(set = 0, binding = 0) uniform CCGlobal { vec4 cc_time; vec4 cc_screenSize; };
layout(set = 0, binding = 1) uniform CCCamera {
  mat4 cc_matView; mat4 cc_matProj; mat4 cc_matViewProj; vec4 cc_cameraPos;
};
layout(set = 2, binding = 0) uniform CCLocal { mat4 cc_matWorld; mat4 cc_matWorldIT; };
layout(location = 0) out vec3 v_position;
layout(location = 1) out vec3 v_normal;
layout(location = 2) out vec2 v_uv;
void main() {
  vec4 pos = vec4(a_position, 1.0);
  mat4 world = cc_matWorld;
#if USE_INSTANCING
  world = mat4(vec4(a_matWorld0.xyz, 0.0), vec4(a_matWorld1.xyz, 0.0), vec4(a_matWorld2.xyz, 0.0),
               vec4(a_matWorld0.w, a_matWorld1.w, a_matWorld2.w, 1.0));
#endif
#if USE_SKINNING
  vec4 skinned = vec4(0.0);
  for (int i = 0; i < 4; ++i) {
    int j = int(a_joints[i]) * 3;
    mat4 m = mat4(cc_joints[j], cc_joints[j + 1], cc_joints[j + 2], vec4(0.0, 0.0, 0.0, 1.0));
    skinned += a_weights[i] * (pos * m);
  }
  pos = skinned;
#endif
  vec4 worldPos = world * pos;
  v_position = worldPos.xyz;
  v_normal = normalize((cc_matWorldIT * vec4(a_normal, 0.0)).xyz);
  v_uv = a_texCoord;
  gl_Position = cc_matViewProj * worldPos;
}
)";

// The varyings and the CCGlobal and CCCamera blocks repeat the declarations of the vertex body and
// have to stay in step with it. Each optional texture or block is declared under the same switch
// as the code that reads it. The fog factor is (distance - cc_fogBase.x) * cc_fogBase.y held to
// 0..1: at distance 30 with base 10 and scale 0.02 it is 0.4.
constexpr const char* kFragmentBody = R"(
precision highp float;
layout(location = 0) in vec3 v_position;
layout(location = 1) in vec3 v_normal;
layout(location = 2) in vec2 v_uv;
layout(set = 0, binding = 0) uniform CCGlobal { vec4 cc_time; vec4 cc_screenSize; };
layout(set = 0, binding = 1) uniform CCCamera {
  mat4 cc_matView; mat4 cc_matProj; mat4 cc_matViewProj; vec4 cc_cameraPos;
};
layout(set = 1, binding = 0) uniform Constants { vec4 albedo; vec4 pbrParams; vec4 emissive; };
layout(set = 1, binding = 1) uniform sampler2D albedoMap;
#if USE_NORMAL_MAP
layout(set = 1, binding = 2) uniform sampler2D normalMap;
#endif
#if USE_ENV_MAP
layout(set = 0, binding = 2) uniform samplerCube cc_environment;
#endif
#if USE_FOG
layout(set = 0, binding = 3) uniform CCFog { vec4 cc_fogColor; vec4 cc_fogBase; };
#endif
layout(location = 0) out vec4 fragColor;
void main() {
  vec4 color = albedo * texture(albedoMap, v_uv);
  vec3 N = normalize(v_normal);
#if USE_NORMAL_MAP
  N = normalize(N + (texture(normalMap, v_uv).xyz * 2.0 - 1.0) * pbrParams.w);
#endif
  vec3 V = normalize(cc_cameraPos.xyz - v_position);
  float NV = max(dot(N, V), 0.0);
  color.rgb *= mix(0.2, 1.0, NV);
#if USE_ENV_MAP
  color.rgb += texture(cc_environment, reflect(-V, N)).rgb * pbrParams.y;
#endif
  color.rgb += emissive.rgb;
#if USE_FOG
  float f = clamp((length(cc_cameraPos.xyz - v_position) - cc_fogBase.x) * cc_fogBase.y, 0.0, 1.0);
  color.rgb = mix(color.rgb, cc_fogColor.rgb, f);
#endif
  fragColor = color;
}
)";

struct Variant {
  std::string vertex;  // stage sources with the variant's defines, as an effect hands them over
  std::string fragment;
  std::string vertexFile;  // the same behind the Metal preamble, as the compiler sees them
  std::string fragmentFile;
};

// Builds the list on the first call and returns the same one afterwards. The benchmarks make that
// call before their loops, so assembling the strings is not timed.
const std::vector<Variant>& variants() {
  static const std::vector<Variant> all = [] {
    std::vector<Variant> out;
    const char* flags[] = {"USE_SKINNING", "USE_INSTANCING", "USE_NORMAL_MAP", "USE_ENV_MAP", "USE_FOG"};
    // Five switches give 2^5 = 32 combinations. Bit b of the mask drives flags[b]: mask 5 is
    // binary 00101, so USE_SKINNING and USE_NORMAL_MAP are 1 and the other three are 0.
    for (int mask = 0; mask < 32; ++mask) {
      std::string defines;
      for (int b = 0; b < 5; ++b) defines += std::string("#define ") + flags[b] + ((mask >> b) & 1 ? " 1\n" : " 0\n");
      // Both stages get all five defines, though the vertex body tests only the first two and the
      // fragment body only the last three.
      out.push_back({defines + kVertexBody, defines + kFragmentBody, kPreamble + defines + kVertexBody,
                     kPreamble + defines + kFragmentBody});
    }
    return out;
  }();
  return all;
}

// Runs one stage through the whole translation and reports failure when the Metal source comes
// back empty. The caller passes the same gpuShader and attributes for both stages of a variant,
// vertex first.
bool translateStage(ShaderStageFlagBit stage, const std::string& source, qn::gfx::QNMTLGPUShader& gpuShader,
                    qn::gfx::AttributeList& attributes) {
  const std::string msl = qn::gfx::MTLUtils::translateShaderStage(qn::gfx::ShaderStage{stage, source}, attributes,
                                                                  &gpuShader, nullptr, 0);
  // Keeps the result in use, so that the compiler cannot treat the translation as dead work.
  benchmark::DoNotOptimize(msl.data());
  return !msl.empty();
}

// The position in names is the location, matching the layout qualifiers in kVertexBody: a_position
// is 0 and a_matWorld2 is 7. The list names all eight, including those that a variant without
// skinning or instancing does not declare.
qn::gfx::AttributeList engineAttributes() {
  qn::gfx::AttributeList list;
  const char* names[] = {"a_position", "a_normal",    "a_texCoord",  "a_joints",
                         "a_weights",  "a_matWorld0", "a_matWorld1", "a_matWorld2"};
  for (uint32_t i = 0; i < 8; ++i) {
    qn::gfx::Attribute a;
    a.name = names[i];
    a.format = qn::gfx::Format::RGBA32F;
    a.location = i;
    list.push_back(a);
  }
  return list;
}

// One variant (vertex and fragment stage) per iteration, in process.
void BM_TranslateVariantInProcess(benchmark::State& state) {
  const auto& all = variants();
  size_t i = 0;
  for (auto _ : state) {
    // Steps through the variants in order and wraps: iteration 32 is back at variant 0. A run
    // whose length is not a multiple of 32 weighs the early variants a little more.
    const Variant& v = all[i++ % all.size()];
    // Both are made anew for each variant, because translation receives them as changeable
    // arguments and one variant's results must not reach the next.
    qn::gfx::QNMTLGPUShader gpuShader;
    qn::gfx::AttributeList attributes = engineAttributes();
    if (!translateStage(ShaderStageFlagBit::VERTEX, v.vertex, gpuShader, attributes) ||
        !translateStage(ShaderStageFlagBit::FRAGMENT, v.fragment, gpuShader, attributes)) {
      // Marking the run as failed does not leave the loop by itself, so the break has to follow.
      state.SkipWithError("translation failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
// Wall time is reported so that the result can be set beside the tool benchmarks, whose work
// happens in child processes.
BENCHMARK(BM_TranslateVariantInProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

// GLSL -> SPIR-V only, in process, to compare with glslangValidator alone.
void BM_CompileVariantInProcess(benchmark::State& state) {
  const auto& all = variants();
  qn::gfx::SPIRVUtils* utils = qn::gfx::SPIRVUtils::getInstance();
  size_t i = 0;
  for (auto _ : state) {
    const Variant& v = all[i++ % all.size()];
    // compileGLSL() is called directly here, so it gets the texts that already carry the preamble,
    // unlike translateStage(), which is given the bare stage sources.
    if (!utils->compileGLSL(ShaderStageFlagBit::VERTEX, v.vertexFile) ||
        !utils->compileGLSL(ShaderStageFlagBit::FRAGMENT, v.fragmentFile)) {
      state.SkipWithError("compilation failed");
      break;
    }
  }
  // Placed after the loop so that it runs on failure too, and so that setting up and dropping the
  // compilers is not repeated for each variant.
  utils->destroyCompilers();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompileVariantInProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

// SPIR-V -> Metal only, in process, on SPIR-V compiled beforehand.
void BM_ConvertVariantInProcess(benchmark::State& state) {
  const auto& all = variants();
  qn::gfx::SPIRVUtils* utils = qn::gfx::SPIRVUtils::getInstance();
  // Both lists are indexed by variant, so entry k of one belongs with entry k of the other.
  std::vector<std::vector<uint32_t>> vertexWords, fragmentWords;
  for (const Variant& v : all) {
    qn::gfx::AttributeList attributes = engineAttributes();
    if (!utils->compileGLSL(ShaderStageFlagBit::VERTEX, v.vertexFile)) {
      return state.SkipWithError("compilation failed");
    }
    // Has to sit between compiling the vertex stage and reading getOutput(), so that the stored
    // words are the ones the conversion expects. The fragment stage has no vertex attributes and
    // skips it.
    utils->compressInputLocations(attributes);
    // The words are stored in this function's own vector, since the next compileGLSL() call on the
    // shared instance produces a new output.
    vertexWords.push_back(utils->getOutput());
    if (!utils->compileGLSL(ShaderStageFlagBit::FRAGMENT, v.fragmentFile)) {
      return state.SkipWithError("compilation failed");
    }
    fragmentWords.push_back(utils->getOutput());
  }
  // The loop needs only the stored words, so the compilers can go before the timing starts.
  utils->destroyCompilers();
  size_t i = 0;
  for (auto _ : state) {
    const size_t k = i++ % all.size();
    qn::gfx::QNMTLGPUShader gpuShader;
    const std::string vs = qn::gfx::MTLUtils::convertSPIRVToMSL(vertexWords[k].data(), vertexWords[k].size(),
                                                                ShaderStageFlagBit::VERTEX, &gpuShader, nullptr, 0);
    const std::string fs = qn::gfx::MTLUtils::convertSPIRVToMSL(fragmentWords[k].data(), fragmentWords[k].size(),
                                                                ShaderStageFlagBit::FRAGMENT, &gpuShader, nullptr, 0);
    if (vs.empty() || fs.empty()) {
      state.SkipWithError("translation failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConvertVariantInProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- the stand-alone tools on the same sources ---

std::string findTool(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// Starts the tool, waits for it and returns true only for a normal exit with status 0; a failed
// start or death by signal gives false. args is taken by value because argv needs writable char
// pointers, and these point into tool and args, which must outlive the spawn call.
bool runTool(const std::string& tool, std::vector<std::string> args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(tool.c_str()));
  for (std::string& a : args) argv.push_back(a.data());
  // posix_spawn finds the end of the argument list by this null pointer.
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both output streams go to /dev/null in the child, which keeps the tools' messages out of the
  // benchmark report.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
  // Done before rc is tested, so the actions are freed whether or not the child started.
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  // Waiting here puts the child's whole run inside the measured time and makes sure that its
  // output file is finished before the next tool reads it.
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct ToolFiles {
  ~ToolFiles() {
    std::error_code ec;
    // The error_code overload reports failure through ec instead of throwing, which matters in a
    // destructor. An empty dir means that no directory was made.
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
  std::vector<std::string> vertexFiles;
  std::vector<std::string> fragmentFiles;
};

const ToolFiles& toolFiles() {
  static const ToolFiles files = [] {
    ToolFiles f;
    // A writable array and not a string literal, because mkdtemp replaces the X characters in
    // place.
    char pattern[] = "/tmp/quarn-shader-bench-XXXXXX";
    const char* dir = mkdtemp(pattern);
    // Returns with dir and both lists empty; callers test dir before they use the lists.
    if (!dir) return f;
    f.dir = dir;
    const auto& all = variants();
    for (size_t i = 0; i < all.size(); ++i) {
      const std::string base = f.dir + "/v" + std::to_string(i);
      // The temporary stream closes at the end of the statement, so the text is on file before a
      // tool opens it. Variant 5 becomes v5.vert and v5.frag.
      std::ofstream(base + ".vert") << all[i].vertexFile;
      std::ofstream(base + ".frag") << all[i].fragmentFile;
      f.vertexFiles.push_back(base + ".vert");
      f.fragmentFiles.push_back(base + ".frag");
    }
    return f;
  }();
  return files;
}

bool toolStage(const std::string& glslang, const std::string& cross, const std::string& source, const char* stage,
               const std::string& dir) {
  // The output names are fixed, so each call overwrites the last one's files. That works because
  // the stages run one after another.
  const std::string spv = dir + "/out.spv";
  if (!runTool(glslang, {"-V", "--target-env", "vulkan1.2", "-Os", "-g0", "-S", stage, "-o", spv, source})) {
    return false;
  }
  // An empty cross asks for the SPIR-V step alone, so success of the first tool is enough.
  if (cross.empty()) return true;
  return runTool(cross, {spv, "--msl", "--msl-version", "20000", "--msl-ios", "--msl-pad-fragment-output",
                         "--msl-framebuffer-fetch", "--msl-decoration-binding", "--msl-emulate-subgroups", "--output",
                         dir + "/out.metal"});
}

void runToolsBenchmark(benchmark::State& state, bool withCross) {
  const std::string glslang = findTool("glslangValidator");
  const std::string cross = withCross ? findTool("spirv-cross") : std::string();
  const ToolFiles& files = toolFiles();
  // cross is empty on purpose when withCross is false, so it counts as missing only when it was
  // asked for. Testing dir here also keeps the modulo in the loop from dividing by an empty list's
  // size.
  if (glslang.empty() || (withCross && cross.empty()) || files.dir.empty()) {
    state.SkipWithError("glslangValidator or spirv-cross not installed");
    return;
  }
  size_t i = 0;
  for (auto _ : state) {
    const size_t k = i++ % files.vertexFiles.size();
    if (!toolStage(glslang, cross, files.vertexFiles[k], "vert", files.dir) ||
        !toolStage(glslang, cross, files.fragmentFiles[k], "frag", files.dir)) {
      state.SkipWithError("tool failed");
      break;
    }
  }
  // An item is one variant, which costs two processes with glslangValidator alone and four with
  // spirv-cross as well.
  state.SetItemsProcessed(state.iterations());
}

// Baseline: glslangValidator then spirv-cross per stage, one process each.
void BM_TranslateVariantWithTools(benchmark::State& state) { runToolsBenchmark(state, true); }
BENCHMARK(BM_TranslateVariantWithTools)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline for the GLSL -> SPIR-V step alone.
void BM_CompileVariantWithGlslangValidator(benchmark::State& state) { runToolsBenchmark(state, false); }
BENCHMARK(BM_CompileVariantWithGlslangValidator)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline for the SPIR-V -> Metal step alone: spirv-cross on SPIR-V that glslangValidator wrote beforehand.
void BM_ConvertVariantWithSpirvCross(benchmark::State& state) {
  const std::string glslang = findTool("glslangValidator");
  const std::string cross = findTool("spirv-cross");
  const ToolFiles& files = toolFiles();
  if (glslang.empty() || cross.empty() || files.dir.empty()) {
    return state.SkipWithError("glslangValidator or spirv-cross not installed");
  }
  std::vector<std::string> spvFiles;
  for (size_t k = 0; k < files.vertexFiles.size(); ++k) {
    // Stores the vertex file and then the fragment file, so variant k sits at 2k and 2k + 1 in
    // spvFiles. The names differ for each stage, as in v5.vert.spv, because the files have to last
    // for the whole loop.
    for (const auto& [source, stage] : {std::make_pair(files.vertexFiles[k], "vert"),
                                        std::make_pair(files.fragmentFiles[k], "frag")}) {
      const std::string spv = source + ".spv";
      if (!runTool(glslang, {"-V", "--target-env", "vulkan1.2", "-Os", "-g0", "-S", stage, "-o", spv, source})) {
        return state.SkipWithError("glslangValidator failed");
      }
      spvFiles.push_back(spv);
    }
  }
  size_t i = 0;
  for (auto _ : state) {
    // Turns the variant number into the index of its vertex file: iteration 37 is variant 5, whose
    // files are entries 10 and 11.
    const size_t k = (i++ % files.vertexFiles.size()) * 2;
    for (size_t s = 0; s < 2; ++s) {
      if (!runTool(cross, {spvFiles[k + s], "--msl", "--msl-version", "20000", "--msl-ios",
                           "--msl-pad-fragment-output", "--msl-framebuffer-fetch", "--msl-decoration-binding",
                           "--msl-emulate-subgroups", "--output", files.dir + "/out.metal"})) {
        state.SkipWithError("spirv-cross failed");
        break;
      }
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConvertVariantWithSpirvCross)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
