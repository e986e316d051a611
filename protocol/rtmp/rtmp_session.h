// The publishing side of an RTMP connection without the socket: the
// handshake, the command flow, metadata, sequence headers and media, all as
// bytes in and buffers out. CRTMPClient puts it on a socket; the tests feed
// it bytes directly.
//
// Every outgoing message is chunked into one buffer of its own, so a
// message is queued, sent or dropped whole and two messages never
// interleave their chunks. The buffers wait in a FIFO until the owner pops
// them for the socket; the owner reports each popped buffer back with
// OnBufferDone once the socket let go of it. Together they count against
// kSlots and kMediaBytes: media is dropped whole when fewer than
// kSlots - kMediaSlots slots remain or its bytes would pass kMediaBytes
// (video then waits for the next key frame); commands and headers always
// go out.
//
// Buffers are reused through an RtmpBufferPool: one that comes back
// through OnBufferDone (or is handed back to PopOutput) keeps its memory
// for a later message, and the worker makes the buffers of larger messages
// ahead (PrepareBuffers), so once publishing runs the writer's thread
// neither allocates nor faults in fresh pages.
#ifndef KESTRIUM_PROTOCOL_RTMP_RTMP_SESSION_H_
#define KESTRIUM_PROTOCOL_RTMP_RTMP_SESSION_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "encoding/secret_text.h"
#include "net/fifo_ring.h"
#include "port/critical_section.h"
#include "port/thread_annotations.h"
#include "rtmp/amf0.h"
#include "rtmp/rtmp_address.h"
#include "rtmp/rtmp_buffer_pool.h"
#include "rtmp/rtmp_chunk.h"
#include "rtmp/rtmp_commands.h"
#include "rtmp/rtmp_media.h"

namespace rtmp {

// Where the connection stands; the numbers are the client states callers
// see.
enum class RtmpStage : int {
  kClosed = 0,          // no connection
  kHandshake = 1,       // C0 and C1 sent, waiting for S0, S1, S2
  kConnectSent = 2,     // handshake done, connect sent
  kCreatingStream = 3,  // connect accepted; releaseStream, FCPublish,
                        // createStream sent
  kPublishSent = 4,     // stream created, publish sent
  kStarting = 5,        // publishing started, sequence headers not all sent
  kPublishing = 6,      // media flows
};

// Events the session raises from what the server sent (numbered as the
// library's event codes).
enum SessionEvent : int {
  kEventForceKeyFrame = 8,
  // Refusals of the connect command (descriptions naming "authmod=adobe").
  kEventAuthRequired = 10,
  kEventAuthFailed = 11,
  kEventNoSuchUser = 12,
  kEventConnectRejected = 13,
  kEventPublishRejected = 14,
  kEventRtmpConnected = 15,
};

// Chunk streams of the messages this client sends.
constexpr uint32_t kCsControl = 2;
constexpr uint32_t kCsCommand = 3;
constexpr uint32_t kCsVideo = 4;  // also publish and metadata
constexpr uint32_t kCsAudio = 5;
constexpr uint32_t kOutChunkSize = 16384;
constexpr size_t kHandshakeSize = 1536;

class RtmpSession {
 public:
  static constexpr size_t kSlots = 1024;
  static constexpr size_t kMediaSlots = kSlots - 64;
  // A link that stalls holds at most this much media (about 6 s at
  // 20 Mbit/s).
  static constexpr size_t kMediaBytes = 16 * 1024 * 1024;

  RtmpSession();
  RtmpSession(const RtmpSession&) = delete;
  RtmpSession& operator=(const RtmpSession&) = delete;

  void SetAddress(const RtmpAddress& address);
  // The authentication texts the connect command carries (filled by the
  // authentication exchange).
  void SetAuth(const ConnectAuth& auth);
  ConnectAuth auth() const;
  // The password the answer to a challenge is computed from. It is kept
  // here, never sent, shown or logged, and wiped when the session goes.
  void SetPassword(vqcodec::SecretText password);

  // ---- the worker's side ----
  // The TCP connection is up: resets the chunk layer and the counters,
  // queues C0 and C1 (C1 carries timeMs) and waits for the server's reply.
  void Start(uint32_t timeMs);
  // Received bytes. False on a protocol error (error() says which); the
  // owner then closes the connection.
  bool OnBytes(const uint8_t* data, size_t size);
  // The connection is gone: back to closed, the chunk layer and the
  // counters reset, queued buffers dropped. The publish record (formats,
  // parameter sets, address) stays.
  void Reset();
  // Ends publishing: FCUnPublish and deleteStream when past connect, then
  // closed.
  void Unpublish();
  // Makes the buffers a message up to the prepared room would otherwise
  // make on the writer's thread, allocating and touching them outside the
  // packet lock, so writers never wait for it. Called while the worker
  // has nothing else to do: once connected, before reading the server's
  // replies (the one that starts the publish lets the writers in) and
  // after handing written messages to the socket. Makes nothing once
  // every room has its buffer, as in a steady stream.
  void PrepareBuffers() EXCLUDES(packetLock_);

