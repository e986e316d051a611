/*
 * Holds one selected conversion function for a source and destination FOURCC pair and exposes it
 * through three free functions. CreateColorSpaceConverter maps colour codes to FOURCCs and keeps
 * the converter only when SetFormats finds the pair in the table; ConvertColorSpace forwards every
 * argument to the selected function; DestroyColorSpaceConverter deletes the object.
 */
#include "converter/color_space_converter.h"

#include <new>

#include "converter/kernel_slots.h"

using colorconv::kFourccUnknown;

CColorSpaceConverter::CColorSpaceConverter()
    : sourceFormat_(kFourccUnknown),
      destinationFormat_(kFourccUnknown),
      conversion_(nullptr) {
  // Every construction passes through this call, so the kernel choice is made before any converter
  // can be used.
  colorconv::EnsureKernelSelection();
}

int CColorSpaceConverter::SetFormats(uint32_t sourceFourcc,
                                     uint32_t destinationFourcc) {
  // Asking again for the pair already held returns 1 without touching the table; this includes the
  // unknown pair the constructor sets, which leaves no conversion selected.
  if (sourceFourcc == sourceFormat_ && destinationFourcc == destinationFormat_)
    return 1;
  uint32_t count = 0;
  const uint32_t* destinations = nullptr;
  const colorconv::PairConvertFn* entries = nullptr;
  // No table for the source format: 0, with the object unchanged.
  if (!colorconv::GetConversionTable(sourceFourcc, &count, &destinations,
                                     &entries))
    return 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (destinations[i] != destinationFourcc) continue;
    // First match wins.
    sourceFormat_ = sourceFourcc;
    destinationFormat_ = destinationFourcc;
    conversion_ = entries[i];
    return 1;
  }
  return 0;
}

int CColorSpaceConverter::Convert(const unsigned char* src, int srcStride,
                                  int srcWidth, int srcHeight, int srcX,
                                  int srcY, unsigned char* dst, int dstStride,
                                  int dstWidth, int dstHeight, int dstX,
                                  int dstY, int width, int height,
                                  int flags) const {
  // Stays null while SetFormats has never matched a table entry.
  if (conversion_ == nullptr) return 0;
  return conversion_(src, srcStride, srcWidth, srcHeight, srcX, srcY, dst,
                     dstStride, dstWidth, dstHeight, dstX, dstY, width, height,
                     flags);
}

CColorSpaceConverter* CreateColorSpaceConverter(uint32_t sourceCode,
                                                uint32_t destinationCode) {
  // nothrow turns an allocation failure into a null return instead of an exception.
  CColorSpaceConverter* c = new (std::nothrow) CColorSpaceConverter();
  if (c == nullptr) return nullptr;
  if (!c->SetFormats(colorconv::FourccFromColorCode(sourceCode),
                     colorconv::FourccFromColorCode(destinationCode))) {
    // A pair without a conversion is never handed out.
    delete c;
    return nullptr;
  }
  return c;
}

int ConvertColorSpace(CColorSpaceConverter* converter, const unsigned char* src,
                      int srcStride, int srcWidth, int srcHeight, int srcX,
                      int srcY, unsigned char* dst, int dstStride, int dstWidth,
                      int dstHeight, int dstX, int dstY, int width, int height,
                      int flags) {
  // converter is used as given, with no null check.
  return converter->Convert(src, srcStride, srcWidth, srcHeight, srcX, srcY,
                            dst, dstStride, dstWidth, dstHeight, dstX, dstY,
                            width, height, flags);
}

void DestroyColorSpaceConverter(CColorSpaceConverter* converter) {
  // Deleting a null pointer does nothing.
  delete converter;
}
