// The HD family's exports against the simulated device: each reads what
// the device holds, or writes what the device then records, in the units
// and byte layouts of the HD and HDMI property sets.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "property/hd_handler.h"
#include "property/ks/property_sets.h"
#include "sim_fixture.h"

namespace {

using property_test::False;
using property_test::Same;
using property_test::True;
using property_test::ExportCase;
using property_test::NoSignal;
using property_test::PutWord;
using property_test::SetBlockWord;
using property_test::SimHandle;
using property_test::Word;
using simdevice::SimDevice;
using simdevice::SimFamily;
using simdevice::SimOp;

// Support flags for properties the tests let the exports both read and write. They are passed as
// the last argument of SetBlockWord and SetPropertyBlock.
constexpr uint32_t kGetSet = ks::kSupportGet | ks::kSupportSet;

// Returns the bytes of HD property `id` as the simulated device now holds them, so a check sees
// what a setter actually stored.
std::vector<uint8_t> Hd(const SimDevice& d, uint32_t id) {
  return d.PropertyBlock(ks::kHdPropertySet, id);
}

// Returns the bytes of HDMI property `id` as the simulated device now holds them.
std::vector<uint8_t> Hdmi(const SimDevice& d, uint32_t id) {
  return d.PropertyBlock(ks::kHdmiPropertySet, id);
}

// Writes one 32-bit word into HD property `id`. Properties 0, 3, 4 and 14 are marked get-only and
// every other id get-and-set, so seeding a status block does not also make it writable.
void SetHd(SimDevice& d, uint32_t id, size_t word, uint32_t value) {
  SetBlockWord(
      d, ks::kHdPropertySet, id, word, value,
      id == 0 || id == 3 || id == 4 || id == 14 ? ks::kSupportGet : kGetSet);
}

// Sets word 0 of HD property 1 to 1. The sampling phase and count exports answer only for this
// input type; on any other they give E_UNEXPECTED, as the "another input" cases show.
void AnalogueInput(SimDevice& d) { SetHd(d, 1, 0, 1); }

// The last property write, as the device recorded it.
simdevice::SimWrite LastPropertyWrite(const SimDevice& d) {
  // Reads the device's log of property writes rather than the stored block, so the check sees the
  // exact words one setter sent.
  auto writes =
      property_test::WritesOf(d, simdevice::SimWrite::Kind::kProperty);
  // An empty log fails the test here; the default SimWrite is returned only so the caller still
  // has a value to read.
  False(writes.empty());
  return writes.empty() ? simdevice::SimWrite{} : writes.back();
}

// Check for refused calls: the device's write log must stay empty, which shows the arguments were
// checked before anything reached the device.
void NothingWritten(SimDevice& d) { True(d.Writes().empty()); }

TEST(HdFamilyTest, EveryExportAgainstTheDevice) {
  // Output variables shared by all cases. The lambdas capture them by reference, so a check can
  // read what the call stored. They start at -1 so an export that writes nothing shows up.
  int a = -1, b = -1, c = -1, e = -1;
  int p[6];
  char lo = -1, hi = -1, def = -1;
  // Receives the AKSV; only its first five bytes are compared.
  unsigned char bytes[vqp::kHdmiInfoFrameSize];
  // Each case gives a name, a setup that seeds the device or nullptr, the export call, the HRESULT
  // it must return, and a check of the outputs or the device, or nullptr.
  const std::vector<ExportCase> cases = {
      // ---- input
      {"automatic input type on", [](SimDevice& d) { SetHd(d, 13, 0, 1); },
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // Setup puts 1 in word 0 of HD property 13, giving S_OK. The next case leaves the setup
         // out and gets S_FALSE.
         return VQPHD_IsAutoDetectInputType(h);
       },
       S_OK, nullptr},
      {"automatic input type off", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_IsAutoDetectInputType(h);
       },
       S_FALSE, nullptr},
      {"set automatic input type", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // The argument is stored as given: 7 lands in word 0 of property 13 and is not reduced to
         // 0 or 1.
         return VQPHD_SetAutoDetectInputType(h, 7);
       },
       S_OK, [](SimDevice& d) { Same(Word(Hd(d, 13), 0), 7); }},
      {"supported input types", nullptr,
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // No setup is needed; the expected 0x1F comes from the device the HD family is simulated
         // as.
         return VQPHD_GetSupportedInputTypes(h, &a);
       },
       S_OK, [&](SimDevice&) { Same(a, 0x1F); }},
      {"input type", [](SimDevice& d) { SetHd(d, 1, 0, 2); },
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_GetInputType(h, &a);
       },
       S_OK, [&](SimDevice&) { Same(a, 2); }},
      {"set input type", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_SetInputType(h, 3);
       },
       S_OK, [](SimDevice& d) { Same(Word(Hd(d, 1), 0), 3); }},
      // ---- signal
      {"signal present", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_IsSignalPresent(h);
       },
       S_OK, nullptr},
      {"no signal", NoSignal,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_IsSignalPresent(h);
       },
       S_FALSE, nullptr},
      {"interlaced signal",
       [](SimDevice& d) {
         simdevice::SimSignal s;
         s.interlaced = true;
         d.SetSignal(s);
       },
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_IsSignalProgressive(h);
       },
       S_FALSE, nullptr},
      {"progressive signal", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_IsSignalProgressive(h);
       },
       S_OK, nullptr},
      {"signal format", nullptr,
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // Width, height and frame duration come from the simulator's default signal (1920, 1080
         // and 166833), so no setup is needed.
         return VQPHD_GetSignalFormat(h, &a, &b, &c);
       },
       S_OK,
       [&](SimDevice&) {
         Same(a, 1920);
         Same(b, 1080);
         Same(c, 166833);
       }},
      {"signal format without a signal", NoSignal,
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // The outputs are preset to 5, so the zeros in the check prove the export clears them
         // when it returns S_FALSE instead of leaving them untouched.
         a = b = c = 5;
         return VQPHD_GetSignalFormat(h, &a, &b, &c);
       },
       S_FALSE,
       [&](SimDevice&) {
         Same(a, 0);
         Same(b, 0);
         Same(c, 0);
       }},
      // ---- scaling, deinterlacing, flipping: word 1, word 0 kept
      {"scale type", [](SimDevice& d) { SetHd(d, 9, 1, 4); },
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // The scale, deinterlace and flip values live in word 1 of properties 9, 10 and 11; word
         // 0 holds other data.
         return VQPHD_GetScaleType(h, &a);
       },
       S_OK, [&](SimDevice&) { Same(a, 4); }},
      {"set scale type", [](SimDevice& d) { SetHd(d, 9, 0, 0xAB); },
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // Setup put 0xAB in word 0. The check shows the setter rewrites only word 1 and carries
         // word 0 through unchanged.
         return VQPHD_SetScaleType(h, 2);
       },
       S_OK,
       [](SimDevice& d) {
         Same(Word(Hd(d, 9), 0), 0xAB);
         Same(Word(Hd(d, 9), 1), 2);
       }},
      {"deinterlace type", [](SimDevice& d) { SetHd(d, 10, 1, 3); },
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_GetDeinterlaceType(h, &a);
       },
       S_OK, [&](SimDevice&) { Same(a, 3); }},
      {"set deinterlace type", [](SimDevice& d) { SetHd(d, 10, 0, 0xCD); },
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_SetDeinterlaceType(h, 1);
       },
       S_OK,
       [](SimDevice& d) {
         Same(Word(Hd(d, 10), 0), 0xCD);
         Same(Word(Hd(d, 10), 1), 1);
       }},
      {"flip mode", [](SimDevice& d) { SetHd(d, 11, 1, 2); },
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // Word 1 holds 2, so only bit 1 is set, and it comes back as a = 0, b = 1: the first
         // output is bit 0 and the second is bit 1.
         return VQPHD_GetFlipMode(h, &a, &b);
       },
       S_OK,
       [&](SimDevice&) {
         Same(a, 0);
         Same(b, 1);
       }},
      {"set flip mode", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // Any nonzero argument counts as on, so 5 and -1 set bits 0 and 1 and word 1 becomes 3.
         return VQPHD_SetFlipMode(h, 5, -1);
       },
       S_OK, [](SimDevice& d) { Same(Word(Hd(d, 11), 1), 3); }},
      {"set horizontal flip only", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // Only the first flag is on, so just bit 0 is set, giving 1.
         return VQPHD_SetFlipMode(h, 1, 0);
       },
       S_OK, [](SimDevice& d) { Same(Word(Hd(d, 11), 1), 1); }},
      // ---- RGB components: odd parameters in words 1-3, even in 4-6
      {"RGB components",
       [](SimDevice& d) {
         // Words 1 to 6 get the values 11 to 16.
         for (size_t w = 1; w <= 6; ++w)
           SetHd(d, 12, w, static_cast<uint32_t>(10 + w));
       },
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // The outputs alternate between the two halves of the block. p[0], p[2] and p[4] come
         // from words 1 to 3 (11, 12, 13), and p[1], p[3] and p[5] from words 4 to 6 (14, 15, 16).
         return VQPHD_GetRGBComponentProcParam(h, &p[0], &p[1], &p[2], &p[3],
                                               &p[4], &p[5]);
       },
       S_OK,
       [&](SimDevice&) {
         Same(std::vector<int>(p, p + 6),
              (std::vector<int>{11, 14, 12, 15, 13, 16}));
       }},
      {"set RGB components", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // The setter uses the reverse mapping. Arguments 1, 3 and 5 go to words 1 to 3, arguments
         // 2, 4 and 6 go to words 4 to 6, and word 0 is written as 255.
         return VQPHD_SetRGBComponentProcParam(h, 1, 2, 3, 4, 5, 6);
       },
       S_OK,
       [](SimDevice& d) {
         const auto block = Hd(d, 12);
         std::vector<int> words;
         for (size_t w = 0; w < 7; ++w) words.push_back(Word(block, w));
         Same(words, (std::vector<int>{255, 1, 3, 5, 2, 4, 6}));
       }},
      // ---- sampling phase
      {"phase range", AnalogueInput,
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // Only the analogue input answers. The range is 0 to 31 with default 16.
         return VQPHD_GetSamplingPhaseRange(h, &lo, &hi, &def);
       },
       S_OK,
       [&](SimDevice&) {
         Same(lo, 0);
         Same(hi, 31);
         Same(def, 16);
       }},
      {"phase range on another input", nullptr,
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_GetSamplingPhaseRange(h, &lo, &hi, &def);
       },
       E_UNEXPECTED, nullptr},
      {"phase",
       [](SimDevice& d) {
         AnalogueInput(d);
         // The phase property 7 is a single byte, unlike the word-sized blocks elsewhere.
         d.SetPropertyBlock(ks::kHdPropertySet, 7, {9}, kGetSet);
       },
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_GetSamplingPhase(h, &lo);
       },
       S_OK, [&](SimDevice&) { Same(lo, 9); }},
      {"set phase", AnalogueInput,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // With the automatic flag 0, the phase 12 is stored as the single byte 12.
         return VQPHD_SetSamplingPhase(h, 0, 12);
       },
       S_OK, [](SimDevice& d) { Same(Hd(d, 7), std::vector<uint8_t>{12}); }},
      {"set automatic phase", AnalogueInput,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // With the automatic flag 1, the given phase 5 is dropped and 255 is stored instead.
         return VQPHD_SetSamplingPhase(h, 1, 5);
       },
       S_OK, [](SimDevice& d) { Same(Hd(d, 7), std::vector<uint8_t>{255}); }},
      {"phase above 31", AnalogueInput,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // 32 is one past the top of the 0 to 31 range, so the export refuses it and writes
         // nothing.
         return VQPHD_SetSamplingPhase(h, 0, 32);
       },
       E_INVALIDARG, NothingWritten},
      // The phase is tested before automatic mode is applied.
      {"phase above 31, automatic", AnalogueInput,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_SetSamplingPhase(h, 1, 32);
       },
       E_INVALIDARG, NothingWritten},
      {"phase on another input", [](SimDevice& d) { SetHd(d, 1, 0, 2); },
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // Input type 2 is not the analogue input, so the setter returns E_UNEXPECTED before any
         // write.
         return VQPHD_SetSamplingPhase(h, 0, 3);
       },
       E_UNEXPECTED, NothingWritten},
      // ---- sampling count
      {"count range: 170,000,000 / 1125 / 60",
       [](SimDevice& d) {
         AnalogueInput(d);
         simdevice::SimSignal s;
         s.height = 1125;  // status word 7
         d.SetSignal(s);
       },
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // The maximum is 170,000,000 / 1125 / 60 = 2518.5, truncated to 2518, and the minimum is
         // 320. The device's default of 2200 lies between them and is returned unchanged.
         return VQPHD_GetSamplingCountRange(h, &a, &b, &c);
       },
       S_OK,
       [&](SimDevice&) {
         Same(a, 320);
         Same(b, 2518);
         Same(c, 2200);  // the device's default, within the range
       }},
      {"count range: default limited to the maximum",
       [](SimDevice& d) {
         AnalogueInput(d);
         // Word 3 of property 4 holds the default. 5000 is above the maximum of 2623 for 1080
         // lines, so the reported default is lowered to 2623.
         SetHd(d, 4, 3, 5000);
       },
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_GetSamplingCountRange(h, &a, &b, &c);
       },
       S_OK,
       [&](SimDevice&) {
         Same(b, 2623);  // 170,000,000 / 1080 / 60
         Same(c, 2623);
       }},
      {"count range: default raised to 320",
       [](SimDevice& d) {
         AnalogueInput(d);
         // A default of 100 is below the minimum, so the reported default is raised to 320.
         SetHd(d, 4, 3, 100);
       },
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_GetSamplingCountRange(h, &a, &b, &c);
       },
       S_OK, [&](SimDevice&) { Same(c, 320); }},
      {"count range: no maximum below 4000",
       [](SimDevice& d) {
         AnalogueInput(d);
         simdevice::SimSignal s;
         // 170,000,000 / 10 / 60 is about 283,333, far above 4000, so the maximum is capped at
         // 4000.
         s.height = 10;
         d.SetSignal(s);
       },
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_GetSamplingCountRange(h, &a, &b, &c);
       },
       S_OK, [&](SimDevice&) { Same(b, 4000); }},
      {"count range without a signal",
       [](SimDevice& d) {
         AnalogueInput(d);
         NoSignal(d);
       },
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // The outputs are preset to 9, so the zero sum proves all three are cleared. The call
         // still returns S_OK without a signal.
         a = b = c = 9;
         return VQPHD_GetSamplingCountRange(h, &a, &b, &c);
       },
       S_OK, [&](SimDevice&) { Same(a + b + c, 0); }},
      {"count range: no limits block",
       [](SimDevice& d) {
         AnalogueInput(d);
         // With word 1 of property 4 at 0, the export returns E_UNEXPECTED instead of a range.
         SetHd(d, 4, 1, 0);
       },
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_GetSamplingCountRange(h, &a, &b, &c);
       },
       E_UNEXPECTED, nullptr},
      // Divisors of 0 from the device: refused, never divided by.
      {"count range: line divisor 0",
       [](SimDevice& d) {
         AnalogueInput(d);
         // Word 7 of property 3 is the line count the maximum is divided by. At 0 the export must
         // return E_UNEXPECTED and never divide.
         SetHd(d, 3, 7, 0);
       },
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_GetSamplingCountRange(h, &a, &b, &c);
       },
       E_UNEXPECTED, nullptr},
      {"count range: rate divisor 0",
       [](SimDevice& d) {
         AnalogueInput(d);
         // Word 2 of property 3 is the other divisor. At 0 it is refused in the same way.
         SetHd(d, 3, 2, 0);
       },
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_GetSamplingCountRange(h, &a, &b, &c);
       },
       E_UNEXPECTED, nullptr},
      {"count",
       [](SimDevice& d) {
         AnalogueInput(d);
         // The current sampling count is word 2 of property 6.
         SetHd(d, 6, 2, 2150);
       },
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_GetSamplingCount(h, &a);
       },
       S_OK, [&](SimDevice&) { Same(a, 2150); }},
      {"set count: window moved inside",
       [](SimDevice& d) {
         AnalogueInput(d);
         SetHd(d, 6, 5, 1200);
         SetHd(d, 6, 3, 800);
       },
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // Property 6 holds the format id in word 0, 64 in word 1, the count in word 2, a width in
         // word 3 and an offset in word 5. The offset 1200 is already past the new count of 1000,
         // so the window is moved to 1000 - 800 = 200 and the width is kept.
         return VQPHD_SetSamplingCount(h, 1000);
       },
       S_OK,
       [](SimDevice& d) {
         const auto f = Hd(d, 6);
         Same(Word(f, 0), 1);  // the format id seen at start-up
         Same(Word(f, 1), 64);
         Same(Word(f, 2), 1000);
         Same(Word(f, 5), 200);
         Same(Word(f, 3), 800);
       }},
      {"set count: window narrowed",
       [](SimDevice& d) {
         AnalogueInput(d);
         SetHd(d, 6, 5, 300);
         SetHd(d, 6, 3, 800);
       },
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // Here the offset 300 lies inside the count of 1000, but 300 + 800 runs past it. The
         // offset is kept and the width narrowed to 1000 - 300 = 700.
         return VQPHD_SetSamplingCount(h, 1000);
       },
       S_OK,
       [](SimDevice& d) {
         Same(Word(Hd(d, 6), 5), 300);
         Same(Word(Hd(d, 6), 3), 700);
       }},
      {"set count on another input", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // There is no AnalogueInput setup, so the input is not analogue and the setter writes
         // nothing.
         return VQPHD_SetSamplingCount(h, 1000);
       },
       E_UNEXPECTED, NothingWritten},
      // ---- capture window
      {"default window", nullptr,
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // The default window covers the whole 1920 x 1080 signal from the origin.
         return VQPHD_GetDefClip(h, &a, &b, &c, &e);
       },
       S_OK,
       [&](SimDevice&) {
         Same(std::vector<int>({a, b, c, e}),
              std::vector<int>({0, 0, 1920, 1080}));
       }},
      {"window",
       [](SimDevice& d) {
         SetHd(d, 6, 5, 16);
         SetHd(d, 6, 6, 8);
       },
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // x and y come from words 5 and 6 of property 6. Width and height read 1920 and 1080
         // because words 3 and 4 were not seeded.
         return VQPHD_GetClip(h, &a, &b, &c, &e);
       },
       S_OK,
       [&](SimDevice&) {
         Same(std::vector<int>({a, b, c, e}),
              std::vector<int>({16, 8, 1920, 1080}));
       }},
      {"set window keeps the sampling count",
       [](SimDevice& d) { SetHd(d, 6, 2, 2150); },
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // The arguments are x 10, y 20, width 640 and height 480.
         return VQPHD_SetClip(h, 10, 20, 640, 480);
       },
       S_OK,
       [](SimDevice& d) {
         // The written words are format id 1, then 64, then the count 2150 seeded earlier and
         // carried over. Width and height follow in words 3 and 4, and x and y in words 5 and 6.
         const auto f = LastPropertyWrite(d).data;
         std::vector<int> words;
         for (size_t w = 0; w < 7; ++w) words.push_back(Word(f, w));
         Same(words, (std::vector<int>{1, 64, 2150, 640, 480, 10, 20}));
       }},
      // ---- HDMI
      {"HDMI properties", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_IsHDMIPropertySupported(h);
       },
       S_OK, nullptr},
      {"no HDMI properties",
       [](SimDevice& d) { d.RemovePropertySet(ks::kHdmiPropertySet); },
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // With the HDMI set removed, the simulator's not-found code is passed through as the
         // return value and not turned into S_FALSE.
         return VQPHD_IsHDMIPropertySupported(h);
       },
       simdevice::kSimSetNotFound, nullptr},
      {"AKSV", nullptr,
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // The buffer has room for a whole info frame; only five bytes are compared.
         return VQPHD_GetAKSV(h, bytes);
       },
       S_OK,
       [&](SimDevice&) {
         Same(std::vector<uint8_t>(bytes, bytes + 5),
              (std::vector<uint8_t>{0x5A, 0x6B, 0x7C, 0x8D, 0x9E}));
       }},
      {"repeater mode", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // Byte i holds i, so a truncated or shifted copy at any point shows in the stored block.
         std::vector<uint8_t> block(vqp::kHdmiRepeaterSize);
         for (size_t i = 0; i < block.size(); ++i)
           block[i] = static_cast<uint8_t>(i);
         return VQPHD_SetRepeaterMode(h, block.data());
       },
       S_OK,
       [](SimDevice& d) {
         const auto block = Hdmi(d, 7);
         // ASSERT ends the case before block[646] is read if the stored block is shorter than its
         // expected 647 bytes.
         ASSERT_EQ(block.size(), 647u);
         Same(block[646], static_cast<uint8_t>(646));
       }},
      {"HDCP status",
       [](SimDevice& d) {
         // Property 9 is seeded get-only, with 2 in its first byte.
         d.SetPropertyBlock(ks::kHdmiPropertySet, 9, {2, 0, 0, 0}, 1);
       },
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_GetHDCPStatus(h, &a);
       },
       S_OK, [&](SimDevice&) { Same(a, 2); }},
      {"HDCP content", nullptr,
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // Set and get run in one call lambda. A failed set returns E_FAIL, so the expected S_OK
         // proves both calls succeeded.
         if (VQPHD_SetHDCPContent(h, 6) != S_OK) return E_FAIL;
         return static_cast<HRESULT>(VQPHD_GetHDCPContent(h, &a));
       },
       S_OK,
       [&](SimDevice& d) {
         Same(a, 6);
         Same(Word(Hdmi(d, 10), 0), 6);
       }},
      {"HDCP status without a pointer", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // A null output pointer is accepted and still gives S_OK.
         return static_cast<HRESULT>(VQPHD_GetHDCPStatus(h, nullptr));
       },
       S_OK, nullptr},
  };
  // Runs every case above against HD-family simulated devices.
  property_test::RunExportCases(SimFamily::kHd, cases);
}

