#include "property/hidraw/hidraw_kernel.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>

#include <cstring>

#include "port/usb_device.h"

namespace vqp {

namespace {

class SystemKernel : public IHidrawKernel {
 public:
  port::UniqueFd Open(const std::string& nodePath) override {
    return port::OpenFd(nodePath.c_str(), O_RDWR);
  }

  bool GetRawInfo(int fd, HidrawInfo* info) override {
    hidraw_devinfo raw = {};
    if (port::RetryOnEintr([&] { return ::ioctl(fd, HIDIOCGRAWINFO, &raw); }) <
        0) {
      return false;
    }
    info->busType = raw.bustype;
    // The kernel hands the ids over as signed 16-bit fields.
    info->vendorId = static_cast<uint16_t>(raw.vendor);
    info->productId = static_cast<uint16_t>(raw.product);
    return true;
  }

  bool GetDescriptorSize(int fd, int* size) override {
    int value = 0;
    if (port::RetryOnEintr(
            [&] { return ::ioctl(fd, HIDIOCGRDESCSIZE, &value); }) < 0) {
      return false;
    }
    *size = value;
    return true;
  }

  bool GetUniq(int fd, std::string* uniq) override {
    char text[kHidrawUniqBytes + 1] = {};
    const int n = port::RetryOnEintr(
        [&] { return ::ioctl(fd, HIDIOCGRAWUNIQ(kHidrawUniqBytes), text); });
    if (n < 0) return false;
    // The kernel copies at most the buffer and need not terminate a text
    // that fills it; the spare byte above always does.
    uniq->assign(text, strnlen(text, kHidrawUniqBytes));
    return true;
  }

  bool GetInputReport(int fd, uint8_t* report, size_t length) override {
    return port::GetHidInputReport(fd, report, length);
  }
};

}  // namespace

std::shared_ptr<IHidrawKernel> SystemHidrawKernel() {
  return std::make_shared<SystemKernel>();
}

}  // namespace vqp
