#include "property/hidraw/hidraw_transport.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "property/hid_handler.h"
#include "property/hid_search.h"
#include "property/open_handle.h"
#include "simdevice/sim_device.h"

namespace {

namespace fs = std::filesystem;

// A sysfs tree as the kernel lays it out for hidraw nodes, in a temp dir:
//   devices/<usb>/<usb>:1.<if>/<bus>:<vid>:<pid>.<n>/hidraw/hidrawN
//   class/hidraw/hidrawN -> that folder; hidrawN/device -> the HID device
class FakeSysfs {
 public:
  FakeSysfs() : sys_(dir_.path() + "/sys"), dev_(dir_.path() + "/dev") {
    fs::create_directories(sys_ / "class" / "hidraw");
    fs::create_directories(dev_);
  }

  // Adds hidraw<node> for interface `iface` of USB device `usb`. Empty
  // vid/pid leave the attribute out.
  void Add(int node, const std::string& usb, int iface, const std::string& bus,
           const std::string& vid, const std::string& pid, const std::string& serial) {
    const fs::path usbDir = sys_ / "devices" / "pci0000:00" / usb;
    char ifName[64];
    std::snprintf(ifName, sizeof(ifName), "%s:1.%d", usb.c_str(), iface);
    const fs::path ifDir = usbDir / ifName;
    const std::string name = "hidraw" + std::to_string(node);
    const fs::path hidDir = ifDir / (bus + ":" + (vid.empty() ? "0000" : vid) + ":" +
                                     (pid.empty() ? "0000" : pid) + "." +
                                     std::to_string(node));
    fs::create_directories(hidDir / "hidraw" / name);
    if (!vid.empty()) testing_support::WriteFile((usbDir / "idVendor").string(), vid + "\n");
    if (!pid.empty()) testing_support::WriteFile((usbDir / "idProduct").string(), pid + "\n");
    if (!serial.empty()) testing_support::WriteFile((usbDir / "serial").string(), serial + "\n");
    char number[8];
    std::snprintf(number, sizeof(number), "%02x\n", iface);
    testing_support::WriteFile((ifDir / "bInterfaceNumber").string(), number);
    fs::create_directory_symlink(hidDir, hidDir / "hidraw" / name / "device");
    fs::create_directory_symlink(hidDir / "hidraw" / name, sys_ / "class" / "hidraw" / name);
    testing_support::WriteFile((dev_ / name).string(), "");
  }

  IHidTransport* Transport() {
    return vqp::CreateHidrawTransport(sys_.string(), dev_.string());
  }
  std::string Dev(const std::string& name) const { return (dev_ / name).string(); }

 private:
  testing_support::TempDir dir_;
  fs::path sys_;
  fs::path dev_;
};

TEST(HidrawTransportTest, EnumeratesUsbInterfacesWithParentIds) {
  FakeSysfs tree;
  tree.Add(10, "3-1", 2, "0003", "1234", "5678", "");
  tree.Add(2, "1-2", 4, "0003", "7e51", "0004", "SER-1");
  tree.Add(3, "1-3", 0, "0005", "046d", "b33c", "");  // Bluetooth: not USB
  tree.Add(4, "1-4", 0, "0003", "", "0001", "");       // no idVendor
  ks::ComPtr<IHidTransport> transport;
  transport.Attach(tree.Transport());
  const auto list = transport->EnumerateInterfaces();
  ASSERT_EQ(list.size(), 2u);
  // Numeric order: hidraw2 before hidraw10.
  EXPECT_EQ(list[0].path, tree.Dev("hidraw2"));
  EXPECT_EQ(list[0].parentInstanceId, u"USB\\VID_7E51&PID_0004&MI_04\\1-2&0&0004");
  EXPECT_EQ(list[1].path, tree.Dev("hidraw10"));
  EXPECT_EQ(list[1].parentInstanceId, u"USB\\VID_1234&PID_5678&MI_02\\3-1&0&0002");

  // An empty or missing tree lists nothing.
  ks::ComPtr<IHidTransport> none;
  none.Attach(vqp::CreateHidrawTransport("/nonexistent-sysfs", "/nonexistent-dev"));
  EXPECT_TRUE(none->EnumerateInterfaces().empty());
}

TEST(HidrawTransportTest, CaptureInterfaceFindsItsHidInterface) {
  FakeSysfs tree;
  tree.Add(0, "1-1", 4, "0003", "7e51", "0010", "OTHER");
  tree.Add(1, "1-2", 4, "0003", "7e51", "0010", "SER-\xC3\xA9");
  ks::ComPtr<IHidTransport> transport;
  transport.Attach(tree.Transport());

  // The capture interface 00 of the device on port 1-2, upper case.
  const wchar_t* path = L"\\\\?\\USB#VID_7E51&PID_0010&MI_00#1-2&0&0000#{5F2C1D34}\\GLOBAL";
  std::unique_ptr<IHidDevice> device = vqp::FindHidInterface(transport.get(), path);
  ASSERT_NE(device, nullptr);
  char16_t serial[ks::kHidSerialChars];
  ASSERT_TRUE(device->GetSerialNumberString(serial, ks::kHidSerialChars));
  EXPECT_EQ(std::u16string(serial), u"SER-\u00e9");
  // A plain file is no HID device: reading a report fails cleanly.
  uint8_t report[18] = {0x40};
  EXPECT_FALSE(device->GetInputReport(report, sizeof(report)));

  EXPECT_EQ(vqp::FindHidInterface(transport.get(),
                                  L"\\\\?\\usb#vid_7e51&pid_0010&mi_00#1-3&0&0000#{g}"),
            nullptr);
  // Nothing outside the transport's own list is opened.
  EXPECT_EQ(transport->OpenInterface("/etc/passwd"), nullptr);
}

TEST(HidrawTransportTest, HandleOverRealHidInterface) {
  FakeSysfs tree;
  tree.Add(5, "2-7", 3, "0003", "7e51", "0004", "REAL-SERIAL-0001");
  ks::ComPtr<IHidTransport> transport;
  transport.Attach(tree.Transport());

  // A capture filter without a HID interface of its own.
  auto sim = std::make_shared<simdevice::SimDevice>(simdevice::SimFamily::kUsbHid);
  sim->SetOffers(simdevice::SimInterface::kHidTransport, false);
  IUnknown* filter = simdevice::CreateSimFilter(sim);
  const wchar_t* path = L"\\\\?\\usb#vid_7e51&pid_0004&mi_00#2-7&0&0000#{g}\\global";
  CVQPropertyHandler* handler = vqp::OpenPropertyHandler(filter, path, transport.get());
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(handler->GetDeviceType(), VQP_DEVICE_TYPE_USB_HID);
  const auto* hid = static_cast<CVQHIDCapturePropertyHandler*>(handler);
  EXPECT_EQ(hid->pathInfo().interfaceNumber, 0);
  EXPECT_EQ(hid->pathInfo().vendorId, 0x7E51);
  char serial[VQP_SERIAL_BUFFER_SIZE];
  EXPECT_EQ(VQP_GetSerialNo(handler, serial), S_OK);
  EXPECT_STREQ(serial, "REAL-SERIAL-0001");
  VQP_ClosePropertyHandle(handler);
  EXPECT_EQ(ks::RefCountOf(filter), 1u);
  filter->Release();
}

}  // namespace
