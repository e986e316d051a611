// The Capture tab's commands with real files, offscreen: Start and Stop
// make an MP4 that ffprobe reads with the saved format's size, rate and
// codecs; Snapshot makes a JPEG of the capture size; the Property button
// shows the capture library's picture-control dialog, during which the tab
// and the capture go on, and the controls it leaves are saved.
#include <QDir>
#include <QImage>
#include <QSlider>
#include <QTest>

#include "kestrium/ui/capture/capture_env.h"
#include "kestrium/ui/common/modal_box_watcher.h"
#include "kestrium/ui/common/qt_test_env.h"

namespace {

using capture_test::CaptureEnv;
using capture_test::Eventually;
using ui_test::ModalBoxWatcher;

}  // namespace

class CaptureRecordTest : public QObject {
  Q_OBJECT

 private:
  void Open(const CaptureEnv::Prepare& prepare = CaptureEnv::Prepare()) {
    env_ = std::make_unique<CaptureEnv>();
    watcher_ = std::make_unique<ModalBoxWatcher>();
    QVERIFY(env_->Start(std::string(), prepare));
    env_->MakeWindow();
    env_->frame()->show();
    QVERIFY(QTest::qWaitForWindowExposed(env_->frame()));
  }

  void Click(const char* button) {
    QPushButton* b = env_->Button(button);
    QVERIFY(b && b->isEnabled());
    QTest::mouseClick(b, Qt::LeftButton);
  }

  QStringList Snapshots() const {
    return QDir(env_->Storage() + "/Snapshot")
        .entryList({"*.jpg"}, QDir::Files, QDir::Name);
  }

  // The four picture controls as "value/flags", read from the device and
  // from the store ("-" where the device reads nothing).
  QStringList DeviceControls() const {
    QStringList controls;
    for (int i = 0; i < 4; ++i) {
      int value = -1, flags = -1;
      controls << (env_->engine()->GetAMPValue(i, &value, &flags)
                       ? QString("%1/%2").arg(value).arg(flags)
                       : QString("-"));
    }
    return controls;
  }
  QStringList StoredControls() const {
    QStringList controls;
    for (int i = 0; i < 4; ++i) {
      controls << QString("%1/%2")
                      .arg(env_->Stored(QString("AMP-%1-VALUE").arg(i)))
                      .arg(env_->Stored(QString("AMP-%1-FLAGS").arg(i)));
    }
    return controls;
  }

  std::unique_ptr<CaptureEnv> env_;
  std::unique_ptr<ModalBoxWatcher> watcher_;

 private slots:
  void cleanup() {
    env_.reset();
    watcher_.reset();
  }

  void startAndStop_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("duration");
    QTest::addColumn<QString>("probed");
    QTest::newRow("640x360 at 30")
        << QSize(640, 360) << 333333 << "640,360,30/1";
    QTest::newRow("320x240 at 25")
        << QSize(320, 240) << 400000 << "320,240,25/1";
  }

  void startAndStop() {
    QFETCH(QSize, size);
    QFETCH(int, duration);
    QFETCH(QString, probed);
    Open([&](VQSettings* s) {
      s->SetVideoFormat(size.width(), size.height(), duration);
    });
    Click("startButton");
    QVERIFY(env_->WaitRecording(1));
    QVERIFY(env_->Button("stopButton")->isEnabled());
    const QString mp4 = env_->engine()->GetRecordPath();
    QCOMPARE(QFileInfo(mp4).absolutePath(),
             QFileInfo(env_->Storage() + "/Video").absoluteFilePath());
    QVERIFY(CaptureEnv::WaitForSize(mp4, 64 * 1024));
    Click("stopButton");
    QVERIFY(env_->WaitRecording(0));
    QVERIFY(watcher_->boxes().isEmpty());
    QCOMPARE(capture_test::ProbeCodecs(mp4.toStdString()),
             std::string("h264,aac"));
    QCOMPARE(
        QString::fromStdString(capture_test::ProbeVideo(mp4.toStdString())),
        probed);
    QVERIFY(!QFileInfo::exists(mp4 + ".info"));
  }

  void snapshot() {
    Open([](VQSettings* s) { s->SetVideoFormat(320, 240, 400000); });
    Click("snapshotButton");
    QVERIFY(watcher_->boxes().isEmpty());
    const QStringList taken = Snapshots();
    QCOMPARE(taken.size(), 1);
    const QImage image(env_->Storage() + "/Snapshot/" + taken.first());
    QCOMPARE(image.size(), QSize(320, 240));
  }

  void snapshotFailures_data() {
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("folder missing")
        << "folder"
        << QStringList{
               "Create snapshot fail!\nFolder not exists.\nPlease reset saving "
               "path!"};
    QTest::newRow("library fails") << "library" << QStringList{};
  }

  void snapshotFailures() {
    QFETCH(QString, cause);
    QFETCH(QStringList, boxes);
    env_ = std::make_unique<CaptureEnv>();
    watcher_ = std::make_unique<ModalBoxWatcher>();
    QVERIFY(env_->Start(cause == "library" ? "[Video0]\nFail=snapshot\n" : ""));
    env_->MakeWindow();
    if (cause == "folder")
      QDir(env_->Storage() + "/Snapshot").removeRecursively();
    Click("snapshotButton");
    QCOMPARE(watcher_->texts(), boxes);
  }

  void startFailures() {
    Open();
    QDir(env_->Storage() + "/Video").removeRecursively();
    Click("startButton");
    QCOMPARE(watcher_->texts(),
             (QStringList{"Folder not exists.\nPlease reset saving path!",
                          "Start failed!"}));
    QCOMPARE(env_->engine()->IsRecording(), 0);
    QVERIFY(env_->Button("startButton")->isEnabled());
    QVERIFY(!env_->Button("stopButton")->isEnabled());
  }

  // The synthetic device's dialog: its sliders set the controls; once it is
  // closed the tab reads all four back and saves them. While it is open
  // the level bar still moves and the capture still delivers pictures.
  void propertyDialogSavesThePictureControls() {
    Open();
    bool levelMoved = false;
    bool captureWent = false;
    capture_test::WhenModalDialog([&](QDialog* d) {
      auto* brightness = d->findChild<QSlider*>("slider0");
      auto* contrast = d->findChild<QSlider*>("slider1");
      if (!brightness || !contrast) return;
      brightness->setValue(200);
      contrast->setValue(90);
      env_->LevelBar()->reset();
      levelMoved =
          Eventually([&] { return env_->LevelBar()->value() > 0; }, 2000);
      int err = 0;
      captureWent = env_->engine()->CreateSnapshot(&err) != 0;
      QTest::qWait(300);
      captureWent = captureWent && env_->engine()->CreateSnapshot(&err) != 0;
    });
    Click("propertyButton");
    QVERIFY(levelMoved);
    QVERIFY(captureWent);
    const QStringList shots = Snapshots();
    QCOMPARE(shots.size(), 2);
    // Two pictures of a moving capture.
    QVERIFY(QImage(env_->Storage() + "/Snapshot/" + shots[0]) !=
            QImage(env_->Storage() + "/Snapshot/" + shots[1]));
    // All four are saved as the device has them, the two the dialog left
    // alone too.
    const QStringList device = DeviceControls();
    QCOMPARE(StoredControls(), device);
    QCOMPARE(device.mid(0, 2), (QStringList{"200/2", "90/2"}));
  }
};

KESTRIUM_QTEST_MAIN(CaptureRecordTest)
#include "capture_record_test.moc"
