/*
 * Ties JavaScript's idea of time to the device: one function sets the process's zone, the other
 * swaps the global Date. The swap evaluates a script whose result is an installer function, then
 * calls that function with a native clock callback. The new Date keeps the callback and asks it
 * each time the current time is needed. A failure in either step is logged and not passed to the
 * caller.
 */
#include "platform/react/DeviceClockDate.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/TimeZone.h"
#include "platform/react/JSCRuntime.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <ctime>

namespace rn {
namespace {

// Takes the device clock's milliseconds and leaves no global name behind.
constexpr const char* kDateWrapper = R"JS((function (deviceMilliseconds) {
  'use strict';
  var NativeDate = Date;
  function currentTime() { return Math.floor(deviceMilliseconds()); }
  var DeviceDate = function Date(year, monthIndex, day, hours, minutes, seconds, ms) {
    if (new.target === undefined) return NativeDate.prototype.toString.call(new NativeDate(currentTime()));
    if (arguments.length === 0) return Reflect.construct(NativeDate, [currentTime()], new.target);
    return Reflect.construct(NativeDate, arguments, new.target);
  };
  Object.defineProperty(DeviceDate, 'prototype', { value: NativeDate.prototype, writable: false });
  Object.defineProperty(NativeDate.prototype, 'constructor', { value: DeviceDate, writable: true, configurable: true });
  Object.defineProperty(DeviceDate, 'now', {
    value: { now: function () { return currentTime(); } }.now,
    writable: true, configurable: true
  });
  ['UTC', 'parse'].forEach(function (name) {
    Object.defineProperty(DeviceDate, name, Object.getOwnPropertyDescriptor(NativeDate, name));
  });
  Object.defineProperty(globalThis, 'Date', { value: DeviceDate, writable: true, configurable: true });
}))JS";

// The engine knows zones by their tz database names only.
bool isDatabaseZone(const std::string& identifier) {
  icu::UnicodeString canonical;
  UBool isSystem = false;
  UErrorCode status = U_ZERO_ERROR;
  // ICU also accepts custom ids such as "GMT+03:00" and reports success for them, so the status
  // alone does not show that the id is in the database; isSystem does.
  icu::TimeZone::getCanonicalID(icu::UnicodeString::fromUTF8(identifier), canonical, isSystem, status);
  return U_SUCCESS(status) && isSystem;
}

}  // namespace

void followDeviceTimeZone() {
  std::string zone = ns::TimeZone::current().identifier();
  // The fallback is set explicitly, so TZ gets a value on either path; tzset() must follow
  // setenv() for the C library to take it up.
  if (!isDatabaseZone(zone)) {
    ns::logf("JavaScript keeps UTC as its local time: %@ is not a time zone it knows", {zone});
    zone = "UTC";
  }
  ::setenv("TZ", zone.c_str(), 1);
  ::tzset();
}

void installDeviceClockDate(JSCRuntime& runtime) {
  auto install = runtime.evaluate(kDateWrapper, "device-clock-date.js");
  if (!install) {
    ns::logf("JavaScript Date keeps the engine's clock: %@", {install.error().localizedDescription()});
    return;
  }
  // The script is one parenthesised function expression, so evaluating it changes nothing yet and
  // its value is the function to call.
  JSObjectRef installer = JSValueToObject(runtime.context(), *install, nullptr);
  // Gives milliseconds with their fraction; the script floors them, so 1.2345 seconds becomes
  // 1234.5 here and 1234 in Date.
  JSObjectRef clock = runtime.makeFunction("deviceMilliseconds", [](JSContextRef ctx, std::size_t, const JSValueRef[], JSValueRef*) {
    return JSValueMakeNumber(ctx, ns::Clock::now().secondsSince1970 * 1000.0);
  });
  if (auto done = runtime.call(installer, {clock}); !done) {
    ns::logf("JavaScript Date keeps the engine's clock: %@", {done.error().localizedDescription()});
  }
}

}  // namespace rn
