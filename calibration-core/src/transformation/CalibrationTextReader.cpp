/*
 * Reads a calibration text into a chain of transformator objects. The public DeserializeFromString
 * reads the version prefix, the strategy and a marker. For version 2 and later it reads an index
 * offset and an optional pair of bounds, and for version 3 a QPX section. It then hands the same
 * stream to one section reader per strategy, and each reader checks its prefix word and consumes
 * its fields in a fixed order. HEVA and PSD readers first call a TOF reader to consume an embedded
 * TOF section. The result is wrapped from the inside out: QPX decorator, then index offset, then
 * bounds checker.
 */
#include "calibration/transformation/CalibrationTextReader.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "calibration/CalibrationIdentity.h"
#include "calibration/constants/corvane/CalibrationConstantsFunctionalCorvane.h"
#include "calibration/constants/corvane/CalibrationConstantsPhysicalCorvane.h"
#include "calibration/constants/ftms/CalibrationConstantsFunctionalFTMS.h"
#include "calibration/constants/ftms/CalibrationConstantsPhysicalFTMS.h"
#include "calibration/constants/linear/CalibrationConstantsFunctionalLinear.h"
#include "calibration/constants/linear/CalibrationConstantsPhysicalLinear.h"
#include "calibration/constants/tof/CalibrationConstantsFunctionalTOF1.h"
#include "calibration/constants/tof/CalibrationConstantsFunctionalTOF1TemperatureCompensation.h"
#include "calibration/constants/tof/CalibrationConstantsPhysicalTOF.h"
#include "calibration/constants/tof2/CalibrationConstantsFunctionalTOF2.h"
#include "calibration/constants/tof2/CalibrationConstantsFunctionalTOF2TemperatureCompensation.h"
#include "calibration/transformation/CalibrationPolynomialSimple.h"
#include "calibration/transformation/CalibrationTransformatorBoundsChecker.h"
#include "calibration/transformation/CalibrationTransformatorFactory.h"
#include "calibration/transformation/CalibrationTransformatorLinear.h"
#include "calibration/transformation/ftms/CalibrationTransformatorFTMS.h"
#include "calibration/transformation/heva/CalibrationPolynomialHEVA1.h"
#include "calibration/transformation/heva/CalibrationPolynomialHEVA2.h"
#include "calibration/transformation/heva/CalibrationTransformatorHEVA1.h"
#include "calibration/transformation/heva/CalibrationTransformatorHEVA2.h"
#include "calibration/transformation/psd/CalibrationPolynomialPSDDRIM.h"
#include "calibration/transformation/qpx/CalibrationPolynomialQPX.h"
#include "calibration/transformation/qpx/ICalibrationTransformatorQPX.h"
#include "calibration/utilities/CalibrationStreams.h"
#include "calibration/utilities/SerializeVector.h"
#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::calibration::Transformation {

namespace {

// True for an empty vector as well, since std::all_of over no elements holds; callers use it to
// reject derived values that could not be written back as text.
bool AllFinite(const std::vector<double>& numbers)
{
    return std::all_of(numbers.begin(), numbers.end(), [](double n) { return std::isfinite(n); });
}

/// True when `value`, written with 16 significant digits (as the PSD section writes its lists), reads back as a
/// finite number.
bool ReadsBackWith16Digits(double value)
{
    // The value is written and then read back with the same stream types the section readers use,
    // so the check matches the real round trip: a failed read or a non-finite result gives false.
    auto out = CalibrationOutputStream(16);
    out << value;
    auto in = SectionReader(out.str());
    double back = 0.0;
    return ReadNumber(in, back) && std::isfinite(back);
}

using namespace kvra::calibration::Constants;

// Compares by content because `word` is a std::string and each candidate is converted for the
// comparison; an empty candidate list gives false.
bool OneOf(const std::string& word, std::initializer_list<const char*> accepted)
{
    return std::any_of(accepted.begin(), accepted.end(), [&](const char* candidate) { return word == candidate; });
}

// Skips leading whitespace and takes one whitespace-delimited token; on an exhausted or failed
// stream the word stays empty, which every prefix check here then rejects.
std::string ReadWord(std::istream& is)
{
    std::string word;
    is >> word;
    return word;
}

/// The prefix word a section reader starts with. The stream may be one its caller made: from here on it raises an
/// error inside a read (out of memory) as SectionReader's streams do, instead of reading on to empty words and 0.
std::string SectionWord(std::istream& is)
{
    RaiseOnBadbit(is);
    return ReadWord(is);
}

// The list layout is whatever DeserializeVector reads; the caller keeps the same stream position
// afterwards, so lists and scalars must be read in the written order.
std::vector<double> ReadVector(std::istringstream& is)
{
    std::vector<double> values;
    DeserializeVector(values, is);
    return values;
}

// Value-initialised so a failed extraction leaves 0, false or an empty value; after a failure the
// stream stays failed, so later reads return these defaults and readers test `!is` only at chosen
// points.
template <class T>
T Read(std::istream& is)
{
    T value{};
    is >> value;
    return value;
}

/// Reads the words of a section that the reader consumes and drops.
template <class... Values>
void Skip(std::istream& is)
{
    ((void)Read<Values>(is), ...);
}

/// The constants read one after the other from the front of `rest`; each hands the remainder to the next.
void ReadConstants(std::string rest, ICalibrationDeserializationConstants& first,
                   ICalibrationDeserializationConstants& second)
{
    // The order is part of the format: `first` parses the front of the text and returns what it
    // did not use, `second` parses that remainder, and whatever `second` leaves is dropped.
    rest = first.DeserializeConstantsFromString(std::move(rest));
    second.DeserializeConstantsFromString(std::move(rest));
}

/// Reads the word of a TOF section; none of the three TOF prefix words raises the TOF prefix error of `reader`.
void ReadTofPrefix(std::istream& is, const char* reader)
{
    // All three TOF prefix versions share one layout here; `reader` only names the calling method
    // in the error text.
    const std::string prefix = SectionWord(is);
    if (!OneOf(prefix, {Prefix::TOFV1, Prefix::TOFV2, Prefix::TOF})) {
        KVRA_THROW_WITH_STACKTRACE(std::runtime_error(
            "kvra::calibration::CalibrationTransformatorFactorySerialization::" + std::string(reader) +
            ": Calibration deserialization failed: invalid calibration constants prefix string: Expected one of "
            "'V1.0CTOFCalibrationConstants', 'V2.0CTOFCalibrationConstants', 'V3.0CTOFCalibrationConstants', but "
            "read '" +
            prefix + "'."));
    }
}

// Shared by the HEVA and HEVA2 readers so both report a text they cannot read with the same
// wording.
const char* const HevaFailure = "Invalid calibration string, ignoring. Was data written with newer software?";

}  // namespace

