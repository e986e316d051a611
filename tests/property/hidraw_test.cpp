/*
 * Tests the hidraw transport against a fake Linux sysfs tree built in a temporary directory and a
 * fake kernel that answers hidraw queries from a table. FakeSysfs::Add writes one node's sysfs
 * folders, attribute files and symlinks, creates a plain file as its device node, and records
 * matching kernel answers under that node's path. Transport hands the tree and the shared fake
 * kernel to CreateHidrawTransport, so answers changed through Node reach later opens. The tests
 * cover enumeration, matching a capture path to its HID interface, the checks made on open, where
 * the serial comes from, and signal reads through a property handler.
 */
#include "property/hidraw/hidraw_transport.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "property/hid_handler.h"
#include "property/hid_search.h"
#include "property/hidraw/hidraw_kernel.h"
#include "property/open_handle.h"
#include "sim_fixture.h"
#include "simdevice/sim_device.h"

namespace {

namespace fs = std::filesystem;

// What the fake kernel answers for one node.
struct FakeNode {
  // Returned by GetRawInfo. Add fills bus type, vendor and product from the same text it writes to
  // sysfs.
  vqp::HidrawInfo info;
  // Set to make GetRawInfo fail for this node.
  bool infoFails = false;
  // Reported as the report descriptor size. At 0 the transport refuses to open the node, as the
  // open-check test shows.
  int descriptorSize = 64;
  // Reported as the kernel's unique id. When left empty, the serial comes from sysfs instead.
  std::string uniq;
  // Looked up by the report id the caller puts in the first byte of the read buffer.
  std::map<uint8_t, std::vector<uint8_t>> reports;  // by report id
};

// A kernel behind the plain files of the fake tree: opens them for real and
// answers the hidraw calls from a table by node path.
class FakeKernel : public vqp::IHidrawKernel {
 public:
  // Opens the real file read-only and remembers which path the descriptor belongs to. A failed
  // open records nothing, so later queries on it fail.
  port::UniqueFd Open(const std::string& nodePath) override {
    port::UniqueFd fd = port::OpenFd(nodePath.c_str(), O_RDONLY);
    if (fd) paths_[fd.Get()] = nodePath;
    return fd;
  }
  bool GetRawInfo(int fd, vqp::HidrawInfo* info) override {
    // Each query maps the descriptor back to its path and then to that path's answers. An unknown
    // descriptor or path makes the query fail.
    FakeNode* node = NodeOf(fd);
    if (!node || node->infoFails) return false;
    *info = node->info;
    return true;
  }
  bool GetDescriptorSize(int fd, int* size) override {
    FakeNode* node = NodeOf(fd);
    if (!node) return false;
    *size = node->descriptorSize;
    return true;
  }
  bool GetUniq(int fd, std::string* uniq) override {
    FakeNode* node = NodeOf(fd);
    if (!node) return false;
    *uniq = node->uniq;
    return true;
  }
  bool GetInputReport(int fd, uint8_t* report, size_t length) override {
    FakeNode* node = NodeOf(fd);
    if (!node) return false;
    // The report id comes from report[0]; an id with no entry makes the read fail.
    auto it = node->reports.find(report[0]);
    if (it == node->reports.end()) return false;
    // The buffer is cleared first, so a stored report shorter than `length` leaves zeros after it.
    // A longer one is cut to `length`.
    std::memset(report, 0, length);
    std::memcpy(report, it->second.data(), std::min(length, it->second.size()));
    return true;
  }

  // Public so FakeSysfs can fill in answers. Keyed by the device node's path.
  std::map<std::string, FakeNode> nodes;

