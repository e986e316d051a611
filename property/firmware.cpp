// Firmware backup and upgrade: the flash copied into an image file, or an
// image file written into the flash and read back, each on a worker
// thread of the handler that reports its stage and progress.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>

#include "port/atomic_file.h"
#include "port/fd.h"
#include "port/file_util.h"
#include "port/log.h"
#include "property/firmware_image.h"
#include "property/ks/property_sets.h"
#include "property/property_handler.h"

namespace {

// Stages, as firmwareState and the progress callback carry them.
constexpr int32_t kIdle = 0;
constexpr int32_t kReading = 1;
constexpr int32_t kErasing = 2;
constexpr int32_t kWriting = 3;
constexpr int32_t kVerifying = 4;
constexpr int32_t kFailed = 5;
constexpr int32_t kDone = 6;

// Progress is reported after each block of this many bytes.
constexpr uint32_t kProgressBlock = 256;

// The worker's results.
constexpr int32_t kBackupNoMemory = -2;
constexpr int32_t kBackupReadFailed = -3;
constexpr int32_t kBackupWriteFailed = -4;
constexpr int32_t kUpgradeBadFile = -1;
constexpr int32_t kUpgradeOtherDevice = -2;
constexpr int32_t kUpgradeNoMemory = -3;
constexpr int32_t kUpgradeBadImage = -4;
constexpr int32_t kUpgradeEraseFailed = -5;
constexpr int32_t kUpgradeWriteFailed = -6;
constexpr int32_t kUpgradeVerifyFailed = -8;

bool AllErased(const uint8_t* bytes, uint32_t size) {
  return std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0xFF; });
}

}  // namespace

HRESULT CVQPropertyHandler::BackupFirmware(
    const wchar_t* path, VQP_FIRMWARE_PROGRESS_CALLBACK callback, void* user) {
  return StartFirmwareOperation(FirmwareStart::kBackup, path, callback, user);
}

HRESULT CVQPropertyHandler::UpgradeFirmware(
    const wchar_t* path, VQP_FIRMWARE_PROGRESS_CALLBACK callback, void* user) {
  return StartFirmwareOperation(FirmwareStart::kUpgrade, path, callback, user);
}

HRESULT CVQPropertyHandler::ReadFlashInformation() {
  firmwareVersion_ = 0;
  hardwareVersion_ = 0;
  flashCode_ = 0;
  firmwareBuild_ = 0;
  flashSize_ = 0;
  std::memset(deviceName_, 0, sizeof(deviceName_));
  HRESULT hr = GetHardwareVersion(&hardwareVersion_);
  if (FAILED(hr)) return hr;
  int32_t value0 = 0;
  vqp::DeviceInfoOut out;
  out.name = deviceName_;
  out.version = &firmwareVersion_;
  out.build = &firmwareBuild_;
  out.value0 = &value0;
  out.flashCode = &flashCode_;
  hr = GetDeviceInfo(out);
  if (FAILED(hr)) return hr;
  flashSize_ = vqp::FlashSizeOfCode(flashCode_);
  return flashSize_ != 0 ? S_OK : E_FAIL;
}

HRESULT CVQPropertyHandler::StartFirmwareOperation(
    FirmwareStart kind, const wchar_t* path,
    VQP_FIRMWARE_PROGRESS_CALLBACK callback, void* user) {
  if (!path || !*path) return E_INVALIDARG;
  if (firmwareState_ != kIdle || workerThread_.joinable()) return E_FAIL;
  firmwareState_ = kind == FirmwareStart::kBackup ? kReading : kErasing;
  if (FAILED(ReadFlashInformation())) {
    firmwareState_ = kIdle;
    return E_FAIL;
  }
  firmwarePath_ = port::WideToUtf8(path);
  progressCallback_ = callback;
  progressUser_ = user;
  cancelRequested_ = 0;
  firmwareResult_ = 0;
  try {
    workerThread_ = std::thread([this, kind] {
      firmwareResult_ =
          kind == FirmwareStart::kBackup ? BackupWorker() : UpgradeWorker();
    });
  } catch (const std::system_error&) {
    firmwareState_ = kIdle;
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CVQPropertyHandler::FinishFirmwareOperations(int cancel) {
  if (cancel) RequestFirmwareCancel();
  // Without a started worker there is nothing to wait for, and a thread
  // that was never started cannot be joined.
  if (!workerThread_.joinable()) {
    firmwareState_ = kIdle;
    return E_FAIL;
  }
  workerThread_.join();
  const int32_t ended = firmwareState_;
  firmwareState_ = kIdle;
  return ended == kDone ? S_OK : E_FAIL;
}

std::unique_ptr<uint8_t[]> CVQPropertyHandler::AllocateFirmwareBuffer(
    size_t size) const {
  if (size > firmwareBufferLimit_) return nullptr;
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size]);
}

