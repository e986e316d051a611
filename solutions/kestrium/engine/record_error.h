// Why a recording or a snapshot could not start: the out-code of
// VQDevice::StartRecord and VQDevice::CreateSnapshot. The caller sets it to
// 0 first; the engine writes it only for these failures.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_RECORD_ERROR_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_RECORD_ERROR_H_

enum RecordError {
  RecordErrorDiskSpace = 3,  // not enough free space for this user
  RecordErrorFolder = 4,     // folder missing, not readable and writable,
                             // or the path is too long for the system
};

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_RECORD_ERROR_H_
