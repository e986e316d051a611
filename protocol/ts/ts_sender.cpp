#include "ts/ts_sender.h"

#include <netinet/in.h>
#include <string.h>

#include <cstdlib>
#include <cstring>

#include "frame_info.h"
#include "port/log.h"
#include "ts/ts_packets.h"

namespace {

constexpr size_t kMaxList = 1023;
constexpr size_t kMaxHost = 31;
// Tables go out before the first unit and after units 99, 199, ...
constexpr uint64_t kTableInterval = 100;

// A port of decimal digits only, 1..65535; 0 otherwise.
int ReadPort(const std::string& text) {
  if (text.empty() || text.size() > 5 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  return std::atoi(text.c_str());
}

}  // namespace

std::vector<CIpAddress> ParseTsDestinations(const char* list) {
  std::vector<CIpAddress> out;
  if (list == nullptr) return out;
  // One character more than is read: it tells whether the list goes on.
  const std::string text(list, strnlen(list, kMaxList + 1));
  size_t at = 0;
  // (Past the last character read, only to say that the rest is left out.)
  while (at < text.size() ||
         (at == text.size() && at > kMaxList && list[at] != '\0')) {
    const size_t semicolon = text.find(';', at);
    // An entry must end within the characters read: one cut there would
    // send to another port ("...:5600" read as "...:560").
    if ((semicolon == std::string::npos && text.size() > kMaxList) ||
        at >= kMaxList) {
      port::LogWarning(
          "ts: destination \"%.40s\" and any after it left out "
          "(the list is read to %zu characters)\n",
          list + at, kMaxList);
      break;
    }
    std::string entry =
        text.substr(at, semicolon == std::string::npos ? std::string::npos
                                                       : semicolon - at);
    if (!entry.empty() && entry[0] == 'M') entry.erase(0, 1);
    const size_t colon = entry.find(':');
    if (entry.empty() || colon == std::string::npos || colon > kMaxHost) break;
    CIpAddress address;
    const std::string host = entry.substr(0, colon);
    if (CIpAddress::Parse(host, ReadPort(entry.substr(colon + 1)), &address)) {
      out.push_back(address);
    } else {
      // No name lookup: a name would only make every datagram fail.
      port::LogWarning(
          "ts: destination \"%.40s\" left out (no IPv4 address "
          "and port)\n",
          entry.c_str());
    }
    if (semicolon == std::string::npos) break;
    at = semicolon + 1;
  }
  return out;
}

void CTSSender::Open(const char* destinations, bool hasAudio) {
  std::vector<Destination> made;
  for (const CIpAddress& to : ParseTsDestinations(destinations)) {
    auto socket = std::make_unique<CUDPSocket>(to);
    if (!socket->Bind(CIpAddress(htonl(INADDR_ANY), 0))) {
      port::LogWarning("ts: no socket for %s\n", to.ToString().c_str());
      continue;
    }
    if (to.IsMulticast() &&
        !socket->JoinGroup(to, CIpAddress(htonl(INADDR_ANY), 0))) {
      port::LogWarning("ts: cannot join the group of %s\n",
                       to.ToString().c_str());
    }
    Destination d;
    d.socket = std::move(socket);
    made.push_back(std::move(d));
  }
  port::LogDebug("Init - bHasAudio = %d\n", hasAudio ? 1 : 0);
  port::MutexLock lock(lock_);
  destinations_ = std::move(made);
  hasAudio_ = hasAudio;
  videoUnits_ = audioFrames_ = 0;
  ccPat_ = ccPmt_ = ccVideo_ = ccAudio_ = 0;
}

void CTSSender::Close() {
  std::vector<Destination> closing;
  {
    port::MutexLock lock(lock_);
    closing.swap(destinations_);
  }
  for (Destination& d : closing) d.socket->Close();  // leaves its group
}

size_t CTSSender::destinationCount() {
  port::MutexLock lock(lock_);
  return destinations_.size();
}

uint64_t CTSSender::failedSends() {
  port::MutexLock lock(lock_);
  uint64_t n = 0;
  for (const Destination& d : destinations_) n += d.failed;
  return n;
}

void CTSSender::Failed(Destination* d, int error) {
  ++d->failed;
  if (d->failing) return;
  d->failing = true;
  char text[128];
  port::LogWarning("ts: datagrams to %s fail (%s); dropping them\n",
                   d->socket->destination().ToString().c_str(),
                   strerror_r(error, text, sizeof text));
}

void CTSSender::SendPacket(const uint8_t* packet) {
  for (Destination& d : destinations_) {
    int error = 0;
    if (d.socket->SendTo(packet, ts::kPacketSize, &error)) {
      if (d.failing) {
        d.failing = false;
        port::LogInfo("ts: datagrams to %s go out again\n",
                      d.socket->destination().ToString().c_str());
      }
    } else {
      Failed(&d, error);
    }
  }
}

void CTSSender::SendUnderLock(const uint8_t* packet) {
  lock_.AssertHeld();
  SendPacket(packet);
}

void CTSSender::SendTables() {
  uint8_t section[ts::kMaxSection];
  auto send = [this](const uint8_t* p) { SendUnderLock(p); };
  size_t n = ts::BuildPat(section);
  ts::WriteSection(ts::kPidPat, section, n, &ccPat_, send);
  n = ts::BuildPmt(hasAudio_, section);
  ts::WriteSection(ts::kPidPmt, section, n, &ccPmt_, send);
}

int CTSSender::Write(bool video, const uint8_t* data, int size,
                     const void* info, int infoBytes) {
  if (data == nullptr || size <= 0) return 1;
  vqframe::FrameInfoFields fields;
  vqframe::ReadFrameInfo(info, infoBytes, &fields);  // 0 and 0 without it
  const uint64_t pts = static_cast<uint64_t>(fields.pts);
  const uint64_t dts = static_cast<uint64_t>(fields.dts);
  const size_t length = static_cast<size_t>(size);
  port::MutexLock lock(lock_);
  auto send = [this](const uint8_t* p) { SendUnderLock(p); };
  // A reader finds the program only through the tables, so they come
  // first also when the sound reaches the sender before the first picture
  // (the video encoder's look-ahead holds the pictures back).
  if (videoUnits_ == 0 && audioFrames_ == 0) SendTables();
  if (video) {
    ts::BuildVideoPes(data, length, pts, dts, &pes_);
    ts::WritePes(ts::kPidVideo, pes_.data(), pes_.size(), &ccVideo_, true, pts,
                 send);
    if (++videoUnits_ % kTableInterval == kTableInterval - 1) SendTables();
  } else {
    if (!ts::BuildAudioPes(data, length, pts, &pes_)) return 1;
    ts::WritePes(ts::kPidAudio, pes_.data(), pes_.size(), &ccAudio_, false, 0,
                 send);
    ++audioFrames_;
  }
  return 1;
}
