// The PCIe family's answers to the HD exports against the simulated
// device: which operation of the family's filter interface each calls,
// with what, and what it makes of the records.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "property/ks/ordalis_filter.h"
#include "property/ks/property_sets.h"
#include "property/ordalis_handler.h"
#include "sim_fixture.h"

namespace {

using property_test::False;
using property_test::Same;
using property_test::True;
using property_test::ExportCase;
using property_test::NoSignal;
using property_test::PutWordAt;
using property_test::SimHandle;
using property_test::WordAt;
using simdevice::SimDevice;
using simdevice::SimFamily;
using simdevice::SimOp;
using simdevice::SimWrite;

// The family-interface writes at one position, in order.
std::vector<std::vector<uint8_t>> CallsAt(const SimDevice& d,
                                          uint32_t position) {
  // Keeps only family-interface writes whose id equals the position, each as its full payload, in
  // the order the device recorded them, so a case can check both how many calls went there and
  // their bytes.
  std::vector<std::vector<uint8_t>> out;
  for (const auto& w :
       property_test::WritesOf(d, SimWrite::Kind::kFamilyControl)) {
    if (w.id == position) out.push_back(w.data);
  }
  return out;
}

// Lists the positions of all family-interface writes in call order, so a case can check the
// sequence of calls as well as their contents.
std::vector<uint32_t> Positions(const SimDevice& d) {
  std::vector<uint32_t> out;
  for (const auto& w :
       property_test::WritesOf(d, SimWrite::Kind::kFamilyControl)) {
    out.push_back(w.id);
  }
  return out;
}

// Checks the device's whole write log, of every kind, so a refused call must leave no trace at any
// position.
void NothingWritten(SimDevice& d) { True(d.Writes().empty()); }

// Read-modify-write of one record: replaces the word at byte offset at and keeps all other bytes,
// so a case changes just the field under test.
void EditRecord(SimDevice& d, int position, size_t at, uint32_t value) {
  std::vector<uint8_t> r = d.FamilyRecord(position);
  PutWordAt(&r, at, value);
  d.SetFamilyRecord(position, r);
}

// Grows a short record with zero bytes up to at, so a single byte can be placed past the record's
// current end.
void SetByte(SimDevice& d, int position, size_t at, uint8_t value) {
  std::vector<uint8_t> r = d.FamilyRecord(position);
  if (r.size() <= at) r.resize(at + 1, 0);
  r[at] = value;
  d.SetFamilyRecord(position, r);
}

// Puts the kind in the second byte of record 21 after a leading 0x01, the same layout the
// input-selection write at position 20 is expected to carry.
void Input(SimDevice& d, uint32_t kind) {
  d.SetFamilyRecord(21, {0x01, static_cast<uint8_t>(kind), 0, 0});
}

TEST(PcieFamilyTest, EveryExportAgainstTheDevice) {
  // Results are captured by reference into the lambdas below; these starting values differ from
  // every expected result, so a check only passes if the call wrote them.
  int a = -1, b = -1, c = -1, e = -1;
  // Nines, so the all-zero neutral reading below proves each of the six outputs was written.
  int p[6] = {9, 9, 9, 9, 9, 9};
  char lo = -1, hi = -1, def = -1;
  unsigned char bytes[vqp::kHdmiInfoFrameSize];
  const std::vector<ExportCase> cases = {
      // ---- input
      {"automatic input off", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_IsAutoDetectInputType(h);
       },
       S_FALSE, nullptr},
      {"set automatic input", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // Sets the flag and then reads it back, so S_OK here means the write took effect and the
         // later read reports it on.
         HRESULT hr = VQPHD_SetAutoDetectInputType(h, 1);
         return hr == S_OK ? VQPHD_IsAutoDetectInputType(h) : hr;
       },
       S_OK,
       [](SimDevice& d) {
         Same(CallsAt(d, 15),
              (std::vector<std::vector<uint8_t>>{{1, 0, 0, 0}}));
       }},
      {"automatic input, interface failing", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice& d) {
         // The device's E_UNEXPECTED is not passed through: the export reports E_FAIL.
         d.InjectFault(SimOp::kFamilyControl, E_UNEXPECTED);
         return VQPHD_IsAutoDetectInputType(h);
       },
       E_FAIL, nullptr},
      {"supported inputs: kinds 1, 2, 8", nullptr,
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // The default device offers kinds 1, 2 and 8; each maps to its own bit, giving the three
         // low bits, 0x7.
         return VQPHD_GetSupportedInputTypes(h, &a);
       },
       S_OK, [&](SimDevice&) { Same(a, 0x7); }},
      {"supported inputs: every kind, unknown ones left out",
       [](SimDevice& d) {
         std::vector<uint8_t> sources;
         for (uint32_t kind : {1u, 2u, 8u, 16u, 32u, 4u, 64u, 0u}) {
           // Each word carries its kind shifted into the second byte; appending at sources.size()
           // builds eight consecutive words.
           PutWordAt(&sources, sources.size(), kind << 8);
         }
         // Record 11 is set to 8 to match the eight words in record 12; the six known kinds fill
         // bits 0x3F, while 64 and 0 add no bit.
         d.SetFamilyRecord(11, {8, 0, 0, 0});
         d.SetFamilyRecord(12, sources);
       },
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_GetSupportedInputTypes(h, &a);
       },
       S_OK, [&](SimDevice&) { Same(a, 0x3F); }},
      {"input type: kind 2 is type 1", nullptr,
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_GetInputType(h, &a);
       },
       S_OK, [&](SimDevice&) { Same(a, 1); }},
      {"input type: kind 4 is type 5", [](SimDevice& d) { Input(d, 4); },
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_GetInputType(h, &a);
       },
       S_OK, [&](SimDevice&) { Same(a, 5); }},
      {"input type of an unknown kind", [](SimDevice& d) { Input(d, 3); },
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // A sentinel: the failing call must leave the output as it was, 77.
         a = 77;
         return VQPHD_GetInputType(h, &a);
       },
       E_UNEXPECTED, [&](SimDevice&) { Same(a, 77); }},
      {"select input 2: kind 8 with the input base", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_SetInputType(h, 2);
       },
       S_OK,
       [](SimDevice& d) {
         // Type 2 is sent as kind 8 in the second byte, behind 0x01, as a single call at position
         // 20.
         Same(CallsAt(d, 20),
              (std::vector<std::vector<uint8_t>>{{0x01, 0x08, 0, 0}}));
       }},
      {"select an input the device lacks", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // Type 3 is not among the device's inputs, so the call fails before anything is written.
         return VQPHD_SetInputType(h, 3);
       },
       E_FAIL, NothingWritten},
      // Out of range: refused before any bit is formed from it.
      {"select input 6", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_SetInputType(h, 6);
       },
       E_INVALIDARG, NothingWritten},
      {"select input -1", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_SetInputType(h, -1);
       },
       E_INVALIDARG, NothingWritten},
      {"select input 40", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_SetInputType(h, 40);
       },
       E_INVALIDARG, NothingWritten},
      // ---- signal
      {"locked signal", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_IsSignalPresent(h);
       },
       S_OK, nullptr},
      {"signal not locked",
       [](SimDevice& d) {
         // A default signal with only the lock cleared, so the lock alone decides the answer.
         simdevice::SimSignal s;
         s.locked = false;
         d.SetSignal(s);
       },
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_IsSignalPresent(h);
       },
       S_FALSE, nullptr},
      {"progressive", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_IsSignalProgressive(h);
       },
       S_OK, nullptr},
      {"interlaced",
       [](SimDevice& d) {
         simdevice::SimSignal s;
         s.interlaced = true;
         d.SetSignal(s);
       },
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_IsSignalProgressive(h);
       },
       S_FALSE, nullptr},
      {"signal format", nullptr,
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_GetSignalFormat(h, &a, &b, &c);
       },
       S_OK,
       [&](SimDevice&) {
         Same(std::vector<int>({a, b, c}),
              std::vector<int>({1920, 1080, 166833}));
       }},
      // Unlike the HD class, no signal is a success here.
      {"signal format without a signal", NoSignal,
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // Fives, so the expected zeros prove the outputs were cleared rather than left alone.
         a = b = c = 5;
         return VQPHD_GetSignalFormat(h, &a, &b, &c);
       },
       S_OK,
       [&](SimDevice&) {
         Same(std::vector<int>({a, b, c}), std::vector<int>(3, 0));
       }},
      // ---- processing record
      {"scale mode 2 is type 1", nullptr,
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_GetScaleType(h, &a);
       },
       S_OK, [&](SimDevice&) { Same(a, 1); }},
      {"scale mode outside the table",
       [](SimDevice& d) { EditRecord(d, 41, 45, 7); },
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_GetScaleType(h, &a);
       },
       E_UNEXPECTED, nullptr},
      {"set scale type 1: mode 2",
       [](SimDevice& d) { EditRecord(d, 41, 45, 0); },
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_SetScaleType(h, 1);
       },
       S_OK,
       [](SimDevice& d) {
         // The whole record is written back in one call; only word 45 may differ from what was
         // read.
         const auto writes = CallsAt(d, 40);
         ASSERT_EQ(writes.size(), 1u);
         Same(WordAt(writes[0], 45), 2);
         Same(WordAt(writes[0], 41), 1);  // the rest as read
         Same(WordAt(writes[0], 12), 1928);
       }},
      {"set scale type 9 leaves the mode", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // Type 9 matches no mode, yet the call succeeds and the record still goes out with its
         // mode unchanged at 2.
         return VQPHD_SetScaleType(h, 9);
       },
       S_OK, [](SimDevice& d) { Same(WordAt(CallsAt(d, 40).at(0), 45), 2); }},
      {"deinterlace mode 1 is type 1", nullptr,
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_GetDeinterlaceType(h, &a);
       },
       S_OK, [&](SimDevice&) { Same(a, 1); }},
      {"deinterlace mode 3 is type 4",
       [](SimDevice& d) { EditRecord(d, 41, 41, 3); },
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_GetDeinterlaceType(h, &a);
       },
       S_OK, [&](SimDevice&) { Same(a, 4); }},
      {"set deinterlace type 3: mode 2", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_SetDeinterlaceType(h, 3);
       },
       S_OK, [](SimDevice& d) { Same(WordAt(CallsAt(d, 40).at(0), 41), 2); }},
      {"set deinterlace type 2", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // Type 2 has no deinterlace mode, so it is refused before any write.
         return VQPHD_SetDeinterlaceType(h, 2);
       },
       E_FAIL, NothingWritten},
      {"window", nullptr,
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_GetClip(h, &a, &b, &c, &e);
       },
       S_OK,
       [&](SimDevice&) {
         // Width and height are derived from the stored edges: word 12 holds 1928 and the left
         // edge is 8, so the width is 1928 - 8 = 1920.
         Same(std::vector<int>({a, b, c, e}),
              std::vector<int>({8, 4, 1920, 1080}));
       }},
      {"set window", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_SetClip(h, 2, 4, 100, 50);
       },
       S_OK,
       [](SimDevice& d) {
         // Position and size become edges: left 2, top 4, right 2 + 100 = 102, bottom 4 + 50 = 54,
         // in words 4, 8, 12 and 16.
         const auto r = CallsAt(d, 40).at(0);
         Same(std::vector<int>(
                  {WordAt(r, 4), WordAt(r, 8), WordAt(r, 12), WordAt(r, 16)}),
              std::vector<int>({2, 4, 102, 54}));
       }},
      {"set window, processing unreadable", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice& d) {
         // With the record unreadable the read-modify-write stops at the read, so nothing is sent.
         d.InjectFault(SimOp::kFamilyControl, E_UNEXPECTED);
         return VQPHD_SetClip(h, 2, 4, 100, 50);
       },
       E_FAIL, NothingWritten},
      {"default window", nullptr,
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_GetDefClip(h, &a, &b, &c, &e);
       },
       S_OK,
       [&](SimDevice&) {
         Same(std::vector<int>({a, b, c, e}),
              std::vector<int>({0, 0, 1920, 1080}));
       }},
      {"default window without a signal", NoSignal,
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // Threes, so a zero sum proves all four outputs were cleared without a signal.
         a = b = c = e = 3;
         return VQPHD_GetDefClip(h, &a, &b, &c, &e);
       },
       S_OK, [&](SimDevice&) { Same(a + b + c + e, 0); }},
      // ---- features the family lacks: neutral reads, changes refused
      {"flip mode reads no flip", nullptr,
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // Sentinels, so the zero results show the family writes a neutral flip reading.
         a = b = 42;
         return VQPHD_GetFlipMode(h, &a, &b);
       },
       S_OK,
       [&](SimDevice&) {
         Same(std::vector<int>({a, b}), std::vector<int>({0, 0}));
       }},
      {"flip", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_SetFlipMode(h, 0, 1);
       },
       E_NOTIMPL, nullptr},
      {"no flip", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // Asking for no flip changes nothing and is accepted; only an actual flip gets E_NOTIMPL.
         return VQPHD_SetFlipMode(h, 0, 0);
       },
       S_OK, nullptr},
      {"RGB components read 0", nullptr,
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_GetRGBComponentProcParam(h, &p[0], &p[1], &p[2], &p[3],
                                               &p[4], &p[5]);
       },
       S_OK,
       [&](SimDevice&) {
         Same(std::vector<int>(p, p + 6), std::vector<int>(6, 0));
       }},
      {"RGB components changed", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_SetRGBComponentProcParam(h, 0, 0, 0, 0, 0, 1);
       },
       E_NOTIMPL, nullptr},
      {"AKSV", nullptr,
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_GetAKSV(h, bytes);
       },
       E_NOTIMPL, nullptr},
      {"repeater", nullptr,
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_SetRepeaterMode(h, bytes);
       },
       E_NOTIMPL, nullptr},
      // ---- sampling
      {"phase range", nullptr,
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // The default simulated signal yields a phase range of 0 to 63 with a default of 20.
         return VQPHD_GetSamplingPhaseRange(h, &lo, &hi, &def);
       },
       S_OK,
       [&](SimDevice&) {
         Same(std::vector<int>({lo, hi, def}), std::vector<int>({0, 63, 20}));
       }},
      {"phase range on another input", [](SimDevice& d) { Input(d, 8); },
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_GetSamplingPhaseRange(h, &lo, &hi, &def);
       },
       E_UNEXPECTED, nullptr},
      {"phase range without a signal", NoSignal,
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // Unlike the signal format and the default window, the phase range fails without a
         // signal.
         return VQPHD_GetSamplingPhaseRange(h, &lo, &hi, &def);
       },
       E_FAIL, nullptr},
      {"phase", nullptr,
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_GetSamplingPhase(h, &lo);
       },
       S_OK, [&](SimDevice&) { Same(lo, 20); }},
      {"set phase 63: manual, then the phase", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_SetSamplingPhase(h, 0, 63);
       },
       S_OK,
       [](SimDevice& d) {
         // A manual phase takes two calls in this order: 0 at position 60, then the phase alone as
         // one byte at position 58.
         Same(Positions(d), (std::vector<uint32_t>{60, 58}));
         Same(CallsAt(d, 60).at(0), (std::vector<uint8_t>{0, 0, 0, 0}));
         Same(CallsAt(d, 58).at(0), std::vector<uint8_t>{63});
       }},
      {"set automatic phase", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_SetSamplingPhase(h, 1, 0);
       },
       S_OK,
       [](SimDevice& d) {
         // The automatic setting is a single call with 1 at position 60; no phase byte is sent.
         Same(Positions(d), std::vector<uint32_t>{60});
         Same(CallsAt(d, 60).at(0), (std::vector<uint8_t>{1, 0, 0, 0}));
       }},
      {"phase 64", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // 64 is one past the top of the 0 to 63 range, so it is refused before any write.
         return VQPHD_SetSamplingPhase(h, 0, 64);
       },
       E_INVALIDARG, NothingWritten},
      {"count range", nullptr,
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_GetSamplingCountRange(h, &a, &b, &c);
       },
       S_OK,
       [&](SimDevice&) {
         // 148500 * 165 / (1100 * 10) = 2227; 280 + 192 raised to 512;
         // the timing's total 1920 + 88 + 44 + 148.
         Same(std::vector<int>({a, b, c}), std::vector<int>({512, 2227, 2200}));
       }},
      {"count range: clock divisor 0",
       [](SimDevice& d) {
         // Bytes 15 and 16 of record 26 form the clock divisor; zeroing both makes the largest
         // count impossible to compute.
         SetByte(d, 26, 15, 0);
         SetByte(d, 26, 16, 0);
       },
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_GetSamplingCountRange(h, &a, &b, &c);
       },
       E_UNEXPECTED, nullptr},
      {"count range: largest 4095",
       [](SimDevice& d) {
         // An all-ones word at offset 9 with divisor 1 would give a count far beyond 4095, so the
         // largest count is capped there.
         EditRecord(d, 26, 9, 0xFFFFFFFF);
         SetByte(d, 26, 15, 1);
         SetByte(d, 26, 16, 0);
       },
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_GetSamplingCountRange(h, &a, &b, &c);
       },
       S_OK, [&](SimDevice&) { Same(b, 4095); }},
      {"count", nullptr,
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_GetSamplingCount(h, &a);
       },
       S_OK, [&](SimDevice&) { Same(a, 1920); }},
      {"set the current count", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // 2200 equals the total the count range reports; setting it succeeds without writing
         // anything.
         return VQPHD_SetSamplingCount(h, 2200);
       },
       S_OK, NothingWritten},
      {"set count below the least", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // 511 is just below the least count, 512.
         return VQPHD_SetSamplingCount(h, 511);
       },
       E_INVALIDARG, NothingWritten},
      {"set count above the largest", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // 2228 is just above the largest count, 2227.
         return VQPHD_SetSamplingCount(h, 2228);
       },
       E_INVALIDARG, NothingWritten},
      {"set count: divisor 0",
       [](SimDevice& d) {
         SetByte(d, 26, 15, 0);
         SetByte(d, 26, 16, 0);
       },
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_SetSamplingCount(h, 1500);
       },
       E_UNEXPECTED, NothingWritten},
      {"set count 1500", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_SetSamplingCount(h, 1500);
       },
       S_OK,
       [](SimDevice& d) {
         // One call at position 64 carries six words copied from record 26 at offsets 5, 9, 13,
         // 46, 50 and 54, then the count low byte first (1500 = 0x05DC gives 0xDC, 0x05), then 7
         // and 0.
         const auto writes = CallsAt(d, 64);
         ASSERT_EQ(writes.size(), 1u);
         const std::vector<uint8_t> signal = d.FamilyRecord(26);
         std::vector<uint8_t> want;
         for (size_t at : {5, 9, 13, 46, 50, 54}) {
           want.insert(want.end(), signal.begin() + at,
                       signal.begin() + at + 4);
         }
         want.push_back(1500 & 0xFF);
         want.push_back(1500 >> 8);
         want.push_back(7);
         want.push_back(0);
         Same(writes[0], want);
         // The simulated signal record then holds the new count in bytes 58 and 59.
         EXPECT_EQ(signal[58] | (signal[59] << 8), 1500);
       }},
      // ---- HDMI
      {"HDMI supported", nullptr,
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_IsHDMIPropertySupported(h);
       },
       S_OK, nullptr},
      {"HDMI not supported",
       [](SimDevice& d) {
         // A zero word in record 29 makes the HDMI properties read as unsupported.
         d.SetFamilyRecord(29, {0, 0, 0, 0});
       },
       [](VQP_PROPERTY_HANDLE h, SimDevice&) {
         return VQPHD_IsHDMIPropertySupported(h);
       },
       S_FALSE, nullptr},
      {"HDCP status through the HDMI set",
       [](SimDevice& d) {
         // The status comes from block 9 of the HDMI property set, not from the family interface.
         d.SetPropertyBlock(ks::kHdmiPropertySet, 9, {1, 0, 0, 0}, 1);
       },
       [&](VQP_PROPERTY_HANDLE h, SimDevice&) {
         // The cast lets the result be compared with the expected HRESULT like every other case.
         return static_cast<HRESULT>(VQPHD_GetHDCPStatus(h, &a));
       },
       S_OK, [&](SimDevice&) { Same(a, 1); }},
  };
  property_test::RunExportCases(SimFamily::kOrdalis, cases);
}

