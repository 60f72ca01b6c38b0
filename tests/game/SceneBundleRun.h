#pragma once
// The scene bundles of the end-to-end tests (tests/game/data/<name>), run twice: through the recording host
// (QUARN_RECORDING_EXE: `quarn` on the recording graphics back end, whose device log the bundle saves) and
// through `quarn` itself (QUARN_EXE: the Metal host layer) with --dump-frame. A bundle is its own directory
// plus the shared rig (data/scene-rig), the shared test effects (tests/data/effects) and an adapter script
// giving the graphics numbers the effect records take, from the engine's own enumerations.
#include <png.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "FramePixels.h"
#include "renderer/gfx-base/GFXDef.h"
#include "support/TempDir.h"

namespace qn {
namespace test {

// The device log of a run: one call a line, with the bundle's marks ("mark(step)") between frames.
struct DeviceLog {
  std::vector<std::string> lines;
  std::map<std::string, std::string> shaderName;  // shader label -> its instance name ("program|MACRO1...")
  std::map<std::string, std::string> psoShader;   // pipeline-state label -> shader label

  static DeviceLog read(const std::string& path) {
    DeviceLog log;
    std::ifstream in(path);
    std::string line;
    const std::regex shader(R"(^(shader\d+)\.init\((.*)\)$)");
    const std::regex pso(R"(^(pso\d+)\.init\((shader\d+|null),)");
    std::smatch m;
    while (std::getline(in, line)) {
      if (std::regex_search(line, m, shader)) log.shaderName[m[1]] = m[2];
      if (std::regex_search(line, m, pso)) log.psoShader[m[1]] = m[2];
      log.lines.push_back(line);
    }
    return log;
  }