  // ---- any thread ----
  // One encoded unit: an Annex-B access unit (video) or an AAC frame with
  // or without ADTS header. key < 0 means unknown (judged from the NAL
  // types). pts is the unit's presentation time from the encoder (90 kHz),
  // or -1 when unknown. Returns 0 unless publishing has started (stages 5
  // and 6), else 1 whether or not the unit was sent.
  int WriteData(bool video, const uint8_t* data, size_t size, int key,
                int64_t pts = -1);
  // Store the format and enable the stream; past connect, publish again.
  void SetVideoFormat(int width, int height, int frameDuration,
                      int keyFrameInterval);
  void SetAudioFormat(int sampleRate, int channels, int samplesPerFrame);

  // ---- output ----
  // Moves the oldest queued buffer into *out; false when none waits. What
  // *out held before is taken back for reuse.
  bool PopOutput(std::vector<uint8_t>* out);
  bool HasOutput() const;
  // A popped buffer of this many bytes was sent, discarded or freed.
  void OnBufferDone(size_t bytes);
  // The same for the popped buffer itself, whose memory is kept for a
  // later message.
  void OnBufferDone(std::vector<uint8_t>&& buffer);
  std::vector<int> TakeEvents();
  // True once after a challenge that the refused connect did not answer
  // yet: the owner reconnects as soon as this connection ends, whatever
  // its reconnect delay, so the next connect carries the answer.
  bool TakeReconnectRequest();

  RtmpStage stage() const;
  std::string error() const;
  uint32_t streamId() const;
  size_t buffersInFlight() const;
  size_t bytesInFlight() const;
  uint64_t droppedMedia() const;
  // The memory of buffers made ahead and not taken by a message yet.
  size_t preparedBytes() const;

 private:
  // Every helper below runs under packetLock_, which the public calls take.
  void ResetLocked() REQUIRES(packetLock_);
  bool HandshakeBytes(const uint8_t* data, size_t size, size_t* used)
      REQUIRES(packetLock_);
  bool OnMessage(const RtmpMessage& m) REQUIRES(packetLock_);
  void OnCommand(const RtmpMessage& m) REQUIRES(packetLock_);
  void OnResult(Amf0Reader& r, double transaction) REQUIRES(packetLock_);
  void OnStatus(Amf0Reader& r) REQUIRES(packetLock_);
  void OnError(Amf0Reader& r) REQUIRES(packetLock_);
  // A refused connect: reads its description, computes the answer to a
  // challenge and raises the refusal's event.
  void OnRefusal(const std::string& description) REQUIRES(packetLock_);
  // Forgets a computed answer, so the next connect starts the exchange
  // again with the user name alone.
  void ForgetAnswer() REQUIRES(packetLock_);
  void SendCommand(const std::vector<uint8_t>& body, uint32_t csid, uint8_t fmt,
                   uint32_t streamId) REQUIRES(packetLock_);
  // Chunks and queues one message of `length` body bytes, which
  // write(ChunkedMessageWriter*) appends; media (droppable) is refused when
  // the slots or bytes run short. Returns whether it was queued.
  template <typename WriteBody>
  bool QueueMessage(uint8_t type, uint32_t csid, uint8_t fmt,
                    uint32_t timestamp, uint32_t streamId, size_t length,
                    bool droppable, WriteBody&& write) REQUIRES(packetLock_);
  // QueueMessage of a body in one buffer.
  bool Queue(uint8_t type, uint32_t csid, uint8_t fmt, uint32_t timestamp,
             uint32_t streamId, const std::vector<uint8_t>& body,
             bool droppable) REQUIRES(packetLock_);
  double NextTransaction() REQUIRES(packetLock_) { return ++transaction_; }
  void SendSetChunkSize(uint32_t size) REQUIRES(packetLock_);
  void SendConnect() REQUIRES(packetLock_);
  // releaseStream, FCPublish, createStream
  void SendStreamRequests() REQUIRES(packetLock_);
  void SendUnpublish() REQUIRES(packetLock_);  // FCUnPublish, deleteStream
  // Past connect: unpublishes and asks for a stream again, so the new
  // formats start a new publish.
  void PublishAgain() REQUIRES(packetLock_);
  void SendPublish() REQUIRES(packetLock_);
  void SendMetaData() REQUIRES(packetLock_);
  bool SendAvcSequenceHeader() REQUIRES(packetLock_);
  void SendAacSequenceHeader() REQUIRES(packetLock_);
  void ClearCounters() REQUIRES(packetLock_);
  // Looks for SPS and PPS in the unit; true when both are known after it.
  bool ScanParameterSets(const std::vector<NalUnit>& nals)
      REQUIRES(packetLock_);
  int WriteVideo(const uint8_t* data, size_t size, int key, int64_t pts)
      REQUIRES(packetLock_);
  int WriteAudio(const uint8_t* data, size_t size, int64_t pts)
      REQUIRES(packetLock_);
  // Before the first audio frame of a timeline: where its clock starts so
  // that it lines up with the first picture sent, by the two units'
  // presentation times. False when the frame lies wholly before that
  // picture (it is left out).
  bool PlaceFirstAudioFrame(int64_t pts) REQUIRES(packetLock_);
  void Raise(int event) REQUIRES(packetLock_) { events_.push_back(event); }
  void Enqueue(std::vector<uint8_t> buffer) REQUIRES(packetLock_);
  bool Fail(const std::string& why) REQUIRES(packetLock_);

