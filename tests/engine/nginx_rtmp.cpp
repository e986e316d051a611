/*
 * Runs nginx with its RTMP module as a child process for tests. Start picks a loopback port,
 * writes a config under the prefix, forks and execs nginx, then polls until the port accepts a TCP
 * connection or the child exits. Stop sends SIGQUIT and waits about 5 s before SIGKILL, and the
 * destructor calls it, so a running server is always reaped. Url is built from the chosen port, so
 * it means nothing before Start succeeds. RecordedFile depends only on the prefix.
 */
#include "nginx_rtmp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "common/test_support.h"

namespace engine_test {

namespace {

// A port the kernel just handed out on 127.0.0.1 (free once closed).
uint16_t EphemeralPort() {
  // Binding to port 0 makes the kernel choose a free port, and getsockname reads it back. Closing
  // frees it, so another process could take it before nginx binds. The result is 0 when bind or
  // getsockname fails.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

bool Accepts(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  const bool ok =
      ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

NginxRtmp::NginxRtmp(const std::string& prefix) : prefix_(prefix) {}

NginxRtmp::~NginxRtmp() { Stop(); }

bool NginxRtmp::Start() {
  port_ = EphemeralPort();
  // 0 means no port could be obtained.
  if (!port_) return false;
  ::mkdir((prefix_ + "/rec").c_str(), 0755);
  ::mkdir((prefix_ + "/logs").c_str(), 0755);
  const std::string p = prefix_;
  // With daemon off and master_process off, the forked process itself is the server, so pid_ names
  // it and waitpid sees its exit.
  const std::string conf =
      "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
      "daemon off; master_process off;\n"
      "pid " + p + "/nginx.pid;\n"
      "error_log " + p + "/error.log info;\n"
      "events { worker_connections 64; }\n"
      "rtmp { server { listen 127.0.0.1:" + std::to_string(port_) + ";\n"
      "  chunk_size 4096; access_log " + p + "/access.log;\n"
      "  application live { live on; record all; record_path " + p + "/rec; }\n"
      "} }\n";
  const std::string confPath = p + "/nginx.conf";
  if (!testing_support::WriteFile(confPath, conf)) return false;
  std::vector<std::string> args = {"nginx", "-p", p, "-c", confPath};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    execvp("nginx", argv.data());
    _exit(127);
  }
  // 100 tries of 50 ms, about 5 s. A child that has already exited (status 127 when exec failed)
  // ends the wait with false at once. On a timeout pid_ stays set, so Stop or the destructor still
  // kills it.
  for (int i = 0; i < 100; ++i) {
    if (Accepts(port_)) return true;
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void NginxRtmp::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGQUIT);  // graceful: the recorder closes its files
  int status = 0;
  // Same bound of about 5 s for a graceful quit before SIGKILL.
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::string NginxRtmp::Url(const std::string& stream) const {
  return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live/" + stream;
}

std::string NginxRtmp::RecordedFile(const std::string& stream) const {
  return prefix_ + "/rec/" + stream + ".flv";
}

std::string NginxRtmp::ErrorLog() const {
  return testing_support::ReadFile(prefix_ + "/error.log");
}

}  // namespace engine_test
