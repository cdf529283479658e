/*
 * Turns the text of an exported method's signature into its argument kinds and the way the method
 * answers. parseSignature walks the text from colon to colon, has argKindForType look up each
 * parenthesised type in a fixed table, and then derives the method kind from the blocks it found.
 * The promise checks run before the synchronous one, which relies on the kind they leave behind.
 * Malformed text comes back as an error that quotes it.
 */
#include "platform/react/MethodSignature.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace rn {
namespace {

// The key is the type as argKindForType leaves it, with its words joined and no separators between
// them.
struct TypeRow {
  std::string_view type;  // without qualifiers, spaces or pointer stars
  ArgKind kind;
};

// Matching is exact and case-sensitive. "long long" is reduced to "longlong", hence that row;
// "unsigned int" becomes "unsignedint", has no row and reads as Any.
constexpr std::array kTypes{
    TypeRow{"NSString", ArgKind::String},
    TypeRow{"NSDictionary", ArgKind::Dictionary},
    TypeRow{"NSArray", ArgKind::Array},
    TypeRow{"double", ArgKind::Number},
    TypeRow{"float", ArgKind::Number},
    TypeRow{"CGFloat", ArgKind::Number},
    TypeRow{"NSTimeInterval", ArgKind::Number},
    TypeRow{"NSInteger", ArgKind::Integer},
    TypeRow{"NSUInteger", ArgKind::Integer},
    TypeRow{"int", ArgKind::Integer},
    TypeRow{"long", ArgKind::Integer},
    TypeRow{"longlong", ArgKind::Integer},
    TypeRow{"BOOL", ArgKind::Bool},
    TypeRow{"bool", ArgKind::Bool},
    TypeRow{"NSNumber", ArgKind::NumberObject},
    TypeRow{"id", ArgKind::Any},
    TypeRow{"RCTResponseSenderBlock", ArgKind::Callback},
    TypeRow{"RCTResponseErrorBlock", ArgKind::Callback},
    TypeRow{"RCTPromiseResolveBlock", ArgKind::Resolve},
    TypeRow{"RCTPromiseRejectBlock", ArgKind::Reject},
};

// Compared with whole words, so a longer name that merely contains one of these is kept. A
// qualifier that is not listed stays glued to the type name, and the lookup then falls through to
// Any.
constexpr std::array<std::string_view, 6> kQualifiers{"nonnull", "nullable", "_Nonnull", "_Nullable", "const",
                                                      "__strong"};

ns::Error signatureError(std::string_view text, std::string_view why) {
  return ns::Error::make("RCTBridgeModule", 1, "Bad method signature \"" + std::string(text) + "\": " + std::string(why));
}

// The cast matters where char is signed: a byte above 0x7F would be negative, which the cctype
// functions do not accept.
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$'; }

// The result is a view into the caller's text, empty when that text is all spaces, and must not
// outlive it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// Words are glued together before the lookup, so "NSArray<NSString *> *" becomes
// "NSArrayNSString", matches no row and reads as Any.
ArgKind argKindForType(std::string_view typeText) {
  // Drop qualifiers, spaces and stars: "nonnull NSString *" -> "NSString".
  std::string bare;
  std::string word;
  auto flush = [&] {
    if (!word.empty() && std::find(kQualifiers.begin(), kQualifiers.end(), word) == kQualifiers.end()) bare += word;
    word.clear();
  };
  for (char c : typeText) {
    if (isNameChar(c)) {
      word += c;
    } else {
      // Any character outside a name ends the word. Several in a row flush an empty word, which
      // adds nothing.
      flush();
    }
  }
  // The last word has no separator after it; without this call "double" would leave bare empty.
  flush();
  for (const auto& row : kTypes) {
    if (row.type == bare) return row.kind;
  }
  return ArgKind::Any;
}

// Number, Integer and NumberObject share one wording because JavaScript sees a single number type.
const char* argKindName(ArgKind kind) {
  switch (kind) {
    case ArgKind::String: return "a string";
    case ArgKind::Dictionary: return "an object";
    case ArgKind::Array: return "an array";
    case ArgKind::Number: return "a number";
    case ArgKind::Integer: return "a number";
    case ArgKind::Bool: return "a boolean";
    case ArgKind::NumberObject: return "a number";
    case ArgKind::Any: return "a value";
    case ArgKind::Callback: return "a function";
    case ArgKind::Resolve: return "a resolve block";
    case ArgKind::Reject: return "a reject block";
  }
  // Reached just for a value outside the enumerators, as each of them returns above.
  return "a value";
}

// Callbacks count, since JavaScript passes them as functions. A method taking a key, a resolve
// block and a reject block gives 1.
std::size_t MethodSignature::jsArgumentCount() const {
  return static_cast<std::size_t>(std::count_if(arguments.begin(), arguments.end(), [](const MethodArgument& a) {
    return a.kind != ArgKind::Resolve && a.kind != ArgKind::Reject;
  }));
}

ns::Result<MethodSignature> parseSignature(std::string_view text, bool synchronous) {
  MethodSignature sig;
  std::size_t colon = text.find(':');
  // Without a colon, substr takes the whole text and the loop below is skipped, which gives a
  // method with no arguments.
  sig.selectorHead = std::string(trim(text.substr(0, colon)));
  // The empty test is needed on its own: all_of is true for an empty range.
  if (sig.selectorHead.empty() ||
      !std::all_of(sig.selectorHead.begin(), sig.selectorHead.end(), isNameChar)) {
    return signatureError(text, "no method name before the first colon");
  }
  std::size_t pos = colon;
  while (pos != std::string_view::npos && pos < text.size()) {
    ++pos;  // past the colon
    while (pos < text.size() && isSpace(text[pos])) ++pos;
    MethodArgument arg;
    if (pos < text.size() && text[pos] == '(') {
      // The first closing parenthesis ends the type, so the type text is expected to hold none
      // itself.
      std::size_t close = text.find(')', pos);
      if (close == std::string_view::npos) return signatureError(text, "a type without its closing parenthesis");
      arg.typeText = std::string(trim(text.substr(pos + 1, close - pos - 1)));
      arg.kind = argKindForType(arg.typeText);
      pos = close + 1;
      while (pos < text.size() && isSpace(text[pos])) ++pos;
    }
    std::size_t nameStart = pos;
    while (pos < text.size() && isNameChar(text[pos])) ++pos;
    // The name may be empty: "stop:" still yields one argument, nameless and of kind Any.
    arg.name = std::string(text.substr(nameStart, pos - nameStart));
    sig.arguments.push_back(std::move(arg));
    // Skips the selector label before the next colon. In "read:options
    // resolve:(RCTPromiseResolveBlock)r" the first argument is named "options", and " resolve" is
    // passed over. With no colon left, pos becomes npos and ends the loop.
    pos = text.find(':', pos);
  }

  const auto& args = sig.arguments;
  auto count = [&](ArgKind k) {
    return std::count_if(args.begin(), args.end(), [k](const MethodArgument& a) { return a.kind == k; });
  };
  const auto resolves = count(ArgKind::Resolve);
  const auto rejects = count(ArgKind::Reject);
  const auto callbacks = count(ArgKind::Callback);
  if (resolves != 0 || rejects != 0) {
    const std::size_t n = args.size();
    // n is unsigned, so the size test has to come before n - 2 and n - 1 are used as indexes.
    if (resolves != 1 || rejects != 1 || n < 2 || args[n - 2].kind != ArgKind::Resolve ||
        args[n - 1].kind != ArgKind::Reject) {
      return signatureError(text, "the resolve and reject blocks must be the last two arguments");
    }
    if (callbacks != 0) return signatureError(text, "a promise method cannot take callbacks");
    sig.kind = MethodKind::Promise;
  } else if (callbacks != 0) {
    sig.kind = MethodKind::Callback;
  }
  if (synchronous) {
    // The kind is still Void here just when no block was found, so this one test rejects callbacks
    // and promise blocks alike.
    if (sig.kind != MethodKind::Void) return signatureError(text, "a synchronous method cannot take blocks");
    sig.kind = MethodKind::Sync;
  }
  return sig;
}

}  // namespace rn