 private:
  // Returns null when the descriptor was never opened here or its path has no answers.
  FakeNode* NodeOf(int fd) {
    auto path = paths_.find(fd);
    if (path == paths_.end()) return nullptr;
    auto node = nodes.find(path->second);
    return node == nodes.end() ? nullptr : &node->second;
  }
  std::map<int, std::string> paths_;
};

// Parses hexadecimal text such as "7e51". Empty text gives 0, matching the "0000" the tree uses
// for a missing id.
uint16_t Hex(const std::string& text) {
  return text.empty() ? 0
                      : static_cast<uint16_t>(std::stoul(text, nullptr, 16));
}

// A sysfs tree as the kernel lays it out for hidraw nodes, in a temp dir:
//   devices/<usb>/<usb>:1.<if>/<bus>:<vid>:<pid>.<n>/hidraw/hidrawN
//   class/hidraw/hidrawN -> that folder; hidrawN/device -> the HID device
class FakeSysfs {
 public:
  // Creates sys/class/hidraw and dev under the temp dir. The kernel is shared by every transport
  // this tree makes.
  FakeSysfs()
      : sys_(dir_.path() + "/sys"),
        dev_(dir_.path() + "/dev"),
        kernel_(std::make_shared<FakeKernel>()) {
    fs::create_directories(sys_ / "class" / "hidraw");
    fs::create_directories(dev_);
  }

  // Adds hidraw<node> for interface `iface` of USB device `usb`. Empty
  // vid/pid leave the attribute out.
  void Add(int node, const std::string& usb, int iface, const std::string& bus,
           const std::string& vid, const std::string& pid,
           const std::string& serial) {
    // Each USB device folder sits under one fixed PCI folder. For Add(10, "3-1", 2, "0003",
    // "1234", "5678", "") the HID folder becomes .../3-1/3-1:1.2/0003:1234:5678.10.
    const fs::path usbDir = sys_ / "devices" / "pci0000:00" / usb;
    char ifName[64];
    std::snprintf(ifName, sizeof(ifName), "%s:1.%d", usb.c_str(), iface);
    const fs::path ifDir = usbDir / ifName;
    const std::string name = "hidraw" + std::to_string(node);
    const fs::path hidDir =
        ifDir / (bus + ":" + (vid.empty() ? "0000" : vid) + ":" +
                 (pid.empty() ? "0000" : pid) + "." + std::to_string(node));
    fs::create_directories(hidDir / "hidraw" / name);
    // Identity attributes go on the USB device folder above the interface. An empty vid, pid or
    // serial leaves its file out entirely.
    if (!vid.empty())
      testing_support::WriteFile((usbDir / "idVendor").string(), vid + "\n");
    if (!pid.empty())
      testing_support::WriteFile((usbDir / "idProduct").string(), pid + "\n");
    if (!serial.empty())
      testing_support::WriteFile((usbDir / "serial").string(), serial + "\n");
    char number[8];
    // The interface number is written as two hex digits, so 4 becomes "04".
    std::snprintf(number, sizeof(number), "%02x\n", iface);
    testing_support::WriteFile((ifDir / "bInterfaceNumber").string(), number);
    // hidrawN/device leads back to the HID folder, and class/hidraw/hidrawN leads to the node
    // folder.
    fs::create_directory_symlink(hidDir, hidDir / "hidraw" / name / "device");
    fs::create_directory_symlink(hidDir / "hidraw" / name,
                                 sys_ / "class" / "hidraw" / name);
    // An empty plain file stands in as the device node, so FakeKernel::Open can open it for real.
    testing_support::WriteFile((dev_ / name).string(), "");
    // The kernel describes the same device sysfs does.
    FakeNode& answers = kernel_->nodes[(dev_ / name).string()];
    // The bus folder prefix is read as hex, so "0003" gives 3 and "0005" gives 5.
    answers.info.busType = Hex(bus);
    answers.info.vendorId = Hex(vid);
    answers.info.productId = Hex(pid);
  }

  // A transport over the tree and the fake kernel.
  IHidTransport* Transport() {
    // The fake kernel is shared, so answers changed later through Node are seen by this transport.
    return vqp::CreateHidrawTransport(sys_.string(), dev_.string(), kernel_);
  }
  // A transport over the tree and the machine's own kernel.
  IHidTransport* SystemTransport() {
    // With no kernel argument, the hidraw queries go to the machine's kernel, which meets plain
    // files here.
    return vqp::CreateHidrawTransport(sys_.string(), dev_.string());
  }
  std::string Dev(const std::string& name) const {
    return (dev_ / name).string();
  }
  // The fake kernel's answers for node hidraw<n>.
  FakeNode& Node(int n) {
    // operator[] creates an empty entry if node n was never added.
    return kernel_->nodes[Dev("hidraw" + std::to_string(n))];
  }