  // Index of the mark of a step; -1 when the bundle never reached it.
  int mark(const std::string& step) const {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i] == "mark(" + step + ")") return static_cast<int>(i);
    }
    return -1;
  }
  // The end of a step's lines: the next mark after `from`, or the end of the log.
  int nextMark(int from) const {
    for (size_t i = static_cast<size_t>(from) + 1; i < lines.size(); ++i) {
      if (lines[i].rfind("mark(", 0) == 0) return static_cast<int>(i);
    }
    return static_cast<int>(lines.size());
  }
  // Instance names of the shaders made in [from, to).
  std::vector<std::string> shadersMade(int from, int to) const {
    std::vector<std::string> out;
    for (int i = from; i < to; ++i) {
      const size_t dot = lines[static_cast<size_t>(i)].find(".init(");
      if (lines[static_cast<size_t>(i)].rfind("shader", 0) == 0 && dot != std::string::npos) {
        out.push_back(shaderName.at(lines[static_cast<size_t>(i)].substr(0, dot)));
      }
    }
    return out;
  }
  // A draw of the log: the instance name of its shader, the draw call and the render pass it is in.
  struct Draw {
    std::string shader;
    std::string call;                   // "draw(vc=...,ic=...)"
    std::string pass;                   // the pass's "beginRenderPass(...)" call
    std::map<int, std::string> sets;    // descriptor sets bound at the draw, by set index
  };
  // Draws recorded in [from, to) under a pipeline state whose shader's instance name is `program` or starts
  // with "program|"; every draw when program is empty.
  std::vector<Draw> draws(const std::string& program, int from, int to) const {
    std::vector<Draw> out;
    std::map<std::string, std::string> bound;  // command buffer -> pipeline state
    std::map<std::string, std::string> pass;   // command buffer -> its open render pass
    std::map<std::string, std::map<int, std::string>> sets;  // command buffer -> its bound descriptor sets
    const std::regex bind(R"(^(cb\d+)\.bindPipelineState\((\w+)\)$)");
    const std::regex set(R"(^(cb\d+)\.bindDescriptorSet\((\d+),(\w+),)");
    const std::regex begin(R"(^(cb\d+)\.(beginRenderPass\(.*)$)");
    const std::regex draw(R"(^(cb\d+)\.(draw\(.*)$)");
    std::smatch m;
    for (int i = from; i < to; ++i) {
      const std::string& line = lines[static_cast<size_t>(i)];
      if (std::regex_search(line, m, bind)) {
        bound[m[1]] = m[2];
      } else if (std::regex_search(line, m, set)) {
        sets[m[1]][std::stoi(m[2])] = m[3];
      } else if (std::regex_search(line, m, begin)) {
        pass[m[1]] = m[2];
      } else if (std::regex_search(line, m, draw)) {
        const auto pso = psoShader.find(bound[m[1]]);
        const auto name = pso == psoShader.end() ? shaderName.end() : shaderName.find(pso->second);
        const std::string shader = name == shaderName.end() ? std::string() : name->second;
        if (program.empty() || shader == program || shader.rfind(program + "|", 0) == 0) {
          out.push_back({shader, m[2], pass[m[1]], sets[m[1]]});
        }
      }
    }
    return out;
  }
  // The shader names of those draws.
  std::vector<std::string> drawsWith(const std::string& program, int from, int to) const {
    std::vector<std::string> out;
    for (const Draw& d : draws(program, from, to)) out.push_back(d.shader);
    return out;
  }
  // The texture a descriptor set had at a binding by line `before` (its last bindTexture there), read through
  // a view to the texture it views; empty when none.
  std::string textureOf(const std::string& set, int binding, int before) const {
    std::string texture;
    const std::string prefix = set + ".bindTexture(" + std::to_string(binding) + ",";
    for (int i = 0; i < before && i < static_cast<int>(lines.size()); ++i) {
      const std::string& line = lines[static_cast<size_t>(i)];
      if (line.rfind(prefix, 0) == 0) texture = line.substr(prefix.size(), line.find(',', prefix.size()) - prefix.size());
    }
    const std::string view = texture + ".initView(";
    for (const std::string& line : lines) {
      if (!texture.empty() && line.rfind(view, 0) == 0) return line.substr(view.size(), line.find(',', view.size()) - view.size());
    }
    return texture;
  }
  // The label of the last texture made with this size ("WxHx1") before line `before`; empty when none.
  std::string textureSized(const std::string& size, int before) const {
    std::string label;
    const std::regex made(R"(^(tex\d+)\.init\(type=1,.*size=)" + size + ",");
    std::smatch m;
    for (int i = 0; i < before && i < static_cast<int>(lines.size()); ++i) {
      if (std::regex_search(lines[static_cast<size_t>(i)], m, made)) label = m[1];
    }
    return label;
  }
  // The render passes and draws of the whole log, worded as the end of `quarn`'s "quarn: gpu: ..." line (what
  // the Metal host layer executed), to find that line's counts in a run of the same bundle.
  std::string passesAndDraws() const {
    const int end = static_cast<int>(lines.size());
    return std::to_string(find(".beginRenderPass(", 0, end).size()) + " render passes, " +
           std::to_string(draws("", 0, end).size()) + " draws (";
  }
  // Lines in [from, to) containing text.
  std::vector<std::string> find(const std::string& text, int from, int to) const {
    std::vector<std::string> out;
    for (int i = from; i < to; ++i) {
      if (lines[static_cast<size_t>(i)].find(text) != std::string::npos) out.push_back(lines[static_cast<size_t>(i)]);
    }
    return out;
  }
};

struct ProgramRun {
  int status{-1};
  std::string out;
  bool has(const std::string& text) const { return out.find(text) != std::string::npos; }
};

