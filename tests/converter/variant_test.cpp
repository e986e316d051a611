// Every SIMD variant against its reference over odd widths, unaligned and
// bottom-up buffers that end at a guard page; the 3DNow! variants under an
// emulated processor that has 3DNow!.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/test_support.h"
#include "converter/cpu_features.h"
#include "variant_check.h"

namespace {

using variant_check::VariantCase;

class VariantTest : public testing::TestWithParam<VariantCase> {};

TEST_P(VariantTest, MatchesReference) {
  const VariantCase& c = GetParam();
  if (c.feature != 0 && !(colorconv::DetectCpuFeatures() & c.feature))
    GTEST_SKIP() << "this processor lacks the feature of " << c.name;
  EXPECT_EQ(variant_check::Check(c), "");
}

std::string CaseName(const testing::TestParamInfo<VariantCase>& info) {
  std::string n = info.param.name;
  n.erase(std::remove(n.begin(), n.end(), ':'), n.end());
  return n;
}

INSTANTIATE_TEST_SUITE_P(AllVariants, VariantTest,
                         testing::ValuesIn(variant_check::AllCases()),
                         CaseName);

TEST(Variant3DNowTest, MatchUnderEmulatedPhenom) {
  REQUIRE_PROGRAM("qemu-x86_64");
  const auto r = testing_support::RunProcess(
      {"qemu-x86_64", "-cpu", "phenom", KESTRIUM_3DNOW_CHECK}, 240000);
  ASSERT_FALSE(r.timedOut);
  if (r.exitCode == 77) GTEST_SKIP() << r.out;
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // The emulated processor's CPUID words decode to MMX, MMXEXT, SSE, SSE2
  // and 3DNow!.
  EXPECT_NE(r.out.find("features 31"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("checked 14 variants"), std::string::npos) << r.out;
}

}  // namespace
