// Firmware backup and upgrade on the simulated flash. The expected image
// files come from a generator of this test (MakeImageFile), written from
// the file format alone, never from the library's own writer.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "port/mutex.h"
#include "property/firmware_image.h"
#include "property/ks/property_sets.h"
#include "property/property_handler.h"
#include "sim_fixture.h"

namespace {

using property_test::False;
using property_test::Same;
using property_test::True;
using property_test::SimHandle;
using simdevice::SimDevice;
using simdevice::SimFamily;
using simdevice::SimOp;
using simdevice::SimWrite;

// ---- the test's own image generator ---------------------------------------

struct ImageFields {
  std::string name = "KSIM";  // up to 16 bytes, zero-padded
  uint8_t firmwareVersion = 3;
  uint8_t hardwareVersion = 2;
  int32_t build = 1234;
};

void Le32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> MakeImageFile(const std::vector<uint8_t>& image,
                                   const ImageFields& f = ImageFields()) {
  std::vector<uint8_t> file = {'V', 'F', 'B', '1'};
  for (size_t i = 0; i < 16; ++i) {
    file.push_back(i < f.name.size() ? static_cast<uint8_t>(f.name[i]) : 0);
  }
  file.push_back(f.firmwareVersion);
  file.push_back(f.hardwareVersion);
  file.push_back(0);
  file.push_back(0);
  Le32(&file, static_cast<uint32_t>(f.build));
  Le32(&file, static_cast<uint32_t>(image.size()));
  uint32_t sum = 0;
  for (uint8_t b : image) sum += b;
  Le32(&file, sum);
  file.insert(file.end(), image.begin(), image.end());
  return file;
}

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  // Never 0xFF, so no block of it reads as erased.
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>((i * 31 + seed) % 251);
  return bytes;
}

std::string ReadAll(const std::string& path) {
  return testing_support::ReadFile(path);
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  ASSERT_TRUE(testing_support::WriteFile(
      path, std::string(bytes.begin(), bytes.end())));
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// How many entries a folder holds.
size_t EntriesIn(const std::string& dir) {
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    (void)entry;
    ++n;
  }
  return n;
}

std::wstring Wide(const std::string& path) {
  return std::wstring(path.begin(), path.end());
}

// The stage and percent reports of one operation.
struct Progress {
  port::Mutex mutex;
  std::vector<std::pair<int, int>> reports GUARDED_BY(mutex);
  // Runs on the worker at each report when set (the test's hook).
  std::function<void(int stage, int percent)> onReport;

  static void Callback(int stage, int percent, void* user) {
    auto* self = static_cast<Progress*>(user);
    {
      port::MutexLock lock(self->mutex);
      self->reports.emplace_back(stage, percent);
    }
    if (self->onReport) self->onReport(stage, percent);
  }
  std::vector<std::pair<int, int>> Reports() {
    port::MutexLock lock(mutex);
    return reports;
  }
  std::vector<int> Stages() {
    std::vector<int> stages;
    for (const auto& r : Reports()) {
      if (stages.empty() || stages.back() != r.first) stages.push_back(r.first);
    }
    return stages;
  }
};

