/*
 * Turns unit strings and named factory calls into units that carry a text, a factor and offset to
 * base units, and an exponent for each base dimension. Both ways draw on the same two tables, one
 * of names and one of metric prefixes, so a factory unit and its parsed text agree. Strings go
 * through a recursive descent parser, whose combine and raise steps also serve the public
 * multiply, divide and power methods. Conversion and equality then work from the numbers alone and
 * never look at the text.
 */
#include "platform/healthkit/Unit.h"

#include "platform/healthkit/HealthError.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace hk {
namespace {

// Base dimensions, in the order of Unit::Exponents.
enum Dim { mass, length, time, temperature, count, fraction, iu, soundLevel, volt };

// Dimensions that are not listed stay at exponent 0. Each Dim value is used directly as an index,
// so the enum and Unit::Exponents must keep the same order.
Unit::Exponents dims(std::initializer_list<std::pair<Dim, int>> parts) {
  Unit::Exponents e{};
  for (auto [d, p] : parts) e[d] = p;
  return e;
}

// A value in base units is value * factor + offset. For degF, 212 * 5/9 + 255.372 gives 373.15 K.
// Only rows with takesPrefix accept a metric prefix when a string is parsed, and those rows all
// have offset 0.
struct NamedUnit {
  std::string_view name;
  double factor;
  double offset;
  Unit::Exponents exponents;
  bool takesPrefix;
};

// Factors are to gram, metre, second, kelvin; energy to g*m^2/s^2, so a joule is 1000.
const NamedUnit kNamedUnits[] = {
    {"g", 1, 0, dims({{mass, 1}}), true},
    {"oz", 28.349523125, 0, dims({{mass, 1}}), false},
    {"lb", 453.59237, 0, dims({{mass, 1}}), false},
    {"st", 6350.29318, 0, dims({{mass, 1}}), false},
    {"m", 1, 0, dims({{length, 1}}), true},
    {"in", 0.0254, 0, dims({{length, 1}}), false},
    {"ft", 0.3048, 0, dims({{length, 1}}), false},
    {"yd", 0.9144, 0, dims({{length, 1}}), false},
    {"mi", 1609.344, 0, dims({{length, 1}}), false},
    {"L", 0.001, 0, dims({{length, 3}}), true},
    {"fl_oz_us", 29.5735295625e-6, 0, dims({{length, 3}}), false},
    {"cup_us", 236.5882365e-6, 0, dims({{length, 3}}), false},
    {"pt_us", 473.176473e-6, 0, dims({{length, 3}}), false},
    {"s", 1, 0, dims({{time, 1}}), true},
    {"min", 60, 0, dims({{time, 1}}), false},
    {"hr", 3600, 0, dims({{time, 1}}), false},
    {"d", 86400, 0, dims({{time, 1}}), false},
    {"J", 1000, 0, dims({{mass, 1}, {length, 2}, {time, -2}}), true},
    {"cal", 4184, 0, dims({{mass, 1}, {length, 2}, {time, -2}}), true},
    {"Cal", 4184000, 0, dims({{mass, 1}, {length, 2}, {time, -2}}), false},
    {"W", 1000, 0, dims({{mass, 1}, {length, 2}, {time, -3}}), true},
    {"K", 1, 0, dims({{temperature, 1}}), false},
    {"degC", 1, 273.15, dims({{temperature, 1}}), false},
    {"degF", 5.0 / 9.0, 273.15 - 32.0 * 5.0 / 9.0, dims({{temperature, 1}}), false},
    {"Pa", 1000, 0, dims({{mass, 1}, {length, -1}, {time, -2}}), true},
    {"mmHg", 133322.387415, 0, dims({{mass, 1}, {length, -1}, {time, -2}}), false},
    {"cmAq", 98066.5, 0, dims({{mass, 1}, {length, -1}, {time, -2}}), false},
    {"inHg", 3386389.0, 0, dims({{mass, 1}, {length, -1}, {time, -2}}), false},
    {"atm", 101325000.0, 0, dims({{mass, 1}, {length, -1}, {time, -2}}), false},
    {"count", 1, 0, dims({{count, 1}}), false},
    {"%", 1, 0, dims({{fraction, 1}}), false},
    {"IU", 1, 0, dims({{iu, 1}}), false},
    {"dBASPL", 1, 0, dims({{soundLevel, 1}}), false},
    {"Hz", 1, 0, dims({{time, -1}}), true},
    {"V", 1, 0, dims({{volt, 1}}), true},
};

struct Prefix {
  std::string_view text;
  MetricPrefix prefix;
  double factor;
};

// Two-letter prefixes first so "da" and "mc" win over "d" and "m".
const Prefix kPrefixes[] = {
    {"da", MetricPrefix::deca, 1e1},  {"mc", MetricPrefix::micro, 1e-6}, {"p", MetricPrefix::pico, 1e-12},
    {"n", MetricPrefix::nano, 1e-9},  {"m", MetricPrefix::milli, 1e-3},  {"c", MetricPrefix::centi, 1e-2},
    {"d", MetricPrefix::deci, 1e-1},  {"h", MetricPrefix::hecto, 1e2},   {"k", MetricPrefix::kilo, 1e3},
    {"M", MetricPrefix::mega, 1e6},   {"G", MetricPrefix::giga, 1e9},    {"T", MetricPrefix::tera, 1e12},
    {"f", MetricPrefix::femto, 1e-15},
};

// MetricPrefix::none has no row, so it yields nullptr, which callers take as "no prefix" with a
// factor of 1.
const Prefix* prefixFor(MetricPrefix p) {
  for (const auto& row : kPrefixes)
    if (row.prefix == p) return &row;
  return nullptr;
}

// The match is exact and case matters: "cal" is 4184 and "Cal" is 4184000.
const NamedUnit* named(std::string_view name) {
  for (const auto& row : kNamedUnits)
    if (row.name == name) return &row;
  return nullptr;
}

// Seventeen significant digits are enough for strtod to bring back the same double, so the text of
// a mole unit parses to the molar mass it was made from.
std::string formatMolarMass(double grams) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", grams);
  return buf;
}

