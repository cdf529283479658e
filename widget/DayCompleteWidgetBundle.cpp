/*
 * Runs the widget from the command line: main parses the flags, prepares the device and clock,
 * then either asks the host one question or watches it. Answers pass through one shared Output,
 * which writes a JSON line to standard output and can draw the first entry as SVG; complaints go
 * to standard error. The device directory is set first, because --now may be read in the device's
 * local time and the resources are installed into the device. Signals only raise a flag, which the
 * watch loop polls.
 */
#include "widget/DayCompleteWidgetBundle.h"

#include "platform/dispatch/Simulation.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ClockText.h"
#include "platform/foundation/Device.h"
#include "platform/widgetkit/ResourceBundle.h"
#include "platform/widgetkit/SvgRenderer.h"
#include "platform/widgetkit/WidgetHost.h"
#include "widget/DayCompleteWidget.h"
#include "widget/HostQuestion.h"
#include "widget/WatchInput.h"

#include <CLI/CLI.hpp>

#include <atomic>
#include <climits>
#include <map>
#include <memory>
#include <sstream>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

#ifndef GLOWTALLY_RESOURCES
#define GLOWTALLY_RESOURCES ""
#endif

namespace glowtally {
namespace {

std::atomic<bool> interrupted{false};

// A signal handler may do very little, so it sets the flag and leaves all stopping to the loop in
// watch().
void onSignal(int) { interrupted = true; }

struct Options {
  std::string question;
  std::string device;
  std::string family = "small";
  std::string scheme = "light";
  std::string now;
  std::string svg;
  int count = 0;  // 0: until stopped
};

ns::Value policyValue(const wk::TimelineReloadPolicy& policy) {
  switch (policy.kind) {
    case wk::TimelineReloadPolicy::Kind::atEnd: return {{"kind", "atEnd"}};
    case wk::TimelineReloadPolicy::Kind::after: return {{"kind", "after"}, {"after", wk::iso8601(policy.date)}};
    case wk::TimelineReloadPolicy::Kind::never: return {{"kind", "never"}};
  }
  // Reached only for a value outside the enumeration. The switch has no default label, so a
  // compiler can warn when a kind is added.
  return nullptr;
}

// The widget's resources, installed into the device on first use.
std::optional<wk::ResourceBundle> installResources() {
  const char* override = std::getenv("GLOWTALLY_RESOURCES");
  // A non-empty environment variable wins over the path built in; one that is set but empty counts
  // as unset.
  std::filesystem::path source = override != nullptr && *override != '\0' ? override : GLOWTALLY_RESOURCES;
  ns::Bundle::setMain(ns::Bundle::widget());
  auto installed = wk::ResourceBundle::install(source, ns::Bundle::widget().bundlePath());
  if (!installed) {
    std::fprintf(stderr, "glowtally: %s Images and fonts fall back.\n", installed.error().localizedDescription().c_str());
    // Not fatal: without a bundle the renderer gets a null pointer and the widget is still drawn.
    return std::nullopt;
  }
  return *installed;
}

// Prints what the host hands over. Shared with the host's listener, which may outlive the
// function that started the host, so it owns everything it uses.
class Output {
 public:
  Output(std::string svgPath, std::optional<wk::ResourceBundle> bundle, wk::Environment env)
      : svgPath_(std::move(svgPath)), bundle_(std::move(bundle)), env_(env) {}

  // Prints one JSON line for the entries, and draws the first entry when asked to.
  bool emit(const std::vector<wk::AnyEntry>& entries, std::optional<wk::TimelineReloadPolicy> policy) {
    // Held for the drawing as well as the printing, so lines don't mix and two calls never write
    // the SVG file at once.
    std::lock_guard lock(mutex_);
    ns::Value list = ns::Value::array();
    for (const auto& e : entries) list.push_back(e.fields);
    // The explicit ns::Value gives both branches of the conditional the same type. "url" stays
    // null unless the view has a link.
    ns::Value line = {{"entries", list}, {"policy", policy ? policyValue(*policy) : ns::Value(nullptr)}, {"url", nullptr}};
    bool ok = true;
    // With no entries, or an entry that carries no view, nothing is drawn and the line is printed
    // all the same.
    if (!entries.empty() && entries.front().content) {
      wk::View view = entries.front().content(env_);
      if (auto link = view.widgetLink()) line["url"] = *link;
      if (!svgPath_.empty()) ok = drawTo(view, svgPath_);
    }
    // Printed even when drawing failed. endl flushes, so a program reading through a pipe gets
    // each line as it is made.
    std::cout << line.dump() << std::endl;
    return ok;
  }

 private:
  bool drawTo(const wk::View& view, const std::string& path) {
    wk::SvgRenderer renderer(bundle_ ? &*bundle_ : nullptr);
    std::ofstream out(path, std::ios::trunc);
    out << renderer.render(view, env_);
    // Flushed before the check, since a full disk may show only when the buffer is written. A file
    // that could not be opened fails the same check.
    out.flush();
    if (!out) {
      std::fprintf(stderr, "glowtally: cannot write %s\n", path.c_str());
      return false;
    }
    return true;
  }

