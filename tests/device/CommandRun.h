#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

// What a program run through the shell printed and how it ended.
struct CommandRun {
  int status = -1;
  std::string out;
  std::string err;
};

// One shell word, whatever the text holds.
inline std::string shellWord(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the command with standard error kept apart in `errFile`, which is removed afterwards.
inline CommandRun runCommand(std::string command, const std::filesystem::path& errFile) {
  command += " 2>" + shellWord(errFile.string());
  CommandRun result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> buffer{};
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) result.out.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err(errFile);
  result.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  std::error_code ignored;
  std::filesystem::remove(errFile, ignored);
  return result;
}
