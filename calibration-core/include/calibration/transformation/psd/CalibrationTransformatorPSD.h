#pragma once
// The PSD transformator: decorates the spectrum's ordinary (apparent-mass) transformator with a PSD polynomial.
// Conversions ending in mass run the inner conversion, then map apparent mass to mass; conversions starting from
// mass first invert that mapping (safeguarded Newton on the search interval, vector forms warm-started from the
// previous element); index <-> raw conversions pass straight through. Inside [minAppMass, maxAppMass] the mapping
// is sum c_k sqrt(x)^k, outside it is continued linearly with the slopes at the ends.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "calibration/Cloneable.h"
#include "calibration/ICalibrationSerializationTransformators.h"
#include "calibration/legacycalibration/serialization/CalibrationBlocks.h"
#include "calibration/transformation/psd/ICalibrationTransformatorPSD.h"

namespace kvra::calibration {

namespace Transformation {

namespace detail {
/// Keeps the transformator's own calibration mode (slot 8/9 of ICalibrationTransformator) apart from the decorator's,
/// which walks down the chain.
class PSDOwnCalibMode : public virtual ICalibrationTransformator {
public:
    int GetCalibMode() const override { return m_calibMode; }
    void SetCalibMode(const int& mode) override { m_calibMode = mode; }

protected:
    PSDOwnCalibMode() = default;
    PSDOwnCalibMode(const PSDOwnCalibMode&) = default;
    PSDOwnCalibMode& operator=(const PSDOwnCalibMode&) = default;

private:
    std::int32_t m_calibMode = -1;
};

class PSDDecoratorCalibMode : public virtual ICalibrationTransformatorDecorator {
public:
    /// The innermost transformator's mode: a decorator inside answers through its decorator face.
    int GetCalibMode() const override;
    void SetCalibMode(const int& mode) override;

protected:
    PSDDecoratorCalibMode() = default;
    PSDDecoratorCalibMode(const PSDDecoratorCalibMode&) = default;
    PSDDecoratorCalibMode& operator=(const PSDDecoratorCalibMode&) = default;
};
}  // namespace detail

class CalibrationTransformatorPSD
    : public CloneableAs<CalibrationTransformatorPSD, ICalibrationTransformatorPSD,
                         ICalibrationSerializationTransformators, detail::PSDOwnCalibMode,
                         detail::PSDDecoratorCalibMode> {
public:
    /// Keeps the inner transformator (shared) and sets the polynomial; an empty argument raises std::invalid_argument.
    CalibrationTransformatorPSD(ICalibrationTransformatorPtr inner, ICalibrationPolynomialPSDPtr polynomial);
    /// Own clones of the polynomial and the inner transformator; ranges, slopes, coefficients, mode copied.
    CalibrationTransformatorPSD(const CalibrationTransformatorPSD& other);
    CalibrationTransformatorPSD& operator=(const CalibrationTransformatorPSD&) = delete;

    // ICalibrationTransformatorDecorator
    ICalibrationTransformatorPtr GetTransformator() const override { return m_inner; }
    /// Replaces the inner transformator; nothing is recomputed. An empty pointer raises std::invalid_argument.
    void SetTransformator(const ICalibrationTransformatorPtr& inner) override;

    // ICalibrationTransformatorPSD
    ICalibrationPolynomialPSDPtr GetPolynomial() const override { return m_polynomial; }
    void SetPolynomial(const ICalibrationPolynomialPSDPtr& polynomial) override;
    int GetPSDMode() const override { return m_polynomial->GetPSDMode(); }
    double ApparentMassToMass(double apparentMass) const override;
    double MassToApparentMass(double mass) const override;
    void ApparentMassToMass(const std::vector<double>& source, std::vector<double>& destination) const override;
    void MassToApparentMass(const std::vector<double>& source, std::vector<double>& destination) const override;

    // ICalibrationTransformator
    int GetCalibrationStrategy() const override;
    double GetIndexOffset() const override { return m_inner->GetIndexOffset(); }
    ICalibrationConstantsFunctionalPtr GetFunctionalConstants() const override
    {
        return m_inner->GetFunctionalConstants();
    }
    void SetFunctionalConstants(const ICalibrationConstantsFunctionalPtr& c) override
    {
        m_inner->SetFunctionalConstants(c);
    }
    ICalibrationConstantsPhysicalPtr GetPhysicalConstants() const override { return m_inner->GetPhysicalConstants(); }
    void SetPhysicalConstants(const ICalibrationConstantsPhysicalPtr& c) override { m_inner->SetPhysicalConstants(c); }
    IMeasurementModeInfoPtr GetMeasurementModeInfo() const override { return nullptr; }
    /// Always raises std::runtime_error: PSD transformators have no measurement modes.
    void SetMeasurementModeInfo(const IMeasurementModeInfoPtr& info) override;
    bool IsEqual(ICalibrationTransformatorPtr other) const override;
    void SetIndexOffset(double offset) override { m_inner->SetIndexOffset(offset); }
    void AssimilateIndexOffset() override { m_inner->AssimilateIndexOffset(); }
    void AdjustRawRange(double rawStart, double rawEnd) override { m_inner->AdjustRawRange(rawStart, rawEnd); }

    void MassToRaw(std::vector<double>& values) const override;
    void MassToRaw(const std::vector<double>& source, std::vector<double>& destination) const override;
    double MassToRaw(double mass) const override { return m_inner->MassToRaw(MassToApparentMass(mass)); }
    void RawToMass(std::vector<double>& values) const override;
    void RawToMass(const std::vector<double>& source, std::vector<double>& destination) const override;
    double RawToMass(double raw) const override { return ApparentMassToMass(m_inner->RawToMass(raw)); }
    void MassToIndex(const std::vector<double>& source, std::vector<int>& destination) const override;
    int MassToIndex(double mass) const override { return m_inner->MassToIndex(MassToApparentMass(mass)); }
    void MassToDIndex(std::vector<double>& values) const override;
    void MassToDIndex(const std::vector<double>& source, std::vector<double>& destination) const override;
    double MassToDIndex(double mass) const override { return m_inner->MassToDIndex(MassToApparentMass(mass)); }
    void DIndexToMass(std::vector<double>& values) const override;
    void DIndexToMass(const std::vector<double>& source, std::vector<double>& destination) const override;
    double DIndexToMass(double index) const override { return ApparentMassToMass(m_inner->DIndexToMass(index)); }
    void IndexToMass(int first, int last, std::vector<double>& destination) const override;
    void IndexToMass(const std::vector<int>& source, std::vector<double>& destination) const override;
    double IndexToMass(int index) const override { return ApparentMassToMass(m_inner->IndexToMass(index)); }
    double IndexWidthToMassWidth(double mass, double indexWidth) const override;
    double MassWidthToIndexWidth(double mass, double massWidth) const override;
    void IndexToRaw(const std::vector<int>& source, std::vector<double>& destination) const override
    {
        m_inner->IndexToRaw(source, destination);
    }
    double IndexToRaw(int index) const override { return m_inner->IndexToRaw(index); }
    void DIndexToRaw(std::vector<double>& values) const override { m_inner->DIndexToRaw(values); }
    void DIndexToRaw(const std::vector<double>& source, std::vector<double>& destination) const override
    {
        m_inner->DIndexToRaw(source, destination);
    }
    double DIndexToRaw(double index) const override { return m_inner->DIndexToRaw(index); }
    void RawToIndex(const std::vector<double>& source, std::vector<int>& destination) const override
    {
        m_inner->RawToIndex(source, destination);
    }
    int RawToIndex(double raw) const override { return m_inner->RawToIndex(raw); }
    void RawToDIndex(std::vector<double>& values) const override { m_inner->RawToDIndex(values); }
    void RawToDIndex(const std::vector<double>& source, std::vector<double>& destination) const override
    {
        m_inner->RawToDIndex(source, destination);
    }
    double RawToDIndex(double raw) const override { return m_inner->RawToDIndex(raw); }
    std::string ToString() const override;

    // ICalibrationSerializationTransformators
    /// The 104-byte PSD block, then the non-empty arrays; offsets and counts set in the block.
    void SerializeToBlob(std::vector<unsigned char>& blob) const override;
    unsigned short GetSerializationTypeId() const override;
    void SerializeToString(std::string& text) const override;
    std::string GetStringPrefix() const override;
    /// "<PSD prefix> <inner prefix, physical, functional><PSD mode> <polynomial text (mode 2)><calibMode> ".
    void SerializeDataToString(std::string& text) const override;

    double GetMinAppMass() const { return m_minAppMass; }
    double GetMaxAppMass() const { return m_maxAppMass; }
    double GetLowDerivative() const { return m_dLowDeriv; }
    double GetHighDerivative() const { return m_dHighDeriv; }

private:
    /// sum c_k s^k (Horner from the highest coefficient) with s = sqrt(x); 0 for x < 0 or no coefficients.
    double Polynomial(double apparentMass) const;
    /// Value and derivative at x; false (both 0) inside the range at or below 1e-32 or without coefficients.
    bool Evaluate(double x, double& value, double& derivative) const;
    double Derivative(double x) const;
    /// Whether the mapping rises over [lo, hi] (whole-number steps, then the slopes at pm, lo and hi).
    bool IsMonotonic(double lo, double hi, double parentMass) const;
    double Invert(double mass, double start, int startMode) const;

    double m_minIndex = 0.0;
    double m_maxIndex = 0.0;
    double m_minAppMass = 0.0;
    double m_maxAppMass = 0.0;
    double m_minAppMassValue = 0.0;
    double m_maxAppMassValue = 0.0;
    double m_dLowDeriv = 0.0;
    double m_dHighDeriv = 0.0;
    std::vector<double> m_coefficients;
    ICalibrationPolynomialPSDPtr m_polynomial;
    ICalibrationTransformatorPtr m_inner;
};

}  // namespace Transformation

}  // namespace kvra::calibration
