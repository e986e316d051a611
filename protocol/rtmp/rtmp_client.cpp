#include "rtmp/rtmp_client.h"

#include "frame_info.h"
#include "net/host_name_resolver.h"
#include "port/log.h"
#include "port/ticks.h"

static_assert(
    int{rtmp::kEventForceKeyFrame} == int{VQL_EVENT_FORCE_KEY_FRAME} &&
        int{rtmp::kEventAuthRequired} == int{VQL_EVENT_AUTH_REQUIRED} &&
        int{rtmp::kEventAuthFailed} == int{VQL_EVENT_AUTH_FAILED} &&
        int{rtmp::kEventNoSuchUser} == int{VQL_EVENT_NO_SUCH_USER} &&
        int{rtmp::kEventConnectRejected} == int{VQL_EVENT_CONNECT_REJECTED} &&
        int{rtmp::kEventPublishRejected} == int{VQL_EVENT_PUBLISH_REJECTED} &&
        int{rtmp::kEventRtmpConnected} == int{VQL_EVENT_RTMP_CONNECTED},
    "session events are library event codes");

namespace {

// Events that come from what the server sent reach the callback only when
// the caller also gave a user pointer.
bool NeedsUser(VQL_EVENT e) {
  return e == VQL_EVENT_FORCE_KEY_FRAME ||
         (e >= VQL_EVENT_AUTH_REQUIRED && e <= VQL_EVENT_RTMP_CONNECTED);
}

// How long a shutdown lets the unpublish commands and what is queued before
// them go out before it closes.
constexpr int kShutdownDrainMs = 250;

std::atomic<uint32_t> g_connectTimeoutForTest{0};

uint32_t ConnectTimeoutMs() {
  const uint32_t ms = g_connectTimeoutForTest.load();
  return ms != 0 ? ms : CRTMPClient::kConnectTimeoutMs;
}

}  // namespace

CRTMPClient::CRTMPClient() = default;

CRTMPClient::~CRTMPClient() {
  // No callback may reach the members below once they start to go.
  Close();
  StopWorker();
}

int CRTMPClient::Open(const char* url, const char* userName,
                      const char* password, VQL_EVENT_CALLBACK callback,
                      void* user) {
  rtmp::RtmpAddress address;
  if (url == nullptr || !rtmp::ParseRtmpAddress(url, &address)) return 0;
  session_.SetAddress(address);
  host_ = address.host;
  port_ = address.port;
  if (userName != nullptr) {
    // The first connect names the mode and user; the server's challenge
    // and the response to it belong to the authentication exchange.
    rtmp::ConnectAuth auth;
    auth.authmod = "adobe";
    auth.user = userName;
    session_.SetAuth(auth);
  }
  // Straight into its wiped holder: no other copy of it is made.
  session_.SetPassword(vqcodec::SecretText(password));
  callback_ = callback;
  user_ = user;

  if (!StartWorker()) return 0;
  if (Create() != 0) return 0;
  SetCallback(this);
  return StartConnect() ? 1 : 0;
}

bool CRTMPClient::StartConnect() {
  uint32_t ip = vqnet::kNoAddress;
  if (!vqnet::ParseDottedAddress(host_.c_str(), &ip)) {
    ip = ResolveHost(host_.c_str(), vqnet::kNoTimeout);
  }
  if (ip == vqnet::kNoAddress) return false;
  return ConnectAsync(ip, static_cast<uint16_t>(port_)) == 0;
}

void CRTMPClient::SetConnectTimeoutForTest(uint32_t ms) {
  g_connectTimeoutForTest.store(ms);
}

void CRTMPClient::Shutdown() {
  reconnectDelay_ = -1;
  shuttingDown_ = true;
  KillTimer(kReconnectTimer);
  KillTimer(kConnectTimer);
  session_.Unpublish();
  Flush();
  // Let the queue, the unpublish commands last, reach the server; a link
  // that does not move within the bound is closed with them discarded.
  const uint64_t end = port::TickCount64() + kShutdownDrainMs;
  while (GetState() == kConnected && GetPendingSendCount() > 0 &&
         port::TickCount64() < end) {
    port::SleepMs(2);
  }
  Close();
  StopWorker();
  session_.Reset();
  port::MutexLock lock(slotLock_);
  slots_.clear();
}

// ---- writing ----

void CRTMPClient::Flush() {
  for (;;) {
    if (!flushLock_.TryLock()) return;  // the holder sends ours too
    FlushLocked();
    flushLock_.Unlock();
    // A buffer queued while we held the lock: its writer saw the lock
    // taken and left it to us.
    if (!session_.HasOutput()) return;
  }
}

void CRTMPClient::FlushLocked() {
  std::vector<uint8_t> bytes;
  while (session_.PopOutput(&bytes)) {
    const unsigned char* data = bytes.data();
    const int length = static_cast<int>(bytes.size());
    {
      port::MutexLock lock(slotLock_);
      slots_[data] = std::move(bytes);
    }
    if (Send(data, length) != 0) ReleaseSlot(data);
    bytes = std::vector<uint8_t>();
  }
}

void CRTMPClient::ReleaseSlot(const unsigned char* buffer) {
  std::vector<uint8_t> freed;
  {
    port::MutexLock lock(slotLock_);
    auto it = slots_.find(buffer);
    if (it == slots_.end()) return;
    freed.swap(it->second);
    slots_.erase(it);
  }
  session_.OnBufferDone(freed.size());
}

