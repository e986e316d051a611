// Server addresses come from the user's settings: any text must parse to a
// sane host and port or be refused.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/server_address.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  vqnet::ServerAddress out;
  if (!vqnet::ParseServerAddress(text.c_str(), &out)) return 0;
  if (out.host.empty() || out.port == 0) abort();
  if (out.host.find('/') != std::string::npos) abort();
  if (out.host.find(':') != std::string::npos) abort();
  if (out.host.size() > vqnet::kMaxAddress) abort();
  return 0;
}
