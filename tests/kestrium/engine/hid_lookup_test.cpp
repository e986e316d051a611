// The USB HID lookup of the serial number, over a fake sysfs tree: the
// interface must belong to the capture device's own USB device.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "engine_fixture.h"
#include "hid_capture_device.h"

namespace fs = std::filesystem;

namespace {

// One HID interface for FakeSysfs::Add. The tests fill it in field order, so later fields keep
// their defaults unless a case spells them out: {..., "X", false} drops only the node, and {...,
// "X", true, "-"} drops only the description.
struct FakeHid {
  std::string node;     // "hidraw0"
  std::string usbName;  // "1-2"
  std::string vendor;   // "7e51"
  std::string product;  // "0002"
  std::string serial;
  // When false, Add writes nothing under dev, so the node cannot be opened.
  bool nodeExists = true;
  // The HID description's bytes; "-": no report_descriptor at all.
  std::string descriptor = std::string("\x06\x00\xff\x09\x01\xa1\x01\xc0", 8);
};

// Builds a miniature sys and dev tree under a temporary root. The tests pass these two roots to
// FindHidCaptureDevice, so lookups happen here rather than on the machine's own devices.
class FakeSysfs {
 public:
  explicit FakeSysfs(const std::string& root)
      : sys_(root + "/sys"), dev_(root + "/dev") {
    fs::create_directories(sys_ + "/class/hidraw");
    fs::create_directories(dev_);
  }
  // Lays out one USB device. Its directory holds idVendor, idProduct and serial, each ending in a
  // newline. Interface 1.4 holds the HID directory, and class/hidraw/<node>/device links to that
  // HID directory. For example, {"hidraw0","1-2","7e51","0002"} gives
  // .../usb1/1-2/1-2:1.4/0003:7e51:0002.0001, with the ids two levels above the link's target.
  void Add(const FakeHid& h) {
    const fs::path usb = fs::path(sys_) / "devices/pci0000:00/usb1" / h.usbName;
    const fs::path hid = usb / (h.usbName + ":1.4") /
                         ("0003:" + h.vendor + ":" + h.product + ".0001");
    fs::create_directories(hid);
    testing_support::WriteFile((usb / "idVendor").string(), h.vendor + "\n");
    testing_support::WriteFile((usb / "idProduct").string(), h.product + "\n");
    testing_support::WriteFile((usb / "serial").string(), h.serial + "\n");
    testing_support::WriteFile(
        (usb / (h.usbName + ":1.4") / "bInterfaceNumber").string(), "04\n");
    const fs::path cls = fs::path(sys_) / "class/hidraw" / h.node;
    fs::create_directories(cls);
    fs::create_directory_symlink(hid, cls / "device");
    // "-" leaves out report_descriptor altogether, while "" writes an empty one; the table rejects
    // both.
    if (h.descriptor != "-") {
      testing_support::WriteFile((hid / "report_descriptor").string(),
                                 h.descriptor);
    }
    // An empty regular file stands in for the device node.
    if (h.nodeExists) testing_support::WriteFile(dev_ + "/" + h.node, "");
  }
  const std::string& sys() const { return sys_; }
  const std::string& dev() const { return dev_; }

 private:
  std::string sys_, dev_;
};

std::u16string CapturePath(const char* vidPid, const char* usbName) {
  std::string p = std::string("\\\\?\\usb#") + vidPid + "&mi_00#" + usbName +
                  "&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
  return std::u16string(p.begin(), p.end());
}

std::string Serial(const std::u16string& path, const FakeSysfs& tree) {
  auto hid = FindHidCaptureDevice(path, tree.sys(), tree.dev());
  if (!hid) return "<none>";
  char16_t buffer[64] = {};
  if (!GetHidSerialNumber(hid.get(), buffer, 64)) return "<unreadable>";
  std::u16string s(buffer);
  return std::string(s.begin(), s.end());
}

TEST(HidLookup, FindsTheInterfaceOfTheCaptureDeviceItself) {
  struct Case {
    const char* name;
    std::vector<FakeHid> hids;
    const char* vidPid;
    const char* usbName;
    const char* want;
  };
  // 64 characters fill the 64-unit buffer in Serial, leaving none for the terminator, so this case
  // expects "<unreadable>".
  const std::string longSerial(64, 'S');
  const std::vector<Case> cases = {
      {"own device",
       {{"hidraw0", "1-2", "7e51", "0002", "OWN1"}},
       "vid_7e51&pid_0002",
       "1-2",
       "OWN1"},
      // Another device of the maker, listed first, must not answer.
      {"other device first",
       {{"hidraw0", "1-3", "7e51", "0001", "OTHER"},
        {"hidraw1", "1-2", "7e51", "0003", "OWN3"}},
       "vid_7e51&pid_0003",
       "1-2",
       "OWN3"},
      {"only another device",
       {{"hidraw0", "1-3", "7e51", "0002", "OTHER"}},
       "vid_7e51&pid_0002",
       "1-2",
       "<none>"},
      {"product 4 is not ours",
       {{"hidraw0", "1-2", "7e51", "0004", "X"}},
       "vid_7e51&pid_0004",
       "1-2",
       "<none>"},
      {"other vendor",
       {{"hidraw0", "1-2", "1234", "0002", "X"}},
       "vid_1234&pid_0002",
       "1-2",
       "<none>"},
      {"node does not open",
       {{"hidraw0", "1-2", "7e51", "0002", "X", false}},
       "vid_7e51&pid_0002",
       "1-2",
       "<none>"},
      // The HID description must be readable: without one the interface
      // has no reports, and it is not taken although ids and node fit.
      {"no HID description",
       {{"hidraw0", "1-2", "7e51", "0002", "X", true, "-"}},
       "vid_7e51&pid_0002",
       "1-2",
       "<none>"},
      {"empty HID description",
       {{"hidraw0", "1-2", "7e51", "0002", "X", true, ""}},
       "vid_7e51&pid_0002",
       "1-2",
       "<none>"},
      {"serial too long for the buffer",
       {{"hidraw0", "1-2", "7e51", "0001", longSerial}},
       "vid_7e51&pid_0001",
       "1-2",
       "<unreadable>"},
  };
  // Each case gets a fresh temporary tree, so devices from one case never answer in the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    FakeSysfs tree(dir.path());
    for (const FakeHid& h : c.hids) tree.Add(h);
    EXPECT_EQ(Serial(CapturePath(c.vidPid, c.usbName), tree), c.want);
  }
}

