// CAsyncClientSocket against peers made inside the test on 127.0.0.1.
#include "net/async_client_socket.h"

#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "loopback.h"
#include "net/socket_errors.h"
#include "port/ticks.h"

namespace {

using loopback::Client;
using loopback::Recorder;

// Passes the worker makes in this time when it only waits: about one per
// 10 ms. A loop that spins on a reported event makes thousands.
constexpr int kQuietMs = 200;
// At about one pass per 10 ms, the 200 ms quiet time gives roughly 20 passes; 100 leaves room for
// scheduling and wakes while staying far below what a spinning loop makes.
constexpr uint64_t kQuietPassLimit = 100;

// Byte i is (i * 131 + seed * 7 + i / 512) & 0xFF; the i >> 9 term moves the pattern every 512
// bytes, so seed 1 gives 7 at i = 0 but 8 at i = 512, and a piece delivered in the wrong place
// shows. Different seeds give different streams.
std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
  }
  return s;
}

// A connected client and the accepted peer descriptor.
class Connected : public ::testing::Test {
 protected:
  // The callback is set before Create and ConnectAsync so that the connect event is recorded; the
  // accept comes before the wait, since the event follows from the peer taking the connection.
  void SetUp() override {
    client.SetCallback(&rec);
    ASSERT_EQ(0, client.Create());
    ASSERT_EQ(0, client.ConnectAsync(loopback::Ip(), listener.port()));
    peer = listener.Accept();
    ASSERT_TRUE(peer.Valid());
    ASSERT_TRUE(rec.WaitCount(Recorder::kConnected, 1));
    ASSERT_EQ(CAsyncClientSocket::kConnected, client.GetState());
  }
  // Close runs while the recorder is still set, so discards during close are recorded; the peer
  // goes last.
  void TearDown() override {
    client.Close();
    client.SetCallback(nullptr);
    peer.Reset();
  }

  // Worker passes counted over kQuietMs; a loop that spins on an event it already reported pushes
  // this above kQuietPassLimit.
  uint64_t PassesWhileQuiet() {
    const uint64_t before = client.GetPassCount();
    port::SleepMs(kQuietMs);
    return client.GetPassCount() - before;
  }

  loopback::Listener listener;
  Recorder rec;
  Client client;
  port::UniqueFd peer;
};

// Send on a closed socket and ConnectAsync before Create both fail with -1; after Create the state
// is kCreated, yet Send and Receive still fail and queue nothing until a connection exists.
TEST(AsyncClientSocketState, SendAndReceiveNeedAConnection) {
  Recorder rec;
  Client client;
  client.SetCallback(&rec);
  unsigned char buf[16] = {};
  // Closed, then created but not connected.
  EXPECT_EQ(-1, client.Send(buf, sizeof(buf)));
  EXPECT_EQ(-1, client.ConnectAsync(loopback::Ip(), 1));
  ASSERT_EQ(0, client.Create());
  EXPECT_EQ(CAsyncClientSocket::kCreated, client.GetState());
  EXPECT_EQ(-1, client.Send(buf, sizeof(buf)));
  EXPECT_EQ(-1, client.Receive(buf, sizeof(buf)));
  EXPECT_EQ(0, client.GetPendingSendCount());
  client.Close();
  EXPECT_EQ(CAsyncClientSocket::kClosed, client.GetState());
  client.SetCallback(nullptr);
}

// A refusal can come back at once as the return code, or later as one kConnectFailed event; either
// is accepted, and the state stays kCreated.
TEST(AsyncClientSocketState, RefusedConnectReportsTheRefusalOnce) {
  Recorder rec;
  Client client;
  client.SetCallback(&rec);
  ASSERT_EQ(0, client.Create());
  const int rc = client.ConnectAsync(loopback::Ip(), loopback::ClosedPort());
  if (rc == 0) {
    ASSERT_TRUE(rec.WaitCount(Recorder::kConnectFailed, 1));
    const auto events = rec.Events();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(vqnet::kSockConnectionRefused, events[0].code);
  } else {
    EXPECT_EQ(vqnet::kSockConnectionRefused, rc);
  }
  EXPECT_EQ(CAsyncClientSocket::kCreated, client.GetState());
  // A failed socket is left out of the wait: no spinning, nothing more.
  const uint64_t before = client.GetPassCount();
  port::SleepMs(kQuietMs);
  EXPECT_LT(client.GetPassCount() - before, kQuietPassLimit);
  EXPECT_LE(rec.Count(Recorder::kConnectFailed), 1);
  client.SetCallback(nullptr);
}