int CRTMPClient::WriteData(bool video, const unsigned char* data, int size,
                           const void* info, int infoBytes) {
  if (data == nullptr || size <= 0) {
    return session_.WriteData(video, nullptr, 0, -1);
  }
  // Without the record the NAL unit types tell a key picture.
  int key = -1;
  vqframe::FrameInfoFields fields;
  if (video && vqframe::ReadFrameInfo(info, infoBytes, &fields)) {
    key = fields.keyFrame ? 1 : 0;
  }
  const int result = session_.WriteData(video, data, static_cast<size_t>(size),
                                        key);
  Flush();
  return result;
}

int CRTMPClient::SetVideoFormat(int width, int height, int frameDuration,
                                int keyFrameInterval) {
  session_.SetVideoFormat(width, height, frameDuration, keyFrameInterval);
  Flush();
  return 1;
}

int CRTMPClient::SetAudioFormat(int sampleRate, int channels,
                                int samplesPerFrame) {
  session_.SetAudioFormat(sampleRate, channels, samplesPerFrame);
  Flush();
  return 1;
}

void CRTMPClient::SetAutoReconnect(int delayMs) {
  reconnectDelay_ = delayMs;
  if (reconnectArmed_) {
    // A reconnect that waits goes ahead at once with the new setting.
    KillTimer(kReconnectTimer);
    if (delayMs >= 0) {
      SetTimer(0, kReconnectTimer, 0, 0);
    } else {
      reconnectArmed_ = false;
    }
  }
}

void CRTMPClient::ScheduleReconnect() {
  const int delay = reconnectDelay_;
  if (delay < 0 || shuttingDown_) return;
  reconnectArmed_ = true;
  SetTimer(static_cast<uint32_t>(delay), kReconnectTimer, 0, 0);
}

void CRTMPClient::Reconnect() {
  reconnectArmed_ = false;
  if (reconnectDelay_ < 0 || shuttingDown_) return;
  Close();  // what is still queued is discarded (event 7 each)
  session_.Reset();
  if (Create() != 0 || !StartConnect()) {
    RaiseEvent(VQL_EVENT_CONNECT_FAILED);
    ScheduleReconnect();
  }
}

void CRTMPClient::ConnectTimedOut() {
  // Checked again: a timer popped just before the answer came, or before
  // the connection ended, finds the stage moved on.
  const rtmp::RtmpStage stage = session_.stage();
  if (stage != rtmp::RtmpStage::kHandshake &&
      stage != rtmp::RtmpStage::kConnectSent) {
    return;
  }
  port::LogInfo("rtmp: %s unanswered after %u ms, closing\n",
                stage == rtmp::RtmpStage::kHandshake ? "handshake" : "connect",
                ConnectTimeoutMs());
  ConnectionEnded(VQL_EVENT_CLOSED_WITH_ERROR, true);
}

void CRTMPClient::OnTimer(uint32_t id, uintptr_t /*a*/, uintptr_t /*b*/) {
  if (id == kReconnectTimer) {
    Reconnect();
  } else if (id == kConnectTimer) {
    ConnectTimedOut();
  } else {
    RaiseEvent(VQL_EVENT_TIMER);
  }
}

// ---- events ----

void CRTMPClient::RaiseEvent(VQL_EVENT event) {
  if (callback_ == nullptr) return;
  if (NeedsUser(event) && user_ == nullptr) return;
  callback_(event, user_);
}

void CRTMPClient::RaiseSessionEvents() {
  for (int e : session_.TakeEvents()) {
    // The server accepted the connect: the handshake and connect are done
    // in time.
    if (e == rtmp::kEventRtmpConnected) KillTimer(kConnectTimer);
    RaiseEvent(static_cast<VQL_EVENT>(e));
  }
}

void CRTMPClient::ConnectionEnded(VQL_EVENT event, bool closeSocket) {
  KillTimer(kConnectTimer);
  session_.Reset();
  if (closeSocket) Close();
  RaiseEvent(event);
  ScheduleReconnect();
}

// ---- socket callbacks ----

void CRTMPClient::OnConnected() {
  RaiseEvent(VQL_EVENT_CONNECTED);
  SetTimer(ConnectTimeoutMs(), kConnectTimer, 0, 0);
  session_.Start(port::TickCount32());
  Receive(receive_, kReceiveSize);
  Flush();
}

void CRTMPClient::OnConnectFailed(int /*error*/) {
  RaiseEvent(VQL_EVENT_CONNECT_FAILED);
  ScheduleReconnect();
}

void CRTMPClient::OnSendError(int /*error*/) {
  RaiseEvent(VQL_EVENT_SEND_ERROR);
}

void CRTMPClient::OnReceiveError(int /*error*/) {
  RaiseEvent(VQL_EVENT_RECEIVE_ERROR);
}

void CRTMPClient::OnReceiveDone() { Receive(receive_, kReceiveSize); }

void CRTMPClient::OnClosed() { ConnectionEnded(VQL_EVENT_CLOSED, false); }

void CRTMPClient::OnClosedWithError(int /*error*/) {
  ConnectionEnded(VQL_EVENT_CLOSED_WITH_ERROR, false);
}

void CRTMPClient::OnReceived(const unsigned char* data, int length) {
  if (length <= 0) return;
  const bool ok = session_.OnBytes(data, static_cast<size_t>(length));
  RaiseSessionEvents();
  if (!ok) {
    // The server's bytes make no sense: nothing later can be trusted.
    ConnectionEnded(VQL_EVENT_CLOSED_WITH_ERROR, true);
    return;
  }
  Flush();
}

void CRTMPClient::OnBufferReleased(const unsigned char* buffer,
                                   int /*length*/) {
  ReleaseSlot(buffer);
}

void CRTMPClient::OnBufferDiscarded(const unsigned char* buffer,
                                    int /*length*/) {
  RaiseEvent(VQL_EVENT_BUFFER_DISCARDED);
  ReleaseSlot(buffer);
}
