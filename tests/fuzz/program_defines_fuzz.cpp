// Define records and macro values from scripts: bit layout, variant keys, "#define" values and instance
// names never crash, and malformed records end in the one logic error of malformed effect data. Written in
// the LLVMFuzzerTestOneInput convention; the fuzz build registers it with the other targets.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "renderer/core/ProgramUtils.h"

namespace {

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t pos{0};
  uint8_t u8() { return pos < size ? data[pos++] : 0; }
  int32_t i32() {
    uint32_t v = 0;
    for (int b = 0; b < 4; ++b) v |= static_cast<uint32_t>(u8()) << (8 * b);
    return static_cast<int32_t>(v);
  }
  std::string str() {
    std::string s;
    const uint8_t n = u8() % 8;
    for (uint8_t i = 0; i < n; ++i) s.push_back(static_cast<char>(u8()));
    return s;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader r{data, size};
  qn::IShaderInfo shader;
  shader.name = "fuzz";
  shader.hash = static_cast<uint32_t>(r.i32());
  const uint8_t defineCount = r.u8() % 40;
  static const char* kinds[] = {"number", "string", "boolean", "other"};
  for (uint8_t i = 0; i < defineCount; ++i) {
    qn::IDefineInfo d;
    d.name = "D" + std::to_string(i);
    d.type = kinds[r.u8() % 4];
    const uint8_t shape = r.u8();
    if (shape & 1) d.range = std::vector<int32_t>{r.i32() % 1000, r.i32() % 1000};
    if (shape & 2) {
      std::vector<std::string> options(r.u8() % 6);
      for (auto& o : options) o = r.str();
      d.options = options;
    }
    shader.defines.push_back(d);
  }
  qn::IProgramInfo program;
  program.copyFrom(shader);
  try {
    qn::render::populateMacros(program);
  } catch (const std::logic_error&) {
    return 0;  // malformed effect data, reported to the loader
  }
  qn::MacroRecord record;
  const uint8_t valueCount = r.u8() % 40;
  for (uint8_t i = 0; i < valueCount; ++i) {
    const std::string name = "D" + std::to_string(r.u8() % 40);
    switch (r.u8() % 4) {
      case 0: record[name] = r.i32(); break;
      case 1: record[name] = (r.u8() & 1) != 0; break;
      case 2: record[name] = r.str(); break;
      default: record[name] = qn::MacroValue(); break;
    }
  }
  (void)qn::getVariantKey(program, record);
  try {
    (void)qn::makeShaderInstanceName("fuzz", qn::prepareDefines(record, program.defines));
  } catch (const std::logic_error&) {
  }
  return 0;
}
