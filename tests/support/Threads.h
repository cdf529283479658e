#pragma once

#include <filesystem>
#include <iterator>

// The threads the process holds now, as the kernel lists them.
namespace threads {

inline long processThreadCount() {
  std::error_code ec;
  std::filesystem::directory_iterator tasks("/proc/self/task", ec);
  if (ec) return -1;
  return static_cast<long>(std::distance(tasks, std::filesystem::directory_iterator{}));
}

}  // namespace threads
