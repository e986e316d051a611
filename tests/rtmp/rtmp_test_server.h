// The server's half of an RTMP conversation as bytes, and a reader of what
// the client queued, for tests that drive the session without a socket.
#ifndef KESTRIUM_TESTS_RTMP_RTMP_TEST_SERVER_H_
#define KESTRIUM_TESTS_RTMP_RTMP_TEST_SERVER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "rtmp/rtmp_chunk.h"
#include "rtmp/rtmp_session.h"

namespace rtmp_test {

using Bytes = std::vector<uint8_t>;

class FakeServer {
 public:
  Bytes Handshake() const;  // S0, S1, S2
  Bytes Message(uint32_t csid, uint8_t type, uint32_t streamId,
                const Bytes& body) const;
  Bytes SetChunkSize(uint32_t size);  // and cut later messages with it
  Bytes Command(uint32_t csid, uint32_t streamId, const Bytes& body) const {
    return Message(csid, rtmp::kMsgCommandAmf0, streamId, body);
  }
  static Bytes ConnectResult(double transaction);
  static Bytes CreateStreamResult(double transaction, double streamId);
  static Bytes OnStatus(const std::string& code);
  static Bytes OnBWDone();

  // Everything a server says from the handshake to "NetStream.Publish.Start"
  // to a client that publishes with transactions 1 (connect) and 4
  // (createStream); the stream id is 7. Uses short, two- and three-byte
  // basic headers, control messages and a larger chunk size.
  Bytes Conversation();

 private:
  uint32_t chunkSize_ = 128;
};

// Reads back what the session queued: the handshake buffers are counted,
// the rest is joined into messages with a chunk reader.
class ClientOutput {
 public:
  // Pops every queued buffer, reports it done, and reads it.
  void Drain(rtmp::RtmpSession* session);
  std::vector<rtmp::RtmpMessage> messages;
  std::vector<Bytes> handshake;  // C0+C1, then C2
  std::string error;             // from the chunk reader

  // The names of the command and data messages read so far.
  std::vector<std::string> Names() const;
  void Clear() { messages.clear(); }

 private:
  rtmp::ChunkReader reader_;
};

// The first AMF0 string of a message body, or "" when it has none.
std::string FirstString(const rtmp::RtmpMessage& m);

}  // namespace rtmp_test

#endif  // KESTRIUM_TESTS_RTMP_RTMP_TEST_SERVER_H_
