// Compares kernel variants with their reference over a grid of sizes,
// alignments, stride signs and flip, with every source plane against a
// guard page and destinations checked for writes outside the region.
// Shared by the test suite and the program run under an emulated CPU.
#ifndef KESTRIUM_TESTS_CONVERTER_VARIANT_CHECK_H_
#define KESTRIUM_TESTS_CONVERTER_VARIANT_CHECK_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "converter/planes.h"

namespace variant_check {

enum class Shape {
  kPackedToPlanes,
  kPackedToNv12,
  kPlanesToPacked,
  kNv12ToPacked,
  kPackedToPacked
};

struct Kernel {
  colorconv::PackedToPlanesFn toPlanes = nullptr;
  colorconv::PackedToNv12Fn toNv12 = nullptr;
  colorconv::PlanesToPackedFn fromPlanes = nullptr;
  colorconv::Nv12ToPackedFn fromNv12 = nullptr;
  colorconv::PackedToPackedFn packed = nullptr;
};

// Inputs checked beyond the random pictures of every size.
enum class EveryValue {
  kNone,
  kWord,       // every 16-bit source word (RG16 and RG15 sources)
  kYuvTriple,  // every (Y, U, V) triple (4:2:0 to RGB)
};

struct VariantCase {
  std::string name;
  Shape shape;
  int srcBpp;        // bytes per pixel of a packed source
  int dstBpp;        // bytes per pixel of a packed destination
  uint32_t feature;  // CPU_* the variant needs (0: none)
  Kernel variant;
  Kernel reference;
  EveryValue every = EveryValue::kNone;
};

// Every SIMD variant with its scalar kernel (or, for RGB to 4:2:0, with an
// independent model of the average-first chroma), and the scalar RGB
// kernels against the model of the scalar formulas.
std::vector<VariantCase> AllCases();

// "" when the variant matches its reference everywhere (every width from 1
// to 66, heights 1 to 5, flip, bottom-up and padded buffers against guard
// pages, sizes of 0 or less, and the inputs of `every`) and leaves the x87
// tag word empty; else a description of the first difference.
std::string Check(const VariantCase& c);

// The x87 tag word: 0xFFFF when no MMX state is left behind.
uint16_t X87TagWord();

inline void PrintTo(const VariantCase& c, std::ostream* os) { *os << c.name; }

}  // namespace variant_check

#endif  // KESTRIUM_TESTS_CONVERTER_VARIANT_CHECK_H_
