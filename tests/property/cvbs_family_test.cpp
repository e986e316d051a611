// The CVBS family's exports against the simulated device: signal, capture
// margins, square pixels, scaling and deinterlacing over the CVBS set.
#include <vector>

#include <gtest/gtest.h>

#include "property/cvbs_handler.h"
#include "property/ks/property_sets.h"
#include "sim_fixture.h"

namespace {

using property_test::False;
using property_test::Same;
using property_test::True;
using property_test::ExportCase;
using property_test::SetBlockWord;
using property_test::SimHandle;
using property_test::Word;
using simdevice::SimDevice;
using simdevice::SimFamily;
using simdevice::SimOp;

// Returns the four margin words in the block's order, left, right, top and bottom.
std::vector<int> Margins(const SimDevice& d) {
  const auto block = d.PropertyBlock(ks::kCvbsPropertySet, vqp::kCvbsMarginsId);
  return {Word(block, 0), Word(block, 1), Word(block, 2), Word(block, 3)};
}

// Writes one word of a CVBS property block by id. The cases use 0 for deinterlace, 5 for square
// pixels, 6 for scale and 7 for the margins GetClip reads.
void SetWord(SimDevice& d, uint32_t id, size_t word, uint32_t value) {
  SetBlockWord(d, ks::kCvbsPropertySet, id, word, value);
}

// The size is always 720 by 576; only presence and frame duration vary.
void Signal(SimDevice& d, bool present, uint32_t frameDuration) {
  simdevice::SimSignal s;
  s.present = present;
  s.width = 720;
  s.height = 576;
  s.frameDuration = frameDuration;  // 400000 sets the 25-frame flag
  d.SetSignal(s);
}

// The status is read (and the device answers with this fault) only when
// the window passes the checks.
void FailStatusReads(SimDevice& d) {
  // Every property read from here on fails with this HRESULT. A SetClip that gets as far as
  // reading the status returns it instead of E_INVALIDARG.
  d.InjectFault(SimOp::kPropertyGet, static_cast<HRESULT>(0x80070015));
}

// A window the checks refuse: E_INVALIDARG before the status is read.
ExportCase RejectedWindow(const char* name, int x, int y, int width,
                          int height) {
  // No setup and no check: the expected E_INVALIDARG alone shows the checks stopped the call
  // before the failing status read.
  return {name, nullptr,
          [=](VQP_PROPERTY_HANDLE h, SimDevice& d) {
            FailStatusReads(d);
            return VQPCVBS_SetClip(h, x, y, width, height);
          },
          E_INVALIDARG, nullptr};
}

TEST(CvbsFamilyTest, EveryExportAgainstTheDevice) {
  // Output slots shared by the cases below, captured by reference and read back in each case's
  // check.
  int a = -1, b = -1, c = -1, e = -1;
  const std::vector<ExportCase> cases = {
      {"signal present", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPCVBS_IsSignalPresent(h);
       },
       S_OK, nullptr},
      {"no signal", [](SimDevice& d) { Signal(d, false, 400000); },
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPCVBS_IsSignalPresent(h);
       },
       S_FALSE, nullptr},
      {"25-frame format", nullptr,
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPCVBS_GetSignalFormat(h, &a, &b, &c);
       },
       S_OK,
       [&](SimDevice&) {
         Same(std::vector<int>({a, b, c}),
              std::vector<int>({720, 576, 400000}));
       }},
      {"30-frame format", [](SimDevice& d) { Signal(d, true, 333667); },
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPCVBS_GetSignalFormat(h, &a, &b, &c);
       },
       S_OK, [&](SimDevice&) { Same(c, 333667); }},
      {"format without a signal",
       [](SimDevice& d) { Signal(d, false, 400000); },
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // Preset to 9, so a zero sum proves the call cleared all three outputs.
         a = b = c = 9;
         return VQPCVBS_GetSignalFormat(h, &a, &b, &c);
       },
       S_FALSE, [&](SimDevice&) { Same(a + b + c, 0); }},
      {"square pixels off", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPCVBS_IsSquarePixelMode(h);
       },
       S_FALSE, nullptr},
      {"square pixels on", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         HRESULT hr = VQPCVBS_SetSquarePixelMode(h, 1);
         return hr == S_OK ? VQPCVBS_IsSquarePixelMode(h) : hr;
       },
       S_OK,
       [](SimDevice& d) {
         Same(Word(d.PropertyBlock(ks::kCvbsPropertySet, 5), 0), 1);
       }},
      {"scale type", [](SimDevice& d) { SetWord(d, 6, 0, 3); },
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPCVBS_GetScaleType(h, &a);
       },
       S_OK, [&](SimDevice&) { Same(a, 3); }},
      {"set scale type", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPCVBS_SetScaleType(h, 2);
       },
       S_OK,
       [](SimDevice& d) {
         Same(Word(d.PropertyBlock(ks::kCvbsPropertySet, 6), 0), 2);
       }},
      {"deinterlace type", [](SimDevice& d) { SetWord(d, 0, 0, 4); },
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPCVBS_GetDeinterlaceType(h, &a);
       },
       S_OK, [&](SimDevice&) { Same(a, 4); }},
      {"set deinterlace type", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPCVBS_SetDeinterlaceType(h, 1);
       },
       S_OK,
       [](SimDevice& d) {
         Same(Word(d.PropertyBlock(ks::kCvbsPropertySet, 0), 0), 1);
       }},
      // ---- capture window as margins {left, right, top, bottom}
      {"window from the margins",
       [](SimDevice& d) {
         // With a 720 by 576 signal, margins 8, 10, 6, 4 give x 8, y 6, width 720-8-10 = 702 and
         // height 576-6-4 = 566.
         SetWord(d, 7, 0, 8);
         SetWord(d, 7, 1, 10);
         SetWord(d, 7, 2, 6);
         SetWord(d, 7, 3, 4);
       },
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPCVBS_GetClip(h, &a, &b, &c, &e);
       },
       S_OK,
       [&](SimDevice&) {
         Same(std::vector<int>({a, b, c, e}),
              std::vector<int>({8, 6, 702, 566}));
       }},
      {"set window 8, 8, 704, 560", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // Right margin 720-8-704 = 8 and bottom 576-8-560 = 8.
         return VQPCVBS_SetClip(h, 8, 8, 704, 560);
       },
       S_OK,
       [](SimDevice& d) {
         Same(Margins(d), std::vector<int>({8, 8, 8, 8}));
       }},
      {"limits are inclusive", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // Accepts 128 for left and top and exactly 512 by 320; right is 720-128-512 = 80 and
         // bottom 576-128-320 = 128.
         return VQPCVBS_SetClip(h, 128, 128, 512, 320);
       },
       S_OK,
       [](SimDevice& d) {
         Same(Margins(d), std::vector<int>({128, 80, 128, 128}));
       }},
      // A window larger than the signal: negative margins, the driver's
      // to answer.
      {"window wider than the signal", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // Right 720-0-800 = -80 and bottom 576-0-600 = -24, stored as they are.
         return VQPCVBS_SetClip(h, 0, 0, 800, 600);
       },
       S_OK,
       [](SimDevice& d) {
         Same(Margins(d), std::vector<int>({0, -80, 0, -24}));
       }},
      RejectedWindow("left 130", 130, 8, 512, 320),
      RejectedWindow("top 130", 8, 130, 512, 320),
      RejectedWindow("width 510", 8, 8, 510, 320),
      RejectedWindow("height 318", 8, 8, 512, 318),
      RejectedWindow("odd value", 8, 9, 512, 320),
      RejectedWindow("negative odd value", -1, 8, 512, 320),
      {"a good window reads the status", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice& d) {
         // The window passes the checks, so the status read runs and fails, and the empty write
         // log shows nothing was sent to the device.
         FailStatusReads(d);
         return VQPCVBS_SetClip(h, 8, 8, 512, 320);
       },
       static_cast<HRESULT>(0x80070015),
       [](SimDevice& d) { True(d.Writes().empty()); }},
  };
  property_test::RunExportCases(SimFamily::kCvbs, cases);
}

TEST(CvbsFamilyTest, SignalChangeSeenOnce) {
  SimHandle sim(SimFamily::kCvbs);
  ASSERT_NE(sim.Open(), nullptr);
  // Right after opening, no change is reported.
  Same(VQPCVBS_IsSignalChanged(sim.handle), S_FALSE);
  Signal(*sim.device, true, 333667);  // the flags word changes
  // A change is reported once; the next call sees the same state and answers S_FALSE.
  Same(VQPCVBS_IsSignalChanged(sim.handle), S_OK);
  Same(VQPCVBS_IsSignalChanged(sim.handle), S_FALSE);
  Signal(*sim.device, false, 333667);  // width and height go to 0
  Same(VQPCVBS_IsSignalChanged(sim.handle), S_OK);
  Same(VQPCVBS_IsSignalChanged(sim.handle), S_FALSE);
}

}  // namespace