bool needsParens(const std::string& text) {
  return text.find_first_of("*/") != std::string::npos;
}

}  // namespace

// Grammar, loosest binding first: a quotient is a product with at most one "/" and a second
// product; a product is factors joined by "*" or a middle dot; a factor is an atom or a
// parenthesised quotient, with an optional integer exponent. Each parse method starts at pos_ and
// leaves it after what it consumed. Spaces are not skipped, so they become part of an atom and
// make it unknown. For "mg/dL" the factors are 0.001 and 0.0001, which gives 10 with mass 1 and
// length -3.
class UnitParser {
 public:
  explicit UnitParser(std::string_view text) : text_(text) {}

  // Meant to run once per parser, since pos_ is not rewound.
  ns::Result<Unit> parseAll() {
    auto unit = parseQuotient();
    if (!unit) return unit;
    if (pos_ != text_.size()) return fail("unexpected character");
    // The result keeps the caller's spelling rather than the text that combine and raise built
    // along the way.
    return Unit(std::string(text_), unit->factor_, unit->offset_, unit->exponents_);
  }

  // Gives the helpers outside this class a way to Unit's constructor.
  static Unit make(std::string text, double factor, double offset, Unit::Exponents e) {
    return Unit(std::move(text), factor, offset, e);
  }

 private:
  ns::Error fail(std::string_view why) const {
    return makeError(ErrorCode::invalidArgument,
                     "Unable to parse unit string '" + std::string(text_) + "': " + std::string(why));
  }

  ns::Result<Unit> parseQuotient() {
    auto numerator = parseProduct();
    if (!numerator) return numerator;
    // Only one slash is taken per level, and the whole product after it is the denominator:
    // "J/g*K" divides by g*K. In "m/s/s" the second slash is left over and parseAll rejects it,
    // while "m/s^2" and "(m/s)/s" are accepted.
    if (pos_ < text_.size() && text_[pos_] == '/') {
      ++pos_;
      auto denominator = parseProduct();
      if (!denominator) return denominator;
      return combine(*numerator, *denominator, -1);
    }
    return numerator;
  }

