/*
 * Builds the alsa-lib configuration text the capture tests load: PCM definition bodies for the
 * clocked kclock plugin and for alsa-lib's file plugin over null, each with an optional hint that
 * lists it under a description. It also writes an asound.conf that adds the kclock type and the
 * given definitions to the system alsa.conf, then selects that file through ALSA_CONFIG_PATH.
 */
#include "alsa_test_config.h"

#include <cstdlib>

#include "common/test_support.h"

namespace alsa_test {

namespace {

// An empty description adds no hint at all, so the PCM stays off the described device list.
std::string Hint(const std::string& description) {
  return description.empty()
             ? std::string()
             : " hint { show on description \"" + description + "\" }";
}

}  // namespace

std::string ClockedPcm(const ClockedInput& input,
                       const std::string& description) {
  std::string pcm = "{ type kclock infile \"" + input.infile + "\"";
  if (input.wholePeriods) pcm += " whole_periods yes";
  // late_every is written only together with late_ms; a lateEvery of 0 gives a plugin that is
  // never late.
  if (!input.lateMs.empty())
    pcm += " late_ms \"" + input.lateMs + "\" late_every " +
           std::to_string(input.lateEvery);
  return pcm + Hint(description) + " }";
}

std::string FilePcm(const std::string& infile, const std::string& description) {
  return "{ type file slave.pcm \"null\" file \"/dev/null\" infile \"" +
         infile + "\" format \"raw\"" + Hint(description) + " }";
}

void UseAlsaConfig(const std::string& dir, const std::string& definitions) {
  const std::string conf = dir + "/asound.conf";
  testing_support::WriteFile(
      conf, testing_support::ReadFile("/usr/share/alsa/alsa.conf") +
                "\npcm_type.kclock { lib \"" KESTRIUM_KCLOCK_PLUGIN "\" }\n" +
                definitions + "\n");
  setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
}

}  // namespace alsa_test
