// CAsyncClientSocket: a non-blocking IPv4 TCP client with its own worker
// thread. The owner starts an asynchronous connect, queues send buffers and
// posts one receive buffer at a time; the worker thread reports everything
// that happens through ICallback. It also keeps a timer heap and runs calls
// on the worker thread (Invoke, Post).
//
// Usage: StartWorker, Create, SetCallback, ConnectAsync. Before the owner's
// own members go away it calls Close and StopWorker (a derived class does so
// in its destructor), so that no callback reaches a half-destroyed object.
//
// Each network event is reported once: a close (peer FIN, reset) is reported
// once and the socket is then left out of the wait until Close or Create; a
// failed send stops write polling until Close; the connect result is read
// once. Buffers are never copied: a queued send buffer must stay alive until
// OnBufferReleased or OnBufferDiscarded hands it back.
//
// Threads and locks. Owner calls may come from any thread; the worker runs
// every callback except the OnBufferDiscarded calls of a Close made on
// another thread. Lock order: state -> callback -> timer (stated at the
// locks below). Every callback of the worker runs inside the state lock and
// the callback lock; the worker holds neither the timer nor the invoke lock
// while a callback runs; Close takes timer, then state, then callback,
// never two of them at once. So a callback may call Send, Receive, Close
// and SetTimer of its own socket (the locks are recursive). A callback must not wait for a thread that takes the callback
// lock, and an owner must not hold a lock of its own that its callbacks take
// while it calls Send, Receive or ConnectAsync from another thread: that
// thread waits for the state lock, which the worker holds during the
// callback.
#ifndef KESTRIUM_PROTOCOL_NET_ASYNC_CLIENT_SOCKET_H_
#define KESTRIUM_PROTOCOL_NET_ASYNC_CLIENT_SOCKET_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <thread>

#include "net/client_socket.h"
#include "net/fifo_ring.h"
#include "net/timeout_heap.h"
#include "port/critical_section.h"
#include "port/event.h"
#include "port/fd.h"
#include "port/thread_annotations.h"

class CAsyncClientSocket : public CClientSocket {
 public:
  // Connection states.
  enum State : int32_t {
    kClosed = 0,
    kCreated = 1,
    kConnecting = 2,
    kConnected = 3,
  };

  // The owner's interface. Every operation has an empty default.
  class ICallback {
   public:
    // The connect succeeded (state kConnected).
    virtual void OnConnected() {}
    // The connect failed (state back to kCreated).
    virtual void OnConnectFailed(int /*error*/) {}
    // The current send buffer went out completely.
    virtual void OnSendDone() {}
    // A send failed; the remaining buffers stay queued until Close.
    virtual void OnSendError(int /*error*/) {}
    // The posted receive buffer is full; post the next one.
    virtual void OnReceiveDone() {}
    virtual void OnReceiveError(int /*error*/) {}
    // The peer closed without error.
    virtual void OnClosed() {}
    // The connection ended with an error (a reset, a time-out).
    virtual void OnClosedWithError(int /*error*/) {}
    // Bytes arrived; data points into the posted buffer. A length of 0
    // comes right before the close of an orderly shutdown.
    virtual void OnReceived(const unsigned char* /*data*/, int /*length*/) {}
    // One send call took these bytes of the current buffer.
    virtual void OnSent(const unsigned char* /*data*/, int /*length*/) {}
    virtual void OnTimer(uint32_t /*id*/, uintptr_t /*a*/, uintptr_t /*b*/) {}
    // Runs a call queued by Invoke or Post.
    virtual int OnInvoke(int /*code*/, void* /*data*/, int /*length*/) {
      return 0;
    }
    // Notify or NotifyOnNextPass was called since the last OnNotify.
    virtual void OnNotify() {}
    // The socket no longer needs a queued buffer: it was sent.
    virtual void OnBufferReleased(const unsigned char* /*buffer*/,
                                  int /*length*/) {}
    // Close dropped a queued buffer that was not (completely) sent.
    virtual void OnBufferDiscarded(const unsigned char* /*buffer*/,
                                   int /*length*/) {}