 private:
  testing_support::TempDir dir_;
  fs::path sys_;
  fs::path dev_;
  std::shared_ptr<FakeKernel> kernel_;
};

TEST(HidrawTransportTest, EnumeratesUsbInterfacesWithParentIds) {
  FakeSysfs tree;
  tree.Add(10, "3-1", 2, "0003", "1234", "5678", "");
  tree.Add(2, "1-2", 4, "0003", "7e51", "0004", "SER-1");
  tree.Add(3, "1-3", 0, "0005", "046d", "b33c", "");  // Bluetooth: not USB
  tree.Add(4, "1-4", 0, "0003", "", "0001", "");      // no idVendor
  ks::ComPtr<IHidTransport> transport;
  transport.Attach(tree.Transport());
  const auto list = transport->EnumerateInterfaces();
  // Only the two USB nodes with both ids are listed. Bus 0005 excludes hidraw3, and the missing
  // idVendor excludes hidraw4.
  ASSERT_EQ(list.size(), 2u);
  // Numeric order: hidraw2 before hidraw10.
  EXPECT_EQ(list[0].path, tree.Dev("hidraw2"));
  // Built from sysfs: vendor and product in upper-case hex, MI_04 from bInterfaceNumber, then port
  // 1-2, &0&, and the interface as four hex digits.
  EXPECT_EQ(list[0].parentInstanceId,
            u"USB\\VID_7E51&PID_0004&MI_04\\1-2&0&0004");
  EXPECT_EQ(list[1].path, tree.Dev("hidraw10"));
  EXPECT_EQ(list[1].parentInstanceId,
            u"USB\\VID_1234&PID_5678&MI_02\\3-1&0&0002");

  // An empty or missing tree lists nothing.
  ks::ComPtr<IHidTransport> none;
  // Nonexistent paths give an empty list rather than a failure.
  none.Attach(
      vqp::CreateHidrawTransport("/nonexistent-sysfs", "/nonexistent-dev"));
  EXPECT_TRUE(none->EnumerateInterfaces().empty());
}

TEST(HidrawTransportTest, CaptureInterfaceFindsItsHidInterface) {
  FakeSysfs tree;
  tree.Add(0, "1-1", 4, "0003", "7e51", "0010", "OTHER");
  // Two nodes share vendor and product and differ only by port. The second serial is given as
  // UTF-8 bytes.
  tree.Add(1, "1-2", 4, "0003", "7e51", "0010", "SER-\xC3\xA9");
  ks::ComPtr<IHidTransport> transport;
  transport.Attach(tree.Transport());

  // The capture interface 00 of the device on port 1-2, upper case.
  const wchar_t* path =
      L"\\\\?\\USB#VID_7E51&PID_0010&MI_00#1-2&0&0000#{5F2C1D34}\\GLOBAL";
  // The path names interface 00 while the HID node is on interface 4, and it is in upper case. The
  // match is made on vendor, product and the port 1-2.
  std::unique_ptr<IHidDevice> device =
      vqp::FindHidInterface(transport.get(), path);
  ASSERT_NE(device, nullptr);
  char16_t serial[ks::kHidSerialChars];
  ASSERT_TRUE(device->GetSerialNumberString(serial, ks::kHidSerialChars));
  // The UTF-8 serial from sysfs comes back as UTF-16.
  EXPECT_EQ(std::u16string(serial), u"SER-\u00e9");
  // A report the device does not give: the read fails cleanly.
  uint8_t report[18] = {0x40};
  // Report 0x40 is not in this node's table, so the read returns false.
  EXPECT_FALSE(device->GetInputReport(report, sizeof(report)));

  // Port 1-3 has no node in the tree, so no interface is found.
  EXPECT_EQ(vqp::FindHidInterface(
                transport.get(),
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
  auto sim =
      std::make_shared<simdevice::SimDevice>(simdevice::SimFamily::kUsbHid);
  // The simulated filter offers no HID transport of its own, so the handler must use the hidraw
  // transport passed to OpenPropertyHandler.
  sim->SetOffers(simdevice::SimInterface::kHidTransport, false);
  IUnknown* filter = simdevice::CreateSimFilter(sim);
  const wchar_t* path =
      L"\\\\?\\usb#vid_7e51&pid_0004&mi_00#2-7&0&0000#{g}\\global";
  CVQPropertyHandler* handler =
      vqp::OpenPropertyHandler(filter, path, transport.get());
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(handler->GetDeviceType(), VQP_DEVICE_TYPE_USB_HID);
  const auto* hid = static_cast<CVQHIDCapturePropertyHandler*>(handler);
  // The interface number comes from the path's MI_00, not from the node's interface 3.
  EXPECT_EQ(hid->pathInfo().interfaceNumber, 0);
  EXPECT_EQ(hid->pathInfo().vendorId, 0x7E51);
  char serial[VQP_SERIAL_BUFFER_SIZE];
  EXPECT_EQ(VQP_GetSerialNo(handler, serial), S_OK);
  // The kernel's unique id is empty here, so the serial comes from the sysfs serial file.
  EXPECT_STREQ(serial, "REAL-SERIAL-0001");
  VQP_ClosePropertyHandle(handler);
  // Closing the handle releases every reference it took on the filter, leaving only the test's
  // own.
  EXPECT_EQ(ks::RefCountOf(filter), 1u);
  filter->Release();
}

// The machine's kernel on the fake tree's plain files: no hidraw device
// answers, so nothing is opened.
TEST(HidrawTransportTest, PlainFileIsNoHidDevice) {
  FakeSysfs tree;
  tree.Add(1, "1-2", 4, "0003", "7e51", "0010", "SER");
  ks::ComPtr<IHidTransport> transport;
  transport.Attach(tree.SystemTransport());
  // Enumeration reads only sysfs, so the node is still listed.
  ASSERT_EQ(transport->EnumerateInterfaces().size(), 1u);
  // Opening asks the machine's kernel about a plain file, so the hidraw queries fail and no
  // interface is returned.
  EXPECT_EQ(vqp::FindHidInterface(
                transport.get(),
                L"\\\\?\\usb#vid_7e51&pid_0010&mi_00#1-2&0&0000#{g}"),
            nullptr);
}

// The open node must be the device sysfs described.
TEST(HidrawTransportTest, OpenChecksTheKernelsDescription) {
  // Each case changes one kernel answer for hidraw3 before the transport opens it.
  const struct {
    const char* name;
    void (*change)(FakeNode&);
    bool opens;
  } cases[] = {
      {"as described", [](FakeNode&) {}, true},
      {"another vendor (the node number was taken again)",
       [](FakeNode& n) { n.info.vendorId = 0x046D; }, false},
      {"another product", [](FakeNode& n) { n.info.productId = 5; }, false},
      {"not on USB", [](FakeNode& n) { n.info.busType = 5; }, false},
      {"no device information", [](FakeNode& n) { n.infoFails = true; }, false},
      {"no report descriptor", [](FakeNode& n) { n.descriptorSize = 0; },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSysfs tree;
    tree.Add(3, "1-2", 4, "0003", "7e51", "0010", "SER");
    c.change(tree.Node(3));
    ks::ComPtr<IHidTransport> transport;
    transport.Attach(tree.Transport());
    const bool opened =
        transport->OpenInterface(tree.Dev("hidraw3")) != nullptr;
    EXPECT_EQ(opened, c.opens);
  }
}

TEST(HidrawTransportTest, SerialIsTheUniqueIdElseSysfs) {
  FakeSysfs tree;
  tree.Add(1, "1-2", 4, "0003", "7e51", "0010", "FROM-SYSFS");
  tree.Add(2, "1-3", 4, "0003", "7e51", "0010", "FROM-SYSFS-TOO");
  // Only hidraw1 gets a kernel unique id; hidraw2 keeps an empty one.
  tree.Node(1).uniq = "FROM-KERNEL";
  ks::ComPtr<IHidTransport> transport;
  transport.Attach(tree.Transport());
  char16_t serial[ks::kHidSerialChars];
  auto first = transport->OpenInterface(tree.Dev("hidraw1"));
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(first->GetSerialNumberString(serial, ks::kHidSerialChars));
  EXPECT_EQ(std::u16string(serial), u"FROM-KERNEL");
  auto second = transport->OpenInterface(tree.Dev("hidraw2"));
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(second->GetSerialNumberString(serial, ks::kHidSerialChars));
  // With an empty unique id, the sysfs serial is used.
  EXPECT_EQ(std::u16string(serial), u"FROM-SYSFS-TOO");
}

// Writes the low `bytes` bytes of v little-endian starting at index `at`; the vector must already
// be long enough.
void PutLe(std::vector<uint8_t>* r, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i)
    (*r)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A real HID capture device's signal through hidraw: the maker's
// two-report device (7E51:0004) and a device with report 0x40.
TEST(HidrawTransportTest, SignalReportsOfRealDevices) {
  // Report sizes are 59, 34 and 18 bytes, each starting with its report id.
  std::vector<uint8_t> state(59, 0), extra(34, 0), single(18, 0);
  state[0] = 0x11;
  // Report 0x11 layout: state at offset 1, width at 13, height at 17, interlace flag at 29, frame
  // duration at 30.
  PutLe(&state, 1, 3, 4);  // locked
  PutLe(&state, 13, 1920, 2);
  PutLe(&state, 17, 1080, 2);
  state[29] = 1;                 // interlaced
  PutLe(&state, 30, 400000, 4);  // the frame
  extra[0] = 0x12;
  // Report 0x12 carries one value at offset 5; nothing below reads it back.
  PutLe(&extra, 5, 0xCAFE, 4);
  // Report 0x40 layout: byte 1 is 1, frame duration at offset 6, width at 10, height at 12.
  single = {0x40, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  PutLe(&single, 6, 166833, 4);
  PutLe(&single, 10, 1280, 2);
  PutLe(&single, 12, 720, 2);

  const struct {
    const char* pid;
    int width, height, duration;
    HRESULT progressive;
  } cases[] = {{"0004", 1920, 1080, 400000, S_FALSE},
               {"0010", 1280, 720, 166833, S_OK}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pid);
    FakeSysfs tree;
    tree.Add(5, "2-7", 3, "0003", "7e51", c.pid, "REAL");
    FakeNode& node = tree.Node(5);
    node.reports[0x11] = state;
    node.reports[0x12] = extra;
    // Every node holds all three reports, so the result shows which ones the product's handler
    // read.
    node.reports[0x40] = single;
    ks::ComPtr<IHidTransport> transport;
    transport.Attach(tree.Transport());
    auto sim =
        std::make_shared<simdevice::SimDevice>(simdevice::SimFamily::kUsbHid);
    sim->SetOffers(simdevice::SimInterface::kHidTransport, false);
    IUnknown* filter = simdevice::CreateSimFilter(sim);
    // Widens the four pid characters into the capture path.
    const std::wstring path = std::wstring(L"\\\\?\\usb#vid_7e51&pid_") +
                              std::wstring(c.pid, c.pid + 4) +
                              L"&mi_00#2-7&0&0000#{g}";
    CVQPropertyHandler* handler =
        vqp::OpenPropertyHandler(filter, path.c_str(), transport.get());
    ASSERT_NE(handler, nullptr);
    int width = 0, height = 0, duration = 0;
    property_test::Same(
        VQPHID_GetSignalFormat(handler, &width, &height, &duration), S_OK);
    property_test::Same(width, c.width);
    property_test::Same(height, c.height);
    property_test::Same(duration, c.duration);
    // Both report layouts mark the signal as present.
    property_test::Same(VQPHID_IsSignalPresent(handler), S_OK);
    property_test::Same(VQPHID_IsSignalProgressive(handler), c.progressive);
    VQP_ClosePropertyHandle(handler);
    filter->Release();
  }
}

}  // namespace
