#include "StoreFixture.h"

#include <stdexcept>
#include <string>

namespace streamed_import_test {

class StreamedImportTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    authorizeAll();
  }
  hk::ObjectPtr steps(double value, double start) { return sample("StepCount", value, "count", start, start + 60); }
  std::size_t stepSamples() {
    auto answer = query(quantity("StepCount"));
    EXPECT_FALSE(answer.error);
    return answer.results ? answer.results->size() : 0;
  }
};

// A producer that throws ends the import on the store's queue as one that answers does: what it
// handed over is rolled back, and the store serves the calls after it.
TEST_F(StreamedImportTest, AProducerThatThrowsRollsBackAndFreesTheStore) {
  struct Case {
    const char* name;
    std::size_t handedOver;  // samples stored before the throw
    bool settled;            // the producer waited for them to be stored first
  };
  const Case cases[] = {
      {"nothing handed over", 0, false},
      {"part of a batch", 10, false},
      {"several batches, stored", 2000, true},
  };
  ASSERT_FALSE(save(steps(1, 0)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = stepSamples();
    auto produce = [&](hk::HealthStore::ImportSink& sink) -> ns::Result<hk::HealthStore::ImportExtras> {
      for (std::size_t i = 0; i < c.handedOver; ++i)
        if (auto s = sink.store(steps(2, 100000.0 + 60.0 * static_cast<double>(i)), i); !s) return s.error();
      if (c.settled)
        if (auto s = sink.settle(); !s) return s.error();
      throw std::runtime_error("the producer gave up");
    };
    EXPECT_THROW((void)store_->importStreamed(produce), std::runtime_error);
    EXPECT_EQ(stepSamples(), before);
    ASSERT_FALSE(save(steps(3, 500)));
    ASSERT_TRUE(store_->importObjects({steps(4, 900)}, std::nullopt, {}).ok());
    EXPECT_EQ(stepSamples(), before + 2);
  }
}

}  // namespace streamed_import_test