   protected:
    ~ICallback() = default;
  };

  CAsyncClientSocket();
  // Close, then StopWorker.
  ~CAsyncClientSocket() override;

  // Starts the worker thread: 1, or 0 when its wake descriptor could not
  // be made, the thread cannot be made or it already runs. Call once,
  // before Create.
  int StartWorker();
  // Stops and joins the worker thread. Calls queued by Invoke that never
  // ran are released (their result untouched); queued Post items are freed
  // and their done events set.
  void StopWorker();

  // Close, then create a non-blocking socket: state kCreated. 0 or the
  // error.
  int Create() override;
  // Empties the timer heap, closes the socket, hands every queued send
  // buffer to OnBufferDiscarded in queue order (on the calling thread) and
  // sets state kClosed. Any thread, any state.
  void Close() override;

  // Starts connecting to ip (network byte order) and port (host order).
  // -1 unless state kCreated; 0 when the connect is under way (the outcome
  // comes through OnConnected or OnConnectFailed); else the error, with
  // the state back to kCreated.
  virtual int ConnectAsync(uint32_t ip, uint16_t port);
  // Queues a buffer for sending. -1 unless connected and length > 0, else
  // 0. The buffer is not copied.
  virtual int Send(const unsigned char* buffer, int length);
  // Posts (or replaces) the receive buffer. -1 unless connected and
  // size > 0, else 0.
  virtual int Receive(unsigned char* buffer, int size);
  // OnTimer(id, a, b) after at least ms milliseconds, on the worker thread.
  // Nothing is added when the heap cannot grow.
  virtual void SetTimer(uint32_t ms, uint32_t id, uintptr_t a, uintptr_t b);
  // Removes every timer with this id and a.
  virtual void KillTimer(uint32_t id, uintptr_t a);
  // Removes every timer with this id.
  virtual void KillTimer(uint32_t id);
  // Runs OnInvoke(code, data, length) on the worker thread and waits for
  // it; its result goes to *result when result is not NULL. 1, or 0
  // without a worker.
  virtual int Invoke(int code, void* data, int length, int* result);
  // As Invoke but without waiting: done (may be NULL) is set after the
  // call. 1, or 0 without a worker.
  virtual int Post(int code, void* data, int length, int* result,
                   port::Event* done);
  // OnNotify on the worker thread soon after, once for any number of calls
  // made before it runs. Any thread; takes no lock and allocates nothing,
  // so a thread that must never wait for the worker (an encoder handing
  // over a picture) can hand it work. Nothing runs without a worker.
  void Notify();
  // As Notify, but without waking the worker: OnNotify runs on its next
  // pass, at most 10 ms later (a Notify made before that pass does not
  // wake it either). Enters no system call, so the caller is never
  // switched out here: on a busy machine a woken worker often takes the
  // waker's CPU, and the waker then waits behind it and every other
  // runnable thread for far longer than its own work takes.
  void NotifyOnNextPass();
  // The number of queued send buffers, the current one included.
  virtual int GetPendingSendCount();
  // The worker loop; returns 0 when StopWorker ends it.
  virtual int ThreadProc();

  // Sets or clears (NULL) the callback; waits for a callback in progress.
  void SetCallback(ICallback* callback);
  int32_t GetState();
  // How often the worker loop has passed; it passes at least every 10 ms.
  uint64_t GetPassCount() const { return passes_.load(); }
  // How often another thread woke the worker (wrote its wake descriptor).
  uint64_t GetWakeCount() const { return wakes_.load(); }
  bool IsWorkerThread() const;

 private:
  struct SendItem {
    const unsigned char* buffer;
    int length;
  };
  struct InvokeItem {
    int code;
    void* data;
    int length;
    int* result;
    port::Event* done;
    bool owned;
  };

