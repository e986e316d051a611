// Real RTMP peers for the end-to-end tests: nginx with its RTMP module and
// "ffmpeg -listen 1", both started unprivileged on 127.0.0.1 and a free
// port; media cut from ffmpeg's own encodes; ffprobe on what arrived.
#ifndef KESTRIUM_TESTS_RTMP_RTMP_PEERS_H_
#define KESTRIUM_TESTS_RTMP_RTMP_PEERS_H_

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "port/fd.h"
#include "port/mutex.h"

namespace rtmp_test {

using Bytes = std::vector<uint8_t>;

// A child process that runs in the background; stopped (TERM, then KILL)
// when the object goes.
class BackgroundProcess {
 public:
  BackgroundProcess() = default;
  ~BackgroundProcess() { Stop(); }
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  // Output goes to logPath. False when it cannot start.
  bool Start(const std::vector<std::string>& argv, const std::string& logPath);
  // Waits for the process to end by itself; false on time-out.
  bool Wait(int timeoutMs, int* exitCode = nullptr);
  void Stop();
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// A server on 127.0.0.1 that answers every connection alike: it reads C0
// and C1, sends `reply`, and then says nothing more, holding the
// connection open until the server goes. An empty reply makes a server
// that takes the TCP connection and never answers the handshake;
// HandshakeReply() one that completes the handshake and never answers
// the connect command.
class ScriptedRtmpServer {
 public:
  // port 0 takes a free one.
  explicit ScriptedRtmpServer(Bytes reply, int port = 0);
  ~ScriptedRtmpServer();
  ScriptedRtmpServer(const ScriptedRtmpServer&) = delete;
  ScriptedRtmpServer& operator=(const ScriptedRtmpServer&) = delete;

  // 0 when it could not listen (errno then says why).
  int port() const { return port_; }
  // True once at least n connections were accepted.
  bool WaitForConnections(int n, int timeoutMs);
  int connections();

  // S0, S1 and S2.
  static Bytes HandshakeReply();

 private:
  void Run();
  void Serve(port::UniqueFd peer);

  const Bytes reply_;
  port::UniqueFd listener_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  port::Mutex mutex_;
  port::CondVar cond_{&mutex_};
  int accepted_ GUARDED_BY(mutex_) = 0;
  std::vector<port::UniqueFd> peers_;  // the server thread's only
  std::thread thread_;
};

int FreeLoopbackPort();
// True once something listens on 127.0.0.1:port (read from /proc/net/tcp,
// so no connection is made: "ffmpeg -listen 1" takes only one).
bool WaitForListener(int port, int timeoutMs);

// nginx with the RTMP module from a private prefix: one "live" application
// that records every stream into prefix/rec/<stream>.flv.
class NginxRtmp {
 public:
  // False (with the reason in why) when nginx or its module is missing or
  // it does not come up. port 0 picks a free one. chunkSize is the size
  // nginx announces and cuts what it sends with.
  bool Start(const std::string& prefix, std::string* why, int port = 0,
             uint32_t chunkSize = 4096);
  int port() const { return port_; }
  std::string Url(const std::string& stream) const {
    return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live/" + stream;
  }
  std::string RecordPath(const std::string& stream) const {
    return prefix_ + "/rec/" + stream + ".flv";
  }
  std::string ErrorLog() const;
  // True once the error log (level info) holds the text, e.g. "play: " when
  // a viewer has joined.
  bool WaitForLog(const std::string& text, int timeoutMs) const;
  // True once the connection that last published `stream` has left (its
  // "disconnect" line, written once the stream's recording is closed),
  // whichever other clients joined and left before it.
  bool WaitForPublisherGone(const std::string& stream, int timeoutMs) const;
  void Stop() { process_.Stop(); }

 private:
  std::string prefix_;
  int port_ = 0;
  BackgroundProcess process_;
};

// An encoded test clip: Annex-B H.264 access units (no B-frames) and AAC
// LC frames with ADTS headers, 48 kHz stereo.
struct MediaClip {
  int width = 0, height = 0, fps = 0;
  std::vector<Bytes> video;
  std::vector<bool> key;
  std::vector<Bytes> audio;
};

// Encodes `seconds` of test picture and tone with ffmpeg into the folder
// and cuts them into units. False when ffmpeg fails.
bool MakeClip(const std::string& folder, int width, int height, int fps,
              int seconds, MediaClip* clip);

// ffprobe's answers about one file, keyed "<codec type>.<field>"
// (codec_name, profile, width, height, sample_rate, channels,
// nb_read_frames), plus "video.keys" (key frames) and "video.pts"
// (space-separated presentation times of the video frames in ms).
std::map<std::string, std::string> Probe(const std::string& path);
// Everything "ffmpeg -v error" prints while decoding the whole file.
std::string DecodeErrors(const std::string& path);

}  // namespace rtmp_test

#endif  // KESTRIUM_TESTS_RTMP_RTMP_PEERS_H_
