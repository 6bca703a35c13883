#pragma once
// FTMS transformators: frequency-grid index <-> frequency (raw) <-> m/z. Index 0 is the top of the band, the grid
// descends by a1 per index, every index entering or leaving a conversion is clamped into [0, N - 1].
// CalibrationTransformatorFTMS04 (calibration modes 0 and 4): f = (1 / m) * c1 + c0.
// CalibrationTransformatorFTMS15 (modes 1 and 5): f = c0 + c1 / m + c2 / m^2, inverted by the quadratic-tilt solver.
// Both write the 56-byte legacy FTMS block (type id 257) and the "V3.0CICRCalibrationConstants" text record.

#include <memory>
#include <string>
#include <vector>

#include "calibration/ICalibrationTransformatorFTMS.h"
#include "calibration/legacycalibration/serialization/CalibrationBlocks.h"
#include "calibration/transformation/Transformator.h"
#include "calibration/transformation/policies/FTMSPolicies.h"
#include "calibration/transformation/policies/RawIndexPolicies.h"
#include "calibration/transformation/policies/RawMassPolicies.h"

namespace kvra::calibration {

namespace Transformation {

using FTMSIndexPolicy = IndexCheck<RILinear, FTMSIndexChecker>;

/// What both FTMS transformators share: the FTMS face, identity, legacy block.
template <class Derived, class RawMassPolicy, class Face>
class CalibrationTransformatorFTMSBase
    : public Transformator<Derived, RawMassPolicy, FTMSIndexPolicy, ConstantsSettingAdjustForFTMS>,
      public virtual Face {
    using Base = Transformator<Derived, RawMassPolicy, FTMSIndexPolicy, ConstantsSettingAdjustForFTMS>;

public:
    int GetFTMSMode() const override { return FunctionalFTMS("GetFTMSMode").GetFTMSRawMode(); }
    void SetFTMSMode(const int& mode) override { FunctionalFTMS("SetFTMSMode").SetFTMSRawMode(mode); }

    /// 258 when the functional constants set their alternate-type flag, else 257.
    unsigned short GetSerializationTypeId() const override;
    std::string GetStringPrefix() const override { return Prefix::ICR; }
    /// One 56-byte FTMS block (PXVConversionUtil::MapPXV2TQF); the type id is not written.
    void SerializeToBlob(std::vector<unsigned char>& blob) const override;

protected:
    using Base::Base;
    CalibrationTransformatorFTMSBase(const CalibrationTransformatorFTMSBase&) = default;

    ICalibrationConstantsFunctionalFTMS& FunctionalFTMS(const char* operation) const;
};

class CalibrationTransformatorFTMS04
    : public CalibrationTransformatorFTMSBase<CalibrationTransformatorFTMS04, RMReciprocal<RMLinear<NoSquareRoot>>,
                                              ICalibrationTransformatorFTMS> {
public:
    CalibrationTransformatorFTMS04(ICalibrationConstantsFunctionalFTMS04Ptr functional,
                                   ICalibrationConstantsPhysicalFTMSPtr physical);
    CalibrationTransformatorFTMS04(const CalibrationTransformatorFTMS04&) = default;

    /// Functional constants that are not FTMS04 constants raise std::runtime_error.
    void SerializeToBlob(std::vector<unsigned char>& blob) const override;
    /// "<prefix> <functional><physical>" twice, then one blank.
    void SerializeDataToString(std::string& text) const override;
    std::string ToString() const override;
};

class CalibrationTransformatorFTMS15
    : public CalibrationTransformatorFTMSBase<CalibrationTransformatorFTMS15, RMReciprocal<RMQuadraticTilt>,
                                              ICalibrationTransformatorFTMSQuadratic> {
public:
    CalibrationTransformatorFTMS15(ICalibrationConstantsFunctionalPtr functional,
                                   ICalibrationConstantsPhysicalPtr physical);
    /// Recomputes every cache from the source's constants; the quadratic flag is copied.
    CalibrationTransformatorFTMS15(const CalibrationTransformatorFTMS15&) = default;

    bool GetQuadraticFlag() const override { return m_quadraticFlag; }
    void SetQuadraticFlag(const bool& flag) override { m_quadraticFlag = flag; }

    /// One line: the prefix and c2, c0, c1, the constants' quadratic-computation flag (0/1), size, calibration mode,
    /// FTMS raw mode, freq low, freq width (18 digits), each followed by a blank, then one more blank.
    void SerializeDataToString(std::string& text) const override;
    std::string ToString() const override;

private:
    bool m_quadraticFlag = false;
};

}  // namespace Transformation

}  // namespace kvra::calibration