// A simulated HD device whose flash has the size of its flash code.
class FirmwareTest : public ::testing::Test {
 protected:
  void SetUpDevice(uint8_t flashCode, uint32_t flashSize,
                   std::vector<uint8_t> flash) {
    VQP_DEVICE_INFO info = sim_.device->DeviceInfo();
    info.flashCode = flashCode;
    sim_.device->SetDeviceInfo(info);
    flash.resize(flashSize, 0xFF);
    sim_.device->SetFlash(std::move(flash));
  }
  void SetUp() override {
    SetUpDevice(16, 0x20000, {});
    ASSERT_NE(sim_.Open(), nullptr);
  }
  CVQPropertyHandler* Handler() {
    return static_cast<CVQPropertyHandler*>(sim_.handle);
  }
  HRESULT Backup(const std::string& path, Progress* progress = nullptr) {
    HRESULT hr =
        VQP_BackupFirmware(sim_.handle, Wide(path).c_str(),
                           progress ? &Progress::Callback : nullptr, progress);
    return hr == S_OK ? VQP_FinishFirmwareOperations(sim_.handle, 0) : hr;
  }
  HRESULT Upgrade(const std::string& path, Progress* progress = nullptr) {
    HRESULT hr =
        VQP_UpgradeFirmware(sim_.handle, Wide(path).c_str(),
                            progress ? &Progress::Callback : nullptr, progress);
    return hr == S_OK ? VQP_FinishFirmwareOperations(sim_.handle, 0) : hr;
  }
  bool Erased() {
    for (const SimWrite& w : sim_.device->Writes()) {
      if (w.kind == SimWrite::Kind::kMethod && w.id == ks::kMethodFlashErase)
        return true;
    }
    return false;
  }

  testing_support::TempDir dir_;
  SimHandle sim_{SimFamily::kHd};
};

// A flash whose own header (0x56, then the bit count 5 bytes on, each byte
// bit-reversed) gives an image of length bytes, the rest erased.
std::vector<uint8_t> FlashWithImage(uint32_t length, uint8_t seed) {
  std::vector<uint8_t> flash = Pattern(length, seed);
  flash[0] = 0x56;
  const uint32_t bits = length * 8;
  for (int k = 0; k < 4; ++k) {
    uint8_t b = static_cast<uint8_t>(bits >> (8 * k)), r = 0;
    for (int i = 0; i < 8; ++i)
      r = static_cast<uint8_t>(r | (((b >> i) & 1) << (7 - i)));
    flash[5 + k] = r;
  }
  return flash;
}

TEST_F(FirmwareTest, BackupThenUpgradeForEachFlashCode) {
  const struct {
    uint8_t code;
    uint32_t size;
  } codes[] = {{16, 0x20000},  {130, 0x20000},  {18, 0x80000},
               {20, 0x200000}, {148, 0x200000}, {22, 0x800000},
               {64, 0x400000}, {128, 0x8000},   {129, 0x10000}};
  for (const auto& c : codes) {
    SCOPED_TRACE(static_cast<int>(c.code));
    // Codes below 64 keep what the flash's header says; from 64 on the
    // whole flash is read and its erased tail dropped.
    const uint32_t length = c.code < 64 ? c.size / 2 + 300 : c.size / 4 + 100;
    std::vector<uint8_t> original =
        c.code < 64 ? FlashWithImage(length, c.code) : Pattern(length, c.code);
    sim_.Close();
    SetUpDevice(c.code, c.size, original);
    ASSERT_NE(sim_.Open(), nullptr);
    original.resize(c.size, 0xFF);

    const std::string path =
        dir_.File("backup-" + std::to_string(c.code) + ".vfb");
    ASSERT_EQ(Backup(path), S_OK);
    // The whole blocks kept: up to the last block holding a byte not 0xFF.
    const uint32_t kept = c.code < 64 ? length : (length + 255) / 256 * 256;
    std::vector<uint8_t> image(original.begin(), original.begin() + kept);
    const std::vector<uint8_t> want = MakeImageFile(image);
    True(ReadAll(path) == std::string(want.begin(), want.end()));

    sim_.device->SetFlash(std::vector<uint8_t>(c.size, 0x00));
    sim_.device->ClearWrites();
    ASSERT_EQ(Upgrade(path), S_OK);
    True(Erased());
    True(sim_.device->Flash() == original);
  }
}

