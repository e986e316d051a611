// USB HID nodes found through a fake sysfs tree laid out as the kernel lays
// it out: which nodes count as USB HID interfaces, what is read of them,
// and that nothing planted in the tree blocks the search.
#include "port/usb_device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"

namespace fs = std::filesystem;

namespace {

// A node and its devices; an empty attribute text leaves it out, "<fifo>"
// puts a FIFO in its place.
struct FakeNode {
  // The bus text starts the HID device folder's name; the tests use "0003" for USB nodes and
  // "0005" for the Bluetooth case.
  std::string name;  // "hidraw0"
  std::string usb;   // "1-2"
  std::string bus;
  std::string vendor;
  std::string product;
  std::string interface;
  std::string serial;
  // danglingLink points the node's device link at a folder that does not exist; nodeFile controls
  // whether a file of the node's name is made under dev.
  bool danglingLink;
  bool nodeFile;
};

// The defaults give a listable USB HID node with ids 7e51:0002, interface 04, no serial, a working
// link and a node file.
FakeNode Node(const std::string& name, const std::string& usb,
              const std::string& bus = "0003",
              const std::string& vendor = "7e51",
              const std::string& product = "0002",
              const std::string& interface = "04",
              const std::string& serial = "", bool danglingLink = false,
              bool nodeFile = true) {
  return FakeNode{name,      usb,    bus,          vendor,  product,
                  interface, serial, danglingLink, nodeFile};
}

class FakeTree {
 public:
  // sys_ and dev_ are built from dir_, which works only because dir_ is declared before them.
  FakeTree() : sys_(dir_.path() + "/sys"), dev_(dir_.path() + "/dev") {
    fs::create_directories(sys_ / "class" / "hidraw");
    fs::create_directories(dev_);
  }

  //   devices/pci0000:00/usb1/<usb>/<usb>:1.<if>/<bus>:<VID>:<PID>.0001/hidraw/<name>
  //   class/hidraw/<name> -> that folder, <name>/device -> ../../../<HID device>
  void Add(const FakeNode& n) {
    const fs::path usbDir = sys_ / "devices" / "pci0000:00" / "usb1" / n.usb;
    // An empty or FIFO interface text cannot go into a folder name, so the interface folder falls
    // back to ":1.0" while the attribute itself is left out or made a FIFO.
    const bool plainIf = !n.interface.empty() && n.interface != "<fifo>";
    const fs::path ifDir =
        usbDir / (n.usb + ":1." + (plainIf ? n.interface : "0"));
    const std::string hidName =
        n.bus + ":" + Upper(n.vendor) + ":" + Upper(n.product) + ".0001";
    const fs::path nodeDir = ifDir / hidName / "hidraw" / n.name;
    fs::create_directories(nodeDir);
    // Attribute keeps a file that already exists, so when two nodes share a usb folder, the first
    // node's ids and serial stay.
    Attribute(usbDir / "idVendor", n.vendor);
    Attribute(usbDir / "idProduct", n.product);
    Attribute(usbDir / "serial", n.serial);
    Attribute(ifDir / "bInterfaceNumber", n.interface);
    // From nodeDir, "../../.." is the interface folder, so this link resolves to the HID device
    // folder above hidraw. "gone" resolves to nothing.
    fs::create_directory_symlink(
        n.danglingLink ? "../../../gone" : "../../../" + hidName,
        nodeDir / "device");
    // The class entry is a relative link to the node's folder, the same shape sysfs uses.
    fs::create_directory_symlink(
        fs::relative(nodeDir, sys_ / "class" / "hidraw"),
        sys_ / "class" / "hidraw" / n.name);
    // An empty regular file, which opens but answers no HID request.
    if (n.nodeFile) testing_support::WriteFile((dev_ / n.name).string(), "");
  }

  std::string sys() const { return sys_.string(); }
  std::string dev() const { return dev_.string(); }