// The blocking Connect returns 0 on success and kSockConnectionRefused for a port with no
// listener.
TEST(ClientSocket, BlockingConnectTellsRefusalFromSuccess) {
  loopback::Listener listener;
  CClientSocket ok;
  ASSERT_EQ(0, ok.Create());
  EXPECT_EQ(0, ok.Connect(loopback::Ip(), listener.port(), 2000));
  CClientSocket refused;
  ASSERT_EQ(0, refused.Create());
  EXPECT_EQ(vqnet::kSockConnectionRefused,
            refused.Connect(loopback::Ip(), loopback::ClosedPort(), 2000));
}

TEST_F(Connected, SendsAndReceivesBytes) {
  // sizeof includes the terminator, so 12 bytes go out and 12 are read back.
  static const unsigned char kHello[] = "hello, peer";
  ASSERT_EQ(0, client.Send(kHello, sizeof(kHello)));
  std::string got;
  ASSERT_TRUE(loopback::ReadExactly(peer.Get(), sizeof(kHello), &got));
  EXPECT_EQ(0, std::memcmp(got.data(), kHello, sizeof(kHello)));
  // kReleased marks the end of a send; by then exactly one kSendDone has come and nothing is
  // pending.
  ASSERT_TRUE(rec.WaitCount(Recorder::kReleased, 1));
  EXPECT_EQ(1, rec.Count(Recorder::kSendDone));
  EXPECT_EQ(0, client.GetPendingSendCount());

  // A 4096-byte buffer filled by 3000 and then 1096 bytes: two arrivals,
  // one done.
  std::vector<unsigned char> buf(4096);
  ASSERT_EQ(0, client.Receive(buf.data(), 4096));
  const std::string data = Pattern(4096, 1);
  ASSERT_TRUE(loopback::WriteAll(peer.Get(), data.data(), 3000));
  ASSERT_TRUE(rec.WaitCount(Recorder::kReceived, 1));
  ASSERT_TRUE(loopback::WriteAll(peer.Get(), data.data() + 3000, 1096));
  ASSERT_TRUE(rec.WaitCount(Recorder::kReceiveDone, 1));
  EXPECT_EQ(2, rec.Count(Recorder::kReceived));
  EXPECT_EQ(data, std::string(buf.begin(), buf.end()));
  // Bytes that come without a posted buffer wait in the kernel.
  ASSERT_TRUE(loopback::WriteAll(peer.Get(), "xy", 2));
  // With no buffer posted, the two bytes raise no kReceived within 50 ms; the next Receive of 2
  // takes them and completes.
  port::SleepMs(50);
  EXPECT_EQ(2, rec.Count(Recorder::kReceived));
  ASSERT_EQ(0, client.Receive(buf.data(), 2));
  ASSERT_TRUE(rec.WaitCount(Recorder::kReceiveDone, 2));
  EXPECT_EQ(0, std::memcmp(buf.data(), "xy", 2));
}

TEST_F(Connected, SlowReaderGivesSeveralSentEventsAndOneDone) {
  // Larger than what both kernel buffers of a loopback pair hold.
  const std::string data = Pattern(24 << 20, 2);
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  ASSERT_EQ(0, client.Send(bytes, static_cast<int>(data.size())));
  // The peer has not read yet, so the send cannot be done.
  port::SleepMs(100);
  EXPECT_EQ(0, rec.Count(Recorder::kSendDone));
  std::string got;
  ASSERT_TRUE(loopback::ReadExactly(peer.Get(), data.size(), &got, 30000));
  EXPECT_TRUE(got == data);
  ASSERT_TRUE(rec.WaitCount(Recorder::kReleased, 1));
  const auto events = rec.Events();
  int sent = 0;
  size_t total = 0;
  const unsigned char* next = bytes;
  // kSent events must cover the buffer in order and with no gap: each one starts where the last
  // ended, and the lengths add up to the whole size.
  for (const auto& e : events) {
    if (e.kind != Recorder::kSent) continue;
    ++sent;
    EXPECT_EQ(next, e.data) << "parts are reported in order";
    next += e.length;
    total += static_cast<size_t>(e.length);
  }
  EXPECT_GE(sent, 2);
  EXPECT_EQ(data.size(), total);
  EXPECT_EQ(1, rec.Count(Recorder::kSendDone));
  // The buffer is handed back last, once, by its start address.
  ASSERT_EQ(Recorder::kReleased, events.back().kind);
  EXPECT_EQ(bytes, events.back().data);
}

