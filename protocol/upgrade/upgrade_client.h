// CUpgradeClient: asks the maker's web service for the latest software
// version. It connects to the HTTP server of a web address, posts the
// scrambled query (one form field "api") and reads the JSON answer, whose
// "api" text holds the scrambled reply; a reply that reads completely goes
// to the receive callback.
//
// Bounds and safe forms: the host and path are checked before anything is
// sent (a blank or control character would reach the header lines); the
// query is written by jsoncpp, never spliced; the answer is read within
// its 3072-byte buffer, every value's type checked and every text bounded;
// the scrambler key comes from the caller and is wiped with the client. A
// query waits for its answer at most kAnswerTimeoutMs (the connect as
// long), after which the connection is closed with
// VQL_EVENT_CLOSED_WITH_ERROR. A second query is refused while the first
// one's request is still queued on the socket, whose buffer is not copied.
//
// Threads and locks: Open, SetKey, SendQuery and the destroy run on the
// caller's thread, everything else on the worker inside the socket's
// state and callback locks. receiveLock_ (the receive callback, the key)
// is a leaf taken after those; nothing is called while it is held.
#ifndef KESTRIUM_PROTOCOL_UPGRADE_UPGRADE_CLIENT_H_
#define KESTRIUM_PROTOCOL_UPGRADE_UPGRADE_CLIENT_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "encoding/secret_text.h"
#include "libvqprotocol.h"
#include "net/async_client_socket.h"
#include "port/mutex.h"
#include "port/thread_annotations.h"
#include "upgrade/upgrade_messages.h"

class CUpgradeClient : public CAsyncClientSocket,
                       public CAsyncClientSocket::ICallback {
 public:
  // How long the connect, and then each query's answer, may take.
  static constexpr uint32_t kAnswerTimeoutMs = 10000;
  // Test seam: the limit for what starts from now on, in any client; 0
  // restores kAnswerTimeoutMs.
  static void SetAnswerTimeoutForTest(uint32_t ms);

  CUpgradeClient() = default;
  ~CUpgradeClient() override;

  // Parses the address, starts the worker, resolves the host and starts
  // the connect. 1, or 0 (the caller deletes the client).
  int Open(const char* address, VQL_EVENT_CALLBACK callback, void* user);
  // The 12-character service key; 0 when it is not one.
  int SetKey(const char* key);
  // Sends the query and posts the answer buffer. 1, or 0 when not
  // connected, without a key, while a request is still queued, or when the
  // query cannot be built.
  int SendQuery(const VQL_UPGRADE_SEND_INFO& info,
                VQL_UPGRADE_RECEIVE_CALLBACK callback, void* user);
  // Closes the connection and stops the worker. Before deletion.
  void Shutdown();

 protected:
  void OnConnected() override;
  void OnConnectFailed(int error) override;
  void OnSendDone() override;
  void OnSendError(int error) override;
  void OnReceiveError(int error) override;
  void OnClosed() override;
  void OnClosedWithError(int error) override;
  void OnReceived(const unsigned char* data, int length) override;
  void OnTimer(uint32_t id, uintptr_t a, uintptr_t b) override;
  void OnBufferReleased(const unsigned char* buffer, int length) override;
  void OnBufferDiscarded(const unsigned char* buffer, int length) override;

 private:
  static constexpr uint32_t kDeadlineTimer = 1;

  void RaiseEvent(VQL_EVENT event);
  void ArmDeadline();

  vqupgrade::WebAddress address_;
  // Written in Open before the connect, read by the worker.
  VQL_EVENT_CALLBACK callback_ = nullptr;
  void* user_ = nullptr;

  // The request stays put while the socket holds it (it is not copied).
  std::vector<unsigned char> request_ =
      std::vector<unsigned char>(vqupgrade::kRequestRoom);
  std::atomic<bool> requestQueued_{false};
  // The answer buffer, posted once per query; arrivals are read together.
  std::vector<unsigned char> answer_ =
      std::vector<unsigned char>(vqupgrade::kAnswerRoom);
  // The query's answer has gone to the callback (reset by SendQuery).
  std::atomic<bool> answered_{false};

  port::Mutex receiveLock_;
  VQL_UPGRADE_RECEIVE_CALLBACK receive_ GUARDED_BY(receiveLock_) = nullptr;
  void* receiveUser_ GUARDED_BY(receiveLock_) = nullptr;
  vqcodec::SecretText key_ GUARDED_BY(receiveLock_);
  // Filled and handed to the receive callback on the worker only; valid
  // only during the callback.
  VQL_UPGRADE_RECEIVE_INFO record_ = {};
};

#endif  // KESTRIUM_PROTOCOL_UPGRADE_UPGRADE_CLIENT_H_
