/*
 * Builds the ns::Error for a failed load: the code picks a text from a fixed table, and the
 * failing URL is attached under its user-info key.
 */
#include "platform/net/URLError.h"

#include <array>

namespace net {
namespace {

struct ErrorText {
  URLErrorCode code;
  const char* text;
};

// The array size must match the number of rows. An extra row fails to compile, while a size set
// too high adds rows with code 0 and a null text.
constexpr std::array<ErrorText, 13> kTexts{{
    {NSURLErrorUnknown, "unknown error"},
    {NSURLErrorCancelled, "cancelled"},
    {NSURLErrorBadURL, "bad URL"},
    {NSURLErrorTimedOut, "The request timed out."},
    {NSURLErrorUnsupportedURL, "unsupported URL"},
    {NSURLErrorCannotFindHost, "A server with the specified hostname could not be found."},
    {NSURLErrorCannotConnectToHost, "Could not connect to the server."},
    {NSURLErrorNetworkConnectionLost, "The network connection was lost."},
    {NSURLErrorHTTPTooManyRedirects, "too many HTTP redirects"},
    {NSURLErrorSecureConnectionFailed, "An SSL error has occurred and a secure connection to the server cannot be made."},
    {NSURLErrorServerCertificateUntrusted, "The certificate for this server is invalid."},
    {NSURLErrorCannotCreateFile, "The file could not be created."},
    {NSURLErrorCannotWriteToFile, "The file could not be written."},
}};

}  // namespace

ns::Error makeURLError(URLErrorCode code, const std::string& url) {
  // A code without a row keeps this text; the error still carries the caller's code.
  std::string text = "unknown error";
  for (const auto& row : kTexts) {
    if (row.code == code) text = row.text;
  }
  ns::Error e = ns::Error::make(NSURLErrorDomain, code, text);
  e.userInfo[NSURLErrorFailingURLStringErrorKey] = url;
  return e;
}

}  // namespace net
