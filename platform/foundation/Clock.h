#pragma once

#include <compare>
#include <functional>

namespace ns {

// A moment, as seconds since 1970-01-01T00:00:00Z (fractions allowed).
struct Date {
  double secondsSince1970 = 0;

  static Date fromSeconds(double s) { return Date{s}; }
  static Date fromMilliseconds(double ms) { return Date{ms / 1000.0}; }
  Date adding(double seconds) const { return Date{secondsSince1970 + seconds}; }
  double secondsSince(Date other) const { return secondsSince1970 - other.secondsSince1970; }
  auto operator<=>(const Date&) const = default;
};

// The device clock. Real time unless set to a virtual moment; virtual time moves only by advance().
// Everything that asks for "now" asks here.
class Clock {
 public:
  static Date now();
  static bool isVirtual();
  static void setVirtual(Date moment);
  static void useReal();
  // Moves the virtual clock forward (no-op on the real clock, or for a negative or NaN step), then
  // tells the observers, on the calling thread.
  static void advance(double seconds);
  // Sets the virtual clock to a later moment; an earlier one is ignored.
  static void advanceTo(Date moment);

  using ObserverId = int;
  static ObserverId addObserver(std::function<void()> onChange);
  static void removeObserver(ObserverId id);
};

}  // namespace ns
