// What the settings tab chooses reaches the next recording, offscreen on
// the synthetic devices, read back by real peers: ffprobe finds the size,
// frame rate, bit rate and key-frame interval chosen in the lists in the
// MP4, and nginx's RTMP module receives the stream once RTMP is ticked and
// its address typed.
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "kestrium/ui/common/modal_box_watcher.h"
#include "kestrium/ui/common/qt_test_env.h"
#include "kestrium/ui/frame/frame_env.h"
#include "rtmp/rtmp_peers.h"
#include "rtmp_state.h"
#include "vqtabsetting.h"

namespace {

using frame_test::FrameEnv;
using ui_test::ModalBoxWatcher;

// ffprobe's fields of the first video stream.
std::map<std::string, std::string> ProbeVideo(const QString& path) {
  const testing_support::ProcessResult r = testing_support::RunProcess(
      {"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames",
       "-show_entries",
       "stream=width,height,avg_frame_rate,bit_rate,nb_read_frames", "-of",
       "default=noprint_wrappers=1", path.toStdString()});
  std::map<std::string, std::string> fields;
  size_t start = 0;
  while (start < r.out.size()) {
    size_t end = r.out.find('\n', start);
    if (end == std::string::npos) end = r.out.size();
    const std::string line = r.out.substr(start, end - start);
    const size_t eq = line.find('=');
    if (eq != std::string::npos)
      fields[line.substr(0, eq)] = line.substr(eq + 1);
    start = end + 1;
  }
  return fields;
}

// The key frames of the first video stream, by frame number.
std::vector<int> KeyFrames(const QString& path) {
  const testing_support::ProcessResult r = testing_support::RunProcess(
      {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
       "frame=key_frame", "-of", "csv=p=0", path.toStdString()});
  std::vector<int> keys;
  int frame = 0;
  for (char c : r.out) {
    if (c == '1') keys.push_back(frame);
    if (c == '\n') ++frame;
  }
  return keys;
}

}  // namespace

class SettingRecordTest : public QObject {
  Q_OBJECT

 private:
  VQTabSetting* Open() {
    env_ = std::make_unique<FrameEnv>();
    if (!env_->Start()) return nullptr;
    env_->settings()->SetH264Quality(2);  // best speed: the build is slow
    watcher_ = std::make_unique<ModalBoxWatcher>();
    env_->MakeWindow();
    tab_ = env_->frame()->findChild<VQTabSetting*>();
    env_->frame()->findChild<QTabWidget*>()->setCurrentWidget(tab_);
    return tab_;
  }

  // Chooses the item a person reads as text (spaces aside).
  bool Choose(const char* list, const QString& text) {
    auto* combo = tab_->findChild<QComboBox*>(list);
    for (int i = 0; i < combo->count(); ++i) {
      if (combo->itemText(i).simplified() == text) {
        combo->setCurrentIndex(i);
        return true;
      }
    }
    return false;
  }

  // Records until the MP4 holds bytes, then stops; the file.
  QString Record(qint64 bytes) {
    const QString mp4 = env_->StartFromMenu();
    if (mp4.isEmpty()) return QString();
    if (!env_->WaitForSamples(mp4, bytes)) return QString();
    if (!env_->StopFromMenu()) return QString();
    return mp4;
  }

  std::unique_ptr<FrameEnv> env_;
  std::unique_ptr<ModalBoxWatcher> watcher_;
  VQTabSetting* tab_ = nullptr;

 private slots:
  void initTestCase() {
    QREQUIRE_PEER(testing_support::HaveProgram("ffprobe"), "ffprobe");
  }

  void cleanup() {
    watcher_.reset();
    env_.reset();
    tab_ = nullptr;
  }

  void Format_data() {
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("color");
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    QTest::addColumn<double>("fps");
    QTest::newRow("720p at 25 in I420") << "1280 x 720"
                                        << "25.00 FPS"
                                        << "I420"
                                        << "1280"
                                        << "720" << 25.0;
    QTest::newRow("240p at 15 in RGB32") << "320 x 240"
                                         << "15.00 FPS"
                                         << "RGB32"
                                         << "320"
                                         << "240" << 15.0;
  }

