#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ns {

// A URL as the phone's URL type reads it: text made only of characters a URL may hold (RFC 3986:
// unreserved, reserved and "%" with two hex digits), with an optional scheme. A relative reference
// ("feedback", "/a?b") is a URL without a scheme.
class URL {
 public:
  // Nothing when the text is empty or holds a character a URL may not hold (a space, a control
  // character, non-ASCII, a bad "%" sequence, a second "#").
  static std::optional<URL> fromString(std::string_view text);

  const std::string& absoluteString() const { return text_; }
  // The scheme as written, empty for a relative reference.
  const std::string& scheme() const { return scheme_; }
  // Schemes compare without regard to case.
  bool hasScheme(std::string_view scheme) const;
  // The host of a URL with an authority ("scheme://host/..."), else nothing.
  std::optional<std::string> host() const;
  std::string path() const;
  std::optional<std::string> query() const;
  std::optional<std::string> fragment() const;
  // The URL without its query and fragment: what may be shown where a URL can carry secrets.
  std::string withoutQueryAndFragment() const;

  bool operator==(const URL& other) const { return text_ == other.text_; }

 private:
  URL() = default;
  std::string text_;
  std::string scheme_;
  std::size_t authorityStart_ = std::string::npos;  // after "//"
  std::size_t pathStart_ = 0;
  std::size_t queryStart_ = std::string::npos;     // at "?"
  std::size_t fragmentStart_ = std::string::npos;  // at "#"
};

}  // namespace ns
