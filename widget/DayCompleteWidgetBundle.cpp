#include "widget/DayCompleteWidgetBundle.h"

#include "platform/dispatch/Group.h"
#include "platform/dispatch/Simulation.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/widgetkit/ResourceBundle.h"
#include "platform/widgetkit/SvgRenderer.h"
#include "platform/widgetkit/WidgetHost.h"
#include "widget/DayCompleteWidget.h"

#include <CLI/CLI.hpp>

#include <atomic>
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

void onSignal(int) { interrupted = true; }

struct Options {
  std::string question;
  std::string device;
  std::string family = "small";
  std::string scheme = "light";
  std::string now;
  std::string svg;
  int count = 0;
};

ns::Value policyValue(const wk::TimelineReloadPolicy& policy) {
  switch (policy.kind) {
    case wk::TimelineReloadPolicy::Kind::atEnd: return {{"kind", "atEnd"}};
    case wk::TimelineReloadPolicy::Kind::after: return {{"kind", "after"}, {"after", wk::iso8601(policy.date)}};
    case wk::TimelineReloadPolicy::Kind::never: return {{"kind", "never"}};
  }
  return nullptr;
}

// The widget's resources, installed into the device on first use.
std::optional<wk::ResourceBundle> installResources() {
  const char* override = std::getenv("GLOWTALLY_RESOURCES");
  std::filesystem::path source = override != nullptr && *override != '\0' ? override : GLOWTALLY_RESOURCES;
  ns::Bundle::setMain(ns::Bundle::widget());
  auto installed = wk::ResourceBundle::install(source, ns::Bundle::widget().bundlePath());
  if (!installed) {
    std::fprintf(stderr, "glowtally: %s Images and fonts fall back.\n", installed.error().localizedDescription().c_str());
    return std::nullopt;
  }
  return *installed;
}

class Output {
 public:
  Output(const Options& options, const std::optional<wk::ResourceBundle>& bundle, wk::Environment env)
      : options_(options), bundle_(bundle), env_(env) {}

  // Prints one JSON line for the entries, and draws the first entry when asked to.
  bool emit(const std::vector<wk::AnyEntry>& entries, std::optional<wk::TimelineReloadPolicy> policy) {
    std::lock_guard lock(mutex_);
    ns::Value list = ns::Value::array();
    for (const auto& e : entries) list.push_back(e.fields);
    ns::Value line = {{"entries", list}, {"policy", policy ? policyValue(*policy) : ns::Value(nullptr)}, {"url", nullptr}};
    bool ok = true;
    if (!entries.empty() && entries.front().content) {
      wk::View view = entries.front().content(env_);
      if (auto link = view.widgetLink()) line["url"] = *link;
      if (!options_.svg.empty()) ok = drawTo(view, options_.svg);
    }
    std::cout << line.dump() << std::endl;
    return ok;
  }

 private:
  bool drawTo(const wk::View& view, const std::string& path) {
    wk::SvgRenderer renderer(bundle_ ? &*bundle_ : nullptr);
    std::ofstream out(path, std::ios::trunc);
    out << renderer.render(view, env_);
    out.flush();
    if (!out) {
      std::fprintf(stderr, "glowtally: cannot write %s\n", path.c_str());
      return false;
    }
    return true;
  }

  const Options& options_;
  const std::optional<wk::ResourceBundle>& bundle_;
  wk::Environment env_;
  std::mutex mutex_;
};

int ask(wk::WidgetHost& host, const Options& options, Output& output) {
  dispatch::Semaphore done;
  bool ok = true;
  if (options.question == "placeholder") {
    host.placeholder([&](wk::AnyEntry entry) {
      ok = output.emit({entry}, std::nullopt);
      done.signal();
    });
  } else if (options.question == "snapshot") {
    host.snapshot([&](wk::AnyEntry entry) {
      ok = output.emit({entry}, std::nullopt);
      done.signal();
    });
  } else {
    wk::WidgetHost* h = &host;
    h->start([&](const wk::AnyTimeline& timeline, wk::WidgetHost::Reason) {
      ok = output.emit(timeline.entries, timeline.policy);
      done.signal();
    });
  }
  done.wait();
  return ok ? 0 : 1;
}

// Runs the host until interrupted (or `count` timelines), printing every timeline. Lines on
// standard input drive a virtual clock: "advance SECONDS".
int watch(wk::WidgetHost& host, const Options& options, Output& output) {
  std::atomic<int> seen{0};
  std::atomic<bool> failed{false};
  host.start([&](const wk::AnyTimeline& timeline, wk::WidgetHost::Reason) {
    if (!output.emit(timeline.entries, timeline.policy)) failed = true;
    ++seen;
  });
  std::thread reader([] {
    std::string line;
    while (!interrupted && std::getline(std::cin, line)) {
      if (line.rfind("advance ", 0) == 0 && ns::Clock::isVirtual()) {
        double seconds = std::strtod(line.c_str() + 8, nullptr);
        if (std::isfinite(seconds) && seconds > 0) (void)dispatch::advanceClock(seconds);
      } else if (line == "quit") {
        interrupted = true;
      }
    }
  });
  reader.detach();
  while (!interrupted && (options.count <= 0 || seen < options.count)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  host.stop();
  return failed ? 1 : 0;
}

}  // namespace

std::vector<wk::WidgetConfiguration> DayCompleteWidgetBundle::body() const { return {DayCompleteWidget{}.body()}; }

int DayCompleteWidgetBundle::main(int argc, char** argv) {
  Options options;
  CLI::App app{"Glowtally: the day-complete widget extension"};
  app.add_option("question", options.question, "placeholder, snapshot, timeline or watch")
      ->required()
      ->check(CLI::IsMember({"placeholder", "snapshot", "timeline", "watch"}));
  app.add_option("--device", options.device, "device directory");
  app.add_option("--family", options.family, "widget size")->check(CLI::IsMember({"small", "medium", "large"}));
  app.add_option("--scheme", options.scheme, "appearance")->check(CLI::IsMember({"light", "dark"}));
  app.add_option("--now", options.now, "the device clock's moment (ISO 8601); the clock then stands still");
  app.add_option("--svg", options.svg, "draw the (first) entry's view into this SVG file");
  app.add_option("--count", options.count, "watch: stop after this many timelines");
  CLI11_PARSE(app, argc, argv);

  if (!options.device.empty()) ns::Device::setDirectory(options.device);
  if (!options.now.empty()) {
    auto moment = wk::parseIso8601(options.now);
    if (!moment) {
      std::fprintf(stderr, "glowtally: --now wants an ISO 8601 date, such as 2024-03-05T08:00:00Z\n");
      return 2;
    }
    ns::Clock::setVirtual(*moment);
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);

  auto bundle = installResources();
  wk::Environment env{*wk::schemeFromName(options.scheme), *wk::familyFromShortName(options.family)};
  wk::WidgetHost host(DayCompleteWidgetBundle{}.body().front(), wk::TimelineProviderContext::forFamily(env.widgetFamily));
  Output output(options, bundle, env);
  return options.question == "watch" ? watch(host, options, output) : ask(host, options, output);
}

}  // namespace glowtally
