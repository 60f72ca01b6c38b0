// Reachability flags from interfaces, the flags-to-link table and the reference's life.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/un.h>

#include <cstring>

#include "systemconfiguration/SCNetworkReachability.h"

using namespace qn::host;

namespace {

// Single bits to be OR-ed into expected values. The tests compare whole flag words for equality,
// so a missing bit and an extra bit both fail.
constexpr SCNetworkReachabilityFlags R = kSCNetworkReachabilityFlagsReachable;
constexpr SCNetworkReachabilityFlags WWAN = kSCNetworkReachabilityFlagsIsWWAN;
constexpr SCNetworkReachabilityFlags CR = kSCNetworkReachabilityFlagsConnectionRequired;
// An address the machine itself owns must report all three bits at once. DIRECT, for a neighbour
// on the same subnet, differs from it only by the missing local-address bit.
constexpr SCNetworkReachabilityFlags LOCAL =
    R | kSCNetworkReachabilityFlagsIsLocalAddress | kSCNetworkReachabilityFlagsIsDirect;
constexpr SCNetworkReachabilityFlags DIRECT = R | kSCNetworkReachabilityFlagsIsDirect;
// Both bits are needed for a usable link. The interface tests build one with IFF_UP alone and
// expect it to give no reachability.
constexpr unsigned UP = IFF_UP | IFF_RUNNING;

sockaddr_storage address(const char* text) {
  sockaddr_storage s{};
  if (std::strchr(text, ':')) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&s);
    a->sin6_family = AF_INET6;
    EXPECT_EQ(inet_pton(AF_INET6, text, &a->sin6_addr), 1) << text;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&s);
    a->sin_family = AF_INET;
    EXPECT_EQ(inet_pton(AF_INET, text, &a->sin_addr), 1) << text;
  }
  return s;
}

NetworkInterface makeInterface(const char* name, unsigned flags, const char* addr, const char* mask) {
  NetworkInterface i;
  i.name = name;
  i.flags = flags;
  i.address = address(addr);
  i.netmask = address(mask);
  return i;
}

// The result points into the argument, so the storage must outlive its use; callers keep the
// address in a named local.
const sockaddr* sa(const sockaddr_storage& s) { return reinterpret_cast<const sockaddr*>(&s); }

class ReachabilityTest : public ::testing::Test {
 protected:
  // The interface source outlives a single test and may capture that test's locals by reference.
  // Removing it here also covers tests that a failed ASSERT ends early.
  void TearDown() override { setNetworkInterfaceSource(nullptr); }
};

}  // namespace

