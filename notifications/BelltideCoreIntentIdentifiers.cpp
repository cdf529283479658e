/*
 * Translates category intent identifiers between the JavaScript side's numbers and the system's
 * strings, in both directions, over one constant table. Both functions keep the order of their
 * input and any duplicates, and drop entries they do not recognise, so a result can be shorter
 * than its input and positions need not line up.
 */
#include "notifications/BelltideCoreUtil.h"

#include <array>
#include <cmath>
#include <string_view>

namespace {

struct IntentRow {
  int number;
  const char* identifier;
};

// The JavaScript side's numbers for category intent identifiers. The call intent has number 25;
// 0 and 1 (older numbers of the same intent) are read as it too.
constexpr std::array<IntentRow, 24> kIntentTable{{
    {25, in::INStartCallIntentIdentifier},
    {2, in::INSearchCallHistoryIntentIdentifier},
    {3, in::INSetAudioSourceInCarIntentIdentifier},
    {4, in::INSetClimateSettingsInCarIntentIdentifier},
    {5, in::INSetDefrosterSettingsInCarIntentIdentifier},
    {6, in::INSetSeatSettingsInCarIntentIdentifier},
    {7, in::INSetProfileInCarIntentIdentifier},
    {8, in::INSaveProfileInCarIntentIdentifier},
    {9, in::INStartWorkoutIntentIdentifier},
    {10, in::INPauseWorkoutIntentIdentifier},
    {11, in::INEndWorkoutIntentIdentifier},
    {12, in::INCancelWorkoutIntentIdentifier},
    {13, in::INResumeWorkoutIntentIdentifier},
    {14, in::INSetRadioStationIntentIdentifier},
    {15, in::INSendMessageIntentIdentifier},
    {16, in::INSearchForMessagesIntentIdentifier},
    {17, in::INSetMessageAttributeIntentIdentifier},
    {18, in::INSendPaymentIntentIdentifier},
    {19, in::INRequestPaymentIntentIdentifier},
    {20, in::INSearchForPhotosIntentIdentifier},
    {21, in::INStartPhotoPlaybackIntentIdentifier},
    {22, in::INListRideOptionsIntentIdentifier},
    {23, in::INRequestRideIntentIdentifier},
    {24, in::INGetRideStatusIntentIdentifier},
}};

// Kept out of the table so that each identifier has one row: 0 is read as the call intent, but
// that intent is written back as 25.
constexpr std::array<int, 2> kCallIntentAliases{0, 1};

}  // namespace

std::vector<int> BelltideCoreUtil::intentIdentifiersFromStringArray(const std::vector<std::string>& identifiers) {
  std::vector<int> numbers;
  for (const std::string& identifier : identifiers) {
    for (const IntentRow& row : kIntentTable) {
      if (identifier == row.identifier) {
        numbers.push_back(row.number);
        break;
      }
    }
  }
  return numbers;
}

// Given {0, 15.0, 15.5}, this returns the start-call and send-message identifiers: 0 is redirected
// to 25, 15.0 matches its row, and 15.5 is dropped.
std::vector<std::string> BelltideCoreUtil::intentIdentifiersFromNumberArray(const std::vector<double>& numbers) {
  std::vector<std::string> identifiers;
  for (double number : numbers) {
    // Matches no row and no alias, so a number that fails the check below adds nothing.
    int wanted = -1;
    // Compared as numbers: 15.0 is 15, 15.5 and NaN are nothing.
    if (std::isfinite(number) && number == std::trunc(number) && number >= 0 && number <= 100) {
      // The range test has to come before this cast, because converting a double that does not fit
      // in an int is undefined behaviour. A table number above 100 would need that bound raised.
      wanted = static_cast<int>(number);
    }
    for (int alias : kCallIntentAliases) {
      if (wanted == alias) wanted = 25;
    }
    for (const IntentRow& row : kIntentTable) {
      if (wanted == row.number) {
        identifiers.emplace_back(row.identifier);
        break;
      }
    }
  }
  return identifiers;
}
