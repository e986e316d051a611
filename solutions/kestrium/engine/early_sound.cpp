#include "early_sound.h"

void EarlySound::Keep(const unsigned char* pcm, int bytes, uint64_t captured,
                      bool timed) {
  if (!pcm || bytes <= 0) return;
  blocks_.push_back(
      {captured, timed, std::vector<unsigned char>(pcm, pcm + bytes)});
  bytes_ += static_cast<size_t>(bytes);
  while (bytes_ > kMaxBytes && blocks_.size() > 1) {
    bytes_ -= blocks_.front().pcm.size();
    blocks_.pop_front();
  }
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