// The default constructor takes its factory from createCalibrationTransformatorFactory; the
// section readers that build through m_factory rely on it being set.
CalibrationTextReader::CalibrationTextReader() : m_factory(createCalibrationTransformatorFactory()) {}

CalibrationTextReader::CalibrationTextReader(ICalibrationTransformatorFactoryPtr factory)
    : m_factory(std::move(factory))
{
    // A null factory is rejected at construction, so the section readers can call m_factory
    // without checking it.
    if (!m_factory) {
        KVRA_THROW_WITH_STACKTRACE(std::invalid_argument("CalibrationTextReader: no transformator factory"));
    }
}

// Maps the three accepted prefixes to 1, 2 and 3; any other word, including the empty word of an
// exhausted stream, throws. The number gates which header fields follow: 2 or more adds the index
// fields, 3 adds the QPX section.
int CalibrationTextReader::GetStringVersionNumberOfStringPrefix(const std::string& prefix) const
{
    if (prefix == Prefix::CalibratorV1) {
        return 1;
    }
    if (prefix == Prefix::CalibratorV2) {
        return 2;
    }
    if (prefix == Prefix::Calibrator) {
        return 3;
    }
    KVRA_THROW_WITH_STACKTRACE(
        std::runtime_error("kvra::calibration::Transformation::CalibrationTransformatorFactorySerialization::"
                           "GetStringVersionNumberOfStringPrefix: Version id not supported."));
}

ICalibrationTransformatorPtr CalibrationTextReader::DeserializeFromString(const std::string& text) const
{
    // One stream serves the whole text; every reader below continues from where the previous one
    // stopped.
    auto is = SectionReader(text);
    const int version = GetStringVersionNumberOfStringPrefix(ReadWord(is));
    int strategy = 0;
    int marker = 0;
    is >> strategy >> marker;
    // Only the markers 1, 109 and 100 are accepted; the marker is not used after this check.
    if (marker != 1 && marker != 109 && marker != 100) {
        KVRA_THROW_WITH_STACKTRACE(
            std::runtime_error("kvra::calibration::Transformation::CalibrationTransformatorFactorySerialization::"
                               "DeserializeFromString: Error in serialization string."));
    }
    int indexOffset = 0;
    std::shared_ptr<CalibrationTransformatorIndexBoundsChecker> checker;
    // Version 1 texts carry no index fields, so the offset stays 0 and no bounds checker is built.
    if (version >= 2) {
        int flag = 0;
        int lower = 0;
        int upper = 0;
        is >> indexOffset >> flag >> lower >> upper;
        // Only a flag of exactly 1 creates the checker; with any other flag the bounds are still
        // read, to keep the stream position, and then dropped. The integer bounds are widened to
        // double, for example 10 and 2000 become 10.0 and 2000.0.
        if (flag == 1) {
            checker = std::make_shared<CalibrationTransformatorIndexBoundsChecker>();
            checker->SetLowerBound(static_cast<double>(lower));
            checker->SetUpperBound(static_cast<double>(upper));
        }
    }
    ICalibrationPolynomialQPXPtr qpxPolynomial;
    bool qpxEnabled = false;
    // The QPX section sits between the header and the strategy section, so it has to be read
    // before the dispatch. Its reader throws on a wrong first word, so a version 3 text without
    // the section fails here.
    if (version >= 3) {
        qpxPolynomial = DeserializeFromStringQPX(is, qpxEnabled);
    }
    // The strategy section is read through the overload taking the stream, which chooses the
    // reader by the strategy number.
    ICalibrationTransformatorPtr result = DeserializeFromString(is, strategy);
    // A null polynomial stands for "no QPX", and then the enabled flag read from the section is
    // not used.
    if (qpxPolynomial) {
        const auto decorator =
            std::dynamic_pointer_cast<ICalibrationTransformatorQPX>(createTransformatorQPX(result, qpxPolynomial));
        if (!decorator) {
            KVRA_THROW_WITH_STACKTRACE(
                std::runtime_error("kvra::calibration::CalibrationTransformatorFactorySerialization::"
                                   "DeserializeFromString: failed to create qpxTransformator"));
        }
        decorator->SetEnabled(qpxEnabled);
        result = decorator;
    }
    // The offset goes to the outermost transformator built so far, which is the QPX decorator when
    // one was created, not the inner one.
    result->SetIndexOffset(static_cast<double>(indexOffset));
    // The bounds checker is wrapped last, so it is the outermost object and receives a
    // transformator that already has its offset.
    if (checker) {
        checker->SetTransformator(result);
        result = checker;
    }
    return result;
}

