/*
 * Runs a scripted RTMP server on a loopback port for tests of a client's login. One thread accepts
 * a client at a time, does the handshake, reassembles chunked messages and answers connect,
 * createStream and publish. The script gives each accepted connection a step, the last step
 * repeating. The step chooses among refusing connect outright, refusing it with a challenge,
 * checking the challenge answer, and accepting with a chosen chunk size and extra data. Counts,
 * connect app strings, raw received bytes and the publish stream id are kept under mutex_, and the
 * Wait methods block on cond_ until the server thread signals.
 */
#include "rtmp/rtmp_auth_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>

namespace rtmp_test {

namespace {

// ---- MD5 (RFC 1321), written out from the standard ----

struct Md5 {
  // Running state of one digest: Digest continues from whatever h holds, so each text needs a
  // fresh Md5, which Md5Base64 creates.
  uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

  // Every shift in r lies between 4 and 23, so the right shift by 32 - n stays below 32.
  static uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

  // Mixes one 64-byte block into h. The block is read as 16 little-endian words. Each of 64 steps
  // adds a mixing function of b, c and d, the constant k and word w[g] into a, rotates by r[i] and
  // shifts the registers along.
  void Block(const uint8_t* p) {
    static const int r[64] = {
        7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
        5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
        4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
        6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) {
      w[i] = p[4 * i] | (p[4 * i + 1] << 8) | (p[4 * i + 2] << 16) |
             (static_cast<uint32_t>(p[4 * i + 3]) << 24);
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    // The four rounds of 16 steps differ only in the mixing function and in which word g each step
    // reads.
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      if (i < 16) {
        f = (b & c) | (~b & d);
        g = i;
      } else if (i < 32) {
        f = (d & b) | (~d & c);
        g = (5 * i + 1) % 16;
      } else if (i < 48) {
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
      } else {
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
      }
      // K[i] = floor(abs(sin(i + 1)) * 2^32), computed as the standard
      // defines it rather than copied from a table.
      const uint32_t k = static_cast<uint32_t>(
          static_cast<uint64_t>(std::fabs(std::sin(i + 1.0)) * 4294967296.0));
      const uint32_t t = d;
      d = c;
      c = b;
      b = b + Rol(a + f + k + w[g], r[i]);
      a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
  }

  // Pads with 0x80, then zeros to 56 mod 64, then the bit count as 8 little-endian bytes, leaving
  // whole blocks. An empty text gives one block. A 56-byte text gives two: 57 bytes padded to 120,
  // plus 8.
  std::string Digest(const std::string& text) {
    std::string m = text;
    const uint64_t bits = static_cast<uint64_t>(text.size()) * 8;
    m += static_cast<char>(0x80);
    while (m.size() % 64 != 56) m += '\0';
    for (int i = 0; i < 8; ++i) m += static_cast<char>(bits >> (8 * i));
    for (size_t at = 0; at < m.size(); at += 64) {
      Block(reinterpret_cast<const uint8_t*>(m.data()) + at);
    }
    // The result is the raw 16 bytes, h[0] to h[3] each written low byte first.
    std::string out;
    for (uint32_t v : h) {
      for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
    }
    return out;
  }
};

// ---- AMF0, the few values a server writes ----

void Str(std::string* out, const std::string& s) {
  *out += '\x02';
  *out += static_cast<char>(s.size() >> 8);
  *out += static_cast<char>(s.size());
  *out += s;
}

// Marker 0x00, then the double's bits written big-endian through shifts, which does not depend on
// host byte order.
void Num(std::string* out, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  *out += '\x00';
  for (int i = 7; i >= 0; --i) *out += static_cast<char>(bits >> (8 * i));
}

// A property name: 16-bit big-endian length and the bytes, with no type marker; only the low 16
// bits of the size are written.
void Key(std::string* out, const std::string& k) {
  *out += static_cast<char>(k.size() >> 8);
  *out += static_cast<char>(k.size());
  *out += k;
}

void StrProp(std::string* out, const std::string& k, const std::string& v) {
  Key(out, k);
  Str(out, v);
}

// An empty name followed by 0x09 closes an object.
void ObjEnd(std::string* out) { out->append("\x00\x00\x09", 3); }

// Big-endian value of n bytes starting at at; it checks no bounds, so every caller first makes
// sure the bytes exist.
uint32_t Be(const std::string& s, size_t at, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

// Reads a string value at *at; false when there is none.
bool ReadStr(const std::string& s, size_t* at, std::string* v) {
  // Checks for the marker and length before reading the length, then for the whole string; on
  // failure *at is unchanged.
  if (*at + 3 > s.size() || s[*at] != '\x02') return false;
  const size_t n = Be(s, *at + 1, 2);
  if (*at + 3 + n > s.size()) return false;
  *v = s.substr(*at + 3, n);
  *at += 3 + n;
  return true;
}

bool ReadNum(const std::string& s, size_t* at, double* v) {
  // The reverse of Num: 8 bytes read big-endian into bits, then copied into the double; on failure
  // *at is unchanged.
  if (*at + 9 > s.size() || s[*at] != '\x00') return false;
  uint64_t bits = 0;
  for (int i = 1; i <= 8; ++i)
    bits = (bits << 8) | static_cast<uint8_t>(s[*at + i]);
  std::memcpy(v, &bits, 8);
  *at += 9;
  return true;
}

// The string property `key` of the object at *at (strings, numbers,
// booleans and nulls only, which is what a connect object holds).
std::string FindStr(const std::string& s, size_t at, const std::string& key) {
  // Walks the object's properties and returns the first string value under key. The end marker, a
  // value of an unlisted type or running out of bytes ends the search with "".
  if (at >= s.size() || s[at] != '\x03') return "";
  ++at;
  while (at + 3 <= s.size()) {
    const size_t n = Be(s, at, 2);
    // at + 3 <= size makes s[at + 2] readable here.
    if (n == 0 && s[at + 2] == '\x09') return "";
    const std::string k = s.substr(at + 2, n);
    at += 2 + n;
    if (at >= s.size()) return "";
    std::string text;
    double number;
    if (s[at] == '\x02') {
      if (!ReadStr(s, &at, &text)) return "";
      if (k == key) return text;
    } else if (s[at] == '\x00') {
      // Numbers are consumed even under the sought key, so the walk continues past them.
      if (!ReadNum(s, &at, &number)) return "";
    } else if (s[at] == '\x01') {
      // A boolean is its marker and one byte; a null below is the marker alone.
      at += 2;
    } else if (s[at] == '\x05') {
      at += 1;
    } else {
      return "";
    }
  }
  return "";
}

// Splits what follows the first '?' on '&'. A part without '=' is dropped, and a value keeps any
// later '='. A repeated name keeps its last value: "live?user=u&x&user=v=w" gives {user: "v=w"}.
std::map<std::string, std::string> QueryPairs(const std::string& app) {
  std::map<std::string, std::string> pairs;
  const size_t q = app.find('?');
  if (q == std::string::npos) return pairs;
  size_t at = q + 1;
  // <= lets a trailing empty part be visited; the loop ends once at passes the end.
  while (at <= app.size()) {
    size_t end = app.find('&', at);
    if (end == std::string::npos) end = app.size();
    const std::string part = app.substr(at, end - at);
    const size_t eq = part.find('=');
    if (eq != std::string::npos)
      pairs[part.substr(0, eq)] = part.substr(eq + 1);
    at = end + 1;
  }
  return pairs;
}

}  // namespace

// Each three bytes become four characters. A last group of one byte gives two characters and "==",
// and one of two bytes gives three and "=". A 16-byte digest therefore becomes 24 characters
// ending in "==".
std::string AuthRtmpServer::Base64(const std::string& bytes) {
  static const char kA[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 2]);
    out += kA[(v >> 18) & 63];
    out += kA[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kA[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kA[v & 63] : '=';
  }
  return out;
}

std::string AuthRtmpServer::Md5Base64(const std::string& text) {
  return Base64(Md5().Digest(text));
}

// One client connection: its bytes, its chunk streams and what the
// server said.
struct AuthRtmpServer::Connection {
  // Reassembly state of one chunk stream: the header fields later chunks inherit, and the body so
  // far; inProgress means the next chunk continues body.
  struct Stream {
    uint32_t length = 0, streamId = 0;
    uint8_t type = 0;
    bool extended = false;
    bool inProgress = false;
    std::string body;
  };
  port::UniqueFd fd;
  AuthStep step;
  std::string in;
  int phase = 0;  // 0: C0 C1, 1: C2, 2: chunks
  // inChunk follows type-1 messages from the client; outChunk is set when connect is accepted.
  uint32_t inChunk = 128, outChunk = 128;
  std::map<uint32_t, Stream> streams;
  bool refused = false;  // a refusal went out: close when it is sent

