#include "rtmp/rtmp_client.h"

#include <system_error>

#include "frame_info.h"
#include "net/host_name_resolver.h"
#include "net/socket_errors.h"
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
  StopReconnectThread();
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
  try {
    reconnectThread_ = std::thread([this] { ReconnectLoop(); });
  } catch (const std::system_error&) {
    return 0;
  }
  if (Create() != 0) return 0;
  SetCallback(this);
  return StartConnect() ? 1 : 0;
}

bool CRTMPClient::StartConnect() {
  uint32_t ip = vqnet::kNoAddress;
  if (!vqnet::ParseDottedAddress(host_.c_str(), &ip)) {
    ip = ResolveHost(host_.c_str(), ConnectTimeoutMs());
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
  // First: a reconnect under way would remake the socket behind our back.
  StopReconnectThread();
  KillTimer(kConnectTimer);
  session_.Unpublish();
  Flush();
  // Let the queue, the unpublish commands last, reach the server; a link
  // that does not move within the bound is closed with them discarded.
  const uint64_t end = port::TickCount64() + kShutdownDrainMs;
  while (GetState() == kConnected &&
         (GetPendingSendCount() > 0 || session_.HasOutput()) &&
         port::TickCount64() < end) {
    port::SleepMs(2);
  }
  Close();
  StopWorker();
  session_.Reset();
  port::MutexLock lock(slotLock_);
  while (!slots_.empty()) slots_.pop_front();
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
      slots_.push_back(std::move(bytes));  // leaves bytes empty
    }
    if (Send(data, length) != 0) ReleaseSlot(data);
  }
}

void CRTMPClient::ReleaseSlot(const unsigned char* buffer) {
  std::vector<uint8_t> done;
  {
    port::MutexLock lock(slotLock_);
    // Sent and discarded buffers come back oldest first; one the socket
    // refused is the newest.
    size_t i = 0;
    while (i < slots_.size() && slots_[i].data() != buffer) ++i;
    if (i == slots_.size()) return;
    done = slots_.take(i);
  }
  session_.OnBufferDone(std::move(done));
}

int CRTMPClient::WriteData(bool video, const unsigned char* data, int size,
                           const void* info, int infoBytes) {
  if (data == nullptr || size <= 0) {
    return session_.WriteData(video, nullptr, 0, -1);
  }
  // Without the record the NAL unit types tell a key picture.
  int key = -1;
  int64_t pts = -1;
  vqframe::FrameInfoFields fields;
  if (vqframe::ReadFrameInfo(info, infoBytes, &fields)) {
    if (video) key = fields.keyFrame ? 1 : 0;
    pts = fields.pts;
  }
  const int result =
      session_.WriteData(video, data, static_cast<size_t>(size), key, pts);
  // The worker hands it to the socket on its next pass: this thread takes
  // no socket lock and makes no system call, so it is never switched out
  // for the worker it would wake.
  if (result != 0) NotifyOnNextPass();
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
  port::MutexLock lock(reconnectLock_);
  reconnectWake_ = true;
  if (delayMs >= 0 && disconnected_ && !reconnectStop_) {
    // The connection ended before a delay was set (a refused connect can
    // fail before the creator gets to set it): it comes back too, one
    // delay from now.
    disconnected_ = false;
    reconnectPending_ = true;
    reconnectAskedAt_ = std::chrono::steady_clock::now();
  }
  reconnectCond_.SignalAll();
}

// ---- reconnecting ----

// Collects the answer of the reconnect's host lookup, on the resolver's
// thread, and wakes the reconnect thread.
class CRTMPClient::LookupResult : public CHostNameResolver::ICallback {
 public:
  explicit LookupResult(CRTMPClient* client) : client_(client) {}
  void OnResolved(uint32_t address) override { Done(address); }
  void OnTimeout() override { Done(vqnet::kNoAddress); }
  void OnFailed(int) override { Done(vqnet::kNoAddress); }

