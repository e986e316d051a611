// The engine's MPEG-TS road: off in a fresh store; switched on, a recording
// sends its video and audio units as a transport stream to the destination
// list, and what arrives decodes.
#include <atomic>
#include <mutex>
#include <thread>

#include "kestrium/engine/engine_fixture.h"
#include "kestrium/engine/engine_media.h"
#include "ts/udp_capture.h"

namespace engine_test {
namespace {

using ts_test::Datagram;
using ts_test::UdpCapture;

class MpegTs : public EngineTest {};

TEST_F(MpegTs, RecordingSendsATransportStream) {
  Start(kVirtualClock);
  EXPECT_FALSE(settings_->GetEnableMpegTs());
  ASSERT_TRUE(OpenDevices(1, 320, 240, 400000, true));
  UdpCapture capture;
  ASSERT_NE(capture.port(), 0);
  settings_->SetEnableRecord(false);
  settings_->SetEnableMpegTs(true);
  settings_->SetMpegTsAddr(QString("127.0.0.1:%1").arg(capture.port()));

  // Taken as it comes, so the socket's buffer never overflows.
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::vector<Datagram> got;
  std::thread drain([&] {
    while (!stop) {
      if (!capture.WaitReadable(20)) continue;
      auto more = capture.Take();
      std::lock_guard<std::mutex> lock(mutex);
      got.insert(got.end(), more.begin(), more.end());
    }
  });
  int err = 0;
  ASSERT_EQ(engine_->StartRecord(&err), 1);
  // Nothing recorded to a file, and no stream to ask about but this one.
  EXPECT_EQ(observer_.queries(), 1);
  EXPECT_TRUE(WaitForRecorded(2.0, 120000));
  engine_->StopRecord();
  stop = true;
  drain.join();
  auto rest = capture.Take();
  got.insert(got.end(), rest.begin(), rest.end());

  ASSERT_GT(got.size(), 2u);
  EXPECT_EQ(ts_test::Pid(got[0].bytes), 0);       // PAT
  EXPECT_EQ(ts_test::Pid(got[1].bytes), 0x1001);  // PMT
  EXPECT_EQ(got[1].bytes[7], 23);                 // with audio
  const ts_test::Bytes joined = ts_test::Join(got);
  const std::string path = dir_.File("engine.ts");
  testing_support::WriteFile(path, std::string(joined.begin(), joined.end()));
  EXPECT_EQ(Probe(path, "v").codec, "h264");
  EXPECT_EQ(Probe(path, "v").width, 320);
  EXPECT_EQ(Probe(path, "a").codec, "aac");
  EXPECT_GE(Probe(path, "v").frames, 40);
  std::string errors;
  EXPECT_TRUE(DecodesCleanly(path, &errors)) << errors;
}

}  // namespace
}  // namespace engine_test
