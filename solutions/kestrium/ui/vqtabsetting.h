// The Settings tab: every persistent option of a recording in four groups
// ("Video", "Audio", "Record", "RTMP Protocol"), each change written to the
// settings store at once (no Apply button), the storage-folder chooser
// with the free space of the folder's own file system, and a connection
// test for the RTMP address.
//
// The video size, frame rate, colour space and encoder lists follow the
// device and the H.264 back ends (capture_format_lists); a change of size,
// rate or colour restarts the capture with it at once. The other lists,
// boxes and edits write all the tab's keys together in one atomic write of
// the store.
//
// As an engine observer the tab disables its controls while a recording
// runs and checks the RTMP address before a stream starts. The address,
// which holds the stream key, is never logged.
//
// GUI thread only; the connection test blocks the GUI thread for at most
// its time-out (kConnectTimeoutMs) under a busy cursor.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_UI_VQTABSETTING_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_UI_VQTABSETTING_H_

#include <QString>
#include <QWidget>

#include "capture_format_lists.h"
#include "ivqdevicenotify.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;

class VQTabSetting : public QWidget, public IVQDeviceNotify {
  Q_OBJECT

 public:
  // The longest RTMP address taken; a longer one is refused, never cut
  // (a cut address can name another server or stream).
  static constexpr int kMaxRtmpUrlLength = 259;
  static constexpr unsigned kConnectTimeoutMs = 1000;

  // TheDevice and TheSettings must be set.
  explicit VQTabSetting(QWidget* parent = nullptr);

  QSize sizeHint() const override;

  // The tab container calls it each time the page becomes current: fills
  // the size, rate and colour lists from the open device and applies a
  // corrected format.
  void RefreshFormatLists();

  // An "rtmp://" address (any case) of letters, digits and - _ . ? & = : /
  // | only, at most kMaxRtmpUrlLength characters.
  static bool IsValidRtmpUrl(const QString& text);

  // "Disk free space: " and the bytes this user may write on the file
  // system of path (empty: the stored storage folder), or what keeps the
  // folder from being used.
  void UpdateDiskFreeLabel(const QString& path);

  // ---- IVQDeviceNotify ------------------------------------------------------
  void OnRecordStarted(QString fileName) override;
  void OnRecordStopped() override;
  bool OnQueryStartStream(bool fromUi) override;

 signals:
  // The storage folder changed.
  void signalSetFolder();

 public slots:
  void OnChkVideoPreview(int state);
  void OnChkBoxMonitorAudio(int state);
  void OnRecordCheckStateChanged(int state);
  void OnRtmpCheckStateChanged(int state);
  void OnBtnApply();
  void OnButtonChooseDir();
  void OnButtonConnect();
  void OnBtnApplyResolution(int index);
  void OnBtnApplyDuration(int index);
  void OnBtnApplyFormat(int index);
  void OnBtnApplyEncoder(int index);

 protected:
  // The free space is measured afresh each time the page is shown: other
  // programs and recordings change it meanwhile.
  void showEvent(QShowEvent* event) override;

 private:
  QGroupBox* CreateVideoGroup();
  QGroupBox* CreateAudioGroup();
  QGroupBox* CreateRecordGroup();
  QGroupBox* CreateRtmpGroup();
  // The group's picture on the left of its controls.
  QGroupBox* MakeGroup(const QString& title, const QString& picture,
                       QLayout* controls);
  void FillFixedLists();
  void ConnectWidgets();
  void SetControlsEnabled(bool on);

  capture_format_lists::StoredFormat ReadStoredFormat() const;
  void WriteVideoSize(const capture_format_lists::StoredFormat& f);
  void FillEncoderCombo();
  void FillVideoSizeCombo(int* changed);
  void FillFrameRateCombo(int* changed);
  void FillColorSpaceCombo(int* changed);
  // ApplySettings on the engine; "Capture video fail !" when the capture
  // does not start.
  void ApplyCaptureFormat();
  void ShowCritical(const QString& text);

  QCheckBox* previewBox_ = nullptr;
  QComboBox* sizeList_ = nullptr;
  QComboBox* rateList_ = nullptr;
  QComboBox* colorList_ = nullptr;
  QComboBox* encoderList_ = nullptr;
  QComboBox* profileList_ = nullptr;
  QComboBox* qualityList_ = nullptr;
  QComboBox* modeList_ = nullptr;
  QComboBox* bitrateList_ = nullptr;
  QComboBox* keyFrameList_ = nullptr;
  QCheckBox* monitorBox_ = nullptr;
  QComboBox* audioBitrateList_ = nullptr;
  QComboBox* audioQualityList_ = nullptr;
  QCheckBox* recordBox_ = nullptr;
  QLineEdit* pathEdit_ = nullptr;
  QPushButton* pathButton_ = nullptr;
  QLabel* diskFreeLabel_ = nullptr;
  QCheckBox* rtmpBox_ = nullptr;
  QLineEdit* urlEdit_ = nullptr;
  QPushButton* connectButton_ = nullptr;

  // 0 while the size, rate or colour list (the encoder list) is refilled:
  // the change signals of clearing and filling apply nothing.
  int formatGuard_ = 1;
  int encoderGuard_ = 0;
};

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_UI_VQTABSETTING_H_
