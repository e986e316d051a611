/*
 * Cuts outgoing messages into RTMP chunks and joins incoming chunks back into messages. On the way
 * out, Begin writes the first full header and each Append fills chunks, putting a type-3 header
 * before every further one. On the way in, Feed gathers header bytes into header_ until
 * HeaderBytesNeeded is met, then StartChunk looks up or creates the per-chunk-stream state in
 * streams_ and copies payload until the chunk ends. A finished message goes through Deliver, which
 * applies Set Chunk Size and Abort before the handler sees it. A partial header or chunk stays in
 * the reader between calls, and the first error is kept and ends all later reading.
 */
#include "rtmp/rtmp_chunk.h"

#include <algorithm>

#include "port/log.h"
#include "rtmp/rtmp_bytes.h"

namespace rtmp {

namespace {

// Ids 2 to 63 fit the first byte; 64 to 319 take a second byte of csid-64; larger ids write
// csid-64 low byte first, so csid 400 gives v=336, bytes 0x50 then 0x01.
void PutBasicHeader(uint8_t fmt, uint32_t csid, std::vector<uint8_t>* out) {
  const uint8_t top = static_cast<uint8_t>(fmt << 6);
  if (csid < 64) {
    out->push_back(static_cast<uint8_t>(top | csid));
  } else if (csid < 320) {
    out->push_back(top);
    out->push_back(static_cast<uint8_t>(csid - 64));
  } else {
    const uint32_t v = csid - 64;
    out->push_back(static_cast<uint8_t>(top | 1));
    out->push_back(static_cast<uint8_t>(v & 0xFF));
    out->push_back(static_cast<uint8_t>(v >> 8));
  }
}

// The low six bits select the form: 0 means one extra id byte, 1 means two, anything else is the
// id itself.
size_t BasicHeaderSize(uint8_t first) {
  switch (first & 0x3F) {
    case 0: return 2;
    case 1: return 3;
    default: return 1;
  }
}

// The chunk stream id of a basic header whose bytes have all arrived.
uint32_t BasicHeaderStreamId(const uint8_t* header) {
  switch (BasicHeaderSize(header[0])) {
    case 2: return 64 + header[1];
    case 3: return 64 + header[1] + (static_cast<uint32_t>(header[2]) << 8);
    default: return header[0] & 0x3F;
  }
}

// Message header bytes for fmt 0, 1, 2 and 3.
constexpr size_t kMessageHeaderSize[4] = {11, 7, 3, 0};

}  // namespace

bool ChunkedMessageWriter::Begin(const ChunkHeader& h, size_t length,
                                 uint32_t chunkSize,
                                 std::vector<uint8_t>* out) {
  if (h.fmt > 3 || h.csid < kMinChunkStreamId || h.csid > kMaxChunkStreamId ||
      length > 0xFFFFFF || chunkSize == 0) {
    return false;
  }
  // A type-3 first header has no timestamp field, so only fmt 0 to 2 can need the extended field.
  const bool extended = h.fmt <= 2 && h.timestamp >= kExtendedTimestamp;
  out->reserve(out->size() + BytesFor(length, chunkSize));

  PutBasicHeader(h.fmt, h.csid, out);
  if (h.fmt <= 2) PutBe24(extended ? kExtendedTimestamp : h.timestamp, out);
  if (h.fmt <= 1) {
    PutBe24(static_cast<uint32_t>(length), out);
    out->push_back(h.type);
  }
  if (h.fmt == 0) {  // message stream id, little-endian
    for (int i = 0; i < 4; ++i) {
      out->push_back(static_cast<uint8_t>(h.streamId >> (8 * i)));
    }
  }
  if (extended) PutBe32(h.timestamp, out);

  out_ = out;
  csid_ = h.csid;
  timestamp_ = h.timestamp;
  extended_ = extended;
  chunkSize_ = chunkSize;
  // The first chunk's header is written, so Append fills a whole chunkSize of body before the
  // first continuation header.
  chunkLeft_ = chunkSize;
  return true;
}

size_t ChunkedMessageWriter::BytesFor(size_t length, uint32_t chunkSize) {
  // 18 is 3 basic, 11 message and 4 extended bytes; each further chunk adds at most 3 plus 4.
  // Example: length 300, chunkSize 128 gives 3 chunks and 300+18+14=332.
  const size_t chunks =
      length == 0 || chunkSize == 0 ? 1 : (length + chunkSize - 1) / chunkSize;
  return length + 18 + (chunks - 1) * 7;
}

void ChunkedMessageWriter::Append(const uint8_t* data, size_t size) {
  while (size > 0) {
    // The continuation header is written only when more body bytes come, so a body ending on a
    // chunk boundary leaves no empty trailing header.
    if (chunkLeft_ == 0) {
      PutBasicHeader(3, csid_, out_);
      if (extended_) PutBe32(timestamp_, out_);
      chunkLeft_ = chunkSize_;
    }
    const size_t n = std::min<size_t>(size, chunkLeft_);
    out_->insert(out_->end(), data, data + n);
    data += n;
    size -= n;
    chunkLeft_ -= static_cast<uint32_t>(n);
  }
}

bool AppendChunkedMessage(const ChunkHeader& h, const uint8_t* body,
                          size_t length, uint32_t chunkSize,
                          std::vector<uint8_t>* out) {
  ChunkedMessageWriter writer;
  if (!writer.Begin(h, length, chunkSize, out)) return false;
  writer.Append(body, length);
  return true;
}

// ---- reader ----

void ChunkReader::Reset() {
  chunkSize_ = kDefaultChunkSize;
  streams_.clear();
  headerFill_ = 0;
  current_ = nullptr;
  currentId_ = 0;
  chunkLeft_ = 0;
  error_.clear();
}

bool ChunkReader::Fail(const std::string& why) {
  // Only the first failure is kept as the reason.
  if (error_.empty()) error_ = why;
  return false;
}

// How many header bytes this chunk needs, judged from what arrived so far.
size_t ChunkReader::HeaderBytesNeeded() const {
  // Grows as bytes arrive: first one byte for the form, then basic plus message header. For fmt 0
  // on csid 3 that is 1, then 12, then 16 when the 24-bit timestamp is 0xFFFFFF.
  if (headerFill_ == 0) return 1;
  const size_t basic = BasicHeaderSize(header_[0]);
  const uint8_t fmt = header_[0] >> 6;
  const size_t base = basic + kMessageHeaderSize[fmt];
  if (headerFill_ < base) return base;
  bool extended;
  if (fmt <= 2) {
    extended = GetBe24(header_ + basic) == kExtendedTimestamp;
  } else {
    // A type-3 header carries no timestamp, so whether 4 extended bytes follow comes from the
    // stream's last full header.
    auto it = streams_.find(BasicHeaderStreamId(header_));
    extended = it != streams_.end() && it->second.extended;
  }
  return extended ? base + 4 : base;
}

// The header is complete: set up the stream and the chunk payload to read.
bool ChunkReader::StartChunk() {
  const uint8_t fmt = header_[0] >> 6;
  const size_t basic = BasicHeaderSize(header_[0]);
  const uint32_t csid = BasicHeaderStreamId(header_);
  const uint8_t* mh = header_ + basic;

  auto it = streams_.find(csid);
  if (it == streams_.end()) {
    // A chunk stream must start with a type-0 header, which sets every field.
    if (fmt != 0) return Fail("chunk stream without a full header");
    if (streams_.size() >= kMaxStreams) return Fail("too many chunk streams");
    it = streams_.emplace(csid, Stream()).first;
  }
  Stream& s = it->second;

  if (fmt <= 2) {
    // Only a type-3 header may continue a message that is partly read.
    if (s.inProgress) return Fail("new message before the last one ended");
    uint32_t ts = GetBe24(mh);
    s.extended = ts == kExtendedTimestamp;
    if (s.extended) ts = GetBe32(mh + kMessageHeaderSize[fmt]);
    if (fmt == 0) {
      s.timestamp = ts;
      s.delta = 0;
      s.streamId = static_cast<uint32_t>(mh[7]) | (mh[8] << 8) | (mh[9] << 16) |
                   (static_cast<uint32_t>(mh[10]) << 24);
    } else {
      // Types 1 and 2 carry a delta, added to the stream's last timestamp.
      s.delta = ts;
      s.timestamp += ts;
    }
    if (fmt <= 1) {
      s.length = GetBe24(mh + 3);
      s.type = mh[6];
    }
    s.known = true;
  } else if (!s.inProgress) {
    // A type-3 header that starts a message repeats the last one.
    if (!s.known) return Fail("chunk stream without a full header");
    // Example: last timestamp 1000 and delta 40 make this message 1040.
    s.timestamp += s.delta;
  }

  if (!s.inProgress) {
    // The length is checked once, when a message starts, so the reserve below is bounded by
    // kMaxMessage.
    if (s.length > kMaxMessage) {
      port::LogDebug("NEVER-NEVER\n");
      return Fail("incoming message too long");
    }
    s.body.clear();
    s.body.reserve(s.length);
    s.inProgress = true;
  }
  current_ = &s;
  currentId_ = csid;
  // A chunk never runs past its message's end. Example: length 300 at chunk size 128 reads 128,
  // 128, then 44.
  chunkLeft_ = std::min<uint32_t>(
      s.length - static_cast<uint32_t>(s.body.size()), chunkSize_);
  return true;
}

bool ChunkReader::Deliver(Stream* s, uint32_t csid,
                          const MessageHandler& handler) {
  RtmpMessage m;
  m.csid = csid;
  m.type = s->type;
  m.streamId = s->streamId;
  m.timestamp = s->timestamp;
  // Swapping hands the body out without copying and leaves the stream ready for its next message.
  m.body.swap(s->body);
  s->inProgress = false;

  // Chunk-level control takes effect before the next chunk is read.
  if (m.type == kMsgSetChunkSize && csid == kControlChunkStream &&
      m.body.size() >= 4) {
    const uint32_t size = GetBe32(m.body.data());
    port::LogDebug("CRtmpTranServer:OnReqSetChunkSize nSize = %d\n",
                   static_cast<int>(m.body.size()));
    port::LogDebug("SetChunkSize to %d \n", static_cast<int32_t>(size));
    // A size of 0 would stall the reader: it is ignored, as is one with the
    // reserved top bit. A large size is safe: a chunk never runs past the
    // end of its message, whose length kMaxMessage bounds.
    if (size >= kMinIncomingChunkSize && size <= kMaxIncomingChunkSize) {
      chunkSize_ = size;
    }
  } else if (m.type == kMsgAbort && m.body.size() >= 4) {
    // Abort drops the partly read message of the chunk stream named in its body.
    auto it = streams_.find(GetBe32(m.body.data()));
    if (it != streams_.end() && &it->second != current_) {
      it->second.inProgress = false;
      it->second.body.clear();
    }
  }
  return handler(m);
}

bool ChunkReader::Feed(const uint8_t* data, size_t length,
                       const MessageHandler& handler) {
  if (failed()) return false;
  size_t pos = 0;
  while (pos < length || (current_ && chunkLeft_ == 0)) {
    if (!current_) {
      // Collect the header byte by byte: it is at most 18 bytes.
      while (pos < length && headerFill_ < HeaderBytesNeeded()) {
        header_[headerFill_++] = data[pos++];
      }
      // The header is incomplete: its bytes stay in header_ for the next Feed.
      if (headerFill_ < HeaderBytesNeeded()) return true;
      headerFill_ = 0;
      if (!StartChunk()) return false;
    }
    // A zero-length message gives n of 0 here and is still delivered in the same pass.
    const size_t n = std::min<size_t>(chunkLeft_, length - pos);
    current_->body.insert(current_->body.end(), data + pos, data + pos + n);
    pos += n;
    chunkLeft_ -= static_cast<uint32_t>(n);
    // The chunk continues in later bytes: current_ stays set, so the next Feed goes straight to
    // its payload.
    if (chunkLeft_ > 0) return true;
    Stream* s = current_;
    current_ = nullptr;
    // The message may span more chunks, possibly interleaved with other chunk streams; it is
    // delivered only once its body reaches the full length.
    if (s->body.size() == s->length) {
      if (!Deliver(s, currentId_, handler)) return false;
    }
  }
  return true;
}

}  // namespace rtmp
