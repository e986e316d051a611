/*
 * Builds the Settings tab from four picture groups (video, audio, record, RTMP), fills every
 * control from TheSettings, and connects the widgets only after that filling. Edits to the fixed
 * lists, boxes and edits go to OnBtnApply, which writes the whole TabOptions at once and then
 * notifies the device. The size, rate, color and encoder lists are refilled through
 * capture_format_lists, using the device's acceptance test; a stored value the device rejects is
 * corrected in the store, and the capture format is applied again. While a list is cleared and
 * refilled, formatGuard_ or encoderGuard_ is zero, so the currentIndexChanged signals this raises
 * do nothing.
 */
#include "vqtabsetting.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

#include "format_text.h"
#include "kestrium_globals.h"
#include "libvqprotocol.h"
#include "message_boxes.h"
#include "port/file_util.h"
#include "vqdevice.h"
#include "vqsettings.h"

// Q_INIT_RESOURCE names a function at global scope: the group pictures
// are in a static library, whose resources register only when asked.
static void InitSettingImages() { Q_INIT_RESOURCE(setting_images); }

namespace {

namespace lists = capture_format_lists;

// Shown as they are: the names of the H.264 profiles are not translated.
const char* const kH264ProfileTable[] = {"High Profile", "Main Profile",
                                         "Base Line"};
// Largest first, in Kbps; index 0 is the fallback in FillTable and TableValue, and SpansRow ties
// both ends to the store's range.
constexpr int kH264BitrateTable[] = {16000, 8000, 6000, 5000, 4000,
                                     3000,  2000, 1500, 1000, 800,
                                     600,   400,  200,  100,  50};
// Shown bare with "%d"; as in every table here, the first entry is what an unknown stored value
// shows as.
const int kKeyFrameTable[] = {900, 600, 300, 100, 60, 30, 10};
// Kbps, largest first, checked against the store by SpansRow below.
constexpr int kAudioBitrateTable[] = {192, 128, 64, 32, 16, 8};

// The store reads a bit rate outside what these lists offer as the
// default: the lists and the store's ranges end at the same rates.
template <size_t N>
constexpr bool SpansRow(const int (&table)[N], vqsettings_keys::Id id) {
  // Requires descending order: the first entry must equal the key's max and the last its min, so
  // 16000 and 50 must be the store's bounds for kH264Bitrate.
  return table[0] == vqsettings_keys::kKeys[id].max &&
         table[N - 1] == vqsettings_keys::kKeys[id].min;
}
static_assert(SpansRow(kH264BitrateTable, vqsettings_keys::kH264Bitrate),
              "the H.264 bit rates and the store's range differ");
static_assert(SpansRow(kAudioBitrateTable, vqsettings_keys::kAudioBitrate),
              "the audio bit rates and the store's range differ");
// Not tied to the store by SpansRow; an unlisted stored value simply shows as 100.
const int kAudioQualityTable[] = {100, 50, 30};

// Encoder codes used as encoderList_ item data and as the values given to SetH264Encode; a type
// from FillEncoders other than these three gets no row.
constexpr int kSoftwareEncoder = 1;
constexpr int kIntelEncoder = 2;
constexpr int kNvidiaEncoder = 4;

// stateChanged passes an int, so the slots compare against this int form.
constexpr int kChecked = Qt::Checked;
constexpr int kGroupPictureSpacing = 10;

// The characters an RTMP address may hold; the prefix is checked apart.
const char kRtmpUrlPattern[] =
    "\\A(?:[a-z|A-Z|\\-|\\_|\\d|\\.||\\?||\\&|\\=|\\:||\\/]+)\\z";
const char kRtmpScheme[] = "rtmp://";

// Item data is the table index, not the value; TableValue maps the index back.
template <size_t N>
void FillTable(QComboBox* list, const int (&table)[N], const char* format,
               int stored) {
  int shown = 0;
  for (size_t i = 0; i < N; ++i) {
    list->addItem(QString::asprintf(format, table[i]), static_cast<int>(i));
    // The first index whose value equals stored is shown; with stored 3000 in kH264BitrateTable
    // that is index 5, and an unlisted 7000 keeps index 0 (16000 Kbps).
    if (shown == 0 && table[i] == stored && i != 0) shown = static_cast<int>(i);
  }
  list->setCurrentIndex(shown);
}

template <size_t N>
int TableValue(const QComboBox* list, const int (&table)[N]) {
  // An empty list gives -1, which like any out-of-range index falls back to the first entry.
  const int i = list->currentIndex();
  return i >= 0 && static_cast<size_t>(i) < N ? table[i] : table[0];
}

QComboBox* NewList(QWidget* parent, const char* name) {
  auto* list = new QComboBox(parent);
  list->setObjectName(QLatin1String(name));
  return list;
}

// Adds "text" and its list to a grid row at column pair col.
void AddPair(QGridLayout* grid, int row, int col, const QString& text,
             QWidget* field) {
  // Column pair col takes grid columns 2*col and 2*col+1, so col 2 uses columns 4 and 5; the
  // fields are therefore in the odd columns the groups stretch.
  auto* label = new QLabel(text);
  label->setBuddy(field);
  grid->addWidget(label, row, col * 2);
  grid->addWidget(field, row, col * 2 + 1);
}

// Puts a fill's entries into its list; the item data is the table index.
void PutEntries(QComboBox* list, const lists::ListFill& fill,
                QString (*text)(int)) {
  // When fill.selected is negative, the current row stays the one QComboBox picked on the first
  // addItem, index 0.
  for (int entry : fill.entries) list->addItem(text(entry), entry);
  if (fill.selected >= 0) list->setCurrentIndex(fill.selected);
}

// Any nonzero answer from the device counts as accepted; the fill functions use this to drop or
// correct formats.
bool DeviceAccepts(int code, int width, int height, double rate) {
  return TheDevice->TestVideoFormat(code, width, height, rate) != 0;
}

}  // namespace

