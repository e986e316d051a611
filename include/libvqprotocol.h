/* LibVQProtocol: publishing to an RTMP server, an MPEG transport stream over
 * UDP, a TCP connection test and a version query.
 *
 * Conventions
 *  1. Handles are opaque void pointers. Each create export returns NULL on
 *     failure and leaves nothing behind; each handle is freed only by its own
 *     destroy export. Destroy exports ignore NULL.
 *  2. Results are 1/0 or handle/NULL; no export reports a reason.
 *     Asynchronous failures travel as VQL_EVENT codes through the callback.
 *  3. Call VQL_Initialize (or VQL_InitializeCore) once before creating
 *     anything and VQL_Uninitialize once per successful initialise, from one
 *     thread, after every handle has been destroyed.
 *  4. Every RTMP and version-query client owns one worker thread from create
 *     to destroy (an RTMP client also a thread that reconnects); its
 *     callbacks run on the worker thread, one at a time, and must return
 *     promptly. A callback must not destroy its own client. Only
 *     VQL_EVENT_BUFFER_DISCARDED can also run on the thread that calls the
 *     destroy export.
 *  5. Data handed to a callback (the VQL_UPGRADE_RECEIVE_INFO record) is
 *     valid only during the call.
 *  6. Texts are zero-terminated narrow texts (UTF-8).
 *  7. The TS sender owns no thread: its writes run on the caller's thread.
 *  8. The library never raises SIGPIPE and never changes signal handling.
 */
#ifndef KESTRIUM_INCLUDE_LIBVQPROTOCOL_H_
#define KESTRIUM_INCLUDE_LIBVQPROTOCOL_H_

#include <stddef.h>
#include <stdint.h>

#define VQL_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* What a client reports through its VQL_EVENT_CALLBACK (32-bit values). */
typedef enum VQL_EVENT {
  /* The TCP connect failed, or an RTMP reconnect could not resolve the
   * host. */
  VQL_EVENT_CONNECT_FAILED = 0,
  /* The TCP connection is up (the RTMP handshake starts right after). */
  VQL_EVENT_CONNECTED = 1,
  /* A socket timer fell due (no client sets one; never raised). */
  VQL_EVENT_TIMER = 2,
  VQL_EVENT_SEND_ERROR = 3,
  VQL_EVENT_RECEIVE_ERROR = 4,
  /* The peer closed the connection. */
  VQL_EVENT_CLOSED = 5,
  /* The connection ended with an error: a reset, a reply the RTMP client
   * cannot read, or an RTMP server that has not accepted the handshake and
   * connect command within 10 s of VQL_EVENT_CONNECTED. */
  VQL_EVENT_CLOSED_WITH_ERROR = 6,
  /* One queued send buffer was dropped by a close (once per buffer). */
  VQL_EVENT_BUFFER_DISCARDED = 7,
  /* The RTMP server sent the command "forceKeyFrame". */
  VQL_EVENT_FORCE_KEY_FRAME = 8,
  /* The version request went out completely. */
  VQL_EVENT_REQUEST_SENT = 9,
  /* RTMP connect rejections ("authmod=adobe" descriptions). */
  VQL_EVENT_AUTH_REQUIRED = 10,
  VQL_EVENT_AUTH_FAILED = 11,
  VQL_EVENT_NO_SUCH_USER = 12,
  VQL_EVENT_CONNECT_REJECTED = 13,
  /* "NetStream.Publish.Rejected" or "NetStream.Publish.Denied". */
  VQL_EVENT_PUBLISH_REJECTED = 14,
  /* The server accepted the connect command; publishing follows. */
  VQL_EVENT_RTMP_CONNECTED = 15
} VQL_EVENT;

/* Client events. Runs on the client's worker thread (see convention 4);
 * user is the pointer given to the create export. Events 8 and 10 to 15 are
 * raised only when user is non-NULL too. */
typedef void (*VQL_EVENT_CALLBACK)(VQL_EVENT event, void* user);

/* The version query sent by VQL_SendUpgradeData. */
typedef struct tag_VQL_UPGRADE_SEND_INFO {
  int32_t nameId;    /* product or device-name number ("nameId") */
  char deviceId[16]; /* zero-terminated, at most 15 characters ("deviceId") */
  uint16_t major;    /* software version: first number */
  uint16_t minor;    /* second number */
  uint16_t build;    /* third number */
} tag_VQL_UPGRADE_SEND_INFO, VQL_UPGRADE_SEND_INFO;

/* The answer to a version query, cleared before each fill. */
typedef struct tag_VQL_UPGRADE_RECEIVE_INFO {
  uint16_t major; /* the three numbers of "softwareVersion" */
  uint16_t minor;
  uint16_t build;
  char urlConn[260]; /* zero-terminated "urlConn" */
  char addTime[266]; /* zero-terminated "addTime" */
} tag_VQL_UPGRADE_RECEIVE_INFO, VQL_UPGRADE_RECEIVE_INFO;

