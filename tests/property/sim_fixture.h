// A simulated device with its filter, as the capture stand-in would hold
// it, for the property suites.
#ifndef KESTRIUM_TESTS_PROPERTY_SIM_FIXTURE_H_
#define KESTRIUM_TESTS_PROPERTY_SIM_FIXTURE_H_

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libvqproperty.h"
#include "property/ks/unknown.h"
#include "simdevice/sim_device.h"

namespace property_test {

struct SimHandle {
  explicit SimHandle(simdevice::SimFamily family)
      : device(std::make_shared<simdevice::SimDevice>(family)) {}
  ~SimHandle() {
    Close();
    if (filter) filter->Release();
  }

  VQP_PROPERTY_HANDLE Open() {
    if (!filter) filter = simdevice::CreateSimFilter(device);
    handle = VQP_OpenPropertyHandle(filter, device->DevicePath().c_str());
    return handle;
  }
  void Close() {
    VQP_ClosePropertyHandle(handle);
    handle = nullptr;
  }
  uint32_t FilterRefs() { return ks::RefCountOf(filter); }

  std::shared_ptr<simdevice::SimDevice> device;
  IUnknown* filter = nullptr;
  VQP_PROPERTY_HANDLE handle = nullptr;
};

// The checks of the family tables: a call each rather than a macro, so a
// table of cases stays one flat function. A failure names the line of the
// call (GCC and Clang fill in the default arguments where it is made).
template <typename Got, typename Want>
void Same(const Got& got, const Want& want, const char* file = __builtin_FILE(),
          int line = __builtin_LINE()) {
  ::testing::ScopedTrace at(file, line, "checked here");
  EXPECT_EQ(got, want);
}
inline void True(bool value, const char* file = __builtin_FILE(),
                 int line = __builtin_LINE()) {
  ::testing::ScopedTrace at(file, line, "checked here");
  EXPECT_TRUE(value);
}
inline void False(bool value, const char* file = __builtin_FILE(),
                  int line = __builtin_LINE()) {
  ::testing::ScopedTrace at(file, line, "checked here");
  EXPECT_FALSE(value);
}

// Word n (32-bit, little-endian) of a byte block; 0 past its end.
inline int32_t WordAt(const std::vector<uint8_t>& block, size_t byteOffset) {
  if (block.size() < byteOffset + 4) return 0;
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | block[byteOffset + i];
  return static_cast<int32_t>(v);
}
inline int32_t Word(const std::vector<uint8_t>& block, size_t n) {
  return WordAt(block, 4 * n);
}
inline void PutWordAt(std::vector<uint8_t>* block, size_t byteOffset,
                      uint32_t v) {
  if (block->size() < byteOffset + 4) block->resize(byteOffset + 4, 0);
  for (int i = 0; i < 4; ++i)
    (*block)[byteOffset + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutWord(std::vector<uint8_t>* block, size_t n, uint32_t v) {
  PutWordAt(block, 4 * n, v);
}

// The device loses its signal (the rest of the default signal kept).
inline void NoSignal(simdevice::SimDevice& device) {
  simdevice::SimSignal s;
  s.present = false;
  device.SetSignal(s);
}

// Rewrites word n of a property block of the simulated device, keeping
// its support bits.
inline void SetBlockWord(simdevice::SimDevice& device, const ks::Guid& set,
                         uint32_t id, size_t n, uint32_t value,
                         uint32_t support = 3) {
  std::vector<uint8_t> block = device.PropertyBlock(set, id);
  PutWord(&block, n, value);
  device.SetPropertyBlock(set, id, block, support);
}

// The writes of one kind the device recorded, in order.
inline std::vector<simdevice::SimWrite> WritesOf(
    const simdevice::SimDevice& device, simdevice::SimWrite::Kind kind) {
  std::vector<simdevice::SimWrite> out;
  for (const auto& w : device.Writes()) {
    if (w.kind == kind) out.push_back(w);
  }
  return out;
}

// One row of a family's table: the device prepared, one export called on
// the open handle, its result and what it wrote or handed out checked.
struct ExportCase {
  const char* name;
  std::function<void(simdevice::SimDevice&)> prepare;  // may be empty
  // Runs on the open handle; may change the device first.
  std::function<HRESULT(VQP_PROPERTY_HANDLE, simdevice::SimDevice&)> call;
  HRESULT want;
  std::function<void(simdevice::SimDevice&)> check;  // may be empty
};

// Runs each case on a handle of its own over a fresh device of the family.
inline void RunExportCases(simdevice::SimFamily family,
                           const std::vector<ExportCase>& cases) {
  for (const ExportCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimHandle sim(family);
    if (c.prepare) c.prepare(*sim.device);
    ASSERT_NE(sim.Open(), nullptr);
    sim.device->ClearWrites();
    EXPECT_EQ(c.call(sim.handle, *sim.device), c.want);
    if (c.check) c.check(*sim.device);
  }
}

}  // namespace property_test

#endif  // KESTRIUM_TESTS_PROPERTY_SIM_FIXTURE_H_
