// The playback tab inside the whole window, with the engine recording on
// the synthetic devices: a recording appears with its length (as ffprobe
// measures it) once it ends and not before, a snapshot appears in the
// snapshot list, and clearing the Video folder while a recording runs
// spares the recording and its journal, which then end whole.
#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <cmath>

#include "common/test_support.h"
#include "kestrium/ui/common/modal_box_watcher.h"
#include "kestrium/ui/common/qt_test_env.h"
#include "kestrium/ui/frame/frame_env.h"
#include "kestrium/ui/playback/playback_env.h"
#include "vqtabplayback.h"

namespace {

using frame_test::FrameEnv;
using playback_test::Eventually;

// The longest stream of the file in whole seconds as ffprobe reads it; -1
// when it cannot.
int ProbeSeconds(const QString& path) {
  const testing_support::ProcessResult r = testing_support::RunProcess(
      {"ffprobe", "-v", "error", "-show_entries", "stream=duration", "-of",
       "csv=p=0", path.toStdString()});
  if (r.exitCode != 0) return -1;
  double longest = -1;
  for (const QString& line :
       QString::fromStdString(r.out).split('\n', Qt::SkipEmptyParts)) {
    longest = std::max(longest, line.toDouble());
  }
  return static_cast<int>(std::floor(longest));
}

int Seconds(const QString& hhmmss) {
  const QStringList parts = hhmmss.split(':');
  if (parts.size() != 3) return -1;
  return parts[0].toInt() * 3600 + parts[1].toInt() * 60 + parts[2].toInt();
}

}  // namespace

class PlaybackRecordTest : public QObject {
  Q_OBJECT

 private:
  void Open() {
    env_ = std::make_unique<FrameEnv>();
    QVERIFY(env_->Start());
    env_->MakeWindow();
    watcher_ = std::make_unique<ui_test::ModalBoxWatcher>();
  }

  VQTabPlayback* Tab() const {
    return env_->frame()->findChild<VQTabPlayback*>();
  }
  QStringList Names() const {
    return playback_test::Column(Tab()->FileList(), 0);
  }
  QString Video() const { return env_->Storage() + "/Video"; }

  // The length shown for name, empty when it is not listed.
  QString LengthOf(const QString& name) const {
    const QTreeWidget* list = Tab()->FileList();
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
      if (list->topLevelItem(row)->text(0) == name)
        return list->topLevelItem(row)->text(3);
    }
    return QString();
  }

  std::unique_ptr<FrameEnv> env_;
  std::unique_ptr<ui_test::ModalBoxWatcher> watcher_;

 private slots:
  void cleanup() {
    env_.reset();
    watcher_.reset();
  }

  void recordingAppearsWithItsLengthWhenItEnds() {
    Open();
    const QString mp4 = env_->StartFromMenu();
    QVERIFY(!mp4.isEmpty());
    QVERIFY(env_->WaitForSamples(mp4));
    QTest::qWait(2500);  // a recording of a few seconds
    const QString name = QFileInfo(mp4).fileName();
    QVERIFY(!Names().contains(name));
    QVERIFY(!Names().contains(name + ".info"));
    QVERIFY(env_->StopFromMenu());
    QVERIFY(Eventually([&] { return !LengthOf(name).isEmpty(); }));
    const int probed = ProbeSeconds(mp4);
    QVERIFY(probed >= 2);
    // The longest track in whole seconds; ffprobe may place a stream's end
    // a few milliseconds differently.
    QVERIFY2(std::abs(Seconds(LengthOf(name)) - probed) <= 1,
             qPrintable(LengthOf(name) + " / " + QString::number(probed)));

    // A snapshot taken while the snapshots are shown appears there.
    Tab()->OnLeftItemClicked(Tab()->SnapshotItem(), 0);
    QVERIFY(Names().isEmpty());
    env_->frame()->findChild<QAction*>("actionSnapshot")->trigger();
    QCOMPARE(Names().size(), 1);
    QVERIFY(Names()[0].endsWith(".jpg"));
  }

  // Clearing the folder during a recording: everything else goes, the
  // recording and its journal stay (the user is told), and the recording
  // ends whole and is listed.
  void clearSparesTheRecordingInProgress() {
    Open();
    QVERIFY(playback_test::WriteMp4(Video() + "/other.mp4", 3000));
    QVERIFY(playback_test::WriteBytes(Video() + "/notes.txt", "x"));
    QVERIFY(Eventually([&] { return Names() == QStringList{"other.mp4"}; }));
    const QString mp4 = env_->StartFromMenu();
    QVERIFY(!mp4.isEmpty());
    QVERIFY(env_->WaitForSamples(mp4));
    QVERIFY(QFile::exists(mp4 + ".info"));

    watcher_->SetAnswers({"Yes", "OK"});
    Tab()->findChild<QPushButton*>("clearButton")->click();
    QCOMPARE(watcher_->texts(),
             (QStringList{"Do you confirm to delete all files?",
                          "The recording in progress was not deleted."}));
    QVERIFY(QFile::exists(mp4));
    QVERIFY(QFile::exists(mp4 + ".info"));
    QVERIFY(!QFile::exists(Video() + "/other.mp4"));
    QVERIFY(!QFile::exists(Video() + "/notes.txt"));
    QVERIFY(Names().isEmpty());

    QVERIFY(env_->StopFromMenu());
    QCOMPARE(frame_test::ProbeCodecs(mp4.toStdString()),
             std::string("h264,aac"));
    QVERIFY(Eventually(
        [&] { return Names() == QStringList{QFileInfo(mp4).fileName()}; }));
  }
};

KESTRIUM_QTEST_MAIN(PlaybackRecordTest)
#include "playback_record_test.moc"
