// 16-byte aligned sample storage, allocated once and freed with its owner.
#ifndef KESTRIUM_ENCODER_AAC_ALIGNED_SAMPLES_H_
#define KESTRIUM_ENCODER_AAC_ALIGNED_SAMPLES_H_

#include <cstddef>
#include <cstdlib>

template <typename T>
class AlignedSamples {
 public:
  AlignedSamples() = default;
  ~AlignedSamples() { Free(); }
  AlignedSamples(const AlignedSamples&) = delete;
  AlignedSamples& operator=(const AlignedSamples&) = delete;

  // Replaces the storage with count zeroed elements; false when out of
  // memory (the object is then empty).
  bool Alloc(size_t count) {
    Free();
    if (count == 0) return false;
    size_t bytes = (count * sizeof(T) + 15) & ~static_cast<size_t>(15);
    data_ = static_cast<T*>(std::aligned_alloc(16, bytes));
    if (!data_) return false;
    for (size_t i = 0; i < count; ++i) data_[i] = T();
    count_ = count;
    return true;
  }
  void Free() {
    std::free(data_);
    data_ = nullptr;
    count_ = 0;
  }
  T* data() const { return data_; }
  size_t size() const { return count_; }

 private:
  T* data_ = nullptr;
  size_t count_ = 0;
};

#endif  // KESTRIUM_ENCODER_AAC_ALIGNED_SAMPLES_H_
