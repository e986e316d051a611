// CTSSender: the encoded units of a recording as an MPEG-2 transport
// stream, every 188-byte packet one UDP datagram to each destination of a
// list, in list order. Everything runs on the caller's thread (the
// encoders' threads) under the sender's lock; there is no queue and no
// thread. Each unit is built into one PES buffer that the sender keeps
// and reuses; each packet is built on the stack.
//
// The PAT and PMT go out before the first unit, of either stream, and
// again after video units 99, 199, 299 and so on.
//
// A datagram that cannot go out (no route, a full send buffer) is counted
// and dropped; it never holds up the caller or the other destinations. A
// destination that starts failing is logged once, and again when it
// recovers.
#ifndef KESTRIUM_PROTOCOL_TS_TS_SENDER_H_
#define KESTRIUM_PROTOCOL_TS_TS_SENDER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "port/mutex.h"
#include "port/thread_annotations.h"
#include "ts/udp_socket.h"

// Reads a destination list: entries "host:port" separated by ";", a
// leading "M" (a multicast mark) skipped. An empty entry, one without ":"
// or one whose host is longer than 31 characters ends the list; an entry
// whose host is no dotted IPv4 address or whose port is not 1..65535 is
// left out. Only the first 1023 characters are read: an entry that does
// not end within them is left out with a warning, never read cut short.
std::vector<CIpAddress> ParseTsDestinations(const char* list);

class CTSSender {
 public:
  CTSSender() = default;
  virtual ~CTSSender() { Close(); }
  CTSSender(const CTSSender&) = delete;
  CTSSender& operator=(const CTSSender&) = delete;

  // One socket per destination, bound to an ephemeral port; a multicast
  // destination joins its group. A destination whose socket cannot be
  // made is left out. Not concurrent with Write.
  void Open(const char* destinations, bool hasAudio);
  // One unit: video = an H.264 access unit (Annex B), else an AAC frame
  // with its ADTS header; info is the encoder's EncodedFrameInfo (PTS and
  // DTS in 90 kHz), NULL giving 0. Always 1.
  int Write(bool video, const uint8_t* data, int size, const void* info,
            int infoBytes);
  // Leaves the groups and closes the sockets. Not concurrent with Write.
  void Close();

  size_t destinationCount();
  // Datagrams that did not go out, all destinations together.
  uint64_t failedSends();

 private:
  struct Destination {
    std::unique_ptr<CUDPSocket> socket;
    uint64_t failed = 0;
    bool failing = false;  // the last datagram failed
  };

  void SendPacket(const uint8_t* packet) REQUIRES(lock_);
  // The packet writers' sink: they run only inside Write and SendTables,
  // under lock_, but take the sink as a template argument, through which
  // the lock analysis cannot follow.
  void SendUnderLock(const uint8_t* packet);
  void SendTables() REQUIRES(lock_);
  void Failed(Destination* d, int error) REQUIRES(lock_);

  // Serialises the writes of the video and audio threads, so packets of
  // the two streams never mix and the continuity counters stay in step.
  // Taken alone.
  port::Mutex lock_;
  std::vector<Destination> destinations_ GUARDED_BY(lock_);
  bool hasAudio_ GUARDED_BY(lock_) = false;
  uint64_t videoUnits_ GUARDED_BY(lock_) = 0;
  uint64_t audioFrames_ GUARDED_BY(lock_) = 0;
  uint8_t ccPat_ GUARDED_BY(lock_) = 0;
  uint8_t ccPmt_ GUARDED_BY(lock_) = 0;
  uint8_t ccVideo_ GUARDED_BY(lock_) = 0;
  uint8_t ccAudio_ GUARDED_BY(lock_) = 0;
  std::vector<uint8_t> pes_ GUARDED_BY(lock_);  // reused for every unit
};

#endif  // KESTRIUM_PROTOCOL_TS_TS_SENDER_H_