TEST(PcieFamilyTest, InfoFrames) {
  SimHandle sim(SimFamily::kOrdalis);
  ASSERT_NE(sim.Open(), nullptr);
  // Type 1, 2, 3, 4, 5 read kinds 4, 0, 2, 1, 3.
  const int kinds[] = {4, 0, 2, 1, 3};
  // Each type reads its frame from record 1000 plus the kind listed above; type 1 reads record
  // 1004.
  for (int type = 1; type <= 5; ++type) {
    SCOPED_TRACE(type);
    unsigned char out[vqp::kHdmiInfoFrameSize];
    std::memset(out, 0xEE, sizeof(out));
    ASSERT_EQ(VQPHD_GetHDMIInfoFrame(sim.handle, type, out), S_OK);
    const auto frame = sim.device->FamilyRecord(1000 + kinds[type - 1]);
    // The first word is 1 when the frame's bytes sum to 0, which the simulated frames do.
    Same(WordAt(std::vector<uint8_t>(out, out + 4), 0), 1);  // sums to 0
    Same(out[4], frame[0]);
    Same(out[5], frame[1]);
    // The length field reads 13, and exactly 13 payload bytes are copied from frame offset 4 to
    // out 8; out[21] stays 0.
    Same(out[6], 13);
    Same(out[7], frame[3]);
    Same(std::vector<uint8_t>(out + 8, out + 21),
         std::vector<uint8_t>(frame.begin() + 4, frame.begin() + 17));
    Same(out[21], 0);
  }
  // A wrong checksum, and a length field above the payload's 28 bytes.
  std::vector<uint8_t> frame(32, 0x11);
  // The length byte 0x1F (31) exceeds the 28-byte payload, and the 0x11 filler breaks the
  // checksum.
  frame[2] = 0x1F;
  sim.device->SetFamilyRecord(1004, frame);
  unsigned char out[vqp::kHdmiInfoFrameSize];
  ASSERT_EQ(VQPHD_GetHDMIInfoFrame(sim.handle, 1, out), S_OK);
  // A wrong checksum sets the first word to 0; the length is clamped to 28, so payload bytes 0 to
  // 27 are copied and byte 28 stays 0.
  Same(out[0], 0);
  Same(out[6], 28);
  Same(out[8 + 27], 0x11);
  Same(out[8 + 28], 0);
  // Only types 1 to 5 are accepted; 0 and 6 fall outside.
  Same(VQPHD_GetHDMIInfoFrame(sim.handle, 0, out), E_INVALIDARG);
  Same(VQPHD_GetHDMIInfoFrame(sim.handle, 6, out), E_INVALIDARG);
}

