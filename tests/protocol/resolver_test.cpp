// Host-name resolution with the lookup replaced through the test seam, so
// no test depends on a name server; "localhost" goes to the real lookup,
// which answers it from the hosts file.
#include "net/host_name_resolver.h"

#include <arpa/inet.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/socket_errors.h"
#include "port/event.h"
#include "port/ticks.h"

namespace {

// The seam's behaviour, shared with the lookup threads.
struct FakeLookup {
  // One mutex covers every field. The condition variable wakes both the blocked lookups and the
  // tests waiting for finished to catch up with calls.
  std::mutex mutex;  // guards everything below
  std::condition_variable cond;
  bool block = false;    // lookups wait until released
  int error = 0;         // non-zero: lookups fail with it
  uint32_t address = 0;  // the answer otherwise
  int calls = 0;
  int finished = 0;
  std::string lastHost;
};
// This is global because the seam takes a plain function pointer with no context.
FakeLookup g_fake;

int FakeLookupFn(const char* host, uint32_t* address) {
  std::unique_lock<std::mutex> lock(g_fake.mutex);
  // The call is counted before any blocking, so a test can see that a lookup has started while it
  // is still held.
  ++g_fake.calls;
  g_fake.lastHost = host;
  g_fake.cond.wait(lock, [] { return !g_fake.block; });
  ++g_fake.finished;
  // This wakes the tests waiting for finished to equal calls.
  g_fake.cond.notify_all();
  if (g_fake.error != 0) return g_fake.error;
  *address = g_fake.address;
  return 0;
}

class Resolver : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard<std::mutex> lock(g_fake.mutex);
    g_fake.block = false;
    g_fake.error = 0;
    g_fake.address = inet_addr("10.1.2.3");
    g_fake.calls = 0;
    g_fake.finished = 0;
    vqnet::SetHostLookupForTest(&FakeLookupFn);
  }
  void TearDown() override {
    Release();
    // Let blocked lookup threads finish before the next test changes the
    // fake.
    std::unique_lock<std::mutex> lock(g_fake.mutex);
    // The seam is removed only after every counted call has returned, which keeps a late lookup
    // thread from touching fake state that the next test resets.
    g_fake.cond.wait(lock, [] { return g_fake.finished == g_fake.calls; });
    vqnet::SetHostLookupForTest(nullptr);
  }
  static void Block() {
    std::lock_guard<std::mutex> lock(g_fake.mutex);
    g_fake.block = true;
  }
  static void Release() {
    std::lock_guard<std::mutex> lock(g_fake.mutex);
    g_fake.block = false;
    g_fake.cond.notify_all();
  }
  static int Calls() {
    std::lock_guard<std::mutex> lock(g_fake.mutex);
    return g_fake.calls;
  }
};

// Records the results a resolver reports.
class Results : public CHostNameResolver::ICallback {
 public:
  void OnResolved(uint32_t address) override { Add("resolved", address); }
  void OnTimeout() override { Add("timeout", 0); }
  void OnFailed(int error) override { Add("failed", error); }
  std::vector<std::pair<std::string, uint32_t>> Get() {
    std::lock_guard<std::mutex> lock(mutex_);
    return results_;
  }
  port::Event any{false, false};

 private:
  void Add(const char* what, uint32_t value) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      results_.emplace_back(what, value);
    }
    // Set is called outside the lock, after the result is stored, so a waiter woken by it always
    // finds that result in Get.
    any.Set();
  }
  std::mutex mutex_;  // guards results_
  std::vector<std::pair<std::string, uint32_t>> results_;
};

TEST_F(Resolver, DottedAddressNeedsNoLookup) {
  EXPECT_EQ(inet_addr("127.0.0.1"),
            ResolveHost("127.0.0.1", vqnet::kNoTimeout));
  // Through the resolver object as well.
  Results results;
  CHostNameResolver resolver;
  ASSERT_EQ(1, resolver.Start());
  ASSERT_EQ(1, resolver.Request(&results, "192.168.7.9", vqnet::kNoTimeout));
  ASSERT_TRUE(results.any.Wait(5000));
  resolver.Stop();
  ASSERT_EQ(1u, results.Get().size());
  EXPECT_EQ(inet_addr("192.168.7.9"), results.Get()[0].second);
  // A dotted address is parsed directly, so neither path reaches the lookup.
  EXPECT_EQ(0, Calls());
}

