/*
 * Provides the real and scripted RTMP peers that the end-to-end tests run against, plus the media
 * they send and the checks on what arrives. BackgroundProcess forks a program with its output sent
 * to a log file, and it later reaps or kills that program. NginxRtmp uses BackgroundProcess to run
 * nginx from a generated config, and it learns what happened by polling nginx's error log.
 * ScriptedRtmpServer accepts loopback connections on its own thread, answers each one with a fixed
 * byte reply and then holds it open. MakeClip, Probe and DecodeErrors run ffmpeg and ffprobe and
 * turn what they produce or print into units or key/value maps.
 */
#include "rtmp/rtmp_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/test_support.h"

namespace rtmp_test {

using testing_support::ReadFile;
using testing_support::RunProcess;
using testing_support::WriteFile;

// Builds the null-terminated array that execvp needs; its pointers point into argv's strings,
// which the child still holds in its copy of memory when it execs.
bool BackgroundProcess::Start(const std::vector<std::string>& argv,
                              const std::string& logPath) {
  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // In the child, stdout and stderr go to the log, which is truncated on every start, and stdin
    // comes from /dev/null; if the log cannot be opened, output goes wherever the parent's goes.
    const int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = open("/dev/null", O_RDONLY);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    if (null >= 0) dup2(null, 0);
    execvp(args[0], args.data());
    // A failed exec ends the child with 127 without running the parent's exit handlers, so a
    // missing program shows up only later, as exit code 127 from Wait.
    _exit(127);
  }
  pid_ = pid;
  return true;
}

// Polls waitpid with WNOHANG every 20 ms until the deadline; with no child it returns true at
// once. A killed child reports 128 plus the signal, so SIGTERM (15) gives 143.
bool BackgroundProcess::Wait(int timeoutMs, int* exitCode) {
  if (pid_ <= 0) return true;
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // Cleared once the child is reaped, so Stop and the destructor never signal a pid the system
      // may have reused.
      pid_ = -1;
      if (exitCode) {
        *exitCode =
            WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      return true;
    }
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Sends SIGTERM and allows 3 s; only then does it send SIGKILL and wait up to 3 s more.
void BackgroundProcess::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  if (!Wait(3000)) {
    kill(pid_, SIGKILL);
    Wait(3000);
  }
}

// Port 0 lets the kernel choose, and getsockname reads back the real port. On any failure it
// returns with port_ still 0 and no thread, so the destructor has nothing to join.
ScriptedRtmpServer::ScriptedRtmpServer(Bytes reply, int port)
    : reply_(std::move(reply)) {
  listener_.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  const int reuse = 1;
  if (!listener_ ||
      setsockopt(listener_.Get(), SOL_SOCKET, SO_REUSEADDR, &reuse,
                 sizeof reuse) != 0 ||
      bind(listener_.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(listener_.Get(), 8) != 0 ||
      getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&a), &len) !=
          0) {
    return;
  }
  port_ = ntohs(a.sin_port);
  // Started last, once the listener and port_ are ready.
  thread_ = std::thread([this] { Run(); });
}

// Run and Serve poll with 20 ms timeouts, so they notice stop_ soon after it is set; the held peer
// sockets close afterwards, with the members.
ScriptedRtmpServer::~ScriptedRtmpServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

// A version byte of 3, then S1 and S2 of 1536 bytes each, filled with i*7 cut to a byte; at i = 37
// that is 259, stored as 3.
Bytes ScriptedRtmpServer::HandshakeReply() {
  Bytes out(1 + 2 * 1536);
  out[0] = 3;
  for (size_t i = 1; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 7);
  return out;
}

// The deadline is fixed before waiting, so spurious wakeups cannot stretch the wait, and a wake-up
// that still finds too few connections returns false.
bool ScriptedRtmpServer::WaitForConnections(int n, int timeoutMs) {
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  port::MutexLock lock(mutex_);
  while (accepted_ < n) {
    if (!cond_.WaitUntil(end) && accepted_ < n) return false;
  }
  return true;
}

int ScriptedRtmpServer::connections() {
  port::MutexLock lock(mutex_);
  return accepted_;
}