TEST(ImageLengthTest, FromTheFlashHeader) {
  const uint32_t flash = 0x20000;
  auto withHeader = [](std::vector<uint8_t> lead) {
    lead.resize(64, 0x00);
    return lead;
  };
  const struct {
    const char* name;
    uint8_t code;
    std::vector<uint8_t> bytes;
    int failAt;  // the read of this offset fails; -1: none
    uint32_t want;
  } cases[] = {
      {"FF FF 56, bits 00 00 80 00 at 7: 65536 bits", 16,
       withHeader({0xFF, 0xFF, 0x56, 1, 2, 3, 4, 0x00, 0x00, 0x80, 0x00}), -1,
       8192},
      {"24 bytes of 0xFF: the field at 29", 16,
       [] {
         std::vector<uint8_t> b(64, 0xFF);
         b[29] = 0x00, b[30] = 0x08, b[31] = 0,
         b[32] = 0;  // reversed 0x10: 4096 bits
         return b;
       }(),
       -1, 512},
      {"mark at 23", 16,
       [] {
         std::vector<uint8_t> b(64, 0xFF);
         b[23] = 0x56;
         b[28] = 0x80, b[29] = 0, b[30] = 0, b[31] = 0;  // 1 bit
         return b;
       }(),
       -1, 1},
      {"9 bits round up to 2 bytes", 18,
       withHeader({0x56, 0, 0, 0, 0, 0x90, 0, 0, 0}), -1, 2},
      {"another byte first: whole flash", 16, withHeader({0xFF, 0x12, 0x56}),
       -1, flash},
      {"read failing in the search", 16, withHeader({0xFF, 0xFF, 0x56}), 1,
       flash},
      {"read failing in the field", 16,
       withHeader({0x56, 0, 0, 0, 0, 1, 2, 3, 4}), 7, flash},
      {"longer than the flash", 16,
       withHeader({0x56, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}), -1, flash},
      {"code 64 and above: whole flash", 64,
       withHeader({0x56, 0, 0, 0, 0, 0x80}), -1, flash},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t got = vqp::DetectImageLength(
        c.code, flash, [&c](uint32_t offset, uint8_t* byte) {
          if (static_cast<int>(offset) == c.failAt || offset >= c.bytes.size())
            return false;
          *byte = c.bytes[offset];
          return true;
        });
    Same(got, c.want);
  }
}

TEST_F(FirmwareTest, ErasedTailBlocksAreNotKept) {
  // 300 bytes: a block of 256 and one of 44.
  std::vector<uint8_t> flash = FlashWithImage(300, 7);
  std::fill(flash.begin() + 256, flash.end(), 0xFF);
  SetUpDevice(16, 0x20000, flash);
  const std::string path = dir_.File("tail.vfb");
  ASSERT_EQ(Backup(path), S_OK);
  Same(ReadAll(path).size(), 36u + 256u);

  flash[299] = 0x00;
  SetUpDevice(16, 0x20000, flash);
  ASSERT_EQ(Backup(path), S_OK);
  Same(ReadAll(path).size(), 36u + 300u);

  // A flash erased throughout leaves no image to write, and an earlier
  // file at the path stays as it was.
  SetUpDevice(16, 0x20000, {});
  ASSERT_EQ(Backup(path), E_FAIL);
  Same(Handler()->firmwareResult(), -4);
  Same(ReadAll(path).size(), 36u + 300u);
}

TEST_F(FirmwareTest, FailedBackupKeepsAnEarlierImage) {
  const std::string path = dir_.File("keep.vfb");
  WriteAll(path, MakeImageFile(Pattern(100, 1)));
  const std::string before = ReadAll(path);
  SetUpDevice(16, 0x20000, FlashWithImage(5000, 3));
  // Five reads find the image's length; the tenth of its blocks fails.
  sim_.device->InjectFault(SimOp::kFlashRead, static_cast<HRESULT>(0x8007001F),
                           14);
  Progress progress;
  ASSERT_EQ(Backup(path, &progress), E_FAIL);
  Same(Handler()->firmwareResult(), -3);
  Same(progress.Stages(), (std::vector<int>{1, 5}));
  Same(ReadAll(path), before);
  // No temporary file is left beside it.
  False(Exists(path + ".tmp"));
  Same(EntriesIn(dir_.path()), 1u);
}

