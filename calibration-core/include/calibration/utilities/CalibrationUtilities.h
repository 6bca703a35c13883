/*
 * ICalibrationUtilities declares these operations as an abstract, cloneable interface, and
 * CalibrationUtilities implements each of them. The implementation declares no fields and all its
 * methods are const, so one object can serve any number of chains. A Set method returns the
 * checker, which need not be the pointer passed in, so the caller keeps the returned pointer as
 * the transformator to use from then on. A Find result points into the chain the caller already
 * holds, so changing it changes that chain.
 */
#pragma once
// Fit statistics of a calibration against reference masses, and the handling of decorator chains (raw-bounds
// checker, index-bounds checker, QPX decorator). A chain is a decorator wrapping a transformator, possibly again a
// decorator, down to one that is not. Searches return the outermost decorator of a kind, shared, never cloned.

#include <memory>
#include <vector>

#include "calibration/Cloneable.h"
#include "calibration/ICalibrationTransformator.h"
#include "calibration/transformation/ICalibrationTransformatorBoundsChecker.h"
#include "calibration/transformation/qpx/ICalibrationTransformatorQPX.h"

namespace kvra::calibration {

// Derived objects only: the constructors and assignment are protected, and every operation is pure
// virtual and const.
class ICalibrationUtilities : public virtual ICloneable {
public:
    /// Unwraps every decorator; T itself when it is none.
    virtual ICalibrationTransformatorPtr GetInnermostTransformator(ICalibrationTransformatorPtr t) const = 0;
    /// One error per pair (up to the shorter vector); `errors` is replaced.
    virtual void CalculateMassErrorsPpm(ICalibrationTransformatorPtr t, const std::vector<double>& raw,
                                        const std::vector<double>& reference, std::vector<double>& errors) const = 0;
    /// (RawToMass(raw) - reference) / reference * 1e6; 0.0 for a reference <= 0.
    virtual double CalculateMassErrorPpm(ICalibrationTransformatorPtr t, double raw, double reference) const = 0;
    /// The bias-corrected standard deviation for `parameterCount` fitted parameters; -1.0 when it is not defined.
    virtual double CalculateCorrectedStandardDeviation(ICalibrationTransformatorPtr t, const std::vector<double>& raw,
                                                       const std::vector<double>& reference,
                                                       unsigned int parameterCount) const = 0;
    // The counterpart of CalculateCorrectedStandardDeviation that takes no parameter count.
    virtual double CalculateStandardDeviation(ICalibrationTransformatorPtr t, const std::vector<double>& raw,
                                              const std::vector<double>& reference) const = 0;
    // The corrected standard deviation in ppm; it takes the same parameter count as
    // CalculateCorrectedStandardDeviation.
    virtual double CalculateCorrectedStandardDeviationPpm(ICalibrationTransformatorPtr t,
                                                          const std::vector<double>& raw,
                                                          const std::vector<double>& reference,
                                                          unsigned int parameterCount) const = 0;
    // The uncorrected standard deviation in ppm.
    virtual double CalculateStandardDeviationPpm(ICalibrationTransformatorPtr t, const std::vector<double>& raw,
                                                 const std::vector<double>& reference) const = 0;
    /// Sets the bounds of T's raw-bounds checker, or wraps a clone of T in a new one; returns the checker.
    virtual ICalibrationTransformatorPtr SetRawBounds(ICalibrationTransformatorPtr t, double lower,
                                                      double upper) const = 0;
    // Returns a transformator rather than changing t in place, so the caller replaces its pointer
    // with the result.
    virtual ICalibrationTransformatorPtr RemoveRawBoundsChecker(ICalibrationTransformatorPtr t) const = 0;
    // The bounds come back through the two references and the bool is the result, so the caller
    // checks it before reading lower and upper.
    virtual bool GetRawBounds(ICalibrationTransformatorPtr t, double& lower, double& upper) const = 0;
    // Asks the same question as a null test on FindRawBoundsChecker.
    virtual bool HasRawBoundsChecker(ICalibrationTransformatorPtr t) const = 0;
    // The outermost raw-bounds checker of the chain, shared: bounds set on it take effect for
    // every holder of the chain.
    virtual ICalibrationTransformatorRawBoundsCheckerPtr FindRawBoundsChecker(ICalibrationTransformatorPtr t) const = 0;
    // The int form of the index bounds.
    virtual ICalibrationTransformatorPtr SetIndexBounds(ICalibrationTransformatorPtr t, int lower, int upper) const = 0;
    // The double form, for bounds that are not whole numbers.
    virtual ICalibrationTransformatorPtr SetIndexBounds(ICalibrationTransformatorPtr t, double lower,
                                                        double upper) const = 0;
    /// The bounds truncated toward zero.
    virtual bool GetIndexBounds(ICalibrationTransformatorPtr t, int& lower, int& upper) const = 0;
    // The double form, without the truncation that the int form applies.
    virtual bool GetIndexBounds(ICalibrationTransformatorPtr t, double& lower, double& upper) const = 0;
    // Like RemoveRawBoundsChecker, the result is what the caller keeps.
    virtual ICalibrationTransformatorPtr RemoveIndexBoundsChecker(ICalibrationTransformatorPtr t) const = 0;
    virtual bool HasIndexBoundsChecker(ICalibrationTransformatorPtr t) const = 0;
    // The outermost index-bounds checker, shared as FindRawBoundsChecker's result is.
    virtual ICalibrationTransformatorIndexBoundsCheckerPtr FindIndexBoundsChecker(
        ICalibrationTransformatorPtr t) const = 0;
    // Tells whether the chain holds a QPX decorator.
    virtual bool HasQPXDecorator(ICalibrationTransformatorPtr t) const = 0;
    /// The const form of FindQPXDecorator.
    virtual ICalibrationTransformatorQPXConstPtr FindQPXDecorator(ICalibrationTransformatorConstPtr t) const = 0;
    // The mutable form: the decorator it returns is the one inside t's chain, not a copy.
    virtual ICalibrationTransformatorQPXPtr FindQPXDecorator(ICalibrationTransformatorPtr t) const = 0;
    // Like the other Remove methods, it returns the transformator the caller keeps.
    virtual ICalibrationTransformatorPtr RemoveQPXDecorator(ICalibrationTransformatorPtr t) const = 0;

protected:
    // Protected, so the interface cannot be built on its own or sliced by assignment through a
    // base reference.
    ICalibrationUtilities() = default;
    // The copy constructor serves the cloning of derived classes.
    ICalibrationUtilities(const ICalibrationUtilities&) = default;
    // Copy assignment is reachable only from derived classes.
    ICalibrationUtilities& operator=(const ICalibrationUtilities&) = default;
};

using ICalibrationUtilitiesPtr = std::shared_ptr<ICalibrationUtilities>;

namespace Utilities {

// Names itself as the first argument of CloneableAs, the curiously recurring pattern.
class CalibrationUtilities : public CloneableAs<CalibrationUtilities, ICalibrationUtilities> {
public:
    // There are no fields to set up.
    CalibrationUtilities() = default;
    // Copies nothing but its bases, since the class declares no fields.
    CalibrationUtilities(const CalibrationUtilities&) = default;

