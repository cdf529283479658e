#pragma once

#include <string>

namespace sdk {

// The app-services SDK: configured once at launch with its default configuration.
class AppServices {
 public:
  // Configures the default app. A second call changes nothing and logs one line.
  static void configure();
  static bool isConfigured();
  // Forgets the configuration (tests).
  static void reset();
};

}  // namespace sdk
