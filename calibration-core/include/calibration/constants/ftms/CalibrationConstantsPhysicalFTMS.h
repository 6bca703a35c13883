#pragma once
// FTMS axis: the frequency band covered by the points, their number, the calibration mode and the FTMS raw mode.
// The linear view raw = a0 + a1 * index falls from the top of the band at index 0; raw mode 1 leaves freq low out
// of the raw scale (it counts as 0).

#include <string>

#include "calibration/Cloneable.h"
#include "calibration/ICalibrationConstantsPhysical.h"
#include "calibration/ICalibrationSerializationConstants.h"

namespace kvra::calibration::Constants {

class CalibrationConstantsPhysicalFTMS
    : public CloneableAs<CalibrationConstantsPhysicalFTMS, ICalibrationConstantsPhysicalFTMS,
                         ICalibrationConstantsPhysicalLinear, ICalibrationSerializationConstants,
                         ICalibrationDeserializationConstants> {
public:
    /// Every field 0.
    CalibrationConstantsPhysicalFTMS() = default;
    CalibrationConstantsPhysicalFTMS(const CalibrationConstantsPhysicalFTMS&) = default;
    CalibrationConstantsPhysicalFTMS& operator=(const CalibrationConstantsPhysicalFTMS&) = default;

    /// Any FTMS face: freq low and width by the closeness test, size and both modes exactly.
    bool IsEqual(ICalibrationConstantsPhysicalPtr other) const override;
    /// freq low = the smaller of the two.
    void AdjustRawRange(double rawStart, double rawEnd) override;
    /// Moves freq low so that index i shows the former raw value of index i + offset; raw mode 0 afterwards
    /// (modes 0, 1, 3 to 6). An unknown calibration mode raises std::invalid_argument and changes nothing.
    void AssimilateIndexOffset(double indexOffset) override;
    /// Five lines; a1 is computed before a0, so an unknown mode raises the GetA1 error.
    std::string ToString() const override;

    /// W + L (modes 0, 1, 3 to 6), 0 (mode 2); other modes raise std::invalid_argument.
    double GetA0() const override;
    /// -W / (N - 1) (modes 0, 1, 3), -W / N (4, 5, 6), 1 (mode 2); other modes raise std::invalid_argument.
    double GetA1() const override;

    int GetCalibMode() const override { return m_calibMode; }
    void SetCalibMode(const int& mode) override { m_calibMode = mode; }
    int GetFTMSRawMode() const override { return m_ftmsRawMode; }
    void SetFTMSRawMode(const int& mode) override { m_ftmsRawMode = mode; }
    double GetFreqLow() const override { return m_freqLow; }
    void SetFreqLow(const double& freqLow) override { m_freqLow = freqLow; }
    double GetFreqWidth() const override { return m_freqWidth; }
    void SetFreqWidth(const double& freqWidth) override { m_freqWidth = freqWidth; }
    int GetSize() const override { return m_size; }
    void SetSize(const int& size) override { m_size = size; }

    /// Appends "size calibMode rawMode freqLow freqWidth " (18 digits).
    void SerializeConstantsToString(std::string& text) const override;
    /// Reads three ints and two doubles; returns the rest of the first line.
    std::string DeserializeConstantsFromString(std::string text) override;

private:
    /// L: 0 with raw mode 1, else freq low.
    double EffectiveFreqLow() const;

    int m_calibMode = 0;
    int m_ftmsRawMode = 0;
    double m_freqLow = 0.0;
    double m_freqWidth = 0.0;
    int m_size = 0;
};

}  // namespace kvra::calibration::Constants
