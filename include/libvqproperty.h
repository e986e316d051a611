/* LibVQProperty: reads and sets properties of the maker's capture devices
 * (signal information, picture controls, EDID, serial numbers, firmware).
 *
 * Conventions
 *  1. A VQP_PROPERTY_HANDLE is opaque. It is made only by
 *     VQP_OpenPropertyHandle and freed only by VQP_ClosePropertyHandle,
 *     which ignores NULL. Closing releases every interface the handle holds.
 *  2. Results are 32-bit HRESULT-style codes: S_OK (0) for success, S_FALSE
 *     (1) for the "no" answer of the yes/no queries whose names begin with
 *     Is (their "yes" is S_OK), and negative failure codes. A failure code
 *     that the device returned is passed on unchanged.
 *  3. A NULL handle gives 0 from a VQP_ export and writes nothing (but
 *     E_INVALIDARG from VQP_BackupFirmware and VQP_UpgradeFirmware, so that
 *     no start reads as started); it gives E_INVALIDARG from a family
 *     export (VQPHD_, VQPCVBS_, VQPHID_), as does a handle of another
 *     device family.
 *  4. The library keeps no global state and takes no lock. Exports may be
 *     called from any thread, but calls on one handle must not overlap
 *     (except that a firmware operation runs beside its caller until
 *     VQP_FinishFirmwareOperations returns). Different handles are
 *     independent.
 *  5. Texts read from a device are always zero-terminated, never longer
 *     than their buffer, and cut at a UTF-8 (or UTF-16) character boundary.
 *  6. Device paths and file paths are wide texts. Narrow texts are UTF-8.
 *  7. Event handles are eventfd descriptors that the caller owns; the
 *     device writes to them when the event occurs.
 *
 * Device paths on Linux. A capture device path has the shape
 *   \\?\usb#vid_VVVV&pid_PPPP&mi_II#<port>&0&00II#{interface class guid}
 * where VVVV, PPPP and II are the USB vendor id, product id and interface
 * number in hexadecimal and <port> is the USB device's name under
 * /sys/bus/usb/devices (for example "1-1.4"). The HID interface of the same
 * device has the parent instance id USB\VID_VVVV&PID_PPPP&MI_JJ\<port>&0&00JJ,
 * so the two match when compared with the interface digits ignored.
 */
#ifndef KESTRIUM_INCLUDE_LIBVQPROPERTY_H_
#define KESTRIUM_INCLUDE_LIBVQPROPERTY_H_

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#define VQP_API __attribute__((visibility("default")))

#ifndef KESTRIUM_HRESULT_DEFINED
#define KESTRIUM_HRESULT_DEFINED
typedef int32_t HRESULT;
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ((HRESULT)0x80004001)
#define E_NOINTERFACE ((HRESULT)0x80004002)
#define E_POINTER ((HRESULT)0x80004003)
#define E_FAIL ((HRESULT)0x80004005)
#define E_UNEXPECTED ((HRESULT)0x8000FFFF)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define E_INVALIDARG ((HRESULT)0x80070057)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#endif

#ifdef __cplusplus
/* The capture filter's object, with QueryInterface by GUID
 * (property/ks/unknown.h). */