 private:
  void Done(uint32_t address) {
    port::MutexLock lock(client_->reconnectLock_);
    client_->lookupAddress_ = address;
    client_->lookupDone_ = true;
    client_->reconnectCond_.SignalAll();
  }
  CRTMPClient* const client_;
};

void CRTMPClient::RequestReconnect(bool forced) {
  port::MutexLock lock(reconnectLock_);
  if (reconnectStop_) return;
  if (!forced && reconnectDelay_ < 0) {
    disconnected_ = true;
    return;
  }
  disconnected_ = false;
  reconnectPending_ = true;
  reconnectForced_ = reconnectForced_ || forced;
  reconnectAskedAt_ = std::chrono::steady_clock::now();
  reconnectCond_.SignalAll();
}

void CRTMPClient::StopReconnectThread() {
  {
    port::MutexLock lock(reconnectLock_);
    reconnectStop_ = true;
    reconnectCond_.SignalAll();
  }
  if (reconnectThread_.joinable()) reconnectThread_.join();
}

bool CRTMPClient::Stopping() {
  port::MutexLock lock(reconnectLock_);
  return reconnectStop_;
}

bool CRTMPClient::WaitForReconnect() {
  port::MutexLock lock(reconnectLock_);
  for (;;) {
    while (!reconnectStop_ && !reconnectPending_) reconnectCond_.Wait();
    if (reconnectStop_) return false;
    reconnectWake_ = false;
    // The delay counts from the end of the last attempt, so attempts are
    // never closer than the delay, however fast a server refuses.
    const int delay = reconnectDelay_;
    if (delay >= 0) {
      const auto due = reconnectAskedAt_ + std::chrono::milliseconds(delay);
      while (!reconnectStop_ && !reconnectWake_ &&
             std::chrono::steady_clock::now() < due) {
        reconnectCond_.WaitUntil(due);
      }
      if (reconnectStop_) return false;
    }
    // A new delay set meanwhile decides: -1 ends an automatic reconnect.
    if (reconnectDelay_ < 0 && !reconnectForced_) {
      reconnectPending_ = false;
      continue;
    }
    reconnectPending_ = false;
    reconnectForced_ = false;
    return true;
  }
}

uint32_t CRTMPClient::ResolveForReconnect() {
  uint32_t ip = vqnet::kNoAddress;
  if (vqnet::ParseDottedAddress(host_.c_str(), &ip)) return ip;
  LookupResult result(this);
  CHostNameResolver resolver;
  {
    port::MutexLock lock(reconnectLock_);
    lookupDone_ = false;
    lookupAddress_ = vqnet::kNoAddress;
  }
  const uint32_t limit = ConnectTimeoutMs();
  if (!resolver.Start() || !resolver.Request(&result, host_.c_str(), limit)) {
    return vqnet::kNoAddress;
  }
  {
    // The resolver times the lookup out itself; the deadline here only
    // keeps this wait from depending on that.
    const auto due =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
    port::MutexLock lock(reconnectLock_);
    while (!lookupDone_ && !reconnectStop_ &&
           std::chrono::steady_clock::now() < due) {
      reconnectCond_.WaitUntil(due);
    }
  }
  // Cancels a lookup that has not answered; no callback runs after it.
  resolver.Stop();
  port::MutexLock lock(reconnectLock_);
  return lookupDone_ ? lookupAddress_ : vqnet::kNoAddress;
}

bool CRTMPClient::AttemptReconnect() {
  // The worker closed the connection when it ended, so nothing is queued
  // any more; this only makes sure of a clean start.
  Close();
  session_.Reset();
  if (Create() != 0) return false;
  const uint32_t ip = ResolveForReconnect();
  if (Stopping()) return true;  // the client is going: nothing to report
  if (ip == vqnet::kNoAddress) return false;
  return ConnectAsync(ip, static_cast<uint16_t>(port_)) == 0;
}