  void Wake();
  short InterestLocked() const REQUIRES(stateLock_);
  void HandleSocketEvents(int fd, uint64_t generation, short revents);
  // The pumps run under the state lock. They return false when a callback
  // closed or replaced the socket.
  bool ReceivePump(int fd, uint64_t generation, bool* endOfStream,
                   int* fatalError) REQUIRES(stateLock_);
  void SendPump(int fd, uint64_t generation) REQUIRES(stateLock_);
  bool SocketUnchangedLocked(int fd, uint64_t generation) const
      REQUIRES(stateLock_);
  bool ReceivePostedLocked() const REQUIRES(stateLock_) {
    return recvBuffer_ != nullptr && recvReceived_ < recvSize_;
  }
  void RunInvokes();
  void RunNotify();
  void RunInvoke(InvokeItem* item);
  uint32_t RunTimers();
  // Marks the timer popped for delivery as cancelled when it matches (or
  // always, when any).
  void CancelInFlightLocked(bool any, uint32_t id, bool matchA, uintptr_t a)
      REQUIRES(timerLock_);

  // The four locks, in the order they are taken: stateLock_, then
  // callbackLock_, then timerLock_ (a callback, which runs inside the first
  // two, may set or kill timers and Close). invokeLock_ is never held
  // together with another. All four are recursive: a callback calls Send,
  // Receive and Close of its own socket.

  // Guards socket_ (a field of the base, so only this comment says so),
  // generation_, the flags, both buffer descriptions, sendList_ and the
  // socket calls; state_ is written under it. A send is pending while
  // sendList_ holds a buffer; a receive is posted while recvBuffer_ has
  // room left.
  port::CriticalSection stateLock_ ACQUIRED_BEFORE(callbackLock_);
  // Guards callback_ and serialises every callback.
  port::CriticalSection callbackLock_ ACQUIRED_BEFORE(timerLock_);
  port::CriticalSection timerLock_;
  port::CriticalSection invokeLock_;

  ICallback* callback_ GUARDED_BY(callbackLock_) = nullptr;

  // Changes with every Create and Close.
  uint64_t generation_ GUARDED_BY(stateLock_) = 0;
  std::atomic<int32_t> state_{kClosed};  // also read without the lock
  // Poll for writability (off after an error).
  bool writeInterest_ GUARDED_BY(stateLock_) = false;
  // The close was reported; leave the descriptor out of the wait.
  bool closeReported_ GUARDED_BY(stateLock_) = false;
  // Peer FIN seen with bytes still unread.
  bool peerShutdownSeen_ GUARDED_BY(stateLock_) = false;
  // Bytes of sendList_.front() already sent.
  int currentSent_ GUARDED_BY(stateLock_) = 0;
  // A ring, not a deque: queueing a buffer allocates nothing once the
  // queue has been as deep before.
  FifoRing<SendItem> sendList_ GUARDED_BY(stateLock_);
  unsigned char* recvBuffer_ GUARDED_BY(stateLock_) = nullptr;
  int recvSize_ GUARDED_BY(stateLock_) = 0;
  int recvReceived_ GUARDED_BY(stateLock_) = 0;

  CTimeoutHeap timers_ GUARDED_BY(timerLock_);
  // The timer RunTimers has popped and is about to deliver; a KillTimer or
  // Close in between cancels it.
  TimeoutItem inFlight_ GUARDED_BY(timerLock_) = {};
  bool inFlightCancelled_ GUARDED_BY(timerLock_) = true;

  std::deque<InvokeItem*> invokes_ GUARDED_BY(invokeLock_);

  // The worker. wake_ is an eventfd that wakes its wait; made with the
  // object and closed with it.
  const port::UniqueFd wake_;
  std::thread worker_;
  std::atomic<std::thread::id> workerId_{};
  std::atomic<bool> running_{false};
  std::atomic<uint64_t> passes_{0};
  std::atomic<uint64_t> wakes_{0};
  // Notify or NotifyOnNextPass was called and OnNotify has not run since.
  std::atomic<bool> notified_{false};
};

#endif  // KESTRIUM_PROTOCOL_NET_ASYNC_CLIENT_SOCKET_H_
