// The encode tasks of the Intel pipeline: each holds one bitstream and the
// sync point of the encode call that fills it. Tasks are handed out in
// circular order and waited for oldest first, so bitstreams come out in the
// order the encoder produced them.
#ifndef KESTRIUM_ENCODER_MFX_MFX_TASK_POOL_H_
#define KESTRIUM_ENCODER_MFX_MFX_TASK_POOL_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mfx/mfx_api.h"

// What the pipeline hands out with each bitstream: 32 bytes, as the
// module's own record.
struct MfxOutputRecord {
  int32_t keyFrame;  // 1 when the frame type has the I or the IDR bit
  uint32_t reserved;
  uint64_t timeStamp;       // the picture's presentation time, 90 kHz
  int64_t decodeTimeStamp;  // its decoding time as the SDK reports it
  uint8_t reserved2[8];
};
static_assert(sizeof(MfxOutputRecord) == 32, "MfxOutputRecord size");

// Receives each finished bitstream, on the thread of the put, flush or
// destroy call that waited for it. data is valid only during the call.
class IMfxEncoderCallback {
 public:
  virtual void OnEncodedFrame(const unsigned char* data, int bytes,
                              const MfxOutputRecord* record, int recordBytes,
                              void* user) = 0;

 protected:
  ~IMfxEncoderCallback() = default;
};

namespace mfx {

struct EncodeTask {
  mfxBitstream bs{};
  std::vector<mfxU8> buffer;           // bs.Data points into it
  mfxSyncPoint sync = nullptr;         // non-NULL while in flight
  std::vector<mfxSyncPoint> vppSyncs;  // pre-processor runs it depends on

  void Reset();
};

class TaskPool {
 public:
  TaskPool() = default;
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // count tasks, each with a bitstream of bitstreamBytes. MFX_ERR_UNDEFINED_BEHAVIOR
  // for a count or size of 0, MFX_ERR_MEMORY_ALLOC when memory runs out.
  mfxStatus Init(const Api* api, mfxSession session,
                 IMfxEncoderCallback* callback, void* user, int count,
                 size_t bitstreamBytes);
  // Drops every task, delivered or not.
  void Close();

  // A task not in flight, searched from the oldest in circular order; when
  // every task is in flight, the oldest is waited for (and delivered)
  // first.
  mfxStatus GetFreeTask(EncodeTask** task);
  // Waits for the oldest task in flight, delivers its bitstream and frees
  // it. MFX_ERR_NOT_FOUND when no task is in flight. A failed task is
  // dropped (its picture is lost) so that the next one can come out; a wait
  // that times out leaves it in flight.
  mfxStatus SynchronizeFirstTask();

  int InFlight() const;
  size_t size() const { return tasks_.size(); }

 private:
  const Api* api_ = nullptr;
  mfxSession session_ = nullptr;
  IMfxEncoderCallback* callback_ = nullptr;
  void* user_ = nullptr;
  std::vector<EncodeTask> tasks_;
  size_t oldest_ = 0;
};

}  // namespace mfx

#endif  // KESTRIUM_ENCODER_MFX_MFX_TASK_POOL_H_
