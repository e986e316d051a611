// Host names to IPv4 addresses. A dotted address is parsed at once; a name
// is looked up by getaddrinfo on a short-lived thread of its own, because a
// lookup cannot be cancelled: the resolver stops waiting for it (time-out,
// cancel, a new request) and drops its answer if it comes late.
#ifndef KESTRIUM_PROTOCOL_NET_HOST_NAME_RESOLVER_H_
#define KESTRIUM_PROTOCOL_NET_HOST_NAME_RESOLVER_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <thread>

#include "port/critical_section.h"
#include "port/thread_annotations.h"

namespace vqnet {

// The address value that means "none" (255.255.255.255, as -1).
constexpr uint32_t kNoAddress = 0xFFFFFFFFu;
// A time-out that never ends.
constexpr uint32_t kNoTimeout = 0xFFFFFFFFu;

// Parses a dotted IPv4 address; true and *address (network byte order) on
// success.
bool ParseDottedAddress(const char* host, uint32_t* address);

// A host lookup: 0 and *address (network byte order), or an error number
// of net/socket_errors.h. May block for as long as the name service takes.
using HostLookupFunction = int (*)(const char* host, uint32_t* address);

// Test seam: lookups of names go to fn instead of getaddrinfo; NULL
// restores getaddrinfo. Dotted addresses never reach it.
void SetHostLookupForTest(HostLookupFunction fn);

}  // namespace vqnet

class CHostNameResolver {
 public:
  // Results of a request, called on the resolver's thread, exactly one per
  // request unless a newer request or Stop cancels it first.
  class ICallback {
   public:
    virtual void OnResolved(uint32_t address) = 0;  // network byte order
    virtual void OnTimeout() = 0;
    virtual void OnFailed(int error) = 0;
    virtual ~ICallback() = default;
  };

  // Hosts longer than this are cut before the lookup.
  static constexpr size_t kMaxHost = 259;

  CHostNameResolver();
  // Stops the thread.
  virtual ~CHostNameResolver();
  CHostNameResolver(const CHostNameResolver&) = delete;
  CHostNameResolver& operator=(const CHostNameResolver&) = delete;

  // Starts the resolver's thread: 1, or 0 when it cannot run.
  int Start();
  // Cancels a pending request and starts resolving host (cut to kMaxHost
  // characters); the result goes to callback, which must outlive the
  // request or Stop. timeoutMs may be vqnet::kNoTimeout. 0 when the thread
  // does not run, else 1.
  int Request(ICallback* callback, const char* host, uint32_t timeoutMs);
  // Cancels what is pending and joins the thread. No callback runs after
  // it returns.
  void Stop();

 protected:
  virtual int ThreadProc();

 private:
  struct Mailbox;
  struct MailboxMessage;
  void CancelLocked() REQUIRES(lock_);
  // The next message into *m; false when the pending lookup's time-out
  // came first.
  bool WaitForMessage(Mailbox* box, MailboxMessage* m) EXCLUDES(lock_);
  void LookupTimedOut() EXCLUDES(lock_);
  // Resolves a dotted address at once, else starts the lookup of host_ on
  // a thread of its own.
  void StartLookup(const std::shared_ptr<Mailbox>& box) EXCLUDES(lock_);
  void LookupFinished(const MailboxMessage& m) EXCLUDES(lock_);

  std::shared_ptr<Mailbox> mailbox_;  // shared with running lookups
  std::thread thread_;

  // Guards the request fields below; the callbacks run under it. Never
  // held together with the mailbox's lock.
  port::CriticalSection lock_;
  char host_[kMaxHost + 1] GUARDED_BY(lock_) = {};
  ICallback* callback_ GUARDED_BY(lock_) = nullptr;
  uint32_t timeoutMs_ GUARDED_BY(lock_) = vqnet::kNoTimeout;
  uint32_t resolved_ GUARDED_BY(lock_) = vqnet::kNoAddress;
  uint64_t pendingLookup_ GUARDED_BY(lock_) = 0;  // 0 = no lookup running
  uint64_t lastLookup_ GUARDED_BY(lock_) = 0;
  // Tick count; 0 = none. Set and cleared on the resolver's thread only.
  uint64_t deadline_ GUARDED_BY(lock_) = 0;
};

// Resolves host to an IPv4 address (network byte order), or
// vqnet::kNoAddress when it cannot be resolved within timeoutMs
// (vqnet::kNoTimeout waits for the name service's answer). Blocks the
// caller.
uint32_t ResolveHost(const char* host, uint32_t timeoutMs);

#endif  // KESTRIUM_PROTOCOL_NET_HOST_NAME_RESOLVER_H_
