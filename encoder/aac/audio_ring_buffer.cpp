/*
 * Keeps interleaved 16-bit frames in one aligned block used as a ring indexed in frames, with a
 * read position, a write position and a count of frames held. Callers either copy with Write and
 * Read, or use the two-step Peek then Commit path to work in place on up to two contiguous
 * regions; Write and Read are themselves built on that path. Alloc must come before any other use,
 * and Free returns the object to the empty state.
 */
#include "aac/audio_ring_buffer.h"

#include <cstring>

CAudioRingBuffer::~CAudioRingBuffer() { Free(); }

int CAudioRingBuffer::Alloc(int channels, int capacityFrames) {
  Free();
  if (channels < 1 || capacityFrames < 1) return 0;
  if (!storage_.Alloc(static_cast<size_t>(channels) * capacityFrames)) return 0;
  channels_ = channels;
  capacity_ = capacityFrames;
  return 1;
}

void CAudioRingBuffer::Free() {
  storage_.Free();
  capacity_ = channels_ = 0;
  writeIndex_ = readIndex_ = used_ = 0;
}

int CAudioRingBuffer::PeekWrite(int n, short** first, int* firstCount,
                                short** second, int* secondCount) {
  if (n < 0 || n > GetFree()) return 0;
  // Frames left before the end of storage; e.g. capacity 8, write index 6, n 5: the first region
  // gets 2 frames at index 6, the second 3 frames at index 0.
  int head = capacity_ - writeIndex_;
  *first = storage_.data() + static_cast<size_t>(writeIndex_) * channels_;
  *firstCount = n < head ? n : head;
  *second = *firstCount < n ? storage_.data() : nullptr;
  *secondCount = n - *firstCount;
  return 1;
}

int CAudioRingBuffer::CommitWrite(int n) {
  if (n < 0 || n > GetFree()) return 0;
  // The 64-bit sum keeps index + n from overflowing before the wrap, and the fallback divisor
  // avoids a division by zero before Alloc, when GetFree is 0 and n can only be 0.
  writeIndex_ = static_cast<int>((static_cast<long long>(writeIndex_) + n) %
                                 (capacity_ ? capacity_ : 1));
  used_ += n;
  return 1;
}

int CAudioRingBuffer::PeekRead(int n, const short** first, int* firstCount,
                               const short** second, int* secondCount) const {
  if (n < 0 || n > used_) return 0;
  int head = capacity_ - readIndex_;
  *first = storage_.data() + static_cast<size_t>(readIndex_) * channels_;
  *firstCount = n < head ? n : head;
  *second = *firstCount < n ? storage_.data() : nullptr;
  *secondCount = n - *firstCount;
  return 1;
}

int CAudioRingBuffer::CommitRead(int n) {
  if (n < 0 || n > used_) return 0;
  readIndex_ = static_cast<int>((static_cast<long long>(readIndex_) + n) %
                                (capacity_ ? capacity_ : 1));
  used_ -= n;
  return 1;
}

int CAudioRingBuffer::Write(const short* src, int n) {
  short* a;
  short* b;
  int na, nb;
  if (!PeekWrite(n, &a, &na, &b, &nb)) return 0;
  const size_t frameBytes = sizeof(short) * channels_;
  if (na) std::memcpy(a, src, na * frameBytes);
  if (nb) {
    // The second region continues in src right after the first na frames; the offset is counted in
    // bytes because src may be unaligned.
    std::memcpy(b,
                reinterpret_cast<const unsigned char*>(src) + na * frameBytes,
                nb * frameBytes);
  }
  return CommitWrite(n);
}

int CAudioRingBuffer::Read(short* dst, int n) {
  const short* a;
  const short* b;
  int na, nb;
  if (!PeekRead(n, &a, &na, &b, &nb)) return 0;
  const size_t frameBytes = sizeof(short) * channels_;
  if (na) std::memcpy(dst, a, na * frameBytes);
  if (nb) {
    std::memcpy(reinterpret_cast<unsigned char*>(dst) + na * frameBytes, b,
                nb * frameBytes);
  }
  return CommitRead(n);
}
