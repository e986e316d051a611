// The RTMP chunk stream: messages cut into chunks on the way out, chunks
// joined back into messages on the way in.
#ifndef KESTRIUM_PROTOCOL_RTMP_RTMP_CHUNK_H_
#define KESTRIUM_PROTOCOL_RTMP_RTMP_CHUNK_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace rtmp {

// Chunk stream ids the basic header can carry: 2 to 65599 (0 and 1 select
// the longer basic-header forms; 2 is the control stream).
constexpr uint32_t kMinChunkStreamId = 2;
constexpr uint32_t kMaxChunkStreamId = 65599;
constexpr uint32_t kControlChunkStream = 2;
constexpr uint32_t kDefaultChunkSize = 128;
// The incoming chunk sizes a server's Set Chunk Size may choose: every
// size the 31 bits of the field carry but 0. A server cuts its chunks at
// the size it announced, so a size it may choose that the reader ignored
// would lose the reader's place in the stream. Any other value (0, or the
// reserved top bit set) is ignored and the size in force stays.
constexpr uint32_t kMinIncomingChunkSize = 1;
constexpr uint32_t kMaxIncomingChunkSize = 0x7FFFFFFF;
constexpr uint32_t kExtendedTimestamp = 0xFFFFFF;

// Message types this client writes or reads.
enum MessageType : uint8_t {
  kMsgSetChunkSize = 1,
  kMsgAbort = 2,
  kMsgAcknowledgement = 3,
  kMsgUserControl = 4,
  kMsgWindowAckSize = 5,
  kMsgSetPeerBandwidth = 6,
  kMsgAudio = 8,
  kMsgVideo = 9,
  kMsgDataAmf0 = 18,
  kMsgCommandAmf0 = 20,
};

struct ChunkHeader {
  uint8_t fmt = 0;         // header type 0 to 3
  uint8_t type = 0;        // message type
  uint32_t csid = 0;       // chunk stream id
  uint32_t timestamp = 0;  // absolute (fmt 0) or delta (fmt 1, 2)
  uint32_t streamId = 0;   // message stream id (fmt 0 only)
};

// Appends the message as chunks of at most chunkSize body bytes: the first
// with the full header of its type, each further one with a one-byte type-3
// header (plus the id bytes of a long basic header). A timestamp of
// 0xFFFFFF or more goes into an extended timestamp field, repeated after
// every continuation header as readers expect. Returns false, appending
// nothing, for a header type above 3, a chunk stream id outside 2..65599, a
// body longer than 24 bits or a chunk size of 0.
bool AppendChunkedMessage(const ChunkHeader& header, const uint8_t* body,
                          size_t length, uint32_t chunkSize,
                          std::vector<uint8_t>* out);

// AppendChunkedMessage for a body that comes in pieces, so it is cut into
// chunks as it is written instead of being gathered first: Begin writes the
// first header for a body of `length` bytes (refusing what
// AppendChunkedMessage refuses), each Append adds body bytes and puts a
// continuation header before every chunk after the first. Once the pieces
// add up to `length` the bytes are those AppendChunkedMessage writes.
class ChunkedMessageWriter {
 public:
  bool Begin(const ChunkHeader& header, size_t length, uint32_t chunkSize,
             std::vector<uint8_t>* out);
  // The room Begin reserves for a message of `length` body bytes: the
  // body, the longest first header and the longest continuation header
  // before every further chunk. A buffer that held a message of this
  // length holds the next one without growing.
  static size_t BytesFor(size_t length, uint32_t chunkSize);
  void Append(const uint8_t* data, size_t size);

 private:
  std::vector<uint8_t>* out_ = nullptr;
  uint32_t csid_ = 0;
  uint32_t timestamp_ = 0;
  bool extended_ = false;
  uint32_t chunkSize_ = 0;
  uint32_t chunkLeft_ = 0;  // bytes that still fit in the current chunk
};

// One complete incoming message.
struct RtmpMessage {
  uint32_t csid = 0;
  uint8_t type = 0;
  uint32_t streamId = 0;
  uint32_t timestamp = 0;  // absolute
  std::vector<uint8_t> body;
};

// Joins incoming chunks into messages. Bytes may arrive split anywhere.
// Everything the server sends is checked: unknown header forms, a
// continuation for a chunk stream that never had a full header, a message
// longer than kMaxMessage and too many chunk streams are protocol errors;
// after one the reader stays failed and ignores further bytes.
class ChunkReader {
 public:
  // Larger than anything a server sends to a publisher (command replies,
  // a few hundred bytes); the body grows with the bytes that arrive.
  static constexpr uint32_t kMaxMessage = 256 * 1024;
  // Servers use a handful of chunk streams.
  static constexpr size_t kMaxStreams = 64;

  // Returns false to stop reading (the owner is closing).
  using MessageHandler = std::function<bool(const RtmpMessage&)>;

  // Feeds received bytes; calls the handler once per complete message, in
  // order. Set Chunk Size (on the control chunk stream, a size from
  // kMinIncomingChunkSize to kMaxIncomingChunkSize) and Abort messages
  // take effect here, before the next chunk is read, and are also handed
  // on. Returns false on a protocol error (error() says which) or when the
  // handler returned false.
  bool Feed(const uint8_t* data, size_t length, const MessageHandler& handler);

  uint32_t chunkSize() const { return chunkSize_; }
  void SetChunkSize(uint32_t size) { chunkSize_ = size; }
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  void Reset();

 private:
  struct Stream {
    bool known = false;       // a full header was seen
    bool extended = false;    // the last header used an extended timestamp
    bool inProgress = false;  // a message is partly read
    uint8_t type = 0;
    uint32_t length = 0;
    uint32_t streamId = 0;
    uint32_t timestamp = 0;
    uint32_t delta = 0;
    std::vector<uint8_t> body;
  };

  size_t HeaderBytesNeeded() const;
  bool StartChunk();
  bool Fail(const std::string& why);
  bool Deliver(Stream* s, uint32_t csid, const MessageHandler& handler);

  uint32_t chunkSize_ = kDefaultChunkSize;
  std::unordered_map<uint32_t, Stream> streams_;
  uint8_t header_[18] = {};  // 3 basic + 11 message + 4 extended
  size_t headerFill_ = 0;
  Stream* current_ = nullptr;  // the stream whose chunk payload is read
  uint32_t currentId_ = 0;
  uint32_t chunkLeft_ = 0;  // payload bytes still to read of this chunk
  std::string error_;
};

}  // namespace rtmp

#endif  // KESTRIUM_PROTOCOL_RTMP_RTMP_CHUNK_H_