// Files written by this process may grow to at most max bytes while it
// lives; a write past that fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t max) {
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = max;
    ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, oldHandler_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit old_{};
  bool ok_ = false;
  void (*oldHandler_)(int) = SIG_DFL;
};

// A backup whose file cannot be written whole (the file size limit cuts it
// short): the earlier image at the path is kept as it was, and no part of
// the new one is left beside it.
TEST_F(FirmwareTest, BackupCutShortKeepsAnEarlierImage) {
  const std::string path = dir_.File("earlier.vfb");
  WriteAll(path, MakeImageFile(Pattern(100, 1)));
  const std::string before = ReadAll(path);
  SetUpDevice(16, 0x20000, FlashWithImage(5000, 3));
  Progress progress;
  HRESULT hr = E_UNEXPECTED;
  {
    FileSizeLimit limit(1000);
    ASSERT_TRUE(limit.ok());
    hr = Backup(path, &progress);
  }
  Same(hr, E_FAIL);
  Same(Handler()->firmwareResult(), -4);
  Same(progress.Stages(), (std::vector<int>{1, 5}));
  Same(ReadAll(path), before);
  Same(EntriesIn(dir_.path()), 1u);
}

TEST_F(FirmwareTest, BadFilesNeverReachTheFlash) {
  const std::vector<uint8_t> image = Pattern(3000, 9);
  const std::vector<uint8_t> good = MakeImageFile(image);
  auto with = [&](std::function<void(std::vector<uint8_t>&)> change) {
    std::vector<uint8_t> f = good;
    change(f);
    return f;
  };
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    int32_t result;
  } cases[] = {
      {"wrong magic", with([](auto& f) { f[3] = '2'; }), -1},
      {"a byte more than header and image",
       with([](auto& f) { f.push_back(0); }), -1},
      {"truncated", with([](auto& f) { f.resize(f.size() - 1); }), -1},
      {"header only", with([](auto& f) { f.resize(36); }), -1},
      {"shorter than a header", with([](auto& f) { f.resize(20); }), -1},
      {"empty", {}, -1},
      {"length 0", MakeImageFile({}), -1},
      {"length beyond the flash", MakeImageFile(Pattern(0x20001, 1)), -1},
      {"length field beyond the file", with([](auto& f) { f[31] = 0x10; }), -1},
      {"wrong sum", with([](auto& f) { f[36 + 100] ^= 1; }), -4},
      {"sum field off by one", with([](auto& f) { f[32] ^= 1; }), -4},
      {"another device",
       MakeImageFile(image,
                     [] {
                       ImageFields x;
                       x.name = "KSIN";
                       return x;
                     }()),
       -2},
      {"a longer name",
       MakeImageFile(image,
                     [] {
                       ImageFields x;
                       x.name = "KSIM2";
                       return x;
                     }()),
       -2},
      {"unterminated name",
       MakeImageFile(image,
                     [] {
                       ImageFields x;
                       x.name = std::string(16, 'K');
                       return x;
                     }()),
       -2},
      {"name without its last byte",
       MakeImageFile(image,
                     [] {
                       ImageFields x;
                       x.name = "KSI";
                       return x;
                     }()),
       -2},
      {"another firmware version",
       MakeImageFile(image,
                     [] {
                       ImageFields x;
                       x.firmwareVersion = 4;
                       return x;
                     }()),
       -2},
      {"another hardware version",
       MakeImageFile(image,
                     [] {
                       ImageFields x;
                       x.hardwareVersion = 1;
                       return x;
                     }()),
       -2},
  };
  const std::vector<uint8_t> flash = FlashWithImage(4000, 5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUpDevice(16, 0x20000, flash);
    sim_.device->ClearWrites();
    const std::string path = dir_.File("bad.vfb");
    WriteAll(path, c.file);
    Progress progress;
    Same(Upgrade(path, &progress), E_FAIL);
    Same(Handler()->firmwareResult(), c.result);
    False(Erased());
    True(sim_.device->Writes().empty());
    Same(progress.Reports(), (std::vector<std::pair<int, int>>{{5, 0}}));
  }
  // No file, or a folder in its place.
  for (const std::string& path : {dir_.File("missing.vfb"), dir_.path()}) {
    Same(Upgrade(path), E_FAIL);
    Same(Handler()->firmwareResult(), -1);
    False(Erased());
  }
  // The build number is not compared.
  const std::string path = dir_.File("build.vfb");
  WriteAll(path, MakeImageFile(image, [] {
             ImageFields x;
             x.build = 99;
             return x;
           }()));
  Same(Upgrade(path), S_OK);
}

