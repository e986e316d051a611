#include "net/async_client_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

#include "net/socket_errors.h"
#include "port/ticks.h"

namespace {

// The longest the worker sleeps, so the loop passes at least this often.
constexpr uint32_t kMaxWaitMs = 10;

int PendingSocketError(int fd) {
  int err = 0;
  socklen_t len = sizeof(err);
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
  return err;
}

}  // namespace

// The wake descriptor lives as long as the object, so a Wake from any thread
// never writes to a descriptor that was closed (and perhaps reused).
CAsyncClientSocket::CAsyncClientSocket()
    : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CAsyncClientSocket::~CAsyncClientSocket() {
  Close();
  StopWorker();
}

bool CAsyncClientSocket::IsWorkerThread() const {
  return workerId_.load() == std::this_thread::get_id();
}

int32_t CAsyncClientSocket::GetState() { return state_.load(); }

void CAsyncClientSocket::SetCallback(ICallback* callback) {
  CVQAutoLock lock(callbackLock_);
  callback_ = callback;
}

void CAsyncClientSocket::Wake() {
  const int fd = wake_.Get();
  if (fd < 0) return;
  const uint64_t one = 1;
  if (!IsWorkerThread()) wakes_.fetch_add(1, std::memory_order_relaxed);
  // A full counter (never reached) or an interrupted write only means the
  // worker is already due to wake.
  ssize_t ignored = write(fd, &one, sizeof(one));
  (void)ignored;
}

// ---- Worker lifetime --------------------------------------------------------

int CAsyncClientSocket::StartWorker() {
  if (worker_.joinable() || !wake_) return 0;
  running_.store(true);
  try {
    worker_ = std::thread([this] { ThreadProc(); });
  } catch (const std::system_error&) {
    running_.store(false);
    return 0;
  }
  workerId_.store(worker_.get_id());
  return 1;
}

void CAsyncClientSocket::StopWorker() {
  if (!worker_.joinable()) return;
  running_.store(false);
  Wake();
  if (IsWorkerThread()) {
    // A callback that stops its own worker: the loop ends after this pass.
    worker_.detach();
  } else {
    worker_.join();
  }
  workerId_.store(std::thread::id());
  std::deque<InvokeItem*> leftover;
  {
    CVQAutoLock lock(invokeLock_);
    leftover.swap(invokes_);
  }
  for (InvokeItem* item : leftover) {
    // Release whoever waits for these calls; they never ran.
    if (item->done) item->done->Set();
    if (item->owned) delete item;
  }
  CVQAutoLock lock(timerLock_);
  timers_.Clear();
  CancelInFlightLocked(true, 0, false, 0);
}

// ---- Owner operations -------------------------------------------------------

int CAsyncClientSocket::Create() {
  Close();
  port::UniqueFd fd(
      socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) {
    const int code = vqnet::MapErrno(errno);
    Close();
    return code;
  }
  CVQAutoLock lock(stateLock_);
  socket_ = std::move(fd);
  ++generation_;
  state_.store(kCreated);
  return 0;
}

void CAsyncClientSocket::Close() {
  {
    CVQAutoLock lock(timerLock_);
    timers_.Clear();
    CancelInFlightLocked(true, 0, false, 0);
  }
  FifoRing<SendItem> dropped(1);
  {
    CVQAutoLock lock(stateLock_);
    socket_.Reset();
    ++generation_;
    writeInterest_ = false;
    closeReported_ = false;
    peerShutdownSeen_ = false;
    currentSent_ = 0;
    recvBuffer_ = nullptr;
    recvSize_ = 0;
    recvReceived_ = 0;
    dropped.swap(sendList_);
    state_.store(kClosed);
  }
  // The worker may be waiting on the old descriptor: let it rebuild its set.
  Wake();
  while (!dropped.empty()) {
    const SendItem item = dropped.pop_front();
    CVQAutoLock lock(callbackLock_);
    if (callback_) callback_->OnBufferDiscarded(item.buffer, item.length);
  }
}

int CAsyncClientSocket::ConnectAsync(uint32_t ip, uint16_t port) {
  CVQAutoLock lock(stateLock_);
  if (state_.load() != kCreated || !socket_) return -1;
  state_.store(kConnecting);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = ip;
  if (connect(socket_.Get(), reinterpret_cast<sockaddr*>(&addr),
              sizeof(addr)) != 0 &&
      errno != EINPROGRESS && errno != EINTR) {
    // EINTR leaves the connect running, like EINPROGRESS: it is not retried.
    const int code = vqnet::MapErrno(errno);
    state_.store(kCreated);
    return code;
  }
  Wake();
  return 0;
}

