// SPDX-License-Identifier: Apache-2.0
// Number scans of the XML reader (see hux_xml_numbers.h).
//
// The floating-point fast path is exact by construction: a mantissa below
// 2^53 (2^24 for float) and a power of ten up to 10^22 (10^10) are both
// representable, so their product or quotient is one IEEE operation and
// comes out correctly rounded, as strtod's result is. Anything else, or any
// syntax the fast path does not know, is left to strtod or strtof.
#include "utils/hux_xml_numbers.h"

#include <cfloat>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace hux {
namespace internal {

namespace {

static_assert(FLT_EVAL_METHOD == 0, "float and double operations round to their own type");
static_assert(sizeof(long) == 8, "long is 64 bits, as on the library's targets");

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

const char* skipSpace(const char* text) {
  while (isSpace(*text)) ++text;
  return text;
}

// A plain decimal: digits, an optional fraction, an optional exponent.
struct Decimal {
  uint64_t mantissa = 0;
  int exponent = 0;  // of ten
  bool negative = false;
};

constexpr int kMaxMantissaDigits = 19;  // 10^19 - 1 fits 64 bits
constexpr int kMaxExponentDigits = 4;

// Reads a plain decimal at `p`; false when the text is anything else (a
// hexadecimal, an infinity, too many digits), which the C library then reads.
bool readPlainDecimal(const char* p, Decimal& decimal) {
  decimal.negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return false;
  int digits = 0;
  int fractionDigits = 0;
  for (; isDigit(*p); ++p) {
    if (++digits > kMaxMantissaDigits) return false;
    decimal.mantissa = decimal.mantissa * 10 + static_cast<uint64_t>(*p - '0');
  }
  if (*p == '.') {
    for (++p; isDigit(*p); ++p, ++fractionDigits) {
      if (++digits > kMaxMantissaDigits) return false;
      decimal.mantissa = decimal.mantissa * 10 + static_cast<uint64_t>(*p - '0');
    }
  }
  if (digits == 0) return false;
  int exponent = 0;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    bool negativeExponent = *q == '-';
    if (*q == '-' || *q == '+') ++q;
    int exponentDigits = 0;
    for (; isDigit(*q); ++q) {
      if (++exponentDigits > kMaxExponentDigits) return false;
      exponent = exponent * 10 + (*q - '0');
    }
    // Without digits ("1e", "1e+") the number ends before the 'e', as strtod
    // reads it, and the exponent stays 0.
    if (negativeExponent) exponent = -exponent;
  }
  decimal.exponent = exponent - fractionDigits;
  return true;
}

template <typename Real, uint64_t kMaxMantissa, int kMaxPower>
bool convertExactly(const Decimal& decimal, Real& value) {
  static constexpr Real kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  static_assert(kMaxPower < static_cast<int>(sizeof kPowers / sizeof kPowers[0]), "table");
  if (decimal.mantissa > kMaxMantissa || decimal.exponent > kMaxPower ||
      decimal.exponent < -kMaxPower) {
    return false;
  }
  Real result = static_cast<Real>(decimal.mantissa);
  result = decimal.exponent >= 0 ? result * kPowers[decimal.exponent]
                                 : result / kPowers[-decimal.exponent];
  value = decimal.negative ? -result : result;
  return true;
}

// The C library's reading, for what the fast path leaves.
bool scanWithLibrary(const char* p, double& value) {
  char* end = nullptr;
  double result = strtod(p, &end);
  if (end == p) return false;
  value = result;
  return true;
}

bool scanWithLibrary(const char* p, float& value) {
  char* end = nullptr;
  float result = strtof(p, &end);
  if (end == p) return false;
  value = result;
  return true;
}

}  // namespace

bool scanDecimalLong(const char* text, long& value) {
  const char* p = skipSpace(text);
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (!isDigit(*p)) return false;
  // The magnitude saturates at one past LONG_MAX, which LONG_MIN needs.
  constexpr uint64_t kLimit = static_cast<uint64_t>(LONG_MAX) + 1;
  uint64_t magnitude = 0;
  // 18 digits cannot reach the limit: only longer numbers need the test.
  for (int digits = 0; digits < 18 && isDigit(*p); ++digits, ++p) {
    magnitude = magnitude * 10 + static_cast<uint64_t>(*p - '0');
  }
  for (; isDigit(*p); ++p) {
    uint64_t digit = static_cast<uint64_t>(*p - '0');
    magnitude = magnitude > (kLimit - digit) / 10 ? kLimit : magnitude * 10 + digit;
  }
  if (negative) {
    value = magnitude == kLimit ? LONG_MIN : -static_cast<long>(magnitude);
  } else {
    value = magnitude >= kLimit ? LONG_MAX : static_cast<long>(magnitude);
  }
  return true;
}

bool scanDecimalInt(const char* text, int& value) {
  long wide = 0;
  if (!scanDecimalLong(text, wide)) return false;
  value = static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(wide)));
  return true;
}

bool scanDouble(const char* text, double& value) {
  const char* p = skipSpace(text);
  Decimal decimal;
  if (readPlainDecimal(p, decimal) &&
      convertExactly<double, (uint64_t{1} << 53), 22>(decimal, value)) {
    return true;
  }
  return scanWithLibrary(p, value);
}

bool scanFloat(const char* text, float& value) {
  const char* p = skipSpace(text);
  Decimal decimal;
  if (readPlainDecimal(p, decimal) &&
      convertExactly<float, (uint64_t{1} << 24), 10>(decimal, value)) {
    return true;
  }
  return scanWithLibrary(p, value);
}

}  // namespace internal
}  // namespace hux
