// The Capture tab offscreen, on synthetic devices named by a simulation
// file: the device lists, saved indexes that no longer fit, a device that
// does not open, the picture controls kept per device, the elapsed display
// on a clock of the test's own (across the tick counter's wrap), the level
// bar following the tone, Space on and off the tab, the stop question on
// free space, the logo over the preview, and the letterbox of the saved
// capture size.
#include <fcntl.h>
#include <unistd.h>

#include <QImage>
#include <QLCDNumber>
#include <QTabWidget>
#include <QTest>
#include <deque>
#include <filesystem>

#include "common/tmpfs_mount.h"
#include "kestrium/ui/capture/capture_env.h"
#include "kestrium/ui/common/modal_box_watcher.h"
#include "kestrium/ui/common/qt_test_env.h"
#include "kestrium_globals.h"
#include "port/file_util.h"
#include "previewlogo.h"
#include "vqcontainpreviewwnd.h"
#include "vqpreviewwnd.h"
#include "vqtabwnd.h"

namespace {

using capture_test::CaptureEnv;
using capture_test::Eventually;
using ui_test::ModalBoxWatcher;
namespace fs = std::filesystem;

const QString kStopQuestion =
    "Disk space is not enough to complete mp4 file.\nDelete some other "
    "files and retry?\n";

QStringList Items(const QComboBox* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) {
    items << list->itemText(i) + "=" + list->itemData(i).toString();
  }
  return items;
}

// What an LCD of the same size and style shows for text: the elapsed
// display is compared picture to picture, as a person reads it.
QImage LcdPicture(const QLCDNumber* like, const QString& text) {
  QLCDNumber lcd(like->digitCount());
  lcd.setMode(like->mode());
  lcd.setSegmentStyle(like->segmentStyle());
  lcd.resize(like->size());
  lcd.display(text);
  return lcd.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

bool Shows(const QLCDNumber* lcd, const QString& text) {
  return const_cast<QLCDNumber*>(lcd)->grab().toImage().convertToFormat(
             QImage::Format_RGB32) == LcdPicture(lcd, text);
}

// A box as one line: icon, title, text, buttons (the default one
// starred), so a table compares it at once.
QString Describe(const ui_test::SeenBox& box) {
  QStringList buttons;
  for (const QString& b : box.buttons) {
    buttons << (b == box.defaultButton ? b + "*" : b);
  }
  return QString("%1|%2|%3|%4")
      .arg(int(box.icon))
      .arg(box.title, box.text, buttons.join(","));
}

// A picture of size picture placed at r in a widget of size widget: as
// large as fits (touching two opposite sides), its aspect kept (within a
// pixel of rounding) and centred.
bool FittedAndCentred(const QRect& r, const QSize& widget,
                      const QSize& picture) {
  const bool fills =
      r.width() == widget.width() || r.height() == widget.height();
  const bool aspect =
      qAbs(r.width() * picture.height() - r.height() * picture.width()) <=
      qMax(picture.width(), picture.height());
  const bool centred = qAbs(r.center().x() - widget.width() / 2) <= 1 &&
                       qAbs(r.center().y() - widget.height() / 2) <= 1;
  return fills && aspect && centred;
}

// The branding images of the logo table in folder: a picture, the same
// picture under a name a style sheet would read as syntax, and a file that
// is no picture.
bool WriteBrandingFiles(const QString& folder) {
  QImage picture(48, 20, QImage::Format_RGB32);
  picture.fill(Qt::green);
  return testing_support::WriteFile((folder + "/notes.png").toStdString(),
                                    "not a picture") &&
         picture.save(folder + "/brand.png") &&
         picture.save(folder + "/a);border:9px solid red;b(.png", "PNG");
}

// Writes path until the file system that holds it is full.
bool FillDisk(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  const std::string block(64 * 1024, 'x');
  size_t chunk = block.size();
  while (chunk > 0) {
    if (::write(fd, block.data(), chunk) < 0) chunk /= 2;  // the last pages
  }
  ::close(fd);
  return true;
}

}  // namespace