TEST_F(Resolver, NamesGoToTheLookupAndLongOnesAreCut) {
  EXPECT_EQ(inet_addr("10.1.2.3"), ResolveHost("media.example", 5000));
  const std::string longName(400, 'h');
  EXPECT_EQ(inet_addr("10.1.2.3"), ResolveHost(longName.c_str(), 5000));
  std::lock_guard<std::mutex> lock(g_fake.mutex);
  EXPECT_EQ(2, g_fake.calls);
  // The 400-character name reaches the lookup cut to kMaxHost characters.
  EXPECT_EQ(CHostNameResolver::kMaxHost, g_fake.lastHost.size());
}

TEST_F(Resolver, FailedLookupGivesNoAddress) {
  {
    std::lock_guard<std::mutex> lock(g_fake.mutex);
    g_fake.error = vqnet::kSockHostNotFound;
  }
  EXPECT_EQ(vqnet::kNoAddress, ResolveHost("nowhere.invalid", 5000));
  Results results;
  CHostNameResolver resolver;
  ASSERT_EQ(1, resolver.Start());
  ASSERT_EQ(1, resolver.Request(&results, "nowhere.invalid", 5000));
  ASSERT_TRUE(results.any.Wait(5000));
  resolver.Stop();
  const auto got = results.Get();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ("failed", got[0].first);
  // The error arrives through the uint32_t slot, hence the cast.
  EXPECT_EQ(static_cast<uint32_t>(vqnet::kSockHostNotFound), got[0].second);
}

TEST_F(Resolver, TimeOutEndsTheWaitAndDropsTheLateAnswer) {
  Block();
  const uint64_t start = port::TickCount64();
  EXPECT_EQ(vqnet::kNoAddress, ResolveHost("slow.example", 150));
  const uint64_t waited = port::TickCount64() - start;
  // The lookup is blocked, so only the 150 ms time-out can end the wait. The lower bound allows 10
  // ms of tick granularity, and the upper one only shows that the call did not hang.
  EXPECT_GE(waited, 140u);
  EXPECT_LT(waited, 3000u);

  Results results;
  CHostNameResolver resolver;
  ASSERT_EQ(1, resolver.Start());
  ASSERT_EQ(1, resolver.Request(&results, "slow.example", 100));
  ASSERT_TRUE(results.any.Wait(5000));
  Release();  // the answer now comes, after the time-out
  {
    std::unique_lock<std::mutex> lock(g_fake.mutex);
    g_fake.cond.wait(lock, [] { return g_fake.finished == g_fake.calls; });
  }
  // Once the held lookup has returned, this pause gives a late answer time to be reported; a
  // single timeout result shows that it was dropped.
  port::SleepMs(50);
  resolver.Stop();
  const auto got = results.Get();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ("timeout", got[0].first);
}

TEST_F(Resolver, ANewRequestCancelsThePendingLookup) {
  Block();
  Results results;
  CHostNameResolver resolver;
  ASSERT_EQ(1, resolver.Start());
  ASSERT_EQ(1, resolver.Request(&results, "first.example", vqnet::kNoTimeout));
  while (Calls() == 0) port::SleepMs(1);
  // The dotted second request is answered without a lookup.
  ASSERT_EQ(1, resolver.Request(&results, "10.9.9.9", vqnet::kNoTimeout));
  ASSERT_TRUE(results.any.Wait(5000));
  Release();
  {
    std::unique_lock<std::mutex> lock(g_fake.mutex);
    g_fake.cond.wait(lock, [] { return g_fake.finished == g_fake.calls; });
  }
  port::SleepMs(50);
  resolver.Stop();
  const auto got = results.Get();
  // A single result carrying the second address shows that the first request's answer was
  // discarded once it was released.
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ("resolved", got[0].first);
  EXPECT_EQ(inet_addr("10.9.9.9"), got[0].second);
}

// This is a plain test, not a fixture test, so no fake is installed and the real lookup answers.
TEST(ResolverSystem, LocalhostResolvesToLoopback) {
  const uint32_t address = ResolveHost("localhost", 5000);
  ASSERT_NE(vqnet::kNoAddress, address);
  EXPECT_EQ(127u, ntohl(address) >> 24);
}

}  // namespace
