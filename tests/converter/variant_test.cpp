// Every SIMD variant against its reference over odd widths, unaligned and
// bottom-up buffers that end at a guard page; the 3DNow! variants under an
// emulated processor that has 3DNow!.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "common/test_support.h"
#include "converter/cpu_features.h"
#include "variant_check.h"

namespace {

using variant_check::VariantCase;

class VariantTest : public testing::TestWithParam<VariantCase> {};

TEST_P(VariantTest, MatchesReference) {
  EXPECT_EQ(variant_check::Check(GetParam()), "");
}

// The variants this processor can run; the others (3DNow! on every
// processor of today) run under the emulator below instead of showing up as
// skipped tests in every run.
std::vector<VariantCase> NativeCases() {
  const uint32_t features = colorconv::DetectCpuFeatures();
  std::vector<VariantCase> cases;
  for (const VariantCase& c : variant_check::AllCases()) {
    if (c.feature == 0 || (features & c.feature)) cases.push_back(c);
  }
  return cases;
}

std::string CaseName(const testing::TestParamInfo<VariantCase>& info) {
  std::string n = info.param.name;
  n.erase(std::remove(n.begin(), n.end(), ':'), n.end());
  return n;
}

INSTANTIATE_TEST_SUITE_P(AllVariants, VariantTest,
                         testing::ValuesIn(NativeCases()), CaseName);

TEST(Variant3DNowTest, MatchUnderEmulatedPhenom) {
  REQUIRE_PROGRAM("qemu-x86_64");
  const auto r = testing_support::RunProcess(
      {"qemu-x86_64", "-cpu", "phenom", KESTRIUM_3DNOW_CHECK}, 240000);
  ASSERT_FALSE(r.timedOut);
  // 77 would mean the emulated processor has no 3DNow!: a broken emulator,
  // not a reason to skip.
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // The emulated processor's CPUID words decode to MMX, MMXEXT, SSE, SSE2
  // and 3DNow!.
  EXPECT_NE(r.out.find("features 31"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("checked 18 variants"), std::string::npos) << r.out;
}

}  // namespace