class IUnknown;
extern "C" {
#else
typedef struct IUnknown IUnknown;
#endif

typedef void* VQP_PROPERTY_HANDLE;

/* An eventfd descriptor owned by the caller. */
typedef int VQP_EVENT_HANDLE;

typedef enum VQP_DEVICE_TYPE {
  VQP_DEVICE_TYPE_NONE = 0,
  VQP_DEVICE_TYPE_CVBS = 1,
  VQP_DEVICE_TYPE_HD = 2,
  VQP_DEVICE_TYPE_USB_HID = 3,
  VQP_DEVICE_TYPE_ORDALIS = 4
} VQP_DEVICE_TYPE;

/* Index of a picture control in the ...VideoProcParam... exports. The
 * VQPHD_ exports also take VQP_VIDEO_PROC_COLOR_ENABLE. */
typedef enum VQP_VIDEO_PROC_PARAM {
  VQP_VIDEO_PROC_BRIGHTNESS = 0,
  VQP_VIDEO_PROC_CONTRAST = 1,
  VQP_VIDEO_PROC_HUE = 2,
  VQP_VIDEO_PROC_SATURATION = 3,
  VQP_VIDEO_PROC_COLOR_ENABLE = 4
} VQP_VIDEO_PROC_PARAM;

/* The driver's hardware-information answer (584 bytes). The meanings of
 * the texts and numbers are the driver's; the library passes them through.
 * Both texts are UTF-16 and always zero-terminated in what the library
 * hands out. */
typedef struct VQP_HARDWARE_INFO {
  char16_t text[256];
  char16_t text2[32];
  int32_t value;
  uint16_t word0;
  uint16_t word1;
} VQP_HARDWARE_INFO;

/* The 52-byte answer of the device-information method. Each text is meant
 * to be zero-terminated within its field; the library never relies on it. */
typedef struct VQP_DEVICE_INFO {
  int32_t value0;
  int32_t value4;
  int32_t build;
  uint8_t version;
  uint8_t flashCode;
  char name[9];
  char name2[4];
  char serial[25];
} VQP_DEVICE_INFO;

/* The first 128 bytes of the device's feature block. An id of 0xFFFF
 * marks an empty entry; values[i] belongs to ids[i]. */
typedef struct VQP_FEATURE_BLOCK {
  uint8_t reserved[18];
  uint16_t ids[11];
  uint32_t values[11][2];
} VQP_FEATURE_BLOCK;

/* Progress of a firmware operation: stage 1 reading, 2 erasing, 3 writing,
 * 4 verifying, 5 failed, 6 done. Called when a stage begins (percent 0;
 * done reports 100) and after each 256-byte block (percent of the bytes
 * done). Stages only go up and the percent only grows within a stage.
 * Runs on the firmware worker thread; it may not call the firmware exports
 * of its own handle. */
typedef void (*VQP_FIRMWARE_PROGRESS_CALLBACK)(int stage, int percent,
                                               void* user);

/* Serial numbers are handed out in a buffer of this many bytes: at most 63
 * bytes of text and the terminator. */
#define VQP_SERIAL_BUFFER_SIZE 64

#ifdef __cplusplus
static_assert(sizeof(HRESULT) == 4, "HRESULT is 32 bits");
static_assert(sizeof(VQP_HARDWARE_INFO) == 584, "VQP_HARDWARE_INFO size");
static_assert(offsetof(VQP_HARDWARE_INFO, text2) == 512, "text2 offset");
static_assert(offsetof(VQP_HARDWARE_INFO, value) == 576, "value offset");
static_assert(offsetof(VQP_HARDWARE_INFO, word1) == 582, "word1 offset");
static_assert(sizeof(VQP_DEVICE_INFO) == 52, "VQP_DEVICE_INFO size");
static_assert(offsetof(VQP_DEVICE_INFO, version) == 12, "version offset");
static_assert(offsetof(VQP_DEVICE_INFO, name) == 14, "name offset");
static_assert(offsetof(VQP_DEVICE_INFO, name2) == 23, "name2 offset");
static_assert(offsetof(VQP_DEVICE_INFO, serial) == 27, "serial offset");
static_assert(sizeof(VQP_FEATURE_BLOCK) == 128, "VQP_FEATURE_BLOCK size");
static_assert(offsetof(VQP_FEATURE_BLOCK, ids) == 18, "ids offset");
static_assert(offsetof(VQP_FEATURE_BLOCK, values) == 40, "values offset");
#endif

/* ---- General exports ---------------------------------------------------- */

/* Opens a property handle on a capture filter. filter must not be NULL; it
 * is not taken over (the handle holds references of its own, so the caller
 * may release its reference while the handle is open). devicePath is the
 * capture device path (see above), used to find a USB HID interface.
 * Returns NULL when the filter has no property interface, is of none of
 * the device families, or memory runs out; no reference is then held. */
VQP_API VQP_PROPERTY_HANDLE VQP_OpenPropertyHandle(IUnknown* filter,
                                                   const wchar_t* devicePath);

/* Destroys the handle: releases the filter interfaces, closes the HID
 * device, unregisters events. A firmware operation still running is
 * cancelled as VQP_FinishFirmwareOperations (handle, 1) would and waited
 * for before the handle goes; ending it with that call first is still the
 * way to learn how it ended. NULL is ignored. */
VQP_API void VQP_ClosePropertyHandle(VQP_PROPERTY_HANDLE handle);

/* The device family of the handle; VQP_DEVICE_TYPE_NONE for NULL. */
VQP_API VQP_DEVICE_TYPE VQP_GetDeviceType(VQP_PROPERTY_HANDLE handle);

/* Fills *info with the driver's hardware information. E_POINTER when info
 * is NULL; the device's failure code when the read fails. */
VQP_API HRESULT VQP_GetHardwareInfo(VQP_PROPERTY_HANDLE handle,
                                    VQP_HARDWARE_INFO* info);

/* Firmware version and build, and (when hardwareVersion is not NULL) the
 * low byte of the hardware version. Any pointer may be NULL. Returns the
 * code of the failing step, else S_OK. A USB HID handle gives E_FAIL when
 * version or build is asked for. */
VQP_API HRESULT VQP_GetFirmwareVerInfo(VQP_PROPERTY_HANDLE handle,
                                       char* version, int* build,
                                       char* hardwareVersion);

/* As VQP_GetFirmwareVerInfo, and value4 of the device information. */
VQP_API HRESULT VQP_GetFirmwareVerInfoEx(VQP_PROPERTY_HANDLE handle,
                                         char* version, int* build, int* value4,
                                         char* hardwareVersion);

/* Writes the device's serial number as a zero-terminated UTF-8 text into
 * serial, which must hold VQP_SERIAL_BUFFER_SIZE (64) bytes: at most 63
 * bytes of text, cut at a character boundary. */
VQP_API HRESULT VQP_GetSerialNo(VQP_PROPERTY_HANDLE handle, char* serial);

/* Looks featureId up in the device's feature block and writes its two
 * values to value[0] and value[1]. E_FAIL when the block cannot be read or
 * holds no such feature; the first matching entry wins. */
VQP_API HRESULT VQP_GetFeatureData(VQP_PROPERTY_HANDLE handle,
                                   uint16_t featureId, uint32_t value[2]);

/* Starts copying the device's flash into a firmware image file at path on
 * a worker thread; the callback (may be NULL) reports progress there. S_OK
 * when the worker started; E_FAIL when an operation was started and not
 * finished, or the device cannot tell its flash (the PCIe and USB HID
 * families cannot); E_INVALIDARG for a NULL handle or a NULL or empty
 * path. The file is
 * written under a temporary name and renamed: a failed backup leaves an
 * earlier file at path as it was. */
VQP_API HRESULT VQP_BackupFirmware(VQP_PROPERTY_HANDLE handle,
                                   const wchar_t* path,
                                   VQP_FIRMWARE_PROGRESS_CALLBACK callback,
                                   void* user);

/* Starts writing the firmware image file at path into the device's flash,
 * with a read-back check, on a worker thread. As VQP_BackupFirmware. The
 * file is read once; it must be for this device (name, firmware and
 * hardware version), hold an image of 1 byte up to the flash's size and
 * match its byte sum, or the flash is not touched. The byte sum finds a
 * damaged file; it is no proof of where the image came from. A failure
 * after the erase leaves the flash erased or partly written: a second
 * upgrade from a good file restores it. */
VQP_API HRESULT VQP_UpgradeFirmware(VQP_PROPERTY_HANDLE handle,
                                    const wchar_t* path,
                                    VQP_FIRMWARE_PROGRESS_CALLBACK callback,
                                    void* user);

/* Asks a running firmware operation to stop when cancel is not 0 (a
 * backup or a read-back check stops at its next flash read; erasing and
 * writing run to their end), waits for it and returns S_OK when it
 * finished successfully, else E_FAIL (also when no operation was
 * started). Closing the handle does the same with a cancel. */
VQP_API HRESULT VQP_FinishFirmwareOperations(VQP_PROPERTY_HANDLE handle,
                                             int cancel);

/* ---- HD family (VQP_DEVICE_TYPE_HD and VQP_DEVICE_TYPE_ORDALIS) ---------
 * Each gives E_INVALIDARG for a NULL handle or another family; otherwise
 * the result of the device operation. The sampling operations need input
 * type 1 (else E_UNEXPECTED). Every output pointer may be NULL. */

VQP_API HRESULT VQPHD_IsAutoDetectInputType(VQP_PROPERTY_HANDLE handle);
VQP_API HRESULT VQPHD_SetAutoDetectInputType(VQP_PROPERTY_HANDLE handle,
                                             int enable);
VQP_API HRESULT VQPHD_GetSupportedInputTypes(VQP_PROPERTY_HANDLE handle,
                                             int* mask);
VQP_API HRESULT VQPHD_GetInputType(VQP_PROPERTY_HANDLE handle, int* type);
/* The PCIe family takes types 0 to 5 only (E_INVALIDARG otherwise) and
 * E_FAIL for a type the device does not offer. */
VQP_API HRESULT VQPHD_SetInputType(VQP_PROPERTY_HANDLE handle, int type);
VQP_API HRESULT VQPHD_IsSignalPresent(VQP_PROPERTY_HANDLE handle);
VQP_API HRESULT VQPHD_IsSignalProgressive(VQP_PROPERTY_HANDLE handle);
VQP_API HRESULT VQPHD_IsSignalChanged(VQP_PROPERTY_HANDLE handle);
VQP_API HRESULT VQPHD_GetSignalFormat(VQP_PROPERTY_HANDLE handle, int* width,
                                      int* height, int* frameDuration);
VQP_API HRESULT VQPHD_GetScaleType(VQP_PROPERTY_HANDLE handle, int* type);
VQP_API HRESULT VQPHD_SetScaleType(VQP_PROPERTY_HANDLE handle, int type);
VQP_API HRESULT VQPHD_GetDeinterlaceType(VQP_PROPERTY_HANDLE handle, int* type);
VQP_API HRESULT VQPHD_SetDeinterlaceType(VQP_PROPERTY_HANDLE handle, int type);
VQP_API HRESULT VQPHD_GetFlipMode(VQP_PROPERTY_HANDLE handle, int* horizontal,
                                  int* vertical);
VQP_API HRESULT VQPHD_SetFlipMode(VQP_PROPERTY_HANDLE handle, int horizontal,
                                  int vertical);
VQP_API HRESULT VQPHD_GetRGBComponentProcParam(VQP_PROPERTY_HANDLE handle,
                                               int* p1, int* p2, int* p3,
                                               int* p4, int* p5, int* p6);
VQP_API HRESULT VQPHD_SetRGBComponentProcParam(VQP_PROPERTY_HANDLE handle,
                                               int p1, int p2, int p3, int p4,
                                               int p5, int p6);
VQP_API HRESULT VQPHD_GetSamplingPhaseRange(VQP_PROPERTY_HANDLE handle,
                                            char* minimum, char* maximum,
                                            char* defaultValue);
VQP_API HRESULT VQPHD_GetSamplingPhase(VQP_PROPERTY_HANDLE handle, char* phase);
VQP_API HRESULT VQPHD_SetSamplingPhase(VQP_PROPERTY_HANDLE handle,
                                       int automatic, int phase);
/* E_UNEXPECTED when the device reports a divisor of 0 for the limit. */
VQP_API HRESULT VQPHD_GetSamplingCountRange(VQP_PROPERTY_HANDLE handle,
                                            int* minimum, int* maximum,
                                            int* defaultValue);
VQP_API HRESULT VQPHD_GetSamplingCount(VQP_PROPERTY_HANDLE handle, int* count);
VQP_API HRESULT VQPHD_SetSamplingCount(VQP_PROPERTY_HANDLE handle, int count);
VQP_API HRESULT VQPHD_GetDefClip(VQP_PROPERTY_HANDLE handle, int* x, int* y,
                                 int* width, int* height);
VQP_API HRESULT VQPHD_GetClip(VQP_PROPERTY_HANDLE handle, int* x, int* y,
                              int* width, int* height);
VQP_API HRESULT VQPHD_SetClip(VQP_PROPERTY_HANDLE handle, int x, int y,
                              int width, int height);
VQP_API HRESULT VQPHD_IsHDMIPropertySupported(VQP_PROPERTY_HANDLE handle);
/* buffer holds 72 bytes. */
VQP_API HRESULT VQPHD_GetHDMIInfoFrame(VQP_PROPERTY_HANDLE handle, int type,
                                       unsigned char* buffer);
/* aksv holds 5 bytes. */
VQP_API HRESULT VQPHD_GetAKSV(VQP_PROPERTY_HANDLE handle, unsigned char* aksv);
/* block holds 647 bytes. */
VQP_API HRESULT VQPHD_SetRepeaterMode(VQP_PROPERTY_HANDLE handle,
                                      const unsigned char* block);
/* length 0 to 256; any other length gives E_INVALIDARG and reaches no
 * device. */
VQP_API HRESULT VQPHD_SetEDID(VQP_PROPERTY_HANDLE handle,
                              const unsigned char* data, int length);
/* data NULL: *length receives the EDID length. Otherwise *length is the
 * capacity of data; a smaller one gives E_INVALIDARG with the length in
 * *length. A length outside 0 to 256 from the device gives E_INVALIDARG:
 * nothing is copied and *length is left as it was. After a copy the HD
 * family leaves *length as it was; the PCIe family sets it to the length
 * copied. */
VQP_API HRESULT VQPHD_GetEDID(VQP_PROPERTY_HANDLE handle, unsigned char* data,
                              int* length);
/* Picture controls, index 0 to 4 (VQP_VIDEO_PROC_PARAM). The range gives
 * E_NOTIMPL when the device offers only automatic control (the values are
 * written all the same). Without a picture-control interface: E_POINTER. */
VQP_API HRESULT VQPHD_GetVideoProcParamRange(VQP_PROPERTY_HANDLE handle,
                                             int index, int32_t* minimum,
                                             int32_t* maximum,
                                             int32_t* defaultValue);
VQP_API HRESULT VQPHD_GetVideoProcParam(VQP_PROPERTY_HANDLE handle, int index,
                                        int32_t* value);
VQP_API HRESULT VQPHD_SetVideoProcParam(VQP_PROPERTY_HANDLE handle, int index,
                                        int32_t value);
/* Asks the device to signal event (an eventfd) when the event of the given
 * type occurs, once for each occurrence, until the handle is closed: the
 * close disables it before it returns. The descriptor stays the caller's
 * (the library never closes it). Without the device's method interface:
 * E_POINTER. */
VQP_API HRESULT VQPHD_EnableEventNotify(VQP_PROPERTY_HANDLE handle, int type,
                                        VQP_EVENT_HANDLE event);
VQP_API int32_t VQPHD_GetHDCPStatus(void* handle, int* status);
VQP_API int32_t VQPHD_SetHDCPContent(void* handle, int content);
VQP_API int32_t VQPHD_GetHDCPContent(void* handle, int* content);

/* ---- CVBS family (VQP_DEVICE_TYPE_CVBS) ---------------------------------
 * E_INVALIDARG for a NULL handle or another family. */

VQP_API HRESULT VQPCVBS_IsSignalPresent(VQP_PROPERTY_HANDLE handle);
VQP_API HRESULT VQPCVBS_IsSignalChanged(VQP_PROPERTY_HANDLE handle);
VQP_API HRESULT VQPCVBS_GetSignalFormat(VQP_PROPERTY_HANDLE handle, int* width,
                                        int* height, int* frameDuration);
VQP_API HRESULT VQPCVBS_IsSquarePixelMode(VQP_PROPERTY_HANDLE handle);
VQP_API HRESULT VQPCVBS_SetSquarePixelMode(VQP_PROPERTY_HANDLE handle,
                                           int enable);
VQP_API HRESULT VQPCVBS_GetClip(VQP_PROPERTY_HANDLE handle, int* left, int* top,
                                int* width, int* height);
VQP_API HRESULT VQPCVBS_SetClip(VQP_PROPERTY_HANDLE handle, int left, int top,
                                int width, int height);
VQP_API HRESULT VQPCVBS_GetScaleType(VQP_PROPERTY_HANDLE handle, int* type);
VQP_API HRESULT VQPCVBS_SetScaleType(VQP_PROPERTY_HANDLE handle, int type);
VQP_API HRESULT VQPCVBS_GetDeinterlaceType(VQP_PROPERTY_HANDLE handle,
                                           int* type);
VQP_API HRESULT VQPCVBS_SetDeinterlaceType(VQP_PROPERTY_HANDLE handle,
                                           int type);
/* Picture controls, index 0 to 3. */
VQP_API HRESULT VQPCVBS_GetVideoProcParamRange(VQP_PROPERTY_HANDLE handle,
                                               int index, int32_t* minimum,
                                               int32_t* maximum,
                                               int32_t* defaultValue);
VQP_API HRESULT VQPCVBS_GetVideoProcParam(VQP_PROPERTY_HANDLE handle, int index,
                                          int32_t* value);
VQP_API HRESULT VQPCVBS_SetVideoProcParam(VQP_PROPERTY_HANDLE handle, int index,
                                          int32_t value);

/* ---- USB HID family (VQP_DEVICE_TYPE_USB_HID) ---------------------------
 * E_INVALIDARG for a NULL handle or another family. The signal is read from
 * the device's HID input reports on the calling thread; a report that
 * cannot be read counts as no signal (S_FALSE), and GetSignalFormat then
 * gives E_FAIL. */

VQP_API HRESULT VQPHID_IsSignalPresent(VQP_PROPERTY_HANDLE handle);
VQP_API HRESULT VQPHID_IsSignalChanged(VQP_PROPERTY_HANDLE handle);
VQP_API HRESULT VQPHID_IsSignalProgressive(VQP_PROPERTY_HANDLE handle);
VQP_API HRESULT VQPHID_GetSignalFormat(VQP_PROPERTY_HANDLE handle, int* width,
                                       int* height, int* frameDuration);
/* Picture controls, index 0 to 3. */
VQP_API HRESULT VQPHID_GetVideoProcParamRange(VQP_PROPERTY_HANDLE handle,
                                              int index, int32_t* minimum,
                                              int32_t* maximum,
                                              int32_t* defaultValue);
VQP_API HRESULT VQPHID_GetVideoProcParam(VQP_PROPERTY_HANDLE handle, int index,
                                         int32_t* value);
VQP_API HRESULT VQPHID_SetVideoProcParam(VQP_PROPERTY_HANDLE handle, int index,
                                         int32_t value);

#ifdef __cplusplus
}
#endif

#endif /* KESTRIUM_INCLUDE_LIBVQPROPERTY_H_ */
