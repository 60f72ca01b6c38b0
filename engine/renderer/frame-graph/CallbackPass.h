#pragma once
// A pass whose execute step is a callback over data that its setup step filled.
#include <utility>

#include "renderer/frame-graph/PassNode.h"

namespace qn {
namespace framegraph {

template <typename Data, typename ExecuteMethod>
class CallbackPass final : public Executable {
 public:
  template <typename F>
  explicit CallbackPass(F&& execute) : _execute(std::forward<F>(execute)) {}
  void execute(const PassResourceTable& resourceTable) override { _execute(_data, resourceTable); }
  Data& getData() { return _data; }
  const Data& getData() const { return _data; }

 private:
  Data _data{};
  ExecuteMethod _execute;
};

}  // namespace framegraph
}  // namespace qn
