#pragma once

#include "platform/foundation/Error.h"

#include <string>

namespace net {

// The URL-loading error domain and the codes this layer reports, with the phone's texts.
inline constexpr const char* NSURLErrorDomain = "NSURLErrorDomain";

enum URLErrorCode : long {
  NSURLErrorUnknown = -1,
  NSURLErrorCancelled = -999,
  NSURLErrorBadURL = -1000,
  NSURLErrorTimedOut = -1001,
  NSURLErrorUnsupportedURL = -1002,
  NSURLErrorCannotFindHost = -1003,
  NSURLErrorCannotConnectToHost = -1004,
  NSURLErrorNetworkConnectionLost = -1005,
  NSURLErrorHTTPTooManyRedirects = -1007,
  NSURLErrorSecureConnectionFailed = -1200,
  NSURLErrorServerCertificateUntrusted = -1202,
  NSURLErrorCannotCreateFile = -3000,
  NSURLErrorCannotWriteToFile = -3003,
};

// The key under which errors carry the URL that failed.
inline constexpr const char* NSURLErrorFailingURLStringErrorKey = "NSErrorFailingURLStringKey";

ns::Error makeURLError(URLErrorCode code, const std::string& url);

}  // namespace net
