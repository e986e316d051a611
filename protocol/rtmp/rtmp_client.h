// CRTMPClient: publishes one live stream to an RTMP server. The socket side
// (connect, worker thread, queued buffers) is CAsyncClientSocket; what is
// said on the connection is RtmpSession, which this class feeds with the
// received bytes and drains into the socket.
//
// Reconnecting runs on a thread of its own, never on the worker: the
// worker runs every callback inside the socket's locks, and a reconnect
// waits (the delay, a host lookup) and remakes the socket. The worker only
// asks for a reconnect when a connection ends; the reconnect thread waits
// the delay, resolves the host (bounded by the connect limit) and starts
// the connect; its failures are reported on the worker. Destroy ends any
// wait of that thread at once.
//
// Threads and locks, in the order they are taken:
//   1. the socket's state lock, then its callback lock (held by the worker
//      around every callback below);
//   2. the session's packet lock (inside every session call, never held
//      while this class calls the socket) or slotLock_, never both;
// flushLock_ serialises handing buffers to the socket so they keep their
// order; it is only ever try-locked, so a worker that holds the socket's
// locks never waits for a thread that holds it. Its holder takes the
// session's packet lock, slotLock_ and the socket's state lock in turn.
//
// The encoder threads never wait for the worker: WriteData chunks the unit
// into a buffer of the session's (the packet lock, which the worker only
// ever holds for a few steps, never around a socket call) and leaves a note
// for the worker's next pass (at most 10 ms later), which hands the buffer
// to the socket from OnNotify. Taking the socket's state lock on an encoder
// thread would wait for every send the worker makes under it, and waking
// the worker from there would, on a busy machine, hand the encoder's CPU to
// the worker and whatever else runs there for milliseconds. Buffers go round: the session lends one, the
// socket sends it, ReleaseSlot gives it back for the next message, so a
// steady stream allocates nothing per message; the buffers of messages
// larger than any before are made by the worker ahead of them
// (RtmpSession::PrepareBuffers), so the encoder does not fault in their
// fresh pages. reconnectLock_ is a leaf: the worker (inside the socket's locks)
// and a host lookup's callback (inside the resolver's lock) take it last,
// and nothing is called while it is held. The socket's and the session's
// locks are private to them, so the order across the three objects is
// stated here only; flushLock_ before slotLock_ is checked at the locks.
#ifndef KESTRIUM_PROTOCOL_RTMP_RTMP_CLIENT_H_
#define KESTRIUM_PROTOCOL_RTMP_RTMP_CLIENT_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "libvqprotocol.h"
#include "net/async_client_socket.h"
#include "port/mutex.h"
#include "port/thread_annotations.h"
#include "rtmp/rtmp_session.h"

