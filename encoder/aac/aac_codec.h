// A small FAAC-shaped AAC encoder interface over libavcodec's native "aac"
// encoder (AAC LC), in the form the AAC module relies on:
//  - faacEncOpen takes the output format (raw frames or ADTS) up front;
//  - frames are 1024 samples per channel, 16-bit interleaved;
//  - every faacEncEncode call gives the 90 kHz time of its frame: the number
//    of the call (1 for the first, never reset) x 92,160,000 / sample rate;
//  - faacEncEncode returns 0 bytes while the encoder holds its look-ahead;
//    calling it with 0 samples drains what it holds back, one frame per
//    call, until it returns 0; new samples after that start a fresh stream.
// ADTS headers are 7 bytes without CRC and are written here. One handle is
// used by one thread at a time (the module's lock).
#ifndef KESTRIUM_ENCODER_AAC_AAC_CODEC_H_
#define KESTRIUM_ENCODER_AAC_AAC_CODEC_H_

#include <cstdint>

namespace aaccodec {

enum : unsigned int {
  MPEG4 = 0,  // ADTS ID bit 0
  MPEG2 = 1,
  MAIN = 1,
  LOW = 2,
  SSR = 3,
  LTP = 4,
  RAW_STREAM = 0,
  ADTS_STREAM = 1,
  FAAC_INPUT_16BIT = 1,
  FAAC_INPUT_32BIT = 2,
};

struct faacEncConfiguration {
  unsigned int mpegVersion;    // MPEG4 or MPEG2 (the ADTS ID bit)
  unsigned int aacObjectType;  // only LOW is available
  unsigned int allowMidside;   // the encoder decides per band
  unsigned int useLfe;         // must be 0
  unsigned int useTns;
  unsigned long bitRate;      // bit/s per channel; 0: quality-driven
  unsigned int bandWidth;     // Hz; 0: the encoder chooses
  unsigned long quantqual;    // used only when bitRate is 0
  unsigned int outputFormat;  // RAW_STREAM or ADTS_STREAM
  unsigned int inputFormat;   // only FAAC_INPUT_16BIT
};

struct Encoder;
using faacEncHandle = Encoder*;

// NULL when the rate has no AAC sampling-frequency index, the channel
// count is not 1 or 2, the format is not raw/ADTS or libavcodec cannot
// open its encoder. *inputSamples = 1024 x channels; *maxOutputBytes =
// 768 x channels, plus the 7-byte header for ADTS.
faacEncHandle faacEncOpen(unsigned long sampleRate, unsigned int numChannels,
                          unsigned int outputFormat,
                          unsigned long* inputSamples,
                          unsigned long* maxOutputBytes);
// The handle's configuration, valid until the handle is closed.
faacEncConfiguration* faacEncGetCurrentConfiguration(faacEncHandle h);
// Applies a configuration (reopening the encoder); 1, or 0 when it cannot
// be honoured (the encoder then keeps running as it was opened before).
int faacEncSetConfiguration(faacEncHandle h, const faacEncConfiguration* c);
// The AudioSpecificConfig, malloc'ed for the caller to free(); 0, or -1.
int faacEncGetDecoderSpecificInfo(faacEncHandle h, unsigned char** info,
                                  unsigned long* size);
// Encodes one frame (samplesInput = 1024 x channels) or, with samplesInput
// 0, drains one held-back frame. Returns the bytes written to out (0: none
// this call), or -1 on failure or when outSize is too small.
int faacEncEncode(faacEncHandle h, const short* samples,
                  unsigned int samplesInput, unsigned char* out,
                  unsigned int outSize, uint64_t* pts90k);
void faacEncClose(faacEncHandle h);

// The sampling-frequency index of a rate, or -1.
int SampleRateIndex(unsigned long sampleRate);
// Writes a 7-byte ADTS header (no CRC) for a frame of frameBytes bytes,
// header included, into header.
void WriteAdtsHeader(unsigned char* header, unsigned int mpegVersion,
                     unsigned int objectType, int sampleRateIndex, int channels,
                     int frameBytes);

}  // namespace aaccodec

#endif  // KESTRIUM_ENCODER_AAC_AAC_CODEC_H_
