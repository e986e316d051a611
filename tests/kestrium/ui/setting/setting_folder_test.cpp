// The settings tab's storage folder, offscreen inside the main window:
// the folder dialog's answer shown, stored and made, the free space of the
// folder's own file system, and a folder that is missing or read-only.
//
// Not run under ThreadSanitizer: Qt's folder dialog gathers file details
// on a thread of its own, whose locks inside Qt the analysis cannot see.
#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>

#include "common/tmpfs_mount.h"
#include "format_text.h"
#include "kestrium/ui/common/modal_box_watcher.h"
#include "kestrium/ui/common/qt_test_env.h"
#include "kestrium/ui/frame/frame_env.h"
#include "port/file_util.h"
#include "vqsettings.h"
#include "vqtabsetting.h"

namespace {

using frame_test::FrameEnv;
using ui_test::ModalBoxWatcher;

using testing_support::TmpfsMount;

}  // namespace

class SettingFolderTest : public QObject {
  Q_OBJECT

 private:
  VQTabSetting* Open() {
    env_ = std::make_unique<FrameEnv>();
    if (!env_->Start()) return nullptr;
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

  std::unique_ptr<FrameEnv> env_;
  std::unique_ptr<ModalBoxWatcher> watcher_;
  VQTabSetting* tab_ = nullptr;

 private slots:
  void cleanup() {
    watcher_.reset();
    env_.reset();
    tab_ = nullptr;
  }

  // The folder dialog's answer: shown and stored as chosen, the folders
  // made, the signal once, the free space of that folder's file system,
  // and the next recording there.
  void ChooseFolder() {
    QVERIFY(Open());
    const QString chosen = env_->Storage() + "/chosen here";
    QVERIFY(QDir().mkpath(chosen));
    QSignalSpy folderSet(tab_, &VQTabSetting::signalSetFolder);
    QTimer answer;
    connect(&answer, &QTimer::timeout, [&] {
      auto* dialog =
          qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      answer.stop();
      QCOMPARE(dialog->windowTitle(), QString("Storage"));
      dialog->setDirectory(chosen);
      static_cast<QDialog*>(dialog)->accept();
    });
    answer.start(20);
    Child<QPushButton>("pathButton")->click();
    QCOMPARE(Child<QLineEdit>("pathEdit")->text(), chosen);
    QCOMPARE(env_->settings()->GetRootStorage(), chosen);
    QCOMPARE(folderSet.count(), 1);
    QVERIFY(QDir(chosen + "/Video").exists());
    QVERIFY(QDir(chosen + "/Snapshot").exists());
    QCOMPARE(Child<QLabel>("diskFreeLabel")->text().left(17),
             QString("Disk free space: "));

    // The next recording lands in the chosen folder.
    const QString mp4 = env_->StartFromMenu();
    QVERIFY(env_->StopFromMenu());
    QCOMPARE(QFileInfo(mp4).absolutePath(), chosen + "/Video");

    tab_->UpdateDiskFreeLabel(env_->Storage() + "/not there");
    QCOMPARE(Child<QLabel>("diskFreeLabel")->text(),
             QString("Disk free space: the folder does not exist"));
  }

  // The free space is that of the folder's own file system (a small one
  // mounted below the storage folder here); a read-only folder is shown as
  // such, and Start gives the engine's folder error.
  void FolderFileSystems() {
    QVERIFY(Open());
    const std::string small = env_->storage() + "/small";
    QVERIFY(port::MakeDirs(small));
    TmpfsMount tmpfs(small, 1024 * 1024);
    QREQUIRE_PEER(tmpfs.mounted(), tmpfs.error().c_str());
    tab_->UpdateDiskFreeLabel(QString::fromStdString(small));
    const uint64_t free = port::DiskFreeBytes(small);
    QVERIFY(free <= 1024 * 1024);
    QCOMPARE(Child<QLabel>("diskFreeLabel")->text(),
             "Disk free space: " + FormatByteSize(static_cast<int64_t>(free)));

    const std::string ro = env_->storage() + "/ro";
    QVERIFY(port::MakeDirs(ro));
    TmpfsMount mount(ro, 1024 * 1024, true);
    QREQUIRE_PEER(mount.mounted(), mount.error().c_str());
    tab_->UpdateDiskFreeLabel(QString::fromStdString(ro));
    QCOMPARE(Child<QLabel>("diskFreeLabel")->text(),
             QString("Disk free space: the folder cannot be written"));
    env_->settings()->SetRootStorage(QString::fromStdString(ro));
    env_->frame()->findChild<QAction*>("actionStart")->trigger();
    QVERIFY(watcher_->WaitForBoxes(1));
    QVERIFY(watcher_->boxes()[0].icon == QMessageBox::Critical);
    QCOMPARE(env_->engine()->IsRecording(), 0);
  }

  // The button says what it does beside its folder icon, and keeps its
  // tooltip.
  void StoragePathButton() {
    QVERIFY(Open());
    auto* button = Child<QPushButton>("pathButton");
    QCOMPARE(button->text(), QString("Storage Path"));
    QCOMPARE(button->toolTip(), QString("Change storage path"));
    QVERIFY(!button->icon().isNull());
    QVERIFY(button->sizeHint().width() >
            button->fontMetrics().horizontalAdvance("Storage Path"));
  }

  // The free space is measured again each time the page is shown and when
  // a recording stops, not only when a folder is chosen: other files and
  // the recording itself use it up meanwhile.
  void FreeSpaceFollowsTheDisk() {
    QVERIFY(Open());
    const std::string small = env_->storage() + "/small";
    QVERIFY(port::MakeDirs(small));
    TmpfsMount tmpfs(small, 64 * 1024 * 1024);
    QREQUIRE_PEER(tmpfs.mounted(), tmpfs.error().c_str());
    env_->settings()->SetRootStorage(QString::fromStdString(small));
    QTabWidget* tabs = env_->frame()->findChild<QTabWidget*>();
    tabs->setCurrentIndex(0);
    env_->frame()->show();
    QVERIFY(QTest::qWaitForWindowExposed(env_->frame()));
    auto shown = [&] {
      return "Disk free space: " +
             FormatByteSize(static_cast<int64_t>(port::DiskFreeBytes(small)));
    };
    auto* label = Child<QLabel>("diskFreeLabel");
    tabs->setCurrentWidget(tab_);
    QCOMPARE(label->text(), shown());

    // Another program fills 8 MB; the page shown again says so.
    const QString before = label->text();
    QVERIFY(testing_support::WriteFile(small + "/other.bin",
                                       std::string(8 * 1024 * 1024, 'x')));
    tabs->setCurrentIndex(0);
    tabs->setCurrentWidget(tab_);
    QCOMPARE(label->text(), shown());
    QVERIFY(label->text() != before);

    // A recording (and 8 MB more meanwhile) stopped while the page is shown.
    const QString mp4 = env_->StartFromMenu();
    QVERIFY(!mp4.isEmpty());
    QVERIFY(env_->WaitForSamples(mp4));
    const QString during = label->text();
    QVERIFY(testing_support::WriteFile(small + "/more.bin",
                                       std::string(8 * 1024 * 1024, 'x')));
    QVERIFY(env_->StopFromMenu());
    QCOMPARE(label->text(), shown());
    QVERIFY(label->text() != during);
  }
};

KESTRIUM_QTEST_MAIN(SettingFolderTest)

#include "setting_folder_test.moc"
