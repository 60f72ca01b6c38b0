#pragma once
// A view whose backing layer is a CAMetalLayer, for swapchain tests. The view lives in a source of its own:
// UIKit's and QuartzCore's host layers both declare CGSize.
class CAMetalLayer;

namespace qn {
namespace test {

class TestView {
 public:
  TestView();
  ~TestView();
  TestView(const TestView&) = delete;
  TestView& operator=(const TestView&) = delete;
  void* handle() const { return _view; }
  CAMetalLayer* layer() const { return _layer; }

 private:
  void* _view{nullptr};  // a retained UIView
  CAMetalLayer* _layer{nullptr};
};

}  // namespace test
}  // namespace qn