VQTabSetting::VQTabSetting(QWidget* parent) : QWidget(parent) {
  InitSettingImages();
  // The size, rate and color lists are not filled here (RefreshFormatLists does that), while
  // FillEncoderCombo sets encoderGuard_ to 1 at its end.
  formatGuard_ = 1;
  encoderGuard_ = 0;
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(CreateVideoGroup());
  layout->addWidget(CreateAudioGroup());
  layout->addWidget(CreateRecordGroup());
  layout->addWidget(CreateRtmpGroup());
  layout->addStretch(1);
  FillFixedLists();
  // The slots are called directly because nothing is connected yet: this matches the path and URL
  // controls' enabled state to the boxes just read.
  OnRecordCheckStateChanged(recordBox_->isChecked() ? kChecked : 0);
  OnRtmpCheckStateChanged(rtmpBox_->isChecked() ? kChecked : 0);
  // An empty path means the stored root storage.
  UpdateDiskFreeLabel(QString());
  TheDevice->AddNotify(this);
  // Last: nothing of the filling above runs a slot.
  ConnectWidgets();
}

QSize VQTabSetting::sizeHint() const { return QSize(240, 150); }

// The picture sits top-aligned on the left; the controls take all of the stretch, and the group is
// parented to this tab.
QGroupBox* VQTabSetting::MakeGroup(const QString& title, const QString& picture,
                                   QLayout* controls) {
  auto* group = new QGroupBox(title, this);
  auto* row = new QHBoxLayout(group);
  auto* image = new QLabel(group);
  // A resource that is missing gives a null pixmap, so the label shows nothing.
  image->setPixmap(QPixmap(picture));
  image->setAlignment(Qt::AlignTop);
  row->addWidget(image);
  row->addSpacing(kGroupPictureSpacing);
  row->addLayout(controls, 1);
  return group;
}

