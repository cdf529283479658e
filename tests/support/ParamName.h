#pragma once

#include <string>
#include <string_view>

// Names for the cases of parameterised tests, made from what a row says rather than its bytes or
// its place in the table: letters and digits stay, every other run of characters becomes one
// underscore. The same row gets the same name in every run and every build, so a failure and
// `ctest --rerun-failed` point at that one case. GoogleTest refuses two rows with one name.
namespace param_name {

inline std::string fromText(std::string_view text) {
  std::string name;
  bool gap = false;
  for (char ch : text) {
    const bool kept = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    if (!kept) {
      gap = true;
      continue;
    }
    if (gap && !name.empty()) name += '_';
    name += ch;
    gap = false;
  }
  return name.empty() ? "empty" : name;
}

}  // namespace param_name