// ---- progress ---------------------------------------------------------------

void CVQPropertyHandler::SetStage(int32_t stage) {
  firmwareState_ = stage;
  // Every stage change, done included, is reported with percent 0: the
  // last block's report has already said 100.
  if (progressCallback_) progressCallback_(stage, 0, progressUser_);
}

void CVQPropertyHandler::Report(int32_t stage, uint32_t done, uint32_t total) {
  if (!progressCallback_) return;
  const uint32_t percent =
      total == 0 ? 100 : static_cast<uint32_t>(uint64_t{done} * 100 / total);
  progressCallback_(stage, static_cast<int>(percent), progressUser_);
}

// ---- flash methods ----------------------------------------------------------

bool CVQPropertyHandler::ReadFlash(uint32_t offset, uint8_t* data,
                                   uint32_t length) {
  uint8_t block[ks::kFlashBlockSize];
  while (length > 0) {
    if (cancelRequested_) return false;
    const uint32_t piece = std::min(length, ks::kFlashDataMax);
    std::memset(block, 0, sizeof(block));
    vqp::WriteLe32(block, offset);
    vqp::WriteLe32(block + 4, piece);
    if (FAILED(CallMethod(ks::kDeviceInfoMethodSet, ks::kMethodFlashRead, block,
                          sizeof(block)))) {
      return false;
    }
    std::memcpy(data, block + ks::kFlashDataOffset, piece);
    offset += piece;
    data += piece;
    length -= piece;
  }
  return true;
}

bool CVQPropertyHandler::WriteFlash(uint32_t offset, const uint8_t* data,
                                    uint32_t length) {
  uint8_t block[ks::kFlashBlockSize];
  while (length > 0) {
    const uint32_t piece = std::min(length, ks::kFlashDataMax);
    std::memset(block, 0, sizeof(block));
    vqp::WriteLe32(block, offset);
    vqp::WriteLe32(block + 4, piece);
    std::memcpy(block + ks::kFlashDataOffset, data, piece);
    if (FAILED(CallMethod(ks::kDeviceInfoMethodSet, ks::kMethodFlashWrite,
                          block, sizeof(block)))) {
      return false;
    }
    offset += piece;
    data += piece;
    length -= piece;
  }
  return true;
}

bool CVQPropertyHandler::EraseFlash() {
  return SUCCEEDED(
      CallMethod(ks::kDeviceInfoMethodSet, ks::kMethodFlashErase, nullptr, 0));
}

// ---- backup -----------------------------------------------------------------

int32_t CVQPropertyHandler::BackupWorker() {
  const uint32_t length = vqp::DetectImageLength(
      flashCode_, flashSize_, [this](uint32_t offset, uint8_t* byte) {
        return ReadFlash(offset, byte, 1);
      });
  // The file is built in this one buffer, the header in front of the
  // image, so nothing is allocated once the flash has been read.
  const std::unique_ptr<uint8_t[]> file =
      AllocateFirmwareBuffer(vqp::kFirmwareHeaderSize + size_t{length});
  // No report: the state stays at reading and the finish answers E_FAIL.
  if (!file) return kBackupNoMemory;
  uint8_t* bytes = file.get() + vqp::kFirmwareHeaderSize;

  SetStage(kReading);
  uint32_t erasedTail = 0;
  for (uint32_t done = 0; done < length;) {
    const uint32_t block = std::min(kProgressBlock, length - done);
    if (!ReadFlash(done, bytes + done, block)) {
      SetStage(kFailed);
      return kBackupReadFailed;
    }
    // The trailing run of erased blocks is not kept.
    erasedTail = AllErased(bytes + done, block) ? erasedTail + block : 0;
    done += block;
    Report(kReading, done, length);
  }
  const uint32_t kept = length - erasedTail;
  // An empty image makes no file (an upgrade could not take it back).
  if (kept == 0) {
    SetStage(kFailed);
    return kBackupWriteFailed;
  }
  vqp::FirmwareHeader header;
  std::memcpy(header.name, deviceName_,
              std::min(sizeof(header.name), sizeof(deviceName_)));
  header.firmwareVersion = firmwareVersion_;
  header.hardwareVersion = hardwareVersion_;
  header.build = firmwareBuild_;
  vqp::WriteFirmwareHeader(header, bytes, kept, file.get());
  // A temporary file renamed over the target: a failed backup leaves an
  // earlier image at the path as it was.
  if (!port::WriteFileAtomically(firmwarePath_, file.get(),
                                 vqp::kFirmwareHeaderSize + size_t{kept})) {
    port::LogWarning("firmware backup: cannot write %s", firmwarePath_.c_str());
    SetStage(kFailed);
    return kBackupWriteFailed;
  }
  SetStage(kDone);
  return 0;
}