  ns::Result<Unit> parseProduct() {
    auto left = parseFactor();
    if (!left) return left;
    while (pos_ < text_.size()) {
      if (text_[pos_] == '*') {
        ++pos_;
      } else if (text_.substr(pos_, 2) == "\xC2\xB7") {  // middle dot
        // The middle dot is two bytes in UTF-8, so both must be stepped over.
        pos_ += 2;
      } else {
        break;
      }
      auto right = parseFactor();
      if (!right) return right;
      left = combine(*left, *right, 1);
    }
    return left;
  }

  ns::Result<Unit> parseFactor() {
    std::optional<ns::Result<Unit>> base;
    if (pos_ < text_.size() && text_[pos_] == '(') {
      ++pos_;
      // Going back to parseQuotient lets a bracketed group hold a slash of its own. A group around
      // a single unit, such as "(degC)", keeps that unit's offset because nothing is combined.
      auto inner = parseQuotient();
      if (!inner) return inner;
      if (pos_ >= text_.size() || text_[pos_] != ')') return fail("missing ')'");
      ++pos_;
      base.emplace(std::move(inner));
    } else {
      base.emplace(parseAtom());
      if (!*base) return std::move(*base);
    }
    Unit unit = base->value();
    if (pos_ < text_.size() && text_[pos_] == '^') {
      ++pos_;
      std::size_t start = pos_;
      if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
      while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
      std::string digits(text_.substr(start, pos_ - start));
      // The limit of three characters counts the minus sign, so exponents run from -99 to 999 and
      // atoi cannot overflow.
      if (digits.empty() || digits == "-" || digits.size() > 3) return fail("bad exponent");
      unit = raise(unit, std::atoi(digits.c_str()));
    }
    return unit;
  }

