// The view half of TestView: a UIView whose backing layer is the test's CAMetalLayer.
#include <memory>

#include "ViewSupport.h"
#include "uikit/UIView.h"

namespace qn {
namespace test {

CAMetalLayer* makeTestLayer();
void releaseTestLayer(void* layer);

TestView::TestView() {
  _layer = makeTestLayer();
  auto* view = new UIView(CGRect{});
  view->addRef();
  view->setLayer(std::shared_ptr<void>(static_cast<void*>(_layer), releaseTestLayer));
  _view = view;
}

TestView::~TestView() { static_cast<UIView*>(_view)->release(); }

}  // namespace test
}  // namespace qn
