// What an RTMP server sends back to a publisher, from the end of the
// handshake on: chunks of any form, control messages and AMF0 command
// replies (refusals of the connect included). The first input byte sets how the rest is split into arrivals.
// The AMF0 reader also walks the raw bytes on its own.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rtmp/amf0.h"
#include "rtmp/rtmp_address.h"
#include "rtmp/rtmp_session.h"

namespace {

const std::vector<uint8_t>& ServerHandshake() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> b(1 + 2 * 1536, 0x5A);
    b[0] = 3;
    return b;
  }();
  return bytes;
}

void Drain(rtmp::RtmpSession* s) {
  std::vector<uint8_t> buffer;
  while (s->PopOutput(&buffer)) s->OnBufferDone(buffer.size());
  s->TakeEvents();
  s->TakeReconnectRequest();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("KESTRIUM_QUIET", "1", 1);  // diagnostics would slow every run
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t step = static_cast<size_t>(data[0]) * 8 + 1;
  ++data;
  --size;

  rtmp::RtmpAddress address;
  rtmp::ParseRtmpAddress("rtmp://127.0.0.1/live/x?k=v", &address);
  rtmp::RtmpSession session;
  session.SetAddress(address);
  // With a user name, refusals go through the authentication exchange.
  rtmp::ConnectAuth auth;
  auth.authmod = "adobe";
  auth.user = "user";
  session.SetAuth(auth);
  session.SetPassword(vqcodec::SecretText("pass"));
  session.SetVideoFormat(320, 240, 400000, 10);
  session.SetAudioFormat(48000, 2, 1024);
  session.Start(0);
  const auto& hs = ServerHandshake();
  session.OnBytes(hs.data(), hs.size());

  static const uint8_t kUnit[] = {0,    0, 0, 1, 0x67, 0x42, 0xC0, 0x1E,
                                  0xDA, 0, 0, 0, 1,    0x68, 0xCE, 0x3C,
                                  0x80, 0, 0, 1, 0x65, 0x88, 0x84};
  static const uint8_t kFrame[] = {0x21, 0x10, 0x05};
  for (size_t at = 0; at < size; at += step) {
    const size_t n = size - at < step ? size - at : step;
    const bool ok = session.OnBytes(data + at, n);
    if (session.stage() >= rtmp::RtmpStage::kStarting) {
      session.WriteData(true, kUnit, sizeof kUnit, 1);
      session.WriteData(false, kFrame, sizeof kFrame, 0);
    }
    Drain(&session);
    if (!ok) break;
  }

  rtmp::Amf0Reader find(data, size);
  rtmp::Amf0Value value;
  find.FindProperty("code", &value);
  rtmp::Amf0Reader walk(data, size);
  while (walk.SkipValue()) {
  }
  return 0;
}