// Ten strategies each map to one section reader; any other number falls through to the error that
// names it.
ICalibrationTransformatorPtr CalibrationTextReader::DeserializeFromString(std::istringstream& is, int strategy) const
{
    switch (strategy) {
    case CalibrationStrategyTOF1:
        return DeserializeFromStringTOF(is);
    case CalibrationStrategyIonTrap:
        return DeserializeFromStringCorvane(is);
    case CalibrationStrategyFTMS:
        return DeserializeFromStringFTMS(is);
    case CalibrationStrategyLinear:
        return DeserializeFromStringLinear(is);
    case CalibrationStrategyPSD:
        return DeserializeFromStringPSD(is);
    case CalibrationStrategyHEVA1:
        return DeserializeFromStringHEVA(is);
    case CalibrationStrategyTOF1TemperatureCompensated:
        return DeserializeFromStringTOFTempComp(is);
    case CalibrationStrategyHEVA2:
        return DeserializeFromStringHEVA2(is);
    case CalibrationStrategyTOF2:
        return DeserializeFromStringTOF2(is);
    case CalibrationStrategyTOF2TemperatureCompensated:
        return DeserializeFromStringTOF2TempComp(is);
    default:
        break;
    }
    KVRA_THROW_WITH_STACKTRACE(std::runtime_error("Calibration deserialization failed: unknown calibration strategy: " +
                                                  std::to_string(strategy)));
}

ICalibrationPolynomialQPXPtr CalibrationTextReader::DeserializeFromStringQPX(std::istringstream& is, bool& bUse) const
{
    // The QPX section must start with its version word; on a mismatch the enabled flag is cleared
    // before the throw.
    const std::string version = SectionWord(is);
    if (version != Prefix::QPXData) {
        bUse = false;
        KVRA_THROW_WITH_STACKTRACE(
            std::runtime_error("kvra::calibration::CalibrationTransformatorFactorySerialization::"
                               "DeserializeFromStringQPX: Qpx Deserialization failed: wrong version number. "
                               "Should be 'V1.0CQPXData', but is " +
                               version));
    }
    // The labels between the version word and the end word are read, not compared.
    Skip<std::string>(is);
    // The writer stores the Order unsigned (coefficient count minus one, so a polynomial without coefficients is
    // written as 4294967295): read it wide enough that such a text reads back.
    const long long order = Read<long long>(is);
    Skip<std::string>(is);
    // The coefficient list is read as written, and its length is compared with `order` only in the
    // "no QPX" test below.
    const std::vector<double> coefficients = ReadVector(is);
    Skip<std::string>(is);
    // The text holds c2 before c0, but the polynomial constructor takes c0 first, so the two are
    // read into named variables and passed in the constructor's order.
    const double c2 = Read<double>(is);
    Skip<std::string>(is);
    const double c0 = Read<double>(is);
    Skip<std::string>(is);
    const double minMass = Read<double>(is);
    Skip<std::string>(is);
    const double maxMass = Read<double>(is);
    Skip<std::string>(is);
    is >> bUse;
    // Because a stream that failed earlier yields no end word, this check also catches a section
    // cut short anywhere above.
    const std::string end = ReadWord(is);
    if (end != Prefix::QPXDataEnd) {
        KVRA_THROW_WITH_STACKTRACE(
            std::runtime_error("kvra::calibration::CalibrationTransformatorFactorySerialization::"
                               "DeserializeFromStringQPX: Qpx Deserialization failed: suffix ID. Expected "
                               "'endCQPXData', but read '" +
                               end + "'."));
    }
    // "No QPX" is the section without coefficients and with the Order 0. A polynomial of one coefficient is written
    // with the Order 0 as well and one without coefficients with the Order 4294967295: both are corrections.
    if (order == 0 && coefficients.empty()) {
        return nullptr;
    }
    return std::make_shared<CalibrationPolynomialQPX>(coefficients, c0, c2, minMass, maxMass);
}