QGroupBox* VQTabSetting::CreateVideoGroup() {
  previewBox_ = new QCheckBox(tr("Video preview"));
  previewBox_->setObjectName("previewBox");
  sizeList_ = NewList(this, "sizeList");
  rateList_ = NewList(this, "rateList");
  colorList_ = NewList(this, "colorList");
  encoderList_ = NewList(this, "encoderList");
  profileList_ = NewList(this, "profileList");
  qualityList_ = NewList(this, "qualityList");
  modeList_ = NewList(this, "modeList");
  bitrateList_ = NewList(this, "bitrateList");
  keyFrameList_ = NewList(this, "keyFrameList");
  auto* grid = new QGridLayout;
  AddPair(grid, 0, 0, tr("Video Size:"), sizeList_);
  AddPair(grid, 0, 1, tr("Frame Duration:"), rateList_);
  AddPair(grid, 0, 2, tr("Color Space:"), colorList_);
  AddPair(grid, 1, 0, tr("H.264 Encoder:"), encoderList_);
  AddPair(grid, 1, 1, tr("H.264 Profile:"), profileList_);
  AddPair(grid, 1, 2, tr("H.264 Quality:"), qualityList_);
  AddPair(grid, 2, 0, tr("H.264 Mode:"), modeList_);
  AddPair(grid, 2, 1, tr("H.264 Bitrate:"), bitrateList_);
  AddPair(grid, 2, 2, tr("Key Frame:"), keyFrameList_);
  // Stretches the field columns (1, 3, 5) that AddPair uses, leaving the label columns at their
  // natural width.
  for (int col : {1, 3, 5}) grid->setColumnStretch(col, 1);
  auto* column = new QVBoxLayout;
  column->addWidget(previewBox_);
  column->addLayout(grid);
  return MakeGroup(tr("Video"), ":/images/video.png", column);
}

QGroupBox* VQTabSetting::CreateAudioGroup() {
  monitorBox_ = new QCheckBox(tr("Monitor audio device."));
  monitorBox_->setObjectName("monitorBox");
  audioBitrateList_ = NewList(this, "audioBitrateList");
  audioQualityList_ = NewList(this, "audioQualityList");
  auto* grid = new QGridLayout;
  AddPair(grid, 0, 0, tr("Audio Bitrate:"), audioBitrateList_);
  AddPair(grid, 0, 1, tr("Encoder Quality:"), audioQualityList_);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  auto* column = new QVBoxLayout;
  column->addWidget(monitorBox_);
  column->addLayout(grid);
  return MakeGroup(tr("Audio"), ":/images/audio.png", column);
}

QGroupBox* VQTabSetting::CreateRecordGroup() {
  recordBox_ =
      new QCheckBox(tr("Allow to record video and audio streams to mp4 file."));
  recordBox_->setObjectName("recordBox");
  pathEdit_ = new QLineEdit;
  pathEdit_->setObjectName("pathEdit");
  // Read-only: the path changes through the folder dialog or FillFixedLists, and each setText
  // reaches OnBtnApply and signalSetFolder once connected.
  pathEdit_->setReadOnly(true);
  pathButton_ = new QPushButton(style()->standardIcon(QStyle::SP_DirIcon),
                                tr("Storage Path"));
  pathButton_->setObjectName("pathButton");
  pathButton_->setToolTip(tr("Change storage path"));
  pathButton_->setAccessibleName(tr("Storage Path"));
  pathButton_->setMinimumSize(34, 28);
  diskFreeLabel_ = new QLabel;
  diskFreeLabel_->setObjectName("diskFreeLabel");
  auto* grid = new QGridLayout;
  auto* label = new QLabel(tr("Path:"));
  label->setBuddy(pathEdit_);
  grid->addWidget(label, 0, 0);
  grid->addWidget(pathEdit_, 0, 1);
  grid->addWidget(pathButton_, 0, 2);
  // The free-space text spans the whole width under the path row.
  grid->addWidget(diskFreeLabel_, 1, 0, 1, 3);
  auto* column = new QVBoxLayout;
  column->addWidget(recordBox_);
  column->addLayout(grid);
  return MakeGroup(tr("Record"), ":/images/record.png", column);
}