void CRTMPClient::ReconnectLoop() {
  while (WaitForReconnect()) {
    if (AttemptReconnect()) continue;
    // A host that cannot be resolved or a connect that cannot start counts
    // as a failed connect: the worker raises its event, like every event,
    // and asks for the next attempt, which follows the delay.
    Post(kInvokeReconnectFailed, nullptr, 0, nullptr, nullptr);
  }
}

void CRTMPClient::OnNotify() {
  Flush();
  // A message larger than the ones before took a buffer made ahead: the
  // next size up is made now, not by the writer that needs it.
  session_.PrepareBuffers();
}

int CRTMPClient::OnInvoke(int code, void* /*data*/, int /*length*/) {
  if (code == kInvokeReconnectFailed) OnConnectFailed(vqnet::kSockHostNotFound);
  return 0;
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
  ConnectionEnded(VQL_EVENT_CLOSED_WITH_ERROR);
}

void CRTMPClient::OnTimer(uint32_t id, uintptr_t /*a*/, uintptr_t /*b*/) {
  if (id == kConnectTimer) {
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
  if (session_.TakeReconnectRequest()) forcedReconnect_ = true;
  for (int e : session_.TakeEvents()) {
    // The server accepted the connect: the handshake and connect are done
    // in time.
    if (e == rtmp::kEventRtmpConnected) KillTimer(kConnectTimer);
    RaiseEvent(static_cast<VQL_EVENT>(e));
  }
}

void CRTMPClient::ConnectionEnded(VQL_EVENT event) {
  KillTimer(kConnectTimer);
  session_.Reset();
  // Closed here on the worker also when the peer closed: what is still
  // queued comes back discarded (event 7) on this thread, before the
  // event, and the reconnect thread finds nothing left to drop.
  Close();
  RaiseEvent(event);
  const bool forced = forcedReconnect_;
  forcedReconnect_ = false;
  if (!shuttingDown_) RequestReconnect(forced);
}

// ---- socket callbacks ----

void CRTMPClient::OnConnected() {
  RaiseEvent(VQL_EVENT_CONNECTED);
  SetTimer(ConnectTimeoutMs(), kConnectTimer, 0, 0);
  session_.Start(port::TickCount32());
  Receive(receive_, kReceiveSize);
  Flush();
  // While the server answers the handshake: the stream's first key
  // picture finds its buffer made.
  session_.PrepareBuffers();
}

void CRTMPClient::OnConnectFailed(int /*error*/) {
  RaiseEvent(VQL_EVENT_CONNECT_FAILED);
  forcedReconnect_ = false;
  if (!shuttingDown_) RequestReconnect(false);
}

void CRTMPClient::OnSendError(int /*error*/) {
  RaiseEvent(VQL_EVENT_SEND_ERROR);
}

void CRTMPClient::OnReceiveError(int /*error*/) {
  RaiseEvent(VQL_EVENT_RECEIVE_ERROR);
}

void CRTMPClient::OnReceiveDone() { Receive(receive_, kReceiveSize); }

void CRTMPClient::OnClosed() { ConnectionEnded(VQL_EVENT_CLOSED); }

void CRTMPClient::OnClosedWithError(int /*error*/) {
  ConnectionEnded(VQL_EVENT_CLOSED_WITH_ERROR);
}

void CRTMPClient::OnReceived(const unsigned char* data, int length) {
  if (length <= 0) return;
  // Before the bytes are read: the reply that starts the publish lets the
  // encoders write at once, and a video format set since the connect
  // came up gets its buffers before that.
  session_.PrepareBuffers();
  const bool ok = session_.OnBytes(data, static_cast<size_t>(length));
  RaiseSessionEvents();
  if (!ok) {
    // The server's bytes make no sense: nothing later can be trusted.
    ConnectionEnded(VQL_EVENT_CLOSED_WITH_ERROR);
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
