// The settings tab's device-dependent lists on the synthetic device, whose
// formats a simulation file narrows, under each H.264 support mask: the
// exact size, rate, colour-space and encoder items, the ones shown, the
// stored format corrected where the lists cannot show it (and the capture
// restarted with it), and the two 4K refusals.
#include <QComboBox>
#include <QTabWidget>
#include <QTest>
#include <memory>
#include <string>

#include "capture_format_lists.h"
#include "kestrium/ui/common/modal_box_watcher.h"
#include "kestrium/ui/common/qt_test_env.h"
#include "kestrium/ui/frame/frame_env.h"
#include "libvqencoder.h"
#include "vqsettings.h"
#include "vqtabsetting.h"

namespace {

using frame_test::FrameEnv;
using ui_test::ModalBoxWatcher;

constexpr int kSoft = kH264EncoderSoftware;
constexpr int kSoftIntel = kH264EncoderSoftware | kH264EncoderIntel;
constexpr int kSoftNvidia = kH264EncoderSoftware | kH264EncoderNvidia;

const char kAllRates[] =
    "60.00 FPS|59.94 FPS|50.00 FPS|30.00 FPS|29.97 FPS|25.00 FPS|20.00 "
    "FPS|15.00 FPS|5.00 FPS";

// Only YUYV, up to 1280 x 720.
const char kYuyv720[] = "[Video0]\nFormats=3\nSizes=1280x720,640x480,320x240\n";
// YUYV and NV12, at 4K and 1080p.
const char kNv12With4K[] = "[Video0]\nFormats=3,8\nSizes=4096x2160,1920x1080\n";
// Every colour space at 4K and 1080p.
const char kAllWith4K[] =
    "[Video0]\nFormats=2,3,7,8\nSizes=4096x2160,1920x1080\n";

// The item texts of a list, spaces collapsed, joined by "|".
QString Items(const QComboBox* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i)
    items << list->itemText(i).simplified();
  return items.join('|');
}

struct Stored {
  int width, height, duration, color, encoder;
};

}  // namespace

Q_DECLARE_METATYPE(Stored)

class SettingListsTest : public QObject {
  Q_OBJECT

 private:
  // The window on a device narrowed by sim, with this support mask, and
  // the stored format s; the Settings page is shown.
  VQTabSetting* Open(const char* sim, int mask, const Stored& s) {
    env_ = std::make_unique<FrameEnv>();
    if (!env_->Start(sim)) return nullptr;
    env_->engine()->SetEncoderMaskForTest(mask);
    VQSettings* st = env_->settings();
    st->SetVideoFormat(s.width, s.height, s.duration);
    st->SetColorSpace(s.color);
    st->SetH264Encode(s.encoder);
    // The capture tab may tell that the stored format does not start.
    watcher_ = std::make_unique<ModalBoxWatcher>();
    env_->MakeWindow();
    watcher_->Clear();
    auto* tab = env_->frame()->findChild<VQTabSetting*>();
    env_->frame()->findChild<QTabWidget*>()->setCurrentWidget(tab);
    return tab;
  }

  QComboBox* List(const char* name) const {
    return env_->frame()->findChild<QComboBox*>(name);
  }

  // The stored format, and the capture's: what the lists show runs.
  void ExpectStored(const Stored& want) {
    int w = 0, h = 0, d = 0;
    env_->settings()->GetVideoFormat(w, h, d);
    QCOMPARE(w, want.width);
    QCOMPARE(h, want.height);
    QCOMPARE(d, want.duration);
    QCOMPARE(env_->settings()->GetColorSpace(), want.color);
    QCOMPARE(env_->settings()->GetH264Encode(), want.encoder);
    int code = 0, cw = 0, ch = 0, cd = 0;
    env_->engine()->GetVideoFormat(&code, &cw, &ch, &cd);
    QCOMPARE(cw, want.width);
    QCOMPARE(ch, want.height);
    QCOMPARE(cd, want.duration);
    QCOMPARE(code, capture_format_lists::kColorSpaceTable[want.color].code);
  }

  std::unique_ptr<FrameEnv> env_;
  std::unique_ptr<ModalBoxWatcher> watcher_;

 private slots:
  void cleanup() {
    watcher_.reset();
    env_.reset();
  }