QGroupBox* VQTabSetting::CreateRtmpGroup() {
  rtmpBox_ = new QCheckBox(
      tr("Allow to push video and audio streams to the RTMP server."));
  rtmpBox_->setObjectName("rtmpBox");
  urlEdit_ = new QLineEdit;
  urlEdit_->setObjectName("urlEdit");
  connectButton_ = new QPushButton(
      style()->standardIcon(QStyle::SP_DialogOkButton), tr("Test Connect"));
  connectButton_->setObjectName("connectButton");
  connectButton_->setMinimumSize(64, 48);
  auto* grid = new QGridLayout;
  auto* label = new QLabel(tr("Rtmp URL:"));
  label->setBuddy(urlEdit_);
  grid->addWidget(label, 0, 0);
  grid->addWidget(urlEdit_, 0, 1, 1, 7);
  auto* row = new QHBoxLayout;
  row->addLayout(grid, 1);
  row->addWidget(connectButton_);
  auto* column = new QVBoxLayout;
  column->addWidget(rtmpBox_);
  column->addLayout(row);
  return MakeGroup(tr("RTMP Protocol"), ":/images/network.png", column);
}

void VQTabSetting::FillFixedLists() {
  previewBox_->setChecked(TheSettings->GetVideoPreview());
  FillEncoderCombo();

  for (const char* name : kH264ProfileTable) {
    profileList_->addItem(QString::fromLatin1(name), profileList_->count());
  }
  int profile = TheSettings->GetH264Profile();
  // The unsigned cast folds negative values and values above 2 into one test; any such stored
  // profile is reset to 0 and written back.
  if (static_cast<unsigned>(profile) > 2u) {
    profile = 0;
    TheSettings->SetH264Profile(profile);
  }
  profileList_->setCurrentIndex(profile);

  qualityList_->addItem(tr("High Quality"), 0);
  qualityList_->addItem(tr("Balanced"), 1);
  qualityList_->addItem(tr("Best Speed"), 2);
  const int quality = TheSettings->GetH264Quality();
  // Unlike the profile, an out-of-range quality is only shown as 0, and the store is left as it
  // was.
  qualityList_->setCurrentIndex(quality >= 0 && quality < 3 ? quality : 0);

  modeList_->addItem(tr("Normal"), 0);
  modeList_->addItem(tr("Low Latency"), 1);
  modeList_->setCurrentIndex(TheSettings->GetUseLowlatency() ? 1 : 0);

  FillTable(bitrateList_, kH264BitrateTable, "%5d Kbps",
            TheSettings->GetH264Bitrate());
  FillTable(keyFrameList_, kKeyFrameTable, "%d",
            TheSettings->GetH264KeyFrame());

  monitorBox_->setChecked(TheSettings->GetAudioMonitor());
  FillTable(audioBitrateList_, kAudioBitrateTable, "%3d Kbps",
            TheSettings->GetAudioBitrate());
  FillTable(audioQualityList_, kAudioQualityTable, "%3d",
            TheSettings->GetAudioQuality());

  recordBox_->setChecked(TheSettings->GetEnableRecord());
  // Native separators: on Linux the stored path as it is (a backslash is
  // an ordinary file-name character here).
  pathEdit_->setText(QDir::toNativeSeparators(TheSettings->GetRootStorage()));
  rtmpBox_->setChecked(TheSettings->GetEnableRtmp());
  urlEdit_->setText(TheSettings->GetRtmpUrl());
}

