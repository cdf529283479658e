#pragma once

#include "platform/widgetkit/WidgetConfiguration.h"

#include <vector>

namespace glowtally {

// The extension's widgets; the program's entry point runs its main routine.
struct DayCompleteWidgetBundle {
  std::vector<wk::WidgetConfiguration> body() const;

  // Parses the command line, answers the host's question and prints the result; the exit status.
  static int main(int argc, char** argv);
};

}  // namespace glowtally
