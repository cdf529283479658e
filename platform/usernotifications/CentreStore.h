#pragma once

#include "platform/foundation/Result.h"
#include "platform/foundation/SqliteWriterTurn.h"
#include "platform/usernotifications/UNNotificationCategory.h"
#include "platform/usernotifications/UNNotificationRequest.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct sqlite3;

namespace un {

struct PendingRow {
  UNNotificationRequest request;
  std::optional<ns::Date> nextFire;  // none: never fires
};

// The notification centre's state in SQLite (<device>/Notifications/centre.sqlite): pending
// requests with their next fire date, delivered notifications, categories, authorisation and badge.
// Every change is one transaction, so two processes may share the file. All SQL takes its values
// as bound parameters. A centre opened only to read (it could not be written then) is opened for
// writing again at the next change.
class CentreStore {
 public:
  static ns::Result<std::unique_ptr<CentreStore>> open(const std::filesystem::path& file);
  ~CentreStore();
  CentreStore(const CentreStore&) = delete;
  CentreStore& operator=(const CentreStore&) = delete;

  const std::filesystem::path& file() const { return file_; }

  // How long a change waits for another process's write lock (10 s); tests shorten it. Read when
  // a store opens and at each change.
  static void setBusyWaitForTesting(std::chrono::milliseconds wait);

  // Adds or replaces the request, then keeps the `limit` soonest-firing pending requests (ties: the
  // earlier added; never-firing ones last) and drops the rest.
  ns::Status addPending(const UNNotificationRequest& request, std::optional<ns::Date> nextFire, std::size_t limit);
  // Records a delivery (replacing a delivered notification of the same identifier) and drops a
  // pending request of that identifier.
  ns::Status deliverNow(const UNNotificationRequest& request, ns::Date date, bool keep);
  // Moves every request due by now to the delivered list (when keep), asking nextAfter for the next
  // fire date of a repeating one (none: it is done). Answers the notifications in firing order.
  using NextFire = std::function<std::optional<ns::Date>(const UNNotificationRequest&, ns::Date fired, ns::Date now)>;
  ns::Result<std::vector<UNNotification>> takeDue(ns::Date now, bool keep, const NextFire& nextAfter);

  // Sets a new next fire date for each pending request not yet due (none: left as it is).
  using Refire = std::function<std::optional<ns::Date>(const UNNotificationRequest&)>;
  ns::Status refireNotYetDue(ns::Date now, const Refire& refire);

  // Every stored request, or why the file could not be read (never a list cut short).
  ns::Result<std::vector<PendingRow>> pending() const;
  ns::Result<std::vector<UNNotification>> delivered() const;
  std::optional<UNNotification> deliveredNotification(const std::string& identifier) const;
  std::optional<ns::Date> earliestFire() const;

  ns::Status removePending(const std::vector<std::string>& identifiers);
  ns::Status removeAllPending();
  ns::Status removeDelivered(const std::vector<std::string>& identifiers);
  // Removes one delivery only if it is still the one of that moment.
  ns::Status removeDeliveredAt(const std::string& identifier, ns::Date date);
  ns::Status removeAllDelivered();

  std::vector<UNNotificationCategory> categories() const;
  ns::Status setCategories(const std::vector<UNNotificationCategory>& categories);

  std::optional<std::string> meta(const std::string& key) const;
  // The setting (nothing when there is none), or why the file could not be read.
  ns::Result<std::optional<std::string>> readMeta(const std::string& key) const;
  ns::Status setMeta(const std::string& key, const std::string& value);
  // Reads a setting and writes what `change` makes of it in one write transaction, so no change of
  // another process comes between; answers the text written.
  using MetaChange = std::function<std::string(const std::optional<std::string>& stored)>;
  ns::Result<std::string> changeMeta(const std::string& key, const MetaChange& change);

  // Attachment copies: the URLs of the attachments of every request or delivered notification
  // that the changes since the last call removed or replaced (some may still be used by others),
  // and whether any pending request or delivered notification still uses a URL.
  std::set<std::string> takeReleasedAttachmentURLs();
  void noteReleasedAttachments(const UNNotificationRequest& request);
  bool isAttachmentURLInUse(const std::string& url) const;

 private:
  CentreStore(sqlite3* db, std::filesystem::path file, bool writable)
      : db_(db), file_(std::move(file)), writable_(writable), turn_(file_) {}
  // Swaps the reading connection for one that writes, when the file can be written now.
  void becomeWritable();
  ns::Status inTransaction(const std::function<ns::Status()>& work);
  ns::Error error(const std::string& what) const;

  // Notes the attachments of the stored rows a query selects (their request texts, column 0).
  void noteReleasedRows(const char* sql, const std::string* identifier = nullptr, const std::int64_t* offset = nullptr);

  sqlite3* db_;
  std::filesystem::path file_;
  bool writable_;
  ns::SqliteWriterTurn turn_;
  std::set<std::string> released_;
};

}  // namespace un