class CaptureTabTest : public QObject {
  Q_OBJECT

 private:
  void Open(const std::string& sim = std::string(),
            const CaptureEnv::Prepare& prepare = CaptureEnv::Prepare()) {
    env_ = std::make_unique<CaptureEnv>();
    watcher_ = std::make_unique<ModalBoxWatcher>();
    QVERIFY(env_->Start(sim, prepare));
    env_->MakeWindow();
    env_->frame()->show();
    QVERIFY(QTest::qWaitForWindowExposed(env_->frame()));
  }

  QTabWidget* Tabs() const { return env_->frame()->TabWnd()->Tabs(); }

  // The tab's controls that can be used now, in the order of the tab.
  QString Enabled() const {
    QStringList names;
    const QList<QPair<QString, QWidget*>> controls = {
        {"video", env_->VideoList()},
        {"property", env_->Button("propertyButton")},
        {"audio", env_->AudioList()},
        {"start", env_->Button("startButton")},
        {"stop", env_->Button("stopButton")}};
    for (const auto& control : controls) {
      if (control.second->isEnabled()) names << control.first;
    }
    return names.join(" ");
  }

  // Space as it reaches the tab from the preview, which has the focus once
  // clicked.
  void PressSpace() {
    QTest::keyClick(env_->Tab()->PreviewContainer(), Qt::Key_Space);
  }

  std::unique_ptr<CaptureEnv> env_;
  std::unique_ptr<ModalBoxWatcher> watcher_;

 private slots:
  void cleanup() {
    env_.reset();
    watcher_.reset();
  }

  // ---- devices --------------------------------------------------------------

  void deviceLists() {
    Open(capture_test::TwoOfEach(), [](VQSettings* s) { s->SetAudioIndex(2); });
    QCOMPARE(Items(env_->VideoList()),
             (QStringList{"Bench Camera=0", "Desk Camera=1"}));
    QCOMPARE(
        Items(env_->AudioList()),
        (QStringList{"(Not select audio device)=0", "Line In=1", "Headset=2"}));
    QCOMPARE(env_->VideoList()->currentIndex(), 0);
    QCOMPARE(env_->AudioList()->currentIndex(), 2);
    QCOMPARE(env_->engine()->GetVideoDeviceIndex(), 0);
    QCOMPARE(env_->engine()->GetAudioDeviceIndex(), 1);
    QVERIFY(watcher_->boxes().isEmpty());
  }

  // Choosing in the lists opens and saves.
  void choosingInTheLists() {
    Open(capture_test::TwoOfEach(), [](VQSettings* s) { s->SetAudioIndex(2); });
    env_->AudioList()->setCurrentIndex(1);
    QCOMPARE(env_->engine()->GetAudioDeviceIndex(), 0);
    QCOMPARE(env_->Stored("AudioIndex"), 1);
    env_->AudioList()->setCurrentIndex(0);
    QCOMPARE(env_->engine()->GetAudioDeviceIndex(), -1);
    QCOMPARE(env_->Stored("AudioIndex"), 0);
    env_->VideoList()->setCurrentIndex(1);
    QCOMPARE(env_->engine()->GetVideoDeviceIndex(), 1);
    QCOMPARE(env_->Stored("VideoIndex"), 1);
    QCOMPARE(env_->frame()->windowTitle(),
             QString("Kestrium V2.1 - Desk Camera"));
  }

