// The simulation file is text from outside the library (KESTRIUM_SIM names
// any file): whatever it holds, the parser either refuses it with a reason
// or gives device lists within the documented ranges.
#include <cstddef>
#include <cstdint>
#include <string>

#include "synthetic/sim_config.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void CheckVideo(const vqs::VideoDeviceConfig& d) {
  Check(d.family >= 0 && d.family <= 4);
  Check(d.driftPpm >= -100000 && d.driftPpm <= 100000);
  for (int code : d.formats) Check(code >= 1 && code <= 8);
  for (const auto& size : d.sizes) {
    Check(size.first >= 2 && size.first <= 4096 && size.second >= 2 &&
          size.second <= 4096);
  }
  if (d.pinDialog.set) {
    Check(d.pinDialog.code >= 1 && d.pinDialog.code <= 8 &&
          d.pinDialog.duration >= 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  vqs::SimConfig config;
  config.rendererLimit = 12345;  // must stay untouched on failure
  std::string error;
  if (!vqs::ParseSimConfig(text, &config, &error)) {
    Check(!error.empty());
    Check(config.rendererLimit == 12345 && config.video.empty());
    return 0;
  }
  Check(config.rendererLimit >= -1);
  Check(config.video.size() <= 64 && config.audio.size() <= 64);
  for (const vqs::VideoDeviceConfig& d : config.video) CheckVideo(d);
  for (const vqs::AudioInputConfig& a : config.audio)
    Check(a.toneHz >= 20 && a.toneHz <= 20000);
  return 0;
}