// Connections are served one at a time on this thread; while Serve waits for a handshake, later
// clients stay in the listen backlog of 8.
void ScriptedRtmpServer::Run() {
  while (!stop_) {
    pollfd p{listener_.Get(), POLLIN, 0};
    // Timeouts and poll errors alike just loop back to check stop_.
    if (poll(&p, 1, 20) != 1) continue;
    port::UniqueFd peer(
        accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!peer) continue;
    {
      port::MutexLock lock(mutex_);
      // Counted and signalled before serving, so a client that never sends C0 and C1 still counts
      // as connected.
      ++accepted_;
      cond_.SignalAll();
    }
    Serve(std::move(peer));
  }
}

void ScriptedRtmpServer::Serve(port::UniqueFd peer) {
  // With an empty reply nothing is read or sent; the connection is only held.
  if (!reply_.empty()) {
    // C0 and C1 first, as a server waits for them.
    uint8_t c0c1[1537];
    size_t got = 0;
    while (got < sizeof c0c1 && !stop_) {
      pollfd p{peer.Get(), POLLIN, 0};
      if (poll(&p, 1, 20) != 1) continue;
      const ssize_t n = recv(peer.Get(), c0c1 + got, sizeof c0c1 - got, 0);
      // A peer that closes (0) or fails stops the reading; because got is then short of 1537,
      // nothing is sent.
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    size_t sent = 0;
    // Sends only after the full C0 and C1 have arrived, and loops over partial sends.
    while (got == sizeof c0c1 && sent < reply_.size()) {
      // MSG_NOSIGNAL: a client that has gone must not end the test run.
      const ssize_t n = port::RetryOnEintr([&] {
        return send(peer.Get(), reply_.data() + sent, reply_.size() - sent,
                    MSG_NOSIGNAL);
      });
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
  }
  // Kept open and unread: the client must give up by itself.
  peers_.push_back(std::move(peer));
}

// Binds port 0, reads back the port the kernel chose and closes the socket on return; it returns 0
// when the bind or the lookup fails.
int FreeLoopbackPort() {
  const port::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  return port;
}

bool WaitForListener(int port, int timeoutMs) {
  char local[32];
  // /proc/net/tcp lists the local address as the hex of its in-memory bytes followed by the port
  // in hex, so port 1935 gives "0100007F:078F".
  snprintf(local, sizeof local, "0100007F:%04X", port);
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    std::istringstream lines(ReadFile("/proc/net/tcp"));
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string slot, address, remote, state;
      // Takes the first four whitespace-separated fields of each line: the slot, the local
      // address, the remote address and the state.
      fields >> slot >> address >> remote >> state;
      if (address == local && state == "0A") return true;  // LISTEN
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool NginxRtmp::Start(const std::string& prefix, std::string* why, int port,
                      uint32_t chunkSize) {
  const char* module = "/usr/lib/nginx/modules/ngx_rtmp_module.so";
  if (!testing_support::HaveProgram("nginx") &&
      access("/usr/sbin/nginx", X_OK) != 0) {
    *why = "nginx is not installed";
    return false;
  }
  if (access(module, R_OK) != 0) {
    *why = "the nginx RTMP module is not installed";
    return false;
  }
  prefix_ = prefix;
  // Results are not checked, so directories that already exist are simply kept.
  mkdir((prefix + "/rec").c_str(), 0700);
  mkdir((prefix + "/logs").c_str(), 0700);
  port_ = port != 0 ? port : FreeLoopbackPort();
  std::ostringstream conf;
  // daemon off and master_process off keep nginx in the forked process itself, so Stop's signals
  // and Wait's reaping reach the server.
  conf << "load_module " << module << ";\n"
       << "daemon off;\nmaster_process off;\n"
       << "pid " << prefix << "/nginx.pid;\n"
       << "error_log " << prefix << "/error.log info;\n"
       << "events { worker_connections 64; }\n"
       << "rtmp { server { listen 127.0.0.1:" << port_ << "; chunk_size "
       << chunkSize << ";\n"
       << "  access_log " << prefix << "/access.log;\n"
       << "  application live { live on; wait_key on; wait_video on;\n"
       << "    record all; record_path " << prefix << "/rec; } } }\n";
  WriteFile(prefix + "/nginx.conf", conf.str());
  // Prefers /usr/sbin/nginx; otherwise it relies on PATH, which the check above accepted.
  const std::string nginx =
      access("/usr/sbin/nginx", X_OK) == 0 ? "/usr/sbin/nginx" : "nginx";
  if (!process_.Start({nginx, "-p", prefix, "-c", prefix + "/nginx.conf", "-e",
                       prefix + "/error.log"},
                      prefix + "/stdout.log")) {
    *why = "nginx did not start";
    return false;
  }
  // Readiness is read from /proc/net/tcp rather than by connecting, so no stray client appears in
  // nginx's log.
  if (!WaitForListener(port_, 5000)) {
    *why = "nginx did not listen: " + ReadFile(prefix + "/error.log") +
           ReadFile(prefix + "/stdout.log");
    return false;
  }
  return true;
}

std::string NginxRtmp::ErrorLog() const {
  return ReadFile(prefix_ + "/error.log");
}

bool NginxRtmp::WaitForLog(const std::string& text, int timeoutMs) const {
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (ErrorLog().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

namespace {

// The connection number ("*3") of the last line of the log that holds
// `text`; empty when no line does.
std::string ConnectionOf(const std::string& log, const std::string& text) {
  // Traces a line such as "... 12#0: *3 publish: name='cam'": it finds the text's last occurrence,
  // steps back to that line's newline, searches forward for " *" and returns "*3", which ends at
  // the next space.
  const size_t at = log.rfind(text);
  if (at == std::string::npos) return "";
  const size_t line = log.rfind('\n', at);
  // With no newline before the text, the search starts at the top of the log.
  const size_t star = log.find(" *", line == std::string::npos ? 0 : line);
  // A " *" that lies past the text belongs to a later line, not to this one.
  if (star == std::string::npos || star > at) return "";
  return log.substr(star + 1, log.find(' ', star + 1) - star - 1);
}

}  // namespace

bool NginxRtmp::WaitForPublisherGone(const std::string& stream,
                                     int timeoutMs) const {
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    const std::string log = ErrorLog();
    const std::string id = ConnectionOf(log, "publish: name='" + stream + "'");
    // Looks for, for example, "*3 disconnect"; the trailing space keeps that from matching inside
    // "*30 disconnect".
    if (!id.empty() && log.find(id + " disconnect") != std::string::npos) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

namespace {

// Cuts an Annex-B stream into access units at its delimiters (x264 writes
// one before every picture when asked to).
void CutAccessUnits(const Bytes& s, MediaClip* clip) {
  std::vector<size_t> starts;  // positions of the start codes of AUD NALs
  // Looks for start code 00 00 01 followed by a NAL header whose low five bits are 9, an access
  // unit delimiter; bytes before the first delimiter are dropped.
  for (size_t i = 0; i + 4 < s.size(); ++i) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && (s[i + 3] & 0x1F) == 9) {
      // Takes in a preceding zero byte so that four-byte start codes stay whole in the unit.
      starts.push_back(i > 0 && s[i - 1] == 0 ? i - 1 : i);
    }
  }
  for (size_t k = 0; k < starts.size(); ++k) {
    // Each unit runs up to the next delimiter's start, and the last one runs to the end of the
    // stream.
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : s.size();
    Bytes unit(s.begin() + starts[k], s.begin() + end);
    bool key = false;
    // A unit is a key unit when any of its NALs has type 5, an IDR slice.
    for (size_t i = 0; i + 3 < unit.size(); ++i) {
      if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 &&
          (unit[i + 3] & 0x1F) == 5) {
        key = true;
      }
    }
    clip->video.push_back(std::move(unit));
    clip->key.push_back(key);
  }
}

void CutAdtsFrames(const Bytes& s, MediaClip* clip) {
  size_t at = 0;
  // Stops at the first byte that does not begin the 12-bit ADTS sync word, or at a header cut
  // short.
  while (at + 7 <= s.size() && s[at] == 0xFF && (s[at + 1] & 0xF0) == 0xF0) {
    // The 13-bit frame length, header included, spreads over bytes 3 to 5: 01 20 40 gives
    // 2048+256+2 = 2306.
    const size_t len =
        ((s[at + 3] & 0x03) << 11) | (s[at + 4] << 3) | (s[at + 5] >> 5);
    if (len < 7 || at + len > s.size()) break;
    clip->audio.emplace_back(s.begin() + at, s.begin() + at + len);
    at += len;
  }
}

}  // namespace

bool MakeClip(const std::string& folder, int width, int height, int fps,
              int seconds, MediaClip* clip) {
  const std::string h264 = folder + "/clip.h264";
  const std::string aac = folder + "/clip.aac";
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  // -bf 0 keeps decode order equal to presentation order, -g fps puts one key frame in every
  // second, and aud=1 writes the delimiters that CutAccessUnits cuts at.
  auto v = RunProcess({"ffmpeg",
                       "-v",
                       "error",
                       "-y",
                       "-f",
                       "lavfi",
                       "-i",
                       "testsrc=size=" + size + ":rate=" + std::to_string(fps),
                       "-t",
                       std::to_string(seconds),
                       "-pix_fmt",
                       "yuv420p",
                       "-c:v",
                       "libx264",
                       "-bf",
                       "0",
                       "-g",
                       std::to_string(fps),
                       "-x264-params",
                       "aud=1",
                       "-f",
                       "h264",
                       h264},
                      60000);
  auto a = RunProcess({"ffmpeg",     "-v",
                       "error",      "-y",
                       "-f",         "lavfi",
                       "-i",         "sine=frequency=440:sample_rate=48000",
                       "-t",         std::to_string(seconds),
                       "-ac",        "2",
                       "-c:a",       "aac",
                       "-profile:a", "aac_low",
                       "-b:a",       "128k",
                       "-f",         "adts",
                       aac},
                      60000);
  // Only the exit codes are checked; empty output is caught by the final return.
  if (v.exitCode != 0 || a.exitCode != 0) return false;
  const std::string hv = ReadFile(h264), ha = ReadFile(aac);
  clip->width = width;
  clip->height = height;
  clip->fps = fps;
  CutAccessUnits(Bytes(hv.begin(), hv.end()), clip);
  CutAdtsFrames(Bytes(ha.begin(), ha.end()), clip);
  // The size fields are set even when this returns false.
  return !clip->video.empty() && !clip->audio.empty();
}

std::map<std::string, std::string> Probe(const std::string& path) {
  std::map<std::string, std::string> out;
  const char* entries =
      "stream=index,codec_type,codec_name,profile,width,"
      "height,sample_rate,channels,nb_read_frames";
  // The csv=p=0:nk=0 output gives one line per stream, made of key=value pairs separated by
  // commas.
  auto r = RunProcess({"ffprobe", "-v", "error", "-count_frames",
                       "-show_entries", entries, "-of", "csv=p=0:nk=0", path},
                      60000);
  // Lines like: index=0,codec_name=h264,profile=High,codec_type=video,...
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::map<std::string, std::string> fields;
    std::istringstream parts(line);
    std::string part;
    while (std::getline(parts, part, ',')) {
      const size_t eq = part.find('=');
      if (eq != std::string::npos)
        fields[part.substr(0, eq)] = part.substr(eq + 1);
    }
    // Keys take the stream's codec type as a prefix, so a second stream of the same type
    // overwrites the first; codec_type itself is stored as well, for example "video.codec_type".
    const std::string kind = fields["codec_type"];
    for (const auto& f : fields) out[kind + "." + f.first] = f.second;
  }
  auto f = RunProcess(
      {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
       "frame=key_frame,pts_time", "-of", "csv=p=0:nk=0", path},
      60000);
  std::istringstream frames(f.out);
  int keys = 0;
  std::string pts;
  while (std::getline(frames, line)) {
    if (line.find("key_frame=1") != std::string::npos) ++keys;
    const size_t at = line.find("pts_time=");
    if (at != std::string::npos) {
      // Seconds become rounded milliseconds, so a pts_time of 0.066667 is stored as 67.
      const double t = std::atof(line.c_str() + at + 9);
      pts += std::to_string(std::lround(t * 1000)) + " ";
    }
  }
  out["video.keys"] = std::to_string(keys);
  out["video.pts"] = pts;
  return out;
}

std::string DecodeErrors(const std::string& path) {
  // Decodes into the null muxer, so only decoding errors get printed.
  auto r = RunProcess({"ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"},
                      60000);
  return r.err + r.out;
}

}  // namespace rtmp_test
