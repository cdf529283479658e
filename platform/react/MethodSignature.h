#pragma once

#include "platform/foundation/Result.h"

#include <string>
#include <string_view>
#include <vector>

namespace rn {

// What one argument of an exported method takes, from its type in the signature text.
enum class ArgKind {
  String,      // (NSString *): a string, or null
  Dictionary,  // (NSDictionary *): an object, or null
  Array,       // (NSArray *): an array, or null
  Number,      // (double), (float), (CGFloat): a number
  Integer,     // (NSInteger), (int), (long), (NSUInteger): a number, truncated toward zero
  Bool,        // (BOOL), (bool): a boolean (a number is not a boolean)
  NumberObject,// (NSNumber *): a number, or null
  Any,         // (id) or no declared type: any value
  Callback,    // (RCTResponseSenderBlock), (RCTResponseErrorBlock): a JavaScript function
  Resolve,     // (RCTPromiseResolveBlock): not passed by JavaScript
  Reject,      // (RCTPromiseRejectBlock): not passed by JavaScript
};

// How a method answers.
enum class MethodKind { Void, Callback, Promise, Sync };

struct MethodArgument {
  std::string typeText;  // as written, e.g. "NSString *"; empty when none was declared
  std::string name;      // e.g. "key"
  ArgKind kind = ArgKind::Any;
};

struct MethodSignature {
  std::string selectorHead;  // the text before the first colon: the default JavaScript name
  std::vector<MethodArgument> arguments;
  MethodKind kind = MethodKind::Void;
  // How many arguments JavaScript passes (all but the promise blocks).
  std::size_t jsArgumentCount() const;
};

// Parses a signature text such as "setData: (NSString *)key: (RCTResponseSenderBlock)callback"
// or "readBucketedSleep:options resolve:(RCTPromiseResolveBlock)resolve
// reject:(RCTPromiseRejectBlock)reject". Each colon opens one argument. A method whose last two
// arguments are resolve and reject blocks is a promise method; one with a callback is a callback
// method; `synchronous` makes it a sync method. Types not in the table read as Any.
// Errors: an empty selector, a type without its closing parenthesis, promise blocks anywhere but
// last, promise blocks together with callbacks, and blocks in a synchronous method.
ns::Result<MethodSignature> parseSignature(std::string_view text, bool synchronous = false);

ArgKind argKindForType(std::string_view typeText);
const char* argKindName(ArgKind kind);

}  // namespace rn
