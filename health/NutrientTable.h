#pragma once

#include "platform/healthkit/Unit.h"

#include <span>
#include <string_view>

namespace health {

// One nutrient a food may carry: its option key, its quantity type and the unit its number is in
// (grams, energy in kilocalories).
struct NutrientRow {
  std::string_view key;
  std::string_view typeIdentifier;
  hk::Unit (*unit)();
};

// The 37 nutrients, in the order a food's samples are made.
std::span<const NutrientRow> nutrientTable();

// The meal a food belongs to, kept beside the food's name in its metadata.
inline constexpr const char* kFoodMealMetadataKey = "HKFoodMeal";

}  // namespace health
