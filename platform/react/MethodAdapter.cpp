/*
 * Words the refusal of an argument, counting from one for the reader: position 0 holding a number
 * where text is wanted gives "argument 1 must be a string, but it is a number".
 */
#include "platform/react/MethodAdapter.h"

namespace rn {
namespace {

std::string kindOf(const ns::Value& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return "a boolean";
  if (v.is_number()) return "a number";
  if (v.is_string()) return "a string";
  if (v.is_array()) return "an array";
  return "an object";
}

}  // namespace

ns::Error argumentError(std::size_t position, std::string_view expected, const ns::Value* got) {
  std::string text = "argument " + std::to_string(position + 1) + " must be " + std::string(expected);
  text += got == nullptr ? ", but it is missing" : ", but it is " + kindOf(*got);
  return ns::Error::make("RCTBridgeModule", 4, text);
}

}  // namespace rn
