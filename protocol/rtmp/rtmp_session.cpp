#include "rtmp/rtmp_session.h"

#include <algorithm>
#include <utility>

#include "encoding/random_bytes.h"
#include "port/log.h"
#include "rtmp/rtmp_auth.h"
#include "rtmp/rtmp_bytes.h"

namespace rtmp {

namespace {

// floor(n * duration / divisor) - floor((n - 1) * duration / divisor),
// truncating toward zero as the counters always did: the first unit gets
// one whole duration.
int64_t CounterDelta(int64_t n, int64_t duration, int64_t divisor) {
  return n * duration / divisor - (n - 1) * duration / divisor;
}

}  // namespace

RtmpSession::RtmpSession() {
  CVQAutoLock lock(packetLock_);
  // A picture of a few slices with its SEI and parameter sets splits
  // without growing the list on the writer's thread.
  nals_.reserve(32);
}

void RtmpSession::SetAddress(const RtmpAddress& address) {
  CVQAutoLock lock(packetLock_);
  address_ = address;
}

void RtmpSession::SetAuth(const ConnectAuth& auth) {
  CVQAutoLock lock(packetLock_);
  auth_ = auth;
}

ConnectAuth RtmpSession::auth() const {
  CVQAutoLock lock(packetLock_);
  return auth_;
}

void RtmpSession::SetPassword(vqcodec::SecretText password) {
  CVQAutoLock lock(packetLock_);
  password_ = std::move(password);
}

bool RtmpSession::TakeReconnectRequest() {
  CVQAutoLock lock(packetLock_);
  return std::exchange(reconnectRequest_, false);
}

RtmpStage RtmpSession::stage() const {
  CVQAutoLock lock(packetLock_);
  return stage_;
}

std::string RtmpSession::error() const {
  CVQAutoLock lock(packetLock_);
  return error_;
}

uint32_t RtmpSession::streamId() const {
  CVQAutoLock lock(packetLock_);
  return streamId_;
}

size_t RtmpSession::buffersInFlight() const {
  CVQAutoLock lock(packetLock_);
  return inFlight_;
}

uint64_t RtmpSession::droppedMedia() const {
  CVQAutoLock lock(packetLock_);
  return droppedMedia_;
}

std::vector<int> RtmpSession::TakeEvents() {
  CVQAutoLock lock(packetLock_);
  std::vector<int> out;
  out.swap(events_);
  return out;
}

bool RtmpSession::PopOutput(std::vector<uint8_t>* out) {
  std::vector<uint8_t> old;  // what is not kept goes after the lock
  CVQAutoLock lock(packetLock_);
  if (fifo_.empty()) return false;
  old.swap(*out);
  pool_.Recycle(&old);
  *out = fifo_.pop_front();
  return true;
}

bool RtmpSession::HasOutput() const {
  CVQAutoLock lock(packetLock_);
  return !fifo_.empty();
}

void RtmpSession::OnBufferDone(size_t bytes) {
  CVQAutoLock lock(packetLock_);
  if (inFlight_ > 0) --inFlight_;
  bytesInFlight_ -= std::min(bytesInFlight_, bytes);
}

void RtmpSession::OnBufferDone(std::vector<uint8_t>&& buffer) {
  std::vector<uint8_t> done(std::move(buffer));  // freed after the lock
  CVQAutoLock lock(packetLock_);
  if (inFlight_ > 0) --inFlight_;
  bytesInFlight_ -= std::min(bytesInFlight_, done.size());
  pool_.Recycle(&done);
}

size_t RtmpSession::bytesInFlight() const {
  CVQAutoLock lock(packetLock_);
  return bytesInFlight_;
}

size_t RtmpSession::preparedBytes() const {
  CVQAutoLock lock(packetLock_);
  return pool_.preparedBytes();
}

void RtmpSession::Enqueue(std::vector<uint8_t> buffer) {
  ++inFlight_;
  bytesInFlight_ += buffer.size();
  fifo_.push_back(std::move(buffer));
}

void RtmpSession::PrepareBuffers() {
  std::vector<RtmpBufferPool::Buffer> unwanted;  // freed after the lock
  for (size_t made = 0; made < RtmpBufferPool::kPreparedBuffers; ++made) {
    size_t room = 0;
    {
      CVQAutoLock lock(packetLock_);
      room = pool_.NextRoom(&unwanted);
    }
    if (room == 0) return;
    // Outside the lock: a writer goes on meanwhile, and the buffer's pages
    // fault in on this thread, not under a writer.
    RtmpBufferPool::Buffer buffer = RtmpBufferPool::MakeTouched(room);
    CVQAutoLock lock(packetLock_);
    pool_.AddPrepared(std::move(buffer));
  }
}

bool RtmpSession::Fail(const std::string& why) {
  if (error_.empty()) error_ = why;
  port::LogInfo("rtmp: protocol error: %s\n", why.c_str());
  return false;
}

void RtmpSession::ClearCounters() {
  videoUnits_ = audioFrames_ = 0;
  videoClock_ = audioClock_ = 0;
  videoSentClock_ = audioSentClock_ = 0;
  videoNeedsKey_ = true;
  videoStarted_ = false;
  firstPicturePts_ = -1;
  firstPictureClock_ = 0;
}

void RtmpSession::ResetLocked() {
  stage_ = RtmpStage::kClosed;
  handshake_.clear();
  reader_.Reset();
  outChunkSize_ = kDefaultChunkSize;
  transaction_ = 0;
  connectTransaction_ = createStreamTransaction_ = -1;
  ClearCounters();
  reconnectRequest_ = false;
  connectAnswered_ = false;
  inFlight_ -= std::min(inFlight_, fifo_.size());
  while (!fifo_.empty()) {
    std::vector<uint8_t> buffer = fifo_.pop_front();
    bytesInFlight_ -= std::min(bytesInFlight_, buffer.size());
    pool_.Recycle(&buffer);
  }
  error_.clear();
}

void RtmpSession::Reset() {
  CVQAutoLock lock(packetLock_);
  ResetLocked();
}

// ---- output ----

template <typename WriteBody>
bool RtmpSession::QueueMessage(uint8_t type, uint32_t csid, uint8_t fmt,
                               uint32_t timestamp, uint32_t streamId,
                               size_t length, bool droppable,
                               WriteBody&& write) {
  if (droppable &&
      (inFlight_ >= kMediaSlots || bytesInFlight_ + length > kMediaBytes)) {
    ++droppedMedia_;
    return false;
  }
  ChunkHeader h;
  h.fmt = fmt;
  h.type = type;
  h.csid = csid;
  h.timestamp = timestamp;
  h.streamId = streamId;
  // Asked for exactly what Begin reserves, so the buffer of an earlier
  // message of this length fits: one a little short would send the message
  // to a larger buffer (a key picture's) and leave the next large message
  // to grow one on this thread.
  const size_t room = ChunkedMessageWriter::BytesFor(length, outChunkSize_);
  std::vector<uint8_t> buffer = pool_.Take(room);
  ChunkedMessageWriter writer;
  if (!writer.Begin(h, length, outChunkSize_, &buffer)) {
    port::LogError("SendError -- rtmp\n");
    return false;
  }
  write(&writer);
  Enqueue(std::move(buffer));
  return true;
}

bool RtmpSession::Queue(uint8_t type, uint32_t csid, uint8_t fmt,
                        uint32_t timestamp, uint32_t streamId,
                        const std::vector<uint8_t>& body, bool droppable) {
  return QueueMessage(type, csid, fmt, timestamp, streamId, body.size(),
                      droppable, [&body](ChunkedMessageWriter* w) {
                        w->Append(body.data(), body.size());
                      });
}

void RtmpSession::SendCommand(const std::vector<uint8_t>& body, uint32_t csid,
                              uint8_t fmt, uint32_t streamId) {
  Queue(kMsgCommandAmf0, csid, fmt, 0, streamId, body, false);
}

void RtmpSession::SendSetChunkSize(uint32_t size) {
  std::vector<uint8_t> body;
  PutBe32(size & 0x7FFFFFFF, &body);  // the top bit is reserved
  // Written with the size in force; the new size applies after it.
  Queue(kMsgSetChunkSize, kCsControl, 0, 0, 0, body, false);
  outChunkSize_ = size;
}

void RtmpSession::SendConnect() {
  connectTransaction_ = NextTransaction();
  connectAnswered_ = !auth_.Query().empty() && !auth_.response.empty();
  SendCommand(BuildConnect(connectTransaction_, address_, auth_.Query()),
              kCsCommand, 0, 0);
}

void RtmpSession::SendStreamRequests() {
  port::LogDebug("CRTMPClient::SendReleaseStream \n");
  SendCommand(
      BuildStreamCommand("releaseStream", NextTransaction(), address_.stream),
      kCsCommand, 1, 0);
  SendCommand(
      BuildStreamCommand("FCPublish", NextTransaction(), address_.stream),
      kCsCommand, 1, 0);
  createStreamTransaction_ = NextTransaction();
  SendCommand(BuildCreateStream(createStreamTransaction_), kCsCommand, 1, 0);
}

void RtmpSession::SendUnpublish() {
  SendCommand(
      BuildStreamCommand("FCUnPublish", NextTransaction(), address_.stream),
      kCsCommand, 1, 0);
  SendCommand(BuildDeleteStream(NextTransaction(), streamId_), kCsCommand, 1,
              0);
}

void RtmpSession::SendPublish() {
  SendCommand(BuildPublish(NextTransaction(), address_.stream), kCsVideo, 0,
              streamId_);
}

void RtmpSession::SendMetaData() {
  Queue(kMsgDataAmf0, kCsVideo, 0, 0, streamId_,
        BuildMetaData(address_.stream, title_, author_, video_, audio_), false);
}

bool RtmpSession::SendAvcSequenceHeader() {
  std::vector<uint8_t> body;
  if (!BuildAvcSequenceHeader(sps_, pps_, &body)) return false;
  Queue(kMsgVideo, kCsVideo, 0, 0, streamId_, body, false);
  return true;
}

void RtmpSession::SendAacSequenceHeader() {
  Queue(kMsgAudio, kCsAudio, 0, 0, streamId_,
        BuildAacSequenceHeader(audio_.sampleRate, audio_.channels), false);
}

// ---- input ----

void RtmpSession::Start(uint32_t timeMs) {
  CVQAutoLock lock(packetLock_);
  ResetLocked();
  std::vector<uint8_t> c0c1(1 + kHandshakeSize);
  c0c1[0] = 3;
  for (int i = 0; i < 4; ++i) {
    c0c1[1 + i] = static_cast<uint8_t>(timeMs >> (8 * i));
  }
  // Bytes 5 to 8 stay zero; the rest comes from the system's generator.
  vqcodec::FillRandom(c0c1.data() + 9, c0c1.size() - 9);
  Enqueue(std::move(c0c1));
  handshake_.reserve(1 + 2 * kHandshakeSize);
  stage_ = RtmpStage::kHandshake;
}

bool RtmpSession::HandshakeBytes(const uint8_t* data, size_t size,
                                 size_t* used) {
  const size_t want = 1 + 2 * kHandshakeSize;
  const size_t n = std::min(size, want - handshake_.size());
  handshake_.insert(handshake_.end(), data, data + n);
  *used = n;
  if (handshake_.size() >= 1 && handshake_[0] != 3) {
    return Fail("handshake: server version is not 3");
  }
  if (handshake_.size() < want) return true;
  // C2 echoes S1. S2 is not checked: servers fill it in many ways.
  Enqueue(std::vector<uint8_t>(handshake_.begin() + 1,
                               handshake_.begin() + 1 + kHandshakeSize));
  handshake_.clear();
  handshake_.shrink_to_fit();
  stage_ = RtmpStage::kConnectSent;
  SendSetChunkSize(kOutChunkSize);
  SendConnect();
  return true;
}

bool RtmpSession::OnBytes(const uint8_t* data, size_t size) {
  CVQAutoLock lock(packetLock_);
  if (!error_.empty()) return false;
  if (stage_ == RtmpStage::kClosed) return true;  // late bytes of a closed link
  if (stage_ == RtmpStage::kHandshake) {
    size_t used = 0;
    if (!HandshakeBytes(data, size, &used)) return false;
    data += used;
    size -= used;
    if (size == 0) return true;
  }
  // The reader calls back inside this call, under the lock taken above.
  const bool ok = reader_.Feed(
      data, size, [this](const RtmpMessage& m) REQUIRES(packetLock_) {
        return OnMessage(m);
      });
  if (!ok && error_.empty()) {
    return Fail(reader_.failed() ? reader_.error() : "reply not understood");
  }
  return ok;
}

bool RtmpSession::OnMessage(const RtmpMessage& m) {
  // Only command messages are read as commands; acknowledgements, window
  // sizes and user-control messages need no answer from a publisher.
  if (m.type == kMsgCommandAmf0) OnCommand(m);
  return error_.empty();
}

void RtmpSession::OnCommand(const RtmpMessage& m) {
  Amf0Reader r(m.body.data(), m.body.size());
  std::string name;
  if (!r.ReadString(&name)) return;
  double transaction = 0;
  r.ReadNumber(&transaction);  // optional for onStatus-style notices
  if (name == "_result") {
    OnResult(r, transaction);
  } else if (name == "_error") {
    OnError(r);
  } else if (name == "onStatus") {
    OnStatus(r);
  } else if (name == "forceKeyFrame") {
    Raise(kEventForceKeyFrame);
  } else if (name == "onBWDone") {
    SendCommand(BuildCheckBw(NextTransaction()), kCsCommand, 0, 0);
  }
}

void RtmpSession::OnResult(Amf0Reader& r, double transaction) {
  if (transaction == connectTransaction_ && stage_ == RtmpStage::kConnectSent) {
    stage_ = RtmpStage::kCreatingStream;
    Raise(kEventRtmpConnected);
    SendStreamRequests();
  } else if (transaction == createStreamTransaction_ &&
             stage_ == RtmpStage::kCreatingStream) {
    stage_ = RtmpStage::kPublishSent;
    // The reply is: command object (null), stream id.
    double id = 0;
    if (r.SkipValue() && r.ReadNumber(&id) && id >= 1 && id <= 0xFFFFFFFF) {
      streamId_ = static_cast<uint32_t>(id);
    }
    SendPublish();
  }
}

void RtmpSession::OnStatus(Amf0Reader& r) {
  r.SkipValue();  // the command object (null)
  Amf0Value code;
  if (!r.FindProperty("code", &code) || code.marker != kAmf0String) return;
  if (code.text == "NetStream.Publish.Start" ||
      code.text == "NetStream.Play.Start") {
    if (stage_ != RtmpStage::kPublishSent) return;
    ClearCounters();
    SendMetaData();
    bool ok = true;
    if (video_.enabled) ok = SendAvcSequenceHeader();
    if (audio_.enabled) SendAacSequenceHeader();
    stage_ = ok ? RtmpStage::kPublishing : RtmpStage::kStarting;
  } else if (code.text == "NetStream.Publish.Rejected" ||
             code.text == "NetStream.Publish.Denied") {
    Raise(kEventPublishRejected);
  }
}

void RtmpSession::OnError(Amf0Reader& r) {
  // A refused connect is where the authentication exchange hooks in; other
  // errors need no answer: the server closes and the owner's reconnect
  // policy applies.
  r.SkipValue();  // the command object (null)
  Amf0Value code, description;
  Amf0Reader copy = r;
  if (!r.FindProperty("code", &code) || code.marker != kAmf0String) return;
  if (!copy.FindProperty("description", &description) ||
      (description.marker != kAmf0String &&
       description.marker != kAmf0LongString)) {
    description.text.clear();
  }
  // The server's texts are shown cut short; they hold nothing of ours
  // (the challenge values are the server's own).
  port::LogInfo("rtmp: server error %.64s: %.160s\n", code.text.c_str(),
                description.text.c_str());
  if (code.text == "NetConnection.Connect.Rejected" &&
      stage_ == RtmpStage::kConnectSent) {
    OnRefusal(description.text);
  }
}

void RtmpSession::ForgetAnswer() {
  auth_.clientChallenge.clear();
  auth_.response.clear();
  auth_.opaque.clear();
}

void RtmpSession::OnRefusal(const std::string& description) {
  AuthChallenge challenge;
  switch (ReadRefusal(description, &challenge)) {
    case Refusal::kNone: return;
    case Refusal::kLlnw:
      auth_.authmod = "llnw";  // named only: this mode is not answered
      return;
    case Refusal::kAuthRequired:
      auth_.authmod = "adobe";
      Raise(kEventAuthRequired);
      return;
    case Refusal::kChallenge: {
      auth_.authmod = "adobe";
      // Without a user name no connect can carry an answer (the query
      // names the user): the challenge cannot be met, and a connect at
      // once would only draw the same challenge again.
      if (auth_.user.empty()) {
        ForgetAnswer();
        Raise(kEventAuthFailed);
        return;
      }
      uint8_t bytes[4];
      vqcodec::FillRandom(bytes, sizeof bytes);
      AuthAnswer answer =
          ComputeAdobeAnswer(auth_.user, password_, challenge, bytes);
      auth_.clientChallenge = std::move(answer.clientChallenge);
      auth_.response = std::move(answer.response);
      auth_.opaque = challenge.hasOpaque ? challenge.opaque : std::string();
      if (!connectAnswered_) {
        reconnectRequest_ = true;
        return;
      }
      // A challenge to a connect that already carried an answer: the
      // server took the answer for a wrong one, and the user hears so as
      // after any refused answer. The next attempt, which answers this
      // challenge, is not hurried: it keeps the reconnect delay (none
      // without one), so a server that challenges every answer cannot
      // drive a loop of connects.
      Raise(kEventAuthFailed);
      return;
    }
    case Refusal::kAuthFailed:
      auth_.authmod = "adobe";
      // The answer may only be stale (a server that restarted forgot its
      // challenge): the next attempt asks for a fresh one.
      ForgetAnswer();
      Raise(kEventAuthFailed);
      return;
    case Refusal::kNoSuchUser:
      auth_.authmod = "adobe";
      ForgetAnswer();
      Raise(kEventNoSuchUser);
      return;
    case Refusal::kRejected:
      auth_.authmod = "adobe";
      Raise(kEventConnectRejected);
      return;
  }
}

// ---- media ----

bool RtmpSession::ScanParameterSets(const std::vector<NalUnit>& nals) {
  for (const NalUnit& n : nals) {
    if (n.type() == kNalSps && sps_.empty())
      sps_.assign(n.data, n.data + n.size);
    if (n.type() == kNalPps && pps_.empty())
      pps_.assign(n.data, n.data + n.size);
  }
  return !sps_.empty() && !pps_.empty();
}

int RtmpSession::WriteData(bool video, const uint8_t* data, size_t size,
                           int key, int64_t pts) {
  CVQAutoLock lock(packetLock_);
  if (stage_ != RtmpStage::kStarting && stage_ != RtmpStage::kPublishing) {
    return 0;
  }
  if (data == nullptr || size == 0) return 1;
  return video ? WriteVideo(data, size, key, pts) : WriteAudio(data, size, pts);
}

int RtmpSession::WriteVideo(const uint8_t* data, size_t size, int key,
                            int64_t pts) {
  if (!video_.enabled || size < 3 || data[0] != 0 || data[1] != 0) return 1;
  SplitAnnexB(data, size, &nals_);
  const std::vector<NalUnit>& nals = nals_;
  if (sps_.empty() || pps_.empty()) {
    if (!ScanParameterSets(nals)) return 1;  // nothing decodable before them
    if (stage_ == RtmpStage::kStarting && SendAvcSequenceHeader()) {
      ClearCounters();
      stage_ = RtmpStage::kPublishing;
    }
  }
  if (stage_ != RtmpStage::kPublishing) return 1;

  bool isKey = key > 0;
  if (key < 0) {
    isKey = false;
    for (const NalUnit& n : nals) isKey = isKey || n.type() == kNalIdr;
  }
  ++videoUnits_;
  const int64_t clockBefore = videoClock_;
  videoClock_ += CounterDelta(videoUnits_ - 1, video_.frameDuration, 10000);
  if (videoNeedsKey_ && !isKey) {
    ++droppedMedia_;
    return 1;
  }
  const size_t length = VideoBodySize(nals);
  if (length == 0) return 1;
  const uint32_t delta = static_cast<uint32_t>(videoClock_ - videoSentClock_);
  // Chunked straight from the access unit: the picture is copied once.
  if (QueueMessage(kMsgVideo, kCsVideo, 1, delta, streamId_, length, true,
                   [units = &nals, isKey](ChunkedMessageWriter* w) {
                     WriteVideoBody(*units, isKey,
                                    [w](const uint8_t* data, size_t size) {
                                      w->Append(data, size);
                                    });
                   })) {
    videoSentClock_ = videoClock_;
    videoNeedsKey_ = false;
    if (!videoStarted_) {
      firstPicturePts_ = pts;
      firstPictureClock_ = clockBefore;
    }
    videoStarted_ = true;
  } else {
    // Later pictures refer to this one; only a key picture can follow.
    videoNeedsKey_ = true;
  }
  return 1;
}

bool RtmpSession::PlaceFirstAudioFrame(int64_t pts) {
  if (firstPicturePts_ < 0 || pts < 0) return true;  // counters alone
  const int64_t frameTicks =
      int64_t{audio_.samplesPerFrame} * 90000 / audio_.sampleRate;
  if (pts + frameTicks <= firstPicturePts_) return false;
  // Whole milliseconds after the picture; a frame that began just before
  // it starts with it.
  audioClock_ =
      firstPictureClock_ + std::max<int64_t>(0, pts - firstPicturePts_) / 90;
  return true;
}

int RtmpSession::WriteAudio(const uint8_t* data, size_t size, int64_t pts) {
  if (!audio_.enabled || stage_ != RtmpStage::kPublishing) return 1;
  // Audio starts with the first picture so both begin together.
  if (video_.enabled && !videoStarted_) return 1;
  if (audio_.sampleRate <= 0) return 1;
  if (audioFrames_ == 0 && video_.enabled && !PlaceFirstAudioFrame(pts)) {
    return 1;
  }
  ++audioFrames_;
  audioClock_ +=
      CounterDelta(audioFrames_ - 1, int64_t{audio_.samplesPerFrame} * 1000,
                   audio_.sampleRate);
  const uint8_t tag = AacTagByte(audio_.sampleRate, audio_.channels);
  if (!BuildAudioBody(tag, data, size, &audioBody_)) return 1;
  const uint32_t delta = static_cast<uint32_t>(audioClock_ - audioSentClock_);
  if (Queue(kMsgAudio, kCsAudio, 1, delta, streamId_, audioBody_, true)) {
    audioSentClock_ = audioClock_;
  }
  return 1;
}

// ---- formats ----

void RtmpSession::PublishAgain() {
  if (stage_ < RtmpStage::kCreatingStream) return;
  SendUnpublish();
  stage_ = RtmpStage::kCreatingStream;
  SendStreamRequests();
}

void RtmpSession::SetVideoFormat(int width, int height, int frameDuration,
                                 int keyFrameInterval) {
  CVQAutoLock lock(packetLock_);
  if (video_.enabled && (video_.width != width || video_.height != height)) {
    // Parameter sets of another picture size would break every decoder.
    sps_.clear();
    pps_.clear();
    // Nor do its pictures' sizes say what the new ones take.
    pool_.ForgetMessageRooms();
  }
  pool_.SetPictureSize(width, height);
  video_.enabled = true;
  video_.width = width;
  video_.height = height;
  video_.frameDuration = frameDuration;
  video_.keyFrameInterval = keyFrameInterval;
  PublishAgain();
}

void RtmpSession::SetAudioFormat(int sampleRate, int channels,
                                 int samplesPerFrame) {
  CVQAutoLock lock(packetLock_);
  audio_.enabled = true;
  audio_.sampleRate = sampleRate;
  audio_.channels = channels;
  audio_.samplesPerFrame = samplesPerFrame;
  PublishAgain();
}

void RtmpSession::Unpublish() {
  CVQAutoLock lock(packetLock_);
  if (stage_ >= RtmpStage::kCreatingStream) SendUnpublish();
  stage_ = RtmpStage::kClosed;
}

}  // namespace rtmp
