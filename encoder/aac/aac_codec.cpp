/*
 * Implements the FAAC-shaped calls over libavcodec's "aac" encoder. faacEncOpen checks the rate
 * and channel count, then opens a context plus a reusable planar-float frame and packet;
 * faacEncSetConfiguration reopens the context with new settings. faacEncEncode converts each
 * 1024-sample interleaved block, sends it and tries to receive one packet, which WritePacket
 * copies out behind an optional ADTS header. A drain sends end of stream once and afterwards only
 * receives. The fed and draining flags carry that state between calls, and the next samples after
 * a drain reopen the context. The call counter behind the 90 kHz times is untouched by reopening.
 */
#include "aac/aac_codec.h"

#include <cstdlib>
#include <cstring>

#include "libav_log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace aaccodec {

namespace {

// OpenContext refuses any context whose frame size differs from this, because the frame buffer and
// the input-size check both assume it.
constexpr int kFrameSamples = 1024;
constexpr int kAdtsHeaderBytes = 7;
// 1024 samples x 90,000 ticks per second.
constexpr uint64_t kFrameTicksTimesRate = 92160000ULL;

// A rate's position in this table is the ADTS sampling-frequency index written into the header:
// 48000 is index 3, 44100 index 4.
const unsigned long kSampleRates[] = {96000, 88200, 64000, 48000, 44100,
                                      32000, 24000, 22050, 16000, 12000,
                                      11025, 8000,  7350};

}  // namespace

// State of one handle. config mirrors the last accepted configuration, ctx is replaced by each
// Reopen, and frame and packet are reused for every call.
struct Encoder {
  unsigned long sampleRate = 0;
  int channels = 0;
  int sampleRateIndex = -1;
  faacEncConfiguration config{};
  const AVCodec* codec = nullptr;
  AVCodecContext* ctx = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  uint64_t calls = 0;     // frames numbered so far; never reset
  int64_t nextPts = 0;    // in samples, for libavcodec's own bookkeeping
  bool fed = false;       // the context has frames it may still hold back
  bool draining = false;  // end of stream sent; new samples need a new context
};

// Exact match only: a rate that is not listed, such as 47999, gives -1, and faacEncOpen then
// refuses it.
int SampleRateIndex(unsigned long sampleRate) {
  for (int i = 0;
       i < static_cast<int>(sizeof kSampleRates / sizeof *kSampleRates); ++i)
    if (kSampleRates[i] == sampleRate) return i;
  return -1;
}

void WriteAdtsHeader(unsigned char* h, unsigned int mpegVersion,
                     unsigned int objectType, int sampleRateIndex, int channels,
                     int frameBytes) {
  h[0] = 0xFF;
  // sync (4 bits), ID, layer 00, protection absent 1
  h[1] = static_cast<unsigned char>(0xF0 | ((mpegVersion & 1) << 3) | 0x01);
  // The profile field is the object type minus one (LOW, 2, gives 1), followed by four bits of
  // rate index and the top bit of the three-bit channel configuration.
  h[2] = static_cast<unsigned char>((((objectType - 1) & 3) << 6) |
                                    ((sampleRateIndex & 0xF) << 2) |
                                    ((channels >> 2) & 1));
  // The 13-bit length is split 2/8/3 across h[3], h[4] and h[5]. A 300-byte frame gives 0 in
  // h[3]'s low bits, 37 in h[4] and 0x9F in h[5].
  h[3] = static_cast<unsigned char>(((channels & 3) << 6) |
                                    ((frameBytes >> 11) & 3));
  h[4] = static_cast<unsigned char>((frameBytes >> 3) & 0xFF);
  // low 3 bits of the length, then buffer fullness 0x7FF (variable rate)
  h[5] = static_cast<unsigned char>(((frameBytes & 7) << 5) | 0x1F);
  h[6] = 0xFC;  // rest of the fullness, one raw data block
}

