// Entering parameter values into the working parameter table of the KORIN output layer.

#include "qadokorin/KorinNames.h"
#include "qadokorin/KorinUtil.h"

#include "korinio/TarvelIoTOF.h"
#include "qadodef/QADOException.h"
#include "qadodef/QADOLog.h"

#include <locale>
#include <sstream>

namespace KVRA::QADO::KORIN {

namespace {

// Every Store call passes this set number as its first argument.
constexpr int kParameterSet = 1;

template <class T>
[[noreturn]] void ThrowNotSaved(const std::string& name, const T& value)
{
    std::ostringstream message;
    // The classic locale writes a double with '.' and no digit grouping, whatever the global
    // locale is.
    message.imbue(std::locale::classic());
    message << "The parameter " << name << ", value = " << value << " cannot be saved";
    throw CQADOContentException(18, __FILE__, __LINE__, message.str());
}

int Store(KORINIO::CTarvelIoTOF& io, int index, const std::string& name, double value)
{
    // A result of zero means stored; each caller below treats any other value as a failure.
    return io.storeParD(kParameterSet, index, name.c_str(), value);
}

int Store(KORINIO::CTarvelIoTOF& io, int index, const std::string& name, const std::string& value)
{
    return io.storeParS(kParameterSet, index, name.c_str(), value.c_str());
}

}  // namespace

void CKOrinUtil::StoreDoubleParameters(KORINIO::CTarvelIoTOF& io, const std::map<std::string, double>& values)
{
    // The first value that fails raises; values stored before it in the map's name order stay
    // stored.
    for (const auto& [name, value] : values) {
        if (Store(io, 0, name, value) != 0) {
            ThrowNotSaved(name, value);
        }
    }
}

void CKOrinUtil::StoreStringParameters(KORINIO::CTarvelIoTOF& io, const std::map<std::string, std::string>& values)
{
    for (const auto& [name, value] : values) {
        // A failed store of CurrSpecFile is let through; any other name that fails raises.
        if (Store(io, 0, name, value) != 0 && name != Par::CurrSpecFile) {
            ThrowNotSaved(name, value);
        }
    }
}

void CKOrinUtil::StoreDoubleVectorParameters(KORINIO::CTarvelIoTOF& io,
                                             const std::map<std::string, std::vector<double>>& values)
{
    for (const auto& [name, vector] : values) {
        for (std::size_t i = 0; i < vector.size(); ++i) {
            // Elements are stored at their own index, 0 to size-1; the first that fails raises,
            // with the earlier ones already stored.
            if (Store(io, static_cast<int>(i), name, vector[i]) != 0) {
                ThrowNotSaved(name, vector[i]);
            }
        }
    }
}

void CKOrinUtil::StoreStringVectorParameters(KORINIO::CTarvelIoTOF& io,
                                             const std::map<std::string, std::vector<std::string>>& values)
{
    for (const auto& [name, vector] : values) {
        for (std::size_t i = 0; i < vector.size(); ++i) {
            if (Store(io, static_cast<int>(i), name, vector[i]) != 0) {
                ThrowNotSaved(name, vector[i]);
            }
        }
    }
}

void CKOrinUtil::StoreParameterTexts(KORINIO::CTarvelIoTOF& io, const ParameterMap& texts)
{
    // Results are not checked here; a failed store of a text passes silently.
    for (const auto& [name, text] : texts) {
        StoreParameterText(io, name, text);
    }
}

int CKOrinUtil::StoreParameterText(KORINIO::CTarvelIoTOF& io, const std::string& name, const std::string& text)
{
    std::istringstream tokens(text);
    tokens.exceptions(std::ios::badbit);  // out of memory raises, never passes for the end of the values
    std::string token;
    tokens >> token;
    // An array text is recognised by a first word holding "..". For "(0..2) 1.5 2 3", the values
    // "1.5", "2" and "3" are stored at indexes 0 to 2 as strings. The loop stops at the first
    // nonzero result and answers it; an array with no values answers 0.
    if (token.find("..") != std::string::npos) {
        int result = 0;
        for (int i = 0; result == 0 && tokens >> token; ++i) {
            result = Store(io, i, name, token);
        }
        return result;
    }
    std::string value;
    // Any other text, an empty one included, is stored whole at index 0 after StripAngleBrackets,
    // not just its first word.
    StripAngleBrackets(value, text);
    return Store(io, 0, name, value);
}

void CKOrinUtil::StoreCalibrationText(KORINIO::CTarvelIoTOF& io, const std::string& text)
{
    // Flush calls this before the constants, so a failure here raises before any constant is
    // stored.
    if (Store(io, 0, Par::VLQCal, text) != 0) {
        throw CQADOCalibrationException(65, __FILE__, __LINE__,
                                        "Cannot store calibration constants as string in mpar, mpars file", 5);
    }
}

bool CKOrinUtil::StoreLinearCalib(KORINIO::CTarvelIoTOF& io, const double constants[2], int count, bool processed)
{
    // A count of -1 logs a warning; any other count below 1 answers false without a log. In Flush
    // either case raises a calibration exception.
    if (count == -1) {
        QADOLog::LogException(CQADOContentException(68, __FILE__, __LINE__, " number of data points not defined"),
                              kQADOLogWarning);
        return false;
    }
    if (count < 1) {
        return false;
    }
    const double first = constants[0];
    // The range runs from the first point to the last: c0 = 100, c1 = 0.5 and 5 points give ML1 =
    // 100 and ML2 = 102.
    const double last = first + (count - 1) * constants[1];
    bool stored = Store(io, 0, Par::ML1, first) == 0;
    // The Store call comes before `&&`, so each value is still tried after an earlier failure; any
    // failure makes the answer false.
    stored = Store(io, 0, Par::ML2, last) == 0 && stored;
    if (!processed) {
        stored = Store(io, 0, Par::ML1_raw, first) == 0 && stored;
        stored = Store(io, 0, Par::ML2_raw, last) == 0 && stored;
    }
    return stored;
}

bool CKOrinUtil::StoreTOFCalib(KORINIO::CTarvelIoTOF& io, const double constants[5], bool processed)
{
    bool stored = true;
    // constants[0] to constants[4] go to DELAY, DW, ML2, ML1 and ML3 in that order. The raw copies
    // take constants[2] to constants[4], so ML2_raw gets constants[2] and ML1_raw gets
    // constants[3].
    const std::string* names[] = {&Par::DELAY, &Par::DW, &Par::ML2, &Par::ML1, &Par::ML3};
    for (int i = 0; i < 5; ++i) {
        stored = Store(io, 0, *names[i], constants[i]) == 0 && stored;
    }
    if (!processed) {
        const std::string* rawNames[] = {&Par::ML2_raw, &Par::ML1_raw, &Par::ML3_raw};
        for (int i = 0; i < 3; ++i) {
            stored = Store(io, 0, *rawNames[i], constants[i + 2]) == 0 && stored;
        }
    }
    return stored;
}

}  // namespace KVRA::QADO::KORIN
