#pragma once

#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

#include <optional>
#include <string>

namespace ns {

// The activity type of a universal link: browsing the web at webpageURL.
inline constexpr const char* NSUserActivityTypeBrowsingWeb = "NSUserActivityTypeBrowsingWeb";

// Something the user was doing that the app may continue: a type, a web page and user info.
struct UserActivity {
  std::string activityType;
  std::optional<URL> webpageURL;
  Value userInfo = Value::object();
  std::string title;

  // The activity as a bridge value: {"activityType", "webpageURL" (when there is one), "userInfo",
  // "title"}; what launch options carry to JavaScript.
  Value toValue() const {
    Value v = Value::object();
    v["activityType"] = activityType;
    if (webpageURL) v["webpageURL"] = webpageURL->absoluteString();
    v["userInfo"] = userInfo;
    v["title"] = title;
    return v;
  }
};

}  // namespace ns