int CAsyncClientSocket::Send(const unsigned char* buffer, int length) {
  CVQAutoLock lock(stateLock_);
  if (state_.load() != kConnected || length <= 0 || buffer == nullptr) {
    return -1;
  }
  const bool wasIdle = sendList_.empty();
  sendList_.push_back(SendItem{buffer, length});
  if (wasIdle) {
    currentSent_ = 0;
    writeInterest_ = true;
    Wake();
  }
  return 0;
}

int CAsyncClientSocket::Receive(unsigned char* buffer, int size) {
  CVQAutoLock lock(stateLock_);
  if (state_.load() != kConnected || size <= 0 || buffer == nullptr) {
    return -1;
  }
  const bool wasPosted = ReceivePostedLocked();
  recvBuffer_ = buffer;
  recvSize_ = size;
  recvReceived_ = 0;
  if (!wasPosted) Wake();
  return 0;
}

int CAsyncClientSocket::GetPendingSendCount() {
  CVQAutoLock lock(stateLock_);
  return static_cast<int>(sendList_.size());
}

void CAsyncClientSocket::SetTimer(uint32_t ms, uint32_t id, uintptr_t a,
                                  uintptr_t b) {
  {
    CVQAutoLock lock(timerLock_);
    timers_.Push(port::TickCount64() + ms, id, a, b);
  }
  Wake();
}

void CAsyncClientSocket::KillTimer(uint32_t id, uintptr_t a) {
  CVQAutoLock lock(timerLock_);
  timers_.Remove(id, true, a);
  CancelInFlightLocked(false, id, true, a);
}

void CAsyncClientSocket::KillTimer(uint32_t id) {
  CVQAutoLock lock(timerLock_);
  timers_.Remove(id, false, 0);
  CancelInFlightLocked(false, id, false, 0);
}

int CAsyncClientSocket::Invoke(int code, void* data, int length, int* result) {
  if (!running_.load()) return 0;
  InvokeItem item{code, data, length, result, nullptr, false};
  if (IsWorkerThread()) {
    RunInvoke(&item);
    return 1;
  }
  port::Event done(true, false);
  item.done = &done;
  {
    CVQAutoLock lock(invokeLock_);
    // Checked again under the lock: StopWorker releases queued items only
    // after the worker has ended, so nothing queued here is forgotten.
    if (!running_.load()) return 0;
    invokes_.push_back(&item);
  }
  Wake();
  done.Wait(port::kInfinite);
  return 1;
}

int CAsyncClientSocket::Post(int code, void* data, int length, int* result,
                             port::Event* done) {
  if (!running_.load()) return 0;
  if (IsWorkerThread()) {
    InvokeItem item{code, data, length, result, done, false};
    RunInvoke(&item);
    return 1;
  }
  InvokeItem* item = new InvokeItem{code, data, length, result, done, true};
  {
    CVQAutoLock lock(invokeLock_);
    if (!running_.load()) {
      delete item;
      return 0;
    }
    invokes_.push_back(item);
  }
  Wake();
  return 1;
}

void CAsyncClientSocket::Notify() {
  // One wake is enough for every call before the worker gets to it.
  if (notified_.exchange(true)) return;
  Wake();
}

void CAsyncClientSocket::NotifyOnNextPass() {
  // The worker's wait ends by itself within kMaxWaitMs.
  notified_.store(true);
}

// ---- Worker loop ------------------------------------------------------------

void CAsyncClientSocket::RunInvoke(InvokeItem* item) {
  int r = 0;
  {
    // The same order as the network callbacks (state, then callback), so a
    // call that sends or closes from here takes no lock out of turn.
    CVQAutoLock stateLock(stateLock_);
    CVQAutoLock lock(callbackLock_);
    if (callback_)
      r = callback_->OnInvoke(item->code, item->data, item->length);
  }
  if (item->result) *item->result = r;
  if (item->done) item->done->Set();
}

void CAsyncClientSocket::RunInvokes() {
  for (;;) {
    InvokeItem* item;
    {
      // Not held during the call: a callback may Post or Invoke itself.
      CVQAutoLock lock(invokeLock_);
      if (invokes_.empty()) return;
      item = invokes_.front();
      invokes_.pop_front();
    }
    const bool owned = item->owned;
    // An Invoke caller may return (and its item go away) as soon as the
    // done event is set, so the item is not touched afterwards.
    RunInvoke(item);
    if (owned) delete item;
  }
}

void CAsyncClientSocket::RunNotify() {
  if (!notified_.exchange(false)) return;
  // The order of the network callbacks: state, then callback.
  CVQAutoLock stateLock(stateLock_);
  CVQAutoLock lock(callbackLock_);
  if (callback_) callback_->OnNotify();
}

