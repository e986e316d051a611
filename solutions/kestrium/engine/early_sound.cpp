#include "early_sound.h"

void EarlySound::Keep(const unsigned char* pcm, int bytes, uint64_t captured,
                      bool timed) {
  if (!pcm || bytes <= 0) return;
  const size_t size = static_cast<size_t>(bytes);
  // Between recordings this runs for every block of the audio thread: once
  // the window is full, the oldest block's buffer takes the new one, so a
  // steady stream allocates nothing.
  std::vector<unsigned char> buffer;
  while (!blocks_.empty() && bytes_ + size > kMaxBytes) {
    bytes_ -= blocks_.front().pcm.size();
    buffer = std::move(blocks_.front().pcm);
    blocks_.pop_front();
  }
  buffer.assign(pcm, pcm + size);
  blocks_.push_back({captured, timed, std::move(buffer)});
  bytes_ += size;
}

void EarlySound::Clear() {
  blocks_.clear();
  bytes_ = 0;
}

uint64_t EarlySound::FirstSince(uint64_t since, uint64_t otherwise) const {
  for (const Block& b : blocks_) {
    if (b.captured >= since) return b.captured;
  }
  return otherwise;
}
