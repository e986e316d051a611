// The one delivery every video back end uses: the order in which callback
// and muxer sink receive a unit, and what is forgotten when one throws.
#include <string>

#include <gtest/gtest.h>

#include "h264_module_base.h"
#include "libvqencoder.h"

namespace {

// Records who received each unit; throws from the receiver named.
struct Trace : IVoIPSink {
  std::string seen;
  char thrower = 0;  // 'c' the callback, 's' the sink, 0 neither

  int OnData(const unsigned char*, int, const EncodedFrameInfo*, int) override {
    seen += 's';
    if (thrower == 's') throw 1;
    return 1;
  }
  static void Callback(const unsigned char*, int, const EncodedFrameInfo*, int,
                       void* user) {
    auto* t = static_cast<Trace*>(user);
    t->seen += 'c';
    if (t->thrower == 'c') throw 1;
  }
};

// A back end with nothing but the shared delivery.
class Module : public IH264EncoderBaseModule {
 public:
  void Destroy() override {}
  int GetOutputParams(int*, int*, int*, unsigned char*, int*, unsigned char*,
                      int*) override {
    return 0;
  }
  void ForceKeyFrame() override {}
  int PutFrame(const unsigned char*, int) override { return 0; }

  bool Deliver(DeliveryOrder order) {
    const unsigned char unit[4] = {0, 0, 1, 9};
    const EncodedFrameInfo info{};
    return DeliverUnit(order, unit, sizeof(unit), &info, sizeof(info));
  }
  bool Forgotten() const {
    return callback_ == nullptr && user_ == nullptr && sink_ == nullptr;
  }
  using DeliveryOrder = IH264EncoderBaseModule::DeliveryOrder;
};

struct DeliveryCase {
  const char* name;
  Module::DeliveryOrder order;
  char thrower;
  const char* firstUnit;   // receivers of the first unit
  const char* secondUnit;  // and of a second one
  bool delivered;          // DeliverUnit's result for the first unit
};

TEST(DeliveryTest, OrderAndThrowPolicy) {
  using Order = Module::DeliveryOrder;
  const DeliveryCase cases[] = {
      {"software", Order::kCallbackFirst, 0, "cs", "cs", true},
      {"hardware", Order::kSinkFirst, 0, "sc", "sc", true},
      // A receiver that throws stops that unit and silences both for good.
      {"software, callback throws", Order::kCallbackFirst, 'c', "c", "", false},
      {"software, sink throws", Order::kCallbackFirst, 's', "cs", "", false},
      {"hardware, sink throws", Order::kSinkFirst, 's', "s", "", false},
      {"hardware, callback throws", Order::kSinkFirst, 'c', "sc", "", false},
  };
  for (const DeliveryCase& c : cases) {
    SCOPED_TRACE(c.name);
    Trace trace;
    trace.thrower = c.thrower;
    Module module;
    module.SetCallback(&Trace::Callback, &trace);
    module.SetSink(&trace);
    EXPECT_EQ(module.Deliver(c.order), c.delivered);
    EXPECT_EQ(trace.seen, c.firstUnit);
    EXPECT_EQ(module.Forgotten(), !c.delivered);
    trace.seen.clear();
    EXPECT_TRUE(module.Deliver(c.order));
    EXPECT_EQ(trace.seen, c.secondUnit);
  }
}

}  // namespace