 private:
  // Converts through unsigned char, because toupper on a negative char value is undefined.
  static std::string Upper(std::string s) {
    for (char& c : s)
      c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
  }
  static void Attribute(const fs::path& file, const std::string& text) {
    // Empty text leaves the file absent, and an existing file is never overwritten.
    if (text.empty() || fs::exists(file)) return;
    if (text == "<fifo>") {
      ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    } else {
      testing_support::WriteFile(file.string(), text + "\n");
    }
  }

  testing_support::TempDir dir_;
  fs::path sys_;
  fs::path dev_;
};

// Formats a node as "name usb vvvv:pppp ifN" with lower-case four-digit ids, so "046D" reads back
// as "046d". It also checks that nodePath is devRoot/name and that usbDir ends in usbName.
std::string Describe(const port::UsbHidrawNode& n, const std::string& devRoot) {
  char ids[32];
  std::snprintf(ids, sizeof(ids), "%04x:%04x if%u", n.vendorId, n.productId,
                n.interfaceNumber);
  EXPECT_EQ(n.nodePath, devRoot + "/" + n.name);
  EXPECT_EQ(fs::path(n.usbDir).filename().string(), n.usbName);
  return n.name + " " + n.usbName + " " + ids;
}

TEST(UsbDeviceTest, ListsTheHidrawNodesOfUsbInterfaces) {
  struct Case {
    const char* name;
    std::vector<FakeNode> nodes;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"one interface",
       {Node("hidraw0", "1-2")},
       {"hidraw0 1-2 7e51:0002 if4"}},
      {"hub port names and upper-case ids",
       {Node("hidraw3", "3-1.4", "0003", "046D", "C52B", "02")},
       {"hidraw3 3-1.4 046d:c52b if2"}},
      // Numeric order, not the order of names or of the directory.
      {"numeric order",
       {Node("hidraw10", "1-3", "0003", "1234", "5678", "00"),
        Node("hidraw2", "1-2")},
       {"hidraw2 1-2 7e51:0002 if4", "hidraw10 1-3 1234:5678 if0"}},
      {"Bluetooth HID device", {Node("hidraw0", "1-2", "0005")}, {}},
      {"no idVendor", {Node("hidraw0", "1-2", "0003", "")}, {}},
      {"no idProduct", {Node("hidraw0", "1-2", "0003", "7e51", "")}, {}},
      {"no bInterfaceNumber",
       {Node("hidraw0", "1-2", "0003", "7e51", "0002", "")},
       {}},
      {"idProduct not hexadecimal",
       {Node("hidraw0", "1-2", "0003", "7e51", "00g2")},
       {}},
      {"idVendor wider than 16 bits",
       {Node("hidraw0", "1-2", "0003", "17e51")},
       {}},
      {"interface number wider than 8 bits",
       {Node("hidraw0", "1-2", "0003", "7e51", "0002", "104")},
       {}},
      {"dangling device link",
       {Node("hidraw0", "1-2", "0003", "7e51", "0002", "04", "", true)},
       {}},
      // A FIFO where an attribute belongs is refused without blocking.
      {"FIFO as idVendor", {Node("hidraw0", "1-2", "0003", "<fifo>")}, {}},
      {"FIFO as bInterfaceNumber",
       {Node("hidraw0", "1-2", "0003", "7e51", "0002", "<fifo>")},
       {}},
      {"not node names",
       {Node("hidraw", "1-2"), Node("hidrawx", "1-3"), Node("hidraw1a", "1-4"),
        Node("mouse0", "1-5")},
       {}},
      // The list does not depend on the node file in /dev.
      {"node file missing",
       {Node("hidraw5", "2-7", "0003", "7e51", "0004", "03", "S", false,
             false)},
       {"hidraw5 2-7 7e51:0004 if3"}},
  };
  // Each case builds a fresh tree, so nodes from one case never leak into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTree tree;
    for (const FakeNode& n : c.nodes) tree.Add(n);
    std::vector<std::string> got;
    for (const auto& n : port::ListUsbHidrawNodes(tree.sys(), tree.dev())) {
      got.push_back(Describe(n, tree.dev()));
    }
    EXPECT_EQ(got, c.want);
  }
  // A sysfs root that does not exist gives an empty list rather than an error.
  EXPECT_TRUE(port::ListUsbHidrawNodes("/nonexistent-sysfs", "/dev").empty());
}

