/* LibVQStream2: video capture devices, the preview renderer, JPEG snapshots
 * and audio capture inputs.
 *
 * On Linux this library offers the machine's V4L2 video capture devices
 * and ALSA capture PCMs, listed first, and after them a synthetic video
 * device and a synthetic audio input that are always present (so a program
 * runs without hardware). The environment variable KESTRIUM_SIM may name a
 * small INI file that changes the synthetic lists, says whether the real
 * devices are listed, and injects faults (see "Simulation file" below).
 *
 * Conventions
 *  1. Handles are opaque and freed only by their own close or destroy
 *     export. Every export that takes a handle accepts NULL, and a handle
 *     that was already closed, and then returns 0 (or NULL) and does
 *     nothing.
 *  2. Results are 1 for success and 0 for failure, or a handle / NULL.
 *  3. Threads: each started video capture and each started audio input
 *     runs a thread that reads the device and a callback thread; the frame
 *     callback runs on the capture's callback thread, the PCM and level
 *     callbacks on the input's. Between the two lies a queue of about a
 *     second of frames or blocks, handed over in capture order with their
 *     capture times (VQS_GetCallbackCaptureTime): a callback that runs long
 *     delays what follows but costs the device nothing; only a full queue
 *     drops, the oldest first, which leaves a gap in the capture times (and
 *     counts as lost frames or overruns). On a virtual clock (see "Clocks")
 *     the reading thread makes the callbacks itself. Callbacks are never
 *     called while the library holds a lock of its own, so a callback may
 *     call any export, including stop or close of its own handle (which
 *     then take effect when the callback returns); a stop drops what waits
 *     in the queue.
 *  4. After VQS_StopVideoCapture, VQS_CloseVideoCapture,
 *     VQS_StopAudioCapture3 or VQS_CloseAudioCapture3 returns (called from
 *     any thread other than the handle's own callback thread), no callback
 *     of that handle is running and none will run. Setting a callback
 *     (including to NULL) never waits for any thread: a call already under
 *     way may finish, no later call uses the old callback or user pointer.
 *  5. Data handed to a callback belongs to the library and is valid only
 *     during the call. User pointers are used until the callback is replaced
 *     or the handle stopped or closed.
 *  6. Frames: the stride passed to the frame callback is the row pitch in
 *     pixels. Frames of the synthetic devices, RGB frames and frames decoded
 *     from Motion-JPEG are packed (stride = width); raw YUV from a V4L2
 *     device keeps the driver's line pitch (bytesperline in pixels, at least
 *     the width). RGB24 (B,G,R) and RGB32 (B,G,R,X) rows are stored
 *     bottom-up; packed 4:2:2 layouts are top-down; I420 is the Y plane
 *     (stride pixels a row), then U, then V (stride / 2 a row), contiguous;
 *     NV12 is the Y plane followed by the interleaved U,V plane (stride a
 *     row). YUV values are BT.601 with luma 16..235 and chroma centred on
 *     128.
 *  7. Audio is 16-bit signed little-endian stereo (interleaved) at 48000 Hz,
 *     delivered in blocks of 1024 frames (4096 bytes). The level callback
 *     follows every block with its peak as 0..100.
 *  8. Wide texts are UTF-16 (char16_t), zero-terminated.
 *  9. A renderer is internally locked: its exports may be called from any
 *     thread, also while another thread draws.
 * 10. VQS_Uninitialize closes every handle still open.
 * 11. A real device that goes away while it captures (unplugged) ends its
 *     capture cleanly: the frame callback is called once more with frame
 *     NULL and stride 0 (an audio input's PCM callback with NULL and 0
 *     bytes, then its level callback with 0), no callback of it follows,
 *     and the handle reads as stopped; it is closed as any other. Plugged
 *     in again, the device opens by the same path.
 */
#ifndef KESTRIUM_INCLUDE_LIBVQSTREAM2_H_
#define KESTRIUM_INCLUDE_LIBVQSTREAM2_H_

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#define VQS_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Pixel layouts shared with the encoder library (same values as there). */
#ifndef KESTRIUM_COLOR_FORMAT_CODE_DEFINED
#define KESTRIUM_COLOR_FORMAT_CODE_DEFINED
enum ColorFormatCode {
  kColorRGB24 = 1,
  kColorRGB32 = 2,
  kColorYUYV = 3,
  kColorYVYU = 4,
  kColorUYVY = 5,
  kColorVYUY = 6,
  kColorI420 = 7,
  kColorNV12 = 8,
};
#endif