void VQTabSetting::ConnectWidgets() {
  connect(previewBox_, &QCheckBox::stateChanged, this,
          &VQTabSetting::OnChkVideoPreview);
  // clear() and addItem also emit this signal, which is why the format slots check formatGuard_.
  connect(sizeList_, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &VQTabSetting::OnBtnApplyResolution);
  connect(rateList_, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &VQTabSetting::OnBtnApplyDuration);
  connect(colorList_, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &VQTabSetting::OnBtnApplyFormat);
  connect(encoderList_, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &VQTabSetting::OnBtnApplyEncoder);
  // These seven lists share OnBtnApply, which stores every tab option together, not only the one
  // changed.
  for (QComboBox* list :
       {profileList_, qualityList_, modeList_, bitrateList_, keyFrameList_,
        audioBitrateList_, audioQualityList_}) {
    connect(list, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &VQTabSetting::OnBtnApply);
  }
  connect(monitorBox_, &QCheckBox::stateChanged, this,
          &VQTabSetting::OnChkBoxMonitorAudio);
  // Connected before OnBtnApply, so the path controls change their enabled state before the
  // options are stored.
  connect(recordBox_, &QCheckBox::stateChanged, this,
          &VQTabSetting::OnRecordCheckStateChanged);
  connect(recordBox_, &QCheckBox::stateChanged, this,
          &VQTabSetting::OnBtnApply);
  connect(pathEdit_, &QLineEdit::textChanged, this, &VQTabSetting::OnBtnApply);
  // Each text change both stores the options and tells listeners the storage folder changed.
  connect(pathEdit_, &QLineEdit::textChanged, this,
          &VQTabSetting::signalSetFolder);
  connect(pathButton_, &QPushButton::clicked, this,
          &VQTabSetting::OnButtonChooseDir);
  connect(rtmpBox_, &QCheckBox::stateChanged, this,
          &VQTabSetting::OnRtmpCheckStateChanged);
  connect(rtmpBox_, &QCheckBox::stateChanged, this, &VQTabSetting::OnBtnApply);
  connect(urlEdit_, &QLineEdit::textChanged, this, &VQTabSetting::OnBtnApply);
  connect(connectButton_, &QPushButton::clicked, this,
          &VQTabSetting::OnButtonConnect);
}

// ---- fixed lists, boxes and edits -------------------------------------------

void VQTabSetting::OnChkVideoPreview(int) {
  // Reads the box itself; the state argument is not used.
  const bool on = previewBox_->isChecked();
  TheSettings->SetVideoPreview(on);
  TheDevice->SetPreview(on);
  TheDevice->ApplyVideoFormat(false);
}

void VQTabSetting::OnChkBoxMonitorAudio(int state) {
  TheSettings->SetAudioMonitor(state == kChecked);
  TheDevice->SetAudioMonitor(state == kChecked);
}

void VQTabSetting::OnRecordCheckStateChanged(int state) {
  // Only a full check enables the path controls, while the RTMP slot enables its controls for any
  // nonzero state.
  pathEdit_->setEnabled(state == kChecked);
  pathButton_->setEnabled(state == kChecked);
}

void VQTabSetting::OnRtmpCheckStateChanged(int state) {
  urlEdit_->setEnabled(state != 0);
  connectButton_->setEnabled(state != 0);
}

// Profile and quality are stored as list indexes, which equal their item data; the table lists
// store table values through TableValue.
void VQTabSetting::OnBtnApply() {
  VQSettings::TabOptions o;
  o.h264Profile = profileList_->currentIndex();
  o.h264Quality = qualityList_->currentIndex();
  o.h264Bitrate = TableValue(bitrateList_, kH264BitrateTable);
  o.useLowlatency = modeList_->currentIndex() == 1;
  o.h264KeyFrame = TableValue(keyFrameList_, kKeyFrameTable);
  o.audioBitrate = TableValue(audioBitrateList_, kAudioBitrateTable);
  o.audioQuality = TableValue(audioQualityList_, kAudioQualityTable);
  o.enableRecord = recordBox_->isChecked();
  // The edit's text with native separators becomes the stored root storage.
  o.rootStorage = pathEdit_->text();
  o.enableRtmp = rtmpBox_->isChecked();
  o.rtmpUrl = urlEdit_->text();
  TheSettings->SetTabOptions(o);
  TheDevice->NotifyVideoFormatChanged();
}

