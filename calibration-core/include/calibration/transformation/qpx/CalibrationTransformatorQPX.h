#pragma once
// The QPX correction decorator: lays a mass correction F over an inner transformator. The inner transformator's
// masses are "masses", this decorator's are "precise masses": mass = F(precise mass). Conversions that end in a
// mass invert F after the inner conversion; conversions that start from a mass apply F before it; index/raw
// conversions, constants and calibration mode go to the inner transformator unchanged.
//
// F is CFunction strategy 9 over the polynomial's mass range [lo, hi]: G(m) = m + P(m) inside, and outside the
// correction of the nearer range end fading with a Gaussian of weight w. The inner transformator is shared, not
// cloned (the chain utilities rely on it); the polynomial is a private clone.
//
// Vector forms of the four precise-mass operations are shared out among the threads of a loop for every length
// (Functors::detail::ParallelFor; serially on a thread of another loop). A failed element keeps its previous value,
// the others are converted, and one std::logic_error is raised after the loop.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "calibration/Cloneable.h"
#include "calibration/ICalibrationSerializationTransformators.h"
#include "calibration/transformation/TransformatorDecoratorBase.h"
#include "calibration/transformation/qpx/ICalibrationTransformatorQPX.h"

namespace kvra::math {
class CFunction;
}

namespace kvra::calibration::Transformation {

class CalibrationTransformatorQPX
    : public CloneableAs<CalibrationTransformatorQPX, ICalibrationTransformatorQPX,
                         TransformatorDecoratorBase> {
public:
    /// Shares `inner`, enabled, factor 1.0, then SetPolynomial(polynomial).
    CalibrationTransformatorQPX(ICalibrationTransformatorPtr inner, ICalibrationPolynomialQPXPtr polynomial);
    /// Over a new default linear transformator (the legacy QPX block's form).
    explicit CalibrationTransformatorQPX(ICalibrationPolynomialQPXPtr polynomial);
    /// Clones the source's inner transformator and polynomial and builds the correction anew.
    CalibrationTransformatorQPX(const CalibrationTransformatorQPX& other);
    CalibrationTransformatorQPX& operator=(const CalibrationTransformatorQPX&) = delete;
    ~CalibrationTransformatorQPX() override;

    // ICalibrationTransformatorQPX
    ICalibrationPolynomialQPXPtr GetPolynomial() const override;
    /// Stores a clone and builds F from its coefficients; a polynomial without coefficients removes the
    /// correction. A mass range that is not ordered (minMass > maxMass, or NaN) raises std::invalid_argument and
    /// changes nothing.
    void SetPolynomial(const ICalibrationPolynomialQPXPtr& polynomial) override;
    bool IsEnabled() const override { return m_enabled; }
    void SetEnabled(const bool& enabled) override { m_enabled = enabled; }
    double GetFactor() const override { return m_factor; }
    void SetFactor(const double& factor) override { m_factor = factor; }
    double PreciseMassToMass(double preciseMass) const override;
    double MassToPreciseMass(double mass) const override;
    void PreciseMassesToMasses(const std::vector<double>& source, std::vector<double>& destination) const override;
    void MassesToPreciseMasses(const std::vector<double>& source, std::vector<double>& destination) const override;
    void PreciseMassesToMasses(std::vector<double>& values) const;
    void MassesToPreciseMasses(std::vector<double>& values) const;

    // ICalibrationTransformator (slots not listed here go to the inner transformator unchanged)
    int GetCalibMode() const override { return TransformatorDecoratorBase::GetCalibMode(); }
    void SetCalibMode(const int& mode) override { TransformatorDecoratorBase::SetCalibMode(mode); }
    /// A QPX decorator with an equal inner transformator and an equal polynomial (enabled flag and factor aside).
    bool IsEqual(ICalibrationTransformatorPtr other) const override;

    void MassToRaw(std::vector<double>& values) const override;
    void MassToRaw(const std::vector<double>& source, std::vector<double>& destination) const override;
    double MassToRaw(double mass) const override;
    void RawToMass(std::vector<double>& values) const override;
    void RawToMass(const std::vector<double>& source, std::vector<double>& destination) const override;
    double RawToMass(double raw) const override;
    void MassToIndex(const std::vector<double>& source, std::vector<int>& destination) const override;
    int MassToIndex(double mass) const override;
    void MassToDIndex(std::vector<double>& values) const override;
    void MassToDIndex(const std::vector<double>& source, std::vector<double>& destination) const override;
    double MassToDIndex(double mass) const override;
    void DIndexToMass(std::vector<double>& values) const override;
    void DIndexToMass(const std::vector<double>& source, std::vector<double>& destination) const override;
    double DIndexToMass(double index) const override;
    void IndexToMass(int first, int last, std::vector<double>& destination) const override;
    void IndexToMass(const std::vector<int>& source, std::vector<double>& destination) const override;
    double IndexToMass(int index) const override;
    double IndexWidthToMassWidth(double mass, double indexWidth) const override;
    double MassWidthToIndexWidth(double mass, double massWidth) const override;
    /// The interface default: raises std::runtime_error (not forwarded).
    std::pair<double, double> monotonicMassRange(double mass) const override
    {
        return ICalibrationTransformator::monotonicMassRange(mass);
    }
    /// "CalibrationTransformatorQPX[ " prefix, the inner dump, the polynomial dump, "] ".
    std::string ToString() const override;

    // ICalibrationSerializationTransformators
    /// The inner transformator's blob, then the QPX block: c0, c2, minMass, maxMass (doubles), the enabled flag
    /// (u8), 0 (u8), n (u16), 40 (u32), then the n coefficients (doubles); little-endian.
    void SerializeToBlob(std::vector<unsigned char>& blob) const override;
    void SerializeToString(std::string& text) const override;
    /// The inner transformator's complete text.
    void SerializeDataToString(std::string& text) const override { InnerSerialization().SerializeToString(text); }

private:
    /// The inverse of F (the body of MassToPreciseMass).
    double MassToPreciseMassImpl(double mass) const;

    /// Copies of the polynomial's mass range, taken when F is built.
    double m_rangeLow;
    double m_rangeHigh;
    /// F; empty when no correction applies. Shared by copies until they build their own.
    std::shared_ptr<const math::CFunction> m_function;
    ICalibrationPolynomialQPXPtr m_polynomial;
    bool m_enabled = true;
    double m_factor = 1.0;
};

}  // namespace kvra::calibration::Transformation
