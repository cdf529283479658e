#pragma once

namespace rn {

class JSCRuntime;

// Puts a Date in place of the engine's own whose current time is the device clock's (virtual
// time included), so JavaScript sees the same "now" as the rest of the phone. Everything else stays
// standard: constructor arguments, Date() as a function, Date.UTC, Date.parse, the prototype,
// instanceof and subclasses.
void installDeviceClockDate(JSCRuntime& runtime);

// JavaScript's local time is the process's zone (TZ); this makes it the device's time zone, so
// that local dates in JavaScript are the phone's. It changes the environment, which is not
// thread-safe: call it once at start-up, before other threads run.
void followDeviceTimeZone();

}  // namespace rn
