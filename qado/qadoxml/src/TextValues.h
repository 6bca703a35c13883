#pragma once
// Number texts of the XML documents: always the classic "C" formatting, independent of the global locale.

#include <cstdint>
#include <string>
#include <string_view>

namespace KVRA::QADO::XMLTEXT {

/// The text of an element value: one line feed removed at each end, then blanks and tabs.
std::string Trimmed(std::string text);

/// Optional sign and decimal digits fitting 32 bits; anything else throws std::bad_cast.
std::int32_t ParseInt32(std::string_view text);
/// "0"/"1" with optional leading zeros, "+" before them, or "-" when the value is 0; else std::bad_cast.
bool ParseFlag(std::string_view text);
/// Whole text as a decimal floating-point number (optional sign); else std::bad_cast.
double ParseDouble(std::string_view text);

/// General notation with `precision` significant digits and the decimal point always shown.
std::string FormatShowPoint(double value, int precision);
/// Truncation toward zero, clamped to the 32-bit range (NaN gives 0), in decimal.
std::string FormatTruncated(double value);

}  // namespace KVRA::QADO::XMLTEXT
