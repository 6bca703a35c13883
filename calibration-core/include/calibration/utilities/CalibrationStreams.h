#pragma once
// Number texts of calibrations: every stream that writes or reads them uses the classic locale, so that a
// program-wide locale with another decimal point or digit grouping never changes a stored calibration, and raises
// an error that interrupts one of its reads or writes (out of memory), so that a machine short of memory is never
// taken for a text that holds other words, fewer numbers or zeros.
//
// Sections (the stored text form) use 18 significant digits in the default floating-point format (as %.18g:
// no trailing zeros), dumps (ToString) the stream's default 6 digits, the TOF2 functional dump 15; the FTMS1356
// functional section is written at 6 digits.

#include <istream>
#include <ostream>
#include <sstream>
#include <string>

namespace kvra::calibration {

inline constexpr int SectionPrecision = 18;
inline constexpr int DumpPrecision = 6;
inline constexpr int Tof2DumpPrecision = 15;
/// The FTMS1356 functional section is the one section written at 6 digits.
inline constexpr int Ftms1356SectionPrecision = 6;

/// Sets the classic locale on a stream that writes or reads calibration numbers.
void ImbueClassic(std::ios_base& stream);

/// Makes the stream raise an error that interrupts one of its reads or writes (std::bad_alloc while a word or number
/// is extracted, or while the text written grows) instead of only setting badbit: the reads after a swallowed error
/// give empty words and zeros, a write leaves its text cut short. Failed extractions (failbit, eofbit) are not
/// raised.
void RaiseOnBadbit(std::ios& stream);

/// A stream of calibration numbers as every reader and writer here uses it: classic locale, RaiseOnBadbit.
void ReadyCalibrationStream(std::ios& stream);

/// A fresh output stream (ReadyCalibrationStream) with the given precision (default floating-point format).
std::ostringstream CalibrationOutputStream(int precision);
/// Output stream of a text section: classic locale, precision 18.
inline std::ostringstream SectionStream() { return CalibrationOutputStream(SectionPrecision); }
/// Output stream of a dump: classic locale, precision 6 unless given.
inline std::ostringstream DumpStream(int precision = DumpPrecision) { return CalibrationOutputStream(precision); }

/// An input stream over `text` (ReadyCalibrationStream).
std::istringstream SectionReader(const std::string& text);

/// Whether the rest of `in`'s text can hold `count` more words of at least `wordLength` characters each, every one
/// after a blank: the test a count read from a text passes before anything is sized by it. A negative count cannot.
bool LeftCanHold(std::istringstream& in, long long count, std::size_t wordLength);

/// Extracts one number; `value` changes only when the extraction succeeds.
bool ReadNumber(std::istream& in, double& value);

/// Extracts one number and stores it, truncated toward zero, in `mode` when it is finite and its truncation lies
/// in the range of int; otherwise (no number, NaN, infinity, out of range) `mode` keeps its value. The stream
/// has consumed the token either way.
bool ReadModeToken(std::istream& in, int& mode);

/// The rest of the current line, up to but not including the next line break (or the end); consumes the break.
/// A stream that has failed gives the empty text.
std::string ReadRestOfLine(std::istream& in);

/// Appends every number followed by one blank, at the given precision, to `text`.
template <class... Numbers>
void AppendNumbers(std::string& text, int precision, const Numbers&... numbers)
{
    auto out = CalibrationOutputStream(precision);
    ((out << numbers << ' '), ...);
    text += out.str();
}

/// Appends a text section: every number followed by one blank, at 18 significant digits.
template <class... Numbers>
void AppendSection(std::string& text, const Numbers&... numbers)
{
    AppendNumbers(text, SectionPrecision, numbers...);
}

/// Extracts one Value per setter and hands it to `object`'s setter, in order. The first failed extraction ends
/// the reading: that setter and the ones after it are not called. True when every value was read.
template <class Value, class Object, class... Setters>
bool ReadValuesInto(std::istream& in, Object& object, Setters... setters)
{
    Value value{};
    return (((in >> value) && ((object.*setters)(value), true)) && ...);
}

/// ReadValuesInto for doubles.
template <class Object, class... Setters>
bool ReadNumbersInto(std::istream& in, Object& object, Setters... setters)
{
    return ReadValuesInto<double>(in, object, setters...);
}

/// Reads a section of numbers from the front of `text` into `object`'s setters and returns the rest of the first
/// line (beginning with the blank after the last token).
template <class Object, class... Setters>
std::string ReadSection(const std::string& text, Object& object, Setters... setters)
{
    auto in = SectionReader(text);
    ReadNumbersInto(in, object, setters...);
    return ReadRestOfLine(in);
}

/// As ReadSection, followed by a mode token (ReadModeToken) stored in `mode`.
template <class Object, class... Setters>
std::string ReadSectionWithMode(const std::string& text, int& mode, Object& object, Setters... setters)
{
    auto in = SectionReader(text);
    if (ReadNumbersInto(in, object, setters...)) {
        ReadModeToken(in, mode);
    }
    return ReadRestOfLine(in);
}

}  // namespace kvra::calibration