/* The property library's handle (an opaque pointer; the same typedef as in
 * libvqproperty.h). */
typedef void* VQP_PROPERTY_HANDLE;

typedef struct VQSVideoCapture* VQSVideoCaptureHandle;
typedef struct VQSVideoRenderer* VQSVideoRendererHandle;
typedef struct VQSAudioCapture* VQSAudioCaptureHandle;

/* A native window: the X11 window id on Linux. */
typedef uintptr_t VQSWindow;

typedef struct VQS_GUID {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
} VQS_GUID;

/* A rectangle in window coordinates; right and bottom are exclusive. */
typedef struct VQSRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
} VQSRect;

/* One video capture device (1,036 bytes). */
typedef struct VideoCaptureInfo {
  int32_t index;            /* position in the device list */
  int32_t propertyFamily;   /* VQP_DEVICE_TYPE of its property handle, 0 none */
  char16_t name[256];       /* display name, byte 8 */
  char16_t devicePath[256]; /* path for VQS_OpenVideoCapture, byte 520 */
  int32_t reserved;
} VideoCaptureInfo;

/* One audio input (528 bytes). */
typedef struct _AUDIO_CAPTURE_INFO {
  char16_t name[256]; /* display name, byte 0 */
  VQS_GUID guid;      /* identity for VQS_OpenAudioCapture3, byte 512 */
} _AUDIO_CAPTURE_INFO;
typedef _AUDIO_CAPTURE_INFO AudioCaptureInfo;

/* One picture control (24 bytes); the caller zeroes it first. */
typedef struct AmpValueRecord {
  int32_t minimum;
  int32_t maximum;
  int32_t step;
  int32_t defaultValue;
  int32_t flags; /* byte 16: 1 = automatic, 2 = manual */
  int32_t value; /* byte 20 */
} AmpValueRecord;

/* Picture controls of VQS_Get/SetVideoCaptureAMPValue. A device has the
 * ones it has: the synthetic device 0..3, a V4L2 device those of its
 * driver's controls (V4L2_CID_BRIGHTNESS, _CONTRAST, _HUE, _SATURATION,
 * _SHARPNESS, _GAMMA, _WHITE_BALANCE_TEMPERATURE,
 * _BACKLIGHT_COMPENSATION, _GAIN) it offers. */
enum VQSAmpProperty {
  kVQSAmpBrightness = 0,
  kVQSAmpContrast = 1,
  kVQSAmpHue = 2,
  kVQSAmpSaturation = 3,
  kVQSAmpSharpness = 4,
  kVQSAmpGamma = 5,
  kVQSAmpWhiteBalance = 7,
  kVQSAmpBacklightCompensation = 8,
  kVQSAmpGain = 9,
};

#ifdef __cplusplus
static_assert(sizeof(VQS_GUID) == 16, "GUID is 16 bytes");
static_assert(sizeof(VideoCaptureInfo) == 1036, "VideoCaptureInfo size");
static_assert(offsetof(VideoCaptureInfo, name) == 8, "name at 8");
static_assert(offsetof(VideoCaptureInfo, devicePath) == 520, "path at 520");
static_assert(sizeof(_AUDIO_CAPTURE_INFO) == 528, "audio info size");
static_assert(offsetof(_AUDIO_CAPTURE_INFO, guid) == 512, "guid at 512");
static_assert(sizeof(AmpValueRecord) == 24, "AmpValueRecord size");
static_assert(offsetof(AmpValueRecord, flags) == 16, "flags at 16");
static_assert(offsetof(AmpValueRecord, value) == 20, "value at 20");
static_assert(sizeof(VQSRect) == 16, "rectangle size");
#endif

/* One picture in the set format; stride is the row pitch in pixels
 * (convention 6). frame NULL: the device went away (convention 11).
 * The capture's callback thread (convention 3). */
typedef void (*VideoFrameCallback)(const unsigned char* frame, int stride,
                                   void* user);
