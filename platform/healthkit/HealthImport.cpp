#include "platform/healthkit/HealthStore.h"

#include "platform/healthkit/StoreCore.h"
#include "platform/healthkit/StoreWrites.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The store's side of an import: the samples a device tool makes (from a file, or generated) are
// stored in one transaction while they are still being made.
namespace hk {

using detail::invalid;
using detail::StoreCore;
using detail::validateSample;
using detail::withSourceRevision;
using detail::writeCharacteristics;
using detail::writeSummary;

namespace {

// One import transaction. It keeps where each record's anchors begin, so that a UUID given twice is
// named by both records' paths, without holding every UUID of the file in memory: records are
// stored in index order and most take one anchor, so only those that take more (a correlation and
// its members) are kept.
class ImportWriter {
 public:
  explicit ImportWriter(StoreCore& core) : core_(core) {}

  ns::Status begin() {
    auto d = core_.db();
    if (!d) return d.error();
    if (auto s = (*d)->begin(true); !s) return s;
    auto next = core_.peekNextAnchor();
    if (!next) return next.error();
    anchorBefore_ = *next - 1;
    firstIndex_.reset();
    wide_.clear();
    return ns::Status::success();
  }

  ns::Status store(const ObjectPtr& object, std::size_t index) {
    if (object) withSourceRevision(object);
    const auto* sample = dynamic_cast<const Sample*>(object.get());
    ns::Status s = sample ? validateSample(core_, *sample, false) : ns::Status(invalid("not a sample"));
    if (s) {
      auto first = core_.peekNextAnchor();
      if (!first) return first.error();
      s = core_.insertSample(*sample, std::nullopt);
      if (s) {
        auto after = core_.peekNextAnchor();
        if (!after) return after.error();
        if (!firstIndex_) firstIndex_ = index;
        if (*after - *first != 1) wide_.push_back(WideRecord{*first, *after - *first, index});
        return s;
      }
      if (auto twice = givenTwice(*sample, index, *first); !twice) s = twice;
    }
    std::string path = "samples[" + std::to_string(index) + "]";
    std::string what = s.error().localizedDescription();
    // A UUID given twice is told with both paths already.
    if (what.rfind(path, 0) == 0) return s;
    return invalid(path + ": " + what);
  }

 private:
  struct WideRecord {
    long long first;
    long long count;
    std::size_t index;
  };

  // The path of the record (or member) of this import that holds an anchor.
  std::string pathOf(long long anchor) const {
    auto it = std::upper_bound(wide_.begin(), wide_.end(), anchor,
                               [](long long a, const WideRecord& w) { return a < w.first; });
    std::size_t index = 0;
    long long member = 0;
    if (it == wide_.begin()) {
      index = firstIndex_.value_or(0) + static_cast<std::size_t>(anchor - anchorBefore_ - 1);
    } else {
      const WideRecord& w = *std::prev(it);
      if (anchor < w.first + w.count) {
        index = w.index;
        member = anchor - w.first;
      } else {
        index = w.index + 1 + static_cast<std::size_t>(anchor - w.first - w.count);
      }
    }
    std::string path = "samples[" + std::to_string(index) + "]";
    if (member > 0) path += ".objects[" + std::to_string(member - 1) + "]";
    return path;
  }

