#pragma once
// What the two HEVA fragment transformators share: a private clone of a TOF base transformator that owns the
// constants, the index offset and every index <-> flight-time conversion, the vector and composed conversions
// built on the family's own scalar MassToRaw and RawToMass, the width rules and the equality test (physical
// constants of the base, then the polynomials).

#include <memory>
#include <string>
#include <vector>

#include "calibration/transformation/heva/ICalibrationTransformatorHEVA.h"

namespace kvra::calibration::Transformation {

class HevaTransformatorCommon : public virtual ICalibrationTransformatorHEVA {
public:
    // ICalibrationTransformator
    double GetIndexOffset() const override { return m_base->GetIndexOffset(); }
    ICalibrationConstantsPhysicalPtr GetPhysicalConstants() const override { return m_base->GetPhysicalConstants(); }
    void SetPhysicalConstants(const ICalibrationConstantsPhysicalPtr& c) override { m_base->SetPhysicalConstants(c); }
    IMeasurementModeInfoPtr GetMeasurementModeInfo() const override { return nullptr; }
    /// Another HEVA transformator whose base has equal physical constants and whose polynomial is equal.
    bool IsEqual(ICalibrationTransformatorPtr other) const override;
    void SetIndexOffset(double offset) override { m_base->SetIndexOffset(offset); }
    void AssimilateIndexOffset() override { m_base->AssimilateIndexOffset(); }
    void AdjustRawRange(double rawStart, double rawEnd) override { m_base->AdjustRawRange(rawStart, rawEnd); }

    /// Element by element through the scalar form (in parallel for long vectors).
    void MassToRaw(std::vector<double>& values) const override;
    void MassToRaw(const std::vector<double>& source, std::vector<double>& destination) const override;
    void RawToMass(std::vector<double>& values) const override;
    void RawToMass(const std::vector<double>& source, std::vector<double>& destination) const override;
    double MassToRaw(double mass) const override = 0;
    double RawToMass(double raw) const override = 0;

    void MassToIndex(const std::vector<double>& source, std::vector<int>& destination) const override;
    /// ToIntegerIndex of MassToDIndex(mass).
    int MassToIndex(double mass) const override;
    void MassToDIndex(std::vector<double>& values) const override;
    void MassToDIndex(const std::vector<double>& source, std::vector<double>& destination) const override;
    double MassToDIndex(double mass) const override;
    void DIndexToMass(std::vector<double>& values) const override;
    void DIndexToMass(const std::vector<double>& source, std::vector<double>& destination) const override;
    double DIndexToMass(double index) const override;
    void IndexToMass(int first, int last, std::vector<double>& destination) const override;
    void IndexToMass(const std::vector<int>& source, std::vector<double>& destination) const override;
    /// DIndexToMass of the index after one rounding step (0.5 added, truncated toward zero): -3 gives -2.
    double IndexToMass(int index) const override;
    double IndexWidthToMassWidth(double mass, double indexWidth) const override;
    double MassWidthToIndexWidth(double mass, double massWidth) const override;

    void IndexToRaw(const std::vector<int>& source, std::vector<double>& destination) const override
    {
        m_base->IndexToRaw(source, destination);
    }
    double IndexToRaw(int index) const override { return m_base->IndexToRaw(index); }
    void DIndexToRaw(std::vector<double>& values) const override { m_base->DIndexToRaw(values); }
    void DIndexToRaw(const std::vector<double>& source, std::vector<double>& destination) const override
    {
        m_base->DIndexToRaw(source, destination);
    }
    double DIndexToRaw(double index) const override { return m_base->DIndexToRaw(index); }
    void RawToIndex(const std::vector<double>& source, std::vector<int>& destination) const override
    {
        m_base->RawToIndex(source, destination);
    }
    int RawToIndex(double raw) const override { return m_base->RawToIndex(raw); }
    void RawToDIndex(std::vector<double>& values) const override { m_base->RawToDIndex(values); }
    void RawToDIndex(const std::vector<double>& source, std::vector<double>& destination) const override
    {
        m_base->RawToDIndex(source, destination);
    }
    double RawToDIndex(double raw) const override { return m_base->RawToDIndex(raw); }

protected:
    /// Needed only so that intermediate classes (CloneableAs) have a default constructor; the most derived class
    /// always names the constructor below.
    HevaTransformatorCommon() = default;
    /// Keeps a clone of `base`; a null base raises std::invalid_argument naming `owner`.
    HevaTransformatorCommon(const ICalibrationTransformatorPtr& base, const char* owner);
    /// Clones the other object's base.
    HevaTransformatorCommon(const HevaTransformatorCommon& other);
    HevaTransformatorCommon& operator=(const HevaTransformatorCommon&) = delete;
    ~HevaTransformatorCommon() override;

    const ICalibrationTransformatorPtr& Base() const { return m_base; }

private:
    ICalibrationTransformatorPtr m_base;
};

}  // namespace kvra::calibration::Transformation