/* One block of PCM (convention 7); bytes is 4096, or pcm NULL and bytes 0
 * when the input went away (convention 11). Callback thread. */
typedef void (*AudioPcmCallback)(const unsigned char* pcm, int bytes,
                                 void* user);
/* The peak of the block just delivered, 0..100. Callback thread. */
typedef void (*AudioLevelCallback)(int level, void* user);

/* ---- Library ---------------------------------------------------------- */

/* Reads the simulation file (when KESTRIUM_SIM names one) and makes the
 * device lists. 1 on success or when already initialised; 0 when the
 * simulation file cannot be read or asks for an initialisation failure.
 * Nothing else works before it: counts are 0, opens give NULL. */
VQS_API int VQS_Initialize(void);
/* Closes every capture, renderer and audio handle still open (waiting for
 * their threads) and forgets the device lists. 1 when the library was
 * initialised, else 0. */
VQS_API int VQS_Uninitialize(void);

/* When the frame or PCM block whose callback is running on the calling
 * thread was captured, in CLOCK_MONOTONIC nanoseconds: for a frame, the
 * device's time stamp of it (a V4L2 buffer's monotonic time stamp, the
 * synthetic device's time line); for a block, the time of its first
 * sample. The times of all devices are on one clock, so a consumer can
 * line picture and sound up however late each callback runs on a busy
 * machine. 0 outside a frame or PCM callback, and when the device gives no
 * time (a V4L2 driver without monotonic stamps): the caller then takes the
 * time of its call. Any thread; no lock. */
VQS_API uint64_t VQS_GetCallbackCaptureTime(void);

/* ---- Video capture devices -------------------------------------------- */

/* Number of video capture devices; 0 before VQS_Initialize. The real ones
 * are looked for anew on every call (a device plugged in since shows up),
 * so the index of a VQS_GetVideoCaptureInfo call is that of the last
 * count. */
VQS_API int VQS_GetVideoCaptureCount(void);
/* Fills *info for the device at index. 0 for an index out of range or a
 * NULL info (info untouched). */
VQS_API int VQS_GetVideoCaptureInfo(int index, VideoCaptureInfo* info);
/* Opens the device with this path (as VideoCaptureInfo::devicePath). NULL
 * for an unknown path, a device node that does not open, or an injected
 * open fault. A V4L2 device's path is built from where it sits (its USB
 * port, its PCI address), so it stays the same across reboots and
 * re-plugging into the same port; the shape is the one libvqproperty.h
 * describes. The device starts with colour code 3 (YUYV), 640 x 480,
 * duration 400000 and no callback. */
VQS_API VQSVideoCaptureHandle VQS_OpenVideoCapture(const char16_t* devicePath);
/* Stops the capture (convention 4) and frees the handle. */
VQS_API int VQS_CloseVideoCapture(VQSVideoCaptureHandle h);
/* The device's property handle, to be closed by the caller with
 * VQP_ClosePropertyHandle; NULL when the device has none. */
VQS_API VQP_PROPERTY_HANDLE
VQS_OpenVideoCapturePropertyHandle(VQSVideoCaptureHandle h);

/* 1 when the device accepts the colour code (1..8), the size (even, at
 * least 2 x 2, at most 4096 x 2160, and among the device's sizes when its
 * simulation section lists some) and the frame duration (100 ns units,
 * above 0). Changes nothing. */
VQS_API int VQS_TestVideoCaptureFormat(VQSVideoCaptureHandle h, int colorCode,
                                       int width, int height, int duration);
/* Sets the format when VQS_TestVideoCaptureFormat accepts it and the
 * capture is stopped; 0 otherwise (the format stays as it was). */
VQS_API int VQS_SetVideoCaptureFormat(VQSVideoCaptureHandle h, int colorCode,
                                      int width, int height, int duration);
/* Reads the format; NULL out-pointers are skipped. */
VQS_API int VQS_GetVideoCaptureFormat(VQSVideoCaptureHandle h, int* colorCode,
                                      int* width, int* height, int* duration);
/* Sets or (cb NULL) clears the frame callback; never waits (convention 4).
 * Frames captured without a callback are dropped but still count. */
