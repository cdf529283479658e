#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace net {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct URLRequest {
  std::string url;
  std::string httpMethod = "GET";
  // Longest wait for the connection or for the next bytes, in seconds (real time).
  double timeoutInterval = 60;
  HeaderList headers;

  static URLRequest requestWithURL(std::string url, double timeoutInterval = 60) {
    URLRequest r;
    r.url = std::move(url);
    r.timeoutInterval = timeoutInterval;
    return r;
  }
};

// What the server answered, for the last response of a redirect chain.
struct URLResponse {
  std::string url;  // the final URL, after redirects
  long statusCode = 0;
  std::int64_t expectedContentLength = -1;  // -1 when the server did not announce one
  std::string mimeType;                     // lower case, without parameters; empty when not given
  std::optional<std::string> textEncodingName;
  // From Content-Disposition, else the last path component of the URL, else "Unknown". Never a
  // path: whatever the server says, only a bare file name comes out.
  std::string suggestedFilename;
  HeaderList headers;

  std::optional<std::string> valueForHTTPHeaderField(const std::string& name) const;
};

}  // namespace net
