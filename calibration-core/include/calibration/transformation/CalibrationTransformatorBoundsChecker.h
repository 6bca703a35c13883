#pragma once
// The bounds-checking decorators. Both are one class template over the kind of window:
//   CalibrationTransformatorRawBoundsChecker   keeps raw values inside [lower, upper],
//   CalibrationTransformatorIndexBoundsChecker keeps fractional indices inside [lower, upper] and integer indices
//                                              inside the bounds truncated toward zero.
// A checker owns a clone of the transformator it is built with (SetTransformator stores the pointer given) and
// passes every conversion it does not clamp to it unchanged. Clamping: a value below lower becomes lower, then a
// value above upper becomes upper; NaN passes. The bounds are not part of the binary form.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "calibration/Cloneable.h"
#include "calibration/ICalibrationSerializationTransformators.h"
#include "calibration/ICalibrationTransformator.h"
#include "calibration/transformation/ICalibrationTransformatorBoundsChecker.h"
#include "calibration/transformation/TransformatorDecoratorBase.h"

namespace kvra::calibration::Transformation {

enum class BoundsKind { Raw, Index };

template <BoundsKind Kind>
using BoundsCheckerFace = std::conditional_t<Kind == BoundsKind::Raw, ICalibrationTransformatorRawBoundsChecker,
                                             ICalibrationTransformatorIndexBoundsChecker>;

template <BoundsKind Kind>
class CalibrationTransformatorBoundsChecker
    : public CloneableAs<CalibrationTransformatorBoundsChecker<Kind>, BoundsCheckerFace<Kind>,
                         TransformatorDecoratorBase> {
public:
    /// Both bounds 0 and no inner transformator (index checker only): usable after SetTransformator.
    CalibrationTransformatorBoundsChecker()
        requires(Kind == BoundsKind::Index)
    = default;
    /// Stores a clone of `inner`.
    CalibrationTransformatorBoundsChecker(ICalibrationTransformatorPtr inner, double lower, double upper);
    /// Copies the bounds and clones the inner transformator.
    CalibrationTransformatorBoundsChecker(const CalibrationTransformatorBoundsChecker& other);
    CalibrationTransformatorBoundsChecker& operator=(const CalibrationTransformatorBoundsChecker&) = delete;

    // bounds
    double GetLowerBound() const override { return m_lower; }
    void SetLowerBound(const double& bound) override { m_lower = bound; }
    double GetUpperBound() const override { return m_upper; }
    void SetUpperBound(const double& bound) override { m_upper = bound; }

    // ICalibrationTransformator
    /// A checker of the same kind with exactly equal bounds around an equal inner transformator.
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
    std::pair<double, double> monotonicMassRange(double mass) const override
    {
        return this->Inner().monotonicMassRange(mass);
    }
    /// "CalibrationTransformator<Raw|Index>BoundsChecker[ " prefix, the inner dump, "<raw|index> bounds: [l,u]", "] ".
    std::string ToString() const override;

    // ICalibrationSerializationTransformators (the rest goes to the inner transformator's)
    void SerializeToString(std::string& text) const override;

private:
    double Clamp(double x) const;
    int ClampIndex(int x) const;
    void ClampAll(std::vector<double>& values) const;
    void ClampAll(std::vector<int>& values) const;

    double m_lower = 0.0;
    double m_upper = 0.0;
};

using CalibrationTransformatorRawBoundsChecker = CalibrationTransformatorBoundsChecker<BoundsKind::Raw>;
using CalibrationTransformatorIndexBoundsChecker = CalibrationTransformatorBoundsChecker<BoundsKind::Index>;

extern template class CalibrationTransformatorBoundsChecker<BoundsKind::Raw>;
extern template class CalibrationTransformatorBoundsChecker<BoundsKind::Index>;

}  // namespace kvra::calibration::Transformation
