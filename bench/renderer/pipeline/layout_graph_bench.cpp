// Loading a realistic layout graph (hundreds of vertices, thousands of descriptors) with the loader, against
// a bare decode of the same bytes into flat arrays (numbers into one array, string bytes into another,
// walking the same record structure) in the same run. Both read from memory without copying the blob.
#include <benchmark/benchmark.h>

#include <boost/container/pmr/global_resource.hpp>
#include <boost/container/pmr/unsynchronized_pool_resource.hpp>
#include <cstring>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include "LayoutGraphWriter.h"
#include "renderer/pipeline/custom/LayoutGraphSerialization.h"
#include "renderer/pipeline/custom/LayoutGraphTypes.h"

namespace qn {
namespace render {
namespace {

// Built on the first call and kept until exit. Both benchmarks call this before their timed loops,
// so writing the graph is never measured and both decode identical bytes.
const std::string& blob() {
  static const std::string bytes = test::writeLayoutGraph(test::makeLargeLayoutGraph(40, 6, 4, 12));
  return bytes;
}

// A read-only stream over bytes that stay where they are.
class SpanBuf : public std::streambuf {
 public:
  // setg takes non-const pointers, hence the cast. Only a get area is set, so the bytes are read
  // and not written, and reading past the last one reports end of file.
  SpanBuf(const char* data, size_t size) {
    char* p = const_cast<char*>(data);
    setg(p, p, p + size);
  }

 protected:
  // A tellg arrives here as offset 0 from cur and gets gptr() - eback(). A target equal to egptr()
  // is accepted as the end position; one outside the range returns -1 and leaves the read position
  // where it was.
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    char* target = dir == std::ios_base::beg ? eback() + off : dir == std::ios_base::cur ? gptr() + off : egptr() + off;
    if (target < eback() || target > egptr()) return pos_type(off_type(-1));
    setg(eback(), target, egptr());
    return pos_type(target - eback());
  }
  // The base class version just fails, so seekg with an absolute position needs this override.
  pos_type seekpos(pos_type pos, std::ios_base::openmode mode) override {
    return seekoff(off_type(pos), std::ios_base::beg, mode);
  }
};

// The anchor: the same walk, every number appended to one array and every string's bytes to another.
class FlatDecoder {
 public:
  FlatDecoder(const std::string& bytes, std::vector<double>& numbers, std::string& text)
      : _p(bytes.data()), _numbers(numbers), _text(text) {}

  // The counts in the bytes alone steer the walk, so reads must follow the writer's order exactly:
  // one number skipped or added shifts everything after it. The vertex count comes first but is
  // used only after three more header numbers.
  void run() {
    const auto vertices = count();
    number();
    number();
    number();
    for (uint32_t i = 0; i < vertices; ++i) vertex();
    for (uint32_t n = count(); n > 0; --n) string();
    for (int t = 0; t < 3; ++t) pairsOfStringAndNumber();
    for (uint32_t n = count(); n > 0; --n) {
      string();
      for (uint32_t m = count(); m > 0; --m) {
        string();
        for (uint32_t r = count(); r > 0; --r) {
          for (uint32_t s = count(); s > 0; --s) {
            number();
            setLayout();
          }
          for (uint32_t t = count(); t > 0; --t) {
            number();
            pairs();
          }
        }
      }
    }
  }