uint32_t CAsyncClientSocket::RunTimers() {
  while (running_.load()) {
    TimeoutItem item;
    {
      CVQAutoLock lock(timerLock_);
      if (timers_.Empty()) return kMaxWaitMs;
      const uint64_t now = port::TickCount64();
      const uint64_t deadline = timers_.Top().deadline;
      if (deadline > now) {
        const uint64_t wait = deadline - now;
        return wait < kMaxWaitMs ? static_cast<uint32_t>(wait) : kMaxWaitMs;
      }
      item = timers_.Pop();
      inFlight_ = item;
      inFlightCancelled_ = false;
    }
    // The timer lock is not held while the callback runs: callbacks under
    // the state lock set timers, so holding it here would invert the order.
    // A KillTimer or Close that lands between the pop and the call cancels
    // the popped item as it would have removed it from the heap.
    CVQAutoLock stateLock(stateLock_);
    CVQAutoLock cbLock(callbackLock_);
    bool cancelled;
    {
      CVQAutoLock lock(timerLock_);
      cancelled = inFlightCancelled_;
      inFlightCancelled_ = true;  // nothing in flight any more
    }
    if (!cancelled && callback_) callback_->OnTimer(item.id, item.a, item.b);
  }
  return kMaxWaitMs;
}

void CAsyncClientSocket::CancelInFlightLocked(bool any, uint32_t id,
                                              bool matchA, uintptr_t a) {
  if (inFlightCancelled_) return;
  if (any || (inFlight_.id == id && (!matchA || inFlight_.a == a))) {
    inFlightCancelled_ = true;
  }
}

short CAsyncClientSocket::InterestLocked() const {
  if (!socket_ || closeReported_) return 0;
  switch (state_.load()) {
    case kConnecting: return POLLOUT;
    case kConnected: {
      // POLLRDHUP sees an orderly close even while no receive is posted.
      short events = peerShutdownSeen_ ? 0 : POLLRDHUP;
      if (ReceivePostedLocked()) events |= POLLIN;
      if (!sendList_.empty() && writeInterest_) events |= POLLOUT;
      return events;  // 0 leaves the descriptor out of the wait
    }
    default:
      // Created, or a connect that failed: nothing to wait for.
      return 0;
  }
}

int CAsyncClientSocket::ThreadProc() {
  uint32_t waitMs = kMaxWaitMs;
  for (;;) {
    pollfd fds[2];
    fds[0] = pollfd{wake_.Get(), POLLIN, 0};
    nfds_t count = 1;
    int fd = kInvalidSocket;
    uint64_t generation = 0;
    {
      CVQAutoLock lock(stateLock_);
      const short interest = InterestLocked();
      if (interest != 0) {
        fd = socket_.Get();
        generation = generation_;
        fds[1] = pollfd{fd, interest, 0};
        count = 2;
      }
    }
    const int rc = poll(fds, count, static_cast<int>(waitMs));
    passes_.fetch_add(1);
    if (rc > 0 && (fds[0].revents & POLLIN)) {
      uint64_t value;
      ssize_t ignored = read(fds[0].fd, &value, sizeof(value));
      (void)ignored;
    }
    if (!running_.load()) break;
    RunInvokes();
    RunNotify();
    if (rc > 0 && count == 2 && fds[1].revents != 0) {
      HandleSocketEvents(fd, generation, fds[1].revents);
    }
    waitMs = RunTimers();
  }
  return 0;
}

bool CAsyncClientSocket::SocketUnchangedLocked(int fd,
                                               uint64_t generation) const {
  return socket_.Get() == fd && generation_ == generation;
}

