// ALSA configurations for tests with no sound hardware: capture PCMs that
// read a raw file (48 kHz stereo S16), either through alsa-lib's file
// plugin over null, which has no clock and gives the whole buffer at once,
// or through the clocked test plugin (alsa_clock_plugin/), which captures
// in real time, overruns a reader a buffer behind and can make its reads
// late.
#ifndef KESTRIUM_TESTS_CAPTURE_ALSA_TEST_CONFIG_H_
#define KESTRIUM_TESTS_CAPTURE_ALSA_TEST_CONFIG_H_

#include <string>

namespace alsa_test {

struct ClockedInput {
  std::string infile;
  // The hardware pointer moves a period at a time, as on many cards,
  // rather than frame by frame.
  bool wholePeriods = false;
  // Every lateEvery periods, a read sleeps the next of these milliseconds
  // ("50,300": 50, then 300, then 50...) while the clock runs on.
  std::string lateMs;
  int lateEvery = 0;
};

// The body of a PCM definition ("{ type ... }"), listed under the name
// `description` when that is not empty.
std::string ClockedPcm(const ClockedInput& input,
                       const std::string& description = std::string());
std::string FilePcm(const std::string& infile,
                    const std::string& description = std::string());

// Writes dir/asound.conf (alsa-lib's own configuration, the clocked
// plugin's type, then `definitions`) and points ALSA_CONFIG_PATH at it.
void UseAlsaConfig(const std::string& dir, const std::string& definitions);

}  // namespace alsa_test

#endif  // KESTRIUM_TESTS_CAPTURE_ALSA_TEST_CONFIG_H_
