/*
 * Opens a separate SQLite connection for a single call, runs the text and closes it; a failure is
 * recorded against the running test without stopping it.
 */
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

// Runs SQL straight on a device's health store file, as another program would.
inline void runOnHealthStoreFile(const std::filesystem::path& device, const std::string& text) {
  sqlite3* db = nullptr;
  const auto file = device / "Health" / "healthdb.sqlite";
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << file;
    // SQLite can hand back a handle even when opening fails, so it still needs closing.
    sqlite3_close(db);
    return;
  }
  sqlite3_busy_timeout(db, 5000);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, text.c_str(), nullptr, nullptr, &message), SQLITE_OK)
      << text << ": " << (message ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
}