TEST(UsbDeviceTest, DescribesOnlyNodesOfItsOwnTree) {
  FakeTree tree;
  tree.Add(Node("hidraw1", "1-2"));
  port::UsbHidrawNode node;
  ASSERT_TRUE(
      port::DescribeUsbHidrawNode(tree.sys(), tree.dev(), "hidraw1", &node));
  EXPECT_EQ(Describe(node, tree.dev()), "hidraw1 1-2 7e51:0002 if4");
  // A name that is absent, carries a path separator or trailing slash, is empty, or is "." must be
  // refused.
  for (const char* name :
       {"hidraw2", "../hidraw/hidraw1", "hidraw1/", "", "."}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(
        port::DescribeUsbHidrawNode(tree.sys(), tree.dev(), name, &node));
  }
  // A null output pointer is refused even for a node that exists.
  EXPECT_FALSE(
      port::DescribeUsbHidrawNode(tree.sys(), tree.dev(), "hidraw1", nullptr));
}

TEST(UsbDeviceTest, SerialOpenAndReports) {
  FakeTree tree;
  tree.Add(
      Node("hidraw0", "1-2", "0003", "7e51", "0002", "04", "SER-\xC3\xA9 1"));
  tree.Add(
      Node("hidraw1", "1-3", "0003", "7e51", "0002", "04", "", false, false));
  tree.Add(Node("hidraw2", "1-4", "0003", "7e51", "0002", "04", "<fifo>"));
  const auto nodes = port::ListUsbHidrawNodes(tree.sys(), tree.dev());
  ASSERT_EQ(nodes.size(), 3u);

  // The serial as the kernel writes it, without the line end; a missing or
  // planted attribute reads as none.
  EXPECT_EQ(port::ReadUsbSerial(nodes[0]), "SER-\xC3\xA9 1");
  EXPECT_EQ(port::ReadUsbSerial(nodes[1]), "");
  EXPECT_EQ(port::ReadUsbSerial(nodes[2]), "");

  port::UniqueFd fd = port::OpenHidrawNode(nodes[0]);
  ASSERT_TRUE(fd.Valid());
  // The node opens read-write with close-on-exec set.
  EXPECT_EQ(fcntl(fd.Get(), F_GETFL) & O_ACCMODE, O_RDWR);
  EXPECT_NE(fcntl(fd.Get(), F_GETFD) & FD_CLOEXEC, 0);
  // With no node file under dev, the open fails.
  EXPECT_FALSE(port::OpenHidrawNode(nodes[1]).Valid());

  // A plain file is no hidraw device, and requests the kernel would refuse
  // are refused before they reach it.
  uint8_t report[18] = {0x40};
  // The first call fails in the kernel because fd is a plain file. The others must be refused by
  // the argument checks: a zero length, a null buffer, a negative fd, or more than
  // kMaxHidReportBytes.
  EXPECT_FALSE(port::GetHidInputReport(fd.Get(), report, sizeof(report)));
  EXPECT_FALSE(port::GetHidInputReport(fd.Get(), report, 0));
  EXPECT_FALSE(port::GetHidInputReport(fd.Get(), nullptr, sizeof(report)));
  EXPECT_FALSE(port::GetHidInputReport(-1, report, sizeof(report)));
  std::vector<uint8_t> big(port::kMaxHidReportBytes + 1, 0);
  EXPECT_FALSE(port::GetHidInputReport(fd.Get(), big.data(), big.size()));
}

}  // namespace
