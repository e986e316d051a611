// The shared library as the program sees it: every export is there, and no
// other function leaks out of it.
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "libvqprotocol.h"

namespace {

const std::set<std::string> kExports = {
    "VQL_Initialize",          "VQL_InitializeCore",
    "VQL_Uninitialize",        "VQL_CreateRTMPClient",
    "VQL_DestroyRTMPClient",   "VQL_SetRTMPVideoFormat",
    "VQL_SetRTMPAudioFormat",  "VQL_SetRTMPAutoReconnect",
    "VQL_SetRTMPMetaData",     "VQL_WriteRTMPData",
    "VQL_CreateTSSender",      "VQL_WriteTSData",
    "VQL_DestroyTSSender",     "VQL_TestConnect",
    "VQL_CreateUpgradeClient", "VQL_SetUpgradeKey",
    "VQL_SendUpgradeData",     "VQL_DestroyUpgradeClient",
};

TEST(ProtocolExports, ExactlyTheFlatFunctionsAreExported) {
  REQUIRE_PROGRAM("nm");
  const auto result = testing_support::RunProcess(
      {"nm", "-D", "--defined-only", VQPROTOCOL_SO}, 30000);
  ASSERT_EQ(0, result.exitCode) << result.err;
  std::set<std::string> functions;
  std::istringstream lines(result.out);
  std::string address, type, name;
  while (lines >> address >> type >> name) {
    if (type == "T") functions.insert(name);
  }
  EXPECT_EQ(kExports, functions);
}

// The handshake's random bytes and the authentication's client challenge
// come from the kernel's generator; a tick-seeded rand would make them
// guessable, so the library takes nothing from the C library's generator.
TEST(ProtocolExports, RandomBytesComeFromTheKernel) {
  REQUIRE_PROGRAM("nm");
  const auto result = testing_support::RunProcess(
      {"nm", "-D", "--undefined-only", VQPROTOCOL_SO}, 30000);
  ASSERT_EQ(0, result.exitCode) << result.err;
  std::set<std::string> imports;
  std::istringstream lines(result.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string type, name;
    fields >> type >> name;
    imports.insert(name.substr(0, name.find('@')));
  }
  EXPECT_EQ(imports.count("getrandom"), 1u);
  for (const char* weak : {"rand", "srand", "random", "srandom", "rand_r",
                           "drand48", "srand48", "lrand48"}) {
    EXPECT_EQ(imports.count(weak), 0u) << weak;
  }
}

TEST(ProtocolExports, WorkThroughTheSharedLibrary) {
  ASSERT_EQ(1, VQL_Initialize());
  EXPECT_EQ(0, VQL_TestConnect("no scheme here", 100));
  EXPECT_EQ(0, VQL_WriteTSData(nullptr, 0, nullptr, 0, nullptr, 0));
  VQL_DestroyRTMPClient(nullptr);
  VQL_DestroyTSSender(nullptr);
  VQL_DestroyUpgradeClient(nullptr);
  VQL_Uninitialize();
}

}  // namespace