ICalibrationTransformatorPtr CalibrationTextReader::DeserializeFromStringTOF(std::istringstream& is) const
{
    // The TOF1 layout is the prefix word, time delay, time base, c0, c1, c2 and an integer
    // calibration mode, read in that order from the shared stream.
    ReadTofPrefix(is, "DeserializeFromStringTOF");
    const double timeDelay = Read<double>(is);
    const double timeBase = Read<double>(is);
    auto physical = std::make_shared<CalibrationConstantsPhysicalTOF>(timeDelay, timeBase);
    const double c0 = Read<double>(is);
    const double c1 = Read<double>(is);
    const double c2 = Read<double>(is);
    const int calibMode = Read<int>(is);
    auto functional = std::make_shared<CalibrationConstantsFunctionalTOF1>(c0, c1, c2, calibMode);
    // The factory chooses the transformator type from the two constants objects.
    return m_factory->createTransformator(functional, physical);
}

// Same layout as DeserializeFromStringTOF, but the constants are built empty and filled through
// setters, and the mode is read with ReadModeToken so a fractional mode is accepted; the HEVA2
// reader uses this form.
ICalibrationTransformatorPtr CalibrationTextReader::DeserializeFromStringTOFModifiedStream(
    std::istringstream& is) const
{
    const std::string prefix = SectionWord(is);
    // The same three prefixes as the other TOF readers are accepted, but this error text does not
    // include the word that was read.
    if (!OneOf(prefix, {Prefix::TOFV1, Prefix::TOFV2, Prefix::TOF})) {
        KVRA_THROW_WITH_STACKTRACE(
            std::runtime_error("CalibrationTransformatorFactorySerialization::DeserializeFromStringTOFModifiedStream: "
                               "Calibration deserialization failed: invalid calibration constants prefix string"));
    }
    auto physical = std::make_shared<CalibrationConstantsPhysicalTOF>();
    physical->SetTimeDelay(Read<double>(is));
    physical->SetTimeBase(Read<double>(is));
    auto functional = std::make_shared<CalibrationConstantsFunctionalTOF1>();
    functional->SetC0(Read<double>(is));
    functional->SetC1(Read<double>(is));
    functional->SetC2(Read<double>(is));
    // The mode may carry a fraction; it is truncated toward zero (a value outside the int range counts as 0).
    int calibMode = 0;
    ReadModeToken(is, calibMode);
    functional->SetCalibMode(calibMode);
    return m_factory->createTransformator(functional, physical);
}

ICalibrationTransformatorPtr CalibrationTextReader::DeserializeFromStringTOF2(std::istringstream& is) const
{
    // TOF2 has a single accepted prefix, unlike the versioned TOF1 words.
    const std::string prefix = SectionWord(is);
    if (prefix != Prefix::TOF2) {
        KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(
            "CalibrationTransformatorFactorySerialization::DeserializeFromStringTOF2: Calibration deserialization "
            "failed: invalid calibration constants prefix string (expected 'V1.0CTOF2CalibrationConstants', but "
            "read " +
            prefix + ")"));
    }
    auto physical = std::make_shared<CalibrationConstantsPhysicalTOF>();
    auto functional = std::make_shared<CalibrationConstantsFunctionalTOF2>();
    // The remainder of the line is parsed by the physical constants first, and the functional
    // constants take what is left.
    ReadConstants(ReadRestOfLine(is), *physical, *functional);
    return m_factory->createTransformator(functional, physical);
}

ICalibrationTransformatorPtr CalibrationTextReader::DeserializeFromStringTOFTempComp(std::istringstream& is) const
{
    // Temperature-compensated TOF1 shares the TOF1 prefix words. The functional constants are
    // seeded with zero coefficients, an empty list and the temperatures-set mode before the text
    // is parsed into them.
    ReadTofPrefix(is, "DeserializeFromStringTOFTempComp");
    auto physical = std::make_shared<CalibrationConstantsPhysicalTOF>();
    auto functional = std::make_shared<CalibrationConstantsFunctionalTOF1TemperatureCompensation>(
        0.0, 0.0, 0.0, std::vector<double>{},
        ICalibrationConstantsFunctionalTemperatureCompensation::TemperatureCompensationTemperaturesSet);
    ReadConstants(ReadRestOfLine(is), *physical, *functional);
    return m_factory->createTransformator(functional, physical);
}