// `env`: assignments the program starts with ("QUARN_DOCUMENTS_DIR='/tmp/x'"), or empty.
inline ProgramRun runProgram(const std::string& exe, const std::string& args, const std::string& env = "") {
  ProgramRun r;
  const std::string cmd = (env.empty() ? "" : env + " ") + "'" + exe + "' run " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  while (fgets(buf, sizeof buf, p) != nullptr) r.out += buf;
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// The graphics numbers the bundles' effect records and cameras take, as the adapter script's `K`.
inline std::string graphicsConstants() {
  auto n = [](auto v) { return std::to_string(static_cast<int>(v)); };
  std::ostringstream k;
  k << "globalThis.window = globalThis;\nglobalThis.K = Object.freeze({"
    << "RG32F: " << n(gfx::Format::RG32F) << ", RGB32F: " << n(gfx::Format::RGB32F) << ", RGBA32F: " << n(gfx::Format::RGBA32F)
    << ", RGBA8: " << n(gfx::Format::RGBA8) << ", RGBA16UI: " << n(gfx::Format::RGBA16UI) << ", FLOAT4: " << n(gfx::Type::FLOAT4)
    << ", FLOAT: " << n(gfx::Type::FLOAT) << ", MAT4: " << n(gfx::Type::MAT4)
    << ", SAMPLER2D: " << n(gfx::Type::SAMPLER2D) << ", SAMPLER_CUBE: " << n(gfx::Type::SAMPLER_CUBE)
    << ", VERTEX: " << n(gfx::ShaderStageFlagBit::VERTEX) << ", FRAGMENT: " << n(gfx::ShaderStageFlagBit::FRAGMENT)
    << ", VERTEX_BUFFER: " << n(gfx::BufferUsageBit::VERTEX) << ", DEVICE_MEMORY: " << n(gfx::MemoryUsageBit::DEVICE)
    << ", CULL_NONE: " << n(gfx::CullMode::NONE) << ", LESS_EQUAL: " << n(gfx::ComparisonFunc::LESS_EQUAL)
    << ", ONE: " << n(gfx::BlendFactor::ONE) << ", SRC_ALPHA: " << n(gfx::BlendFactor::SRC_ALPHA)
    << ", ONE_MINUS_SRC_ALPHA: " << n(gfx::BlendFactor::ONE_MINUS_SRC_ALPHA)
    // The camera's clear bits: colour 1, depth 2, stencil 4, and the sky drawn first 8.
    << ", CLEAR_ALL: 7, CLEAR_SKYBOX: 8});\n";
  return k.str();
}

// A fresh copy of the bundle `name` with the shared rig and effects; returns its directory.
inline std::filesystem::path makeSceneBundle(const std::string& name) {
  namespace fs = std::filesystem;
  const fs::path data = fs::path(QUARN_SOURCE_DIR) / "tests";
  const fs::path bundle = fs::path(makeTempDir("quarn-" + name)) / "game";
  fs::create_directories(bundle / "jsb-adapter");
  fs::copy(data / "game" / "data" / name, bundle, fs::copy_options::recursive);
  fs::copy(data / "game" / "data" / "scene-rig", bundle, fs::copy_options::recursive);
  fs::copy(data / "data" / "effects", bundle / "effects", fs::copy_options::recursive);
  std::ofstream(bundle / "service.json") << R"({"serviceClasses": []})";
  std::ofstream(bundle / "jsb-adapter" / "web-adapter.js") << graphicsConstants();
  return bundle;
}

// Both runs of a bundle: the recording host's device log, then `quarn` with the frame saved.
struct SceneBundleRun {
  ProgramRun recorded;
  ProgramRun drawn;
  DeviceLog log;
  Frame frame;
  bool frameRead{false};
};

// `prepare` adds what the test makes to the bundle before the runs.
inline SceneBundleRun runSceneBundle(const std::string& name, const std::string& args,
                                     const std::function<void(const std::filesystem::path&)>& prepare = nullptr) {
  SceneBundleRun r;
  const std::filesystem::path bundle = makeSceneBundle(name);
  if (prepare) prepare(bundle);
  r.recorded = runProgram(QUARN_RECORDING_EXE, "'" + bundle.string() + "' " + args);
  r.log = DeviceLog::read((bundle / "device.log").string());
  const std::string png = (bundle.parent_path() / "frame.png").string();
  r.drawn = runProgram(QUARN_EXE, "'" + bundle.string() + "' " + args + " --dump-frame '" + png + "'");
  r.frameRead = r.frame.read(png);
  return r;
}

}  // namespace test
}  // namespace qn
