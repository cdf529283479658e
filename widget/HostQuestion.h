#pragma once

#include "platform/widgetkit/Timeline.h"
#include "platform/widgetkit/WidgetConfiguration.h"
#include "platform/widgetkit/WidgetHost.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace glowtally {

// How long the tool waits for the provider's answer before it gives up on the provider, as the
// system's widget host gives up on an extension that does not answer: far beyond any answer that
// is merely slow (the provider reads one preferences value).
inline constexpr double kProviderAnswerBoundSeconds = 30;

// Exit statuses of one question.
enum HostQuestionStatus : int { kAnswered = 0, kAnswerNotWritten = 1, kProviderSilent = 3 };

// Hands one answer on (prints it); false when it could not be written.
using AnswerPrinter =
    std::function<bool(const std::vector<wk::AnyEntry>& entries, std::optional<wk::TimelineReloadPolicy> policy)>;

// Asks the host one question (placeholder, snapshot or timeline) and prints its answer. When no
// answer comes within the bound, says so on standard error and answers kProviderSilent; an answer
// that comes later is never printed. The host is stopped before this returns.
int askHost(wk::WidgetHost& host, const std::string& question, AnswerPrinter print,
            double boundSeconds = kProviderAnswerBoundSeconds);

}  // namespace glowtally