TEST(HdFamilyTest, InfoFramesByType) {
  // The handle must open before any export is called; a null result ends the test.
  SimHandle sim(SimFamily::kHd);
  ASSERT_NE(sim.Open(), nullptr);
  // Types 1 to 5 read the HDMI properties 5, 1, 3, 2, 4; each simulated
  // frame starts with its property id times 16.
  const uint32_t properties[] = {5, 1, 3, 2, 4};
  // Type t must read HDMI property properties[t - 1]. The whole frame buffer must equal that
  // property's bytes.
  for (int type = 1; type <= 5; ++type) {
    unsigned char frame[vqp::kHdmiInfoFrameSize] = {};
    ASSERT_EQ(VQPHD_GetHDMIInfoFrame(sim.handle, type, frame), S_OK) << type;
    const auto want = Hdmi(*sim.device, properties[type - 1]);
    EXPECT_EQ(std::vector<uint8_t>(frame, frame + sizeof(frame)), want) << type;
  }
  unsigned char frame[vqp::kHdmiInfoFrameSize];
  // Types 0 and 6 lie just outside 1 to 5 and are refused.
  Same(VQPHD_GetHDMIInfoFrame(sim.handle, 0, frame), E_INVALIDARG);
  Same(VQPHD_GetHDMIInfoFrame(sim.handle, 6, frame), E_INVALIDARG);
}