TEST(PcieFamilyTest, SignalChangeSeenOnce) {
  SimHandle sim(SimFamily::kOrdalis);
  ASSERT_NE(sim.Open(), nullptr);
  // The saved signal starts all zero: a locked signal is a change.
  Same(VQPHD_IsSignalChanged(sim.handle), S_OK);
  // The first call saved the signal, so an unchanged signal now reads as no change.
  Same(VQPHD_IsSignalChanged(sim.handle), S_FALSE);
  simdevice::SimSignal s;
  // A frame duration different from the default 166833 counts as a change, seen once.
  s.frameDuration = 333667;
  sim.device->SetSignal(s);
  Same(VQPHD_IsSignalChanged(sim.handle), S_OK);
  Same(VQPHD_IsSignalChanged(sim.handle), S_FALSE);
  // Losing the lock reads as four zeros: one more change.
  s.locked = false;
  sim.device->SetSignal(s);
  Same(VQPHD_IsSignalChanged(sim.handle), S_OK);
  Same(VQPHD_IsSignalChanged(sim.handle), S_FALSE);
}

TEST(PcieFamilyTest, WithoutTheInterfaceEveryOperationFails) {
  SimHandle sim(SimFamily::kOrdalis);
  // The fault is injected only during open, so the handle never gets the family interface;
  // clearing it afterwards shows the failures below come from the handle, not from the device.
  sim.device->InjectFault(SimOp::kFamilyControl, E_UNEXPECTED);
  ASSERT_NE(sim.Open(), nullptr);
  sim.device->ClearFaults();
  int a = 0;
  char phase = 0;
  unsigned char frame[vqp::kHdmiInfoFrameSize];
  Same(VQPHD_IsAutoDetectInputType(sim.handle), E_FAIL);
  Same(VQPHD_GetInputType(sim.handle, &a), E_FAIL);
  Same(VQPHD_SetInputType(sim.handle, 1), E_FAIL);
  Same(VQPHD_IsSignalPresent(sim.handle), E_FAIL);
  Same(VQPHD_GetScaleType(sim.handle, &a), E_FAIL);
  Same(VQPHD_GetSamplingPhase(sim.handle, &phase), E_FAIL);
  Same(VQPHD_SetSamplingCount(sim.handle, 1000), E_FAIL);
  Same(VQPHD_GetHDMIInfoFrame(sim.handle, 1, frame), E_FAIL);
  Same(VQPHD_SetEDID(sim.handle, frame, 8), E_FAIL);
  // The picture controls and HDCP go other ways and still work.
  int32_t value = 0;
  // Picture controls and HDCP content use other paths and keep working without the family
  // interface.
  Same(VQPHD_GetVideoProcParam(sim.handle, 0, &value), S_OK);
  Same(VQPHD_GetHDCPContent(sim.handle, &a), S_OK);
}

TEST(PcieFamilyTest, HardwareTextEndsInsideTheRecord) {
  SimHandle sim(SimFamily::kOrdalis);
  // 400 characters, longer than the text the record can hold.
  sim.device->SetHardwareText(std::u16string(400, u'H'));
  ASSERT_NE(sim.Open(), nullptr);
  VQP_HARDWARE_INFO info;
  // A 0x5A fill, so the terminator must be written by the call; the text comes back cut to 255
  // characters.
  std::memset(&info, 0x5A, sizeof(info));
  ASSERT_EQ(VQP_GetHardwareInfo(sim.handle, &info), S_OK);
  Same(std::u16string(info.text), std::u16string(255, u'H'));
}

}  // namespace
