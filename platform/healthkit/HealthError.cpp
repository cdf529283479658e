#include "platform/healthkit/HealthError.h"

namespace hk {

ns::Error makeError(ErrorCode code, std::string description) {
  return ns::Error::make(errorDomain, static_cast<std::int64_t>(code), std::move(description));
}

}  // namespace hk
