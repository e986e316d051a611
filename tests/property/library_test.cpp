// libvqproperty.so as a caller meets it: loaded by path, every export of
// the header present, and a handle on a simulated capture filter (made the
// way the capture stand-in makes it) working through the loaded library.
#include <dlfcn.h>

#include <cctype>
#include <string>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "libvqproperty.h"
#include "property/ks/unknown.h"
#include "simdevice/sim_device.h"

namespace {

class Library {
 public:
  Library() : handle_(dlopen(VQPROPERTY_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (handle_) dlclose(handle_);
  }
  bool loaded() const { return handle_ != nullptr; }
  template <typename F>
  F Get(const char* name) const {
    return reinterpret_cast<F>(dlsym(handle_, name));
  }

 private:
  void* handle_;
};

TEST(PropertyLibraryTest, EveryDeclaredExportIsThere) {
  Library lib;
  ASSERT_TRUE(lib.loaded()) << dlerror();
  const std::string header = testing_support::ReadFile(
      testing_support::SourceDir() + "/include/libvqproperty.h");
  // Each declaration: "VQP_API <type> <name>(".
  int count = 0;
  for (size_t at = header.find("VQP_API "); at != std::string::npos;
       at = header.find("VQP_API ", at + 1)) {
    const size_t paren = header.find('(', at);
    ASSERT_NE(paren, std::string::npos);
    size_t begin = paren;
    while (begin > at &&
           (std::isalnum(static_cast<unsigned char>(header[begin - 1])) ||
            header[begin - 1] == '_')) {
      --begin;
    }
    const std::string name = header.substr(begin, paren - begin);
    if (name.compare(0, 3, "VQP") != 0) continue;  // the macro's own definition
    EXPECT_NE(lib.Get<void*>(name.c_str()), nullptr) << name;
    ++count;
  }
  EXPECT_EQ(count, 71);
  // Internal classes stay hidden.
  EXPECT_EQ(
      lib.Get<void*>(
          "_ZN3vqp16CompareDeviceIdsERKNSt7__cxx1112basic_stringIDsSt11char_"
          "traitsIDsESaIDsEEES8_"),
      nullptr);
}

// The exports a handle of the simulated capture filter is checked through.
struct HandleExports {
  VQP_PROPERTY_HANDLE (*open)(IUnknown*, const wchar_t*);
  void (*close)(VQP_PROPERTY_HANDLE);
  VQP_DEVICE_TYPE (*type)(VQP_PROPERTY_HANDLE);
  HRESULT (*serialNo)(VQP_PROPERTY_HANDLE, char*);
};

// Opens a handle on the simulated capture filter of the family and checks
// its device type and serial number.
void CheckFamilyHandle(const HandleExports& api, const char* family,
                       VQP_DEVICE_TYPE type) {
  SCOPED_TRACE(family);
  std::wstring path;
  IUnknown* filter =
      simdevice::CreateSimulatedCaptureFilter(family, "SN-\xC3\xA9-7", &path);
  ASSERT_NE(filter, nullptr);
  VQP_PROPERTY_HANDLE h = api.open(filter, path.c_str());
  filter->Release();  // the handle keeps its own references
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(api.type(h), type);
  char serial[VQP_SERIAL_BUFFER_SIZE];
  EXPECT_EQ(api.serialNo(h, serial), S_OK);
  EXPECT_STREQ(serial, "SN-\xC3\xA9-7");
  api.close(h);
}

TEST(PropertyLibraryTest, SimulatedCaptureFilterOfEachFamily) {
  Library lib;
  ASSERT_TRUE(lib.loaded()) << dlerror();
  HandleExports api;
  api.open = lib.Get<VQP_PROPERTY_HANDLE (*)(IUnknown*, const wchar_t*)>(
      "VQP_OpenPropertyHandle");
  api.close = lib.Get<void (*)(VQP_PROPERTY_HANDLE)>("VQP_ClosePropertyHandle");
  api.type =
      lib.Get<VQP_DEVICE_TYPE (*)(VQP_PROPERTY_HANDLE)>("VQP_GetDeviceType");
  api.serialNo =
      lib.Get<HRESULT (*)(VQP_PROPERTY_HANDLE, char*)>("VQP_GetSerialNo");
  ASSERT_TRUE(api.open && api.close && api.type && api.serialNo);

  const struct {
    const char* family;
    VQP_DEVICE_TYPE type;
  } cases[] = {{"cvbs", VQP_DEVICE_TYPE_CVBS},
               {"hd", VQP_DEVICE_TYPE_HD},
               {"hid", VQP_DEVICE_TYPE_USB_HID},
               {"ordalis", VQP_DEVICE_TYPE_ORDALIS}};
  for (const auto& c : cases) CheckFamilyHandle(api, c.family, c.type);

  std::wstring path;
  IUnknown* none =
      simdevice::CreateSimulatedCaptureFilter("none", nullptr, &path);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(api.open(none, path.c_str()), nullptr);
  EXPECT_EQ(ks::RefCountOf(none), 1u);
  none->Release();
  EXPECT_EQ(simdevice::CreateSimulatedCaptureFilter("vga", nullptr, &path),
            nullptr);
}

}  // namespace