    // The overrides follow the interface one to one, and the contracts documented there hold for
    // each.
    ICalibrationTransformatorPtr GetInnermostTransformator(ICalibrationTransformatorPtr t) const override;
    void CalculateMassErrorsPpm(ICalibrationTransformatorPtr t, const std::vector<double>& raw,
                                const std::vector<double>& reference, std::vector<double>& errors) const override;
    double CalculateMassErrorPpm(ICalibrationTransformatorPtr t, double raw, double reference) const override;
    double CalculateCorrectedStandardDeviation(ICalibrationTransformatorPtr t, const std::vector<double>& raw,
                                               const std::vector<double>& reference,
                                               unsigned int parameterCount) const override;
    double CalculateStandardDeviation(ICalibrationTransformatorPtr t, const std::vector<double>& raw,
                                      const std::vector<double>& reference) const override;
    double CalculateCorrectedStandardDeviationPpm(ICalibrationTransformatorPtr t, const std::vector<double>& raw,
                                                  const std::vector<double>& reference,
                                                  unsigned int parameterCount) const override;
    double CalculateStandardDeviationPpm(ICalibrationTransformatorPtr t, const std::vector<double>& raw,
                                         const std::vector<double>& reference) const override;
    // Sets the bounds in place when a checker exists; otherwise the checker wraps a clone, so the
    // t passed in stays unwrapped.
    ICalibrationTransformatorPtr SetRawBounds(ICalibrationTransformatorPtr t, double lower,
                                              double upper) const override;
    ICalibrationTransformatorPtr RemoveRawBoundsChecker(ICalibrationTransformatorPtr t) const override;
    bool GetRawBounds(ICalibrationTransformatorPtr t, double& lower, double& upper) const override;
    bool HasRawBoundsChecker(ICalibrationTransformatorPtr t) const override;
    ICalibrationTransformatorRawBoundsCheckerPtr FindRawBoundsChecker(ICalibrationTransformatorPtr t) const override;
    ICalibrationTransformatorPtr SetIndexBounds(ICalibrationTransformatorPtr t, int lower, int upper) const override;
    ICalibrationTransformatorPtr SetIndexBounds(ICalibrationTransformatorPtr t, double lower,
                                                double upper) const override;
    bool GetIndexBounds(ICalibrationTransformatorPtr t, int& lower, int& upper) const override;
    bool GetIndexBounds(ICalibrationTransformatorPtr t, double& lower, double& upper) const override;
    ICalibrationTransformatorPtr RemoveIndexBoundsChecker(ICalibrationTransformatorPtr t) const override;
    bool HasIndexBoundsChecker(ICalibrationTransformatorPtr t) const override;
    ICalibrationTransformatorIndexBoundsCheckerPtr FindIndexBoundsChecker(ICalibrationTransformatorPtr t) const override;
    bool HasQPXDecorator(ICalibrationTransformatorPtr t) const override;
    // Both FindQPXDecorator overloads are needed because a const chain can only yield a const
    // decorator.
    ICalibrationTransformatorQPXConstPtr FindQPXDecorator(ICalibrationTransformatorConstPtr t) const override;
    ICalibrationTransformatorQPXPtr FindQPXDecorator(ICalibrationTransformatorPtr t) const override;
    ICalibrationTransformatorPtr RemoveQPXDecorator(ICalibrationTransformatorPtr t) const override;
};

}  // namespace Utilities

/// A new utilities object (there is no shared instance).
ICalibrationUtilitiesPtr CreateCalibrationUtilities();

}  // namespace kvra::calibration