TEST(HdFamilyTest, SignalChangeSeenOnce) {
  SimHandle sim(SimFamily::kHd);
  ASSERT_NE(sim.Open(), nullptr);
  // Right after opening, no change is reported.
  Same(VQPHD_IsSignalChanged(sim.handle), S_FALSE);
  simdevice::SimSignal s;
  // A new format id alone counts as a change. It is reported once and not again.
  s.formatId = 9;
  sim.device->SetSignal(s);
  Same(VQPHD_IsSignalChanged(sim.handle), S_OK);
  Same(VQPHD_IsSignalChanged(sim.handle), S_FALSE);
  // A failed read is reported as the device gave it, and forgets nothing.
  const HRESULT denied = static_cast<HRESULT>(0x80070005);
  sim.device->InjectFault(SimOp::kPropertyGet, denied);
  Same(VQPHD_IsSignalChanged(sim.handle), denied);
  sim.device->ClearFaults();
  // After the fault is cleared the signal matches the last good read, so the answer is S_FALSE.
  // The failed read did not reset the saved state.
  Same(VQPHD_IsSignalChanged(sim.handle), S_FALSE);
}

// EDID through the HD exports, on both families that answer them.
class EdidTest : public ::testing::TestWithParam<SimFamily> {};

// Bytes i * 13 + 1, wrapped to 8 bits, so a shifted or truncated copy differs from the original.
std::vector<uint8_t> EdidBytes(size_t size) {
  std::vector<uint8_t> edid(size);
  for (size_t i = 0; i < size; ++i) edid[i] = static_cast<uint8_t>(i * 13 + 1);
  return edid;
}