// The peer never reads, so the big buffer stalls and the three small ones wait behind it.
TEST_F(Connected, CloseDiscardsQueuedBuffersInQueueOrder) {
  // The peer never reads: the big buffer stalls and the small ones queue.
  const std::string big = Pattern(24 << 20, 3);
  const unsigned char small[3][8] = {{1}, {2}, {3}};
  const auto* bigBytes = reinterpret_cast<const unsigned char*>(big.data());
  ASSERT_EQ(0, client.Send(bigBytes, static_cast<int>(big.size())));
  for (const auto& s : small) ASSERT_EQ(0, client.Send(s, sizeof(s)));
  ASSERT_TRUE(rec.WaitCount(Recorder::kSent, 1));
  // Four buffers pending: the big one, partly sent, and the three small ones.
  EXPECT_EQ(4, client.GetPendingSendCount());

  // Close hands back every queued buffer as kDiscarded in queue order and empties the queue;
  // kReleased is only for a send that completed.
  client.Close();
  EXPECT_EQ(CAsyncClientSocket::kClosed, client.GetState());
  EXPECT_EQ(0, client.GetPendingSendCount());
  std::vector<const unsigned char*> discarded;
  for (const auto& e : rec.Events()) {
    if (e.kind == Recorder::kDiscarded) discarded.push_back(e.data);
  }
  const std::vector<const unsigned char*> expected = {bigBytes, small[0],
                                                      small[1], small[2]};
  EXPECT_EQ(expected, discarded);
  EXPECT_EQ(0, rec.Count(Recorder::kReleased));
}

// How the peer ends the connection, and whether a receive is posted then.
struct PeerEnd {
  const char* name;
  bool reset;
  bool receivePosted;
};

// The Connected fixture, run once for each PeerEnd.
class PeerClose : public Connected,
                  public ::testing::WithParamInterface<PeerEnd> {};

TEST_P(PeerClose, IsReportedOnceWithoutSpinning) {
  const PeerEnd& p = GetParam();
  unsigned char buf[64];
  if (p.receivePosted) {
    ASSERT_EQ(0, client.Receive(buf, sizeof(buf)));
  }
  // Short pause between posting the receive and ending the connection.
  port::SleepMs(20);
  if (p.reset) {
    loopback::CloseWithReset(std::move(peer));
  } else {
    peer.Reset();
  }
  // A reset is reported as kClosedWithError with kSockConnectionReset, an orderly close as
  // kClosed; the other kind never appears.
  const Recorder::Kind kind =
      p.reset ? Recorder::kClosedWithError : Recorder::kClosed;
  ASSERT_TRUE(rec.WaitCount(kind, 1));
  // After the close is reported the worker must go back to waiting instead of seeing the closed
  // socket over and over.
  EXPECT_LT(PassesWhileQuiet(), kQuietPassLimit);
  EXPECT_EQ(1, rec.Count(kind));
  EXPECT_EQ(
      0, rec.Count(p.reset ? Recorder::kClosed : Recorder::kClosedWithError));
  if (p.reset) {
    for (const auto& e : rec.Events()) {
      if (e.kind == kind) {
        EXPECT_EQ(vqnet::kSockConnectionReset, e.code);
      }
    }
  }
  // The state stays connected until the owner closes.
  EXPECT_EQ(CAsyncClientSocket::kConnected, client.GetState());
}

INSTANTIATE_TEST_SUITE_P(
    Ends, PeerClose,
    ::testing::Values(PeerEnd{"FinWhileReading", false, true},
                      PeerEnd{"FinWhileIdle", false, false},
                      PeerEnd{"ResetWhileReading", true, true},
                      PeerEnd{"ResetWhileIdle", true, false}),
    [](const ::testing::TestParamInfo<PeerEnd>& info) {
      // The param's name becomes the test's suffix, so each of the four names must hold only
      // letters, digits and underscores.
      return std::string(info.param.name);
    });

