/*
 * FakeServer produces the bytes a server would send: a fixed handshake, then messages cut into
 * chunks by the chunk size it currently holds, with AMF0 bodies for the usual replies.
 * SetChunkSize sends its message with the old size before adopting the new one, so every later
 * Message or Command is cut with the new size. Conversation resets that size and joins a whole
 * publish exchange in order. ClientOutput::Drain pops what a session queued, keeps the first two
 * buffers as handshake and joins the rest into messages through one ChunkReader that lives across
 * calls; Names reads each command or data message's first string.
 */
#include "rtmp/rtmp_test_server.h"

#include "rtmp/amf0.h"

namespace rtmp_test {

using rtmp::Amf0Writer;

Bytes FakeServer::Handshake() const {
  // One version byte followed by S1 and S2 of 1536 bytes each, 3073 bytes in all.
  Bytes out(1 + 2 * 1536);
  out[0] = 3;
  // S1 and S2 get a filler pattern; i * 7 wraps modulo 256 in the cast.
  for (size_t i = 1; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 7);
  return out;
}

Bytes FakeServer::Message(uint32_t csid, uint8_t type, uint32_t streamId,
                          const Bytes& body) const {
  rtmp::ChunkHeader h;
  // Type 0 gives each message a full header, so none depends on an earlier one on the same chunk
  // stream.
  h.fmt = 0;
  h.type = type;
  h.csid = csid;
  h.streamId = streamId;
  Bytes out;
  rtmp::AppendChunkedMessage(h, body.data(), body.size(), chunkSize_, &out);
  return out;
}

Bytes FakeServer::SetChunkSize(uint32_t size) {
  // The size goes out as four big-endian bytes, 4096 as 00 00 10 00.
  const Bytes body{static_cast<uint8_t>(size >> 24),
                   static_cast<uint8_t>(size >> 16),
                   static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
  // The message is cut before chunkSize_ changes, because the client still reads this one with the
  // old size.
  Bytes out = Message(2, rtmp::kMsgSetChunkSize, 0, body);
  chunkSize_ = size;
  return out;
}

Bytes FakeServer::ConnectResult(double transaction) {
  Bytes b;
  Amf0Writer w(&b);
  w.String("_result");
  w.Number(transaction);
  w.ObjectBegin();
  w.Property("fmsVer", std::string("FMS/3,0,1,123"));
  w.Property("capabilities", 31.0);
  w.ObjectEnd();
  w.ObjectBegin();
  w.Property("level", std::string("status"));
  w.Property("code", std::string("NetConnection.Connect.Success"));
  w.Property("description", std::string("Connection succeeded."));
  w.Property("objectEncoding", 0.0);
  w.ObjectEnd();
  return b;
}

Bytes FakeServer::CreateStreamResult(double transaction, double streamId) {
  Bytes b;
  Amf0Writer w(&b);
  w.String("_result");
  w.Number(transaction);
  w.Null();
  w.Number(streamId);
  return b;
}

Bytes FakeServer::OnStatus(const std::string& code) {
  Bytes b;
  Amf0Writer w(&b);
  w.String("onStatus");
  w.Number(0);
  w.Null();
  w.ObjectBegin();
  w.Property("level", std::string("status"));
  w.Property("code", code);
  w.Property("description", std::string("publishing"));
  w.ObjectEnd();
  return b;
}

Bytes FakeServer::OnBWDone() {
  Bytes b;
  Amf0Writer w(&b);
  w.String("onBWDone");
  w.Number(0);
  w.Null();
  return b;
}

Bytes FakeServer::Conversation() {
  // Reset first so that a second call, after an earlier SetChunkSize, again starts at 128 like a
  // fresh connection.
  chunkSize_ = 128;
  Bytes out = Handshake();
  auto add = [&out](const Bytes& b) {
    out.insert(out.end(), b.begin(), b.end());
  };
  add(Message(2, rtmp::kMsgWindowAckSize, 0, {0, 0x4C, 0x4B, 0x40}));
  add(Message(2, rtmp::kMsgSetPeerBandwidth, 0, {0, 0x4C, 0x4B, 0x40, 2}));
  add(Message(2, rtmp::kMsgUserControl, 0, {0, 0, 0, 0, 0, 0}));
  // A data message that reads like a refusal is no command.
  add(Message(70, rtmp::kMsgDataAmf0, 0, OnStatus("NetStream.Publish.Denied")));
  add(SetChunkSize(4096));
  add(Command(3, 0, ConnectResult(1)));
  // Chunk stream 400 needs the three-byte basic header; streams 2 and 3 use the one-byte form.
  add(Command(400, 0, OnBWDone()));
  add(Command(3, 0, CreateStreamResult(4, 7)));
  // Stream id 7 matches the createStream result sent just before.
  add(Command(100, 7, OnStatus("NetStream.Publish.Start")));
  return out;
}

void ClientOutput::Drain(rtmp::RtmpSession* session) {
  Bytes buffer;
  while (session->PopOutput(&buffer)) {
    // Each buffer is reported done before it is read, in the same order it was popped.
    session->OnBufferDone(buffer.size());
    // The first two buffers popped count as handshake whatever they hold; only later ones reach
    // the chunk reader.
    if (handshake.size() < 2) {
      handshake.push_back(buffer);
      continue;
    }
    if (!reader_.Feed(buffer.data(), buffer.size(),
                      [this](const rtmp::RtmpMessage& m) {
                        messages.push_back(m);
                        return true;
                      })) {
      // Only the message is kept; the loop goes on popping and reporting the remaining buffers.
      error = reader_.error();
    }
  }
}

std::string FirstString(const rtmp::RtmpMessage& m) {
  rtmp::Amf0Reader r(m.body.data(), m.body.size());
  std::string s;
  r.ReadString(&s);
  return s;
}

std::vector<std::string> ClientOutput::Names() const {
  std::vector<std::string> names;
  for (const auto& m : messages) {
    // Other message types are passed over, so names line up only with command and data messages.
    if (m.type == rtmp::kMsgCommandAmf0 || m.type == rtmp::kMsgDataAmf0) {
      names.push_back(FirstString(m));
    }
  }
  return names;
}

}  // namespace rtmp_test