  const std::string svgPath_;
  const std::optional<wk::ResourceBundle> bundle_;
  const wk::Environment env_;
  std::mutex mutex_;
};

constexpr const char* kWatchCommands = "advance DURATION (90s, 15m, 2h, 1d), quit";

// What `watch` does with one line of standard input; an error text for a line it cannot use.
std::optional<std::string> watchCommand(const std::string& line, std::atomic<bool>& quit) {
  std::istringstream words(line);
  std::string name, argument, extra;
  // The third word catches surplus input: "advance 1h 5m" leaves "5m" in `extra` and ends at the
  // message asking for a duration, not in a one-hour step.
  words >> name >> argument >> extra;
  // Blank lines and lines starting with # are skipped without an error.
  if (name.empty() || name.front() == '#') return std::nullopt;
  if (name == "quit" && argument.empty()) {
    quit = true;
    return std::nullopt;
  }
  if (name == "advance" && !argument.empty() && extra.empty()) {
    auto seconds = ns::advanceDuration(argument, ns::Clock::now());
    if (!seconds) return "advance: " + seconds.error().localizedDescription();
    if (!dispatch::advanceClock(*seconds)) return "advance: the work did not settle";
    return std::nullopt;
  }
  if (name == "advance") return std::string("advance: a duration such as 90s, 2h or 1d is needed");
  return "unknown command: " + line + " (commands: " + kWatchCommands + ")";
}

// Runs the host until interrupted (or `count` timelines), printing every timeline. With a virtual
// clock, lines on standard input move it; without one, standard input is left alone.
int watch(wk::WidgetHost& host, const Options& options, const std::shared_ptr<Output>& output) {
  struct Watched {
    std::atomic<int> seen{0};
    std::atomic<bool> failed{false};
  };
  auto watched = std::make_shared<Watched>();
  host.start([watched, output](const wk::AnyTimeline& timeline, wk::WidgetHost::Reason) {
    if (!output->emit(timeline.entries, timeline.policy)) watched->failed = true;
    // Counted after the output is done, so the loop that stops at `count` can't end before the
    // last line is printed.
    ++watched->seen;
  });
  std::atomic<bool> quit{false};
  std::atomic<bool> badLine{false};
  // Declared after the two flags its callback refers to, so it is destroyed before them.
  WatchInput input;
  if (ns::Clock::isVirtual()) {
    input.start([&quit, &badLine](const std::string& line) {
      if (auto error = watchCommand(line, quit)) {
        std::fprintf(stderr, "glowtally: %s\n", error->c_str());
        badLine = true;
      }
    });
  }
  // A count of 0 never ends the loop. The flags are polled every 50 ms, which bounds how long a
  // signal or "quit" goes unnoticed.
  while (!interrupted && !quit && (options.count <= 0 || watched->seen < options.count)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Input stops first, so no further command moves the clock while the host is shutting down.
  input.stop();
  host.stop();
  // A picture that could not be written outranks an unusable command when both happened.
  if (watched->failed) return 1;
  return badLine ? 2 : 0;
}

}  // namespace

std::vector<wk::WidgetConfiguration> DayCompleteWidgetBundle::body() const { return {DayCompleteWidget{}.body()}; }

int DayCompleteWidgetBundle::main(int argc, char** argv) {
  Options options;
  std::ostringstream about;
  about << "Glowtally: the day-complete widget extension. Exit status: 0, 1 when a picture could not be written, "
           "2 after an unusable flag or command, 3 when the provider gave no answer within "
        << kProviderAnswerBoundSeconds << " s.";
  CLI::App app{about.str()};
  app.add_option("question", options.question, "placeholder, snapshot, timeline or watch")
      ->required()
      ->check(CLI::IsMember({"placeholder", "snapshot", "timeline", "watch"}));
  app.add_option("--device", options.device, "device directory");
  app.add_option("--family", options.family, "widget size")->check(CLI::IsMember({"small", "medium", "large"}));
  app.add_option("--scheme", options.scheme, "appearance")->check(CLI::IsMember({"light", "dark"}));
  app.add_option("--now", options.now,
                 "run on a virtual clock from this moment: 2026-03-01T08:00:00Z, 2026-03-01T08:00 (the device's "
                 "local time) or 2026-03-01 (the start of that day on the device); watch then reads commands on "
                 "standard input: advance DURATION (90s, 15m, 2h, 1d), quit");
  app.add_option("--svg", options.svg, "draw the (first) entry's view into this SVG file");
  // The range starts at 1, so "until stopped" is reached only by leaving the flag out.
  app.add_option("--count", options.count, "watch: stop after this many timelines")->check(CLI::Range(1, INT_MAX));
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // exit() prints the help or the error and returns 0 for help. The library's various other
    // codes are folded into the documented 2.
    int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }

  if (!options.device.empty()) ns::Device::setDirectory(options.device);
  if (!options.now.empty()) {
    auto moment = ns::parseClockMoment(options.now);
    if (!moment) {
      std::fprintf(stderr,
                   "glowtally: --now: not a moment on the device's clock: %s (such as 2026-03-01T08:00:00Z, "
                   "2026-03-01T08:00 or 2026-03-01; years 1 to 9999)\n",
                   options.now.c_str());
      return 2;
    }
    ns::Clock::setVirtual(*moment);
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  ignoreTerminalStops();

  // Both lookups can be dereferenced because the flags were checked against fixed lists and the
  // defaults are in them.
  wk::Environment env{*wk::schemeFromName(options.scheme), *wk::familyFromShortName(options.family)};
  auto output = std::make_shared<Output>(options.svg, installResources(), env);
  wk::WidgetHost host(DayCompleteWidgetBundle{}.body().front(), wk::TimelineProviderContext::forFamily(env.widgetFamily));
  if (options.question == "watch") return watch(host, options, output);
  return askHost(host, options.question, [output](const std::vector<wk::AnyEntry>& entries,
                                                  std::optional<wk::TimelineReloadPolicy> policy) {
    return output->emit(entries, policy);
  });
}

}  // namespace glowtally