// The peer writes 1000 bytes and closes before any receive is posted.
TEST_F(Connected, DataBeforeAnOrderlyCloseIsDeliveredFirst) {
  const std::string data = Pattern(1000, 4);
  ASSERT_TRUE(loopback::WriteAll(peer.Get(), data.data(), data.size()));
  peer.Reset();
  port::SleepMs(30);
  // Posted after the peer is gone: the bytes still arrive, then the close.
  std::vector<unsigned char> buf(400);
  // The 1000 bytes are taken in 400-byte receives: two fill up and complete, and the third gets
  // the last 200 and then the close. It never fills, so kReceiveDone stays at 2.
  ASSERT_EQ(0, client.Receive(buf.data(), 400));
  ASSERT_TRUE(rec.WaitCount(Recorder::kReceiveDone, 1));
  ASSERT_EQ(0, client.Receive(buf.data(), 400));
  ASSERT_TRUE(rec.WaitCount(Recorder::kReceiveDone, 2));
  ASSERT_EQ(0, client.Receive(buf.data(), 400));
  ASSERT_TRUE(rec.WaitCount(Recorder::kClosed, 1));
  EXPECT_EQ(data, rec.Received());
  EXPECT_EQ(2, rec.Count(Recorder::kReceiveDone));
}

// SHUT_WR makes every send fail while the socket stays writable.
TEST_F(Connected, SendErrorIsReportedOnceAndStopsWritePolling) {
  // Our side can no longer send, yet the connection stays up: the socket
  // remains writable for ever, which is what would make a loop spin.
  ASSERT_EQ(0, shutdown(client.fd(), SHUT_WR));
  static const unsigned char kData[] = "lost";
  ASSERT_EQ(0, client.Send(kData, sizeof(kData)));
  // The error is reported once, as kSockConnectionReset, and write polling stops, so the quiet
  // pass count stays low.
  ASSERT_TRUE(rec.WaitCount(Recorder::kSendError, 1));
  EXPECT_LT(PassesWhileQuiet(), kQuietPassLimit);
  EXPECT_EQ(1, rec.Count(Recorder::kSendError));
  for (const auto& e : rec.Events()) {
    if (e.kind == Recorder::kSendError) {
      EXPECT_EQ(vqnet::kSockConnectionReset, e.code);
    }
  }
  // The failed buffer stays queued until Close, which discards it once.
  EXPECT_EQ(1, client.GetPendingSendCount());
  client.Close();
  EXPECT_EQ(1, rec.Count(Recorder::kDiscarded));
}

TEST_F(Connected, TwoThreadsSendingKeepEveryBufferWhole) {
  // Each buffer: 4-byte header {thread, sequence (3 bytes)} and a body
  // whose bytes depend on both, so a torn or reordered buffer shows.
  constexpr int kPerThread = 300;
  std::atomic<int> released{0};
  // Each buffer is owned by the socket until kReleased hands it back, and only then is it deleted
  // here.
  rec.onReleased = [&](const unsigned char* b, int) {
    delete[] b;
    released.fetch_add(1);
  };
  // Body sizes run from 40 to 9039 bytes: thread 1, sequence 2 gives 40 + (1954 + 331) % 9000 =
  // 2325.
  auto body = [](int t, int seq) { return 40 + (seq * 977 + t * 331) % 9000; };
  size_t total = 0;
  for (int t = 0; t < 2; ++t) {
    for (int s = 0; s < kPerThread; ++s) total += 4 + body(t, s);
  }
  auto sender = [&](int t) {
    for (int s = 0; s < kPerThread; ++s) {
      const int n = body(t, s);
      auto* b = new unsigned char[4 + n];
      b[0] = static_cast<unsigned char>(t);
      b[1] = static_cast<unsigned char>(s >> 16);
      b[2] = static_cast<unsigned char>(s >> 8);
      b[3] = static_cast<unsigned char>(s);
      for (int i = 0; i < n; ++i)
        b[4 + i] = static_cast<unsigned char>(i + s + t);
      ASSERT_EQ(0, client.Send(b, 4 + n));
    }
  };
  std::string got;
  // The peer is read while the threads send, so the kernel buffers drain and the sends can finish.
  std::thread reader(
      [&] { loopback::ReadExactly(peer.Get(), total, &got, 30000); });
  std::thread a(sender, 0), b(sender, 1);
  a.join();
  b.join();
  reader.join();
  ASSERT_EQ(total, got.size());
  int next[2] = {0, 0};
  size_t pos = 0;
  // Buffers from the two threads may interleave, but each one must arrive whole and each thread's
  // sequence numbers in order; the header gives thread and sequence, and body tells the size to
  // skip.
  while (pos < got.size()) {
    const auto* p = reinterpret_cast<const unsigned char*>(got.data() + pos);
    const int t = p[0];
    ASSERT_LT(t, 2);
    const int s = (p[1] << 16) | (p[2] << 8) | p[3];
    ASSERT_EQ(next[t], s) << "thread " << t << " out of order";
    ++next[t];
    const int n = body(t, s);
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(static_cast<unsigned char>(i + s + t), p[4 + i]);
    }
    pos += 4 + n;
  }
  EXPECT_EQ(kPerThread, next[0]);
  EXPECT_EQ(kPerThread, next[1]);
  // Every one of the 600 buffers must come back through kReleased.
  ASSERT_TRUE(rec.WaitFor([&](const std::vector<Recorder::Event>&) {
    return released.load() == 2 * kPerThread;
  }));
}

