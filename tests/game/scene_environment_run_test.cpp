// The scene's environment switched by a bundle (data/scene-environment), one step a frame, on the classic
// forward pipeline the bundle installs: fog, planar shadows, sky colours, tone mapping, a skybox with its HDR
// and LDR maps, then the HDR switch. The device log of the recording host shows, in each step's own frame,
// the shader variant the box is drawn with (named after the pipeline macros), the pipeline's own draws and
// the map the skybox samples; the camera block the device holds carries the fog and sky uniforms. `quarn`
// itself saves the frame: the Metal host layer draws the last step's LDR skybox (green faces) behind the box.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "SceneBundleRun.h"

namespace {

using qn::test::DeviceLog;

// The numbers of a report line "environment: camera exposure E hdr H sky a,b,c,d fog colour r,g,b fog base s,e,d"
// that comes after `after` in the output.
struct CameraReport {
  double exposure{0};
  int hdr{-1};
  std::vector<double> sky, fogColour, fogBase;
};
std::vector<double> numbers(const std::string& text) {
  std::vector<double> out;
  std::stringstream ss(text);
  std::string n;
  while (std::getline(ss, n, ',')) out.push_back(std::stod(n));
  return out;
}
std::vector<CameraReport> cameraReports(const std::string& out) {
  std::vector<CameraReport> reports;
  const std::regex line(R"(environment: camera exposure (\S+) hdr (\d) sky (\S+) fog colour (\S+) fog base (\S+))");
  for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) {
    CameraReport r;
    r.exposure = std::stod((*it)[1]);
    r.hdr = std::stoi((*it)[2]);
    r.sky = numbers((*it)[3]);
    r.fogColour = numbers((*it)[4]);
    r.fogBase = numbers((*it)[5]);
    reports.push_back(r);
  }
  return reports;
}

// The label of the view made over the n-th cube texture of `size` created in [from, to).
std::string cubeView(const DeviceLog& log, const std::string& size, int n, int from, int to) {
  const std::regex cube(R"(^(tex\d+)\.init\(type=3,.*size=)" + size + R"(x1,)");
  std::smatch m;
  std::string texture;
  for (int i = from; i < to && texture.empty(); ++i) {
    if (std::regex_search(log.lines[static_cast<size_t>(i)], m, cube) && n-- == 0) texture = m[1];
  }
  if (texture.empty()) return "";
  const std::regex view(R"(^(tex\d+)\.initView\()" + texture + ",");
  for (int i = from; i < to; ++i) {
    if (std::regex_search(log.lines[static_cast<size_t>(i)], m, view)) return m[1];
  }
  return "";
}

