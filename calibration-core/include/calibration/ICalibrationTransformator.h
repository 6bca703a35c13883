#pragma once
// The one face through which the system converts between spectrum positions and m/z values.
//
// Positions come in four representations: integer index, fractional index ("DIndex"), raw value ("Raw", the
// instrument's native abscissa) and m/z ("Mass"). Index-to-raw conversions add the index offset before applying
// the physical constants; raw-to-index conversions subtract it afterwards. An integer index is derived from a
// fractional one by adding 0.5 and truncating toward zero (see ToIntegerIndex).
//
// Conversions come in up to three forms, in this order: in place, source into destination (the destination is
// resized to the source's length) and scalar. Transformators must always be owned by a shared pointer.

#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "calibration/ICalibrationConstantsFunctional.h"
#include "calibration/ICalibrationConstantsPhysical.h"
#include "calibration/ICloneable.h"
#include "calibration/IMeasurementModeInfo.h"
#include "calibration/utilities/IndexTruncation.h"

namespace kvra::calibration {

class ICalibrationTransformator;
using ICalibrationTransformatorPtr = std::shared_ptr<ICalibrationTransformator>;
using ICalibrationTransformatorConstPtr = std::shared_ptr<const ICalibrationTransformator>;

class ICalibrationTransformator : public virtual ICloneable,
                                  public std::enable_shared_from_this<ICalibrationTransformator> {
public:
    virtual int GetCalibrationStrategy() const = 0;
    virtual double GetIndexOffset() const = 0;
    /// A clone of the functional constants; empty when none are set.
    virtual ICalibrationConstantsFunctionalPtr GetFunctionalConstants() const = 0;
    /// Stores a clone of the argument.
    virtual void SetFunctionalConstants(const ICalibrationConstantsFunctionalPtr& constants) = 0;
    virtual ICalibrationConstantsPhysicalPtr GetPhysicalConstants() const = 0;
    virtual void SetPhysicalConstants(const ICalibrationConstantsPhysicalPtr& constants) = 0;
    virtual IMeasurementModeInfoPtr GetMeasurementModeInfo() const = 0;
    virtual void SetMeasurementModeInfo(const IMeasurementModeInfoPtr& info) = 0;
    virtual int GetCalibMode() const = 0;
    virtual void SetCalibMode(const int& mode) = 0;
    virtual bool IsEqual(ICalibrationTransformatorPtr other) const = 0;
    virtual void SetIndexOffset(double offset) = 0;
    virtual void AssimilateIndexOffset() = 0;
    virtual void AdjustRawRange(double rawStart, double rawEnd) = 0;

    virtual void MassToRaw(std::vector<double>& values) const = 0;
    virtual void MassToRaw(const std::vector<double>& source, std::vector<double>& destination) const = 0;
    virtual double MassToRaw(double mass) const = 0;
    virtual void RawToMass(std::vector<double>& values) const = 0;
    virtual void RawToMass(const std::vector<double>& source, std::vector<double>& destination) const = 0;
    virtual double RawToMass(double raw) const = 0;
    virtual void MassToIndex(const std::vector<double>& source, std::vector<int>& destination) const = 0;
    virtual int MassToIndex(double mass) const = 0;
    virtual void MassToDIndex(std::vector<double>& values) const = 0;
    virtual void MassToDIndex(const std::vector<double>& source, std::vector<double>& destination) const = 0;
    virtual double MassToDIndex(double mass) const = 0;
    virtual void DIndexToMass(std::vector<double>& values) const = 0;
    virtual void DIndexToMass(const std::vector<double>& source, std::vector<double>& destination) const = 0;
    virtual double DIndexToMass(double index) const = 0;
    /// m/z of every index first..last (last - first + 1 values); last < first raises std::invalid_argument.
    virtual void IndexToMass(int first, int last, std::vector<double>& destination) const = 0;
    virtual void IndexToMass(const std::vector<int>& source, std::vector<double>& destination) const = 0;
    virtual double IndexToMass(int index) const = 0;
    virtual double IndexWidthToMassWidth(double mass, double indexWidth) const = 0;
    virtual double MassWidthToIndexWidth(double mass, double massWidth) const = 0;
    virtual void IndexToRaw(const std::vector<int>& source, std::vector<double>& destination) const = 0;
    virtual double IndexToRaw(int index) const = 0;
    virtual void DIndexToRaw(std::vector<double>& values) const = 0;
    virtual void DIndexToRaw(const std::vector<double>& source, std::vector<double>& destination) const = 0;
    virtual double DIndexToRaw(double index) const = 0;
    virtual void RawToIndex(const std::vector<double>& source, std::vector<int>& destination) const = 0;
    virtual int RawToIndex(double raw) const = 0;
    virtual void RawToDIndex(std::vector<double>& values) const = 0;
    virtual void RawToDIndex(const std::vector<double>& source, std::vector<double>& destination) const = 0;
    virtual double RawToDIndex(double raw) const = 0;

    /// The m/z interval around `mass` on which mass-to-raw is strictly monotonic. The default raises
    /// std::runtime_error; families that can compute a range override it.
    virtual std::pair<double, double> monotonicMassRange(double mass) const;
    /// The usable m/z interval around `mass`. The default raises std::runtime_error.
    virtual std::pair<double, double> usableMassRange(double mass, double limit) const;

    /// Multi-line human-readable description, used in log and error texts.
    virtual std::string ToString() const = 0;

protected:
    ICalibrationTransformator() = default;
    ICalibrationTransformator(const ICalibrationTransformator&) = default;
    ICalibrationTransformator& operator=(const ICalibrationTransformator&) = default;
};

/// Integer index of a fractional index: add 0.5, truncate toward zero. Defined for every double: results beyond
/// the 32-bit range saturate at INT32_MIN / INT32_MAX and NaN gives INT32_MIN. The one index rounding of every
/// transformator (scalar and vector forms).
inline int ToIntegerIndex(double fractionalIndex)
{
    return TruncateToInt(fractionalIndex + 0.5);
}

}  // namespace kvra::calibration