namespace {

// Builds and opens a context from e's rate, channels and codec with c's settings; the caller owns
// the result. Returns null on any failure.
AVCodecContext* OpenContext(const Encoder& e, const faacEncConfiguration& c) {
  AVCodecContext* ctx = avcodec_alloc_context3(e.codec);
  if (!ctx) return nullptr;
  ctx->sample_rate = static_cast<int>(e.sampleRate);
  ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
  av_channel_layout_default(&ctx->ch_layout, e.channels);
  ctx->time_base = AVRational{1, static_cast<int>(e.sampleRate)};
  ctx->profile = FF_PROFILE_AAC_LOW;
  if (c.bitRate) {
    // bitRate is per channel, so 64000 for stereo asks for 128000 in total.
    ctx->bit_rate = static_cast<int64_t>(c.bitRate) * e.channels;
  } else {
    // No bit rate: the quality drives the quantiser; 100 (the customary
    // default) maps to the encoder's own default lambda of 120.
    ctx->flags |= AV_CODEC_FLAG_QSCALE;
    unsigned long q = c.quantqual ? c.quantqual : 100;
    if (q > 1000) q = 1000;
    // For example, quantqual 50 gives 60, and the cap of 1000 gives 1200.
    ctx->global_quality = static_cast<int>(q * 120 / 100);
  }
  ctx->cutoff = static_cast<int>(c.bandWidth);
  av_opt_set_int(ctx->priv_data, "aac_tns", c.useTns ? 1 : 0, 0);
  // -1 leaves mid/side to the encoder band by band; 0 turns it off.
  av_opt_set_int(ctx->priv_data, "aac_ms", c.allowMidside ? -1 : 0, 0);
  if (avcodec_open2(ctx, e.codec, nullptr) < 0 ||
      ctx->frame_size != kFrameSamples) {
    avcodec_free_context(&ctx);
    return nullptr;
  }
  return ctx;
}

// The new context is opened before the old one is freed, so on failure the handle keeps its
// running context and flags. A fresh context holds nothing back, hence both flags are cleared.
bool Reopen(Encoder* e, const faacEncConfiguration& c) {
  AVCodecContext* ctx = OpenContext(*e, c);
  if (!ctx) return false;
  avcodec_free_context(&e->ctx);
  e->ctx = ctx;
  e->fed = false;
  e->draining = false;
  return true;
}

}  // namespace

faacEncHandle faacEncOpen(unsigned long sampleRate, unsigned int numChannels,
                          unsigned int outputFormat,
                          unsigned long* inputSamples,
                          unsigned long* maxOutputBytes) {
  int index = SampleRateIndex(sampleRate);
  if (index < 0 || numChannels < 1 || numChannels > 2 ||
      outputFormat > ADTS_STREAM)
    return nullptr;
  libav_log::Route();
  const AVCodec* codec = avcodec_find_encoder_by_name("aac");
  if (!codec) return nullptr;
  Encoder* e = new Encoder;
  e->sampleRate = sampleRate;
  e->channels = static_cast<int>(numChannels);
  e->sampleRateIndex = index;
  e->codec = codec;
  e->config.mpegVersion = MPEG4;
  e->config.aacObjectType = LOW;
  e->config.allowMidside = 1;
  e->config.useLfe = 0;
  e->config.useTns = 0;
  e->config.bitRate = 64000;
  e->config.bandWidth = 0;
  e->config.quantqual = 100;
  e->config.outputFormat = outputFormat;
  e->config.inputFormat = FAAC_INPUT_16BIT;
  // Opens with the defaults set just above; faacEncSetConfiguration may replace them later.
  e->ctx = OpenContext(*e, e->config);
  e->frame = av_frame_alloc();
  e->packet = av_packet_alloc();
  if (!e->ctx || !e->frame || !e->packet) {
    faacEncClose(e);
    return nullptr;
  }
  e->frame->nb_samples = kFrameSamples;
  e->frame->format = AV_SAMPLE_FMT_FLTP;
  e->frame->sample_rate = static_cast<int>(sampleRate);
  // The layout is copied from the opened context so that frames match it. av_frame_get_buffer then
  // allocates one float plane per channel, which is reused for every frame.
  if (av_channel_layout_copy(&e->frame->ch_layout, &e->ctx->ch_layout) < 0 ||
      av_frame_get_buffer(e->frame, 0) < 0) {
    faacEncClose(e);
    return nullptr;
  }
  // Stereo gives 2048 interleaved samples per call and an output bound of 1536 bytes, or 1543 with
  // ADTS.
  if (inputSamples) *inputSamples = kFrameSamples * numChannels;
  if (maxOutputBytes) {
    *maxOutputBytes = 768 * numChannels +
                      (outputFormat == ADTS_STREAM ? kAdtsHeaderBytes : 0);
  }
  return e;
}

faacEncConfiguration* faacEncGetCurrentConfiguration(faacEncHandle h) {
  return h ? &h->config : nullptr;
}

int faacEncSetConfiguration(faacEncHandle h, const faacEncConfiguration* c) {
  if (!h || !c) return 0;
  // Only settings this wrapper can honour pass: LC, no LFE, 16-bit input, and raw or ADTS output.
  // mpegVersion only selects the ADTS ID bit.
  if (c->mpegVersion > MPEG2 || c->aacObjectType != LOW || c->useLfe ||
      c->inputFormat != FAAC_INPUT_16BIT || c->outputFormat > ADTS_STREAM)
    return 0;
  if (!Reopen(h, *c)) return 0;
  // The caller may pass the pointer from faacEncGetCurrentConfiguration, in which case there is
  // nothing to copy.
  if (&h->config != c) h->config = *c;
  return 1;
}

