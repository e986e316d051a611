// nginx with its RTMP module as a publishing peer on 127.0.0.1: started from
// a temporary prefix on an ephemeral port, recording every stream as FLV
// into <prefix>/rec.
#ifndef KESTRIUM_TESTS_ENGINE_NGINX_RTMP_H_
#define KESTRIUM_TESTS_ENGINE_NGINX_RTMP_H_

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace engine_test {

class NginxRtmp {
 public:
  explicit NginxRtmp(const std::string& prefix);
  ~NginxRtmp();
  NginxRtmp(const NginxRtmp&) = delete;
  NginxRtmp& operator=(const NginxRtmp&) = delete;

  // Starts nginx and waits until it accepts connections (at most 5 s).
  bool Start();
  // Asks nginx to quit (its recorder closes the files) and waits for it.
  void Stop();
  uint16_t port() const { return port_; }
  std::string Url(const std::string& stream) const;
  std::string RecordedFile(const std::string& stream) const;
  std::string ErrorLog() const;

 private:
  std::string prefix_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace engine_test

#endif  // KESTRIUM_TESTS_ENGINE_NGINX_RTMP_H_