TEST(AsyncClientSocketWorker, InvokeAndPostRunOnTheWorker) {
  Recorder rec;
  std::atomic<int> calls{0};
  rec.onInvoke = [&](int code, void*, int length) {
    calls.fetch_add(1);
    return code * 10 + length;
  };
  {
    // With no callback set, Invoke and Post return 0 and leave the result untouched.
    CAsyncClientSocket idle;
    int result = -5;
    EXPECT_EQ(0, idle.Invoke(1, nullptr, 0, &result));
    EXPECT_EQ(0, idle.Post(1, nullptr, 0, &result, nullptr));
    EXPECT_EQ(-5, result);
  }
  Client client;
  client.SetCallback(&rec);
  std::thread::id worker;
  // Invoke runs on the worker and returns once it has run, so its event names the worker thread.
  ASSERT_TRUE(client.Invoke(0, nullptr, 0, nullptr));
  for (const auto& e : rec.Events()) worker = e.thread;
  ASSERT_NE(std::this_thread::get_id(), worker);

  constexpr int kEach = 50;
  std::vector<int> invokeResults(kEach), postResults(kEach);
  std::vector<std::unique_ptr<port::Event>> done;
  for (int i = 0; i < kEach; ++i)
    done.emplace_back(new port::Event(true, false));
  std::thread inv([&] {
    for (int i = 0; i < kEach; ++i) {
      // Invoke returns 1 with the result already stored: i * 10 + length.
      EXPECT_EQ(1, client.Invoke(i, nullptr, 1, &invokeResults[i]));
      EXPECT_EQ(i * 10 + 1, invokeResults[i]);  // stored before returning
    }
  });
  std::thread post([&] {
    for (int i = 0; i < kEach; ++i) {
      // Post returns 1 at once; the result is stored and done[i] set later on the worker.
      EXPECT_EQ(1, client.Post(i, nullptr, 2, &postResults[i], done[i].get()));
    }
  });
  inv.join();
  post.join();
  for (int i = 0; i < kEach; ++i) {
    ASSERT_TRUE(done[i]->Wait(5000));
    EXPECT_EQ(i * 10 + 2, postResults[i]);
  }
  // One probe Invoke plus 50 Invokes and 50 Posts is 101 calls, each of them on the worker thread.
  EXPECT_EQ(1 + 2 * kEach, calls.load());
  for (const auto& e : rec.Events()) EXPECT_EQ(worker, e.thread);
  client.SetCallback(nullptr);
}

