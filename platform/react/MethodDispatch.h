#pragma once

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/react/Blocks.h"
#include "platform/react/BridgeModule.h"
#include "platform/react/TurboModule.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rn {

// A method as JavaScript reaches it: from an export record (with its parsed signature) or from a
// TurboModule binding (no signature: only the argument count is checked here, the converters
// check the kinds).
struct ModuleMethod {
  std::string jsName;
  MethodKind kind = MethodKind::Void;
  std::optional<MethodSignature> signature;
  std::size_t jsArgumentCount = 0;
  MethodInvoker invoker;
  std::string brokenReason;  // a record whose signature text does not parse answers this error
  CallLabel label;           // "Module.method", made once by the bridge; made per call when absent

  static ModuleMethod fromRecord(const ExportRecord& record);
  static ModuleMethod fromTurbo(const TurboMethod& method);
};

// One argument as JavaScript passed it: a value, or a function (value null). An argument that
// could not be converted (a cycle, a BigInt, nesting too deep) carries the reason and answers the
// call with an error.
struct JSArgument {
  ns::Value value;
  bool isFunction = false;
  std::string crossingProblem;
};

// Where the answers of one call go.
struct CallSinks {
  CallbackSink callbacks;  // index = which function argument of the call
  PromiseSink promise;
  CallbackTextSink callbackTexts;  // answers written as JSON text, when the receiver takes them so
  PromiseTextSink promiseText;
};

// Checks a JavaScript call against the method and runs it on the module's method queue (a sync
// method runs at once, on the calling thread, and answers its value). Every call answers exactly
// once: bad arguments are answered with an error through the promise or the first function
// argument, or logged for a method that has neither; a sync method answers the error. Callback
// blocks are made only for a method that answers through them: a function given to a promise or
// sync method is a bad argument, answered once, never also as a lost callback. A dictionary
// argument of another kind reaches the method as null, with a log line, as React Native's
// converter does.
ns::Result<ns::Value> invokeMethod(const std::shared_ptr<RCTBridgeModule>& module, const ModuleMethod& method,
                                   std::vector<JSArgument> arguments, CallSinks sinks);

// The error code of a call refused for its arguments.
inline constexpr const char* kInvalidArgumentsCode = "EINVALIDARGUMENTS";

}  // namespace rn
