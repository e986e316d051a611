#include "net/host_name_resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <system_error>

#include "net/socket_errors.h"
#include "port/event.h"
#include "port/mutex.h"
#include "port/ticks.h"

namespace vqnet {
namespace {

int SystemLookup(const char* host, uint32_t* address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const int rc = getaddrinfo(host, nullptr, &hints, &list);
  if (rc != 0) return MapLookupError(rc);
  int result = kSockHostNotFound;
  for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET && ai->ai_addr != nullptr) {
      *address = reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
      result = 0;
      break;
    }
  }
  freeaddrinfo(list);
  return result;
}

std::atomic<HostLookupFunction> g_lookup{nullptr};

}  // namespace

bool ParseDottedAddress(const char* host, uint32_t* address) {
  in_addr addr{};
  if (host == nullptr || inet_pton(AF_INET, host, &addr) != 1) return false;
  *address = addr.s_addr;
  return true;
}

void SetHostLookupForTest(HostLookupFunction fn) { g_lookup.store(fn); }

}  // namespace vqnet

// What the resolver's thread waits for. Lookup threads keep it alive, so an
// answer that comes after the resolver is gone lands here and is dropped.
struct CHostNameResolver::MailboxMessage {
  enum Kind { kStart, kFinished, kCancel, kQuit };
  Kind kind;
  uint64_t lookup;
  uint32_t address;
  int error;
};

// Its lock is never held together with the resolver's: the resolver's
// thread reads what it needs under one, then waits under the other.
struct CHostNameResolver::Mailbox {
  using Message = MailboxMessage;
  void Post(const Message& m) {
    port::MutexLock lock(mutex);
    messages.push_back(m);
    cond.Signal();
  }
  port::Mutex mutex;
  port::CondVar cond{&mutex};
  std::deque<Message> messages GUARDED_BY(mutex);
};

CHostNameResolver::CHostNameResolver() = default;

CHostNameResolver::~CHostNameResolver() { Stop(); }

int CHostNameResolver::Start() {
  if (thread_.joinable()) return 1;
  mailbox_ = std::make_shared<Mailbox>();
  try {
    thread_ = std::thread([this] { ThreadProc(); });
  } catch (const std::system_error&) {
    mailbox_.reset();
    return 0;
  }
  return 1;
}

int CHostNameResolver::Request(ICallback* callback, const char* host,
                               uint32_t timeoutMs) {
  if (!thread_.joinable()) return 0;
  {
    CVQAutoLock lock(lock_);
    callback_ = callback;
    timeoutMs_ = timeoutMs;
    resolved_ = vqnet::kNoAddress;
    std::strncpy(host_, host != nullptr ? host : "", kMaxHost);
    host_[kMaxHost] = '\0';
  }
  mailbox_->Post(MailboxMessage{MailboxMessage::kStart, 0, 0, 0});
  return 1;
}

void CHostNameResolver::Stop() {
  if (!thread_.joinable()) return;
  mailbox_->Post(MailboxMessage{MailboxMessage::kCancel, 0, 0, 0});
  mailbox_->Post(MailboxMessage{MailboxMessage::kQuit, 0, 0, 0});
  thread_.join();
  mailbox_.reset();
}

void CHostNameResolver::CancelLocked() {
  pendingLookup_ = 0;
  deadline_ = 0;
}

bool CHostNameResolver::WaitForMessage(Mailbox* box, MailboxMessage* m) {
  // Only this thread sets or clears the deadline, so it cannot change
  // while the thread waits.
  uint64_t deadline;
  {
    CVQAutoLock fields(lock_);
    deadline = deadline_;
  }
  port::MutexLock lock(box->mutex);
  while (box->messages.empty()) {
    if (deadline == 0) {
      box->cond.Wait();
      continue;
    }
    const uint64_t now = port::TickCount64();
    if (now >= deadline) return false;
    box->cond.WaitFor(std::chrono::milliseconds(deadline - now));
  }
  *m = box->messages.front();
  box->messages.pop_front();
  return true;
}