TEST(SceneBundles, EnvironmentSwitchesReachTheDeviceInTheirOwnFrame) {
  const qn::test::SceneBundleRun r = qn::test::runSceneBundle("scene-environment", "--fast --frames 200 --screen 40x30@1");
  ASSERT_EQ(r.recorded.status, 0) << r.recorded.out;
  EXPECT_TRUE(r.recorded.has("environment: done")) << r.recorded.out;
  EXPECT_TRUE(r.recorded.has(", 0 script errors")) << r.recorded.out;
  const DeviceLog& log = r.log;
  ASSERT_FALSE(log.lines.empty()) << r.recorded.out;

  // Each step's frame: the variant the box is drawn with ("scene-fogged|..." holds every macro that is set)
  // and the pipeline's own draws.
  struct Step {
    const char* name;
    std::vector<std::string> boxHas;
    std::vector<std::string> boxLacks;
    const char* alsoDrawn;  // another program drawn in that frame, or null
  };
  const Step steps[] = {
      {"fog exponential", {"|QN_USE_FOG1|", "|QN_USE_HDR1|"}, {}, nullptr},
      // Linear fog is the macro's first value, the variant compiled before any fog was set.
      {"fog linear", {"|QN_USE_HDR1|"}, {"QN_USE_FOG1", "QN_USE_FOG4"}, nullptr},
      {"fog off", {"|QN_USE_FOG4|", "|QN_SHADOW_TYPE0"}, {}, nullptr},
      // Switched on after the link: the box is built again for the planar type in this very frame.
      {"planar shadows", {"|QN_USE_FOG4|", "|QN_SHADOW_TYPE1"}, {}, "pipeline-planar-shadow"},
      {"tone mapping", {"|QN_TONE_MAPPING_TYPE1|", "|QN_USE_HDR1|"}, {}, "pipeline-planar-shadow"},
      {"skybox", {"|QN_USE_HDR1|"}, {}, "pipeline-skybox|USE_RGBE_CUBEMAP0|QN_USE_HDR1"},
      {"ldr", {"|QN_USE_HDR0|", "|QN_TONE_MAPPING_TYPE1|", "|QN_SHADOW_TYPE1"}, {}, "pipeline-skybox|USE_RGBE_CUBEMAP0|QN_USE_HDR0"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    const int from = log.mark(s.name);
    ASSERT_GE(from, 0);
    const int to = log.nextMark(from);
    const std::vector<std::string> box = log.drawsWith("scene-fogged", from, to);
    ASSERT_EQ(box.size(), 1U) << "one draw of the box in the frame";
    for (const std::string& has : s.boxHas) EXPECT_NE(box[0].find(has), std::string::npos) << box[0] << " lacks " << has;
    for (const std::string& lacks : s.boxLacks) EXPECT_EQ(box[0].find(lacks), std::string::npos) << box[0];
    if (s.alsoDrawn != nullptr) {
      const std::string program = std::string(s.alsoDrawn).substr(0, std::string(s.alsoDrawn).find('|'));
      const std::vector<std::string> other = log.drawsWith(program, from, to);
      ASSERT_EQ(other.size(), 1U) << program;
      EXPECT_EQ(other[0].rfind(s.alsoDrawn, 0), 0U) << other[0];
    }
  }
  EXPECT_TRUE(log.drawsWith("pipeline-skybox", log.mark("plain"), log.mark("skybox")).empty());
  EXPECT_TRUE(log.drawsWith("pipeline-planar-shadow", log.mark("plain"), log.mark("planar shadows")).empty());

  // The skybox samples the HDR cube while the pipeline is HDR, the LDR cube after the switch.
  const int sky = log.mark("skybox");
  const int ldr = log.mark("ldr");
  const std::string hdrView = cubeView(log, "4x4", 0, sky, ldr);
  const std::string ldrView = cubeView(log, "4x4", 1, sky, ldr);
  ASSERT_FALSE(hdrView.empty());
  ASSERT_FALSE(ldrView.empty());
  EXPECT_FALSE(log.find(".bindTexture(0," + hdrView + ",", sky, ldr).empty());
  EXPECT_TRUE(log.find(".bindTexture(0," + ldrView + ",", sky, ldr).empty());
  EXPECT_FALSE(log.find(".bindTexture(0," + ldrView + ",", ldr, log.nextMark(ldr)).empty());

  // The camera block the device holds after the plain, fog, sky-colour and LDR steps.
  const std::vector<CameraReport> reports = cameraReports(r.recorded.out);
  ASSERT_EQ(reports.size(), 6U) << r.recorded.out;
  const CameraReport& exp = reports[1];
  EXPECT_EQ(exp.fogColour, (std::vector<double>{1.0, 0.252, 0.0}));  // the colour squared: 128/255 -> 0.2520
  EXPECT_EQ(exp.fogBase[2], 0.25);
  EXPECT_EQ(reports[2].fogBase, (std::vector<double>{2.0, 20.0, 0.25}));
  const CameraReport& hdrSky = reports[4];
  EXPECT_EQ(hdrSky.hdr, 1);
  EXPECT_EQ(std::vector<double>(hdrSky.sky.begin(), hdrSky.sky.begin() + 3), (std::vector<double>{0.2, 0.4, 0.8}));
  ASSERT_GT(hdrSky.exposure, 0.0);
  EXPECT_NEAR(hdrSky.sky[3], 20000 * hdrSky.exposure, 1e-3);  // the HDR illuminance, exposed
  const CameraReport& ldrSky = reports[5];
  EXPECT_EQ(ldrSky.hdr, 0);
  EXPECT_EQ(ldrSky.sky, (std::vector<double>{0.9, 0.5, 0.1, 0.75}));  // the LDR set, unexposed

  // The same bundle on the Metal host layer: the same script path, the frame saved at the end.
  ASSERT_EQ(r.drawn.status, 0) << r.drawn.out;
  EXPECT_TRUE(r.drawn.has("environment: skybox map hdr texture 4x4")) << r.drawn.out;
  EXPECT_TRUE(r.drawn.has("environment: ldr flag false skybox map ldr")) << r.drawn.out;
  EXPECT_TRUE(r.drawn.has("frame written to ")) << r.drawn.out;
  ASSERT_TRUE(r.frameRead) << r.drawn.out;
  EXPECT_EQ(r.frame.width, 40U);
  EXPECT_EQ(r.frame.height, 30U);
  const qn::test::Frame::Region skybox = r.frame.pixelsOf(0, 255, 0);
  const qn::test::Frame::Region box = r.frame.pixelsNotOf(0, 255, 0);
  EXPECT_EQ(r.frame.pixelsOf(26, 51, 77).count, 0U) << "the skybox covers the camera's clear colour";
  EXPECT_GT(skybox.count, 0U);
  ASSERT_GT(box.count, 0U);
  EXPECT_TRUE(box.filled()) << "the box's face, seen straight on";
  EXPECT_TRUE(box.x0 < 20 && box.x1 > 20) << "the box stands in the middle";
}

}  // namespace