int faacEncGetDecoderSpecificInfo(faacEncHandle h, unsigned char** info,
                                  unsigned long* size) {
  // The encoder fills extradata when the context opens; a context without it gives -1.
  if (!h || !info || !size || !h->ctx || h->ctx->extradata_size <= 0) return -1;
  *info = static_cast<unsigned char*>(std::malloc(h->ctx->extradata_size));
  if (!*info) return -1;
  std::memcpy(*info, h->ctx->extradata, h->ctx->extradata_size);
  *size = static_cast<unsigned long>(h->ctx->extradata_size);
  return 0;
}

namespace {

// Hands one frame of interleaved 16-bit samples to libavcodec (as planar
// float). False on failure.
bool SendFrame(Encoder* h, const short* samples) {
  // After a drain the old stream is closed; the next one starts afresh.
  if (h->draining && !Reopen(h, h->config)) return false;
  // The encoder may still reference the previous frame's buffers, so the frame is given writable
  // planes before they are overwritten.
  if (av_frame_make_writable(h->frame) < 0) return false;
  const unsigned char* src = reinterpret_cast<const unsigned char*>(samples);
  for (int c = 0; c < h->channels; ++c) {
    float* dst = reinterpret_cast<float*>(h->frame->extended_data[c]);
    for (int i = 0; i < kFrameSamples; ++i) {
      short s;
      // memcpy reads each sample without relying on the caller's alignment. Interleaved index i x
      // channels + c goes to plane c, and dividing by 32768 maps -32768..32767 into [-1, 1).
      std::memcpy(&s, src + sizeof(short) * (i * h->channels + c), sizeof s);
      dst[i] = s / 32768.0f;
    }
  }
  // pts counts samples in the context's 1/sampleRate time base and advances 1024 per sent frame.
  h->frame->pts = h->nextPts;
  if (avcodec_send_frame(h->ctx, h->frame) < 0) return false;
  h->nextPts += kFrameSamples;
  h->fed = true;
  return true;
}

// Numbers one more call and gives its 90 kHz time.
void CountCall(Encoder* h, uint64_t* pts90k) {
  ++h->calls;
  // At 48000 Hz each frame spans 1920 ticks: the first call gives 1920, the second 3840.
  if (pts90k) *pts90k = h->calls * kFrameTicksTimesRate / h->sampleRate;
}

// Copies the received packet, behind an ADTS header when asked, into out:
// its size, or -1 when it does not fit.
int WritePacket(Encoder* h, unsigned char* out, unsigned int outSize) {
  const bool adts = h->config.outputFormat == ADTS_STREAM;
  const int header = adts ? kAdtsHeaderBytes : 0;
  const int total = h->packet->size + header;
  // 0x1FFF is the largest value ADTS's 13-bit length can hold. A packet that does not fit is
  // dropped, not kept for a retry.
  if (total > static_cast<int>(outSize) || total > 0x1FFF) {
    av_packet_unref(h->packet);
    return -1;
  }
  if (adts) {
    // The length written includes the header itself.
    WriteAdtsHeader(out, h->config.mpegVersion, h->config.aacObjectType,
                    h->sampleRateIndex, h->channels, total);
  }
  std::memcpy(out + header, h->packet->data, h->packet->size);
  av_packet_unref(h->packet);
  return total;
}

}  // namespace

int faacEncEncode(faacEncHandle h, const short* samples,
                  unsigned int samplesInput, unsigned char* out,
                  unsigned int outSize, uint64_t* pts90k) {
  if (!h || !out) return -1;
  // Any sample count other than one whole frame is refused before anything is sent.
  if (samplesInput) {
    if (!samples ||
        samplesInput != static_cast<unsigned>(kFrameSamples * h->channels) ||
        !SendFrame(h, samples)) {
      return -1;
    }
  } else {
    // A drain before any input, or after the stream has already reached EOF, writes nothing.
    if (!h->fed) return 0;  // nothing held back
    // End of stream is sent only once; later drain calls just receive whatever is still queued.
    if (!h->draining) {
      if (avcodec_send_frame(h->ctx, nullptr) < 0) return -1;
      h->draining = true;
    }
  }
  const int ret = avcodec_receive_packet(h->ctx, h->packet);
  // EAGAIN means the encoder wants more input (its look-ahead). EOF means the drain is complete,
  // so fed is cleared and further drains return 0 at once.
  if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) {
    if (ret == AVERROR_EOF) h->fed = false;
    // Every frame put in is numbered, whether or not it gave bytes yet.
    if (samplesInput) CountCall(h, pts90k);
    return 0;
  }
  if (ret < 0) return -1;
  // Drain calls that yield a packet are numbered too, so drained frames continue the 90 kHz count.
  CountCall(h, pts90k);
  return WritePacket(h, out, outSize);
}

void faacEncClose(faacEncHandle h) {
  if (!h) return;
  avcodec_free_context(&h->ctx);
  av_frame_free(&h->frame);
  av_packet_free(&h->packet);
  delete h;
  libav_log::Flush();
}

}  // namespace aaccodec
