/*
 * Keeps a ring of encode tasks, each with its own bitstream buffer, plus the index of the oldest
 * one in flight. GetFreeTask scans from that index for a task without a sync point. When all tasks
 * are busy, it waits on the oldest through SynchronizeFirstTask, which delivers the bitstream to
 * the callback, resets the task and moves the index to the next busy task. Init must come before
 * either call.
 */
#include "mfx/mfx_task_pool.h"

#include <cstring>
#include <limits>
#include <new>

#include "mfx/mfx_utils.h"
#include "port/log.h"

namespace mfx {

namespace {

// How long one wait for the hardware may take before the put reports it.
constexpr mfxU32 kSyncWaitMs = 250000;

}  // namespace

void EncodeTask::Reset() {
  sync = nullptr;
  bs.DataOffset = 0;
  bs.DataLength = 0;
  vppSyncs.clear();
}

mfxStatus TaskPool::Init(const Api* api, mfxSession session,
                         IMfxEncoderCallback* callback, void* user, int count,
                         size_t bitstreamBytes) {
  Close();
  if (count <= 0 || bitstreamBytes == 0) return MFX_ERR_UNDEFINED_BEHAVIOR;
  // The size must fit MaxLength, a 32-bit field.
  if (bitstreamBytes > std::numeric_limits<mfxU32>::max())
    return MFX_ERR_MEMORY_ALLOC;
  api_ = api;
  session_ = session;
  callback_ = callback;
  user_ = user;
  try {
    tasks_.resize(static_cast<size_t>(count));
    for (EncodeTask& t : tasks_) {
      t.buffer.assign(bitstreamBytes, 0);
      t.bs.Data = t.buffer.data();
      t.bs.MaxLength = static_cast<mfxU32>(bitstreamBytes);
    }
  } catch (const std::bad_alloc&) {
    tasks_.clear();
    return MFX_ERR_MEMORY_ALLOC;
  }
  oldest_ = 0;
  return MFX_ERR_NONE;
}

void TaskPool::Close() {
  tasks_.clear();
  oldest_ = 0;
}

int TaskPool::InFlight() const {
  int n = 0;
  for (const EncodeTask& t : tasks_) n += t.sync ? 1 : 0;
  return n;
}

mfxStatus TaskPool::GetFreeTask(EncodeTask** task) {
  *task = nullptr;
  if (tasks_.empty() || !session_) return MFX_ERR_NOT_INITIALIZED;
  for (;;) {
    for (size_t i = 0; i < tasks_.size(); ++i) {
      // Starting the scan at oldest_ keeps hand-out circular, in the order tasks will be
      // delivered.
      EncodeTask& t = tasks_[(oldest_ + i) % tasks_.size()];
      if (!t.sync) {
        *task = &t;
        return MFX_ERR_NONE;
      }
    }
    // The loop repeats until a task is free; a timeout (positive status) or a failure ends it and
    // is returned.
    const mfxStatus status = SynchronizeFirstTask();
    if (status != MFX_ERR_NONE) return status;
  }
}

mfxStatus TaskPool::SynchronizeFirstTask() {
  if (tasks_.empty() || !session_) return MFX_ERR_NOT_INITIALIZED;
  EncodeTask& t = tasks_[oldest_];
  if (!t.sync) return MFX_ERR_NOT_FOUND;
  const mfxStatus status = api_->SyncOperation(session_, t.sync, kSyncWaitMs);
  // A positive status such as MFX_WRN_IN_EXECUTION means the wait timed out.
  if (status > MFX_ERR_NONE) return status;  // not done yet: still in flight

  // Whatever the delivery does, the task is free afterwards and the oldest
  // moves on to the next task in flight (at most one full turn).
  struct Advance {
    TaskPool* pool;
    EncodeTask* task;
    // Runs on every return below, including the failure path and a missing callback.
    ~Advance() {
      task->Reset();
      const size_t n = pool->tasks_.size();
      for (size_t i = 1; i <= n; ++i) {
        const size_t next = (pool->oldest_ + i) % n;
        // With 4 tasks, oldest 1 and only task 3 in flight, i = 1 reaches free task 2 and i = 2
        // sets oldest to 3. With none in flight, i = 4 lands back on 1.
        if (pool->tasks_[next].sync || i == n) {
          pool->oldest_ = next;
          break;
        }
      }
    }
  } advance{this, &t};

  if (status < MFX_ERR_NONE) {
    port::LogError("mfx: encode task failed: %s\n", StatusName(status));
    return status;
  }
  MfxOutputRecord record{};
  const mfxU16 type = t.bs.FrameType;
  record.keyFrame = (type & (MFX_FRAMETYPE_I | MFX_FRAMETYPE_IDR)) ? 1 : 0;
  record.timeStamp = t.bs.TimeStamp;
  record.decodeTimeStamp = t.bs.DecodeTimeStamp;
  // Without a callback the bitstream is dropped, yet advance still frees the task.
  if (!callback_) return MFX_ERR_NOT_INITIALIZED;
  callback_->OnEncodedFrame(t.bs.Data + t.bs.DataOffset,
                            static_cast<int>(t.bs.DataLength), &record,
                            sizeof(record), user_);
  return MFX_ERR_NONE;
}

}  // namespace mfx