void VQTabSetting::OnButtonChooseDir() {
  const QString dir = QFileDialog::getExistingDirectory(
      this, tr("Storage"), pathEdit_->text(),
      QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
  // A cancelled dialog returns an empty string and changes nothing.
  if (dir.isEmpty()) return;
  // When the text differs, setText already runs OnBtnApply and emits signalSetFolder; the explicit
  // SetRootStorage below writes the same text once more.
  pathEdit_->setText(QDir::toNativeSeparators(dir));
  TheSettings->SetRootStorage(pathEdit_->text());
  // Measured on the dialog's path, not on the text with native separators.
  UpdateDiskFreeLabel(dir);
}

void VQTabSetting::UpdateDiskFreeLabel(const QString& path) {
  // An empty path means the stored root storage.
  const QString folder = path.isEmpty() ? TheSettings->GetRootStorage() : path;
  const std::string native = folder.toUtf8().toStdString();
  QString state;
  // Checks in order: the folder exists, then it can be written, and only then is its free space
  // read.
  if (!port::IsDirectory(native)) {
    state = tr("the folder does not exist");
  } else if (!port::PathAccessible(native, true)) {
    state = tr("the folder cannot be written");
  } else {
    // Measured on the folder itself: its own file system, whatever is
    // mounted where.
    state = FormatByteSize(static_cast<int64_t>(port::DiskFreeBytes(native)));
  }
  diskFreeLabel_->setText(tr("Disk free space: ") + state);
}

// ---- RTMP address -------------------------------------------------------------

bool VQTabSetting::IsValidRtmpUrl(const QString& text) {
  // Built once, on the first call.
  static const QRegularExpression pattern(QString::fromLatin1(kRtmpUrlPattern));
  // All three tests must hold; the pattern needs at least one character, so an empty address
  // fails.
  return text.size() <= kMaxRtmpUrlLength && pattern.match(text).hasMatch() &&
         text.startsWith(QLatin1String(kRtmpScheme), Qt::CaseInsensitive);
}

// fromUi checks the box and edit on screen, otherwise the stored settings; with RTMP off nothing
// is checked and the answer is true.
bool VQTabSetting::OnQueryStartStream(bool fromUi) {
  QString url;
  if (fromUi) {
    if (!rtmpBox_->isChecked()) return true;
    url = urlEdit_->text();
  } else {
    if (!TheSettings->GetEnableRtmp()) return true;
    url = TheSettings->GetRtmpUrl();
  }
  if (IsValidRtmpUrl(url)) return true;
  // Parented to nullptr, unlike ShowCritical, which uses this tab.
  message_boxes::Critical(nullptr, ProductTitle,
                          QObject::tr("RTMP URL is invalid!"));
  return false;
}

void VQTabSetting::OnButtonConnect() {
  const QString url = urlEdit_->text();
  // With the box off the query returns true unchecked, so an empty or over-long address can still
  // reach the two tests below.
  if (!OnQueryStartStream(true)) return;
  if (url.isEmpty()) return;
  if (url.size() > kMaxRtmpUrlLength) {
    // Not checked above when RTMP is off; never cut it either.
    message_boxes::Critical(nullptr, ProductTitle,
                            QObject::tr("RTMP URL is invalid!"));
    return;
  }
  // The wait cursor is shown around the test call and restored before the result box.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const int ok = VQL_TestConnect(url.toUtf8().constData(), kConnectTimeoutMs);
  QApplication::restoreOverrideCursor();
  message_boxes::Information(this, ProductTitle,
                             ok ? tr("Test successful!") : tr("Test fail!"));
}

// ---- observer -------------------------------------------------------------------

void VQTabSetting::OnRecordStarted(QString) { SetControlsEnabled(false); }

void VQTabSetting::OnRecordStopped() {
  SetControlsEnabled(true);
  // The recording has used up space.
  UpdateDiskFreeLabel(QString());
}

// Refreshed each time the tab is shown, since the disk may have changed while it was hidden.
void VQTabSetting::showEvent(QShowEvent* event) {
  UpdateDiskFreeLabel(QString());
  QWidget::showEvent(event);
}

// While a recording runs, every setting is locked; monitorBox_ is left as it is, because
// RefreshFormatLists sets it from the audio device.
void VQTabSetting::SetControlsEnabled(bool on) {
  for (QWidget* w : std::initializer_list<QWidget*>{
           previewBox_, sizeList_, rateList_, colorList_, encoderList_,
           profileList_, qualityList_, bitrateList_, modeList_, keyFrameList_,
           audioBitrateList_, audioQualityList_, recordBox_, rtmpBox_}) {
    w->setEnabled(on);
  }
  // Path and URL controls need both on and their box checked; the connect button follows only on.
  pathEdit_->setEnabled(on && recordBox_->isChecked());
  pathButton_->setEnabled(on && recordBox_->isChecked());
  urlEdit_->setEnabled(on && rtmpBox_->isChecked());
  connectButton_->setEnabled(on);
}

// ---- capture format and encoder lists -----------------------------------------

lists::StoredFormat VQTabSetting::ReadStoredFormat() const {
  // A copy of the stored capture format that the fill functions may correct in place.
  lists::StoredFormat f;
  TheSettings->GetVideoSize(f.width, f.height);
  f.duration = TheSettings->GetVideonFrameDuration();
  f.colorIndex = TheSettings->GetColorSpace();
  f.encoder = TheSettings->GetH264Encode();
  return f;
}

// The guard stays zero while the list is rebuilt, so OnBtnApplyEncoder ignores the index changes
// that clear and addItem cause.
void VQTabSetting::FillEncoderCombo() {
  encoderGuard_ = 0;
  encoderList_->clear();
  const lists::EncoderFill fill = lists::FillEncoders(
      TheSettings->GetH264Encode(), TheDevice->HasIntelEncoder() != 0,
      TheDevice->HasNvidiaEncoder() != 0);
  for (int type : fill.types) {
    if (type == kSoftwareEncoder) encoderList_->addItem(tr("Software"), type);
    if (type == kIntelEncoder) {
      encoderList_->addItem(tr("Hardware(Intel)"), type);
    }
    if (type == kNvidiaEncoder) {
      encoderList_->addItem(tr("Hardware(NVIDIA)"), type);
    }
  }
  // The type chosen by FillEncoders is always written back, whether or not it differs from the
  // stored one.
  TheSettings->SetH264Encode(fill.type);
  encoderList_->setCurrentIndex(fill.selected);
  encoderGuard_ = 1;
}

// Each fill reads the store again, so a size corrected here is seen by the later rate and color
// fills.
void VQTabSetting::FillVideoSizeCombo(int* changed) {
  formatGuard_ = 0;
  sizeList_->clear();
  lists::StoredFormat f = ReadStoredFormat();
  const lists::ListFill fill = lists::FillSizes(&f, &DeviceAccepts);
  PutEntries(sizeList_, fill, &lists::SizeText);
  // changed is only ever set, never cleared, so several fills can share one flag and the caller
  // applies once.
  if (fill.corrected) {
    TheSettings->SetVideoSize(f.width, f.height);
    *changed = 1;
  }
  formatGuard_ = 1;
}

void VQTabSetting::FillFrameRateCombo(int* changed) {
  formatGuard_ = 0;
  rateList_->clear();
  lists::StoredFormat f = ReadStoredFormat();
  const lists::ListFill fill = lists::FillRates(&f, &DeviceAccepts);
  PutEntries(rateList_, fill, &lists::RateText);
  if (fill.corrected) {
    TheSettings->SetVideonFrameDuration(f.duration);
    *changed = 1;
  }
  formatGuard_ = 1;
}

void VQTabSetting::FillColorSpaceCombo(int* changed) {
  formatGuard_ = 0;
  colorList_->clear();
  lists::StoredFormat f = ReadStoredFormat();
  const lists::ListFill fill = lists::FillColorSpaces(&f, &DeviceAccepts);
  PutEntries(colorList_, fill, &lists::ColorSpaceText);
  if (fill.corrected) {
    TheSettings->SetColorSpace(f.colorIndex);
    *changed = 1;
  }
  formatGuard_ = 1;
}

void VQTabSetting::RefreshFormatLists() {
  // A positive audio index means an audio device; the audio lists also stay off while the size
  // list is locked by a recording.
  const bool audio = TheSettings->GetAudioIndex() > 0;
  audioBitrateList_->setEnabled(audio && sizeList_->isEnabled());
  audioQualityList_->setEnabled(audio && sizeList_->isEnabled());
  monitorBox_->setEnabled(audio);
  int changed = 0;
  FillVideoSizeCombo(&changed);
  FillFrameRateCombo(&changed);
  FillColorSpaceCombo(&changed);
  // The format is applied again only when some stored value was corrected.
  if (changed) ApplyCaptureFormat();
}

void VQTabSetting::ApplyCaptureFormat() {
  // A failed apply is reported to the user; the stored settings are not rolled back.
  if (!TheDevice->ApplySettings()) ShowCritical(tr("Capture video fail !"));
}

void VQTabSetting::ShowCritical(const QString& text) {
  message_boxes::Critical(this, ProductTitle, text);
}

void VQTabSetting::OnBtnApplyResolution(int) {
  if (!formatGuard_) return;
  const int entry = sizeList_->currentData().toInt();
  // The item data indexes kVideoSizeTable; a row outside it is ignored.
  if (entry < 0 || entry >= lists::kVideoSizeCount) return;
  const lists::VideoSize size = lists::kVideoSizeTable[entry];
  int changed = 0;
  if (TheSettings->GetH264Encode() == kSoftwareEncoder &&
      lists::Is4K(size.width, size.height)) {
    ShowCritical(tr("Software encoder does not support 4K video!"));
    // Refilling from the unchanged store puts the list back on the stored size; the 4K size is
    // never stored.
    FillVideoSizeCombo(&changed);
    return;
  }
  TheSettings->SetVideoSize(size.width, size.height);
  // Color spaces and rates depend on the size, so both are refilled; the format is applied even
  // when neither was corrected.
  FillColorSpaceCombo(&changed);
  FillFrameRateCombo(&changed);
  ApplyCaptureFormat();
}

void VQTabSetting::OnBtnApplyDuration(int) {
  if (!formatGuard_) return;
  const int entry = rateList_->currentData().toInt();
  if (entry < 0 || entry >= lists::kFrameRateCount) return;
  // The list holds rates, but the store keeps a frame duration computed from the chosen rate.
  TheSettings->SetVideonFrameDuration(
      lists::DurationOfRate(lists::kFrameRateTable[entry]));
  ApplyCaptureFormat();
}

void VQTabSetting::OnBtnApplyFormat(int) {
  if (!formatGuard_) return;
  const int entry = colorList_->currentData().toInt();
  if (entry < 0 || entry >= lists::kColorSpaceCount) return;
  // The entry index itself is stored as the color space.
  TheSettings->SetColorSpace(entry);
  int changed = 0;
  // Rates depend on the color space, so they are refilled before the format is applied.
  FillFrameRateCombo(&changed);
  ApplyCaptureFormat();
}

void VQTabSetting::OnBtnApplyEncoder(int) {
  if (!encoderGuard_) return;
  int width = 0, height = 0;
  TheSettings->GetVideoSize(width, height);
  const int type = encoderList_->currentData().toInt();
  // The stored size is tested, so the user must pick a smaller size before switching to the
  // software encoder.
  if (lists::Is4K(width, height) && type == kSoftwareEncoder) {
    ShowCritical(
        tr("Software encoder does not support 4K video!\nPlease select "
           "smaller video size first!"));
    // Rebuilding from the store restores the encoder shown before the change.
    FillEncoderCombo();
    return;
  }
  TheSettings->SetH264Encode(type);
  int changed = 0;
  FillColorSpaceCombo(&changed);
  FillFrameRateCombo(&changed);
  // Here, unlike the other format slots, the format is applied only when a refill corrected a
  // stored value.
  if (changed) ApplyCaptureFormat();
}
