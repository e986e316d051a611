/* LibVQEncoder: H.264 and H.262 video encoders, AAC and MP3 audio encoders,
 * and the MP4 muxer with its recording journal.
 *
 * Conventions
 *  1. Handles are opaque. Each is freed only by its own destroy export, and
 *     the destroy and put exports take a live handle only: callers test for
 *     NULL before calling.
 *  2. Results are 1/0 or handle/NULL. The audio put exports and the repair
 *     report nothing.
 *  3. The library starts no thread. Every encoder runs on the thread that
 *     calls its put export; its EncodedDataCallback and the muxer run inside
 *     that call. The caller never runs a put and the destroy of one handle at
 *     the same time; the video and the audio encoder may run on two threads.
 *  4. Data handed to a callback (the encoded bytes and the EncodedFrameInfo
 *     record) belongs to the encoder and is valid only during the call.
 *  5. Callbacks must not throw. A video encoder whose callback throws forgets
 *     its callback and sink and throws a text (const char*) out of the put;
 *     the AAC encoder throws a text and keeps its callback.
 *  6. Times are 90 kHz units; frame durations 100 ns units; bit rates kbit/s.
 */
#ifndef KESTRIUM_INCLUDE_LIBVQENCODER_H_
#define KESTRIUM_INCLUDE_LIBVQENCODER_H_

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#define VQE_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Pixel layouts of the frames given to VQE_H264EncoderPutFrame. RGB frames
 * are bottom-up. */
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

/* H.264 back ends: the type given to VQE_CreateH264Encoder and the bit of
 * the support mask. */
enum H264EncoderType {
  kH264EncoderSoftware = 1,
  kH264EncoderIntel = 2,
  kH264EncoderNvidia = 4,
};

typedef struct H264EncoderParams {
  int32_t width;            /* pixels */
  int32_t height;           /* pixels */
  int32_t frameDuration;    /* 100 ns units: 333333 for 30 frames/s */
  int32_t bitrate;          /* kbit/s */
  int32_t speed;            /* 1, 4 or 7 */
  int32_t profileIdc;       /* 66, 77 or 100 */
  int32_t keyFrameInterval; /* frames */
  int32_t gopRefDist;       /* B-frame setting (hardware back ends) */
  int32_t outputWidth;      /* 0 = width */
  int32_t outputHeight;     /* 0 = height */
  int32_t lowLatency;       /* 0 or non-zero */
} H264EncoderParams;

typedef struct AACEncoderParams {
  int32_t objectType;   /* AAC object type: 2 = AAC LC */
  int32_t bitrate;      /* kbit/s, both channels together */
  int32_t quality;      /* quantiser quality */
  int32_t outputFormat; /* 0 raw frames, 1 ADTS frames */
} AACEncoderParams;

typedef struct MP3EncoderParams {
  int32_t quality; /* 0 best .. 9 fastest */
  int32_t bitrate; /* kbit/s */
} MP3EncoderParams;

/* Travels with every encoded unit; always 32 bytes, little-endian. */
typedef struct EncodedFrameInfo {
  int32_t isKeyFrame; /* 1 for a key picture, else 0 */
  uint8_t reserved1[4];
  int64_t pts; /* presentation time, 90 kHz */
  int64_t dts; /* decoding time, 90 kHz */
  uint8_t reserved2[8];
} EncodedFrameInfo;

/* The encoder's output: one Annex-B access unit for video, one frame for
 * AAC, LAME's bytes for MP3. Called inside the put call; data and info are
 * valid only during the call; infoBytes is 32. */
typedef void (*EncodedDataCallback)(const unsigned char* data, int bytes,
                                    const EncodedFrameInfo* info, int infoBytes,
                                    void* user);

/* Muxer errors: code 1 = writing a sample failed. Called inside the put call
 * of the encoder whose unit failed. */
typedef void (*MuxerErrorCallback)(int code, void* user);

typedef struct VQEH264Encoder* H264EncoderHandle;
typedef struct VQEAACEncoder* AACEncoderHandle;
typedef struct VQEMP3Encoder* MP3EncoderHandle;
typedef struct VQEMp4Muxer* Mp4MuxerHandle;

/* Probes the back ends anew on every call. Bit 1 (software) is always set;
 * bit 4 when an NVIDIA encode session opens; bit 2 when an Intel hardware
 * session opens on a DRM render node (/dev/dri/renderD*, through VA-API).
 * Never hangs or crashes on a machine without those GPUs: a missing node,
 * driver or runtime is found out at once. */
VQE_API int VQE_GetSupportedH264Encoders(void);

/* Creates a video encoder of the given type (1, 2 or 4) for frames of the
 * given colour code. NULL for an unknown type, a refused colour code or any
 * failure; the callback is never called during the create. params is read
 * only during the call. Odd sizes are refused; type 2 (Intel) also refuses
 * RGB24, YVYU, UYVY and VYUY, takes a gopRefDist of 0 as 1 (no B-frames:
 * the MP4 muxer writes no composition offsets) and scales to outputWidth x
 * outputHeight; type 4 (NVIDIA) refuses YVYU and VYUY, encodes at width x
 * height and makes gopRefDist - 1 B-frames (none for 0 and 1). */
VQE_API H264EncoderHandle VQE_CreateH264Encoder(int type, int colorFormat,
                                                const H264EncoderParams* params,
                                                EncodedDataCallback cb,
                                                void* user);