ICalibrationTransformatorPtr CalibrationTextReader::DeserializeFromStringTOF2TempComp(std::istringstream& is) const
{
    const char* const failure = "CalibrationTransformatorFactorySerialization::DeserializeFromStringTOF2TempComp: "
                                "Calibration deserialization failed: invalid calibration constants prefix string "
                                "(expected '";
    // The transformator writes its TOF2 prefix word alone; a text may also carry the compensated word before it.
    const std::string first = SectionWord(is);
    if (first != Prefix::TOF2TemperatureCompensated && first != Prefix::TOF2) {
        KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(failure + std::string(Prefix::TOF2TemperatureCompensated) +
                                                         "', but read " + first + ")"));
    }
    // Example: a text starting with the compensated word reads one more word, which must be the
    // TOF2 word; a text starting with the TOF2 word reuses it and reads nothing more.
    const std::string second = first == Prefix::TOF2 ? first : ReadWord(is);
    if (second != Prefix::TOF2) {
        KVRA_THROW_WITH_STACKTRACE(
            std::invalid_argument(failure + std::string(Prefix::TOF2) + "', but read " + second + ")"));
    }
    auto physical = std::make_shared<CalibrationConstantsPhysicalTOF>();
    auto functional = std::make_shared<CalibrationConstantsFunctionalTOF2TemperatureCompensation>();
    ReadConstants(ReadRestOfLine(is), *physical, *functional);
    return m_factory->createTransformator(functional, physical);
}

// Unlike the TOF and Corvane readers, the physical constants parse first here. The result is built
// directly as a linear transformator rather than through m_factory.
ICalibrationTransformatorPtr CalibrationTextReader::DeserializeFromStringLinear(std::istringstream& is) const
{
    const std::string prefix = SectionWord(is);
    if (!OneOf(prefix, {Prefix::LinearV1, Prefix::LinearV2, Prefix::Linear})) {
        KVRA_THROW_WITH_STACKTRACE(std::runtime_error(
            "kvra::calibration::CalibrationTransformatorFactorySerialization::DeserializeFromStringLinear: "
            "Calibration deserialization failed: invalid calibration constants prefix string: Expected one of "
            "'V1.0CLinearCalibrationConstants', 'V2.0CLinearCalibrationConstants', "
            "'V3.0CLinearCalibrationConstants', but read '" +
            prefix + "'."));
    }
    auto physical = std::make_shared<CalibrationConstantsPhysicalLinear>();
    auto functional = std::make_shared<CalibrationConstantsFunctionalLinear>();
    const std::string rest =
        functional->DeserializeConstantsFromString(physical->DeserializeConstantsFromString(ReadRestOfLine(is)));
    // The coefficients are followed by the calibration mode.
    int mode = functional->GetCalibMode();
    // A separate reader over the leftover text is used, so the shared stream position is
    // unaffected by the mode read.
    auto modeReader = SectionReader(rest);
    ReadModeToken(modeReader, mode);
    functional->SetCalibMode(mode);
    return std::make_shared<CalibrationTransformatorLinear>(functional, physical);
}

ICalibrationTransformatorPtr CalibrationTextReader::DeserializeFromStringCorvane(std::istringstream& is) const
{
    const std::string prefix = SectionWord(is);
    if (!OneOf(prefix, {Prefix::CorvaneV1, Prefix::CorvaneV2, Prefix::Corvane})) {
        KVRA_THROW_WITH_STACKTRACE(std::runtime_error(
            "kvra::calibration::CalibrationTransformatorFactorySerialization::DeserializeFromStringCorvane: "
            "Calibration deserialization failed: invalid calibration constants prefix string. Expected one of "
            "'V1.0CCorvaneCalibrationConstants','V2.0CCorvaneCalibrationConstants',"
            "'V3.0CCorvaneCalibrationConstants', but read '" +
            prefix + "'."));
    }
    auto functional = std::make_shared<CalibrationConstantsFunctionalCorvane>();
    auto physical = std::make_shared<CalibrationConstantsPhysicalCorvane>();
    // For Corvane the functional constants come first and the physical constants parse what they
    // leave.
    ReadConstants(ReadRestOfLine(is), *functional, *physical);
    return m_factory->createTransformator(functional, physical);
}

