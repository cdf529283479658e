/*
 * Parses a URL once into offsets and cuts its parts out on request. The factory first checks each
 * character, then copies the text and records where authority, path, query and fragment start. The
 * accessors depend on those offsets indexing that same copy, so text and offsets must change
 * together. An offset of npos means the part is absent, which differs from present but empty.
 * Nothing is percent-decoded or normalised.
 */
#include "platform/foundation/URL.h"

#include <cctype>

namespace ns {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// '%' is left out because it is valid only with two hex digits after it, which fromString checks
// itself.
bool isUrlCharacter(char c) {
  if (isAlpha(c) || isDigit(c)) return true;
  switch (c) {
    case '-': case '.': case '_': case '~':                                  // unreserved
    case ':': case '/': case '?': case '#': case '[': case ']': case '@':    // gen-delims
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*':   // sub-delims
    case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

bool isSchemeText(std::string_view s) {
  if (s.empty() || !isAlpha(s.front())) return false;
  for (char c : s) {
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

std::optional<URL> URL::fromString(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool seenFragment = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // The length test comes first so that a cut-off escape such as "%4" is refused before
      // anything past the end is read.
      if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
      i += 2;
      continue;
    }
    if (!isUrlCharacter(c)) return std::nullopt;
    if (c == '#') {
      if (seenFragment) return std::nullopt;
      seenFragment = true;
    }
  }

  URL url;
  url.text_ = std::string(text);
  std::size_t colon = text.find(':');
  std::size_t firstDelimiter = text.find_first_of("/?#");
  std::size_t rest = 0;
  // A colon after the first delimiter is plain data: "a/b:c" has no scheme. A prefix that is no
  // valid scheme, as in "1a:b", is not refused but stays in the path.
  if (colon != std::string_view::npos && colon < firstDelimiter && isSchemeText(text.substr(0, colon))) {
    url.scheme_ = std::string(text.substr(0, colon));
    rest = colon + 1;
  }
  url.fragmentStart_ = text.find('#', rest);
  std::size_t beforeFragment = url.fragmentStart_ == std::string_view::npos ? text.size() : url.fragmentStart_;
  std::size_t question = text.find('?', rest);
  // A '?' after the '#' belongs to the fragment: "a#b?c" has no query. npos fails this comparison
  // too.
  url.queryStart_ = question < beforeFragment ? question : std::string::npos;
  std::size_t endOfHierarchy = url.queryStart_ != std::string::npos ? url.queryStart_ : beforeFragment;
  if (text.substr(rest, 2) == "//" && rest + 2 <= endOfHierarchy) {
    url.authorityStart_ = rest + 2;
    std::size_t slash = text.find('/', url.authorityStart_);
    url.pathStart_ = slash < endOfHierarchy ? slash : endOfHierarchy;
  } else {
    url.pathStart_ = rest;
  }
  return url;
}

bool URL::hasScheme(std::string_view scheme) const {
  if (scheme.empty() || scheme.size() != scheme_.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    // std::tolower is undefined for negative values other than EOF, hence the casts.
    if (std::tolower(static_cast<unsigned char>(scheme[i])) != std::tolower(static_cast<unsigned char>(scheme_[i]))) {
      return false;
    }
  }
  return true;
}

std::optional<std::string> URL::host() const {
  if (authorityStart_ == std::string::npos) return std::nullopt;
  std::string authority = text_.substr(authorityStart_, pathStart_ - authorityStart_);
  if (auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  // Brackets are handled before the port is cut, since an IPv6 address holds colons itself:
  // "[::1]:80" gives "[::1]".
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    return close == std::string::npos ? authority : authority.substr(0, close + 1);
  }
  if (auto colon = authority.find(':'); colon != std::string::npos) authority.erase(colon);
  return authority;
}

std::string URL::path() const {
  std::size_t end = queryStart_ != std::string::npos     ? queryStart_
                    : fragmentStart_ != std::string::npos ? fragmentStart_
                                                          : text_.size();
  return text_.substr(pathStart_, end - pathStart_);
}

std::optional<std::string> URL::query() const {
  if (queryStart_ == std::string::npos) return std::nullopt;
  std::size_t end = fragmentStart_ != std::string::npos ? fragmentStart_ : text_.size();
  // A bare trailing '?' gives an empty string, not nothing.
  return text_.substr(queryStart_ + 1, end - queryStart_ - 1);
}

std::optional<std::string> URL::fragment() const {
  if (fragmentStart_ == std::string::npos) return std::nullopt;
  return text_.substr(fragmentStart_ + 1);
}

std::string URL::withoutQueryAndFragment() const {
  std::size_t end = queryStart_ != std::string::npos     ? queryStart_
                    : fragmentStart_ != std::string::npos ? fragmentStart_
                                                          : text_.size();
  return text_.substr(0, end);
}

}  // namespace ns
