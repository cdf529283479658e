// Parsing JSON text of every shape in time linear in its length: objects of many keys (one bridge
// call with a large dictionary, a health import with many top-level keys), long arrays, and deep
// nesting. "Ordered" cases time nlohmann's own ordered parser on the same text for comparison: its
// object finds each key by a linear search, so its time grows with the square of the keys.
#include "platform/foundation/Json.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string objectOfKeys(std::int64_t count) {
  std::string text = "{";
  for (std::int64_t i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    const std::string number = std::to_string(i);
    text.append("\"key").append(number).append("\":").append(number);
  }
  return text + "}";
}

std::string arrayOfRecords(std::int64_t count) {
  std::string text = "[";
  for (std::int64_t i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    text.append(R"({"dateKey":"20240101","entry":{"type":"steps","value":)")
        .append(std::to_string(i))
        .append(R"(,"family":"HEALTH"}})");
  }
  return text + "]";
}

void report(benchmark::State& state, const std::string& text) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
}

void ParseObjectOfManyKeys(benchmark::State& state) {
  const std::string text = objectOfKeys(state.range(0));
  for (auto _ : state) {
    auto v = ns::json::parse(text);
    if (!v.ok()) state.SkipWithError("not parsed");
    benchmark::DoNotOptimize(v);
  }
  report(state, text);
}
BENCHMARK(ParseObjectOfManyKeys)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void ParseObjectOfManyKeysBridgeOptions(benchmark::State& state) {
  std::string text(1, '[');
  text.append(objectOfKeys(state.range(0))).push_back(']');
  for (auto _ : state) {
    auto v = ns::json::parse(text, {.numbersAsDoubles = true, .replaceLoneSurrogates = true});
    if (!v.ok()) state.SkipWithError("not parsed");
    benchmark::DoNotOptimize(v);
  }
  report(state, text);
}
BENCHMARK(ParseObjectOfManyKeysBridgeOptions)->Arg(100000)->Unit(benchmark::kMillisecond);

void OrderedParseObjectOfManyKeys(benchmark::State& state) {
  const std::string text = objectOfKeys(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(ns::Value::parse(text));
  report(state, text);
}
BENCHMARK(OrderedParseObjectOfManyKeys)->Arg(1000)->Arg(10000)->Arg(25000)->Unit(benchmark::kMillisecond);

void ParseArrayOfRecords(benchmark::State& state) {
  const std::string text = arrayOfRecords(state.range(0));
  for (auto _ : state) {
    auto v = ns::json::parse(text);
    if (!v.ok()) state.SkipWithError("not parsed");
    benchmark::DoNotOptimize(v);
  }
  report(state, text);
}
BENCHMARK(ParseArrayOfRecords)->Arg(100000)->Unit(benchmark::kMillisecond);

void OrderedParseArrayOfRecords(benchmark::State& state) {
  const std::string text = arrayOfRecords(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(ns::Value::parse(text));
  report(state, text);
}
BENCHMARK(OrderedParseArrayOfRecords)->Arg(100000)->Unit(benchmark::kMillisecond);

void ParseDeepNesting(benchmark::State& state) {
  const auto depth = static_cast<std::size_t>(ns::json::kMaxDepth);
  const std::string text = std::string(depth, '[') + std::string(depth, ']');
  for (auto _ : state) {
    auto v = ns::json::parse(text);
    if (!v.ok()) state.SkipWithError("not parsed");
    benchmark::DoNotOptimize(v);
  }
  report(state, text);
}
BENCHMARK(ParseDeepNesting);

}  // namespace
