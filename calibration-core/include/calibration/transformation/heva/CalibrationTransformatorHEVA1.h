#pragma once
// The first-generation HEVA fragment transformator: m = F(t - t_c), F the HEVA1 polynomial (prepared for the
// spectrum's parent mass) in the square root of its argument, built as CFunction strategy 6. Index and flight-time
// conversions, constants and the index offset belong to a private clone of a TOF base transformator.
//
// MassToRaw inverts F on a search interval derived from the polynomial's index range. With the polynomial's
// IgnoreIndexBounds flag set it widens that interval as needed; widened bounds stay in the object. Concurrent calls
// widen a local copy and publish only outward, under a small lock, so every call sees a consistent pair.

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "calibration/CalibrationIdentity.h"
#include "calibration/Cloneable.h"
#include "calibration/ICalibrationSerializationTransformators.h"
#include "calibration/transformation/heva/HevaTransformatorCommon.h"
#include "math/CFunction.h"

namespace kvra::calibration::Transformation {

class CalibrationTransformatorHEVA1
    : public CloneableAs<CalibrationTransformatorHEVA1, HevaTransformatorCommon,
                         ICalibrationSerializationTransformators> {
public:
    /// Clones `base`, then SetPolynomial(polynomial). A null or non-HEVA1 polynomial, or a null base, raises
    /// std::invalid_argument.
    CalibrationTransformatorHEVA1(ICalibrationPolynomialHEVA1Ptr polynomial, ICalibrationTransformatorPtr base);
    /// Clones the base and the polynomial (not prepared again) and copies F, mode, reference time and bounds.
    CalibrationTransformatorHEVA1(const CalibrationTransformatorHEVA1& other);
    CalibrationTransformatorHEVA1& operator=(const CalibrationTransformatorHEVA1&) = delete;
    ~CalibrationTransformatorHEVA1() override;

    // ICalibrationTransformatorHEVA
    ICalibrationPolynomialHEVAPtr GetPolynomial() const override { return m_polynomial; }
    /// Stores a prepared clone and rebuilds F and the search bounds. A null or non-HEVA1 polynomial raises
    /// std::invalid_argument and changes nothing.
    void SetPolynomial(const ICalibrationPolynomialHEVAPtr& polynomial) override;
    void setCurrentParentMass(double parentMass, double referenceTime) override;
    double getCurrentParentMass() const override;
    double getCurrentReferenceTime() const override;
    void setInterpolationMode(int mode) override;
    int getInterpolationMode() const override;

    /// The current search interval of MassToRaw (the argument of F, not the flight time).
    std::pair<double, double> GetSearchBounds() const;

    // ICalibrationTransformator
    int GetCalibrationStrategy() const override { return CalibrationStrategyHEVA1; }
    ICalibrationConstantsFunctionalPtr GetFunctionalConstants() const override
    {
        return Base()->GetFunctionalConstants();
    }
    void SetFunctionalConstants(const ICalibrationConstantsFunctionalPtr& c) override
    {
        Base()->SetFunctionalConstants(c);
    }
    void SetMeasurementModeInfo(const IMeasurementModeInfoPtr& info) override;
    int GetCalibMode() const override { return m_calibMode; }
    void SetCalibMode(const int& mode) override { m_calibMode = mode; }
    using HevaTransformatorCommon::MassToRaw;
    using HevaTransformatorCommon::RawToMass;
    double MassToRaw(double mass) const override;
    double RawToMass(double raw) const override;
    /// "CalibrationTransformatorHEVA1[ " prefix, the base's dump, the polynomial's dump, "] ".
    std::string ToString() const override;

    // ICalibrationSerializationTransformators
    /// The 104-byte HEVA1 block, then the HEVA coefficients as doubles; little-endian.
    void SerializeToBlob(std::vector<unsigned char>& blob) const override;
    unsigned short GetSerializationTypeId() const override { return CalibrationTypeIdHEVA1; }
    void SerializeToString(std::string& text) const override;
    std::string GetStringPrefix() const override { return "V3.0CHEVACalibrationConstants"; }
    /// Own prefix, the base's prefix and constants, the polynomial's text.
    void SerializeDataToString(std::string& text) const override;

private:
    void InitData();

    ICalibrationPolynomialHEVA1Ptr m_polynomial;
    math::CFunction m_function;
    int m_calibMode = 0;
    double m_referenceTime = 0.0;
    mutable std::mutex m_boundsLock;
    mutable double m_lowerBound = 0.0;
    mutable double m_upperBound = 0.0;
};

}  // namespace kvra::calibration::Transformation