TEST(HidLookup, PathsThatNameNoUsbDeviceMatchNothing) {
  testing_support::TempDir dir;
  FakeSysfs tree(dir.path());
  tree.Add({"hidraw0", "1-2", "7e51", "0002", "OWN"});
  for (const char* path :
       {"", "\\\\?\\pci#ven_1234&dev_5678#4&1&00#{x}", "\\\\?\\usb#vid_",
        "\\\\?\\usb#vid_7e51&pid_0002#", "\\\\?\\usb#vid_7e51&pid_0002#..&0#",
        "\\\\?\\usb#{vid_7e51&pid_0002#1-2"}) {
    SCOPED_TRACE(path);
    std::string p(path);
    EXPECT_EQ(Serial(std::u16string(p.begin(), p.end()), tree), "<none>");
  }
  // A null device handle yields 0 rather than a serial.
  EXPECT_EQ(GetHidSerialNumber(nullptr, nullptr, 64), 0);
}

// The serial buffer keeps at most 127 UTF-16 characters: a longer serial
// is cut, but never between the halves of a surrogate pair.
TEST(HidLookup, LongSerialsAreCutAtWholeCharacters) {
  const std::string grin = "\xF0\x9F\x98\x80";  // U+1F600, a surrogate pair
  struct Case {
    const char* name;
    std::string serial;  // UTF-8, as sysfs holds it
    std::u16string want;
  };
  // Limit traces: 125 'S' plus the pair make 127 units and fit whole. 126 'S' plus the pair would
  // need 128 units, so the whole pair goes and 126 remain, never a lone high surrogate.
  const std::vector<Case> cases = {
      {"127 characters", std::string(127, 'S'), std::u16string(127, u'S')},
      {"128 characters", std::string(128, 'S'), std::u16string(127, u'S')},
      {"pair ends at the limit", std::string(125, 'S') + grin,
       std::u16string(125, u'S') + u"\U0001F600"},
      {"pair across the limit", std::string(126, 'S') + grin,
       std::u16string(126, u'S')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    FakeSysfs tree(dir.path());
    tree.Add({"hidraw0", "1-2", "7e51", "0002", c.serial});
    auto hid = FindHidCaptureDevice(CapturePath("vid_7e51&pid_0002", "1-2"),
                                    tree.sys(), tree.dev());
    ASSERT_NE(hid, nullptr);
    // 200 units exceed the 128 the serial can take with its terminator, so any cut here comes from
    // the 127-character limit, not from the buffer.
    char16_t buffer[200] = {};
    ASSERT_EQ(GetHidSerialNumber(hid.get(), buffer, 200), 1);
    EXPECT_EQ(std::u16string(buffer), c.want);
    // A buffer without room for the terminator takes nothing.
    EXPECT_EQ(GetHidSerialNumber(hid.get(), buffer, c.want.size()), 0);
  }
}

// The serial number read at initialisation: through the property handle
// when the device has one, else from the HID interface of the same USB
// device, else empty.
class SerialNumber : public engine_test::EngineTest {};

// Two USB devices share vendor and product here, and the other one (1-3) is listed first as
// hidraw0. The HID case passes only if the lookup follows the device name 1-2 given in Path.
TEST_F(SerialNumber, FromThePropertyHandleOrTheHidInterface) {
  const std::string usbPath =
      "\\\\?\\usb#vid_7e51&pid_0002&mi_00#1-2&0&0000#{65e8773d}\\global";
  struct Case {
    const char* name;
    std::string ini;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"property handle", "[Video0]\nSerial=KSPROP0042\nFamily=2\n",
       "KSPROP0042"},
      {"no property handle, USB HID interface",
       "[Video0]\nFamily=0\nPath=" + usbPath + "\n", "OWN-HID-7"},
      {"no property handle, not a USB device", "[Video0]\nFamily=0\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the previous case's engine so that Start builds a new one with this case's ini, which
    // reads the serial again.
    TearDown();
    testing_support::TempDir fake;
    FakeSysfs tree(fake.path());
    tree.Add({"hidraw0", "1-3", "7e51", "0002", "OTHER"});
    tree.Add({"hidraw1", "1-2", "7e51", "0002", "OWN-HID-7"});
    // Set before Start so the engine built there searches this fake tree rather than the machine's
    // own.
    hidSysfs_ = tree.sys();
    hidDev_ = tree.dev();
    Start(c.ini);
    EXPECT_STREQ(engine_->GetSerialNo(), c.want);
  }
}

}  // namespace