  void Fills_data() {
    QTest::addColumn<QString>("sim");
    QTest::addColumn<int>("mask");
    QTest::addColumn<Stored>("stored");
    QTest::addColumn<QString>("sizes");
    QTest::addColumn<QString>("rates");
    QTest::addColumn<QString>("colors");
    QTest::addColumn<QString>("encoders");
    // The items shown: size, rate, colour, encoder.
    QTest::addColumn<QString>("shown");
    QTest::addColumn<Stored>("after");

    const QString sizes720 = "1280 x 720|640 x 480|320 x 240";
    QTest::newRow("yuyv 720p, software, all kept")
        << kYuyv720 << kSoft << Stored{640, 480, 333333, 0, 1} << sizes720
        << kAllRates << "YUYV"
        << "Software"
        << "640 x 480|30.00 FPS|YUYV|Software"
        << Stored{640, 480, 333333, 0, 1};
    QTest::newRow("29.97 and 59.94 read back from their durations")
        << kYuyv720 << kSoft << Stored{1280, 720, 333667, 0, 1} << sizes720
        << kAllRates << "YUYV"
        << "Software"
        << "1280 x 720|29.97 FPS|YUYV|Software"
        << Stored{1280, 720, 333667, 0, 1};
    QTest::newRow("duration of no listed rate")
        << kYuyv720 << kSoft << Stored{1280, 720, 400001, 0, 1} << sizes720
        << kAllRates << "YUYV"
        << "Software"
        << "1280 x 720|60.00 FPS|YUYV|Software"
        << Stored{1280, 720, 166666, 0, 1};
    QTest::newRow("stored Intel without Intel becomes software")
        << kYuyv720 << kSoft << Stored{640, 480, 166833, 0, 2} << sizes720
        << kAllRates << "YUYV"
        << "Software"
        << "640 x 480|59.94 FPS|YUYV|Software"
        << Stored{640, 480, 166833, 0, 1};
    QTest::newRow("stored NVIDIA without NVIDIA becomes software")
        << kYuyv720 << kSoftIntel << Stored{640, 480, 333333, 0, 4} << sizes720
        << kAllRates << "YUYV"
        << "Software|Hardware(Intel)"
        << "640 x 480|30.00 FPS|YUYV|Software"
        << Stored{640, 480, 333333, 0, 1};
    QTest::newRow("unknown encoder type becomes software")
        << kYuyv720 << kSoftNvidia << Stored{640, 480, 333333, 0, 3} << sizes720
        << kAllRates << "YUYV"
        << "Software|Hardware(NVIDIA)"
        << "640 x 480|30.00 FPS|YUYV|Software"
        << Stored{640, 480, 333333, 0, 1};
    QTest::newRow("Intel at 4K: NV12 only")
        << kNv12With4K << kSoftIntel << Stored{4096, 2160, 333333, 2, 2}
        << "4096 x 2160|1920 x 1080" << kAllRates << "NV12"
        << "Software|Hardware(Intel)"
        << "4096 x 2160|30.00 FPS|NV12|Hardware(Intel)"
        << Stored{4096, 2160, 333333, 2, 2};
    QTest::newRow("Intel at 4K with YUYV stored: NV12 written")
        << kNv12With4K << kSoftIntel << Stored{4096, 2160, 400000, 0, 2}
        << "4096 x 2160|1920 x 1080" << kAllRates << "NV12"
        << "Software|Hardware(Intel)"
        << "4096 x 2160|25.00 FPS|NV12|Hardware(Intel)"
        << Stored{4096, 2160, 400000, 2, 2};
    QTest::newRow("no hardware: 4K not offered")
        << kNv12With4K << kSoft << Stored{1920, 1080, 333333, 2, 2}
        << "1920 x 1080" << kAllRates << "YUYV|NV12"
        << "Software"
        << "1920 x 1080|30.00 FPS|NV12|Software"
        << Stored{1920, 1080, 333333, 2, 1};
    QTest::newRow("software at 4K falls back to 1080p")
        << kAllWith4K << kSoftNvidia << Stored{4096, 2160, 333333, 1, 1}
        << "4096 x 2160|1920 x 1080" << kAllRates << "YUYV|I420|NV12|RGB32"
        << "Software|Hardware(NVIDIA)"
        << "1920 x 1080|30.00 FPS|I420|Software"
        << Stored{1920, 1080, 333333, 1, 1};
    QTest::newRow("NVIDIA never RGB32")
        << kAllWith4K << kSoftNvidia << Stored{1920, 1080, 200000, 3, 4}
        << "4096 x 2160|1920 x 1080" << kAllRates << "YUYV|I420|NV12"
        << "Software|Hardware(NVIDIA)"
        << "1920 x 1080|50.00 FPS|YUYV|Hardware(NVIDIA)"
        << Stored{1920, 1080, 200000, 0, 4};
    QTest::newRow("NVIDIA at 4K: NV12 only")
        << kAllWith4K << kSoftNvidia << Stored{4096, 2160, 2000000, 3, 4}
        << "4096 x 2160|1920 x 1080" << kAllRates << "NV12"
        << "Software|Hardware(NVIDIA)"
        << "4096 x 2160|5.00 FPS|NV12|Hardware(NVIDIA)"
        << Stored{4096, 2160, 2000000, 2, 4};
  }

  void Fills() {
    QFETCH(QString, sim);
    QFETCH(int, mask);
    QFETCH(Stored, stored);
    QFETCH(Stored, after);
    VQTabSetting* tab = Open(sim.toUtf8().constData(), mask, stored);
    QVERIFY(tab);
    QTEST(Items(List("sizeList")), "sizes");
    QTEST(Items(List("rateList")), "rates");
    QTEST(Items(List("colorList")), "colors");
    QTEST(Items(List("encoderList")), "encoders");
    const QString shown = QStringList{List("sizeList")->currentText(),
                                      List("rateList")->currentText(),
                                      List("colorList")->currentText(),
                                      List("encoderList")->currentText()}
                              .join('|')
                              .simplified();
    QTEST(shown, "shown");
    ExpectStored(after);
    // The lists' own change signals, raised while they were refilled,
    // applied nothing and asked nothing.
    QCOMPARE(watcher_->texts(), QStringList());
  }