// ---- upgrade ----------------------------------------------------------------

int32_t CVQPropertyHandler::LoadUpgradeFile(std::unique_ptr<uint8_t[]>* file,
                                            size_t* size) {
  port::UniqueFd fd = port::OpenRegularFileForReading(firmwarePath_.c_str());
  if (!fd) return kUpgradeBadFile;
  struct stat st;
  if (fstat(fd.Get(), &st) != 0) return kUpgradeBadFile;
  // No file larger than a header and a whole flash can be an image for
  // this device: refused before anything is allocated for it.
  const uint64_t most = uint64_t{flashSize_} + vqp::kFirmwareHeaderSize;
  if (st.st_size < static_cast<off_t>(vqp::kFirmwareHeaderSize) ||
      static_cast<uint64_t>(st.st_size) > most) {
    return kUpgradeBadFile;
  }
  *size = static_cast<size_t>(st.st_size);
  // One more byte than the size asked for, in the same one allocation: a
  // file that grew since the stat shows as a size that no longer matches.
  *file = AllocateFirmwareBuffer(*size + 1);
  if (!*file) return kUpgradeNoMemory;
  const ssize_t got = port::ReadFull(fd.Get(), file->get(), *size + 1);
  if (got != st.st_size) return kUpgradeBadFile;
  return 0;
}

int32_t CVQPropertyHandler::UpgradeWorker() {
  std::unique_ptr<uint8_t[]> file;
  size_t fileSize = 0;
  int32_t result = LoadUpgradeFile(&file, &fileSize);
  if (result != 0) {
    SetStage(kFailed);
    return result;
  }
  vqp::FirmwareHeader header;
  const uint8_t* image = nullptr;
  const vqp::FirmwareFileCheck check =
      vqp::CheckFirmwareFile(file.get(), fileSize, flashSize_, &header, &image);
  if (check == vqp::FirmwareFileCheck::kMalformed ||
      check == vqp::FirmwareFileCheck::kBadLength) {
    SetStage(kFailed);
    return kUpgradeBadFile;
  }
  if (!vqp::FirmwareNameMatches(header.name, deviceName_,
                                sizeof(deviceName_)) ||
      header.firmwareVersion != firmwareVersion_ ||
      header.hardwareVersion != hardwareVersion_) {
    SetStage(kFailed);
    return kUpgradeOtherDevice;
  }
  if (check != vqp::FirmwareFileCheck::kOk) {
    SetStage(kFailed);
    return kUpgradeBadImage;
  }
  // Everything above is checked on the bytes that are written below.
  const uint32_t length = header.length;

  SetStage(kErasing);
  if (!EraseFlash()) {
    SetStage(kFailed);
    return kUpgradeEraseFailed;
  }
  SetStage(kWriting);
  for (uint32_t done = 0; done < length;) {
    const uint32_t block = std::min(kProgressBlock, length - done);
    if (!WriteFlash(done, image + done, block)) {
      SetStage(kFailed);
      return kUpgradeWriteFailed;
    }
    done += block;
    Report(kWriting, done, length);
  }
  SetStage(kVerifying);
  uint8_t readBack[kProgressBlock];
  for (uint32_t done = 0; done < length;) {
    const uint32_t block = std::min(kProgressBlock, length - done);
    if (!ReadFlash(done, readBack, block) ||
        std::memcmp(readBack, image + done, block) != 0) {
      SetStage(kFailed);
      return kUpgradeVerifyFailed;
    }
    done += block;
    Report(kVerifying, done, length);
  }
  SetStage(kDone);
  return 0;
}