  // Guards every field below but the two constant texts. Order: the
  // socket's locks (held by the worker in its callbacks) come before this
  // one; nothing that waits for a socket lock is called while it is held.
  mutable port::CriticalSection packetLock_;

  RtmpAddress address_ GUARDED_BY(packetLock_);
  ConnectAuth auth_ GUARDED_BY(packetLock_);
  vqcodec::SecretText password_ GUARDED_BY(packetLock_);
  // The connect under way carried an answer to a challenge.
  bool connectAnswered_ GUARDED_BY(packetLock_) = false;
  bool reconnectRequest_ GUARDED_BY(packetLock_) = false;
  const std::string title_ = "Title";
  const std::string author_ = "Author";
  VideoFormat video_ GUARDED_BY(packetLock_);
  AudioFormat audio_ GUARDED_BY(packetLock_);
  // NAL header byte included.
  std::vector<uint8_t> sps_ GUARDED_BY(packetLock_);
  std::vector<uint8_t> pps_ GUARDED_BY(packetLock_);

  RtmpStage stage_ GUARDED_BY(packetLock_) = RtmpStage::kClosed;
  // S0, S1 and S2 as they arrive.
  std::vector<uint8_t> handshake_ GUARDED_BY(packetLock_);
  ChunkReader reader_ GUARDED_BY(packetLock_);
  uint32_t outChunkSize_ GUARDED_BY(packetLock_) = kDefaultChunkSize;
  int32_t transaction_ GUARDED_BY(packetLock_) = 0;
  double connectTransaction_ GUARDED_BY(packetLock_) = -1;
  double createStreamTransaction_ GUARDED_BY(packetLock_) = -1;
  uint32_t streamId_ GUARDED_BY(packetLock_) = 1;

  // Timestamps come from frame counters: unit n is at floor(n * duration)
  // in milliseconds; the clocks hold the time of the last unit counted
  // and of the last message sent on each chunk stream, so a dropped unit
  // moves its time onto the next one that is sent.
  int64_t videoUnits_ GUARDED_BY(packetLock_) = 0;
  int64_t audioFrames_ GUARDED_BY(packetLock_) = 0;
  int64_t videoClock_ GUARDED_BY(packetLock_) = 0;
  int64_t audioClock_ GUARDED_BY(packetLock_) = 0;
  int64_t videoSentClock_ GUARDED_BY(packetLock_) = 0;
  int64_t audioSentClock_ GUARDED_BY(packetLock_) = 0;
  // A new timeline starts with a key picture; after a dropped picture,
  // video waits for the next one.
  bool videoNeedsKey_ GUARDED_BY(packetLock_) = true;
  // A picture went out on this timeline.
  bool videoStarted_ GUARDED_BY(packetLock_) = false;
  // The first picture sent on this timeline: its presentation time (90 kHz,
  // -1 unknown) and the video clock before it was counted (ms). The
  // encoders' pipelines hold pictures longer than sound, so the first audio
  // frame that follows it was captured later: its clock starts that much
  // later, or the stream would play the sound ahead of its picture.
  int64_t firstPicturePts_ GUARDED_BY(packetLock_) = -1;
  int64_t firstPictureClock_ GUARDED_BY(packetLock_) = 0;

  FifoRing<std::vector<uint8_t>> fifo_ GUARDED_BY(packetLock_){64};
  // The buffers messages are chunked into, returned and made ahead.
  RtmpBufferPool pool_ GUARDED_BY(packetLock_);
  // The NAL units of the unit being written and an audio message body,
  // kept so their memory is reused.
  std::vector<NalUnit> nals_ GUARDED_BY(packetLock_);
  std::vector<uint8_t> audioBody_ GUARDED_BY(packetLock_);
  // Queued in the FIFO, or popped and not yet done.
  size_t inFlight_ GUARDED_BY(packetLock_) = 0;
  size_t bytesInFlight_ GUARDED_BY(packetLock_) = 0;  // their bytes
  uint64_t droppedMedia_ GUARDED_BY(packetLock_) = 0;
  std::vector<int> events_ GUARDED_BY(packetLock_);
  std::string error_ GUARDED_BY(packetLock_);
};

}  // namespace rtmp

#endif  // KESTRIUM_PROTOCOL_RTMP_RTMP_SESSION_H_