  // After a refused insert: a UUID already stored, by this import or before it, is named as such.
  ns::Status givenTwice(const Sample& sample, std::size_t index, long long ownFirst) {
    std::vector<const Sample*> all{&sample};
    if (const auto* c = dynamic_cast<const Correlation*>(&sample))
      for (const auto& m : c->objects())
        if (m) all.push_back(m.get());
    std::string base = "samples[" + std::to_string(index) + "]";
    auto pathInRecord = [&](std::size_t k) { return k == 0 ? base : base + ".objects[" + std::to_string(k - 1) + "]"; };
    for (std::size_t k = 0; k < all.size(); ++k) {
      const std::string& uuid = all[k]->uuid();
      for (std::size_t j = 0; j < k; ++j)
        if (all[j]->uuid() == uuid)
          return invalid(pathInRecord(k) + ": the UUID " + uuid + " is already that of " + pathInRecord(j));
      auto st = core_.cached("SELECT anchor FROM samples WHERE uuid = ?");
      if (!st) return st.error();
      (*st)->bind(1, uuid);
      bool found = (*st)->step();
      long long anchor = found ? (*st)->integer(0) : 0;
      if ((*st)->error()) return *(*st)->error();
      (*st)->reset();
      if (!found) continue;
      if (anchor <= anchorBefore_)
        return invalid("a sample with UUID " + uuid + " is already in the store" +
                       (k == 0 ? "" : " (a member of this correlation)"));
      // Rows this very record wrote before it was refused were found by the loop above.
      if (anchor < ownFirst)
        return invalid(pathInRecord(k) + ": the UUID " + uuid + " is already that of " + pathOf(anchor));
    }
    return ns::Status::success();
  }

  StoreCore& core_;
  long long anchorBefore_ = 0;
  std::optional<std::size_t> firstIndex_;
  std::vector<WideRecord> wide_;
};

}  // namespace

namespace {

// Samples on their way from the thread that makes them (parsing a file, generating) to the store's
// queue, which stores them meanwhile: in batches, at most a few batches ahead, so memory stays
// bounded whatever the size of the import.
class ImportPipe final : public HealthStore::ImportSink {
 public:
  explicit ImportPipe(std::shared_ptr<StoreCore> core) : core_(std::move(core)), writer_(*core_) {}

  ns::Status store(const ObjectPtr& object, std::size_t index) override {
    pending_.push_back(Item{Item::Kind::sample, object, index});
    if (pending_.size() >= kBatch) send();
    if (!failed_.load(std::memory_order_acquire)) return ns::Status::success();
    std::lock_guard lock(mutex_);
    return failure_ ? ns::Status(*failure_) : ns::Status::success();
  }

  ns::Status settle() override { return waitFor(Item::Kind::settle); }
  ns::Status restart() override { return waitFor(Item::Kind::restart); }

