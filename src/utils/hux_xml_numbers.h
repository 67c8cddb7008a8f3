// SPDX-License-Identifier: Apache-2.0
// The XML reader's number conversions, done in place on the document's text
// without the C library's scanf machinery.
//
// Every scan skips leading white space (space, \t, \n, \v, \f, \r), then
// reads the longest number it can and ignores what follows. It returns false
// when no number starts there.
//   - Decimal integers: an optional sign and decimal digits ("0x10" reads 0).
//     A value beyond 64 bits saturates (as strtol does on LP64 systems);
//     the int scan keeps the low 32 bits of that, as the C library's "%d"
//     scan and atoi do there.
//   - Floating point: what strtod (strtof) accepts, hexadecimal, infinities
//     and NaN included, with its rounding. Plain decimals of up to 19 digits
//     and small exponents, the usual configuration values, are converted
//     here with one correctly rounded operation; the rest go to strtod or
//     strtof. Plain decimals take '.' as their point whatever the locale;
//     the C library reads the rest under the process's locale.
#ifndef HUX_UTILS_HUX_XML_NUMBERS_H
#define HUX_UTILS_HUX_XML_NUMBERS_H

namespace hux {
namespace internal {

bool scanDecimalLong(const char* text, long& value);
bool scanDecimalInt(const char* text, int& value);
bool scanDouble(const char* text, double& value);
bool scanFloat(const char* text, float& value);

}  // namespace internal
}  // namespace hux

#endif  // HUX_UTILS_HUX_XML_NUMBERS_H