  // Saved indexes of devices that are gone fall back; those that still
  // exist are opened as saved.
  void savedIndexes_data() {
    QTest::addColumn<int>("savedVideo");
    QTest::addColumn<int>("savedAudio");
    QTest::addColumn<int>("video");
    QTest::addColumn<int>("audio");
    QTest::addColumn<QString>("format");
    QTest::newRow("both still there") << 1 << 2 << 1 << 2 << "640x360@333333";
    QTest::newRow("video device removed")
        << 2 << 1 << 0 << 1 << "1920x1080@166666";
    QTest::newRow("negative video index")
        << -1 << 1 << 0 << 1 << "1920x1080@166666";
    QTest::newRow("audio input removed")
        << 0 << 3 << 0 << 0 << "640x360@333333";
    QTest::newRow("negative audio index")
        << 0 << -4 << 0 << 0 << "640x360@333333";
  }

  void savedIndexes() {
    QFETCH(int, savedVideo);
    QFETCH(int, savedAudio);
    QFETCH(int, video);
    QFETCH(int, audio);
    QFETCH(QString, format);
    Open(capture_test::TwoOfEach(), [&](VQSettings* s) {
      s->SetVideoIndex(savedVideo);
      s->SetAudioIndex(savedAudio);
    });
    QCOMPARE(env_->VideoList()->currentIndex(), video);
    QCOMPARE(env_->engine()->GetVideoDeviceIndex(), video);
    QCOMPARE(env_->Stored("VideoIndex"), video);
    QCOMPARE(env_->AudioList()->currentIndex(), audio);
    QCOMPARE(env_->engine()->GetAudioDeviceIndex(), audio - 1);
    QCOMPARE(env_->Stored("AudioIndex"), audio);
    int w = 0, h = 0, d = 0;
    env_->settings()->GetVideoFormat(w, h, d);
    QCOMPARE(QString("%1x%2@%3").arg(w).arg(h).arg(d), format);
    QVERIFY(watcher_->boxes().isEmpty());
  }

  // The saved device does not open: the box, no live picture (the logo),
  // no Start, and the tab stays usable: the other device opens from the
  // list.
  void deviceThatFailsToOpen() {
    Open(capture_test::TwoOfEach("[Video0]\nFail=open\n"));
    QCOMPARE(watcher_->boxes().size(), 1);
    QCOMPARE(Describe(watcher_->boxes().first()),
             QString("%1|Kestrium V2.1|Open video device fail !|OK*")
                 .arg(int(QMessageBox::Critical)));
    QVERIFY(env_->Logo());
    QVERIFY(!env_->Button("startButton")->isEnabled());
    QVERIFY(!env_->Button("snapshotButton")->isEnabled());
    PressSpace();
    QCOMPARE(env_->engine()->IsRecording(), 0);

    env_->VideoList()->setCurrentIndex(1);
    QCOMPARE(watcher_->boxes().size(), 1);
    QCOMPARE(env_->engine()->GetVideoDeviceIndex(), 1);
    QCOMPARE(env_->Stored("VideoIndex"), 1);
    QVERIFY(env_->Button("startButton")->isEnabled());
    QVERIFY(env_->Button("snapshotButton")->isEnabled());
    QVERIFY(!env_->Logo());
  }

  // The lists share the device row evenly whatever the names: a long
  // device name neither squeezes the other list nor makes the window wider
  // than with short names.
  void longDeviceNames_data() {
    QTest::addColumn<QString>("video");
    QTest::addColumn<QString>("audio");
    QTest::newRow("short names") << "Cam"
                                 << "Mic";
    QTest::newRow("long video device name") << QString(120, 'V') << "Mic";
    QTest::newRow("long audio input name") << "Cam" << QString(120, 'A');
  }

  void longDeviceNames() {
    QFETCH(QString, video);
    QFETCH(QString, audio);
    Open(
        "[Video]\nCount=1\n[Video0]\nName=Cam\n"
        "[Audio]\nCount=1\n[Audio0]\nName=Mic\n");
    const int shortWidth = env_->frame()->minimumSizeHint().width();
    env_.reset();
    Open(QString("[Video]\nCount=1\n[Video0]\nName=%1\n"
                 "[Audio]\nCount=1\n[Audio0]\nName=%2\n")
             .arg(video, audio)
             .toStdString(),
         [](VQSettings* s) { s->SetAudioIndex(1); });
    QCOMPARE(env_->VideoList()->currentText(), video);
    QCOMPARE(env_->AudioList()->currentText(), audio);
    QCOMPARE(env_->frame()->minimumSizeHint().width(), shortWidth);
    QVERIFY(qAbs(env_->VideoList()->width() - env_->AudioList()->width()) <= 1);
  }