ICalibrationTransformatorPtr CalibrationTextReader::DeserializeFromStringFTMS(std::istringstream& is) const
{
    const std::string prefix = SectionWord(is);
    if (!OneOf(prefix, {Prefix::ICRV1, Prefix::ICRV2, Prefix::ICR})) {
        KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(
            "CalibrationTransformatorFactorySerialization::DeserializeFromStringFTMS: Calibration deserialization "
            "failed: invalid calibration constants prefix string. Expected 'V1.0CICRCalibrationConstants', "
            "'V2.0CICRCalibrationConstants', or  'V3.0CICRCalibrationConstants', but found '" +
            prefix + "'."));
    }
    // The rest of the line is captured once and then parsed twice: once below to find the mode,
    // and once by the constants.
    const std::string rest = ReadRestOfLine(is);
    // The sixth number is the calibration mode: four functional tokens, then the physical size and mode.
    int mode = 0;
    {
        auto lookAhead = SectionReader(rest);
        // Five numbers are skipped, so the sixth is the mode; for example, in "a b c d n 5 ..."
        // the mode is 5.
        Skip<double, double, double, double, double>(lookAhead);
        lookAhead >> mode;
    }
    auto physical = std::make_shared<CalibrationConstantsPhysicalFTMS>();
    // Modes 0 and 4 select the FTMS04 constants and transformator, and modes 1 and 5 the FTMS1356
    // constants with the FTMS15 transformator. Modes 2, 3 and 6 raise their own errors, and any
    // other mode is reported as unknown. The transformators are built directly, not through
    // m_factory.
    switch (mode) {
    case 0:
    case 4: {
        auto functional = std::make_shared<CalibrationConstantsFunctionalFTMS04>();
        ReadConstants(rest, *functional, *physical);
        return std::make_shared<CalibrationTransformatorFTMS04>(functional, physical);
    }
    case 1:
    case 5: {
        auto functional = std::make_shared<CalibrationConstantsFunctionalFTMS1356>();
        ReadConstants(rest, *functional, *physical);
        return std::make_shared<CalibrationTransformatorFTMS15>(functional, physical);
    }
    case 2:
        KVRA_THROW_WITH_STACKTRACE(
            std::runtime_error("CalibrationTransformatorFactorySerialization::DeserializeFromStringFTMS: mode 2 not "
                               "supported."));
    case 3:
    case 6:
        KVRA_THROW_WITH_STACKTRACE(
            std::runtime_error("CalibrationTransformatorFactorySerialization::DeserializeFromStringFTMS: mode 3 or 6 "
                               "not supported."));
    default:
        break;
    }
    KVRA_THROW_WITH_STACKTRACE(
        std::runtime_error("CalibrationTransformatorFactorySerialization::DeserializeFromStringFTMS: unknown FTMS "
                           "operation mode: " +
                           std::to_string(mode)));
}

ICalibrationTransformatorPtr CalibrationTextReader::DeserializeFromStringHEVA(std::istringstream& is) const
{
    // The four accepted prefixes are built once; the prefix also decides which optional fields and
    // trailing blocks follow below.
    static const std::string V10 = Prefix::HEVAV1;
    static const std::string V20 = Prefix::HEVAV2;
    static const std::string V21 = Prefix::HEVAV21;
    static const std::string V30 = Prefix::HEVA;
    const std::string prefix = SectionWord(is);
    if (prefix != V10 && prefix != V20 && prefix != V21 && prefix != V30) {
        KVRA_THROW_WITH_STACKTRACE(std::runtime_error(
            "kvra::calibration::CalibrationTransformatorFactorySerialization::DeserializeFromStringHEVA: Invalid "
            "calibration string, ignoring. Was data written with newer software? Details: Version ID was not one of "
            "'V1.0CHEVACalibrationConstants', 'V2.0CHEVACalibrationConstants', 'V2.1CHEVACalibrationConstants', "
            "'V3.0CHEVACalibrationConstants'. "));
    }
    // The embedded TOF1 section comes right after the HEVA prefix and consumes its own prefix word
    // and constants from the same stream.
    const ICalibrationTransformatorPtr tof = DeserializeFromStringTOF(is);
    // One integer is read and dropped to keep the stream position.
    Skip<int>(is);
    const int minIndex = Read<int>(is);
    const int maxIndex = Read<int>(is);
    bool ignoreIndexBounds = false;
    // Only the V2.1 and V3.0 layouts carry the ignore-index-bounds flag; older texts leave it
    // false.
    if (prefix == V21 || prefix == V30) {
        is >> ignoreIndexBounds;
    }
    const double minCalibTime = Read<double>(is);
    const double maxCalibTime = Read<double>(is);
    const double hevaTime = Read<double>(is);
    const double correctionTime = Read<double>(is);
    const double calibrationParentMass = Read<double>(is);
    const double parentMass = Read<double>(is);
    const std::vector<double> hevaCoefficients = ReadVector(is);
    // A second list follows the HEVA coefficients; it is read only to move past it.
    ReadVector(is);
    Skip<int, int, int>(is);
    // Failbit stays set once any extraction fails, so this one test covers every read since the
    // HEVA prefix.
    if (!is) {
        KVRA_THROW_WITH_STACKTRACE(
            std::runtime_error("kvra::calibration::CalibrationTransformatorFactorySerialization::"
                               "DeserializeFromStringHEVA: While reading calibMode: " +
                               std::string(HevaFailure)));
    }
    // The trailing blocks depend on the version: V2.0 and V2.1 have an int, a list and two
    // doubles, V1.0 has four lists and an int, and V3.0 has none.
    if (prefix == V20 || prefix == V21) {
        Skip<int>(is);
        ReadVector(is);
        Skip<double, double>(is);
    } else if (prefix == V10) {
        for (int i = 0; i < 4; ++i) {
            ReadVector(is);
        }
        Skip<int>(is);
    }
    // Every version but V3.0 ends with a bool and an int, and this second stream check also covers
    // the version blocks above.
    if (prefix != V30) {
        Skip<bool, int>(is);
        if (!is) {
            KVRA_THROW_WITH_STACKTRACE(
                std::runtime_error("kvra::calibration::CalibrationTransformatorFactorySerialization::"
                                   "DeserializeFromStringHEVA: While reading iDummy: " +
                                   std::string(HevaFailure)));
        }
    }
    // Only the kept values go into the polynomial; the HEVA1 transformator pairs it with the TOF
    // transformator read above.
    auto polynomial = std::make_shared<CalibrationPolynomialHEVA1>();
    polynomial->SetHevaCoefficients(hevaCoefficients);
    polynomial->SetCalibrationParentMass(calibrationParentMass);
    polynomial->SetMinCalibTime(minCalibTime);
    polynomial->SetMaxCalibTime(maxCalibTime);
    polynomial->SetParentMass(parentMass);
    polynomial->SetHevaTime(hevaTime);
    polynomial->SetMinIndex(minIndex);
    polynomial->SetMaxIndex(maxIndex);
    polynomial->SetIgnoreIndexBounds(ignoreIndexBounds);
    polynomial->SetCorrectionTime(correctionTime);
    return std::make_shared<CalibrationTransformatorHEVA1>(polynomial, tof);
}