void CHostNameResolver::LookupTimedOut() {
  CVQAutoLock fields(lock_);
  if (pendingLookup_ != 0 && callback_) callback_->OnTimeout();
  CancelLocked();
}

void CHostNameResolver::StartLookup(const std::shared_ptr<Mailbox>& box) {
  CVQAutoLock fields(lock_);
  CancelLocked();
  uint32_t address = 0;
  if (vqnet::ParseDottedAddress(host_, &address)) {
    resolved_ = address;
    if (callback_) callback_->OnResolved(address);
    return;
  }
  const uint64_t id = ++lastLookup_;
  const std::string host(host_);
  try {
    // Detached: a lookup cannot be cancelled. Its answer goes to the
    // mailbox, which it keeps alive, and is dropped there when nobody
    // waits for it any more.
    std::thread([box, id, host] {
      vqnet::HostLookupFunction fn = vqnet::g_lookup.load();
      uint32_t found = vqnet::kNoAddress;
      const int error = fn != nullptr
                            ? fn(host.c_str(), &found)
                            : vqnet::SystemLookup(host.c_str(), &found);
      box->Post(MailboxMessage{MailboxMessage::kFinished, id, found, error});
    }).detach();
  } catch (const std::system_error&) {
    if (callback_) callback_->OnFailed(vqnet::kSockNoBuffers);
    return;
  }
  pendingLookup_ = id;
  if (timeoutMs_ != vqnet::kNoTimeout) {
    deadline_ = port::TickCount64() + timeoutMs_;
    if (deadline_ == 0) deadline_ = 1;
  }
}

void CHostNameResolver::LookupFinished(const MailboxMessage& m) {
  CVQAutoLock fields(lock_);
  // Only the answer to the lookup still waited for counts; one that comes
  // after a time-out, a cancel or a newer request is dropped.
  if (pendingLookup_ == 0 || m.lookup != pendingLookup_) return;
  CancelLocked();
  if (m.error != 0) {
    if (callback_) callback_->OnFailed(m.error);
  } else {
    resolved_ = m.address;
    if (callback_) callback_->OnResolved(m.address);
  }
}

int CHostNameResolver::ThreadProc() {
  std::shared_ptr<Mailbox> box = mailbox_;
  for (;;) {
    MailboxMessage m{};
    if (!WaitForMessage(box.get(), &m)) {
      LookupTimedOut();
      continue;
    }
    switch (m.kind) {
      case MailboxMessage::kQuit: return 0;
      case MailboxMessage::kCancel: {
        CVQAutoLock fields(lock_);
        CancelLocked();
        break;
      }
      case MailboxMessage::kStart: StartLookup(box); break;
      case MailboxMessage::kFinished: LookupFinished(m); break;
    }
  }
}

namespace {

// Collects one result for ResolveHost.
class ResolveHostCallback : public CHostNameResolver::ICallback {
 public:
  void OnResolved(uint32_t address) override {
    result_.store(address);
    done_.Set();
  }
  void OnTimeout() override { done_.Set(); }
  void OnFailed(int) override { done_.Set(); }
  bool Wait(uint32_t timeoutMs) {
    return done_.Wait(timeoutMs == vqnet::kNoTimeout ? port::kInfinite
                                                     : timeoutMs);
  }
  uint32_t result() const { return result_.load(); }

 private:
  port::Event done_{false, false};
  std::atomic<uint32_t> result_{vqnet::kNoAddress};
};

}  // namespace

uint32_t ResolveHost(const char* host, uint32_t timeoutMs) {
  if (host == nullptr) return vqnet::kNoAddress;
  uint32_t address = 0;
  if (vqnet::ParseDottedAddress(host, &address)) return address;
  ResolveHostCallback callback;
  CHostNameResolver resolver;
  if (!resolver.Start()) return vqnet::kNoAddress;
  if (resolver.Request(&callback, host, timeoutMs)) {
    // The resolver times the lookup out itself; waiting as long here too
    // only keeps the caller from depending on that.
    callback.Wait(timeoutMs);
  }
  resolver.Stop();  // no callback after this, so the result is final
  return callback.result();
}
