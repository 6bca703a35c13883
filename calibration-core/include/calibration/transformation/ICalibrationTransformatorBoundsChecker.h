/*
 * Declares two decorator interfaces with the same four bound accessors, one for raw values and one
 * for indices. Because they are distinct types, a caller tells which quantity a decorator checks
 * by which of the two faces it answers. Both derive virtually from the decorator interface, so a
 * class implementing both holds one decorator base.
 */
#pragma once
// Faces of the bounds-checking decorators: a raw-bounds checker keeps raw values, an index-bounds checker
// fractional and integer indices inside [lower, upper].

#include <memory>

#include "calibration/ICalibrationTransformatorDecorator.h"

namespace kvra::calibration {

class ICalibrationTransformatorRawBoundsChecker : public virtual ICalibrationTransformatorDecorator {
public:
    // Nothing in this interface ties the two bounds to each other; keeping lower at or below upper
    // is left to the implementation and its callers.
    virtual double GetLowerBound() const = 0;
    virtual void SetLowerBound(const double& bound) = 0;
    virtual double GetUpperBound() const = 0;
    virtual void SetUpperBound(const double& bound) = 0;

protected:
    // Protected, so the interface is never created or copied on its own, only as part of an
    // implementing object.
    ICalibrationTransformatorRawBoundsChecker() = default;
    ICalibrationTransformatorRawBoundsChecker(const ICalibrationTransformatorRawBoundsChecker&) = default;
    ICalibrationTransformatorRawBoundsChecker& operator=(const ICalibrationTransformatorRawBoundsChecker&) = default;
};

class ICalibrationTransformatorIndexBoundsChecker : public virtual ICalibrationTransformatorDecorator {
public:
    // Index bounds are doubles, so one pair of values serves both the fractional and the integer
    // index checks.
    virtual double GetLowerBound() const = 0;
    virtual void SetLowerBound(const double& bound) = 0;
    virtual double GetUpperBound() const = 0;
    virtual void SetUpperBound(const double& bound) = 0;

protected:
    // Protected for the same reason as the raw checker's: copies happen only through a derived
    // class.
    ICalibrationTransformatorIndexBoundsChecker() = default;
    ICalibrationTransformatorIndexBoundsChecker(const ICalibrationTransformatorIndexBoundsChecker&) = default;
    ICalibrationTransformatorIndexBoundsChecker& operator=(const ICalibrationTransformatorIndexBoundsChecker&) = default;
};

using ICalibrationTransformatorRawBoundsCheckerPtr = std::shared_ptr<ICalibrationTransformatorRawBoundsChecker>;
using ICalibrationTransformatorIndexBoundsCheckerPtr = std::shared_ptr<ICalibrationTransformatorIndexBoundsChecker>;

}  // namespace kvra::calibration
