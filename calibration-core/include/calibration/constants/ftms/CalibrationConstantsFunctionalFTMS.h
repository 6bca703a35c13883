#pragma once
// FTMS functional constants. FTMS04 (calibration modes 0 and 4): f = c0 + c1 / m, c0 = -beta, c1 = freq high.
// FTMS1356 (modes 1, 3, 5, 6): f = c0 + c1 / m + c2 / (m * m), c0 = beta, c1 = freq high, c2 = alpha; modes 3 and 6
// set the quadratic flag. Both carry an FTMS raw mode. Their text section holds alpha, beta, freq high and the flag;
// the reader takes the calibration and raw mode from the physical section that follows on the same line.

#include <string>

#include "calibration/Cloneable.h"
#include "calibration/ICalibrationSerializationConstants.h"
#include "calibration/constants/FunctionalConstantsHolders.h"

namespace kvra::calibration::Constants {

class CalibrationConstantsFunctionalFTMS04
    : public CloneableAs<CalibrationConstantsFunctionalFTMS04, ICalibrationConstantsFunctionalFTMS04,
                         ICalibrationSerializationConstants, ICalibrationDeserializationConstants,
                         LinearFunctionalConstants> {
public:
    /// c0 0, c1 1, raw mode 0, calibration mode 0.
    CalibrationConstantsFunctionalFTMS04() = default;
    CalibrationConstantsFunctionalFTMS04(double beta, double freqHigh);
    /// The mode is stored unchecked.
    CalibrationConstantsFunctionalFTMS04(double beta, double freqHigh, int calibMode);
    CalibrationConstantsFunctionalFTMS04(const CalibrationConstantsFunctionalFTMS04&) = default;
    CalibrationConstantsFunctionalFTMS04& operator=(const CalibrationConstantsFunctionalFTMS04&) = default;

    int GetCalibMode() const override { return m_calibMode; }
    /// 0 or 4; any other mode raises std::invalid_argument and keeps the mode.
    void SetCalibMode(const int& mode) override;
    bool IsEqual(ICalibrationConstantsFunctionalPtr other) const override;
    int GetCalibrationStrategy() const override { return CalibrationStrategyFTMS; }
    /// Raw mode 0; the offset is not used.
    void AssimilateIndexOffset(double) override { m_ftmsRawMode = 0; }
    std::string ToString() const override;

    int GetFTMSRawMode() const override { return m_ftmsRawMode; }
    void SetFTMSRawMode(const int& mode) override { m_ftmsRawMode = mode; }
    bool GetAlternateTypeFlag() const override { return false; }
    double GetBeta() const override { return c0 * -1.0; }
    void SetBeta(const double& beta) override { c0 = beta * -1.0; }
    double GetFreqHigh() const override { return c1; }
    void SetFreqHigh(const double& freqHigh) override { c1 = freqHigh; }

    /// Appends "0 beta freqHigh 0 " (18 digits).
    void SerializeConstantsToString(std::string& text) const override;
    std::string DeserializeConstantsFromString(std::string text) override;

private:
    int m_ftmsRawMode = 0;
    int m_calibMode = 0;
};

class CalibrationConstantsFunctionalFTMS1356
    : public CloneableAs<CalibrationConstantsFunctionalFTMS1356, ICalibrationConstantsFunctionalFTMS1356,
                         ICalibrationSerializationConstants, ICalibrationDeserializationConstants,
                         QuadraticFunctionalConstants> {
public:
    /// c0 0, c1 1, c2 0, flag false, raw mode 0, calibration mode 1.
    CalibrationConstantsFunctionalFTMS1356();
    /// The mode must be 1, 3, 5 or 6 (else std::invalid_argument); the flag is set for 3 and 6.
    CalibrationConstantsFunctionalFTMS1356(double alpha, double beta, double freqHigh, int calibMode);
    CalibrationConstantsFunctionalFTMS1356(const CalibrationConstantsFunctionalFTMS1356&) = default;
    CalibrationConstantsFunctionalFTMS1356& operator=(const CalibrationConstantsFunctionalFTMS1356&) = default;

    int GetCalibMode() const override { return m_calibMode; }
    /// 1, 3, 5 or 6; any other mode raises std::invalid_argument and keeps the mode. The flag is not changed.
    void SetCalibMode(const int& mode) override;
    bool IsEqual(ICalibrationConstantsFunctionalPtr other) const override;
    int GetCalibrationStrategy() const override { return CalibrationStrategyFTMS; }
    /// Raw mode 0; the offset is not used.
    void AssimilateIndexOffset(double) override { m_ftmsRawMode = 0; }
    std::string ToString() const override;

    int GetFTMSRawMode() const override { return m_ftmsRawMode; }
    void SetFTMSRawMode(const int& mode) override { m_ftmsRawMode = mode; }
    bool GetAlternateTypeFlag() const override { return false; }
    double GetAlpha() const override { return c2; }
    void SetAlpha(const double& alpha) override { c2 = alpha; }
    double GetBeta() const override { return c0; }
    void SetBeta(const double& beta) override { c0 = beta; }
    double GetFreqHigh() const override { return c1; }
    void SetFreqHigh(const double& freqHigh) override { c1 = freqHigh; }
    void SetQuadraticFlag(bool flag) override { QuadraticFunctionalConstants::SetQuadraticFlag(flag); }

    /// Appends "alpha beta freqHigh flag " at 6 significant digits.
    void SerializeConstantsToString(std::string& text) const override;
    std::string DeserializeConstantsFromString(std::string text) override;

private:
    int m_ftmsRawMode = 0;
    int m_calibMode = 1;
};

}  // namespace kvra::calibration::Constants