  ns::Result<Unit> parseAtom() {
    std::size_t start = pos_;
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      // Everything between "<" and ">" belongs to the atom, even characters that are operators
      // elsewhere.
      if (c == '<') {
        auto close = text_.find('>', pos_);
        if (close == std::string_view::npos) return fail("missing '>'");
        pos_ = close + 1;
        continue;
      }
      if (c == '*' || c == '/' || c == '(' || c == ')' || c == '^' || text_.substr(pos_, 2) == "\xC2\xB7") break;
      ++pos_;
    }
    std::string_view atom = text_.substr(start, pos_ - start);
    if (atom.empty()) return fail("missing unit");
    // Order matters here: the mole form first, then an exact name, and a prefix split only when
    // both fail.
    if (auto mole = parseMole(atom)) return *mole;
    if (const NamedUnit* row = named(atom)) return make(std::string(atom), row->factor, row->offset, row->exponents);
    // A prefix that matches but leaves no usable name does not end the search. "mcal" first tries
    // "mc" with "al", which is unknown, then "m" with "cal", which gives 4.184.
    for (const auto& p : kPrefixes) {
      if (atom.size() > p.text.size() && atom.substr(0, p.text.size()) == p.text) {
        const NamedUnit* row = named(atom.substr(p.text.size()));
        if (row && row->takesPrefix) return make(std::string(atom), row->factor * p.factor, 0, row->exponents);
      }
    }
    return fail("unknown unit '" + std::string(atom) + "'");
  }

  // "mol<180.15588>" with an optional metric prefix: an amount of a substance of that molar mass,
  // which makes it a mass.
  std::optional<ns::Result<Unit>> parseMole(std::string_view atom) {
    auto open = atom.find("mol<");
    // An empty optional means the atom is not a mole unit and the other lookups should go on. An
    // optional holding an error means it is one but is malformed, which ends the parse.
    if (open == std::string_view::npos || atom.back() != '>') return std::nullopt;
    double scale = 1;
    std::string_view prefix = atom.substr(0, open);
    if (!prefix.empty()) {
      const Prefix* found = nullptr;
      for (const auto& p : kPrefixes)
        if (p.text == prefix) found = &p;
      if (!found) return ns::Result<Unit>(fail("unknown prefix"));
      scale = found->factor;
    }
    // The 5 is the four characters of "mol<" plus the closing ">". In "mmol<180.15588>" open is 1
    // and the length 15, so 9 characters remain. With the prefix the factor is 0.18015588 grams.
    std::string number(atom.substr(open + 4, atom.size() - open - 5));
    char* end = nullptr;
    double molarMass = std::strtod(number.c_str(), &end);
    // Comparing end with the end of the string rejects trailing text such as "180x", and isfinite
    // rejects the "inf" and "nan" that strtod accepts.
    if (number.empty() || end != number.c_str() + number.size() || !std::isfinite(molarMass) || molarMass <= 0)
      return ns::Result<Unit>(fail("bad molar mass"));
    return make(std::string(atom), scale * molarMass, 0, dims({{mass, 1}}));
  }

 public:
  // Combined units lose the temperature offset: a product or quotient measures differences.
  static Unit combine(const Unit& a, const Unit& b, int sign) {
    // sign is 1 for a product and -1 for a quotient, so the second unit's exponents are added or
    // subtracted.
    Unit::Exponents e{};
    for (std::size_t i = 0; i < e.size(); ++i) e[i] = a.exponents_[i] + sign * b.exponents_[i];
    double factor = sign > 0 ? a.factor_ * b.factor_ : a.factor_ / b.factor_;
    std::string text;
    if (sign > 0) {
      text = a.text_ + "*" + (needsParens(b.text_) ? "(" + b.text_ + ")" : b.text_);
    } else {
      // The grammar takes one slash per level, so an operand that already has one is wrapped: m/s
      // divided by s becomes "(m/s)/s". A product in the denominator needs no brackets, as it is
      // read as a whole.
      std::string num = a.text_.find('/') != std::string::npos ? "(" + a.text_ + ")" : a.text_;
      std::string den = b.text_.find('/') != std::string::npos ? "(" + b.text_ + ")" : b.text_;
      text = num + "/" + den;
    }
    return Unit(std::move(text), factor, 0, e);
  }

  // Exponents are multiplied and the factor is raised to the power, so -1 inverts: min gives
  // "min^-1" with factor 1/60. Text holding "*" or "/" is wrapped so that the power covers all of
  // it, as in "(m/s)^2". The offset is dropped, as in combine.
  static Unit raise(const Unit& a, int power) {
    Unit::Exponents e{};
    for (std::size_t i = 0; i < e.size(); ++i) e[i] = a.exponents_[i] * power;
    std::string text = (needsParens(a.text_) ? "(" + a.text_ + ")" : a.text_) + "^" + std::to_string(power);
    return Unit(std::move(text), std::pow(a.factor_, power), 0, e);
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

namespace {

// The name must be in kNamedUnits, because the row is used without a null check.
Unit namedUnit(std::string_view name) {
  const NamedUnit* row = named(name);
  return UnitParser::make(std::string(name), row->factor, row->offset, row->exponents);
}

// The name must be in the table here too, and takesPrefix is not consulted: the callers choose
// names that accept a prefix. The text is prefix plus name, such as "kcal", which the parser
// splits the same way.
Unit prefixed(std::string_view name, MetricPrefix p) {
  const Prefix* prefix = prefixFor(p);
  if (!prefix) return namedUnit(name);
  const NamedUnit* row = named(name);
  return UnitParser::make(std::string(prefix->text) + std::string(name), row->factor * prefix->factor, 0,
                          row->exponents);
}

}  // namespace

ns::Result<Unit> Unit::unitFromString(std::string_view text) { return UnitParser(text).parseAll(); }

Unit Unit::gramUnit() { return namedUnit("g"); }
Unit Unit::gramUnitWithMetricPrefix(MetricPrefix p) { return prefixed("g", p); }
Unit Unit::ounceUnit() { return namedUnit("oz"); }
Unit Unit::poundUnit() { return namedUnit("lb"); }
Unit Unit::stoneUnit() { return namedUnit("st"); }
Unit Unit::moleUnitWithMolarMass(double g) { return moleUnitWithMetricPrefix(MetricPrefix::none, g); }
// The molar mass is written into the text and also multiplied into the factor, so the unit counts
// as a mass and converts to grams: milli with 180.15588 has factor 0.18015588.
Unit Unit::moleUnitWithMetricPrefix(MetricPrefix p, double g) {
  const Prefix* prefix = prefixFor(p);
  std::string text = (prefix ? std::string(prefix->text) : "") + "mol<" + formatMolarMass(g) + ">";
  return UnitParser::make(text, (prefix ? prefix->factor : 1) * g, 0, dims({{mass, 1}}));
}
Unit Unit::meterUnit() { return namedUnit("m"); }
Unit Unit::meterUnitWithMetricPrefix(MetricPrefix p) { return prefixed("m", p); }
Unit Unit::inchUnit() { return namedUnit("in"); }
Unit Unit::footUnit() { return namedUnit("ft"); }
Unit Unit::mileUnit() { return namedUnit("mi"); }
Unit Unit::literUnit() { return namedUnit("L"); }
Unit Unit::literUnitWithMetricPrefix(MetricPrefix p) { return prefixed("L", p); }
Unit Unit::secondUnit() { return namedUnit("s"); }
Unit Unit::secondUnitWithMetricPrefix(MetricPrefix p) { return prefixed("s", p); }
Unit Unit::minuteUnit() { return namedUnit("min"); }
Unit Unit::hourUnit() { return namedUnit("hr"); }
Unit Unit::dayUnit() { return namedUnit("d"); }
Unit Unit::jouleUnit() { return namedUnit("J"); }
// Has factor 1000 * 4184, so it compares equal to a parsed "Cal" although the texts differ.
Unit Unit::kilocalorieUnit() { return prefixed("cal", MetricPrefix::kilo); }
Unit Unit::calorieUnit() { return namedUnit("cal"); }
Unit Unit::degreeCelsiusUnit() { return namedUnit("degC"); }
Unit Unit::degreeFahrenheitUnit() { return namedUnit("degF"); }
Unit Unit::kelvinUnit() { return namedUnit("K"); }
Unit Unit::millimeterOfMercuryUnit() { return namedUnit("mmHg"); }
Unit Unit::countUnit() { return namedUnit("count"); }
Unit Unit::percentUnit() { return namedUnit("%"); }
Unit Unit::internationalUnit() { return namedUnit("IU"); }
Unit Unit::decibelAWeightedSoundPressureLevelUnit() { return namedUnit("dBASPL"); }
Unit Unit::hertzUnit() { return namedUnit("Hz"); }
Unit Unit::voltUnit() { return namedUnit("V"); }
Unit Unit::wattUnit() { return namedUnit("W"); }

Unit Unit::unitMultipliedByUnit(const Unit& other) const { return UnitParser::combine(*this, other, 1); }
Unit Unit::unitDividedByUnit(const Unit& other) const { return UnitParser::combine(*this, other, -1); }
Unit Unit::unitRaisedToPower(int power) const { return UnitParser::raise(*this, power); }
Unit Unit::reciprocalUnit() const { return UnitParser::raise(*this, -1); }

// Goes through the base unit. The exponents are not compared here, so the caller must know that
// the two units measure the same dimensions.
double Unit::convert(double value, const Unit& to) const {
  const double base = toBase(value);
  if (std::isfinite(base) || !std::isfinite(value)) return to.fromBase(base);
  // Reached when a finite value overflows in base units although the answer may still fit.
  // Dividing the factors first avoids that: 1e306 atm is past the range of a double in base units,
  // but the ratio to inHg is about 29.9, which gives about 2.99e307. Infinite and NaN inputs take
  // the line above.
  return value * (factor_ / to.factor_) + (offset_ - to.offset_) / to.factor_;
}

bool Unit::operator==(const Unit& other) const {
  // The tolerance is relative, so rounding from different routes to the same unit does not make
  // them unequal. Two zero offsets pass because 0 <= 0. The text is ignored: "W" equals "J/s", and
  // "Hz" equals "s^-1".
  auto close = [](double a, double b) { return std::fabs(a - b) <= 1e-12 * std::max(std::fabs(a), std::fabs(b)); };
  return exponents_ == other.exponents_ && close(factor_, other.factor_) && close(offset_, other.offset_);
}

}  // namespace hk