TEST_P(EdidTest, RoundTripAndLengths) {
  SimHandle sim(GetParam());
  ASSERT_NE(sim.Open(), nullptr);
  // 0, 128 and 256 cover empty, one block and the largest length accepted.
  for (size_t size : {size_t{0}, size_t{128}, size_t{256}}) {
    SCOPED_TRACE(size);
    const auto edid = EdidBytes(size);
    ASSERT_EQ(VQPHD_SetEDID(sim.handle, edid.data(), static_cast<int>(size)),
              S_OK);
    Same(sim.device->Edid(), edid);
    int length = -1;
    // A null buffer asks only for the length.
    ASSERT_EQ(VQPHD_GetEDID(sim.handle, nullptr, &length), S_OK);
    Same(length, static_cast<int>(size));
    // The buffer is larger than any EDID here and pre-filled with 0xEE, so the byte just after
    // `size` proves nothing was written past the data.
    std::vector<uint8_t> out(300, 0xEE);
    length = 300;
    ASSERT_EQ(VQPHD_GetEDID(sim.handle, out.data(), &length), S_OK);
    Same(std::vector<uint8_t>(out.begin(), out.begin() + size), edid);
    Same(out[size], 0xEE);
    // The PCIe family reports the length it copied; the HD family leaves
    // the caller's.
    Same(length,
         GetParam() == SimFamily::kOrdalis ? static_cast<int>(size) : 300);
  }

  // A buffer too small for the EDID: its length comes back, nothing copied.
  sim.device->SetEdid(EdidBytes(128));
  // A 100-byte buffer is smaller than the 128 bytes stored.
  std::vector<uint8_t> small(100, 0xEE);
  int length = 100;
  Same(VQPHD_GetEDID(sim.handle, small.data(), &length), E_INVALIDARG);
  Same(length, 128);
  Same(small, std::vector<uint8_t>(100, 0xEE));

  // Lengths from the caller outside 0 to 256 never reach the device.
  sim.device->ClearWrites();
  const auto big = EdidBytes(300);
  // 257 is one past the limit. -1 and INT32_MIN check that negative lengths are refused and not
  // turned into large sizes.
  Same(VQPHD_SetEDID(sim.handle, big.data(), 257), E_INVALIDARG);
  Same(VQPHD_SetEDID(sim.handle, big.data(), -1), E_INVALIDARG);
  Same(VQPHD_SetEDID(sim.handle, big.data(), INT32_MIN), E_INVALIDARG);
  True(sim.device->Writes().empty());
  Same(sim.device->Edid(), EdidBytes(128));
  // A null data pointer on set, or a null length pointer on get, gives E_POINTER.
  Same(VQPHD_SetEDID(sim.handle, nullptr, 16), E_POINTER);
  Same(VQPHD_GetEDID(sim.handle, small.data(), nullptr), E_POINTER);
}

