#pragma once

namespace dispatch {

// Moves the virtual clock forward by the given seconds, stopping at each timer on the way so that
// work runs at the moment it was due, and lets everything runnable settle after each stop.
// Answers false when the work did not settle within the real-time timeout at some stop.
bool advanceClock(double seconds, double idleTimeoutSeconds = 30);

}  // namespace dispatch
