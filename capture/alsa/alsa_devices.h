// Finding ALSA capture PCMs: the inputs alsa-lib's name hints list (the
// cards' PCMs and those the configuration shows), with "default" first
// when it opens (it reaches PulseAudio or PipeWire where a desktop runs
// one). Each input gets a GUID derived from its PCM name alone, so a saved
// choice finds the same PCM after a restart.
#ifndef KESTRIUM_CAPTURE_ALSA_ALSA_DEVICES_H_
#define KESTRIUM_CAPTURE_ALSA_ALSA_DEVICES_H_

#include <string>
#include <vector>

#include "libvqstream2.h"
#include "port/mutex.h"

namespace vqs {
namespace alsa {

struct Input {
  std::string name;  // display name (UTF-8)
  std::string pcm;   // the PCM name to open
  VQS_GUID guid{};
};

// One name hint as alsa-lib gives it; absent fields are empty (an absent
// IOID means both directions).
struct Hint {
  std::string name;
  std::string desc;
  std::string ioid;
};

// The inputs among the hints: capture or both directions, not the null
// PCM, each PCM name once, in hint order; display names are the
// description's lines joined (or the PCM name), cut to 255 characters.
std::vector<Input> InputsFromHints(const std::vector<Hint>& hints);
// The stable GUID of a PCM name (a name-based UUID, version 5 layout).
VQS_GUID GuidOfName(const std::string& pcm);

// Every capture PCM of this machine, "default" first when it opens.
std::vector<Input> ListInputs();

// alsa-lib's configuration is global and not safe to read from two
// threads at once: every open and every hint list is made under this.
port::Mutex& ConfigMutex();
// Sends alsa-lib's own diagnostics to the library's log instead of the
// standard error. Called before the first alsa-lib call.
void RouteDiagnostics();

}  // namespace alsa
}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_ALSA_ALSA_DEVICES_H_