 private:
  // Strings are not padded, so _p may be unaligned for a double; memcpy reads it anyway. Counts
  // and string lengths pass through here too and also land in _numbers.
  double number() {
    double v;
    std::memcpy(&v, _p, 8);
    _p += 8;
    _numbers.push_back(v);
    return v;
  }
  uint32_t count() { return static_cast<uint32_t>(number()); }
  // A length stored as a double, then that many raw bytes without a terminator: a 3-byte string
  // advances _p by 8 + 3 = 11.
  void string() {
    const auto n = static_cast<size_t>(number());
    _text.append(_p, n);
    _p += n;
  }
  void pairs() {
    for (uint32_t n = count(); n > 0; --n) {
      number();
      number();
    }
  }
  void pairsOfStringAndNumber() {
    for (uint32_t n = count(); n > 0; --n) {
      string();
      number();
    }
  }
  // With all lists empty this still consumes seven numbers, 56 bytes: the four leading ones and
  // three zero counts.
  void setLayout() {
    for (int i = 0; i < 4; ++i) number();
    for (uint32_t b = count(); b > 0; --b) {
      for (int i = 0; i < 4; ++i) number();
      for (uint32_t e = count(); e > 0; --e) {
        number();
        number();
        number();
      }
    }
    for (uint32_t u = count(); u > 0; --u) {
      number();
      number();
      number();
      string();
      for (uint32_t m = count(); m > 0; --m) {
        string();
        number();
        number();
      }
      number();
    }
    pairs();
  }
  void setMap() {
    for (uint32_t s = count(); s > 0; --s) {
      number();
      setLayout();
      for (uint32_t b = count(); b > 0; --b) {
        for (int i = 0; i < 4; ++i) number();
      }
    }
  }
  // The kind picks the tail of the record: 0 is followed by number pairs, any other value by a
  // string, a list of set maps and a string-to-number table.
  void vertex() {
    const uint32_t kind = count();
    number();
    string();
    number();
    setMap();
    if (kind == 0) {
      pairs();
    } else {
      string();
      for (uint32_t p = count(); p > 0; --p) setMap();
      pairsOfStringAndNumber();
    }
  }

  const char* _p;
  std::vector<double>& _numbers;
  std::string& _text;
};

void BM_LayoutGraphFlatDecode(benchmark::State& state) {
  const std::string& bytes = blob();
  std::vector<double> numbers;
  std::string text;
  // Upper bounds: a number takes 8 bytes and text cannot exceed the blob. With clear() keeping
  // capacity, the timed loop never reallocates.
  numbers.reserve(bytes.size() / 8);
  text.reserve(bytes.size());
  for (auto _ : state) {
    numbers.clear();
    text.clear();
    FlatDecoder(bytes, numbers, text).run();
    benchmark::DoNotOptimize(numbers.data());
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.counters["numbers"] = static_cast<double>(numbers.size());
}
BENCHMARK(BM_LayoutGraphFlatDecode)->Unit(benchmark::kMicrosecond);

void BM_LayoutGraphLoad(benchmark::State& state) {
  const std::string& bytes = blob();
  uint32_t vertices = 0;
  size_t descriptors = 0;
  for (auto _ : state) {
    // The graph's own resource, as the program library keeps it. Loading is measured; the graph's teardown
    // (once, at shutdown, in the engine) is not.
    auto pool = std::make_unique<boost::container::pmr::unsynchronized_pool_resource>();
    auto graph = std::make_unique<LayoutGraphData>(PmrAllocator(pool.get()));
    SpanBuf buf(bytes.data(), bytes.size());
    std::istream stream(&buf);
    // The archive is destroyed at the end of the iteration, after the pool is gone, so it is given
    // the default resource instead of the pool.
    BinaryInputArchive archive(stream, boost::container::pmr::get_default_resource());
    loadLayoutGraph(archive, *graph);
    benchmark::DoNotOptimize(graph->vertices.data());
    state.PauseTiming();
    vertices = graph->numVertices();
    // Restarted each iteration so the counter describes one graph, not a sum over iterations.
    descriptors = 0;
    for (const auto& sets : graph->vertexSets) {
      for (const auto& [level, set] : sets) descriptors += set.layout.bindingMap.size();
    }
    // The graph's memory comes from the pool, so the graph has to go first.
    graph.reset();
    pool.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.counters["vertices"] = vertices;
  state.counters["vertexDescriptors"] = static_cast<double>(descriptors);
  state.counters["blobKB"] = static_cast<double>(bytes.size()) / 1024.0;
}
BENCHMARK(BM_LayoutGraphLoad)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace render
}  // namespace qn

BENCHMARK_MAIN();
