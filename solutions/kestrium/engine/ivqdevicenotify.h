// The engine's observer interface. The user interface registers its main
// window and tabs with VQDevice::AddNotify; the engine calls them on the
// thread named beside each operation. Operations that run on an engine
// thread (9, 10, 11) must not touch widgets: they only queue work for the
// GUI thread. The engine never deletes an observer.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_IVQDEVICENOTIFY_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_IVQDEVICENOTIFY_H_

#include <QString>

class IVQDeviceNotify {
 public:
  // 0, GUI thread: a recording started; fileName has no folder and is
  // empty when no file is recorded (RTMP only).
  virtual void OnRecordStarted(QString fileName) { (void)fileName; }
  // 1, the thread that stopped the recording (GUI).
  virtual void OnRecordStopped() {}
  // 2: never raised by the engine.
  virtual void OnRecordStopping() {}
  // 3, GUI thread: a snapshot was written; fileName has no folder.
  virtual void OnSnapshotTaken(QString fileName) { (void)fileName; }
  // 4, GUI thread: the audio input index now in use, -1 for none.
  virtual void OnAudioDeviceSelected(int index) { (void)index; }
  // 5, GUI thread: the display name of the open video device.
  virtual void OnVideoDeviceName(QString name) { (void)name; }
  // 6, GUI thread: true when there is no live picture (show the logo).
  virtual void OnSetUnPreview(bool unPreview) { (void)unPreview; }
  // 7, GUI thread: may a stream start? Asked in registration order, the
  // first false ends the question. fromUi is false when the engine asks.
  virtual bool OnQueryStartStream(bool fromUi) {
    (void)fromUi;
    return true;
  }
  // 8, GUI thread: the capture format changed.
  virtual void OnVideoFormatChanged() {}
  // 9, capture or audio thread: a DeviceError code.
  virtual void OnDeviceError(int error) { (void)error; }
  // 10, audio thread: an audio input was replaced by its reopened twin;
  // answering true promises to close handle later on the GUI thread with
  // VQDevice::CloseAudioHandle. handle may be NULL.
  virtual bool OnCloseAudioHandle(void* handle) {
    (void)handle;
    return false;
  }
  // 11, capture thread: frames arrive but no renderer exists; answering
  // true promises to call VQDevice::CreateRenderer on the GUI thread.
  virtual bool OnRendererMissing() { return false; }

 protected:
  // Observers are never deleted through this interface.
  ~IVQDeviceNotify() = default;
};

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_IVQDEVICENOTIFY_H_