  // Size, rate and colour restart the capture at once; the next recording
  // has them.
  void Format() {
    QFETCH(QString, size);
    QFETCH(QString, rate);
    QFETCH(QString, color);
    QVERIFY(Open());
    QVERIFY(Choose("sizeList", size));
    QVERIFY(Choose("rateList", rate));
    QVERIFY(Choose("colorList", color));
    QCOMPARE(watcher_->texts(), QStringList());
    int code = 0, w = 0, h = 0, d = 0;
    env_->engine()->GetVideoFormat(&code, &w, &h, &d);
    QCOMPARE(QString::number(w), size.section(' ', 0, 0));
    const QString mp4 = Record(64 * 1024);
    QVERIFY(!mp4.isEmpty());
    const auto v = ProbeVideo(mp4);
    QTEST(QString::fromStdString(v.at("width")), "width");
    QTEST(QString::fromStdString(v.at("height")), "height");
    // The frames carry the capture clock's times: the rate within 2 %.
    QFETCH(double, fps);
    const std::string avg = v.at("avg_frame_rate");
    const double num = std::atof(avg.c_str());
    const double den = std::atof(avg.substr(avg.find('/') + 1).c_str());
    QVERIFY2(den > 0 && std::abs(num / den - fps) < fps * 0.02, avg.c_str());
  }

  // Bit rate and key-frame interval reach the next recording. The rate is
  // below what the synthetic picture takes by itself (about 120 kbit/s at
  // this size) and the interval below the one second between its flashes
  // (a scene cut makes a key frame of its own).
  void Encoder() {
    QVERIFY(Open());
    QVERIFY(Choose("bitrateList", "50 Kbps"));
    QVERIFY(Choose("keyFrameList", "10"));
    // About four seconds of picture and sound (128 kbit/s).
    const QString mp4 = Record(qint64(50 + 128) * 1000 / 8 * 4);
    QVERIFY(!mp4.isEmpty());
    const auto v = ProbeVideo(mp4);
    const double bitsPerSecond = std::atof(v.at("bit_rate").c_str());
    QVERIFY2(bitsPerSecond > 40000 && bitsPerSecond < 60000,
             v.at("bit_rate").c_str());
    const std::vector<int> keys = KeyFrames(mp4);
    const int frames = std::atoi(v.at("nb_read_frames").c_str());
    QVERIFY(frames > 30);
    QVERIFY(!keys.empty());
    QCOMPARE(keys[0], 0);
    for (size_t i = 1; i < keys.size(); ++i) {
      QVERIFY2(keys[i] - keys[i - 1] <= 10,
               qPrintable(QString::number(keys[i])));
    }
    QVERIFY(frames - keys.back() <= 10);
  }

  // RTMP ticked and an nginx address typed: the next start publishes.
  void RtmpPublishes() {
    QREQUIRE_PEER(testing_support::HaveProgram("nginx"), "nginx");
    rtmp_test::NginxRtmp nginx;
    std::string why;
    QVERIFY(Open());
    QVERIFY2(nginx.Start(env_->dir().path(), &why), why.c_str());
    tab_->findChild<QCheckBox*>("rtmpBox")->click();
    auto* url = tab_->findChild<QLineEdit*>("urlEdit");
    url->selectAll();
    QTest::keyClicks(url, QString::fromStdString(nginx.Url("tab")));
    QCOMPARE(env_->settings()->GetRtmpUrl().toStdString(), nginx.Url("tab"));
    // The server records from the first key frame it gets: one a second,
    // so a slow machine still sends some before the stop.
    QVERIFY(Choose("keyFrameList", "30"));
    const QString mp4 = env_->StartFromMenu();
    QVERIFY(!mp4.isEmpty());
    QVERIFY(frame_test::Eventually(
        [&] { return env_->engine()->GetRtmpState() == RtmpPublishing; },
        30000));
    // A few seconds more of picture and sound go out while publishing.
    QVERIFY(env_->WaitForSamples(mp4, QFileInfo(mp4).size() + 64 * 1024));
    QVERIFY(env_->StopFromMenu());
    nginx.Stop();
    const auto flv = rtmp_test::Probe(nginx.RecordPath("tab"));
    QCOMPARE(QString::fromStdString(flv.count("video.codec_name")
                                        ? flv.at("video.codec_name")
                                        : std::string()),
             QString("h264"));
    QCOMPARE(watcher_->texts(), QStringList());
  }
};

KESTRIUM_QTEST_MAIN(SettingRecordTest)

#include "setting_record_test.moc"
