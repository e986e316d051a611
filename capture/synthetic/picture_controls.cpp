/*
 * Keeps the four picture amplifier settings behind one mutex: Set accepts a value only within that
 * property's range and with flags 1 or 2, Get copies one out, and Picture reads brightness and
 * contrast together under one lock.
 */
#include "synthetic/picture_controls.h"

namespace vqs {

PictureControls::PictureControls() {
  port::MutexLock lock(mutex_);
  // brightness, contrast, hue, saturation; flags 2 = manual
  amps_ = {{{0, 255, 1, 128, 2, 128, false},
            {0, 255, 1, 128, 2, 128, false},
            {-128, 127, 1, 0, 2, 0, false},
            {0, 255, 1, 128, 2, 128, false}}};
}

bool PictureControls::Get(int property, AmpValue* out) {
  if (property < 0 || property > 3) return false;
  port::MutexLock lock(mutex_);
  *out = amps_[property];
  return true;
}

bool PictureControls::Set(int property, int value, int flags) {
  if (property < 0 || property > 3) return false;
  port::MutexLock lock(mutex_);
  AmpValue& a = amps_[property];
  // A rejected value or flag leaves the stored setting unchanged.
  if (value < a.minimum || value > a.maximum || (flags != 1 && flags != 2))
    return false;
  a.value = value;
  a.flags = flags;
  return true;
}

void PictureControls::Picture(int* brightness, int* contrast) {
  port::MutexLock lock(mutex_);
  *brightness = amps_[kVQSAmpBrightness].value;
  *contrast = amps_[kVQSAmpContrast].value;
}

}  // namespace vqs
