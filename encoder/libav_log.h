// libavcodec's messages (the AAC encoder's "Qavg: nan" at every close, the
// MPEG-2 encoder's rate-control warnings) go through the library's logger
// instead of straight to stderr: at their own level, so by default only
// warnings and errors show, and a warning that repeats is logged once and
// counted until the encoder that caused it closes.
#ifndef KESTRIUM_ENCODER_LIBAV_LOG_H_
#define KESTRIUM_ENCODER_LIBAV_LOG_H_

namespace libav_log {

// Installs the callback (once per process; later calls do nothing). Every
// encoder that opens a libavcodec context calls it first.
void Route();

// Logs how often each repeated warning came, and starts counting afresh.
// Called when such an encoder closes.
void Flush();

}  // namespace libav_log

#endif  // KESTRIUM_ENCODER_LIBAV_LOG_H_