TEST_F(ReachabilityTest, FlagsToLinkTable) {
  struct Case {
    SCNetworkReachabilityFlags flags;
    int status;
  };
  // Reachable is required for any link: WWAN alone gives none. Off cellular, a required connection
  // also gives none unless it can start on demand or on traffic, and needing intervention cancels
  // that again. So R | CR is none, adding on-demand makes it local, and adding intervention
  // returns it to none. With WWAN set, R | CR still counts as cellular, and intervention without
  // CR does not matter.
  const Case cases[] = {
      {0, kReachabilityNone},
      {WWAN, kReachabilityNone},
      {R, kReachabilityLocal},
      {R | WWAN, kReachabilityCellular},
      {R | WWAN | CR, kReachabilityCellular},
      {R | CR, kReachabilityNone},
      {R | CR | kSCNetworkReachabilityFlagsConnectionOnDemand, kReachabilityLocal},
      {R | CR | kSCNetworkReachabilityFlagsConnectionOnTraffic, kReachabilityLocal},
      {R | CR | kSCNetworkReachabilityFlagsConnectionOnDemand | kSCNetworkReachabilityFlagsInterventionRequired,
       kReachabilityNone},
      {R | kSCNetworkReachabilityFlagsInterventionRequired, kReachabilityLocal},
      {LOCAL, kReachabilityLocal},
      {kSCNetworkReachabilityFlagsTransientConnection | R, kReachabilityLocal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(reachabilityStatusForFlags(c.flags), c.status);
  }
}

TEST_F(ReachabilityTest, FlagsFromInterfaces) {
  const NetworkInterface lo = makeInterface("lo", UP | IFF_LOOPBACK, "127.0.0.1", "255.0.0.0");
  const NetworkInterface eth = makeInterface("eth0", UP, "192.168.1.20", "255.255.255.0");
  const NetworkInterface ethDown = makeInterface("eth0", IFF_UP, "192.168.1.20", "255.255.255.0");  // up, no carrier
  // The cellular interfaces carry the same flag bits as eth0, so the WWAN bit expected for them
  // cannot come from the interface flags.
  const NetworkInterface cell = makeInterface("pdp_ip0", UP, "10.64.3.2", "255.255.255.252");
  const NetworkInterface wwan = makeInterface("wwan0", UP, "100.70.1.9", "255.255.0.0");
  const NetworkInterface v6 = makeInterface("eth1", UP, "2001:db8::5", "ffff:ffff:ffff:ffff::");
  struct Case {
    const char* what;
    std::vector<NetworkInterface> ifs;
    const char* target;
    SCNetworkReachabilityFlags flags;
  };
  const Case cases[] = {
      {"default route over ethernet", {lo, eth}, "0.0.0.0", R},
      {"default route over cellular only", {lo, cell}, "0.0.0.0", R | WWAN},
      {"cellular named wwan", {wwan}, "0.0.0.0", R | WWAN},
      {"ethernet preferred to cellular", {lo, cell, eth}, "0.0.0.0", R},
      {"link without carrier", {lo, ethDown}, "0.0.0.0", 0},
      {"loopback only", {lo}, "0.0.0.0", 0},
      {"no interfaces", {}, "0.0.0.0", 0},
      {"loopback target", {lo}, "127.0.0.1", LOCAL},
      {"loopback target without loopback", {eth}, "127.0.0.1", 0},
      {"own address", {lo, eth}, "192.168.1.20", LOCAL},
      {"neighbour on the subnet", {lo, eth}, "192.168.1.77", DIRECT},
      {"neighbour on the cellular subnet", {cell}, "10.64.3.1", DIRECT | WWAN},
      {"remote host", {lo, eth}, "93.184.216.34", R},
      {"remote host over cellular", {cell}, "93.184.216.34", R | WWAN},
      {"IPv6 target, IPv4 links only", {lo, eth}, "::", 0},
      {"IPv6 default route", {v6}, "::", R},
      {"IPv6 neighbour", {v6}, "2001:db8::9", DIRECT},
      {"IPv6 loopback without a v6 loopback", {lo, v6}, "::1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sockaddr_storage target = address(c.target);
    EXPECT_EQ(reachabilityFlagsFor(c.ifs, sa(target)), c.flags);
  }
  // A null target gives no flags even though a usable ethernet link is present.
  EXPECT_EQ(reachabilityFlagsFor({lo, eth}, nullptr), 0u);
}

// Runs against the interfaces of the machine itself, with no source installed, so it first checks
// that an IPv4 loopback is up and skips otherwise.
TEST_F(ReachabilityTest, TheMachinesLoopbackIsLocal) {
  bool haveLoopback = false;
  for (const auto& i : networkInterfaces()) {
    // Comparing with UP demands both bits, where a plain mask test would accept either. The family
    // check matters because a loopback entry may hold an IPv6 address, which could not match
    // 127.0.0.1.
    if ((i.flags & IFF_LOOPBACK) && (i.flags & UP) == UP && i.address.ss_family == AF_INET) haveLoopback = true;
  }
  if (!haveLoopback) GTEST_SKIP() << "this machine has no IPv4 loopback interface up";
  sockaddr_storage target = address("127.0.0.1");
  SCNetworkReachabilityRef ref = SCNetworkReachabilityCreateWithAddress(nullptr, sa(target));
  ASSERT_NE(ref, nullptr);
  SCNetworkReachabilityFlags flags = 0;
  EXPECT_TRUE(SCNetworkReachabilityGetFlags(ref, &flags));
  EXPECT_EQ(flags, LOCAL);
  CFRelease(ref);
}

// A socket address of another family and a null address both yield no reference, so there is
// nothing to release here. Asking a null reference for its flags reports failure through the
// return value.
TEST_F(ReachabilityTest, CreationRefusesWhatIsNotAnInternetAddress) {
  sockaddr_un local{};
  local.sun_family = AF_UNIX;
  EXPECT_EQ(SCNetworkReachabilityCreateWithAddress(nullptr, reinterpret_cast<const sockaddr*>(&local)), nullptr);
  EXPECT_EQ(SCNetworkReachabilityCreateWithAddress(nullptr, nullptr), nullptr);
  SCNetworkReachabilityFlags flags = 7;
  EXPECT_FALSE(SCNetworkReachabilityGetFlags(nullptr, &flags));
}

namespace {
// Reached through the context's info pointer by the callback and by the retain and release hooks,
// so it must stay alive until the reference has been released.
struct Observer {
  int calls = 0;
  SCNetworkReachabilityFlags last = 0;
  int retains = 0;
  int releases = 0;
};
void onChange(SCNetworkReachabilityRef, SCNetworkReachabilityFlags flags, void* info) {
  auto* o = static_cast<Observer*>(info);
  ++o->calls;
  o->last = flags;
}
}  // namespace

TEST_F(ReachabilityTest, ScheduledTargetsHearChangesAndReferencesBalance) {
  std::vector<NetworkInterface> current = {makeInterface("eth0", UP, "192.168.1.20", "255.255.255.0")};
  // Captures by reference, so assigning to current changes what the next network-change notice
  // sees without installing a new source.
  setNetworkInterfaceSource([&] { return current; });
  // Counts are checked relative to this baseline, so targets already alive do not disturb the
  // test.
  int before = reachabilityLiveTargets();
  sockaddr_in wildcard{};
  wildcard.sin_family = AF_INET;
  SCNetworkReachabilityRef ref = SCNetworkReachabilityCreateWithAddress(nullptr, reinterpret_cast<sockaddr*>(&wildcard));
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(reachabilityLiveTargets(), before + 1);

  Observer o;
  SCNetworkReachabilityContext ctx;
  ctx.info = &o;
  ctx.retain = [](const void* info) -> const void* {
    ++static_cast<Observer*>(const_cast<void*>(info))->retains;
    return info;
  };
  ctx.release = [](const void* info) { ++static_cast<Observer*>(const_cast<void*>(info))->releases; };
  ASSERT_TRUE(SCNetworkReachabilitySetCallback(ref, &onChange, &ctx));
  int loop = 0;
  reachabilityNetworkChanged();
  EXPECT_EQ(o.calls, 0);  // not scheduled
  ASSERT_TRUE(SCNetworkReachabilityScheduleWithRunLoop(ref, &loop, "kCFRunLoopDefaultMode"));
  // The first notice after scheduling calls back although the interfaces are the same as at
  // creation; later ones do so only when the flags differ from those last reported.
  reachabilityNetworkChanged();
  EXPECT_EQ(o.calls, 1);
  EXPECT_EQ(o.last, R);
  reachabilityNetworkChanged();
  EXPECT_EQ(o.calls, 1);  // nothing changed
  current = {makeInterface("pdp_ip0", UP, "10.0.0.2", "255.0.0.0")};
  reachabilityNetworkChanged();
  EXPECT_EQ(o.calls, 2);
  EXPECT_EQ(o.last, R | WWAN);
  current.clear();
  reachabilityNetworkChanged();
  EXPECT_EQ(o.last, 0u);
  EXPECT_TRUE(SCNetworkReachabilityUnscheduleFromRunLoop(ref, &loop, "kCFRunLoopDefaultMode"));
  current = {makeInterface("eth0", UP, "192.168.1.20", "255.255.255.0")};
  reachabilityNetworkChanged();
  // The three calls are ethernet, cellular and no interfaces. Ethernet's return changes the flags
  // again, but the target is unscheduled by then and stays silent.
  EXPECT_EQ(o.calls, 3);

  // The extra retain means the first release leaves the target alive and the second destroys it.
  // By then the context's info has been retained once and released once.
  EXPECT_EQ(CFRetain(ref), ref);
  CFRelease(ref);
  EXPECT_EQ(reachabilityLiveTargets(), before + 1);
  CFRelease(ref);
  EXPECT_EQ(reachabilityLiveTargets(), before);
  EXPECT_EQ(o.retains, 1);
  EXPECT_EQ(o.releases, 1);
}