VQS_API int VQS_SetVideoCaptureCallback(VQSVideoCaptureHandle h,
                                        VideoFrameCallback cb, void* user);
/* Starts the capture thread in the current format. 1 when started or
 * already running; 0 on an injected start fault, or when a V4L2 device
 * refuses the format or its buffers (busy, gone). Frames are due on the
 * clock (see "Clocks") every frame duration, sooner by DriftPpm. */
VQS_API int VQS_StartVideoCapture(VQSVideoCaptureHandle h);
/* Stops the capture thread (convention 4). 1 when it was running. */
VQS_API int VQS_StopVideoCapture(VQSVideoCaptureHandle h);
/* 1 while the capture runs; 0 once stopped, and once a device that went
 * away (unplugged) has ended its capture. */
VQS_API int VQS_IsVideoCaptureStarted(VQSVideoCaptureHandle h);
/* Frames the device numbered but never delivered since the handle was
 * opened: those the driver's sequence numbers skipped, and those a full
 * queue dropped (convention 3). The synthetic devices count only the
 * latter; frames their reading thread missed leave gaps in their frame
 * number instead. */
VQS_API int VQS_GetVideoCaptureLostFrames(VQSVideoCaptureHandle h);
/* Writes the last delivered frame as a JPEG of the given quality (1..100)
 * to path: the file appears complete or not at all (written under a
 * temporary name in the same folder, then renamed over path). 0, and no
 * file, for a quality outside 1..100, when no frame has been delivered
 * since the capture started, when the folder cannot be written, or on an
 * injected snapshot fault. */
VQS_API int VQS_VideoCaptureCreateSnapShot(VQSVideoCaptureHandle h,
                                           const char16_t* path, int quality);
/* Shows the device's picture-control dialog, modal, owned by owner (an X11
 * window of the calling program, or 0): a slider per control the device
 * has, applied to the device as it moves, and a Default button. The
 * dialogs are Qt widgets in the plugin libvqstream2_dialogs.so beside this
 * library, loaded only in a program that has Qt Widgets loaded: without a
 * QApplication, or called on another thread than the QApplication's, it
 * shows nothing and returns 0. 1 once the dialog was shown and closed. */
VQS_API int VQS_ShowVideoCapturePropertyDialog(VQSVideoCaptureHandle h,
                                               VQSWindow owner);
/* Shows the capture-format dialog (as above): the formats the device
 * offers, the current one chosen; OK sets the chosen format (as
 * VQS_SetVideoCaptureFormat; the caller stops the capture first). 1 when a
 * format was set, 0 otherwise. A synthetic device whose simulation section
 * names a "PinDialog" choice takes that choice instead, without a dialog. */
VQS_API int VQS_ShowVideoCapturePinPropertyDialog(VQSVideoCaptureHandle h,
                                                  VQSWindow owner);
/* Reads picture control property (enum VQSAmpProperty) into *record. The
 * values live with the device for the life of the library. */
VQS_API int VQS_GetVideoCaptureAMPValue(VQSVideoCaptureHandle h, int property,
                                        AmpValueRecord* record);
/* Sets picture control property; 0 for an unknown property or a value out
 * of range. */
VQS_API int VQS_SetVideoCaptureAMPValue(VQSVideoCaptureHandle h, int property,
                                        int value, int flags);

/* ---- Renderer --------------------------------------------------------- */

/* The 16-byte id of the monitor (RandR output) that shows the window's
 * centre: stable for an output name. 0 with *guid zeroed when unknown (no
 * display, no RandR, window gone). */
VQS_API int VQS_GetMonitorGUIDFromWindow(VQSWindow window, VQS_GUID* guid);
/* Creates a renderer that draws frames of the given format into window
 * (scaled to its position rectangle, initially the window's size). With no
 * X display, window 0 or under Qt's offscreen platform it only counts what
 * it would draw. overlap and the last argument are accepted and ignored.
 * NULL before VQS_Initialize, for an unknown colour code or a bad size,
 * and once the simulation's RendererLimit is used up. */
VQS_API VQSVideoRendererHandle VQS_CreateVideoRenderer(const VQS_GUID* monitor,
                                                       VQSWindow window,
                                                       int colorCode, int width,
                                                       int height, int overlap,
                                                       int reserved);
