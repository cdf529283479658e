#pragma once

#include "platform/foundation/Result.h"
#include "platform/healthkit/HealthError.h"
#include "platform/healthkit/Objects.h"

#include <string>
#include <utility>

namespace hk::detail {

class StoreCore;

inline ns::Error invalid(std::string text) { return makeError(ErrorCode::invalidArgument, std::move(text)); }

// What saving and importing share: the checks a sample passes before it is stored, and the writes
// of the records that are not samples. Only on the store's work queue.
ns::Status validateSample(StoreCore& core, const Sample& sample, bool checkAuthorization);
// The checks of validateSample that need no store: everything but authorisation and a route's
// saved workout. Any thread.
ns::Status validateSampleContent(const Sample& sample);
// Gives an object (and a correlation's members) a UUID and the app's source where it has none.
void withSourceRevision(const ObjectPtr& object);
ns::Status writeCharacteristics(StoreCore& core, const Characteristics& characteristics);
ns::Status writeSummary(StoreCore& core, const ActivitySummary& summary);
// What writeSummary checks before it writes: a day that exists, values of 0 or more. Any thread.
ns::Status validateSummary(const ActivitySummary& summary);

}  // namespace hk::detail
