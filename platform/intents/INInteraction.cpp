/*
 * Turns an interaction into a JSON record and keeps such records, one to a line, in a store on the
 * device. A donation is captured on the caller's thread and then written on a serial queue, which
 * also runs deletions, so both take effect in the order they were requested. Reading goes straight
 * to the store, so a donation that is still queued may be missing from the result.
 */
#include "platform/intents/INInteraction.h"

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/UUID.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <mutex>

namespace in {
namespace {

// Guards injectedFailure. Like the statics below, it is allocated and not freed, so it stays
// usable for queued work that runs while the process exits.
std::mutex& failureMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::optional<ns::Error>& injectedFailure() {
  static auto* e = new std::optional<ns::Error>;
  return *e;
}

const dispatch::QueuePtr& donationQueue() {
  static auto* q = new dispatch::QueuePtr(dispatch::makeSerialQueue("in.INInteraction.donations"));
  return *q;
}

std::filesystem::path storePath() { return ns::Device::path("Intents/donations.jsonl"); }

ns::Error donationError(const std::string& why) {
  return ns::Error::make(INIntentErrorDomain, INIntentErrorDonatingInteraction, why);
}

// Appends one line under an exclusive lock, so lines of two processes never interleave.
std::optional<ns::Error> appendLine(const std::string& line) {
  int fd = ::open(storePath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return donationError("The donation could not be recorded.");
  ::flock(fd, LOCK_EX);
  // The newline goes out in the same write as the text, so one call appends the whole line; a
  // short write counts as a failure.
  std::string text = line + "\n";
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::flock(fd, LOCK_UN);
  ::close(fd);
  if (!ok) return donationError("The donation could not be recorded.");
  return std::nullopt;
}

}  // namespace

INInteraction::INInteraction(std::shared_ptr<INIntent> intent)
    : intent_(std::move(intent)), identifier_(ns::UUID().uuidString()) {}

ns::Value INInteraction::toValue() const {
  ns::Value v = {{"identifier", identifier_},
                 {"direction", static_cast<int>(direction_)},
                 {"date", ns::Clock::now().secondsSince1970}};
  if (groupIdentifier_) v["groupIdentifier"] = *groupIdentifier_;
  v["intent"] = intent_ ? intent_->toValue() : ns::Value();
  return v;
}

void INInteraction::donateInteractionWithCompletion(std::function<void(std::optional<ns::Error>)> completion) const {
  std::optional<ns::Error> failure;
  {
    // The hook is read now, so changing it later does not affect a donation already queued.
    std::lock_guard lock(failureMutex());
    failure = injectedFailure();
  }
  // Built before queueing, so later setters, or the end of this object, do not touch the record;
  // its date is the moment of donation.
  ns::Value record = toValue();
  bool hasIntent = intent_ != nullptr;
  donationQueue()->async([record = std::move(record), failure, hasIntent, completion = std::move(completion)] {
    std::optional<ns::Error> error = failure;
    if (!error && !hasIntent) error = donationError("An interaction without an intent cannot be donated.");
    if (!error) {
      auto line = ns::json::serialize(record);
      error = line ? appendLine(*line) : std::optional<ns::Error>(line.error());
    }
    if (completion) completion(error);
  });
}

std::vector<ns::Value> INInteraction::donatedInteractions() {
  std::vector<ns::Value> out;
  std::ifstream in(storePath());
  std::string line;
  while (std::getline(in, line)) {
    auto v = ns::json::parse(line);
    // A line that does not parse is skipped and the others are still returned.
    if (v) out.push_back(std::move(*v));
  }
  return out;
}

void INInteraction::deleteAllInteractionsWithCompletion(std::function<void(std::optional<ns::Error>)> completion) {
  donationQueue()->async([completion = std::move(completion)] {
    std::error_code ec;
    // Removing a store that does not exist leaves ec clear, so deleting twice succeeds.
    std::filesystem::remove(storePath(), ec);
    if (completion) completion(ec ? std::optional<ns::Error>(donationError(ec.message())) : std::nullopt);
  });
}

void INInteraction::setDonationFailure(std::optional<ns::Error> error) {
  std::lock_guard lock(failureMutex());
  injectedFailure() = std::move(error);
}

}  // namespace in