/* Points the renderer at another window or frame format. */
VQS_API int VQS_ResetVideoRenderer(VQSVideoRendererHandle r,
                                   const VQS_GUID* monitor, VQSWindow window,
                                   int colorCode, int width, int height,
                                   int overlap, int reserved);
VQS_API int VQS_DestroyVideoRenderer(VQSVideoRendererHandle r);
/* Sets the part of the frame shown (source, NULL = all) and the window
 * rectangle it fills (dest, NULL = the whole window). */
VQS_API int VQS_SetVideoRendererPosition(VQSVideoRendererHandle r,
                                         const VQSRect* source,
                                         const VQSRect* dest);
/* Draws one frame in the renderer's format. topDown is 0 when the rows are
 * stored bottom-up (RGB captures) and 1 when top-down. stride is in pixels
 * (0 = width). Drawing into a window that is gone is harmless (counted, 1).
 */
VQS_API int VQS_VideoRendererDrawImage(VQSVideoRendererHandle r,
                                       const unsigned char* frame, int stride,
                                       int topDown);
/* Draws the last frame again (rect is ignored: all of it). 0 before the
 * first frame. */
VQS_API int VQS_VideoRendererRepaintRect(VQSVideoRendererHandle r,
                                         const VQSRect* rect);
/* Number of frames drawn (or, without a display, that would have been
 * drawn) since the renderer was created. */
VQS_API int VQS_GetVideoRendererDrawCount(VQSVideoRendererHandle r);

/* ---- Audio inputs ----------------------------------------------------- */

/* Number of audio inputs; the ALSA capture PCMs ("default" first when it
 * opens, then those alsa-lib's name hints list) are looked for anew on
 * every call, as the video devices are. */
VQS_API int VQS_GetAudioCaptureCount3(void);
/* An ALSA input's GUID is derived from its PCM name alone, so it stays the
 * same across restarts. */
VQS_API int VQS_GetAudioCaptureInfo3(int index, _AUDIO_CAPTURE_INFO* info);
/* Opens the input with this GUID; NULL for an unknown GUID, a PCM that does
 * not open for capture, or an injected open fault. An ALSA PCM is only
 * looked at here; it is held from the start to the stop. */
VQS_API VQSAudioCaptureHandle VQS_OpenAudioCapture3(const VQS_GUID* guid);
/* Only 48000 Hz, 2 channels and 1024-frame blocks are offered; bufferBlocks
 * (1..64) is the least queue depth a slow callback may fall behind by
 * before blocks are dropped (the queue holds about a second of blocks in
 * any case). 0 for anything else or while started. */
VQS_API int VQS_SetAudioCaptureFormat3(VQSAudioCaptureHandle a, int sampleRate,
                                       int channels, int blockFrames,
                                       int bufferBlocks);
/* Starts the audio thread. 1 when started or running; 0 on an injected
 * start fault or when the PCM does not open (busy, gone) or refuses 48 kHz
 * stereo S16 even through alsa-lib's plug layer. An ALSA input recovers
 * from overruns by itself (VQS_GetAudioCaptureOverruns3 counts them). */
VQS_API int VQS_StartAudioCapture3(VQSAudioCaptureHandle a);
/* Stops the audio thread (convention 4). 1 when it was running. */
VQS_API int VQS_StopAudioCapture3(VQSAudioCaptureHandle a);
/* Stops (convention 4) and frees the handle. */
VQS_API int VQS_CloseAudioCapture3(VQSAudioCaptureHandle a);
/* Play-through to the default ALSA output while on: at most 100 ms behind
 * the input, and never blocking it (a full output drops a block; an output
 * that does not open is tried again every two seconds). */
VQS_API int VQS_SetAudioMonitor3(VQSAudioCaptureHandle a, int on);
VQS_API int VQS_SetAudioCaptureCallback3(VQSAudioCaptureHandle a,
                                         AudioPcmCallback cb, void* user);
VQS_API int VQS_SetAudioMeterCallback3(VQSAudioCaptureHandle a,
                                       AudioLevelCallback cb, void* user);
