// The property and pin dialogs, driven as a person would (offscreen): the
// plugin is loaded beside the library once a QApplication exists, a slider
// changes the synthetic device's control at once and its picture with it,
// Default puts the controls back, and the pin dialog sets the format
// chosen. Without a QApplication nothing is shown.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "capture_test_util.h"
#include "libvqstream2.h"

namespace {

using capture_test::Library;
using capture_test::OpenVideo;

// Runs act on the modal dialog once it is up, then closes it by
// rejecting (accept = false) or accepting it.
void WhenModal(std::function<void(QDialog*)> act, bool accept) {
  QTimer::singleShot(0, [act, accept]() {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) {
      WhenModal(act, accept);  // not up yet
      return;
    }
    act(dialog);
    if (accept) {
      dialog->accept();
    } else {
      dialog->reject();
    }
  });
}

int Amp(VQSVideoCaptureHandle h, int property) {
  AmpValueRecord r{};
  return VQS_GetVideoCaptureAMPValue(h, property, &r) ? r.value : -1;
}

TEST(CaptureDialogs, NothingIsShownWithoutAQApplication) {
  Library lib;
  VQSVideoCaptureHandle h = OpenVideo();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(VQS_ShowVideoCapturePropertyDialog(h, 0), 0);
  EXPECT_EQ(VQS_ShowVideoCapturePinPropertyDialog(h, 0), 0);
}

class DialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "capture_dialogs_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  static QApplication* app_;
};
QApplication* DialogTest::app_ = nullptr;

TEST_F(DialogTest, SlidersSetTheControlsLiveAndDefaultPutsThemBack) {
  Library lib;
  VQSVideoCaptureHandle h = OpenVideo();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(VQS_SetVideoCaptureAMPValue(h, kVQSAmpHue, 20, 2), 1);
  int brightnessSeen = -1, rows = 0;
  WhenModal(
      [&](QDialog* d) {
        rows = d->findChildren<QSlider*>().size();
        auto* brightness = d->findChild<QSlider*>(QStringLiteral("slider0"));
        ASSERT_NE(brightness, nullptr);
        EXPECT_EQ(brightness->minimum(), 0);
        EXPECT_EQ(brightness->maximum(), 255);
        EXPECT_EQ(brightness->value(), 128);
        brightness->setValue(200);
        brightnessSeen =
            Amp(h, kVQSAmpBrightness);  // applied while the dialog is up
        auto* reset =
            d->findChild<QPushButton*>(QStringLiteral("defaultButton"));
        ASSERT_NE(reset, nullptr);
        reset->click();
        EXPECT_EQ(brightness->value(), 128);
        brightness->setValue(60);
      },
      false);
  EXPECT_EQ(VQS_ShowVideoCapturePropertyDialog(h, 0), 1);
  EXPECT_EQ(rows, 4);
  EXPECT_EQ(brightnessSeen, 200);
  EXPECT_EQ(Amp(h, kVQSAmpBrightness), 60);
  EXPECT_EQ(Amp(h, kVQSAmpHue), 0);  // Default put it back
}

TEST_F(DialogTest, BrightnessAndContrastChangeTheSyntheticPicture) {
  capture_test::SimFile sim(capture_test::kVirtualClock);
  Library lib;
  VQSVideoCaptureHandle h = OpenVideo();
  ASSERT_EQ(VQS_SetVideoCaptureFormat(h, 3, 320, 240, 400000), 1);
  auto lumaOfBars = [&](int brightness, int contrast) {
    EXPECT_EQ(VQS_SetVideoCaptureAMPValue(h, kVQSAmpBrightness, brightness, 2),
              1);
    EXPECT_EQ(VQS_SetVideoCaptureAMPValue(h, kVQSAmpContrast, contrast, 2), 1);
    capture_test::FrameSink sink(capture_test::FrameBytes(3, 320, 240), 3);
    VQS_SetVideoCaptureCallback(h, capture_test::FrameSink::Callback, &sink);
    VQS_StartVideoCapture(h);
    EXPECT_TRUE(sink.WaitFor(3, 20000));
    VQS_StopVideoCapture(h);
    const std::vector<capture_test::Frame> frames = sink.Take();
    // Mean and spread of the luma of the bars in the last frame (not a
    // flash).
    const uint8_t* f = frames.back().bytes.data();
    double sum = 0, squares = 0, n = 0;
    for (int y = 0; y < 170; y += 2) {
      for (int x = 0; x < 320; x += 2) {
        const double v = capture_test::ReadLuma(3, 320, 240, f, x, y);
        sum += v;
        squares += v * v;
        ++n;
      }
    }
    const double mean = sum / n;
    return std::make_pair(mean, std::sqrt(squares / n - mean * mean));
  };
  const auto plain = lumaOfBars(128, 128);
  const auto brighter = lumaOfBars(168, 128);
  const auto flatter = lumaOfBars(128, 64);
  // Brightness lifts the bars; less contrast brings them together.
  EXPECT_GT(brighter.first, plain.first + 10);  // the bright bars clip
  EXPECT_LT(flatter.second, plain.second * 0.6);
}

TEST_F(DialogTest, PinDialogSetsTheChosenFormat) {
  capture_test::SimFile sim("[Video0]\nFormats=3,7\nSizes=640x480,1280x720\n");
  Library lib;
  VQSVideoCaptureHandle h = OpenVideo();
  ASSERT_NE(h, nullptr);
  // Cancel changes nothing.
  WhenModal([](QDialog*) {}, false);
  EXPECT_EQ(VQS_ShowVideoCapturePinPropertyDialog(h, 0), 0);
  QStringList layouts;
  WhenModal(
      [&](QDialog* d) {
        auto* layout = d->findChild<QComboBox*>(QStringLiteral("layoutBox"));
        auto* size = d->findChild<QComboBox*>(QStringLiteral("sizeBox"));
        auto* rate = d->findChild<QComboBox*>(QStringLiteral("rateBox"));
        ASSERT_TRUE(layout && size && rate);
        for (int i = 0; i < layout->count(); ++i)
          layouts << layout->itemText(i);
        layout->setCurrentIndex(layout->findData(7));
        size->setCurrentIndex(size->findData(1280 * 10000 + 720));
        rate->setCurrentIndex(rate->findData(333333));
      },
      true);
  EXPECT_EQ(VQS_ShowVideoCapturePinPropertyDialog(h, 0), 1);
  EXPECT_EQ(layouts, (QStringList{QStringLiteral("YUY2 (YUYV)"),
                                  QStringLiteral("I420")}));
  int code, w, ht, d;
  ASSERT_EQ(VQS_GetVideoCaptureFormat(h, &code, &w, &ht, &d), 1);
  EXPECT_EQ(std::vector<int>({code, w, ht, d}),
            std::vector<int>({7, 1280, 720, 333333}));
}

}  // namespace
