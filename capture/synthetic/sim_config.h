// The device lists of the library: by default one synthetic video device
// and one synthetic audio input; the INI file named by KESTRIUM_SIM can
// change them and inject faults (the keys are listed in libvqstream2.h).
#ifndef KESTRIUM_CAPTURE_SYNTHETIC_SIM_CONFIG_H_
#define KESTRIUM_CAPTURE_SYNTHETIC_SIM_CONFIG_H_

#include <cstdint>
#include <string>
#include <vector>

#include "libvqstream2.h"

namespace vqs {

struct PinChoice {
  bool set = false;
  int code = 0, width = 0, height = 0, duration = 0;
};

struct VideoDeviceConfig {
  std::string name;
  std::string path;
  std::string serial;
  int family = 2;
  std::vector<int> formats;                // accepted colour codes
  std::vector<std::pair<int, int>> sizes;  // empty = any size
  double driftPpm = 0;
  PinChoice pinDialog;
  // Frame times lost after a frame number, as a full delivery queue loses
  // them: (frame, count), in the order of the frames.
  std::vector<std::pair<uint32_t, uint32_t>> gaps;
  bool failOpen = false;
  bool failStart = false;
  bool failSnapshot = false;
  // Its property device's flash is blank (0xFF throughout) instead of
  // holding the small firmware image: a backup then has nothing to keep.
  bool blankFlash = false;
};

struct AudioInputConfig {
  std::string name;
  VQS_GUID guid{};
  double toneHz = 1000;
  bool failOpen = false;
  bool failStart = false;
};

struct SimConfig {
  bool failInitialize = false;
  // How many renderers may be created in all; -1 = no limit. Stands for a
  // display that runs out of resources.
  int rendererLimit = -1;
  // The synthetic devices run on one virtual time line (virtual_clock.h)
  // instead of CLOCK_MONOTONIC: for tests that must not depend on how
  // fast the machine is.
  bool virtualClock = false;
  // The real devices (V4L2 video, ALSA audio) are listed before the
  // synthetic ones. Always without a simulation file; with one only as its
  // RealDevices key says, so a test's device list never depends on the
  // machine's hardware.
  bool realVideo = false;
  bool realAudio = false;
  std::vector<VideoDeviceConfig> video;
  std::vector<AudioInputConfig> audio;
};

// Parses the simulation file text. False with *error set for a malformed
// line or value; keys it does not know are ignored.
bool ParseSimConfig(const std::string& text, SimConfig* out,
                    std::string* error);
// The configuration of KESTRIUM_SIM, or the defaults (with the real
// devices) when it is unset or empty. False when the named file cannot be read or parsed.
bool LoadSimConfig(SimConfig* out, std::string* error);

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_SYNTHETIC_SIM_CONFIG_H_
