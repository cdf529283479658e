/*
 * Builds error values and renders them as text, storing an empty description as absent so that the
 * default sentence is used for it.
 */
#include "platform/foundation/Error.h"

namespace ns {

Error Error::make(std::string domain, std::int64_t code, std::string description) {
  Error e;
  e.domain = std::move(domain);
  e.code = code;
  if (!description.empty()) e.description = std::move(description);
  return e;
}

std::string Error::localizedDescription() const {
  if (description) return *description;
  return "The operation couldn\u2019t be completed. (" + domain + " error " + std::to_string(code) + ".)";
}

}  // namespace ns
