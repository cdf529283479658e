#pragma once

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

#include <string>
#include <string_view>

namespace ns {

// Parses the JSON text of a file (or what stands for one) through json::parse. A text that is not
// JSON gives an error naming the file and where the fault is:
// "NAME is not JSON: line 3, column 7: number overflow parsing '1e309'".
Result<Value> parseJsonDocument(std::string_view text, const std::string& name);

}  // namespace ns
