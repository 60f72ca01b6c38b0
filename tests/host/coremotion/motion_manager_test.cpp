// The motion manager over injected sensor values.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "coremotion/CMMotionManager.h"

using qn::IntrusivePtr;
using qn::host::MotionSensors;

// The injected values, the availability flag and the start counter live in MotionSensors and not
// in a manager, so they would carry over from test to test. Resetting on both sides gives each
// test a fresh state and leaves none behind.
class MotionTest : public ::testing::Test {
 protected:
  void SetUp() override { MotionSensors::reset(); }
  void TearDown() override { MotionSensors::reset(); }
};

TEST_F(MotionTest, AccelerometerSamplesOnlyWhileRunning) {
  IntrusivePtr<CMMotionManager> m(new CMMotionManager());
  MotionSensors::setAcceleration({0.1, -0.2, -0.98});
  EXPECT_EQ(m->accelerometerData(), nullptr);  // not started
  // The value injected before the start is delivered as the first sample, with no new injection
  // needed.
  m->startAccelerometerUpdates();
  EXPECT_TRUE(m->isAccelerometerActive());
  ASSERT_NE(m->accelerometerData(), nullptr);
  EXPECT_DOUBLE_EQ(m->accelerometerData()->acceleration().z, -0.98);
  // Kept as a plain number, because the next sample is compared with it and has to be strictly
  // later.
  double first = m->accelerometerData()->timestamp();
  MotionSensors::setAcceleration({0.5, 0.5, 0.5});
  EXPECT_DOUBLE_EQ(m->accelerometerData()->acceleration().x, 0.5);
  EXPECT_GT(m->accelerometerData()->timestamp(), first);
  m->stopAccelerometerUpdates();
  // Arrives after the stop, so it must not replace the sample already held.
  MotionSensors::setAcceleration({9, 9, 9});
  ASSERT_NE(m->accelerometerData(), nullptr);
  EXPECT_DOUBLE_EQ(m->accelerometerData()->acceleration().x, 0.5);  // the last sample taken
}

TEST_F(MotionTest, DeviceMotionCarriesUserAccelerationGravityAndRotation) {
  IntrusivePtr<CMMotionManager> m(new CMMotionManager());
  m->startDeviceMotionUpdates();
  EXPECT_EQ(m->deviceMotion(), nullptr);  // running, but no sample yet
  // The arguments are user acceleration, gravity and rotation rate, in that order. Differing
  // numbers in each show up a mix-up between them.
  MotionSensors::setDeviceMotion({0.01, 0.02, 0.03}, {0, -1, 0}, {1.5, -0.5, 0.25});
  CMDeviceMotion* dm = m->deviceMotion();
  ASSERT_NE(dm, nullptr);
  EXPECT_DOUBLE_EQ(dm->userAcceleration().y, 0.02);
  EXPECT_DOUBLE_EQ(dm->gravity().y, -1);
  EXPECT_DOUBLE_EQ(dm->rotationRate().x, 1.5);
  EXPECT_DOUBLE_EQ(dm->rotationRate().z, 0.25);
  EXPECT_EQ(m->accelerometerData(), nullptr);  // the other sensor was never started
}

TEST_F(MotionTest, StartsCountOnceAndUnavailableSensorsNeverStart) {
  IntrusivePtr<CMMotionManager> m(new CMMotionManager());
  m->startDeviceMotionUpdates();
  m->startDeviceMotionUpdates();
  // The second start finds updates already running and is not counted. A stop in between makes the
  // next start count again.
  EXPECT_EQ(MotionSensors::deviceMotionStarts(), 1u);
  m->stopDeviceMotionUpdates();
  m->startDeviceMotionUpdates();
  EXPECT_EQ(MotionSensors::deviceMotionStarts(), 2u);

  // Switched off before the second manager is created. Only device motion goes away; the
  // accelerometer stays available.
  MotionSensors::setDeviceMotionAvailable(false);
  IntrusivePtr<CMMotionManager> old(new CMMotionManager());
  EXPECT_FALSE(old->isDeviceMotionAvailable());
  EXPECT_TRUE(old->isAccelerometerAvailable());
  old->startDeviceMotionUpdates();
  EXPECT_FALSE(old->isDeviceMotionActive());
  // A sample is injected all the same, so the null below comes from the refused start and not from
  // a lack of data. The start counter also stays at 2.
  MotionSensors::setDeviceMotion({1, 1, 1}, {0, 0, -1}, {1, 1, 1});
  EXPECT_EQ(old->deviceMotion(), nullptr);
  EXPECT_EQ(MotionSensors::deviceMotionStarts(), 2u);
  EXPECT_EQ(MotionSensors::managerCount(), 2);
}

TEST_F(MotionTest, UpdateIntervalsStopAtTheHardwareLimit) {
  struct Case {
    double set;
    double read;
  };
  // Intervals of 0.01 seconds and above are read back as set. Anything shorter, zero and negative
  // values included, reads back as 0.01.
  const Case cases[] = {{1 / 60.0, 1 / 60.0}, {0.2, 0.2}, {0.01, 0.01}, {0.001, 0.01}, {0, 0.01}, {-1, 0.01}};
  IntrusivePtr<CMMotionManager> m(new CMMotionManager());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    m->setAccelerometerUpdateInterval(c.set);
    m->setDeviceMotionUpdateInterval(c.set);
    EXPECT_DOUBLE_EQ(m->accelerometerUpdateInterval(), c.read);
    EXPECT_DOUBLE_EQ(m->deviceMotionUpdateInterval(), c.read);
  }
}

TEST_F(MotionTest, SamplesFromAnotherThreadArriveWhole) {
  IntrusivePtr<CMMotionManager> m(new CMMotionManager());
  m->startAccelerometerUpdates();
  // Gives the loop below a sample to read even if the sensor thread has not run yet.
  MotionSensors::setAcceleration({0, 0, 0});
  std::atomic<bool> stop{false};
  std::thread sensor([&] {
    // All three axes carry the same number, so a sample mixed from two writes, such as x = 5 with
    // y = 6, is noticed by the reader.
    for (int i = 1; !stop && i < 200000; ++i) MotionSensors::setAcceleration({double(i), double(i), double(i)});
  });
  for (int i = 0; i < 2000; ++i) {
    // Copied into a local first, so that the three axes compared come from one read.
    CMAcceleration a = m->accelerometerData()->acceleration();
    ASSERT_EQ(a.x, a.y);
    ASSERT_EQ(a.y, a.z);
  }
  stop = true;
  // The thread uses stop by reference, so it has to end before the test returns.
  sensor.join();
}
