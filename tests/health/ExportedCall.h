#pragma once

#include "health/MethodTable.h"
#include "health/RCTVitalhold.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Calls the module's exported callback method `jsName` as the bridge does: through the invoker the
// method table builds for its row, with the callback as the last argument.
inline void callExported(RCTVitalhold& module, std::string_view jsName, std::vector<ns::Value> arguments,
                         rn::RCTResponseSenderBlock callback) {
  const health::MethodRow* row = health::findMethodRow(jsName);
  ASSERT_NE(row, nullptr) << "no exported method " << jsName;
  arguments.push_back(nullptr);  // the callback's place among JavaScript's arguments
  rn::MethodCall call{std::move(arguments), {std::move(callback)}, std::nullopt};
  ns::Result<ns::Value> invoked = health::invokerFor(*row)(module, call);
  ASSERT_TRUE(invoked.ok()) << jsName << ": " << invoked.error().localizedDescription();
}

// The common form: one options dictionary (or an identifier) and the callback.
inline void callExported(RCTVitalhold& module, std::string_view jsName, ns::Value input,
                         rn::RCTResponseSenderBlock callback) {
  callExported(module, jsName, std::vector<ns::Value>{std::move(input)}, std::move(callback));
}
