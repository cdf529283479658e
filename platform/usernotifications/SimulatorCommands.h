#pragma once

// The simulated user's part in the notification centre, as commands of the `moodmere` program:
//   tap ID [ACTION [TEXT]]   answers a delivered notification: a plain tap, or one of its
//                            category's actions with the text typed into a text-input action
//   dismiss ID               dismisses a delivered notification
//   push ID [TITLE]          a push from the app's server arrives now
//   notifications pending|delivered   prints what the centre holds
//   notifications badge      prints the number on the app's icon (0: no badge)
// Also wakes the centre at launch, so that what is due is delivered and later triggers fire on the
// clock (the `advance` command included). Call once at start-up, before UIApplicationMain.
namespace un {

void addSimulatorCommands();

}  // namespace un