class CRTMPClient : public CAsyncClientSocket,
                    public CAsyncClientSocket::ICallback {
 public:
  CRTMPClient();
  ~CRTMPClient() override;

  // Parses the address, starts the worker, resolves the host and starts
  // the connect. 1 with the connect under way, else 0 (the caller deletes
  // the client). userName and password may be NULL.
  int Open(const char* url, const char* userName, const char* password,
           VQL_EVENT_CALLBACK callback, void* user);
  // Unpublishes, closes the connection and stops the worker. Called once,
  // before deletion.
  void Shutdown();

  int WriteData(bool video, const unsigned char* data, int size,
                const void* info, int infoBytes);
  int SetVideoFormat(int width, int height, int frameDuration,
                     int keyFrameInterval);
  int SetAudioFormat(int sampleRate, int channels, int samplesPerFrame);
  // The delay of the automatic reconnect (-1 = none). A reconnect that
  // waits goes ahead at once with the new setting (-1 cancels it unless
  // an authentication challenge asked for it); a connection that ended
  // while no delay was set comes back one delay after this call.
  void SetAutoReconnect(int delayMs);

  // How long the handshake and the connect command may take once the TCP
  // connection is up; a host lookup, at create or for a reconnect, is
  // bounded by it too. A server that has not accepted the connect by then
  // (one that never answers the handshake, or never the connect) gets the
  // connection closed with VQL_EVENT_CLOSED_WITH_ERROR; the automatic
  // reconnect then applies as after any close.
  static constexpr uint32_t kConnectTimeoutMs = 10000;
  // Test seam: the limit for connections that come up from now on, in any
  // client; 0 restores kConnectTimeoutMs.
  static void SetConnectTimeoutForTest(uint32_t ms);

  // For tests and the benchmark.
  rtmp::RtmpStage stage() const { return session_.stage(); }
  uint64_t droppedMedia() const { return session_.droppedMedia(); }
  size_t preparedBytes() const { return session_.preparedBytes(); }

 protected:
  // CAsyncClientSocket::ICallback, all on the worker thread except
  // OnBufferDiscarded during Shutdown.
  void OnConnected() override;
  void OnConnectFailed(int error) override;
  void OnSendError(int error) override;
  void OnReceiveDone() override;
  void OnReceiveError(int error) override;
  void OnClosed() override;
  void OnClosedWithError(int error) override;
  void OnReceived(const unsigned char* data, int length) override;
  void OnBufferReleased(const unsigned char* buffer, int length) override;
  void OnBufferDiscarded(const unsigned char* buffer, int length) override;
  void OnTimer(uint32_t id, uintptr_t a, uintptr_t b) override;
  // Runs what the reconnect thread hands to the worker.
  int OnInvoke(int code, void* data, int length) override;
  // Hands what the encoder threads queued to the socket.
  void OnNotify() override;

 private:
  static constexpr int kReceiveSize = 4096;

  // Hands every buffer the session queued to the socket, in order.
  void Flush() EXCLUDES(slotLock_);
  // One round of Flush under flushLock_.
  void FlushLocked() REQUIRES(flushLock_) EXCLUDES(slotLock_);
  void ReleaseSlot(const unsigned char* buffer) EXCLUDES(slotLock_);
  void RaiseEvent(VQL_EVENT event);
  void RaiseSessionEvents();
  // The one path for a connection that ends: the session forgets it, the
  // socket is closed (queued buffers come back discarded), the event is
  // raised and a reconnect asked for when the delay or a challenge wants
  // one.
  void ConnectionEnded(VQL_EVENT event);
  // Resolves host_ (bounded by the connect limit) and starts the connect
  // on the current socket. At create only.
  bool StartConnect();
  // The connect timer fell due: a connection still in the handshake or
  // waiting for the connect's answer ends with an error.
  void ConnectTimedOut();

  // ---- reconnecting ----
  // Any thread: a reconnect after the delay (forced: also without one).
  void RequestReconnect(bool forced) EXCLUDES(reconnectLock_);
  void StopReconnectThread() EXCLUDES(reconnectLock_);
  // The reconnect thread.
  void ReconnectLoop() EXCLUDES(reconnectLock_);
  // Waits for a request and its delay; false when the client is going.
  bool WaitForReconnect() EXCLUDES(reconnectLock_);
  // A fresh socket, the session from the start, a new connect. False
  // when it could not start (a failed connect).
  bool AttemptReconnect() EXCLUDES(reconnectLock_);
  // The host lookup of a reconnect: bounded by the connect limit and
  // ended at once by a destroy. vqnet::kNoAddress when it fails.
  uint32_t ResolveForReconnect() EXCLUDES(reconnectLock_);
  bool Stopping() EXCLUDES(reconnectLock_);
  class LookupResult;

  rtmp::RtmpSession session_;
  std::string host_;
  int port_ = 0;
  unsigned char receive_[kReceiveSize];

  // Written in Open before the connect, read by the worker.
  VQL_EVENT_CALLBACK callback_ = nullptr;
  void* user_ = nullptr;

  // Armed when the TCP connection comes up, killed when the server accepts
  // the connect command (kConnectTimeoutMs).
  static constexpr uint32_t kConnectTimer = 2;
  // OnInvoke code: a reconnect could not start (event 0 on the worker).
  static constexpr int kInvokeReconnectFailed = 1;

  // The automatic reconnect's delay in milliseconds (-1 = none).
  std::atomic<int> reconnectDelay_{-1};
  // A challenge asked this connection's end to reconnect at once. Worker
  // only.
  bool forcedReconnect_ = false;
  port::Mutex reconnectLock_;  // a leaf (see the top of this file)
  port::CondVar reconnectCond_{&reconnectLock_};
  bool reconnectStop_ GUARDED_BY(reconnectLock_) = false;
  bool reconnectPending_ GUARDED_BY(reconnectLock_) = false;
  bool reconnectForced_ GUARDED_BY(reconnectLock_) = false;
  // SetAutoReconnect during the wait: go ahead with the new delay.
  bool reconnectWake_ GUARDED_BY(reconnectLock_) = false;
  // The connection ended while no delay was set: setting one reconnects.
  bool disconnected_ GUARDED_BY(reconnectLock_) = false;
  std::chrono::steady_clock::time_point reconnectAskedAt_
      GUARDED_BY(reconnectLock_);
  // The answer of the reconnect's host lookup.
  bool lookupDone_ GUARDED_BY(reconnectLock_) = false;
  uint32_t lookupAddress_ GUARDED_BY(reconnectLock_) = 0;
  std::thread reconnectThread_;

  port::Mutex flushLock_ ACQUIRED_BEFORE(slotLock_);  // try-locked only
  port::Mutex slotLock_;
  // The buffers the socket holds, in the order they were handed to it,
  // which is the order it gives them back in (a vector keeps its bytes
  // where they are when it is moved).
  FifoRing<std::vector<uint8_t>> slots_ GUARDED_BY(slotLock_){64};
  std::atomic<bool> shuttingDown_{false};
};

#endif  // KESTRIUM_PROTOCOL_RTMP_RTMP_CLIENT_H_