void CAsyncClientSocket::HandleSocketEvents(int fd, uint64_t generation,
                                            short revents) {
  CVQAutoLock lock(stateLock_);
  // A Close or Create since the wait started makes these events stale.
  if (!SocketUnchangedLocked(fd, generation) || closeReported_) return;

  if (state_.load() == kConnecting) {
    // The outcome of the connect, read exactly once.
    int err = PendingSocketError(fd);
    if (err == 0 && !(revents & POLLOUT)) err = vqnet::kSockFailedWithoutCode;
    CVQAutoLock cbLock(callbackLock_);
    if (err != 0) {
      state_.store(kCreated);
      if (callback_) callback_->OnConnectFailed(vqnet::MapErrno(err));
    } else {
      state_.store(kConnected);
      if (callback_) callback_->OnConnected();
    }
    return;
  }
  if (state_.load() != kConnected) return;

  bool closing = false;
  int closeError = 0;
  if (revents & POLLERR) {
    // A reset or a time-out of the connection; reading the error clears it.
    const int err = PendingSocketError(fd);
    if (err != 0) {
      closing = true;
      closeError = vqnet::MapErrno(err);
    }
  }
  const bool peerShutdown = (revents & (POLLHUP | POLLRDHUP)) != 0;

  const bool receivePosted = ReceivePostedLocked();
  if (!closing && receivePosted && (revents & (POLLIN | POLLHUP))) {
    bool endOfStream = false;
    int fatal = 0;
    if (!ReceivePump(fd, generation, &endOfStream, &fatal)) return;
    if (fatal != 0) {
      closing = true;
      closeError = fatal;
    } else if (endOfStream) {
      closing = true;
    }
  } else if (!closing && peerShutdown && !receivePosted) {
    int unread = 0;
    if (ioctl(fd, FIONREAD, &unread) == 0 && unread > 0) {
      // Bytes are still waiting: the close comes after the owner has read
      // them (recv of 0). Until a receive is posted nothing is polled, so
      // the pending shutdown cannot wake the loop again and again.
      peerShutdownSeen_ = true;
    } else {
      closing = true;
    }
  }

  if (closing) {
    closeReported_ = true;
    CVQAutoLock cbLock(callbackLock_);
    if (!callback_) return;
    if (closeError != 0) {
      callback_->OnClosedWithError(closeError);
    } else {
      callback_->OnClosed();
    }
    return;
  }

  if (!sendList_.empty() && writeInterest_ && (revents & POLLOUT)) {
    SendPump(fd, generation);
  }
}

bool CAsyncClientSocket::ReceivePump(int fd, uint64_t generation,
                                     bool* endOfStream, int* fatalError) {
  if (!ReceivePostedLocked()) return true;
  unsigned char* start = recvBuffer_ + recvReceived_;
  const size_t room = static_cast<size_t>(recvSize_ - recvReceived_);
  const ssize_t n =
      port::RetryOnEintr([&] { return recv(fd, start, room, 0); });
  if (n < 0) {
    const int err = errno;
    if (err == EAGAIN) return true;
    const int code = vqnet::MapErrno(err);
    {
      CVQAutoLock cbLock(callbackLock_);
      if (callback_) callback_->OnReceiveError(code);
    }
    if (!SocketUnchangedLocked(fd, generation)) return false;
    // A connection that failed while reading ends here; its close is
    // reported once, with this error.
    if (err == ECONNRESET || err == ETIMEDOUT || err == ECONNABORTED ||
        err == EPIPE) {
      *fatalError = code;
    }
    return true;
  }
  recvReceived_ += static_cast<int>(n);
  {
    CVQAutoLock cbLock(callbackLock_);
    if (callback_) callback_->OnReceived(start, static_cast<int>(n));
  }
  if (!SocketUnchangedLocked(fd, generation)) return false;
  if (n == 0) {
    *endOfStream = true;
    return true;
  }
  if (recvReceived_ >= recvSize_) {
    // The buffer is full (and no new one was posted from OnReceived).
    CVQAutoLock cbLock(callbackLock_);
    if (callback_) callback_->OnReceiveDone();
  }
  return SocketUnchangedLocked(fd, generation);
}

void CAsyncClientSocket::SendPump(int fd, uint64_t generation) {
  while (!sendList_.empty()) {
    const SendItem current = sendList_.front();
    const unsigned char* start = current.buffer + currentSent_;
    const size_t left = static_cast<size_t>(current.length - currentSent_);
    const ssize_t n =
        port::RetryOnEintr([&] { return send(fd, start, left, MSG_NOSIGNAL); });
    if (n < 0 && errno == EAGAIN) return;  // the rest goes on the next event
    if (n <= 0) {
      const int code =
          n < 0 ? vqnet::MapErrno(errno) : vqnet::kSockFailedWithoutCode;
      // The socket stays writable after a failure; polling for it again
      // would spin. The owner's Close discards what is still queued.
      writeInterest_ = false;
      CVQAutoLock cbLock(callbackLock_);
      if (callback_) callback_->OnSendError(code);
      return;
    }
    currentSent_ += static_cast<int>(n);
    {
      CVQAutoLock cbLock(callbackLock_);
      if (callback_) callback_->OnSent(start, static_cast<int>(n));
    }
    if (!SocketUnchangedLocked(fd, generation)) return;
    if (currentSent_ < current.length) continue;
    sendList_.pop_front();
    currentSent_ = 0;
    {
      CVQAutoLock cbLock(callbackLock_);
      if (callback_) callback_->OnSendDone();
    }
    {
      CVQAutoLock cbLock(callbackLock_);
      if (callback_)
        callback_->OnBufferReleased(current.buffer, current.length);
    }
    if (!SocketUnchangedLocked(fd, generation)) return;
    if (sendList_.empty()) return;
  }
}
