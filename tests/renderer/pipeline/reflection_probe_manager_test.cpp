// The process-wide reflection-probe registry: lookups by id, the highest id and its in-place ordering,
// probes enabled twice.
#include <gtest/gtest.h>

#include "scene/ReflectionProbe.h"
#include "scene/ReflectionProbeManager.h"

namespace qn {
namespace {

using scene::ReflectionProbe;
using scene::ReflectionProbeManager;

class ReflectionProbeManagerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The registry outlives the test: leave it as found.
    for (ReflectionProbe* p : std::vector<ReflectionProbe*>(manager->getAllProbes())) manager->unregisterProbe(p);
  }
  ReflectionProbeManager* manager{ReflectionProbeManager::getInstance()};
};

TEST_F(ReflectionProbeManagerTest, LookupsAndTheHighestId) {
  EXPECT_EQ(manager->getMaxProbeId(), -1);
  ReflectionProbe a(3);
  ReflectionProbe b(1);
  ReflectionProbe c(2);
  ReflectionProbe sameIdAsB(1);
  a.enable();
  b.enable();
  c.enable();
  sameIdAsB.enable();
  EXPECT_EQ(manager->getProbeById(2), &c);
  EXPECT_EQ(manager->getProbeById(1), &b);  // the first registered with that id
  EXPECT_EQ(manager->getProbeById(7), nullptr);
  EXPECT_EQ(manager->getMaxProbeId(), 3);
  EXPECT_EQ(manager->getAllProbes(), (std::vector<ReflectionProbe*>{&b, &sameIdAsB, &c, &a}));
  b.disable();
  EXPECT_EQ(manager->getProbeById(1), &sameIdAsB);
}

TEST_F(ReflectionProbeManagerTest, EnabledTwiceIsListedTwiceAndDisableRemovesOne) {
  ReflectionProbe p(5);
  ReflectionProbe q(6);
  p.enable();
  q.enable();
  p.enable();
  EXPECT_EQ(manager->getAllProbes(), (std::vector<ReflectionProbe*>{&p, &q, &p}));
  p.disable();
  EXPECT_EQ(manager->getAllProbes(), (std::vector<ReflectionProbe*>{&q, &p}));
  ReflectionProbe absent(9);
  absent.disable();
  EXPECT_EQ(manager->getAllProbes().size(), 2U);
}

}  // namespace
}  // namespace qn