/* One parsed answer to a version query. Runs on the client's worker thread;
 * the record belongs to the client and is valid only during the call. */
typedef void (*VQL_UPGRADE_RECEIVE_CALLBACK)(
    tag_VQL_UPGRADE_RECEIVE_INFO* const info, void* user);

/* ---- Lifecycle ---------------------------------------------------------- */

/* Initialises the library for the calling thread. Returns 1 when ready, 0
 * when the socket layer could not start (nothing is left initialised). Pair
 * every 1 with one VQL_Uninitialize. Not to be called concurrently with
 * itself or VQL_Uninitialize. */
VQL_API int VQL_Initialize(void);

/* The same as VQL_Initialize, with the same result. */
VQL_API int VQL_InitializeCore(void);

/* Releases one initialisation; the socket layer stops at the one that
 * brings the count back to 0. Extra calls do nothing. */
VQL_API void VQL_Uninitialize(void);

/* ---- RTMP publishing ---------------------------------------------------- */

/* Builds an RTMP client for "rtmp://host[:port]/app/stream", resolves the
 * host and starts connecting; events arrive through callback. No port, or
 * port 0, means 1935; an address that ends with the "/" after app opens
 * with an empty stream name. user name and password may be NULL; a
 * non-NULL user name selects "adobe" authentication. reserved is not read
 * (callers pass 5000). Returns the handle, or NULL when the address is
 * malformed (no "/" after the host or none after app), the host cannot be
 * resolved or the connect cannot start. Blocks the caller for the host
 * lookup (at most 10 s). A server that has not accepted the handshake and
 * connect command within 10 s of VQL_EVENT_CONNECTED gets the connection
 * closed with VQL_EVENT_CLOSED_WITH_ERROR; the automatic reconnect then
 * applies.
 *
 * Authentication: a server that refuses the connect with a challenge
 * ("?reason=needauth") is answered on a new connection made at once,
 * whatever the reconnect delay; a challenge to a connect that carried an
 * answer raises VQL_EVENT_AUTH_FAILED, and the next attempt is the
 * automatic reconnect's. Its other refusals raise VQL_EVENT_AUTH_REQUIRED
 * to VQL_EVENT_CONNECT_REJECTED. The password is copied, used only for the
 * answer, never sent, logged or shown, and wiped by the destroy. */
VQL_API void* VQL_CreateRTMPClient(const char* address, const char* userName,
                                   const char* password, uint32_t reserved,
                                   VQL_EVENT_CALLBACK callback, void* user);

/* Unpublishes, closes, stops the worker thread and frees the client. Queued
 * units may be reported as VQL_EVENT_BUFFER_DISCARDED on the calling thread
 * before it returns. A reconnect that waits (its delay, a host lookup) ends
 * at once. NULL is ignored. */
VQL_API void VQL_DestroyRTMPClient(void* client);

/* Stores the video format (frameDuration in 100 ns units, keyFrameInterval
 * in frames) and enables video; republishes when the client is past the
 * connect command. Returns 1, or 0 when the client has no publish record.
 * Takes a live handle only. */
VQL_API int VQL_SetRTMPVideoFormat(void* client, int32_t width, int32_t height,
                                   int32_t frameDuration,
                                   int32_t keyFrameInterval);

/* Stores the audio format and enables audio; the same republish rule and
 * result as VQL_SetRTMPVideoFormat. Takes a live handle only. */
VQL_API int VQL_SetRTMPAudioFormat(void* client, int32_t sampleRate,
                                   int32_t channels, int32_t samplesPerFrame);

/* Sets the reconnect delay in milliseconds: -1 (the initial value) means no
 * automatic reconnect; 0 or more reconnects that long after a failed connect
 * or a close, so attempts are never closer than the delay. A reconnect that
 * is waiting goes ahead at once with the new setting (-1 ends it); a
 * connection that ended before a delay was set comes back one delay after
 * the call. A host lookup of a reconnect is bounded by 10 s; a reconnect
 * that fails raises VQL_EVENT_CONNECT_FAILED. NULL is ignored. */
VQL_API void VQL_SetRTMPAutoReconnect(void* client, int32_t delayMs);

/* Returns 1 and changes nothing: the metadata keep "Title" and "Author".
 * NULL is ignored. */
VQL_API int VQL_SetRTMPMetaData(void* client, const char* title,
                                const char* author);

/* Copies and queues one unit on the caller's thread: bVideo non-zero = one
 * H.264 access unit in Annex-B form, 0 = one AAC frame (with or without its
 * ADTS header). info points to the encoder's EncodedFrameInfo record of
 * infoBytes bytes (32), read during the call only. Returns 0 while the
 * client is not publishing, else 1 whether or not the unit was sent. Video
 * and audio may be written from two threads. Takes a live handle only. */
VQL_API int VQL_WriteRTMPData(void* client, int bVideo,
                              const unsigned char* data, int bytes,
                              const void* info, int infoBytes);

/* ---- MPEG-TS over UDP --------------------------------------------------- */

