#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// What a program printed on standard output, line by line, and its exit status.
struct ProgramRun {
  int status = -1;
  std::vector<std::string> lines;

  bool printed(const std::string& line) const {
    for (const auto& l : lines) {
      if (l == line) return true;
    }
    return false;
  }
};

// Runs a shell command to its end; `onLine` hears each line as it comes.
inline ProgramRun runCommand(const std::string& command, const std::function<void(const std::string&)>& onLine = {}) {
  ProgramRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[8192];
  std::string current;
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    current += buffer;
    if (!current.empty() && current.back() == '\n') {
      current.pop_back();
      if (onLine) onLine(current);
      run.lines.push_back(current);
      current.clear();
    }
  }
  run.status = ::pclose(pipe);
  return run;
}
