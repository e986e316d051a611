#include "property/device_path.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using vqp::DevicePathInfo;

std::u16string U(const char* s) {
  return std::u16string(s, s + std::char_traits<char>::length(s));
}

struct PathCase {
  const char* name;
  std::wstring path;
  int32_t bus;
  const char* instanceId;
  uint16_t vendorId;
  uint16_t productId;
  int32_t interfaceNumber;
};

class ParseDevicePathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(ParseDevicePathTest, FillsTheRecord) {
  const PathCase& c = GetParam();
  DevicePathInfo info;
  vqp::ParseDevicePath(c.path.c_str(), &info);
  EXPECT_EQ(info.bus, c.bus);
  EXPECT_EQ(std::u16string(info.instanceId), U(c.instanceId));
  EXPECT_EQ(info.vendorId, c.vendorId);
  EXPECT_EQ(info.productId, c.productId);
  EXPECT_EQ(info.interfaceNumber, c.interfaceNumber);
  // The path is kept in lower case and always terminated within its field.
  std::u16string kept(info.path);
  EXPECT_LT(kept.size(), vqp::kDevicePathChars);
  for (char16_t ch : kept) EXPECT_FALSE(ch >= u'A' && ch <= u'Z');
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ParseDevicePathTest,
    ::testing::Values(
        PathCase{"usb",
                 L"\\\\?\\USB#VID_7E51&PID_0004&MI_00#6&1A2B3C&0&0000#{"
                 L"5f2c1d34}\\global",
                 vqp::kBusUsb, "usb\\vid_7e51&pid_0004&mi_00\\6&1a2b3c&0&0000",
                 0x7E51, 4, 0},
        // Interface digits after the first and the last group become zero.
        PathCase{"usb_mi_04",
                 L"\\\\?\\usb#vid_046d&pid_c52b&mi_04#7&2f&0&0004#{guid}",
                 vqp::kBusUsb, "usb\\vid_046d&pid_c52b&mi_00\\7&2f&0&0000",
                 0x046D, 0xC52B, 4},
        PathCase{"pci",
                 L"\\\\?\\pci#ven_1cd7&dev_0010&subsys_00011cd7&rev_01#4&3b&0&"
                 L"00e0#{g}",
                 vqp::kBusPci,
                 "pci\\ven_1cd7&dev_0010&subsys_00011cd7&rev_01\\4&3b&0&00e0",
                 0x1CD7, 0x0010, 0},
        // Keys must stand alone: "xvid_" is not "vid_".
        PathCase{"key_inside_word", L"usb#xvid_1111&vid_2222&pid_3333#1#{g}",
                 vqp::kBusUsb, "usb\\xvid_1111&vid_2222&pid_3333\\1", 0x2222,
                 0x3333, 0},
        // Fields keep their low 16 bits; upper-case hex is lowered first.
        PathCase{"wide_field", L"usb#vid_12345&pid_FFFFF#1#{g}", vqp::kBusUsb,
                 "usb\\vid_12345&pid_fffff\\1", 0x2345, 0xFFFF, 0},
        PathCase{"no_bus", L"\\\\?\\root#media#0000#{guid}", vqp::kBusNone, "",
                 0, 0, 0},
        PathCase{"no_brace", L"\\\\?\\usb#vid_7e51&pid_0004#1", vqp::kBusUsb,
                 "", 0, 0, 0},
        // Malformed: the brace right after the bus prefix.
        PathCase{"brace_after_usb", L"usb#{", vqp::kBusUsb, "usb", 0, 0, 0},
        PathCase{"brace_after_pci", L"x#pci#{abc}", vqp::kBusPci, "pci", 0, 0,
                 0},
        // A brace before the bus prefix is not the one that ends it.
        PathCase{"brace_before_usb", L"{x}usb#vid_0001#2", vqp::kBusUsb, "", 0,
                 0, 0},
        PathCase{"prefix_at_end", L"usb#", vqp::kBusUsb, "", 0, 0, 0},
        // The walk over the last digit group then reaches the vendor field.
        PathCase{"mi_at_end", L"usb#vid_0001&mi_#{", vqp::kBusUsb,
                 "usb\\vid_0000&mi_", 1, 0, 0},
        PathCase{"empty", L"", vqp::kBusNone, "", 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseDevicePathTest, OverlongPathIsCutAndNullIsEmpty) {
  std::wstring path =
      L"usb#vid_0001&pid_0002#" + std::wstring(400, L'7') + L"#{g}";
  DevicePathInfo info;
  vqp::ParseDevicePath(path.c_str(), &info);
  EXPECT_EQ(std::u16string(info.path).size(), vqp::kDevicePathChars - 1);
  // The brace was cut off with the rest: no instance id.
  EXPECT_EQ(info.bus, vqp::kBusUsb);
  EXPECT_EQ(info.instanceId[0], 0);

  vqp::ParseDevicePath(static_cast<const wchar_t*>(nullptr), &info);
  EXPECT_EQ(info.bus, vqp::kBusNone);
  EXPECT_EQ(info.path[0], 0);
}

TEST(ParseDevicePathTest, CutNeverSplitsASurrogatePair) {
  std::wstring path(258, L'a');
  path += L'\U0001F600';  // needs two UTF-16 units; only one fits
  DevicePathInfo info;
  vqp::ParseDevicePath(path.c_str(), &info);
  std::u16string kept(info.path);
  ASSERT_EQ(kept.size(), 258u);
}

struct CompareCase {
  const char* a;
  const char* b;
  bool equal;
};

TEST(CompareDeviceIdsTest, Table) {
  const CompareCase cases[] = {
      {"USB\\VID_7E51&PID_0004&MI_00\\6&1A2B&0&0000",
       "usb\\vid_7e51&pid_0004&mi_00\\6&1a2b&0&0000", true},
      // Two interfaces of one composite device.
      {"usb\\vid_7e51&pid_0004&mi_00\\6&1a2b&0&0000",
       "USB\\VID_7E51&PID_0004&MI_04\\6&1A2B&0&0004", true},
      {"usb\\vid_7e51&pid_0004&mi_0a\\6&1a2b&0&000a",
       "usb\\vid_7e51&pid_0004&mi_00\\6&1a2b&0&0000", true},
      // The first interface digit counts.
      {"usb\\vid_7e51&pid_0004&mi_10\\6&1a2b&0&0010",
       "usb\\vid_7e51&pid_0004&mi_00\\6&1a2b&0&0000", false},
      // Another device: other product, other instance.
      {"usb\\vid_7e51&pid_0005&mi_00\\6&1a2b&0&0000",
       "usb\\vid_7e51&pid_0004&mi_04\\6&1a2b&0&0004", false},
      {"usb\\vid_7e51&pid_0004&mi_00\\6&1a2c&0&0000",
       "usb\\vid_7e51&pid_0004&mi_04\\6&1a2b&0&0004", false},
      // Without an interface field nothing is normalised.
      {"usb\\vid_7e51&pid_0004\\5&1", "usb\\vid_7e51&pid_0004\\5&2", false},
      {"usb\\vid_7e51&pid_0004&mi_00\\6", "usb\\vid_7e51&pid_0004&mi_00\\66",
       false},
      {"", "", true},
  };
  for (const CompareCase& c : cases) {
    EXPECT_EQ(vqp::CompareDeviceIds(U(c.a), U(c.b)), c.equal)
        << c.a << " vs " << c.b;
  }
}

TEST(NormaliseInterfaceDigitsTest, Table) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"usb\\vid_1&pid_2&mi_04\\7&2f&0&0004",
       "usb\\vid_1&pid_2&mi_00\\7&2f&0&0000"},
      // Characters after the last group are passed over.
      {"usb\\mi_01\\x&12}", "usb\\mi_00\\x&00}"},
      {"usb\\vid_1&pid_2\\7&2f", "usb\\vid_1&pid_2\\7&2f"},
      {"mi_", "mi_"},
      {"mi_9", "mi_0"},
      // "semi_" holds no stand-alone key: nothing changes.
      {"semi_12\\a", "semi_12\\a"},
  };
  for (const auto& c : cases) {
    std::u16string text = U(c.in);
    vqp::NormaliseInterfaceDigits(&text);
    EXPECT_EQ(text, U(c.out)) << c.in;
  }
}

}  // namespace
