// The engine's RTMP connection state, shown by the status line.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_RTMP_STATE_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_RTMP_STATE_H_

enum RtmpState {
  RtmpDisconnected = 0,
  RtmpConnecting = 1,  // set when the client is created
  RtmpPublishing = 2,  // the server accepted the connect
};

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_RTMP_STATE_H_
