// Checks the 3DNow! variants; run under an emulated processor that has
// 3DNow! (this build's machines have none). Exit 0: all match; 1: a
// mismatch; 77: no 3DNow! here.
#include <cstdio>

#include "converter/cpu_features.h"
#include "variant_check.h"

int main() {
  const uint32_t features = colorconv::DetectCpuFeatures();
  std::printf("features %u\n", features);
  if (!(features & colorconv::CPU_3DNOW)) {
    std::printf("no 3DNow! on this processor\n");
    return 77;
  }
  int checked = 0, failed = 0;
  for (const auto& c : variant_check::AllCases()) {
    if (c.feature != colorconv::CPU_3DNOW) continue;
    ++checked;
    const std::string e = variant_check::Check(c);
    if (!e.empty()) {
      std::printf("FAIL %s\n", e.c_str());
      ++failed;
    }
  }
  std::printf("checked %d variants, %d failed\n", checked, failed);
  return failed ? 1 : 0;
}