/* Builds a TS sender with one UDP socket per destination of the list:
 * "host:port" entries (dotted IPv4, no name lookup) separated by ";", a
 * leading "M" allowed; an entry without ":" ends the list. A destination in
 * 224.0.0.0/4 is multicast: the socket joins its group. bHasAudio non-zero
 * announces an audio stream. Always returns a handle (with no usable
 * destination it sends nowhere). */
VQL_API void* VQL_CreateTSSender(const char* destinations, int32_t bHasAudio);

/* Wraps one unit (see VQL_WriteRTMPData for bVideo and info; the PTS and
 * DTS of info are used) in PES and TS packets and sends every 188-byte
 * packet as one datagram to each destination, in list order, on the
 * caller's thread. A datagram that cannot go out at once (no route, a full
 * buffer) is dropped and counted, logged once per destination while it
 * keeps failing; the other destinations are not held up. Returns 1, 0 for
 * NULL. Writes to one sender are serialised inside; not concurrent with
 * its create or destroy. */
VQL_API int VQL_WriteTSData(void* sender, int bVideo, const unsigned char* data,
                            int bytes, const void* info, int infoBytes);

/* Leaves multicast groups, closes the sockets and frees the sender. NULL is
 * ignored. */
VQL_API void VQL_DestroyTSSender(void* sender);

/* ---- Connection test ---------------------------------------------------- */

/* Returns 1 when a TCP connection to the host and port of an
 * "rtmp://host[:port]/..." or "http://host[:port]/..." address comes up
 * within timeoutMs milliseconds (host lookup included), else 0. Without a
 * port, rtmp uses 1935 and http 80; other schemes need a port. Blocks the
 * caller for at most about timeoutMs. Any thread. */
VQL_API int VQL_TestConnect(const char* address, uint32_t timeoutMs);

/* ---- Version query ------------------------------------------------------ */

/* Builds a version-query client and starts connecting to the host and port
 * of the web address "http://host[:port]/path" (port 80 without one, path
 * "/" without one); events arrive through callback. A host or path with a
 * blank or control character is refused. reserved is not read. Returns the
 * handle or NULL. Blocks the caller for the host lookup (at most 10 s); a
 * connect that has not come up within 10 s is closed with
 * VQL_EVENT_CLOSED_WITH_ERROR. */
VQL_API void* VQL_CreateUpgradeClient(const char* webAddress, uint32_t reserved,
                                      VQL_EVENT_CALLBACK callback, void* user);

/* Sets the 12-character key (printable ASCII) that the query is scrambled
 * with, shared with the web service; the library has none of its own, so
 * no query can be sent before this. The key is copied, never logged, and
 * wiped by the destroy. Returns 1, or 0 for NULL or a key that is not 12
 * printable characters. */
VQL_API int VQL_SetUpgradeKey(void* client, const char* key);

/* Sends the version query and posts a receive; the answer goes to callback
 * on the worker thread once it has been read whole (the record is valid
 * only during the call). An answer that does not read (wrong form, a value
 * of the wrong type, a text over its bound) gives no callback. No answer
 * within 10 s closes the connection with VQL_EVENT_CLOSED_WITH_ERROR.
 * Returns 1, or 0 for NULL, when not connected (wait for
 * VQL_EVENT_CONNECTED), without a key, while the previous request is still
 * being sent, or when the request cannot be built. */
VQL_API int VQL_SendUpgradeData(void* client,
                                const tag_VQL_UPGRADE_SEND_INFO* info,
                                VQL_UPGRADE_RECEIVE_CALLBACK callback,
                                void* user);

/* Closes, stops the worker thread and frees the client. NULL is ignored. */
VQL_API void VQL_DestroyUpgradeClient(void* client);

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(VQL_EVENT) == 4, "VQL_EVENT is 32-bit");
static_assert(sizeof(tag_VQL_UPGRADE_SEND_INFO) == 28, "send record size");
static_assert(offsetof(tag_VQL_UPGRADE_SEND_INFO, deviceId) == 4, "deviceId");
static_assert(offsetof(tag_VQL_UPGRADE_SEND_INFO, major) == 20, "major");
static_assert(offsetof(tag_VQL_UPGRADE_SEND_INFO, minor) == 22, "minor");
static_assert(offsetof(tag_VQL_UPGRADE_SEND_INFO, build) == 24, "build");
static_assert(sizeof(tag_VQL_UPGRADE_RECEIVE_INFO) == 532,
              "receive record size");
static_assert(offsetof(tag_VQL_UPGRADE_RECEIVE_INFO, build) == 4, "build");
static_assert(offsetof(tag_VQL_UPGRADE_RECEIVE_INFO, urlConn) == 6, "urlConn");
static_assert(offsetof(tag_VQL_UPGRADE_RECEIVE_INFO, addTime) == 266,
              "addTime");
#endif

#endif /* KESTRIUM_INCLUDE_LIBVQPROTOCOL_H_ */
