#pragma once
// Shared by the render-graph data tests: a memory resource that counts what it hands out, blob loading and
// log capture.
#include <boost/container/pmr/global_resource.hpp>
#include <boost/container/pmr/memory_resource.hpp>
#include <cstddef>
#include <sstream>
#include <string>

#include "renderer/pipeline/custom/LayoutGraphSerialization.h"
#include "renderer/pipeline/custom/LayoutGraphTypes.h"

namespace qn {
namespace test {

// Forwards to the heap and counts bytes and blocks that are live, so a test sees where storage lands.
class CountingResource final : public boost::container::pmr::memory_resource {
 public:
  size_t liveBytes() const { return _liveBytes; }
  size_t allocations() const { return _allocations; }
  size_t liveBlocks() const { return _liveBlocks; }

 protected:
  void* do_allocate(size_t bytes, size_t alignment) override {
    _liveBytes += bytes;
    ++_allocations;
    ++_liveBlocks;
    return boost::container::pmr::new_delete_resource()->allocate(bytes, alignment);
  }
  void do_deallocate(void* p, size_t bytes, size_t alignment) override {
    _liveBytes -= bytes;
    --_liveBlocks;
    boost::container::pmr::new_delete_resource()->deallocate(p, bytes, alignment);
  }
  bool do_is_equal(const boost::container::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }

 private:
  size_t _liveBytes{0};
  size_t _allocations{0};
  size_t _liveBlocks{0};
};

// Loads a blob into g the way the factory does: an in-memory binary stream and the default resource for the
// archive's scratch string.
inline void loadBlob(const std::string& blob, render::LayoutGraphData& g) {
  std::istringstream stream(blob, std::ios::in | std::ios::binary);
  render::BinaryInputArchive archive(stream, boost::container::pmr::get_default_resource());
  loadLayoutGraph(archive, g);
}

// Runs the load and reports the error text, or "" when it succeeded.
inline std::string tryLoad(const std::string& blob, render::LayoutGraphData& g) {
  try {
    loadBlob(blob, g);
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

}  // namespace test
}  // namespace qn