  // Writes until every byte is out; a failed or zero send drops the rest silently. MSG_NOSIGNAL
  // keeps a closed peer from raising SIGPIPE.
  void Send(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = send(fd.Get(), bytes.data() + sent, bytes.size() - sent,
                             MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }

  // One message with a type-0 header, cut by the outgoing chunk size.
  void Message(uint32_t csid, uint8_t type, uint32_t streamId,
               const std::string& body) {
    // Timestamp is always 0, length 24-bit big-endian, stream id 32-bit little-endian. csid sits
    // in a one-byte basic header, so it must be below 64.
    std::string out;
    out += static_cast<char>(csid);  // fmt 0, one-byte basic header
    out.append(3, '\0');             // timestamp
    out += static_cast<char>(body.size() >> 16);
    out += static_cast<char>(body.size() >> 8);
    out += static_cast<char>(body.size());
    out += static_cast<char>(type);
    for (int i = 0; i < 4; ++i) out += static_cast<char>(streamId >> (8 * i));
    // Each chunk after the first starts with the type-3 header 0xC0 | csid. A 300-byte body at
    // outChunk 128 goes out as 128, 128 and 44 bytes; an empty body sends the header alone.
    for (size_t at = 0; at < body.size(); at += outChunk) {
      if (at > 0) out += static_cast<char>(0xC0 | csid);
      out += body.substr(at, outChunk);
    }
    Send(out);
  }

  void Command(uint32_t csid, uint32_t streamId, const std::string& body) {
    Message(csid, 20, streamId, body);
  }

  // The basic header at the start of `in`: its size (0 when incomplete)
  // and the chunk stream id.
  size_t BasicHeader(uint32_t* csid) const {
    // Returns a size only when all header bytes are in. csid 0 and 1 select the two- and
    // three-byte forms: 0x01 0x10 0x01 gives 64 + 16 + 256 = 336.
    if (in.empty()) return 0;
    *csid = static_cast<uint8_t>(in[0]) & 63;
    if (*csid == 0) {
      if (in.size() < 2) return 0;
      *csid = 64 + static_cast<uint8_t>(in[1]);
      return 2;
    }
    if (*csid == 1) {
      if (in.size() < 3) return 0;
      *csid =
          64 + static_cast<uint8_t>(in[1]) + 256 * static_cast<uint8_t>(in[2]);
      return 3;
    }
    return 1;
  }

  // Reads complete messages out of `in`; calls handle(type, streamId,
  // body) for each.
  template <typename Handle>
  void Parse(Handle&& handle) {
    for (;;) {
      uint32_t csid = 0;
      const size_t head = BasicHeader(&csid);
      if (head == 0) return;
      // fmt, the top two bits, sets how much message header follows: 11, 7, 3 or 0 bytes, with
      // missing fields taken from the stream's previous message.
      const int fmt = static_cast<uint8_t>(in[0]) >> 6;
      static const size_t kMsgHead[4] = {11, 7, 3, 0};
      if (in.size() < head + kMsgHead[fmt]) return;
      Stream& s = streams[csid];
      uint32_t ts = 0;
      if (fmt <= 2) ts = Be(in, head, 3);
      // Only fmt 0 to 2 carry a timestamp; 0xFFFFFF there means 4 extended bytes follow, and fmt 3
      // inherits that from the stream.
      const bool extended = fmt <= 2 ? ts == 0xFFFFFF : s.extended;
      const size_t total = head + kMsgHead[fmt] + (extended ? 4 : 0);
      // Every early return leaves in untouched, so the chunk is parsed again from its start when
      // more bytes arrive.
      if (in.size() < total) return;
      uint32_t length = s.length, type = s.type, streamId = s.streamId;
      if (fmt <= 1) {
        length = Be(in, head + 3, 3);
        type = static_cast<uint8_t>(in[head + 6]);
      }
      if (fmt == 0) {
        streamId = 0;
        for (int i = 3; i >= 0; --i) {
          streamId = (streamId << 8) | static_cast<uint8_t>(in[head + 7 + i]);
        }
      }
      // Only a fmt-3 chunk after an unfinished message continues its body; anything else starts a
      // new body.
      const bool newMessage = fmt <= 2 || !s.inProgress;
      const size_t have = newMessage ? 0 : s.body.size();
      // At most one chunk of body per pass: a 300-byte message with inChunk 128 arrives as 128,
      // 128 and 44.
      const size_t take = std::min<size_t>(length - have, inChunk);
      if (in.size() < total + take) return;
      if (newMessage) {
        s.body.clear();
        s.length = length;
        s.type = static_cast<uint8_t>(type);
        s.streamId = streamId;
        s.extended = extended;
      }
      s.body += in.substr(total, take);
      in.erase(0, total + take);
      s.inProgress = s.body.size() < s.length;
      if (!s.inProgress) {
        // inChunk changes at once, so chunks still buffered behind this message are cut at the new
        // size.
        if (s.type == 1 && s.body.size() >= 4) inChunk = Be(s.body, 0, 4);
        handle(s.type, s.streamId, s.body);
      }
    }
  }
};

// Binds a zeroed sin_port, so the system picks the port, which getsockname reads back; any failure
// returns with no thread started.
AuthRtmpServer::AuthRtmpServer(std::vector<AuthStep> script,
                               AuthCredentials credentials)
    : script_(std::move(script)), credentials_(std::move(credentials)) {
  listener_.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (!listener_ ||
      bind(listener_.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(listener_.Get(), 8) != 0 ||
      getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&a), &len) !=
          0) {
    return;
  }
  port_ = ntohs(a.sin_port);
  // The thread starts last, after port_ is set.
  thread_ = std::thread([this] { Run(); });
}

// Run and Serve poll in 20 ms slices and recheck stop_ between them, which is how setting it lets
// the join return.
AuthRtmpServer::~AuthRtmpServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

// A false from WaitUntil fails the wait only if the count is still short, so a signal arriving at
// the deadline still counts.
bool AuthRtmpServer::WaitForConnections(int n, int timeoutMs) {
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  port::MutexLock lock(mutex_);
  while (accepted_ < n) {
    if (!cond_.WaitUntil(end) && accepted_ < n) return false;
  }
  return true;
}

bool AuthRtmpServer::WaitForPublish(int timeoutMs) {
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  port::MutexLock lock(mutex_);
  // 0 means no publish yet, so a publish on stream id 0 would not end this wait.
  while (publishStreamId_ == 0) {
    if (!cond_.WaitUntil(end) && publishStreamId_ == 0) return false;
  }
  return true;
}

int AuthRtmpServer::connections() {
  port::MutexLock lock(mutex_);
  return accepted_;
}

std::vector<std::string> AuthRtmpServer::connectApps() {
  port::MutexLock lock(mutex_);
  return apps_;
}

std::string AuthRtmpServer::received() {
  port::MutexLock lock(mutex_);
  return received_;
}

uint32_t AuthRtmpServer::publishStreamId() {
  port::MutexLock lock(mutex_);
  return publishStreamId_;
}

int AuthRtmpServer::wrongAnswers() {
  port::MutexLock lock(mutex_);
  return wrongAnswers_;
}

// Serves one client at a time: Serve returns only on the client's close or stop_, so a second
// client waits in the backlog of 8 until then. index counts accepts and picks each connection's
// step.
void AuthRtmpServer::Run() {
  int index = 0;
  while (!stop_) {
    pollfd p{listener_.Get(), POLLIN, 0};
    if (poll(&p, 1, 20) != 1) continue;
    port::UniqueFd peer(
        accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!peer) continue;
    {
      port::MutexLock lock(mutex_);
      // Counted and signalled before serving, so WaitForConnections sees a client as soon as it is
      // accepted.
      ++accepted_;
      cond_.SignalAll();
    }
    Serve(index++, std::move(peer));
  }
}

bool AuthRtmpServer::AnswerIsRight(const std::string& app) {
  auto q = QueryPairs(app);
  const AuthCredentials& c = credentials_;
  if (q["authmod"] != "adobe" || q["user"] != c.user) return false;
  // count tests for absence because operator[] would insert an empty "opaque".
  if (c.sendOpaque ? q["opaque"] != c.opaque : q.count("opaque") != 0) {
    return false;
  }
  // response must equal Md5Base64 of the first hash, then the opaque or server challenge, then the
  // client's challenge.
  const std::string hash1 = Md5Base64(c.user + c.salt + c.password);
  const std::string expected = Md5Base64(
      hash1 + (c.sendOpaque ? c.opaque : c.challenge) + q["challenge"]);
  // An empty client challenge is refused even when response matches.
  return !q["challenge"].empty() && q["response"] == expected;
}

void AuthRtmpServer::OnCommand(Connection* c, const std::string& body,
                               uint32_t streamId) {
  // A missing transaction number leaves it 0; every reply echoes it so the client can match
  // replies to calls.
  size_t at = 0;
  std::string name;
  double transaction = 0;
  if (!ReadStr(body, &at, &name)) return;
  ReadNum(body, &at, &transaction);
  // Sends _error with a null and a rejection object on chunk stream 3, then sets refused. From
  // then on Serve handles no more commands and shuts its write side.
  auto refuse = [c, transaction](const std::string& description) {
    std::string b;
    Str(&b, "_error");
    Num(&b, transaction);
    b += '\x05';
    b += '\x03';
    StrProp(&b, "level", "error");
    StrProp(&b, "code", "NetConnection.Connect.Rejected");
    StrProp(&b, "description", description);
    ObjEnd(&b);
    c->Command(3, 0, b);
    c->refused = true;
  };
  if (name == "connect") {
    // The app string is recorded for every connect, refused or not.
    const std::string app = FindStr(body, at, "app");
    {
      port::MutexLock lock(mutex_);
      apps_.push_back(app);
    }
    if (c->step.kind == AuthStep::kRefuse) {
      refuse(c->step.description);
      return;
    }
    if (c->step.kind == AuthStep::kChallenge) {
      // The challenge refusal carries user, salt and challenge, plus opaque when configured, for
      // the client to build its next connect.
      std::string d =
          "[ AccessManager.Reject ] : [ authmod=adobe ] : "
          "?reason=needauth&user=" +
          credentials_.user + "&salt=" + credentials_.salt +
          "&challenge=" + credentials_.challenge;
      if (credentials_.sendOpaque) d += "&opaque=" + credentials_.opaque;
      refuse(d);
      return;
    }
    // A wrong or missing answer is counted in wrongAnswers_ and gets an authfailed refusal.
    if (c->step.checkAnswer && !AnswerIsRight(app)) {
      {
        port::MutexLock lock(mutex_);
        ++wrongAnswers_;
      }
      refuse(
          "[ AccessManager.Reject ] : [ authmod=adobe ] : "
          "?reason=authfailed&opaque=x");
      return;
    }
    // On acceptance the replies go out in this order: the step's chunk size as a big-endian type-1
    // message, optional type-18 data, a type-5 message, _result, then onBWDone.
    std::string size;
    for (int i = 3; i >= 0; --i)
      size += static_cast<char>(c->step.chunkSize >> (8 * i));
    c->Message(2, 1, 0, size);
    // Set only after the type-1 message went out at the old size, so the client learns the new
    // size before any chunk uses it.
    c->outChunk = c->step.chunkSize;
    if (c->step.dataBytes > 0) {
      std::string d;  // a name, then filler
      Str(&d, "onFill");
      // Padded with 'F' or cut to exactly dataBytes, so a value below the 9 bytes of the encoded
      // name truncates it.
      d.resize(c->step.dataBytes, 'F');
      c->Message(3, 18, 0, d);
    }
    c->Message(2, 5, 0, std::string("\x00\x4C\x4B\x40", 4));
    std::string b;
    Str(&b, "_result");
    Num(&b, transaction);
    b += '\x03';
    StrProp(&b, "fmsVer", "FMS/3,5,7,7009");
    ObjEnd(&b);
    b += '\x03';
    StrProp(&b, "level", "status");
    StrProp(&b, "code", "NetConnection.Connect.Success");
    ObjEnd(&b);
    c->Command(3, 0, b);
    std::string bw;
    Str(&bw, "onBWDone");
    Num(&bw, 0);
    bw += '\x05';
    c->Command(3, 0, bw);
  } else if (name == "createStream") {
    std::string b;
    Str(&b, "_result");
    Num(&b, transaction);
    b += '\x05';
    // The created stream id is always 2, and the publish status messages are addressed to stream
    // 2.
    Num(&b, 2);
    c->Command(3, 0, b);
    if (c->step.forceKeyFrame) {
      std::string f;
      Str(&f, "forceKeyFrame");
      Num(&f, 0);
      f += '\x05';
      c->Command(3, 0, f);
    }
  } else if (name == "publish") {
    auto status = [c](const std::string& code) {
      std::string b;
      Str(&b, "onStatus");
      Num(&b, 0);
      b += '\x05';
      b += '\x03';
      StrProp(&b, "level", "status");
      StrProp(&b, "code", code);
      ObjEnd(&b);
      c->Command(5, 2, b);
    };
    // With denyFirst the client receives Publish.Denied and then Publish.Start.
    if (c->step.denyFirst) status("NetStream.Publish.Denied");
    status("NetStream.Publish.Start");
    port::MutexLock lock(mutex_);
    // Set under mutex_ and signalled for WaitForPublish.
    publishStreamId_ = streamId;
    cond_.SignalAll();
  }
}

void AuthRtmpServer::Serve(int index, port::UniqueFd peer) {
  Connection c;
  c.fd = std::move(peer);
  // The step follows accept order, with the last step repeating. With two steps, the third
  // connection (index 2) uses script_[1]; an empty script gives a default AuthStep.
  c.step = script_.empty()
               ? AuthStep{}
               : script_[std::min<size_t>(index, script_.size() - 1)];
  char buffer[8192];
  while (!stop_) {
    pollfd p{c.fd.Get(), POLLIN, 0};
    if (poll(&p, 1, 20) != 1) continue;
    const ssize_t n = recv(c.fd.Get(), buffer, sizeof buffer, 0);
    if (n <= 0) return;  // the client closed
    {
      port::MutexLock lock(mutex_);
      // Every byte received, handshake included, goes into received_.
      received_.append(buffer, static_cast<size_t>(n));
    }
    c.in.append(buffer, static_cast<size_t>(n));
    // The first 1537 bytes are C0 and C1. The reply is a byte 3 and two 1536-byte blocks of
    // filler. The client's next 1536 bytes, C2, are then dropped unread.
    if (c.phase == 0 && c.in.size() >= 1537) {
      c.in.erase(0, 1537);
      std::string s(1 + 2 * 1536, '\0');
      s[0] = 3;
      for (size_t i = 1; i < s.size(); ++i) s[i] = static_cast<char>(i * 13);
      c.Send(s);
      c.phase = 1;
    }
    if (c.phase == 1 && c.in.size() >= 1536) {
      c.in.erase(0, 1536);
      c.phase = 2;
    }
    // No chunk parsing happens before the handshake is done.
    if (c.phase != 2) continue;
    c.Parse(
        [this, &c](uint8_t type, uint32_t streamId, const std::string& body) {
          // Only type-20 commands are acted on, and none after a refusal.
          if (type == 20 && !c.refused) OnCommand(&c, body, streamId);
        });
    if (c.refused) {
      // As the servers do: the refusal, then the close. The client's own
      // close ends the connection.
      shutdown(c.fd.Get(), SHUT_WR);
    }
  }
}

}  // namespace rtmp_test
