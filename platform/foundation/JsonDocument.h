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

#include <cstddef>
#include <istream>

namespace ns {

// What readJsonDocument hands over, in the order of the text. Answering false stops the reading.
class JsonDocumentHandler {
 public:
  virtual ~JsonDocumentHandler() = default;
  // Whether the array under this top-level key is handed over one element at a time.
  virtual bool splits(const std::string& key) = 0;
  // A split array begins (again, when its key is given twice).
  virtual bool elementsBegin(const std::string& key) = 0;
  virtual bool element(const std::string& key, std::size_t index, Value&& value) = 0;
  // Any other top-level member, whole.
  virtual bool member(const std::string& key, Value&& value) = 0;
  // A document that is not an object, whole.
  virtual bool notAnObject(Value&& document) = 0;
};

// Reads the JSON text of a file from `in` as parseJsonDocument does, without holding the document
// whole: the top-level object is never built, and the arrays the handler splits come one element
// at a time. Text that is not JSON gives parseJsonDocument's error, after what came before it was
// handed over. A handler that stops the reading gets success here: it keeps its own reason.
Status readJsonDocument(std::istream& in, const std::string& name, JsonDocumentHandler& handler);

}  // namespace ns