// Lengths from the device outside 0 to 256: refused, nothing copied and
// the caller's length untouched.
TEST_P(EdidTest, DeviceLengthsOutOfRange) {
  SimHandle sim(GetParam());
  ASSERT_NE(sim.Open(), nullptr);
  // The bad lengths are just above 256, far above it, negative, and both int32 extremes.
  for (int32_t bad : {257, 300, -1, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(bad);
    // The HD family reads its EDID length from word 0 of the HDMI EDID property. The other
    // family's length is set through the simulator's own setter.
    if (GetParam() == SimFamily::kHd) {
      std::vector<uint8_t> block(vqp::kHdmiEdidSize, 0x77);
      PutWord(&block, 0, static_cast<uint32_t>(bad));
      sim.device->SetPropertyBlock(ks::kHdmiPropertySet, vqp::kHdmiEdidId,
                                   block, kGetSet);
    } else {
      sim.device->SetFamilyEdidLength(bad);
    }
    std::vector<uint8_t> out(1000, 0xEE);
    int length = 1000;
    // The export must refuse the bad length both with a buffer and for the length-only query.
    Same(VQPHD_GetEDID(sim.handle, out.data(), &length), E_INVALIDARG);
    Same(length, 1000);
    Same(out, std::vector<uint8_t>(1000, 0xEE));
    length = 7;
    Same(VQPHD_GetEDID(sim.handle, nullptr, &length), E_INVALIDARG);
    Same(length, 7);
  }
}

// Runs EdidTest once per family; the third argument names the instances hd and pcie.
INSTANTIATE_TEST_SUITE_P(Families, EdidTest,
                         ::testing::Values(SimFamily::kHd, SimFamily::kOrdalis),
                         [](const auto& info) {
                           return std::string(
                               info.param == SimFamily::kHd ? "hd" : "pcie");
                         });

}  // namespace