ICalibrationTransformatorPtr CalibrationTextReader::DeserializeFromStringHEVA2(std::istringstream& is) const
{
    // HEVA2 has a single accepted prefix; the lambda throws the shared HEVA message for each check
    // that fails below.
    static const std::string V10 = Prefix::Heva2;
    const auto failure = [] {
        KVRA_THROW_WITH_STACKTRACE(std::runtime_error(
            "CalibrationTransformatorFactorySerialization::DeserializeFromStringHEVA2: " + std::string(HevaFailure)));
    };
    if (SectionWord(is) != V10) {
        failure();
    }
    // The embedded TOF section is read with the setter-based reader, which accepts a fractional
    // calibration mode.
    const ICalibrationTransformatorPtr tof = DeserializeFromStringTOFModifiedStream(is);
    auto polynomial = std::make_shared<CalibrationPolynomialHEVA2>();
    // The parent polynomial count is read before the polynomials; a failed read leaves 0.
    const int count = Read<int>(is);
    // The count is the text's: one the rest of it cannot hold (each polynomial takes at least its prefix word) is
    // its fault, found before anything is sized.
    if (!LeftCanHold(is, count, std::char_traits<char>::length(Prefix::CalibPolynomial))) {
        failure();
    }
    ICalibrationPolynomialHEVA2::Polynomials parents;
    // Space is reserved only after LeftCanHold has accepted the count.
    parents.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        parents.push_back(DeserializePolynomialSimple(is));
    }
    polynomial->SetParentPolynomials(parents);
    // After the parents, the text holds the global polynomial, the VC0 list, the interpolation
    // mode, an int that is dropped, the HEVA time and the correction time.
    polynomial->SetGlobalPolynomial(DeserializePolynomialSimple(is));
    polynomial->SetVC0Coefficients(ReadVector(is));
    polynomial->SetInterpolationMode(Read<int>(is));
    Skip<int>(is);
    polynomial->SetHevaTime(Read<double>(is));
    polynomial->SetCorrectionTime(Read<double>(is));
    // The one parent mass the text holds is the spectrum's: the polynomial's own parent mass, which a spectrum
    // sets together with the measured one (setCurrentParentMass), is that value too.
    const double parentMass = Read<double>(is);
    polynomial->SetMeasuredParentMass(parentMass);
    polynomial->SetParentMass(parentMass);
    // Two further simple polynomials follow the parent mass; they are read only to move past them.
    DeserializePolynomialSimple(is);
    DeserializePolynomialSimple(is);
    polynomial->SetMinIndex(Read<int>(is));
    polynomial->SetMaxIndex(Read<int>(is));
    polynomial->SetIgnoreIndexBounds(Read<bool>(is));
    // Two integers are read and dropped before the calibration mode.
    Skip<int, int>(is);
    const int calibMode = Read<int>(is);
    // One test after the last read covers every extraction in the section, because failbit stays
    // set.
    if (!is) {
        failure();
    }
    const auto result = std::make_shared<CalibrationTransformatorHEVA2>(polynomial, tof);
    // The HEVA2 and measured global polynomials interpolated for the parent mass are written into the text again;
    // an infinite or undefined number there (parents that cannot be interpolated) could never be read back, and
    // gives no usable masses.
    const auto prepared = std::dynamic_pointer_cast<ICalibrationPolynomialHEVA2>(result->GetPolynomial());
    for (const auto& derived : {prepared->GetHeva2Polynomial(), prepared->GetMeasuredGlobalPolynomial()}) {
        std::vector<double> numbers = derived->GetCoefficients();
        numbers.insert(numbers.end(), {derived->GetParentMass(), derived->GetMinArg(), derived->GetMaxArg()});
        if (!AllFinite(numbers)) {
            KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(
                "CalibrationTransformatorFactorySerialization::DeserializeFromStringHEVA2: Invalid calibration "
                "serialization: the HEVA2 values give an interpolated polynomial that is not finite."));
        }
    }
    // The mode is applied only after the finiteness checks, to the transformator that is returned.
    result->SetCalibMode(calibMode);
    return result;
}

