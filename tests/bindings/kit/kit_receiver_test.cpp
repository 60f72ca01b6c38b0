// The kit's checked receiver: a member written for the target type runs only on objects the check accepts;
// any other object gets the fallback and the member is not called.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "bindings/kit/Receiver.h"

namespace kr {
struct Base {
  virtual ~Base() = default;
};
struct Target : Base {
  int calls{0};
  std::string last;
};
struct Other : Base {};

int refusals = 0;
Target* targetOf(Base& b) {
  auto* t = dynamic_cast<Target*>(&b);
  if (t == nullptr) ++refusals;
  return t;
}
constexpr qn::kit::Receiver<Base, Target, &targetOf> onTarget{};

constexpr auto kRecord = onTarget.on(+[](Target& t, const std::string& s) {
  ++t.calls;
  t.last = s;
});
constexpr auto kLength = onTarget.on(+[](Target& t, int extra) { return static_cast<int>(t.last.size()) + extra; });
constexpr auto kId = onTarget.on(+[](Target& t) -> unsigned { return static_cast<unsigned>(t.calls); }, 0xFFFFFFFFU);

// The kit sees the adapter as a member of the stored type taking the target member's own parameters.
using RecordShape = qn::kit::MethodShape<std::remove_cv_t<decltype(kRecord)>>;
static_assert(std::is_same_v<RecordShape::Self, Base>);
static_assert(std::is_same_v<RecordShape::Params, std::tuple<const std::string&>>);
static_assert(std::is_same_v<qn::kit::Callable<std::remove_cv_t<decltype(kId)>>::Ret, unsigned>);
}  // namespace kr

namespace {

TEST(KitReceiver, TargetsRunTheMemberOthersGetTheFallback) {
  kr::refusals = 0;
  kr::Target target;
  kr::Other other;
  kr::Base& asTarget = target;
  kr::Base& asOther = other;

  kr::kRecord(asTarget, "abc");
  EXPECT_EQ(target.calls, 1);
  EXPECT_EQ(target.last, "abc");
  EXPECT_EQ(kr::kLength(asTarget, 2), 5);
  EXPECT_EQ(kr::kId(asTarget), 1U);
  EXPECT_EQ(kr::refusals, 0);

  kr::kRecord(asOther, "xyz");  // not run
  EXPECT_EQ(target.calls, 1);
  EXPECT_EQ(kr::kLength(asOther, 2), 0);         // the result type's default
  EXPECT_EQ(kr::kId(asOther), 0xFFFFFFFFU);      // the fallback given
  EXPECT_EQ(kr::refusals, 3);                    // the check ran (and reported) once per refused call
}

}  // namespace
