// A source that sees both the Metal layer and UIKit's text input sees one range type, Foundation's: the two
// layers once declared a range each under the same global name, and such a source did not compile.
#include <gtest/gtest.h>

#include <type_traits>

#include "metal/MTLTypes.h"
#include "uikit/UITextInput.h"

TEST(MetalFoundationTypesTest, MetalAndUIKitShareFoundationsRange) {
  static_assert(std::is_same_v<NSRange, foundation::NSRange>, "one range type");
  const NSRange r = NSMakeRange(3, 4);
  EXPECT_EQ(r.location, 3U);
  EXPECT_EQ(foundation::NSMaxRange(r), 7U);
  EXPECT_EQ(r, foundation::NSMakeRange(3, 4));
}