ICalibrationTransformatorPtr CalibrationTextReader::DeserializeFromStringPSD(std::istringstream& is) const
{
    static const std::string V10 = Prefix::PSDV1;
    static const std::string V20 = Prefix::PSDV2;
    static const std::string V30 = Prefix::PSD;
    // Three prefix versions are accepted, and the prefix decides which trailing blocks are read
    // below.
    const std::string prefix = SectionWord(is);
    if (prefix != V10 && prefix != V20 && prefix != V30) {
        KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(
            "CalibrationTransformatorFactorySerialization::DeserializeFromStringPSD: Calibration deserialization "
            "failed: invalid calibration constants prefix string: Expected '" +
            V10 + "', '" + V20 + "', or '" + V30 + "', but found " + prefix + "' instead."));
    }
    // The embedded TOF1 section is read first; only its constants are used when the result is
    // built.
    const ICalibrationTransformatorPtr tof = DeserializeFromStringTOF(is);
    // After the TOF section come the PSD type, the two voltages, the parent and calibration
    // masses, and the argument range.
    const int psdType = Read<int>(is);
    const double uRefFull = Read<double>(is);
    const double uSegment = Read<double>(is);
    const double parentMass = Read<double>(is);
    const double calibrationMass = Read<double>(is);
    const double minArg = Read<double>(is);
    const double maxArg = Read<double>(is);
    // Two lists are read and dropped before the SPC and OCP lists that the polynomial keeps.
    ReadVector(is);
    ReadVector(is);
    const std::vector<double> spc = ReadVector(is);
    const std::vector<double> ocp = ReadVector(is);
    // V1.0 has one extra int, checked at once; V2.0 has an int, a list and two doubles; V3.0 has
    // none. Every version but V3.0 then ends with a bool and an int.
    if (prefix == V10) {
        Skip<int>(is);
        if (!is) {
            KVRA_THROW_WITH_STACKTRACE(
                std::invalid_argument("CalibrationTransformatorFactorySerialization::DeserializeFromStringPSD: "
                                      "Unexpected calibration extension block, ignoring. Was data written with newer "
                                      "software?"));
        }
    } else if (prefix == V20) {
        Skip<int>(is);
        ReadVector(is);
        Skip<double, double>(is);
    }
    if (prefix != V30) {
        Skip<bool, int>(is);
        if (!is) {
            KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(
                "CalibrationTransformatorFactorySerialization::DeserializeFromStringPSD: Invalid calibration string, "
                "ignoring. Was data written with newer software? Expected an int value here..."));
        }
    }
    // Type 1 gets its own error; any other type that is not the DRIM mode is reported as unknown.
    if (psdType == 1) {
        KVRA_THROW_WITH_STACKTRACE(
            std::invalid_argument("CalibrationTransformatorFactorySerialization::DeserializeFromStringPSD: psd classic "
                                  "mode is no longer supported."));
    }
    if (psdType != CalibrationPolynomialPSDDRIM::DRIMMode) {
        KVRA_THROW_WITH_STACKTRACE(
            std::invalid_argument("CalibrationTransformatorFactorySerialization::DeserializeFromStringPSD: Invalid "
                                  "calibration serialization: Unknown psd type."));
    }
    // The constructor takes the two lists first and then the scalars in text order.
    auto polynomial = std::make_shared<CalibrationPolynomialPSDDRIM>(spc, ocp, uRefFull, uSegment, parentMass,
                                                                     calibrationMass, minArg, maxArg);
    // The coefficients derived from these values are written into the text again; an infinite or undefined one
    // (calibration mass 0, a negative segment voltage) could never be read back, and gives no usable masses.
    const std::vector<double> derived = polynomial->GetCoefficients();
    if (!AllFinite(derived)) {
        KVRA_THROW_WITH_STACKTRACE(
            std::invalid_argument("CalibrationTransformatorFactorySerialization::DeserializeFromStringPSD: Invalid "
                                  "calibration serialization: the PSD values give coefficients that are not finite."));
    }
    // The lists are written again with 16 significant digits: a number so close to the largest double that its
    // 16-digit form lies beyond it could not be read back either.
    for (const auto* list : {&derived, &spc, &ocp}) {
        if (!std::all_of(list->begin(), list->end(), [](double c) { return ReadsBackWith16Digits(c); })) {
            KVRA_THROW_WITH_STACKTRACE(std::invalid_argument(
                "CalibrationTransformatorFactorySerialization::DeserializeFromStringPSD: Invalid calibration "
                "serialization: the PSD coefficients are too large for the text form."));
        }
    }
    // The result is built through m_factory from the TOF section's constants and the PSD
    // polynomial, so the TOF transformator itself is not part of the returned chain.
    return m_factory->createTransformator(tof->GetFunctionalConstants(), tof->GetPhysicalConstants(), polynomial);
}

}  // namespace kvra::calibration::Transformation