  // Runs on the store's queue until finish() is called.
  void consume() {
    if (auto d = core_->db()) (*d)->useLargeCache(true);
    if (auto s = writer_.begin(); !s) fail(s.error());
    else began_ = true;
    for (;;) {
      std::vector<Item> batch;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !batches_.empty(); });
        batch = std::move(batches_.front());
        batches_.pop_front();
      }
      room_.notify_all();
      if (processBatch(batch)) return;
      // The records go back to be freed where they were made, which costs less than here.
      {
        std::lock_guard lock(mutex_);
        done_.push_back(std::move(batch));
      }
    }
  }

  // Hands over what `produce` answered and waits until it is committed or rolled back.
  ns::Status finish(ns::Result<HealthStore::ImportExtras> extras) {
    extras_ = std::move(extras);
    pending_.push_back(Item{Item::Kind::end, nullptr, 0});
    send();
    std::unique_lock lock(mutex_);
    answered_.wait(lock, [&] { return ended_; });
    return result_;
  }

 private:
  struct Item {
    enum class Kind { sample, restart, settle, end } kind;
    ObjectPtr object;
    std::size_t index;
  };
  static constexpr std::size_t kBatch = 256;
  static constexpr std::size_t kBatchesAhead = 16;

  // Answers whether the end came.
  bool processBatch(std::vector<Item>& batch) {
    for (Item& item : batch) {
      switch (item.kind) {
        case Item::Kind::sample:
          if (!failed_.load(std::memory_order_relaxed))
            if (auto s = writer_.store(item.object, item.index); !s) fail(s.error());
          break;
        case Item::Kind::restart:
          // What was stored so far is dropped, and its failure with it.
          if (began_) core_->rollback();
          began_ = false;
          {
            std::lock_guard lock(mutex_);
            failure_.reset();
            failed_.store(false, std::memory_order_release);
          }
          if (auto s = writer_.begin(); !s) fail(s.error());
          else began_ = true;
          answer();
          break;
        case Item::Kind::settle:
          answer();
          break;
        case Item::Kind::end:
          end();
          return true;
      }
    }
    return false;
  }

  void send() {
    std::deque<std::vector<Item>> done;
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return batches_.size() < kBatchesAhead; });
    batches_.push_back(std::move(pending_));
    done.swap(done_);
    lock.unlock();
    ready_.notify_one();
    pending_.clear();
    pending_.reserve(kBatch);
  }

  ns::Status waitFor(Item::Kind kind) {
    std::size_t ticket = 0;
    {
      std::lock_guard lock(mutex_);
      ticket = ++asked_;
    }
    pending_.push_back(Item{kind, nullptr, 0});
    send();
    std::unique_lock lock(mutex_);
    answered_.wait(lock, [&] { return answers_ >= ticket; });
    return failure_ ? ns::Status(*failure_) : ns::Status::success();
  }

  void fail(ns::Error error) {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = std::move(error);
    failed_.store(true, std::memory_order_release);
  }

  void answer() {
    {
      std::lock_guard lock(mutex_);
      ++answers_;
    }
    answered_.notify_all();
  }

  ns::Status complete() {
    if (!extras_) return extras_.error();
    {
      std::lock_guard lock(mutex_);
      if (failure_) return *failure_;
    }
    if (extras_->characteristics)
      if (auto s = writeCharacteristics(*core_, *extras_->characteristics); !s) return s;
    for (std::size_t i = 0; i < extras_->summaries.size(); ++i)
      if (auto s = writeSummary(*core_, extras_->summaries[i]); !s)
        return invalid("activitySummaries[" + std::to_string(i) + "]: " + s.error().localizedDescription());
    return core_->commit();
  }

  void end() {
    ns::Status result = complete();
    if (!result && began_) core_->rollback();
    if (auto d = core_->db()) (*d)->useLargeCache(false);
    {
      std::lock_guard lock(mutex_);
      result_ = std::move(result);
      ended_ = true;
    }
    answered_.notify_all();
  }

  std::shared_ptr<StoreCore> core_;
  ImportWriter writer_;  // only on the store's queue
  bool began_ = false;   // only on the store's queue
  std::vector<Item> pending_;  // only on the producing thread
  ns::Result<HealthStore::ImportExtras> extras_ = HealthStore::ImportExtras{};

  std::mutex mutex_;
  std::condition_variable ready_, room_, answered_;
  std::deque<std::vector<Item>> batches_;
  std::deque<std::vector<Item>> done_;  // stored, to be freed by the producing thread
  std::optional<ns::Error> failure_;
  std::atomic<bool> failed_{false};
  std::size_t asked_ = 0, answers_ = 0;
  bool ended_ = false;
  ns::Status result_;
};

}  // namespace

ns::Status HealthStore::importStreamed(const std::function<ns::Result<ImportExtras>(ImportSink& store)>& produce) {
  auto pipe = std::make_shared<ImportPipe>(core_);
  core_->workQueue()->async([pipe] { pipe->consume(); });
  // However `produce` ends, the store's queue hears the end: one that throws rolls the import
  // back, and the queue is free again before the exception goes on.
  struct EndsTheImport {
    ImportPipe& pipe;
    bool finished = false;
    ~EndsTheImport() {
      if (finished) return;
      try {
        (void)pipe.finish(invalid("the import stopped before its end"));
      } catch (...) {
        // Nothing more can be done while one exception is already on its way.
      }
    }
  } guard{*pipe};
  auto extras = produce(*pipe);
  guard.finished = true;
  return pipe->finish(std::move(extras));
}

ns::Status HealthStore::importObjects(const std::vector<ObjectPtr>& objects,
                                      const std::optional<Characteristics>& characteristics,
                                      const std::vector<ActivitySummary>& summaries) {
  return importStreamed([&](ImportSink& store) -> ns::Result<ImportExtras> {
    for (std::size_t i = 0; i < objects.size(); ++i)
      if (auto s = store.store(objects[i], i); !s) return s.error();
    if (auto s = store.settle(); !s) return s.error();
    return ImportExtras{characteristics, summaries};
  });
}

}  // namespace hk