/* As VQE_CreateH264Encoder, for MPEG-2 video (H.262); profileIdc 77 gives
 * "main", 100 "high", anything else "simple". */
VQE_API H264EncoderHandle VQE_CreateH262Encoder(int colorFormat,
                                                const H264EncoderParams* params,
                                                EncodedDataCallback cb,
                                                void* user);
/* Encodes one picture (stride: line pitch in pixels, at least the width)
 * and delivers what the encoder gives out: the software back end calls the
 * callback first, then the bound muxer; the hardware back ends the muxer
 * first, then the callback. Units come out later than their pictures where
 * the encoder keeps pictures in flight (the Intel back end up to eight, one
 * in low latency; the NVIDIA back end B-frames + 4, each unit coming out in
 * the put of that many pictures later). 1 on success, 0 when the picture
 * could not be converted or encoded; the encoder stays usable. */
VQE_API int VQE_H264EncoderPutFrame(H264EncoderHandle h,
                                    const unsigned char* frame, int stride);
VQE_API int VQE_H262EncoderPutFrame(H264EncoderHandle h,
                                    const unsigned char* frame, int stride);
/* Forgets the sink, delivers the pictures the encoder still holds to the
 * callback, then forgets it, closes the encoder and frees the handle. A
 * bound muxer drains the encoder into the file when it is destroyed, which
 * comes first. */
VQE_API void VQE_DestroyH264Encoder(H264EncoderHandle h);
VQE_API void VQE_DestroyH262Encoder(H264EncoderHandle h);

/* AAC from 48 kHz stereo 16-bit PCM, resampled to outSampleRate when that
 * differs. NULL on failure. */
VQE_API AACEncoderHandle VQE_CreateAACEncoder(int outSampleRate,
                                              const AACEncoderParams* params,
                                              EncodedDataCallback cb,
                                              void* user);
/* Takes PCM in blocks of any size; each whole AAC frame is delivered inside
 * the call. */
VQE_API void VQE_AACEncoderPutFrame(AACEncoderHandle h,
                                    const unsigned char* pcm, int bytes);
VQE_API void VQE_DestroyAACEncoder(AACEncoderHandle h);

/* MP3 from 48 kHz stereo 16-bit PCM, at constant bit rate. NULL on failure,
 * and for any setting but these (sampling rate in Hz: bit rates in kbit/s):
 *   32000, 44100, 48000: 32 40 48 56 64 80 96 112 128 160 192 224 256 320
 *   16000, 22050, 24000: 8 16 24 32 40 48 56 64 80 96 112 128 144 160
 *   8000, 11025, 12000:  8 16 24 32 40 48 56 64
 * A sampling rate of 0 is refused (no rate is chosen for the caller).
 * params->quality is taken as 0 below 0 and as 9 above 9. */
VQE_API MP3EncoderHandle VQE_CreateMP3Encoder(int outSampleRate,
                                              const MP3EncoderParams* params,
                                              EncodedDataCallback cb,
                                              void* user);
VQE_API void VQE_MP3EncoderPutFrame(MP3EncoderHandle h,
                                    const unsigned char* pcm, int bytes);
VQE_API void VQE_DestroyMP3Encoder(MP3EncoderHandle h);

/* Creates the MP4 file at path (and its journal, path + ".info") and binds
 * it to the encoders given, either of which may be NULL. Both files are
 * created new: NULL when either name is taken (a symbolic link included)
 * or cannot be created, and nothing is left behind. use64bitTime asks for
 * version-1 times. cb reports failed sample writes. The muxer must be
 * destroyed before the encoders it is bound to. */
VQE_API Mp4MuxerHandle VQE_CreateMp4Muxer(const wchar_t* path,
                                          H264EncoderHandle video,
                                          AACEncoderHandle audio,
                                          int use64bitTime,
                                          MuxerErrorCallback cb, void* user);
/* Finishes the file and frees the muxer: 1 when the MP4 file was closed
 * (a track that received no sample is left out of it). 0 when closing it
 * failed (the file and its journal stay for VQE_RecloseBadMP4), or when no
 * sample at all was written (the file and its journal are removed). */
VQE_API int VQE_DestroyMp4Muxer(Mp4MuxerHandle h);

/* Rebuilds an interrupted recording from its journal. */
VQE_API void VQE_RecloseBadMP4(const wchar_t* mp4Path,
                               const wchar_t* journalPath);

#ifdef __cplusplus
} /* extern "C" */

static_assert(sizeof(H264EncoderParams) == 44, "H264EncoderParams size");
static_assert(sizeof(AACEncoderParams) == 16, "AACEncoderParams size");
static_assert(sizeof(MP3EncoderParams) == 8, "MP3EncoderParams size");
static_assert(sizeof(EncodedFrameInfo) == 32, "EncodedFrameInfo size");
static_assert(offsetof(EncodedFrameInfo, isKeyFrame) == 0, "isKeyFrame");
static_assert(offsetof(EncodedFrameInfo, pts) == 8, "pts");
static_assert(offsetof(EncodedFrameInfo, dts) == 16, "dts");
static_assert(offsetof(EncodedFrameInfo, reserved2) == 24, "reserved2");
#endif

#endif /* KESTRIUM_INCLUDE_LIBVQENCODER_H_ */