  void audioInputThatFailsToOpenIsStillChosen() {
    Open(capture_test::TwoOfEach("[Audio1]\nFail=open\n"));
    env_->AudioList()->setCurrentIndex(2);
    QCOMPARE(watcher_->texts(), QStringList{"Open audio device fail !"});
    QCOMPARE(env_->Stored("AudioIndex"), 2);
  }

  // The controls saved for the device are applied at start; a change of
  // device forgets them, a failed change keeps them.
  void pictureControls_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("changed");
    QTest::newRow("other device opens") << "" << true;
    QTest::newRow("other device fails") << "[Video1]\nFail=open\n" << false;
  }

  void pictureControls() {
    QFETCH(QString, fault);
    QFETCH(bool, changed);
    Open(capture_test::TwoOfEach(fault.toStdString()), [](VQSettings* s) {
      s->SetAMP(0, 200, 2);
      s->SetAMP(1, 90, 2);
      s->SetAMP(2, 40, 0xFFFF);  // no flags stored: not applied
    });
    int value = -1, flags = -1;
    QVERIFY(env_->engine()->GetAMPValue(0, &value, &flags));
    QCOMPARE(value, 200);
    QVERIFY(env_->engine()->GetAMPValue(1, &value, &flags));
    QCOMPARE(value, 90);
    QVERIFY(env_->engine()->GetAMPValue(2, &value, &flags));
    QCOMPARE(value, 0);

    env_->VideoList()->setCurrentIndex(1);
    QCOMPARE(watcher_->boxes().size(), changed ? 0 : 1);
    const int none = 0xFFFF;
    const QList<int> expected = changed ? QList<int>{none, none, none, none}
                                        : QList<int>{200, 90, 40, none};
    QList<int> stored;
    for (int i = 0; i < 4; ++i) {
      stored << env_->Stored(QString("AMP-%1-VALUE").arg(i), none);
    }
    QCOMPARE(stored, expected);
    QCOMPARE(env_->Stored("AMP-0-FLAGS", none), changed ? none : 2);
    QCOMPARE(env_->Stored("VideoIndex"), changed ? 1 : 0);
  }

  // ---- timers ---------------------------------------------------------------

  // The elapsed display on a clock of the test's: started just before the
  // 32-bit tick wraps, it still counts from the start.
  void elapsedDisplay() {
    Open();
    uint32_t now = 0xFFFFF000u;
    env_->Tab()->SetTickSource([&now] { return now; });
    QLCDNumber* lcd = env_->ElapsedDisplay();
    QTest::mouseClick(env_->Button("startButton"), Qt::LeftButton);
    QVERIFY(env_->WaitRecording(1));
    QVERIFY(Shows(lcd, "00:00:00"));
    now += 3725 * 1000 + 999;
    QVERIFY(Eventually([&] { return Shows(lcd, "01:02:05"); }, 3000));
    now += (100 * 3600 - 3725) * 1000;
    QVERIFY(Eventually([&] { return Shows(lcd, "100:00:00"); }, 3000));
    QCOMPARE(Enabled(), QString("stop"));
    QTest::mouseClick(env_->Button("stopButton"), Qt::LeftButton);
    QVERIFY(env_->WaitRecording(0));
    // The display keeps the last time; the controls come back.
    now += 5000;
    QTest::qWait(1200);
    QVERIFY(Shows(lcd, "100:00:00"));
    QCOMPARE(Enabled(), QString("video property audio start"));
    QCOMPARE(env_->Tab()->ElapsedText(0xFFFFFFFFu), QString("1193046:28:15"));
  }

  void levelBarFollowsTheTone() {
    Open();
    QProgressBar* bar = env_->LevelBar();
    QCOMPARE(bar->orientation(), Qt::Vertical);
    QVERIFY(!bar->isTextVisible() || bar->text().isEmpty());
    QVERIFY(Eventually([&] { return bar->value() > 0; }, 1000));
    env_->AudioList()->setCurrentIndex(0);
    QVERIFY(Eventually([&] { return bar->value() == 0; }, 1000));
    QTest::qWait(500);
    QCOMPARE(bar->value(), 0);
  }

  // ---- Space ----------------------------------------------------------------

  void space_data() {
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("record");
    QTest::addColumn<bool>("starts");
    QTest::newRow("on the Capture tab")
        << int(VQTabWnd::kCaptureTab) << true << true;
    QTest::newRow("while the Playback tab shows")
        << int(VQTabWnd::kPlaybackTab) << true << false;
    QTest::newRow("while the Settings tab shows")
        << int(VQTabWnd::kSettingsTab) << true << false;
    QTest::newRow("Start disabled: no target")
        << int(VQTabWnd::kCaptureTab) << false << false;
  }

  void space() {
    QFETCH(int, tab);
    QFETCH(bool, record);
    QFETCH(bool, starts);
    Open(std::string(), [&](VQSettings* s) { s->SetEnableRecord(record); });
    Tabs()->setCurrentIndex(tab);
    QCOMPARE(env_->Button("startButton")->isEnabled(), record);
    // As the key comes from the focus (the preview), and sent to the tab
    // itself (while another tab is shown nothing else could send it).
    PressSpace();
    if (!starts) {
      // A start is synchronous: had one run, it would show now.
      QCOMPARE(env_->engine()->IsRecording(), 0);
      QTest::keyClick(env_->Tab(), Qt::Key_Space);
      QCOMPARE(env_->engine()->IsRecording(), 0);
      QVERIFY(!env_->Button("stopButton")->isEnabled());
      QVERIFY(watcher_->boxes().isEmpty());
      return;
    }
    QVERIFY(env_->WaitRecording(1));
    QVERIFY(CaptureEnv::WaitForSize(env_->engine()->GetRecordPath()));
    // A held key repeats: no stop.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ",
                     true);
    QApplication::sendEvent(env_->Tab(), &repeat);
    QCOMPARE(env_->engine()->IsRecording(), 1);
    QTest::keyClick(env_->Tab(), Qt::Key_Space);
    QVERIFY(env_->WaitRecording(0));
    QVERIFY(watcher_->boxes().isEmpty());
  }

  // ---- stop -----------------------------------------------------------------

  // The stop measures the free space of the recording's folder until the
  // end of the file fits; "No" stops whatever the space, also when the
  // measure fails (0 bytes).
  void stopQuestion_data() {
    QTest::addColumn<QList<qint64>>("free");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<int>("questions");
    QTest::newRow("room for the end")
        << QList<qint64>{1 << 30} << QStringList{} << 0;
    QTest::newRow("measure fails, No")
        << QList<qint64>{0} << QStringList{"No"} << 1;
    QTest::newRow("Yes until there is room")
        << QList<qint64>{0, 100, 1 << 30} << QStringList{"Yes", "Yes"} << 2;
  }

  void stopQuestion() {
    QFETCH(QList<qint64>, free);
    QFETCH(QStringList, answers);
    QFETCH(int, questions);
    Open();
    std::deque<qint64> measures(free.begin(), free.end());
    QStringList folders;
    env_->Tab()->SetFreeSpaceSource([&](const QString& folder) {
      folders << folder;
      const qint64 bytes = measures.front();
      if (measures.size() > 1) measures.pop_front();
      return static_cast<uint64_t>(bytes);
    });
    QTest::mouseClick(env_->Button("startButton"), Qt::LeftButton);
    QVERIFY(env_->WaitRecording(1));
    const QString mp4 = env_->engine()->GetRecordPath();
    QVERIFY(CaptureEnv::WaitForSize(mp4));
    watcher_->SetAnswers(answers);
    QTest::mouseClick(env_->Button("stopButton"), Qt::LeftButton);
    QVERIFY(env_->WaitRecording(0));
    QCOMPARE(watcher_->boxes().size(), questions);
    const QString question = QString("%1|Kestrium V2.1|%2|Yes*,No")
                                 .arg(int(QMessageBox::Question))
                                 .arg(kStopQuestion);
    for (const ui_test::SeenBox& box : watcher_->boxes()) {
      QCOMPARE(Describe(box), question);
    }
    // Measured on the recording's own folder.
    QCOMPARE(folders.size(), questions + (free.last() > 0 ? 1 : 0));
    for (const QString& folder : folders) {
      QCOMPARE(QFileInfo(folder), QFileInfo(QFileInfo(mp4).absolutePath()));
    }
  }

  // Without a seam: the free space is the storage folder's own file system
  // (a full tmpfs mounted over it), not the root's.
  void stopMeasuresTheFoldersOwnFileSystem() {
    env_ = std::make_unique<CaptureEnv>();
    watcher_ = std::make_unique<ModalBoxWatcher>();
    const std::string storage = env_->Storage().toStdString();
    fs::create_directories(storage);
    testing_support::TmpfsMount tmpfs(storage, 8 << 20);
    QREQUIRE_PEER(tmpfs.mounted(), tmpfs.error().c_str());
    // A low rate, so a minute of recording fits the small file system.
    QVERIFY(env_->Start(std::string(),
                        [](VQSettings* s) { s->SetH264Bitrate(100); }));
    env_->MakeWindow();
    QTest::mouseClick(env_->Button("startButton"), Qt::LeftButton);
    QVERIFY(env_->WaitRecording(1));
    const QString mp4 = env_->engine()->GetRecordPath();
    QVERIFY(CaptureEnv::WaitForSize(mp4));
    // As the stop does first, then fill what is left: the end of the file
    // cannot fit.
    env_->engine()->StopFeeding();
    QVERIFY(FillDisk(storage + "/filler"));
    QVERIFY(port::DiskFreeBytes(storage) < env_->engine()->GetMp4TailSize());
    watcher_->SetAnswers({"No"});
    QTest::mouseClick(env_->Button("stopButton"), Qt::LeftButton);
    QVERIFY(env_->WaitRecording(0));
    QCOMPARE(watcher_->texts(), QStringList{kStopQuestion});
    env_->Stop();
  }

  // ---- preview --------------------------------------------------------------

  // With "VideoPreview" off the surface shows the branding image as a
  // picture (whatever its path holds), or the built-in logo.
  void logo_data() {
    QTest::addColumn<QString>("image");
    QTest::addColumn<QSize>("shown");
    QTest::newRow("no branding image") << "" << QSize(640, 360);
    QTest::newRow("branding image missing") << "missing.png" << QSize(640, 360);
    QTest::newRow("branding image not a picture")
        << "notes.png" << QSize(640, 360);
    QTest::newRow("branding image") << "brand.png" << QSize(48, 20);
    QTest::newRow("path with ) and ;")
        << "a);border:9px solid red;b(.png" << QSize(48, 20);
  }

  void logo() {
    QFETCH(QString, image);
    QFETCH(QSize, shown);
    env_ = std::make_unique<CaptureEnv>();
    watcher_ = std::make_unique<ModalBoxWatcher>();
    const QString folder = QString::fromStdString(env_->dir().path());
    QVERIFY(WriteBrandingFiles(folder));
    QVERIFY(env_->Start(std::string(),
                        [](VQSettings* s) { s->SetVideoPreview(false); }));
    if (!image.isEmpty()) LogoImagePath = folder + "/" + image;
    env_->MakeWindow();
    env_->frame()->show();
    auto* logo = qobject_cast<PreviewLogo*>(env_->Logo());
    QVERIFY(logo);
    QCOMPARE(logo->logo().size(), shown);
    QVERIFY(logo->styleSheet().isEmpty());
    QVERIFY(env_->Tab()->PreviewSurface()->styleSheet().isEmpty());
    QVERIFY(env_->Tab()->PreviewSurface()->updatesEnabled());
    // Fitted with its aspect kept, centred.
    QVERIFY(Eventually([&] { return logo->width() > 100; }));
    QVERIFY(FittedAndCentred(logo->PictureRect(), logo->size(), shown));
  }

  // The live picture back: no logo, and Qt paints nothing over it.
  void logoGoesWithTheLivePicture() {
    Open(std::string(), [](VQSettings* s) { s->SetVideoPreview(false); });
    QVERIFY(env_->Logo());
    env_->settings()->SetVideoPreview(true);
    env_->engine()->NotifyUnPreview(false);
    QVERIFY(!env_->Logo());
    QVERIFY(env_->Tab()->PreviewSurface()->children().isEmpty());
    QVERIFY(!env_->Tab()->PreviewSurface()->updatesEnabled());
  }

  // A dialog owned by the preview surface (the property dialog) survives
  // the logo coming and going while it is open.
  void logoChangeKeepsTheOpenDialog() {
    Open();
    QPointer<QDialog> seen;
    bool alive = false;
    capture_test::WhenModalDialog([&](QDialog* d) {
      seen = d;
      env_->engine()->NotifyUnPreview(true);
      env_->engine()->NotifyUnPreview(false);
      alive = !seen.isNull() && d->isVisible();
    });
    QTest::mouseClick(env_->Button("propertyButton"), Qt::LeftButton);
    QVERIFY(alive);
    QVERIFY(!env_->Logo());
  }

  // The surface is placed for the saved capture size when the container
  // changes size; a saved size of nothing shows no surface.
  void letterbox_data() {
    QTest::addColumn<QSize>("video");
    QTest::addColumn<QSize>("container");
    QTest::addColumn<QRect>("surface");
    QTest::newRow("1920x1080 in 800x600")
        << QSize(1920, 1080) << QSize(800, 600) << QRect(0, 75, 800, 449);
    QTest::newRow("1920x1080 in 1000x400")
        << QSize(1920, 1080) << QSize(1000, 400) << QRect(144, 0, 711, 400);
    QTest::newRow("640x480 in 800x600")
        << QSize(640, 480) << QSize(800, 600) << QRect(0, 0, 800, 599);
    QTest::newRow("1920x1080 in 1920x1080")
        << QSize(1920, 1080) << QSize(1920, 1080) << QRect(0, 0, 1920, 1079);
    QTest::newRow("720x480 in 720x480")
        << QSize(720, 480) << QSize(720, 480) << QRect(0, 0, 720, 480);
    QTest::newRow("0x0 in 800x600")
        << QSize(0, 0) << QSize(800, 600) << QRect(0, 0, 0, 0);
  }

  void letterbox() {
    QFETCH(QSize, video);
    QFETCH(QSize, container);
    QFETCH(QRect, surface);
    Open();
    VQContainPreviewWnd* box = env_->Tab()->PreviewContainer();
    QWidget* preview = env_->Tab()->PreviewSurface();
    env_->settings()->SetVideoFormat(video.width(), video.height(), 333333);
    QResizeEvent resize(container, box->size());
    QApplication::sendEvent(box, &resize);
    QCOMPARE(preview->geometry(), surface);
  }
};

KESTRIUM_QTEST_MAIN(CaptureTabTest)
#include "capture_tab_test.moc"
