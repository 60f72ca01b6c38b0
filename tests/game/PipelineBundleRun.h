#pragma once
// A scene bundle that reads its pipeline from pipeline.txt ("forward", "deferred" or "render-graph") run through
// `quarn` (QUARN_EXE) on the Metal host layer: the forward layout graph the render-graph pipeline loads goes
// beside it, and the run's last frame is saved and read back.
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>

#include "LayoutGraphWriter.h"
#include "SceneBundleRun.h"

namespace qn {
namespace test {

struct PipelineBundleRun {
  std::filesystem::path bundle;  // the copy that ran (what the game saved is there)
  ProgramRun run;
  Frame frame;
  bool frameRead{false};
};

// `prepare` adds what the test makes to the bundle before the run.
inline PipelineBundleRun runBundleOnPipeline(const std::string& name, const std::string& pipeline, unsigned width,
                                             unsigned height,
                                             const std::function<void(const std::filesystem::path&)>& prepare = nullptr) {
  const std::filesystem::path bundle = makeSceneBundle(name);
  std::ofstream(bundle / "pipeline.txt") << pipeline;
  if (prepare) prepare(bundle);
  std::ofstream(bundle / "forward.layout", std::ios::binary)
      << test::writeLayoutGraph(test::makeForwardLayoutGraph());
  const std::string png = (bundle.parent_path() / "frame.png").string();
  PipelineBundleRun r;
  r.bundle = bundle;
  r.run = runProgram(QUARN_EXE, "'" + bundle.string() + "' --fast --frames 100 --timeout 60 --screen " +
                                    std::to_string(width) + "x" + std::to_string(height) + "@1 --dump-frame '" +
                                    png + "'");
  r.frameRead = r.frame.read(png);
  return r;
}

}  // namespace test
}  // namespace qn
