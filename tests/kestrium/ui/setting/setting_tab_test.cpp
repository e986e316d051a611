// The settings tab's fixed lists, boxes and edits inside the main window,
// offscreen, on the synthetic devices: what a stored value shows, the save
// of every key in one atomic replacement of the owner-only INI file, the
// RTMP address check and connection test against real sockets (the
// address never in a log), and the controls a recording locks.
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kestrium/ui/common/modal_box_watcher.h"
#include "kestrium/ui/common/qt_test_env.h"
#include "kestrium/ui/frame/frame_env.h"
#include "port/log.h"
#include "port/mutex.h"
#include "vqsettings.h"
#include "vqtabsetting.h"

namespace {

using frame_test::FrameEnv;
using ui_test::ModalBoxWatcher;

const char kStreamKey[] = "k3y-s3cret";

// Every message of the libraries and of Qt while it lives.
class LogCatcher {
 public:
  LogCatcher() {
    current_ = this;
    port::SetLogHandler(&LogCatcher::OnPort, this);
    previous_ = qInstallMessageHandler(&LogCatcher::OnQt);
  }
  ~LogCatcher() {
    port::SetLogHandler(nullptr, nullptr);
    qInstallMessageHandler(previous_);
    current_ = nullptr;
  }
  QStringList lines() {
    port::MutexLock lock(mutex_);
    return lines_;
  }

 private:
  static void OnPort(port::LogLevel, const char* message, void* user) {
    static_cast<LogCatcher*>(user)->Add(QString::fromUtf8(message));
  }
  static void OnQt(QtMsgType, const QMessageLogContext&, const QString& m) {
    if (current_) current_->Add(m);
  }
  void Add(const QString& line) {
    port::MutexLock lock(mutex_);
    lines_ << line;
  }
  static LogCatcher* current_;
  QtMessageHandler previous_ = nullptr;
  // Engine threads log while the GUI thread does.
  port::Mutex mutex_;
  QStringList lines_ GUARDED_BY(mutex_);
};
LogCatcher* LogCatcher::current_ = nullptr;

// Reads a file over and over on its own thread and keeps the value pairs
// of two keys it found: what any reader of the file can see meanwhile.
class FileWatcher {
 public:
  FileWatcher(const QString& file, const char* keyA, const char* keyB)
      : path_(file.toStdString()),
        keyA_(keyA),
        keyB_(keyB),
        thread_([this] { Run(); }) {}
  ~FileWatcher() { Stop(); }
  // The pairs seen, each once, in the order first seen.
  std::vector<std::pair<std::string, std::string>> Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return seen_;
  }

 private:
  static std::string Value(const std::string& text, const std::string& key) {
    const size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) return std::string();
    const size_t start = at + key.size() + 2;
    return text.substr(start, text.find('\n', start) - start);
  }
  void Run() {
    while (!stop_) {
      const std::string text = testing_support::ReadFile(path_);
      if (text.empty()) continue;
      const auto pair = std::make_pair(Value(text, keyA_), Value(text, keyB_));
      if (std::find(seen_.begin(), seen_.end(), pair) == seen_.end()) {
        seen_.push_back(pair);
      }
    }
  }

  const std::string path_;
  const std::string keyA_;
  const std::string keyB_;
  std::atomic<bool> stop_{false};
  std::vector<std::pair<std::string, std::string>> seen_;  // the thread's
  std::thread thread_;
};

}  // namespace

class SettingTabTest : public QObject {
  Q_OBJECT

 private:
  // The window with its Settings page shown; prepare runs on the store
  // before the window is built.
  VQTabSetting* Open(const std::function<void(VQSettings*)>& prepare = {}) {
    env_ = std::make_unique<FrameEnv>();
    if (!env_->Start()) return nullptr;
    if (prepare) prepare(env_->settings());
    watcher_ = std::make_unique<ModalBoxWatcher>();
    env_->MakeWindow();
    tab_ = env_->frame()->findChild<VQTabSetting*>();
    env_->frame()->findChild<QTabWidget*>()->setCurrentWidget(tab_);
    return tab_;
  }

