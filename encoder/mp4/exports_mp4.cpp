// MP4 muxer and repair exports.
//
// The encoder handles are the module objects: an H264EncoderHandle points to
// an IH264EncoderBaseModule, and an AACEncoderHandle must point to exactly
// the IAudioEncoderBaseModule base of the AAC module (the AAC export hands
// out that pointer).
#include <memory>

#include "libvqencoder.h"
#include "mp4/mp4_muxer_module.h"
#include "mp4/mp4_repair.h"
#include "port/log.h"
#include "shared/auto_convert_string.h"

namespace {

void FailCreate(CMP4MuxerModule* m) {
  // Take back any sink already installed, then close what the file holds.
  m->Detach(false);
  m->Close();
}

}  // namespace

extern "C" {

VQE_API Mp4MuxerHandle VQE_CreateMp4Muxer(const wchar_t* path,
                                          H264EncoderHandle video,
                                          AACEncoderHandle audio,
                                          int use64bitTime,
                                          MuxerErrorCallback cb, void* user) {
  auto module = std::make_unique<CMP4MuxerModule>();
  // The unique_ptr frees the module on every early return; only success releases it to the caller.
  if (!module->Open(path, use64bitTime)) return nullptr;
  module->SetErrorCallback(cb, user);
  auto* videoModule = reinterpret_cast<IH264EncoderBaseModule*>(video);
  auto* audioModule = reinterpret_cast<IAudioEncoderBaseModule*>(audio);
  if (videoModule) {
    // GetOutputParams fills these 1024-byte buffers and reports their lengths.
    unsigned char sps[1024], pps[1024];
    int frameDuration = 0, width = 0, height = 0, spsBytes = 0, ppsBytes = 0;
    if (!videoModule->GetOutputParams(&frameDuration, &width, &height, sps,
                                      &spsBytes, pps, &ppsBytes)) {
      port::LogError("GetOutputParams fail !\n");
      FailCreate(module.get());
      return nullptr;
    }
    CMuxerSink* sink = nullptr;
    if (!module->AddVideoStream(&sink, frameDuration, width, height, sps,
                                spsBytes, pps, ppsBytes)) {
      FailCreate(module.get());
      return nullptr;
    }
    // The encoder receives the sink created for its stream before the module is bound to it.
    videoModule->SetSink(sink);
    module->BindEncoders(videoModule, nullptr);
  }
  if (audioModule) {
    int sampleRate = 0, channels = 0, samplesPerFrame = 0;
    CMuxerSink* sink = nullptr;
    if (!audioModule->GetAudioParams(&sampleRate, &channels,
                                     &samplesPerFrame) ||
        !module->AddAudioStream(&sink, sampleRate, channels, samplesPerFrame)) {
      FailCreate(module.get());
      return nullptr;
    }
    audioModule->SetSink(sink);
    // This second call names both encoders; videoModule is NULL when only audio is muxed.
    module->BindEncoders(videoModule, audioModule);
  }
  return reinterpret_cast<Mp4MuxerHandle>(module.release());
}

VQE_API int VQE_DestroyMp4Muxer(Mp4MuxerHandle h) {
  auto* module = reinterpret_cast<CMP4MuxerModule*>(h);
  if (!module) return 0;
  // Destroy passes true to Detach, unlike the create-failure path.
  module->Detach(true);
  // The caller gets Close's result, or 0 for a NULL handle.
  int ok = module->Close();
  delete module;
  return ok;
}

VQE_API void VQE_RecloseBadMP4(const wchar_t* mp4Path,
                               const wchar_t* journalPath) {
  if (!mp4Path || !journalPath) return;
  CAutoConvertString mp4(mp4Path), journal(journalPath);
  const char* m = mp4.ToMultiByte();
  const char* j = journal.ToMultiByte();
  // NULL paths or a failed conversion return without doing anything.
  if (!m || !j) return;
  // The flags are fixed at 64-bit data and time and are not taken from the muxer's use64bitTime.
  mp4::MP4Close2(m, j, mp4::kMp4Flag64BitData | mp4::kMp4Flag64BitTime);
}

}  // extern "C"
