#pragma once

#include <span>
#include <string>
#include <string_view>

namespace health {

// How a method of the health module takes its arguments and answers.
enum class MethodShape {
  optionsCallback,     // (options, callback)
  callbackOnly,        // (callback)
  identifierCallback,  // (sample identifier text, callback)
  promise,             // promise readers
};

// One exported method: its JavaScript name, the implementation it forwards to, its shape.
struct MethodRow {
  std::string_view jsName;
  std::string_view selector;
  MethodShape shape;
};

// The 91 exported methods in export order.
std::span<const MethodRow> methodTable();
const MethodRow* findMethodRow(std::string_view jsName);

// The export record's signature text; JavaScript's name is the text before its first colon.
std::string signatureText(const MethodRow& row);

}  // namespace health
