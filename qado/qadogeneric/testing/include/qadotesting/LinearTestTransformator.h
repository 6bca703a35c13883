/*
 * Declares a transformator for tests whose state is a, b, a reported strategy, an index offset, a
 * calibration mode and a mode-info pointer. The constants accessors keep nothing: getters answer
 * an empty pointer and setters drop their argument. Offset, calibration mode and mode info are
 * plain fields, read back exactly as set.
 */
#pragma once
// A calibration for tests: mass = a + b * (index + index offset); the raw value is the shifted index itself.

#include <string>
#include <utility>
#include <vector>

#include "calibration/ICalibrationTransformator.h"

namespace KVRA::QADO::TESTING {

// As a final class with a virtual base, this class itself always constructs the interface part.
class LinearTestTransformator final : public virtual kvra::calibration::ICalibrationTransformator {
public:
    /// b must not be 0. `strategy` is what GetCalibrationStrategy reports (a test stand-in for another family).
    LinearTestTransformator(double a, double b, int strategy = kvra::calibration::CalibrationStrategyLinear);

    // Both answer the interface pointer, for code that holds transformators only through it.
    static kvra::calibration::ICalibrationTransformatorPtr Create(double a, double b);
    static kvra::calibration::ICalibrationTransformatorPtr Create(double a, double b, int strategy);

    // Tests read the coefficients back through these, outside the interface.
    double GetA() const { return m_a; }
    double GetB() const { return m_b; }

    kvra::calibration::ICloneablePtr Clone() const override;
    int GetCalibrationStrategy() const override;
    double GetIndexOffset() const override { return m_indexOffset; }
    // Setting and then getting functional or physical constants gives an empty pointer.
    kvra::calibration::ICalibrationConstantsFunctionalPtr GetFunctionalConstants() const override { return {}; }
    void SetFunctionalConstants(const kvra::calibration::ICalibrationConstantsFunctionalPtr&) override {}
    kvra::calibration::ICalibrationConstantsPhysicalPtr GetPhysicalConstants() const override { return {}; }
    void SetPhysicalConstants(const kvra::calibration::ICalibrationConstantsPhysicalPtr&) override {}
    kvra::calibration::IMeasurementModeInfoPtr GetMeasurementModeInfo() const override { return m_modeInfo; }
    void SetMeasurementModeInfo(const kvra::calibration::IMeasurementModeInfoPtr& info) override { m_modeInfo = info; }
    // Answers -1 until SetCalibMode runs; any int is stored unchecked.
    int GetCalibMode() const override { return m_calibMode; }
    void SetCalibMode(const int& mode) override { m_calibMode = mode; }
    bool IsEqual(kvra::calibration::ICalibrationTransformatorPtr other) const override;
    // By the formula above, a=100, b=0.5 and offset 2 take index 4 to 100+0.5*6=103 instead of
    // 102.
    void SetIndexOffset(double offset) override { m_indexOffset = offset; }
    void AssimilateIndexOffset() override;
    // The raw range is accepted and ignored.
    void AdjustRawRange(double, double) override {}

    // Most conversions come in three shapes: in place on a vector, from source into destination,
    // and on one value.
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
    void IndexToRaw(const std::vector<int>& source, std::vector<double>& destination) const override;
    double IndexToRaw(int index) const override;
    void DIndexToRaw(std::vector<double>& values) const override;
    void DIndexToRaw(const std::vector<double>& source, std::vector<double>& destination) const override;
    double DIndexToRaw(double index) const override;
    void RawToIndex(const std::vector<double>& source, std::vector<int>& destination) const override;
    int RawToIndex(double raw) const override;
    void RawToDIndex(std::vector<double>& values) const override;
    void RawToDIndex(const std::vector<double>& source, std::vector<double>& destination) const override;
    double RawToDIndex(double raw) const override;
    std::pair<double, double> monotonicMassRange(double mass) const override;
    std::string ToString() const override;

private:
    // Intercept and slope; the constructor requires b to be non-zero.
    double m_a;
    double m_b;
    // Linear unless the constructor was given another strategy.
    int m_strategy;
    // 0.0 leaves indices unshifted until SetIndexOffset.
    double m_indexOffset = 0.0;
    int m_calibMode = -1;
    // Empty until SetMeasurementModeInfo, which stores even an empty pointer.
    kvra::calibration::IMeasurementModeInfoPtr m_modeInfo;
};

}  // namespace KVRA::QADO::TESTING