TEST_F(FirmwareTest, WriteFaultAfterTheEraseThenASecondUpgrade) {
  const std::vector<uint8_t> image = Pattern(5000, 4);
  const std::string path = dir_.File("image.vfb");
  WriteAll(path, MakeImageFile(image));
  sim_.device->InjectFault(SimOp::kFlashWrite, static_cast<HRESULT>(0x8007001F),
                           5);
  Progress progress;
  ASSERT_EQ(Upgrade(path, &progress), E_FAIL);
  Same(Handler()->firmwareResult(), -6);
  Same(progress.Stages(), (std::vector<int>{2, 3, 5}));
  True(Erased());
  std::vector<uint8_t> want = image;
  want.resize(0x20000, 0xFF);
  False(sim_.device->Flash() == want);

  sim_.device->ClearFaults();
  ASSERT_EQ(Upgrade(path), S_OK);
  True(sim_.device->Flash() == want);
}

// Each failure from the erase on: its result and the stages reported. The
// device answers every write of a worn cell as done; only the read-back
// finds it.
TEST_F(FirmwareTest, FailuresFromTheEraseOn) {
  const std::vector<uint8_t> image = Pattern(5000, 4);
  const std::string path = dir_.File("image.vfb");
  WriteAll(path, MakeImageFile(image));
  const std::vector<uint8_t> before = FlashWithImage(4000, 5);
  const struct {
    const char* name;
    std::function<void(SimDevice&)> breakIt;
    int32_t result;
    std::vector<int> stages;
    bool flashKept;
  } cases[] = {
      {"erase fails",
       [](SimDevice& d) {
         d.InjectFault(SimOp::kFlashErase, static_cast<HRESULT>(0x8007001F));
       },
       -5,
       {2, 5},
       true},
      {"a write fails",
       [](SimDevice& d) {
         d.InjectFault(SimOp::kFlashWrite, static_cast<HRESULT>(0x8007001F), 3);
       },
       -6,
       {2, 3, 5},
       false},
      {"a worn cell",
       [&](SimDevice& d) { d.SetWornFlashCell(3000, image[3000] ^ 0x5A); },
       -8,
       {2, 3, 4, 5},
       false},
      {"the read-back fails",
       [](SimDevice& d) {
         d.InjectFault(SimOp::kFlashRead, static_cast<HRESULT>(0x8007001F), 2);
       },
       -8,
       {2, 3, 4, 5},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim_.device->ClearFaults();
    SetUpDevice(16, 0x20000, before);
    c.breakIt(*sim_.device);
    Progress progress;
    Same(Upgrade(path, &progress), E_FAIL);
    Same(Handler()->firmwareResult(), c.result);
    Same(progress.Stages(), c.stages);
    std::vector<uint8_t> kept = before;
    kept.resize(0x20000, 0xFF);
    Same(sim_.device->Flash() == kept, c.flashKept);
  }
}

// The file is read once: what was checked is what is written, even when
// the file changes on disk while the flash is erased.
TEST_F(FirmwareTest, FileChangedAfterTheCheckIsNotRead) {
  const std::vector<uint8_t> first = Pattern(4000, 1);
  const std::vector<uint8_t> second = Pattern(4000, 2);
  const std::string path = dir_.File("swap.vfb");
  WriteAll(path, MakeImageFile(first));
  Progress progress;
  progress.onReport = [&](int stage, int) {
    if (stage == 2) WriteAll(path, MakeImageFile(second));
  };
  ASSERT_EQ(Upgrade(path, &progress), S_OK);
  std::vector<uint8_t> want = first;
  want.resize(0x20000, 0xFF);
  True(sim_.device->Flash() == want);
}

// The index of the first report that goes back in stage, or in percent
// within its stage; 0 when none does.
size_t FirstOutOfOrder(const std::vector<std::pair<int, int>>& reports) {
  for (size_t i = 1; i < reports.size(); ++i) {
    if (reports[i].first < reports[i - 1].first) return i;
    if (reports[i].first == reports[i - 1].first &&
        reports[i].second < reports[i - 1].second) {
      return i;
    }
  }
  return 0;
}

std::vector<int> PercentsOfStage(
    const std::vector<std::pair<int, int>>& reports, int stage) {
  std::vector<int> percents;
  for (const auto& r : reports) {
    if (r.first == stage) percents.push_back(r.second);
  }
  return percents;
}

// Each stage change is reported with percent 0, the end too: the last
// block's report of a stage is the one that says 100.
TEST_F(FirmwareTest, ProgressIsMonotonicAndEachStageStartsAtZero) {
  const std::string path = dir_.File("progress.vfb");
  SetUpDevice(16, 0x20000, FlashWithImage(1000, 2));
  // 1000 bytes: blocks of 256, 512, 768 and 1000 bytes: 25, 51, 76, 100.
  const std::vector<int> blocks = {0, 25, 51, 76, 100};
  for (bool upgrade : {false, true}) {
    SCOPED_TRACE(upgrade ? "upgrade" : "backup");
    Progress progress;
    ASSERT_EQ(upgrade ? Upgrade(path, &progress) : Backup(path, &progress),
              S_OK);
    const auto reports = progress.Reports();
    ASSERT_FALSE(reports.empty());
    Same(FirstOutOfOrder(reports), 0u);
    Same(reports.back(), std::make_pair(6, 0));
    for (size_t i = 0; i < reports.size(); ++i) {
      if (i == 0 || reports[i].first != reports[i - 1].first)
        Same(reports[i].second, 0);
    }
    const std::vector<int> stages =
        upgrade ? std::vector<int>{2, 3, 4, 6} : std::vector<int>{1, 6};
    Same(progress.Stages(), stages);
    for (int stage : upgrade ? std::vector<int>{3, 4} : std::vector<int>{1}) {
      Same(PercentsOfStage(reports, stage), blocks);
    }
  }
}

// Each worker allocates one buffer: a backup its file (header and image),
// an upgrade the file it reads plus one byte. When that allocation fails
// the worker ends as on a machine out of memory: a backup with -2 and no
// report (the finish answers E_FAIL), an upgrade with stage 5 and -3
// before the flash is touched. A limit of exactly that one buffer is
// enough, so nothing else as large is allocated.
TEST_F(FirmwareTest, OutOfMemory) {
  const uint32_t length = 3000;
  const std::string backupPath = dir_.File("memory-backup.vfb");
  const std::string upgradePath = dir_.File("memory-upgrade.vfb");
  const std::vector<uint8_t> upgradeFile = MakeImageFile(Pattern(length, 9));
  WriteAll(upgradePath, upgradeFile);
  const size_t backupBuffer = 36 + length;
  const size_t upgradeBuffer = upgradeFile.size() + 1;
  const struct {
    const char* name;
    bool upgrade;
    size_t limit;
    HRESULT finish;
    int32_t result;
    std::vector<int> stages;
  } cases[] = {
      {"backup, nothing to be had", false, 0, E_FAIL, -2, {}},
      {"backup, one byte short", false, backupBuffer - 1, E_FAIL, -2, {}},
      {"backup, just enough", false, backupBuffer, S_OK, 0, {1, 6}},
      {"upgrade, nothing to be had", true, 0, E_FAIL, -3, {5}},
      {"upgrade, one byte short", true, upgradeBuffer - 1, E_FAIL, -3, {5}},
      {"upgrade, just enough", true, upgradeBuffer, S_OK, 0, {2, 3, 4, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> flash = FlashWithImage(length, 4);
    SetUpDevice(16, 0x20000, flash);
    sim_.device->ClearWrites();
    unlink(backupPath.c_str());
    Handler()->SetFirmwareBufferLimitForTest(c.limit);
    Progress progress;
    Same(c.upgrade ? Upgrade(upgradePath, &progress)
                   : Backup(backupPath, &progress),
         c.finish);
    Handler()->SetFirmwareBufferLimitForTest(SIZE_MAX);
    Same(Handler()->firmwareResult(), c.result);
    Same(progress.Stages(), c.stages);
    if (c.upgrade) {
      Same(Erased(), c.result == 0);
    } else {
      Same(Exists(backupPath), c.result == 0);
    }
  }
}

// A cancel asked for while writing or while verifying: erasing and writing
// run whole (a half-written flash helps nobody), the read-back stops.
TEST_F(FirmwareTest, CancelMidUpgrade) {
  const std::vector<uint8_t> image = Pattern(20000, 6);
  const std::string path = dir_.File("cancel.vfb");
  WriteAll(path, MakeImageFile(image));
  std::vector<uint8_t> want = image;
  want.resize(0x20000, 0xFF);
  for (int cancelStage : {3, 4}) {
    SCOPED_TRACE(cancelStage);
    sim_.device->SetFlash(std::vector<uint8_t>(0x20000, 0x00));
    Progress progress;
    // The cancel FinishFirmwareOperations asks for, asked for from the
    // first block report of the stage.
    progress.onReport = [this, cancelStage](int stage, int percent) {
      if (stage == cancelStage && percent > 0)
        Handler()->RequestFirmwareCancel();
    };
    ASSERT_EQ(VQP_UpgradeFirmware(sim_.handle, Wide(path).c_str(),
                                  &Progress::Callback, &progress),
              S_OK);
    Same(VQP_FinishFirmwareOperations(sim_.handle, 1), E_FAIL);
    Same(Handler()->firmwareResult(), -8);
    Same(progress.Stages(), (std::vector<int>{2, 3, 4, 5}));
    True(sim_.device->Flash() == want);
  }
}

TEST_F(FirmwareTest, CancelledBackupWritesNoFile) {
  SetUpDevice(16, 0x20000, FlashWithImage(20000, 8));
  const std::string path = dir_.File("cancelled.vfb");
  Progress progress;
  progress.onReport = [this](int stage, int percent) {
    if (stage == 1 && percent > 0) Handler()->RequestFirmwareCancel();
  };
  ASSERT_EQ(VQP_BackupFirmware(sim_.handle, Wide(path).c_str(),
                               &Progress::Callback, &progress),
            S_OK);
  Same(VQP_FinishFirmwareOperations(sim_.handle, 1), E_FAIL);
  Same(Handler()->firmwareResult(), -3);
  False(Exists(path));
}

TEST_F(FirmwareTest, StartsAndFinishes) {
  const std::string path = dir_.File("twice.vfb");
  // Nothing started: nothing to join, and no success.
  Same(VQP_FinishFirmwareOperations(sim_.handle, 0), E_FAIL);
  Same(VQP_FinishFirmwareOperations(sim_.handle, 1), E_FAIL);

  SetUpDevice(16, 0x20000, FlashWithImage(2000, 1));
  ASSERT_EQ(
      VQP_BackupFirmware(sim_.handle, Wide(path).c_str(), nullptr, nullptr),
      S_OK);
  // A second start before the finish is refused, whatever the first did.
  Same(VQP_BackupFirmware(sim_.handle, Wide(path).c_str(), nullptr, nullptr),
       E_FAIL);
  Same(VQP_UpgradeFirmware(sim_.handle, Wide(path).c_str(), nullptr, nullptr),
       E_FAIL);
  Same(VQP_FinishFirmwareOperations(sim_.handle, 0), S_OK);
  Same(VQP_FinishFirmwareOperations(sim_.handle, 0), E_FAIL);
  Same(VQP_UpgradeFirmware(sim_.handle, nullptr, nullptr, nullptr),
       E_INVALIDARG);

  // A flash code outside the table, or a failing device, cannot start.
  VQP_DEVICE_INFO info = sim_.device->DeviceInfo();
  info.flashCode = 17;
  sim_.device->SetDeviceInfo(info);
  Same(VQP_BackupFirmware(sim_.handle, Wide(path).c_str(), nullptr, nullptr),
       E_FAIL);
  info.flashCode = 16;
  sim_.device->SetDeviceInfo(info);
  sim_.device->InjectFault(SimOp::kHardwareVersion, E_UNEXPECTED);
  Same(VQP_BackupFirmware(sim_.handle, Wide(path).c_str(), nullptr, nullptr),
       E_FAIL);
  sim_.device->ClearFaults();
  Same(VQP_BackupFirmware(sim_.handle, Wide(path).c_str(), nullptr, nullptr),
       S_OK);
  Same(VQP_FinishFirmwareOperations(sim_.handle, 0), S_OK);
}

// The families whose device information states no flash code cannot
// start: the PCIe family's record has none and the HID family offers only
// the serial number.
TEST(FirmwareFamiliesTest, NoFlashCodeNoOperation) {
  testing_support::TempDir dir;
  for (SimFamily family : {SimFamily::kOrdalis, SimFamily::kUsbHid}) {
    SimHandle sim(family);
    ASSERT_NE(sim.Open(), nullptr);
    const std::wstring path = Wide(dir.File("x.vfb"));
    Same(VQP_BackupFirmware(sim.handle, path.c_str(), nullptr, nullptr),
         E_FAIL);
    Same(VQP_UpgradeFirmware(sim.handle, path.c_str(), nullptr, nullptr),
         E_FAIL);
    Same(VQP_FinishFirmwareOperations(sim.handle, 0), E_FAIL);
  }
}

// Closing the handle while its worker reads: the close cancels, waits, and
// whatever happened the path holds no part of an image.
TEST(FirmwareCloseTest, CloseWhileTheWorkerRuns) {
  testing_support::TempDir dir;
  SimHandle sim(SimFamily::kHd);
  VQP_DEVICE_INFO info = sim.device->DeviceInfo();
  info.flashCode = 64;  // the whole 4 MB flash is read
  sim.device->SetDeviceInfo(info);
  std::vector<uint8_t> flash = Pattern(0x400000, 3);
  sim.device->SetFlash(flash);
  ASSERT_NE(sim.Open(), nullptr);

  port::Mutex mutex;
  port::CondVar cond(&mutex);
  bool reading = false, release = false;
  Progress progress;
  progress.onReport = [&](int stage, int percent) {
    if (stage != 1 || percent == 0) return;
    port::MutexLock lock(mutex);
    if (reading) return;
    reading = true;
    cond.SignalAll();
    while (!release) cond.Wait();
  };
  const std::string path = dir.File("closed.vfb");
  ASSERT_EQ(VQP_BackupFirmware(sim.handle, Wide(path).c_str(),
                               &Progress::Callback, &progress),
            S_OK);
  {
    port::MutexLock lock(mutex);
    while (!reading) cond.Wait();
  }
  std::atomic<bool> closing{false};
  VQP_PROPERTY_HANDLE handle = sim.handle;
  sim.handle = nullptr;
  std::thread closer([&] {
    closing = true;
    VQP_ClosePropertyHandle(handle);
  });
  while (!closing) std::this_thread::yield();
  {
    port::MutexLock lock(mutex);
    release = true;
    cond.SignalAll();
  }
  closer.join();
  if (Exists(path)) {
    Same(ReadAll(path).size(), 36u + flash.size());
  }
  const auto stages = progress.Stages();
  ASSERT_FALSE(stages.empty());
  True(stages.back() == 5 || stages.back() == 6);
}

}  // namespace
