// The last picture a recording put into its encoder, kept so that the
// places of frames lost after it (a gap in the capture times) are filled
// with it: a picture is never shown before it was captured.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_KEPT_PICTURE_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_KEPT_PICTURE_H_

#include <cstddef>
#include <vector>

class KeptPicture {
 public:
  // Forgets the kept picture; the next ones are of this colour code
  // (ColorFormatCode) and height.
  void Reset(int colorCode, int height);
  // Keeps a copy of the picture (stride: line pitch in pixels).
  void Keep(const unsigned char* frame, int stride);
  bool Empty() const { return stride_ == 0; }
  const unsigned char* Data() const { return bytes_.data(); }
  int Stride() const { return stride_; }

  // The bytes of a picture of that colour code, line pitch and height as
  // the encoder reads them; 0 for an unknown code.
  static size_t Bytes(int colorCode, int stride, int height);

 private:
  int colorCode_ = 0;
  int height_ = 0;
  int stride_ = 0;  // 0: nothing kept
  std::vector<unsigned char> bytes_;
};

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_KEPT_PICTURE_H_
