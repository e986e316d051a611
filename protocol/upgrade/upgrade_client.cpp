#include "upgrade/upgrade_client.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <exception>

#include "net/host_name_resolver.h"
#include "port/log.h"
#include "upgrade/api_scrambler.h"

namespace {

std::atomic<uint32_t> g_answerTimeoutForTest{0};

uint32_t AnswerTimeoutMs() {
  const uint32_t ms = g_answerTimeoutForTest.load();
  return ms != 0 ? ms : CUpgradeClient::kAnswerTimeoutMs;
}

}  // namespace

void CUpgradeClient::SetAnswerTimeoutForTest(uint32_t ms) {
  g_answerTimeoutForTest.store(ms);
}

CUpgradeClient::~CUpgradeClient() {
  // No callback may reach the members below once they start to go.
  Close();
  StopWorker();
}

int CUpgradeClient::Open(const char* address, VQL_EVENT_CALLBACK callback,
                         void* user) {
  if (!vqupgrade::ParseWebAddress(address, &address_)) return 0;
  callback_ = callback;
  user_ = user;
  if (!StartWorker() || Create() != 0) return 0;
  SetCallback(this);
  uint32_t ip = vqnet::kNoAddress;
  if (!vqnet::ParseDottedAddress(address_.host.c_str(), &ip)) {
    ip = ResolveHost(address_.host.c_str(), AnswerTimeoutMs());
  }
  if (ip == vqnet::kNoAddress) return 0;
  const int on = 1;
  setsockopt(socket_.Get(), SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ArmDeadline();
  return ConnectAsync(ip, static_cast<uint16_t>(address_.port)) == 0 ? 1 : 0;
}

int CUpgradeClient::SetKey(const char* key) {
  if (!vqupgrade::IsUsableKey(key)) return 0;
  port::MutexLock lock(receiveLock_);
  key_ = vqcodec::SecretText(key, vqupgrade::kKeyLength);
  return 1;
}

void CUpgradeClient::ArmDeadline() {
  KillTimer(kDeadlineTimer);
  SetTimer(AnswerTimeoutMs(), kDeadlineTimer, 0, 0);
}

int CUpgradeClient::SendQuery(const VQL_UPGRADE_SEND_INFO& info,
                              VQL_UPGRADE_RECEIVE_CALLBACK callback,
                              void* user) {
  if (GetState() != kConnected || requestQueued_) return 0;
  const std::string query = vqupgrade::BuildQueryJson(info);
  std::vector<char> scrambled(4 * vqupgrade::kMaxPlainText + 1);
  std::string request;
  {
    port::MutexLock lock(receiveLock_);
    if (query.empty() ||
        !vqupgrade::ScrambleApiText(query.c_str(), query.size() + 1,
                                    scrambled.data(), scrambled.size(), key_) ||
        !vqupgrade::BuildRequest(address_, scrambled.data(), &request)) {
      return 0;
    }
    receive_ = callback;
    receiveUser_ = user;
  }
  // Claimed before the request is touched, so a query on another thread
  // cannot write into it meanwhile.
  if (requestQueued_.exchange(true)) return 0;
  std::memcpy(request_.data(), request.data(), request.size());
  answered_ = false;
  if (Receive(answer_.data(), static_cast<int>(answer_.size())) != 0) {
    requestQueued_ = false;
    return 0;
  }
  if (Send(request_.data(), static_cast<int>(request.size())) != 0) {
    requestQueued_ = false;
    return 0;
  }
  ArmDeadline();
  return 1;
}

void CUpgradeClient::Shutdown() {
  KillTimer(kDeadlineTimer);
  Close();
  StopWorker();
}

void CUpgradeClient::RaiseEvent(VQL_EVENT event) {
  if (callback_ != nullptr) callback_(event, user_);
}

void CUpgradeClient::OnConnected() {
  KillTimer(kDeadlineTimer);
  RaiseEvent(VQL_EVENT_CONNECTED);
}

void CUpgradeClient::OnConnectFailed(int /*error*/) {
  KillTimer(kDeadlineTimer);
  RaiseEvent(VQL_EVENT_CONNECT_FAILED);
}

void CUpgradeClient::OnSendDone() { RaiseEvent(VQL_EVENT_REQUEST_SENT); }

void CUpgradeClient::OnSendError(int /*error*/) {
  RaiseEvent(VQL_EVENT_SEND_ERROR);
}

void CUpgradeClient::OnReceiveError(int /*error*/) {
  RaiseEvent(VQL_EVENT_RECEIVE_ERROR);
}

void CUpgradeClient::OnClosed() {
  KillTimer(kDeadlineTimer);
  RaiseEvent(VQL_EVENT_CLOSED);
}

void CUpgradeClient::OnClosedWithError(int /*error*/) {
  KillTimer(kDeadlineTimer);
  RaiseEvent(VQL_EVENT_CLOSED_WITH_ERROR);
}

void CUpgradeClient::OnTimer(uint32_t id, uintptr_t /*a*/, uintptr_t /*b*/) {
  if (id != kDeadlineTimer) return;
  // The connect or the answer is late: nothing later can be waited for.
  port::LogInfo("upgrade: no answer from %.64s within %u ms, closing\n",
                address_.host.c_str(), AnswerTimeoutMs());
  Close();
  RaiseEvent(VQL_EVENT_CLOSED_WITH_ERROR);
}

void CUpgradeClient::OnReceived(const unsigned char* data, int length) {
  if (answered_ || length <= 0) return;
  // Arrivals fill the answer buffer one after the other; the answer is
  // read from its start each time, so one split over several arrivals is
  // read once it is whole.
  const size_t fill = static_cast<size_t>(data + length - answer_.data());
  if (fill > answer_.size()) return;
  VQL_UPGRADE_RECEIVE_CALLBACK callback;
  void* user;
  std::string why;
  bool read;
  {
    port::MutexLock lock(receiveLock_);
    callback = receive_;
    user = receiveUser_;
    read = callback != nullptr &&
           vqupgrade::ParseAnswer(reinterpret_cast<const char*>(answer_.data()),
                                  fill, key_, &record_, &why);
  }
  if (callback == nullptr) return;
  if (!read) {
    port::LogDebug("upgrade: answer not read (%s)\n", why.c_str());
    return;
  }
  answered_ = true;
  KillTimer(kDeadlineTimer);
  // Called without receiveLock_: the callback may send the next query.
  try {
    callback(&record_, user);
  } catch (...) {
    // The caller's callback must not throw; if it does, the worker lives.
    port::LogError("upgrade: the receive callback threw\n");
  }
}

void CUpgradeClient::OnBufferReleased(const unsigned char* /*buffer*/,
                                      int /*length*/) {
  requestQueued_ = false;
}

void CUpgradeClient::OnBufferDiscarded(const unsigned char* /*buffer*/,
                                       int /*length*/) {
  RaiseEvent(VQL_EVENT_BUFFER_DISCARDED);
  requestQueued_ = false;
}
