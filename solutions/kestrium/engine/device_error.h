// Asynchronous failures of a running recording, the argument of
// IVQDeviceNotify::OnDeviceError.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_DEVICE_ERROR_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_DEVICE_ERROR_H_

enum DeviceError {
  DeviceErrorEncode = 1,  // the H.264 encoder refused a frame
  DeviceErrorWrite = 2,   // the MP4 muxer failed to write a sample
};

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_DEVICE_ERROR_H_
