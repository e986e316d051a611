// The simulated driver's methods, called through the filter's IKsControl
// as the property library calls them: what each answers, in which order it
// checks its request, and what it changes and records on the device.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "property/ks/ks_control.h"
#include "property/ks/property_sets.h"
#include "sim_fixture.h"
#include "simdevice/sim_device.h"

namespace {

using property_test::False;
using property_test::Same;
using property_test::True;
using simdevice::SimDevice;
using simdevice::SimFamily;
using simdevice::SimOp;
using simdevice::SimWrite;

// A set guid that no family of the simulated device answers, so any method sent on it is refused
// with kSimSetNotFound.
const ks::Guid kOtherSet = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
// The count each call starts from: every case expects a definite count, 0 for each failure, so a
// method that leaves the count untouched fails the comparison instead of passing by chance.
constexpr uint32_t kUnset = 0xDEADBEEF;
// What an injected fault answers (access denied).
constexpr HRESULT kInjected = static_cast<HRESULT>(0x80070005);

// Unlike PutWordAt it never grows the block, so at + 4 must already lie inside it; the request
// builders only call it after checking the size.
void PutLe32(std::vector<uint8_t>* block, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    (*block)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A flash block request {offset, length} of size bytes.
std::vector<uint8_t> FlashRequest(uint32_t offset, uint32_t length,
                                  uint32_t size = ks::kFlashBlockSize) {
  // A request too short for its header stays all zero: FlashRequest(0, 4, 4) gives four zero
  // bytes, so short-buffer cases can be built without writing past the block.
  std::vector<uint8_t> block(size, 0);
  if (size >= 8) {
    PutLe32(&block, 0, offset);
    // Header of 8 bytes: the offset in bytes 0 to 3 and the length in bytes 4 to 7, both
    // little-endian; the data follows from byte 8.
    PutLe32(&block, 4, length);
  }
  return block;
}

// A feature block request {offset, 16-bit length} of size bytes; the data
// bytes start as 0xEE so the ones the device clears show.
std::vector<uint8_t> FeatureRequest(uint32_t offset, uint32_t length,
                                    uint32_t size = ks::kFeatureBlockSize) {
  std::vector<uint8_t> block(size, 0xEE);
  // Header of 6 bytes: a 32-bit offset and a 16-bit length, so a length of 257 is stored as 0x01
  // in byte 4 and 0x01 in byte 5.
  if (size >= 6) {
    PutLe32(&block, 0, offset);
    block[4] = static_cast<uint8_t>(length);
    block[5] = static_cast<uint8_t>(length >> 8);
  }
  return block;
}

// Known flash contents, byte i being (i * 7 + 3) mod 256: byte 100 is 703 mod 256 = 191. Reads can
// be checked against a fresh copy, and a failed erase or write shows as any difference from it.
std::vector<uint8_t> Sequence(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

// One method call on the filter: the set and id sent, the data block, and the result and returned
// count expected; wantReturned is 0 in every failing case.
struct MethodCase {
  const char* name;
  SimFamily family;
  ks::Guid set;
  uint32_t id;
  std::vector<uint8_t> block;  // sent; empty: no data block at all
  HRESULT want;
  uint32_t wantReturned;
  // Prepares the device (faults, contents) before the call.
  std::function<void(SimDevice&)> prepare;
  // Checks the answered block and the device after the call.
  std::function<void(const std::vector<uint8_t>&, SimDevice&)> check;
};

// Each case gets a fresh device whose flash is filled first, so prepare can still replace contents
// or inject faults before the filter is made over the device.
void RunCase(const MethodCase& c) {
  SCOPED_TRACE(c.name);
  auto device = std::make_shared<SimDevice>(c.family);
  device->SetFlash(Sequence(0x20000));
  if (c.prepare) c.prepare(*device);
  IUnknown* filter = simdevice::CreateSimFilter(device);
  ks::ComPtr<IKsControl> control;
  ASSERT_EQ(control.QueryFrom(filter, ks::IID_IKsControl), S_OK);
  const ks::KsIdentifier method{c.set, c.id, ks::kMethodSend};
  // A copy, so the device's answer lands here and check sees what was written back; an empty block
  // goes out as a null pointer with size 0.
  std::vector<uint8_t> block = c.block;
  uint32_t returned = kUnset;
  const HRESULT hr = control->KsMethod(
      &method, sizeof(method), block.empty() ? nullptr : block.data(),
      static_cast<uint32_t>(block.size()), &returned);
  EXPECT_EQ(hr, c.want);
  EXPECT_EQ(returned, c.wantReturned);
  if (c.check) c.check(block, *device);
  // The IKsControl reference is dropped before the filter's own one, so Release is the last call
  // on the filter.
  control.Reset();
  filter->Release();
}

// Raw bytes of a struct, to compare an answered block with what the device itself reports.
std::vector<uint8_t> Bytes(const void* from, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(from);
  return std::vector<uint8_t>(p, p + size);
}

TEST(SimMethodsTest, DeviceInformationSet) {
  const ks::Guid info = ks::kDeviceInfoMethodSet;
  // Builds a prepare step that makes every call of op fail with kInjected.
  const auto fault = [](SimOp op) {
    return [op](SimDevice& d) { d.InjectFault(op, kInjected); };
  };
  // Check for refused requests: a method that fails must leave no write recorded on the device.
  const auto nothingWritten = [](const std::vector<uint8_t>&, SimDevice& d) {
    True(d.Writes().empty());
  };
  // The order of checks shows in the rows: a fault comes before the buffer size, since a 4- or
  // 8-byte buffer still gets kInjected, and the range of a flash request is checked without
  // wrapping: 0xFFFFFFF0 + 32 is 0x10 in 32 bits yet is refused.
  const std::vector<MethodCase> cases = {
      {"device information", SimFamily::kHd, info, ks::kMethodDeviceInfo,
       std::vector<uint8_t>(60, 0xAA), S_OK, ks::kDeviceInfoSize, nullptr,
       [](const std::vector<uint8_t>& b, SimDevice& d) {
         // The answer is the 52 bytes of VQP_DEVICE_INFO; the 60-byte buffer of 0xAA shows that
         // byte 52 is left alone.
         const VQP_DEVICE_INFO want = d.DeviceInfo();
         Same(std::vector<uint8_t>(b.begin(), b.begin() + 52),
              Bytes(&want, 52));
         Same(b[52], 0xAA);  // nothing past the answer
         True(d.Writes().empty());
       }},
      {"device information, short buffer", SimFamily::kHd, info,
       ks::kMethodDeviceInfo, std::vector<uint8_t>(51, 0),
       simdevice::kSimBadBuffer, 0, nullptr, nullptr},
      {"device information, no buffer",
       SimFamily::kCvbs,
       info,
       ks::kMethodDeviceInfo,
       {},
       simdevice::kSimBadBuffer,
       0,
       nullptr,
       nullptr},
      // The fault is answered before the buffer is looked at.
      {"device information, fault", SimFamily::kHd, info, ks::kMethodDeviceInfo,
       std::vector<uint8_t>(8, 0), kInjected, 0, fault(SimOp::kDeviceInfo),
       nullptr},
      {"device information, fault after one call", SimFamily::kHd, info,
       ks::kMethodDeviceInfo, std::vector<uint8_t>(52, 0), S_OK, 52,
       [](SimDevice& d) { d.InjectFault(SimOp::kDeviceInfo, kInjected, 1); },
       nullptr},
      {"hardware version", SimFamily::kOrdalis, info,
       ks::kMethodHardwareVersion, std::vector<uint8_t>(4, 0), S_OK, 4,
       [](SimDevice& d) { d.SetHardwareVersion(0x0A0B0C0D); },
       [](const std::vector<uint8_t>& b, SimDevice&) {
         // The version word comes back little-endian: 0x0A0B0C0D gives 0D 0C 0B 0A.
         Same(b, (std::vector<uint8_t>{0x0D, 0x0C, 0x0B, 0x0A}));
       }},
      {"hardware version, fault", SimFamily::kHd, info,
       ks::kMethodHardwareVersion, std::vector<uint8_t>(4, 0), kInjected, 0,
       fault(SimOp::kHardwareVersion), nullptr},
      {"hardware information", SimFamily::kCvbs, info, ks::kMethodHardwareInfo,
       std::vector<uint8_t>(ks::kHardwareInfoSize, 0), S_OK,
       ks::kHardwareInfoSize, nullptr,
       [](const std::vector<uint8_t>& b, SimDevice&) {
         // Copied into a struct of its own so the fields are read with their alignment; the text
         // compare needs a terminator inside the struct.
         VQP_HARDWARE_INFO got;
         std::memcpy(&got, b.data(), sizeof(got));
         Same(std::u16string(got.text), u"Kestrium simulated capture device");
         Same(got.word1, 3);
       }},
      {"hardware information, short buffer", SimFamily::kCvbs, info,
       ks::kMethodHardwareInfo,
       std::vector<uint8_t>(ks::kHardwareInfoSize - 1, 0),
       simdevice::kSimBadBuffer, 0, nullptr, nullptr},
      {"flash erase",
       SimFamily::kHd,
       info,
       ks::kMethodFlashErase,
       {},
       S_OK,
       0,
       nullptr,
       [](const std::vector<uint8_t>&, SimDevice& d) {
         // An erase sets every flash byte to 0xFF and records exactly one method write, with its
         // set and id and no data.
         Same(d.Flash(), std::vector<uint8_t>(0x20000, 0xFF));
         const auto writes = d.Writes();
         ASSERT_EQ(writes.size(), 1u);
         Same(writes[0].kind, SimWrite::Kind::kMethod);
         Same(writes[0].set, ks::kDeviceInfoMethodSet);
         Same(writes[0].id, ks::kMethodFlashErase);
         True(writes[0].data.empty());
       }},
      {"flash erase, fault",
       SimFamily::kHd,
       info,
       ks::kMethodFlashErase,
       {},
       kInjected,
       0,
       fault(SimOp::kFlashErase),
       [](const std::vector<uint8_t>&, SimDevice& d) {
         // A failed erase leaves the flash as filled and records nothing, so the fault is answered
         // before any change.
         Same(d.Flash(), Sequence(0x20000));
         True(d.Writes().empty());
       }},
      {"flash read", SimFamily::kHd, info, ks::kMethodFlashRead,
       FlashRequest(100, 16), S_OK, ks::kFlashBlockSize, nullptr,
       [](const std::vector<uint8_t>& b, SimDevice& d) {
         // Sixteen bytes from offset 100 land after the 8-byte header, in bytes 8 to 23 of the
         // block.
         const auto flash = Sequence(0x20000);
         Same(std::vector<uint8_t>(b.begin() + 8, b.begin() + 24),
              std::vector<uint8_t>(flash.begin() + 100, flash.begin() + 116));
         // Byte 24 was zero in the request, so a read copies no more than the length asked.
         Same(b[24], 0);  // past the length: untouched
         True(d.Writes().empty());
       }},
      {"flash read of the last bytes", SimFamily::kHd, info,
       ks::kMethodFlashRead, FlashRequest(0x20000 - 1024, 1024), S_OK,
       ks::kFlashBlockSize, nullptr,
       [](const std::vector<uint8_t>& b, SimDevice&) {
         // Offset 0x20000 - 1024 with length 1024 ends exactly at the end of the flash; the
         // block's last byte must be the flash's last byte.
         Same(b.back(), Sequence(0x20000).back());
       }},
      {"flash read, short buffer", SimFamily::kHd, info, ks::kMethodFlashRead,
       FlashRequest(0, 16, ks::kFlashBlockSize - 1), simdevice::kSimBadBuffer,
       0, nullptr, nullptr},
      {"flash read, length over a block", SimFamily::kHd, info,
       ks::kMethodFlashRead, FlashRequest(0, 1025), E_INVALIDARG, 0, nullptr,
       nullptr},
      {"flash read, offset past the end", SimFamily::kHd, info,
       ks::kMethodFlashRead, FlashRequest(0x20001, 0), E_INVALIDARG, 0, nullptr,
       nullptr},
      {"flash read, running over the end", SimFamily::kHd, info,
       ks::kMethodFlashRead, FlashRequest(0x20000 - 8, 9), E_INVALIDARG, 0,
       nullptr, nullptr},
      {"flash read, offset near 2^32", SimFamily::kHd, info,
       ks::kMethodFlashRead, FlashRequest(0xFFFFFFF0u, 32), E_INVALIDARG, 0,
       nullptr, nullptr},
      // Reads and writes fail through faults of their own.
      {"flash read, write fault", SimFamily::kHd, info, ks::kMethodFlashRead,
       FlashRequest(0, 4), S_OK, ks::kFlashBlockSize, fault(SimOp::kFlashWrite),
       nullptr},
      {"flash read, fault before the buffer", SimFamily::kHd, info,
       ks::kMethodFlashRead, FlashRequest(0, 4, 4), kInjected, 0,
       fault(SimOp::kFlashRead), nullptr},
      {"flash write", SimFamily::kHd, info, ks::kMethodFlashWrite,
       [] {
         // Three bytes written at 0x400; a read fault is injected so that the write is shown not
         // to go through the read.
         auto b = FlashRequest(0x400, 3);
         b[8] = 0x11;
         b[9] = 0x22;
         b[10] = 0x33;
         return b;
       }(),
       S_OK, ks::kFlashBlockSize, fault(SimOp::kFlashRead),
       [](const std::vector<uint8_t>&, SimDevice& d) {
         auto want = Sequence(0x20000);
         want[0x400] = 0x11;
         want[0x401] = 0x22;
         want[0x402] = 0x33;
         Same(d.Flash(), want);
         const auto writes = d.Writes();
         ASSERT_EQ(writes.size(), 1u);
         Same(writes[0].id, ks::kMethodFlashWrite);
         // The header and the bytes written, nothing more.
         ASSERT_EQ(writes[0].data.size(), 11u);
         Same(writes[0].data[10], 0x33);
       }},
      {"flash write, fault", SimFamily::kHd, info, ks::kMethodFlashWrite,
       FlashRequest(0, 4), kInjected, 0, fault(SimOp::kFlashWrite),
       [](const std::vector<uint8_t>&, SimDevice& d) {
         // A failed write leaves the flash as filled and records nothing.
         Same(d.Flash(), Sequence(0x20000));
         True(d.Writes().empty());
       }},
      {"flash write, running over the end", SimFamily::kHd, info,
       ks::kMethodFlashWrite, FlashRequest(0x20000 - 2, 3), E_INVALIDARG, 0,
       nullptr, nothingWritten},
      {"unknown method of the set", SimFamily::kHd, info, 6,
       std::vector<uint8_t>(64, 0), simdevice::kSimSetNotFound, 0, nullptr,
       nullptr},
  };
  // Each row runs on its own device, so the faults and flash changes of one row never reach the
  // next.
  for (const MethodCase& c : cases) RunCase(c);
}

TEST(SimMethodsTest, FeatureSet) {
  const ks::Guid feature = ks::kFeatureMethodSet;
  const std::vector<MethodCase> cases = {
      {"feature read", SimFamily::kHd, feature, ks::kMethodFeatureRead,
       FeatureRequest(18, 4), S_OK, ks::kFeatureBlockSize, nullptr,
       [](const std::vector<uint8_t>& b, SimDevice&) {
         // Ids 1 and 2 of the default block; the rest of the data cleared.
         EXPECT_EQ(std::vector<uint8_t>(b.begin() + 6, b.begin() + 10),
                   (std::vector<uint8_t>{1, 0, 2, 0}));
         // The request was filled with 0xEE, so zeros past the 4 bytes read show that the device
         // clears the rest of the data area.
         EXPECT_EQ(b[10], 0);
         EXPECT_EQ(b.back(), 0);
       }},
      // Bytes past the end of the device's block read as zero.
      {"feature read across the end", SimFamily::kHd, feature,
       ks::kMethodFeatureRead, FeatureRequest(250, 10), S_OK,
       ks::kFeatureBlockSize,
       [](SimDevice& d) { d.SetFeatureBlock(std::vector<uint8_t>(256, 0x5C)); },
       [](const std::vector<uint8_t>& b, SimDevice&) {
         // Offset 250 with length 10 over a 256-byte block: bytes 250 to 255 give six 0x5C, and
         // the four past the end read as zero.
         EXPECT_EQ(std::vector<uint8_t>(b.begin() + 6, b.begin() + 16),
                   (std::vector<uint8_t>{0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0,
                                         0, 0, 0}));
       }},
      {"feature read at offset near 2^32", SimFamily::kHd, feature,
       ks::kMethodFeatureRead, FeatureRequest(0xFFFFFFFFu, 256), S_OK,
       ks::kFeatureBlockSize, nullptr,
       [](const std::vector<uint8_t>& b, SimDevice&) {
         // An offset of 0xFFFFFFFF plus 256 would wrap to 255 in 32 bits; the whole 256-byte data
         // area still reads as zero instead of coming from the start of the block.
         EXPECT_EQ(std::vector<uint8_t>(b.begin() + 6, b.end()),
                   std::vector<uint8_t>(256, 0));
       }},
      {"feature read, length over the data", SimFamily::kHd, feature,
       ks::kMethodFeatureRead, FeatureRequest(0, 257), E_INVALIDARG, 0, nullptr,
       nullptr},
      {"feature read, short buffer", SimFamily::kHd, feature,
       ks::kMethodFeatureRead, FeatureRequest(0, 4, ks::kFeatureBlockSize - 1),
       simdevice::kSimBadBuffer, 0, nullptr, nullptr},
      {"feature read, fault", SimFamily::kHd, feature, ks::kMethodFeatureRead,
       FeatureRequest(0, 4), kInjected, 0,
       [](SimDevice& d) { d.InjectFault(SimOp::kFeatureRead, kInjected); },
       nullptr},
      {"another method of the feature set", SimFamily::kHd, feature, 2,
       FeatureRequest(0, 4), simdevice::kSimSetNotFound, 0, nullptr, nullptr},
  };
  for (const MethodCase& c : cases) RunCase(c);
}

TEST(SimMethodsTest, RequestsTheDeviceRefuses) {
  const ks::Guid info = ks::kDeviceInfoMethodSet;
  // Prepare step after which the device answers every request as gone.
  const auto vanish = [](SimDevice& d) { d.Vanish(); };
  const std::vector<MethodCase> cases = {
      {"another set", SimFamily::kHd, kOtherSet, 0, std::vector<uint8_t>(64, 0),
       simdevice::kSimSetNotFound, 0, nullptr, nullptr},
      // The families without the maker's methods know no set at all.
      {"USB HID family", SimFamily::kUsbHid, info, ks::kMethodDeviceInfo,
       std::vector<uint8_t>(52, 0), simdevice::kSimSetNotFound, 0, nullptr,
       nullptr},
      {"no family", SimFamily::kNone, info, ks::kMethodDeviceInfo,
       std::vector<uint8_t>(52, 0), simdevice::kSimSetNotFound, 0, nullptr,
       nullptr},
      // A vanished device answers so before anything else is looked at.
      {"vanished", SimFamily::kHd, info, ks::kMethodDeviceInfo,
       std::vector<uint8_t>(52, 0), simdevice::kSimDeviceGone, 0, vanish,
       nullptr},
      {"vanished, no methods",
       SimFamily::kUsbHid,
       kOtherSet,
       9,
       {},
       simdevice::kSimDeviceGone,
       0,
       vanish,
       nullptr},
  };
  for (const MethodCase& c : cases) RunCase(c);

  // A malformed header is refused first, even by a vanished device.
  auto device = std::make_shared<SimDevice>(SimFamily::kHd);
  device->Vanish();
  IUnknown* filter = simdevice::CreateSimFilter(device);
  ks::ComPtr<IKsControl> control;
  ASSERT_EQ(control.QueryFrom(filter, ks::IID_IKsControl), S_OK);
  const ks::KsIdentifier method{info, ks::kMethodDeviceInfo, ks::kMethodSend};
  // The header checks come before the data block is looked at, so an uninitialised buffer is
  // enough.
  uint8_t block[52];
  uint32_t returned = kUnset;
  // A null identifier is refused with E_INVALIDARG ahead of the device-gone answer, and the
  // returned count is set to 0.
  EXPECT_EQ(control->KsMethod(nullptr, sizeof(method), block, sizeof(block),
                              &returned),
            E_INVALIDARG);
  EXPECT_EQ(returned, 0u);
  // An identifier one byte short is refused as well; the returned pointer is null here, so the
  // refusal does not need a count to write.
  EXPECT_EQ(control->KsMethod(&method, sizeof(method) - 1, block, sizeof(block),
                              nullptr),
            E_INVALIDARG);
  control.Reset();
  filter->Release();
}

}  // namespace