  template <class T>
  T* Child(const char* name) const {
    return tab_->findChild<T*>(name);
  }

  // What the INI file holds now (read past the store's cache).
  QVariant OnDisk(const char* key) const {
    QSettings file(env_->settings()->fileName(), QSettings::IniFormat);
    return file.value(key);
  }

  std::unique_ptr<FrameEnv> env_;
  std::unique_ptr<ModalBoxWatcher> watcher_;
  VQTabSetting* tab_ = nullptr;

 private slots:
  void cleanup() {
    watcher_.reset();
    env_.reset();
    tab_ = nullptr;
  }

  // Stored values the lists lack show the first entry and stay until the
  // next change writes what is shown; a profile outside the list is
  // corrected at once.
  void StoredValuesShown() {
    QVERIFY(Open([](VQSettings* s) {
      s->SetH264Bitrate(4500);
      s->SetH264Profile(7);
      s->SetH264Quality(5);
      s->SetUseLowlatency(true);
      s->SetH264KeyFrame(60);
      s->SetAudioBitrate(64);
      s->SetAudioQuality(51);
      s->SetRtmpUrl("rtmp://127.0.0.1/live/old");
      s->SetEnableRtmp(true);
    }));
    QCOMPARE(Child<QComboBox>("bitrateList")->currentText(),
             QString("16000 Kbps"));
    QCOMPARE(Child<QComboBox>("profileList")->currentText(),
             QString("High Profile"));
    QCOMPARE(OnDisk("H264Profile").toInt(), 0);
    QCOMPARE(Child<QComboBox>("qualityList")->currentText(),
             QString("High Quality"));
    QCOMPARE(OnDisk("H264Quality").toInt(), 5);
    QCOMPARE(Child<QComboBox>("modeList")->currentText(),
             QString("Low Latency"));
    QCOMPARE(Child<QComboBox>("keyFrameList")->currentText(), QString("60"));
    QCOMPARE(Child<QComboBox>("audioBitrateList")->currentText(),
             QString(" 64 Kbps"));
    QCOMPARE(Child<QComboBox>("audioQualityList")->currentText(),
             QString("100"));
    QCOMPARE(OnDisk("H264Bitrate").toInt(), 4500);

    QTest::keyClick(Child<QLineEdit>("urlEdit"), Qt::Key_2);
    QCOMPARE(OnDisk("RtmpUrl").toString(),
             QString("rtmp://127.0.0.1/live/old2"));
    QCOMPARE(OnDisk("H264Bitrate").toInt(), 16000);
    QCOMPARE(OnDisk("H264Quality").toInt(), 0);
    QCOMPARE(OnDisk("UseLowlatency").toBool(), true);
    QCOMPARE(OnDisk("H264KeyFrame").toInt(), 60);
    QCOMPARE(OnDisk("AudioBitrate").toInt(), 64);
    QCOMPARE(OnDisk("AudioQuality").toInt(), 100);
    QCOMPARE(env_->settings()->GetH264Bitrate(), 16000);
  }

  // A change writes every key of the tab in one replacement of the INI
  // file, which stays readable by its owner only: a reader sees the keys
  // before the change or after it, never some of each.
  void SaveIsAtomic() {
    QVERIFY(Open([](VQSettings* s) {
      s->SetEnableRtmp(true);
      s->SetRtmpUrl("rtmp://127.0.0.1/live/s");
    }));
    const QString ini = env_->settings()->fileName();
    auto* url = Child<QLineEdit>("urlEdit");
    // The list shows what was stored when it was built.
    const std::string shown = Child<QComboBox>("bitrateList")
                                  ->currentText()
                                  .split(' ', Qt::SkipEmptyParts)[0]
                                  .toStdString();
    for (int round = 0; round < 20; ++round) {
      // A stored bit rate other than the one shown: the save writes the
      // shown one beside the new address.
      env_->settings()->SetH264Bitrate(4500);
      const std::string before = url->text().toStdString();
      FileWatcher watcher(ini, "H264Bitrate", "RtmpUrl");
      QTest::keyClick(url, Qt::Key_A);
      const auto seen = watcher.Stop();
      for (const auto& pair : seen) {
        const bool old = pair.first == "4500" && pair.second == before;
        const bool now = pair.first == shown && pair.second == before + "a";
        QVERIFY2(old || now, (pair.first + " " + pair.second).c_str());
      }
      struct stat st {};
      QCOMPARE(::stat(ini.toUtf8().constData(), &st), 0);
      QCOMPARE(st.st_mode & 07777, 0600u);
    }
    QCOMPARE(OnDisk("H264Bitrate").toString().toStdString(), shown);
  }

