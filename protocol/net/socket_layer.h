// The library's socket start-up and per-thread initialisation, which its
// initialise and uninitialise exports pair up. POSIX sockets need no
// start-up, so both only count their calls: the counters let tests check
// that the library starts and stops its socket layer exactly when it
// should.
#ifndef KESTRIUM_PROTOCOL_NET_SOCKET_LAYER_H_
#define KESTRIUM_PROTOCOL_NET_SOCKET_LAYER_H_

namespace vqnet {

// Starts the socket layer: 0 on success, else a socket error code.
int SocketLayerStartup();
void SocketLayerCleanup();

// Per-thread component initialisation and its release.
void ComInitialize();
void ComUninitialize();

struct SocketLayerCounters {
  int startups;    // successful SocketLayerStartup calls
  int cleanups;    // SocketLayerCleanup calls
  int comInits;    // ComInitialize calls
  int comUninits;  // ComUninitialize calls
};
SocketLayerCounters GetSocketLayerCounters();

// Test seam: the next start-ups fail with this code (0 = succeed again).
void SetSocketLayerStartupFailureForTest(int errorCode);

}  // namespace vqnet

#endif  // KESTRIUM_PROTOCOL_NET_SOCKET_LAYER_H_
