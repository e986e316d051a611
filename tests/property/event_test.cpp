// Signal-change events on the caller's eventfd: one per change, none once
// the handle is closed, and a close while another thread waits on the
// descriptor and the driver keeps changing the signal leaves both sides
// running cleanly.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "port/fd.h"
#include "sim_fixture.h"

namespace {

using property_test::False;
using property_test::Same;
using property_test::True;
using property_test::SimHandle;
using simdevice::SimFamily;
using simdevice::kSimSignalChangeEvent;

// The eventfd's count, read without waiting (0 when nothing is pending).
uint64_t Drain(int fd) {
  uint64_t count = 0;
  if (read(fd, &count, sizeof(count)) != static_cast<ssize_t>(sizeof(count)))
    return 0;
  return count;
}

simdevice::SimSignal Format(uint32_t id) {
  simdevice::SimSignal s;
  s.formatId = id;
  s.width = 1280 + id;
  return s;
}

// Waits on the event descriptor and adds up what it counted, until the
// stop descriptor is signalled.
void CountEventsUntilStopped(int fd, int stop, std::atomic<uint64_t>* seen) {
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
    if (port::RetryOnEintr([&] { return poll(fds, 2, -1); }) < 0) return;
    if (fds[0].revents & POLLIN) *seen += Drain(fd);
    if (fds[1].revents & POLLIN) return;
  }
}

class SignalEventTest : public ::testing::TestWithParam<SimFamily> {};

TEST_P(SignalEventTest, OnePerChangeAndNoneAfterClose) {
  SimHandle sim(GetParam());
  ASSERT_NE(sim.Open(), nullptr);
  port::UniqueFd fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  ASSERT_TRUE(fd);
  ASSERT_EQ(
      VQPHD_EnableEventNotify(sim.handle, kSimSignalChangeEvent, fd.Get()),
      S_OK);

  for (uint32_t id = 2; id < 7; ++id) sim.device->SetSignal(Format(id));
  Same(Drain(fd.Get()), 5u);
  // The same signal again is no change.
  sim.device->SetSignal(Format(6));
  Same(Drain(fd.Get()), 0u);
  // The handle sees the change the event announced, once.
  Same(VQPHD_IsSignalChanged(sim.handle), S_OK);
  Same(VQPHD_IsSignalChanged(sim.handle), S_FALSE);

  sim.Close();
  Same(sim.device->ActiveKsEvents(), 0u);
  Same(sim.device->ActiveFamilyRegistrations(), 0u);
  sim.device->SetSignal(Format(9));
  Same(Drain(fd.Get()), 0u);
  // The descriptor is the caller's: still open and usable.
  const uint64_t one = 1;
  Same(write(fd.Get(), &one, sizeof(one)), static_cast<ssize_t>(sizeof(one)));
  Same(Drain(fd.Get()), 1u);
}

TEST_P(SignalEventTest, CloseWhileWaitingAndChanging) {
  SimHandle sim(GetParam());
  ASSERT_NE(sim.Open(), nullptr);
  port::UniqueFd fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  port::UniqueFd stop(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  ASSERT_TRUE(fd && stop);
  ASSERT_EQ(
      VQPHD_EnableEventNotify(sim.handle, kSimSignalChangeEvent, fd.Get()),
      S_OK);

  // The waiter counts events until told to stop; the driver changes the
  // signal a bounded number of times.
  std::atomic<uint64_t> seen{0};
  std::thread waiter(CountEventsUntilStopped, fd.Get(), stop.Get(), &seen);
  std::thread driver([&] {
    for (uint32_t i = 0; i < 2000; ++i) {
      sim.device->SetSignal(Format(i % 2 == 0 ? 10 : 11));
    }
  });
  // Not an ASSERT: both threads are joined below whatever happens.
  True(testing_support::WaitUntil([&] { return seen.load() > 0; }, 10000));
  sim.Close();  // while the driver signals and the waiter waits
  Same(sim.device->ActiveKsEvents(), 0u);
  driver.join();
  const uint64_t one = 1;
  ASSERT_EQ(write(stop.Get(), &one, sizeof(one)),
            static_cast<ssize_t>(sizeof(one)));
  waiter.join();
  // Whatever was pending when the waiter stopped, nothing comes later.
  const uint64_t total = seen + Drain(fd.Get());
  EXPECT_GT(total, 0u);
  EXPECT_LE(total, 2000u);
  sim.device->SetSignal(Format(12));
  Same(Drain(fd.Get()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Families, SignalEventTest,
                         ::testing::Values(SimFamily::kHd, SimFamily::kOrdalis),
                         [](const auto& info) {
                           return std::string(
                               info.param == SimFamily::kHd ? "hd" : "pcie");
                         });

TEST(EventDisableTest, EachEnabledEventIsDisabledOnce) {
  SimHandle sim(SimFamily::kHd);
  ASSERT_NE(sim.Open(), nullptr);
  port::UniqueFd fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  ASSERT_TRUE(fd);
  // One descriptor for two types, and a refused request that must not be
  // disabled later.
  ASSERT_EQ(VQPHD_EnableEventNotify(sim.handle, 0, fd.Get()), S_OK);
  ASSERT_EQ(VQPHD_EnableEventNotify(sim.handle, 3, fd.Get()), S_OK);
  EXPECT_NE(VQPHD_EnableEventNotify(sim.handle, 1, -1), S_OK);
  Same(sim.device->ActiveKsEvents(), 2u);
  Same(sim.device->FireEvent(3), 1);
  Same(Drain(fd.Get()), 1u);
  sim.Close();
  Same(sim.device->ActiveKsEvents(), 0u);
  Same(sim.device->FireEvent(0) + sim.device->FireEvent(3), 0);
}

}  // namespace
