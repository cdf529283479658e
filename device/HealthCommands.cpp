#include "device/Commands.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/ClockText.h"
#include "platform/healthkit/HealthArchive.h"
#include "platform/healthkit/HealthStore.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

namespace {

// Standard input copied into an unnamed temporary file, open for reading from its start.
std::ifstream spoolStandardInput() {
  std::string path = (std::filesystem::temp_directory_path() / "moodmere-import-XXXXXX").string();
  int fd = ::mkstemp(path.data());
  if (fd < 0) fail("cannot keep standard input in a temporary file: " + std::string(std::strerror(errno)));
  ::close(fd);
  std::ifstream in;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> block(1 << 16);
    while (std::cin.read(block.data(), static_cast<std::streamsize>(block.size())) || std::cin.gcount() > 0)
      out.write(block.data(), std::cin.gcount());
    out.flush();
    if (out) in.open(path, std::ios::binary);
  }
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  if (!in) fail("cannot keep standard input in a temporary file " + path);
  return in;
}

}  // namespace

void addHealthCommands(CLI::App& app) {
  CLI::App* health = app.add_subcommand("health", "Import, export and generate health-store records");
  health->require_subcommand(1);

  auto file = std::make_shared<std::string>();
  CLI::App* import = health->add_subcommand("import", "Store the records of a JSON file (all or nothing)");
  import->add_option("FILE", *file, "JSON file, or - for standard input")->required();
  import->callback([file] {
    hk::HealthStore store;
    hk::HealthArchive archive(store);
    ns::Status status;
    // Read as it goes, so a file of any size is imported in bounded memory.
    if (*file == "-") {
      // The store stays locked while it reads: a slow pipe is first spooled so writers do not wait on it.
      std::ifstream spooled = spoolStandardInput();
      status = archive.importJSON(spooled, "standard input");
    } else {
      std::ifstream in(*file, std::ios::binary);
      if (!in) fail("cannot read " + *file);
      status = archive.importJSON(in, *file);
    }
    if (!status) fail(status.error().localizedDescription());
  });

  health->add_subcommand("export", "Print every record as JSON (exit status 1 when some could not be read)")->callback([] {
    hk::HealthStore store;
    if (auto opened = store.storeStatus(); !opened) fail(opened.error().localizedDescription());
    // Records the store cannot read are named after every other record is written.
    auto written = hk::HealthArchive(store).exportJSON(std::cout);
    std::cout << '\n' << std::flush;
    if (!written) fail(written.error().localizedDescription());
  });

  auto days = std::make_shared<int>(7);
  auto seed = std::make_shared<std::uint32_t>(1);
  CLI::App* generate = health->add_subcommand("generate", "Add a realistic data set for the last days");
  generate->add_option("--days", *days, "Number of days up to today")
      ->check(CLI::Validator(
          [](const std::string& text) {
            int n = 0;
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
            if (ec != std::errc() || end != text.data() + text.size()) return "--days must be a whole number, not " + text;
            return std::string();
          },
          "NUMBER"))
      ->check(CLI::Range(1, 20000));
  generate->add_option("--seed", *seed, "Seed of the made-up values");
  auto now = std::make_shared<std::string>();
  generate->add_option("--now", *now,
                       "Make the data as if it were this moment (else the clock's now): 2026-03-01T08:00:00Z, "
                       "2026-03-01T08:00 (the device's local time) or 2026-03-01 (the start of that day on the device)");
  generate->callback([days, seed, now] {
    // Read after the whole line, so that a moment without a zone is read in the zone of --device.
    if (!now->empty()) {
      auto moment = ns::parseClockMoment(*now);
      if (!moment)
        fail("--now: not a moment on the device's clock: " + *now +
                 " (such as 2026-03-01T08:00:00Z, 2026-03-01T08:00 or 2026-03-01; years 1 to 9999)",
             2);
      ns::Clock::setVirtual(*moment);
    }
    hk::HealthStore store;
    auto status = hk::HealthArchive(store).generate(*days, *seed);
    if (!status) fail(status.error().localizedDescription());
  });
}
