// Initialise and uninitialise through the exports: the socket layer starts
// at the first initialise and stops at the last uninitialise, once.
#include <gtest/gtest.h>

#include "libvqprotocol.h"
#include "net/socket_layer.h"

namespace {

TEST(ProtocolLifecycle, SocketLayerFollowsTheReferenceCount) {
  const vqnet::SocketLayerCounters start = vqnet::GetSocketLayerCounters();
  ASSERT_EQ(1, VQL_Initialize());
  ASSERT_EQ(1, VQL_InitializeCore());
  vqnet::SocketLayerCounters now = vqnet::GetSocketLayerCounters();
  EXPECT_EQ(start.startups + 1, now.startups);  // the second does not restart
  EXPECT_EQ(start.comInits + 2, now.comInits);  // but each thread init counts

  VQL_Uninitialize();
  EXPECT_EQ(start.cleanups, vqnet::GetSocketLayerCounters().cleanups);
  VQL_Uninitialize();
  EXPECT_EQ(start.cleanups + 1, vqnet::GetSocketLayerCounters().cleanups);
  // Unmatched: the count stays at 0 and nothing is cleaned up twice.
  VQL_Uninitialize();
  now = vqnet::GetSocketLayerCounters();
  EXPECT_EQ(start.cleanups + 1, now.cleanups);
  EXPECT_EQ(start.comUninits + 3, now.comUninits);

  // A later initialise starts the layer again.
  ASSERT_EQ(1, VQL_Initialize());
  EXPECT_EQ(start.startups + 2, vqnet::GetSocketLayerCounters().startups);
  VQL_Uninitialize();
}

TEST(ProtocolLifecycle, FailedStartUpLeavesNothingInitialised) {
  const vqnet::SocketLayerCounters start = vqnet::GetSocketLayerCounters();
  vqnet::SetSocketLayerStartupFailureForTest(10091);
  EXPECT_EQ(0, VQL_Initialize());
  vqnet::SetSocketLayerStartupFailureForTest(0);
  vqnet::SocketLayerCounters now = vqnet::GetSocketLayerCounters();
  EXPECT_EQ(start.comInits - start.comUninits, now.comInits - now.comUninits);
  // The count was undone: the next initialise is the first again.
  ASSERT_EQ(1, VQL_Initialize());
  EXPECT_EQ(start.startups + 1, vqnet::GetSocketLayerCounters().startups);
  VQL_Uninitialize();
  EXPECT_EQ(start.cleanups + 1, vqnet::GetSocketLayerCounters().cleanups);
}

TEST(ProtocolLifecycle, NullHandlesAreIgnored) {
  VQL_DestroyRTMPClient(nullptr);
  VQL_DestroyTSSender(nullptr);
  VQL_DestroyUpgradeClient(nullptr);
  EXPECT_EQ(0, VQL_WriteTSData(nullptr, 1, nullptr, 0, nullptr, 0));
  EXPECT_EQ(0, VQL_SendUpgradeData(nullptr, nullptr, nullptr, nullptr));
}

}  // namespace