/* Only NULL (no wave-file output) is offered: 1 for NULL, 0 for a path. */
VQS_API int VQS_SetAudioWaveFileOutput3(VQSAudioCaptureHandle a,
                                        const char16_t* path);
/* Overruns (samples the device had to drop because they were not read in
 * time) the input recovered from since it was opened, and blocks a full
 * queue dropped (convention 3); the synthetic inputs count only the
 * latter. */
VQS_API int VQS_GetAudioCaptureOverruns3(VQSAudioCaptureHandle a);

/* Simulation file (INI, named by KESTRIUM_SIM; every key optional):
 *
 *   [Library]
 *   FailInitialize=0
 *   RendererLimit=-1              ; renderers that may be created in all; -1 = any
 *   Clock=real                    ; real or virtual (see "Clocks" below)
 *   RealDevices=0                 ; 1, video, audio or video,audio: list the
 *                                 ; real devices of that kind first
 *   [Video]
 *   Count=1                       ; 0 = no video device
 *   [Video0]                      ; one section per device, 0-based
 *   Name=Synthetic Video          ; display name (UTF-8)
 *   Path=sim:video:0              ; device path
 *   Serial=KS00000001             ; serial number of its property device
 *                                 ; ([Video1] KS00000002, and so on)
 *   Family=2                      ; VQP_DEVICE_TYPE of its property device
 *   Formats=1,2,3,4,5,6,7,8       ; accepted colour codes
 *   Sizes=                        ; accepted sizes "1920x1080,1280x720"; empty = any
 *   DriftPpm=0                    ; the device clock runs fast by this (-/+)
 *   PinDialog=                    ; "code,widthxheight,duration" chosen in the pin dialog
 *   Gaps=                         ; "frame:count,..." (frames ascending): after
 *                                 ; that frame number, count frame times are
 *                                 ; lost, as a full delivery queue loses them
 *   Fail=                         ; any of open,start,snapshot
 *   Flash=firmware                ; its property device's flash: firmware
 *                                 ; (a small image) or blank (0xFF throughout)
 *   [Audio]
 *   Count=1                       ; 0 = no audio input
 *   [Audio0]
 *   Name=Synthetic Audio
 *   ToneHz=1000                   ; the steady tone
 *   Fail=                         ; any of open,start
 *
 * Clocks: with Clock=real the synthetic devices run on CLOCK_MONOTONIC,
 * each on its own threads (convention 3); a reading thread that falls more
 * than a quarter of a second behind (a video device) or than the queue
 * holds (an audio input) loses what it missed. With Clock=virtual (for
 * tests) every synthetic video device and audio input of the initialised
 * library runs on one virtual time line that starts at 0 with
 * VQS_Initialize: frames and blocks are delivered in the order of their
 * times on it, one callback at a time
 * (a block counts at the time of its last sample; on a tie the device
 * started first goes first), and none is ever lost. The line keeps to
 * CLOCK_MONOTONIC while the callbacks keep up; when one is late the rest of
 * the line waits for it, so deliveries are never closer together in real
 * time than on the line. A device started on the line puts its frames on
 * whole multiples of its frame duration and its samples on whole multiples
 * of 1/48000 s of the line. A callback must therefore not wait for another
 * device's callback to run.
 *
 * The synthetic picture: the upper three quarters hold eight vertical
 * colour bars (white, yellow, cyan, green, magenta, red, blue, black at full
 * intensity) that move left by 4 pixels per frame time; on the first frame
 * at or after every whole second of the clock they are all white (the
 * flash). The lower quarter (from row 3/4 of the height, rounded down to
 * even) is dark grey; its upper half shows the frame number in digits and
 * its lower half 32 cells of width (width / 32 rounded down to even), each
 * white for a 1 and black for a 0 bit of the frame number, most
 * significant first. The frame number counts frame times since the start
 * (the first frame is 0), so frames lost on the real clock leave gaps.
 * The synthetic sound: a steady tone at -12 dBFS, replaced by a 3 kHz beep
 * at -6 dBFS during the first 100 ms of every whole second of the clock, so
 * beep and flash fall on the same instants.
 */

#ifdef __cplusplus
}
#endif

#endif /* KESTRIUM_INCLUDE_LIBVQSTREAM2_H_ */