  void RtmpUrlCheck_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("valid");
    const QString host = "rtmp://127.0.0.1:1935/live/";
    QTest::newRow("plain") << host + "stream0" << true;
    QTest::newRow("prefix in capitals") << "RTMP://host/app/s" << true;
    QTest::newRow("scheme alone") << "rtmp://" << true;
    QTest::newRow("query characters") << host + "s?key=a_b-c&t=1|2" << true;
    QTest::newRow("space") << host + "my stream" << false;
    QTest::newRow("other scheme") << "http://127.0.0.1/live/s" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("non-ASCII")
        << host + QString::fromUtf8("str\xc3\xa9") << false;
    QTest::newRow("259 characters")
        << host + QString(259 - host.size(), 'a') << true;
    QTest::newRow("260 characters")
        << host + QString(260 - host.size(), 'a') << false;
  }

  void RtmpUrlCheck() {
    QFETCH(QString, url);
    QTEST(VQTabSetting::IsValidRtmpUrl(url), "valid");
  }

  void TestConnect_data() {
    QTest::addColumn<QString>("path");  // after "rtmp://127.0.0.1:<port>/"
    QTest::addColumn<bool>("listening");
    QTest::addColumn<bool>("rtmpOn");
    QTest::addColumn<QString>("box");  // empty: none
    const QString longPath = "live/" + QString(300, 'k');
    QTest::newRow("listener")
        << "live/k3y-s3cret" << true << true << "Test successful!";
    QTest::newRow("closed port")
        << "live/k3y-s3cret" << false << true << "Test fail!";
    QTest::newRow("over-long, refused not cut")
        << longPath << true << true << "RTMP URL is invalid!";
    QTest::newRow("over-long with RTMP off")
        << longPath << true << false << "RTMP URL is invalid!";
    QTest::newRow("RTMP off tests without the check")
        << "live/k3y s3cret" << true << false << "Test successful!";
  }

  void TestConnect() {
    QFETCH(QString, path);
    QFETCH(bool, listening);
    QFETCH(bool, rtmpOn);
    QFETCH(QString, box);
    QVERIFY(Open());
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    const quint16 port = server.serverPort();
    if (!listening) server.close();
    auto* rtmp = Child<QCheckBox>("rtmpBox");
    if (rtmp->isChecked() != rtmpOn) rtmp->click();
    // With RTMP off the button is enabled only after a recording.
    if (!rtmpOn) tab_->OnRecordStopped();
    Child<QLineEdit>("urlEdit")->setText(
        QString("rtmp://127.0.0.1:%1/").arg(port) + path);
    LogCatcher log;
    QElapsedTimer clock;
    clock.start();
    Child<QPushButton>("connectButton")->click();
    QVERIFY(watcher_->WaitForBoxes(1));
    QCOMPARE(watcher_->boxes()[0].text, box);
    QCOMPARE(watcher_->boxes()[0].title, QString("Kestrium V2.1"));
    QCOMPARE(watcher_->boxes()[0].icon, box.startsWith("Test")
                                            ? QMessageBox::Information
                                            : QMessageBox::Critical);
    // A refused connection answers at once, far below the time-out a
    // silent host would take.
    if (!listening)
      QVERIFY(clock.elapsed() < 3 * VQTabSetting::kConnectTimeoutMs);
    QVERIFY(QApplication::overrideCursor() == nullptr);
    for (const QString& line : log.lines()) {
      QVERIFY2(!line.contains(kStreamKey) && !line.contains("kkkk"),
               qPrintable(line));
    }
  }

  // With RTMP on, an empty address is refused; with RTMP off nothing is
  // tested.
  void TestConnectEmpty() {
    QVERIFY(Open());
    Child<QLineEdit>("urlEdit")->clear();
    Child<QCheckBox>("rtmpBox")->click();
    QVERIFY(Child<QCheckBox>("rtmpBox")->isChecked());
    Child<QPushButton>("connectButton")->click();
    QVERIFY(watcher_->WaitForBoxes(1));
    QCOMPARE(watcher_->boxes()[0].text, QString("RTMP URL is invalid!"));
    watcher_->Clear();
    Child<QCheckBox>("rtmpBox")->click();
    // After a recording, Test Connect is enabled whatever the box says.
    tab_->OnRecordStopped();
    QVERIFY(Child<QPushButton>("connectButton")->isEnabled());
    // A box would be open, and seen, before the click returns.
    Child<QPushButton>("connectButton")->click();
    QCOMPARE(watcher_->texts(), QStringList());
  }

  void AudioControls_data() {
    QTest::addColumn<int>("audioIndex");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("no audio input") << 0 << false;
    QTest::newRow("the synthetic input") << 1 << true;
  }

  // Showing the page enables the audio lists and the monitor box exactly
  // when an audio input is chosen.
  void AudioControls() {
    QFETCH(int, audioIndex);
    QFETCH(bool, enabled);
    QVERIFY(Open([&](VQSettings* s) { s->SetAudioIndex(audioIndex); }));
    for (const char* name :
         {"audioBitrateList", "audioQualityList", "monitorBox"}) {
      QVERIFY2(tab_->findChild<QWidget*>(name)->isEnabled() == enabled, name);
    }
  }

  // The preview box is stored and the capture, restarted, keeps running.
  void PreviewBox() {
    QVERIFY(Open());
    auto* preview = Child<QCheckBox>("previewBox");
    QVERIFY(preview->isChecked());
    preview->click();
    QCOMPARE(env_->settings()->GetVideoPreview(), false);
    QVERIFY(env_->engine()->IsVideoCaptureStarted() != 0);
    preview->click();
    QCOMPARE(env_->settings()->GetVideoPreview(), true);
    QVERIFY(env_->engine()->IsVideoCaptureStarted() != 0);
  }

  // The engine asks before a stream starts: an over-long stored address
  // stops the start with the message.
  void StartRefusesLongAddress() {
    QVERIFY(Open([](VQSettings* s) {
      s->SetEnableRtmp(true);
      s->SetEnableRecord(false);
      s->SetRtmpUrl("rtmp://127.0.0.1/live/" + QString(260, 'k'));
    }));
    int err = 0;
    QCOMPARE(env_->engine()->StartRecord(&err), 0);
    QVERIFY(watcher_->WaitForBoxes(1));
    QCOMPARE(watcher_->boxes()[0].text, QString("RTMP URL is invalid!"));
    QCOMPARE(env_->engine()->IsRecording(), 0);
  }

  // A recording locks every control but the audio monitor; its end
  // unlocks them as the boxes say.
  void ControlsDuringRecording() {
    QVERIFY(Open());
    const QString mp4 = env_->StartFromMenu();
    QVERIFY(!mp4.isEmpty());
    for (QWidget* w : tab_->findChildren<QWidget*>()) {
      if (qobject_cast<QComboBox*>(w) || qobject_cast<QCheckBox*>(w) ||
          qobject_cast<QLineEdit*>(w) || qobject_cast<QPushButton*>(w)) {
        QVERIFY2(w->isEnabled() == (w->objectName() == "monitorBox"),
                 qPrintable(w->objectName()));
      }
    }
    QVERIFY(env_->StopFromMenu());
    QVERIFY(Child<QComboBox>("sizeList")->isEnabled());
    QVERIFY(Child<QLineEdit>("pathEdit")->isEnabled());
    QVERIFY(!Child<QLineEdit>("urlEdit")->isEnabled());
    QVERIFY(Child<QPushButton>("connectButton")->isEnabled());
  }
};

KESTRIUM_QTEST_MAIN(SettingTabTest)

#include "setting_tab_test.moc"
