/*
 * Supplies the constant table that ties a food's option keys to HealthKit dietary types and units.
 * A macro writes the gram rows; energy is spelled out because it uses kilocalories.
 */
#include "health/NutrientTable.h"

#include <array>

namespace health {
namespace {

using hk::Unit;

// Adjacent literals are joined, so ("iron", "Iron") gives "HKQuantityTypeIdentifierDietaryIron";
// the name must therefore be a literal. The unit is stored as a function to call, so no Unit
// object is made while the table is built.
#define NUTRIENT_IN_GRAMS(key, name) {key, "HKQuantityTypeIdentifierDietary" name, &Unit::gramUnit}

// Keep the size equal to the number of rows: too small does not compile, while too large leaves
// trailing rows with a null unit function.
constexpr std::array<NutrientRow, 37> kNutrients{{
    NUTRIENT_IN_GRAMS("biotin", "Biotin"),
    NUTRIENT_IN_GRAMS("caffeine", "Caffeine"),
    NUTRIENT_IN_GRAMS("calcium", "Calcium"),
    NUTRIENT_IN_GRAMS("carbohydrates", "Carbohydrates"),
    NUTRIENT_IN_GRAMS("chloride", "Chloride"),
    NUTRIENT_IN_GRAMS("cholesterol", "Cholesterol"),
    NUTRIENT_IN_GRAMS("copper", "Copper"),
    {"energy", "HKQuantityTypeIdentifierDietaryEnergyConsumed", &Unit::kilocalorieUnit},
    NUTRIENT_IN_GRAMS("fatMonounsaturated", "FatMonounsaturated"),
    NUTRIENT_IN_GRAMS("fatPolyunsaturated", "FatPolyunsaturated"),
    NUTRIENT_IN_GRAMS("fatSaturated", "FatSaturated"),
    NUTRIENT_IN_GRAMS("fatTotal", "FatTotal"),
    NUTRIENT_IN_GRAMS("fiber", "Fiber"),
    NUTRIENT_IN_GRAMS("folate", "Folate"),
    NUTRIENT_IN_GRAMS("iodine", "Iodine"),
    NUTRIENT_IN_GRAMS("iron", "Iron"),
    NUTRIENT_IN_GRAMS("magnesium", "Magnesium"),
    NUTRIENT_IN_GRAMS("manganese", "Manganese"),
    NUTRIENT_IN_GRAMS("molybdenum", "Molybdenum"),
    NUTRIENT_IN_GRAMS("niacin", "Niacin"),
    NUTRIENT_IN_GRAMS("pantothenicAcid", "PantothenicAcid"),
    NUTRIENT_IN_GRAMS("phosphorus", "Phosphorus"),
    NUTRIENT_IN_GRAMS("potassium", "Potassium"),
    NUTRIENT_IN_GRAMS("protein", "Protein"),
    NUTRIENT_IN_GRAMS("riboflavin", "Riboflavin"),
    NUTRIENT_IN_GRAMS("selenium", "Selenium"),
    NUTRIENT_IN_GRAMS("sodium", "Sodium"),
    NUTRIENT_IN_GRAMS("sugar", "Sugar"),
    NUTRIENT_IN_GRAMS("thiamin", "Thiamin"),
    NUTRIENT_IN_GRAMS("vitaminA", "VitaminA"),
    NUTRIENT_IN_GRAMS("vitaminB12", "VitaminB12"),
    NUTRIENT_IN_GRAMS("vitaminB6", "VitaminB6"),
    NUTRIENT_IN_GRAMS("vitaminC", "VitaminC"),
    NUTRIENT_IN_GRAMS("vitaminD", "VitaminD"),
    NUTRIENT_IN_GRAMS("vitaminE", "VitaminE"),
    NUTRIENT_IN_GRAMS("vitaminK", "VitaminK"),
    NUTRIENT_IN_GRAMS("zinc", "Zinc"),
}};

#undef NUTRIENT_IN_GRAMS

}  // namespace

// The span refers to constant static storage, so callers may keep it.
std::span<const NutrientRow> nutrientTable() { return kNutrients; }

}  // namespace health