  // The rules no device narrows: at 4K the software encoder gets at most
  // 15 frames per second and I420 only (a stored 4K size never reaches
  // these fills with it through the tab, whose size fill corrects first).
  void FourKRules_data() {
    QTest::addColumn<int>("encoder");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("rates");
    QTest::addColumn<QString>("colors");
    QTest::newRow("software at 4K") << 1 << 4096 << "15.00 FPS|5.00 FPS"
                                    << "I420";
    QTest::newRow("Intel at 4K") << 2 << 4096 << kAllRates << "NV12";
    QTest::newRow("NVIDIA at 4K") << 4 << 3840 << kAllRates << "NV12";
    QTest::newRow("software at 2048")
        << 1 << 2048 << kAllRates << "YUYV|I420|NV12|RGB32";
    QTest::newRow("NVIDIA at 1080p")
        << 4 << 1920 << kAllRates << "YUYV|I420|NV12";
  }

  void FourKRules() {
    namespace lists = capture_format_lists;
    QFETCH(int, encoder);
    QFETCH(int, width);
    lists::StoredFormat f;
    f.width = width;
    f.height = width > 2048 ? 2160 : 1080;
    f.encoder = encoder;
    const auto any = [](int, int, int, double) { return true; };
    QStringList rates, colors;
    for (int i : lists::FillRates(&f, any).entries) rates << lists::RateText(i);
    for (int i : lists::FillColorSpaces(&f, any).entries) {
      colors << lists::ColorSpaceText(i);
    }
    QTEST(rates.join('|'), "rates");
    QTEST(colors.join('|'), "colors");
  }

  // The item texts are the fixed-width forms.
  void ItemTexts() {
    QVERIFY(Open(kYuyv720, kSoft, Stored{640, 480, 333333, 0, 1}));
    QCOMPARE(List("sizeList")->itemText(1), QString(" 640 x  480"));
    QCOMPARE(List("rateList")->itemText(8), QString("5.00 FPS"));
    QCOMPARE(List("sizeList")->itemData(1).toInt(), 18);
  }

  // The stored duration of 0 a hand-edited file holds reads as 30 frames
  // per second and is written back, so nothing divides by it.
  void ZeroDurationWrittenBack() {
    env_ = std::make_unique<FrameEnv>();
    QVERIFY(env_->Start(kYuyv720));
    for (const int broken : {0, -5}) {
      env_->settings()->setValue("VideonFrameDuration", broken);
      env_->settings()->sync();
      VQSettings again;
      QCOMPARE(again.GetVideonFrameDuration(), 333333);
      QSettings file(again.fileName(), QSettings::IniFormat);
      QCOMPARE(file.value("VideonFrameDuration").toInt(), 333333);
    }
  }

  // A 4K size chosen with the software encoder is refused; with Intel it
  // is taken, and the software encoder is then refused at that size.
  void FourKRefusals() {
    VQTabSetting* tab =
        Open(kNv12With4K, kSoftIntel, Stored{1920, 1080, 333333, 0, 1});
    QVERIFY(tab);
    QComboBox* sizes = List("sizeList");
    QComboBox* encoders = List("encoderList");
    QCOMPARE(sizes->currentText(), QString("1920 x 1080"));
    sizes->setCurrentIndex(0);
    QVERIFY(watcher_->WaitForBoxes(1));
    QCOMPARE(watcher_->boxes()[0].text,
             QString("Software encoder does not support 4K video!"));
    QCOMPARE(watcher_->boxes()[0].icon, QMessageBox::Critical);
    QCOMPARE(sizes->currentText(), QString("1920 x 1080"));
    ExpectStored(Stored{1920, 1080, 333333, 0, 1});

    encoders->setCurrentIndex(1);
    QCOMPARE(env_->settings()->GetH264Encode(), 2);
    sizes->setCurrentIndex(0);
    QCOMPARE(Items(List("colorList")), QString("NV12"));
    ExpectStored(Stored{4096, 2160, 333333, 2, 2});

    watcher_->Clear();
    encoders->setCurrentIndex(0);
    QVERIFY(watcher_->WaitForBoxes(1));
    QCOMPARE(watcher_->boxes()[0].text,
             QString("Software encoder does not support 4K video!\nPlease "
                     "select smaller video size first!"));
    QCOMPARE(encoders->currentText(), QString("Hardware(Intel)"));
    ExpectStored(Stored{4096, 2160, 333333, 2, 2});
    QCOMPARE(watcher_->boxes().size(), 1);
  }
};

int main(int argc, char** argv) {
  ::ui_test::PrepareEnvironment();
  QApplication app(argc, argv);
  qRegisterMetaType<Stored>();
  SettingListsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "setting_lists_test.moc"