// Notify from any number of threads while the worker is busy: one
// OnNotify on the worker once it is free, and one more for a later call.
TEST(AsyncClientSocketWorker, NotifyRunsOnceOnTheWorkerForCallsBeforeIt) {
  Recorder rec;
  port::Event entered(true, false), release(true, false);
  // Holds the worker inside a posted call until release is set, so the Notify calls pile up
  // meanwhile.
  rec.onInvoke = [&](int, void*, int) {
    entered.Set();
    release.Wait(10000);
    return 0;
  };
  Client client;
  client.SetCallback(&rec);
  ASSERT_EQ(1, client.Post(1, nullptr, 0, nullptr, nullptr));
  ASSERT_TRUE(entered.Wait(5000));
  std::thread a([&] {
    for (int i = 0; i < 100; ++i) client.Notify();
  });
  std::thread b([&] {
    for (int i = 0; i < 100; ++i) client.Notify();
  });
  a.join();
  b.join();
  // The 200 Notify calls while the worker is held become a single OnNotify once it is free; a
  // later Notify gives one more.
  EXPECT_EQ(0, rec.Count(Recorder::kNotify));  // the worker is still held
  release.Set();
  ASSERT_TRUE(rec.WaitCount(Recorder::kNotify, 1));
  port::SleepMs(kQuietMs);
  EXPECT_EQ(1, rec.Count(Recorder::kNotify));
  client.Notify();
  ASSERT_TRUE(rec.WaitCount(Recorder::kNotify, 2));
  std::thread::id worker;
  for (const auto& e : rec.Events()) {
    if (e.kind == Recorder::kInvoke) worker = e.thread;
  }
  for (const auto& e : rec.Events()) {
    if (e.kind == Recorder::kNotify) {
      EXPECT_EQ(worker, e.thread);
    }
  }
  client.SetCallback(nullptr);
}

// NotifyOnNextPass from other threads wakes nothing: the worker's own
// passes, at most 10 ms apart, run OnNotify for them.
TEST(AsyncClientSocketWorker, NotifyOnNextPassRunsOnTheNextPassWithoutWaking) {
  Recorder rec;
  Client client;
  client.SetCallback(&rec);
  // NotifyOnNextPass leaves the wake count as it was, while a plain Notify raises it by one before
  // it returns.
  const uint64_t wakes = client.GetWakeCount();
  std::thread a([&] {
    for (int i = 0; i < 100; ++i) client.NotifyOnNextPass();
  });
  std::thread b([&] {
    for (int i = 0; i < 100; ++i) client.NotifyOnNextPass();
  });
  a.join();
  b.join();
  ASSERT_TRUE(rec.WaitCount(Recorder::kNotify, 1));
  EXPECT_EQ(wakes, client.GetWakeCount());
  port::SleepMs(kQuietMs);
  const int before = rec.Count(Recorder::kNotify);
  client.NotifyOnNextPass();
  ASSERT_TRUE(rec.WaitCount(Recorder::kNotify, before + 1));
  EXPECT_EQ(wakes, client.GetWakeCount());
  // A plain Notify still wakes the worker.
  client.Notify();
  EXPECT_EQ(wakes + 1, client.GetWakeCount());
  ASSERT_TRUE(rec.WaitCount(Recorder::kNotify, before + 2));
  client.SetCallback(nullptr);
}

TEST(AsyncClientSocketWorker, TimersFireInDeadlineOrderAndCanBeKilled) {
  Recorder rec;
  Client client;
  client.SetCallback(&rec);
  // Due in the order 20, 30, 40, 40, 60; the two timers with id 2 differ only in their third
  // argument.
  client.SetTimer(60, 3, 0, 0);
  client.SetTimer(20, 1, 0, 0);
  client.SetTimer(40, 2, 7, 0);
  client.SetTimer(40, 2, 8, 0);
  client.SetTimer(30, 9, 0, 0);
  // Of id 2 only the one with third argument 7 goes, and id 9 goes entirely, so ids 1, 2 and 3
  // fire in deadline order.
  client.KillTimer(2, 7);  // only the one with a == 7
  client.KillTimer(9);
  const uint64_t start = port::TickCount64();
  ASSERT_TRUE(rec.WaitCount(Recorder::kTimer, 3));
  // The bound of 55 leaves a margin under the 60 of the last timer for tick granularity.
  EXPECT_GE(port::TickCount64() - start, 55u);
  std::vector<int> ids;
  for (const auto& e : rec.Events()) ids.push_back(e.code);
  EXPECT_EQ((std::vector<int>{1, 2, 3}), ids);
  // With nothing to do the loop still passes about every 10 ms.
  const uint64_t before = client.GetPassCount();
  port::SleepMs(kQuietMs);
  // Even idle, the loop makes at least 5 passes in 200 ms.
  EXPECT_GE(client.GetPassCount() - before, 5u);
  client.SetCallback(nullptr);
}

}  // namespace
