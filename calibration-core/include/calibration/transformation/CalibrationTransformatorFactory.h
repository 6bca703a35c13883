/*
 * Declares the transformator factory and a few free builders. Transformators are made either from
 * functional and physical constants or from plain numbers. The interface overrides come first. The
 * builders below them (Icr, Trap and Linear from constants, the decorator and the FTMS constants)
 * exist only on the concrete class, so a caller holding an ICalibrationTransformatorFactoryPtr
 * cannot reach them. The free functions at the end make QPX polynomials, QPX decorators and the
 * two ion-trap variants without a factory instance.
 */
#pragma once
// The one transformator factory: chooses the transformator family and variant from the constants' kinds and
// values, and builds transformators from plain numbers. Stateless.

#include <cstdint>
#include <vector>

#include "calibration/ICalibrationPolynomial.h"
#include "calibration/TransformatorFactories.h"
#include "calibration/transformation/qpx/ICalibrationPolynomialQPX.h"

namespace kvra::calibration::Transformation {

// Both bases are inherited virtually, so a class that also reaches ICloneable through the factory
// interface still holds one shared subobject of each.
class CalibrationTransformatorFactory : public virtual ICalibrationTransformatorFactory, public virtual ICloneable {
public:
    CalibrationTransformatorFactory() = default;

    // The result is typed as ICloneablePtr, so a caller that needs a factory again must convert it
    // to the factory interface.
    ICloneablePtr Clone() const override;

    // The overload that also takes a polynomial. The two-argument form below has no polynomial
    // parameter.
    ICalibrationTransformatorPtr createTransformator(ICalibrationConstantsFunctionalPtr functional,
                                                     ICalibrationConstantsPhysicalPtr physical,
                                                     ICalibrationPolynomialPtr polynomial) const override;
    ICalibrationTransformatorPtr createTransformator(ICalibrationConstantsFunctionalPtr functional,
                                                     ICalibrationConstantsPhysicalPtr physical) const override;
    // The number form of the trap builder. The overload taking constants is declared further down
    // and is not part of the interface.
    ICalibrationTransformatorPtr createTransformatorTrap(double beginRawMass,
                                                         double measurementsPerRawMass) const override;
    ICalibrationTransformatorPtr createTransformatorLinear(double c0, double c1) const override;
    // The parameters after `size` match createConstantsFunctionalIcr in name and order, apart from
    // the frequency pair. `size` stands where that function takes its unused `first`.
    ICalibrationTransformatorPtr createTransformatorIcr(std::int32_t size, std::int32_t calibrationMode,
                                                        std::int32_t ftmsRawMode, bool quadratic, double frequencyLow,
                                                        double frequencyWidth, double x, double y,
                                                        double z) const override;
    // TOF builds from constants here, and from the five TOF numbers in the next overload. TOF2 has
    // only the constants form.
    ICalibrationTransformatorPtr createTransformatorTof(ICalibrationConstantsFunctionalPtr functional,
                                                        ICalibrationConstantsPhysicalPtr physical) const override;
    ICalibrationTransformatorPtr createTransformatorTof(double timeDelay, double timeBase, double c0, double c1,
                                                        double c2) const override;
    ICalibrationTransformatorPtr createTransformatorTof2(ICalibrationConstantsFunctionalPtr functional,
                                                         ICalibrationConstantsPhysicalPtr physical) const override;
    // The argument range is passed as two int32 values. The SPC and OCP coefficient lists are
    // taken by const reference.
    ICalibrationTransformatorPtr createTransformatorPsd(double timeDelay, double timeBase, double c0, double c1,
                                                        double c2, double uRefFull, double uSegment,
                                                        double parentMass, double calibrationMass,
                                                        std::int32_t minArg, std::int32_t maxArg,
                                                        const std::vector<double>& spcCoefficients,
                                                        const std::vector<double>& ocpCoefficients) const override;
    // The calibration window is given twice: as lower and upper calibration times, and as lower
    // and upper index.
    ICalibrationTransformatorPtr createTransformatorHeva(double timeDelay, double timeBase, double c0, double c1,
                                                         double c2, double parentMass, double time,
                                                         const std::vector<double>& hevaCoefficients,
                                                         double calibrationParentMass, double lowerCalibrationTime,
                                                         double upperCalibrationTime, std::int32_t lowerIndex,
                                                         std::int32_t upperIndex) const override;
    // The parent polynomials and the global polynomial are vlqlegacy::CCalibPolynomial values
    // taken by const reference. The interpolation mode is a plain int32.
    ICalibrationTransformatorPtr createTransformatorHeva2(
        double timeDelay, double timeBase, double c0, double c1, double c2,
        const std::vector<vlqlegacy::CCalibPolynomial>& parentPolynomials,
        const vlqlegacy::CCalibPolynomial& globalPolynomial, const std::vector<double>& vc0Coefficients,
        std::int32_t interpolationMode, double measuredParentMass, double time, std::int32_t lowerIndex,
        std::int32_t upperIndex) const override;
    // Takes the HEVA parameter list, then the QPX numbers in createPolynomialQPX's order
    // (coefficients, c0, c2, minimum and maximum mass), then the enabled flag.
    ICalibrationTransformatorPtr createTransformatorPolynomial(
        double timeDelay, double timeBase, double c0, double c1, double c2, double parentMass, double time,
        const std::vector<double>& hevaCoefficients, double calibrationParentMass, double lowerCalibrationTime,
        double upperCalibrationTime, std::int32_t lowerIndex, std::int32_t upperIndex,
        const std::vector<double>& qpxCoefficients, double qpxC0, double qpxC2, double qpxMinimumMass,
        double qpxMaximumMass, bool enabled) const override;

    // Builders of the factory class only (not part of the interface).
    ICalibrationTransformatorPtr createTransformatorIcr(ICalibrationConstantsFunctionalPtr functional,
                                                        ICalibrationConstantsPhysicalPtr physical) const;
    // Constants form of the trap builder. Only reachable through CalibrationTransformatorFactory
    // itself.
    ICalibrationTransformatorPtr createTransformatorTrap(ICalibrationConstantsFunctionalPtr functional,
                                                         ICalibrationConstantsPhysicalPtr physical) const;
    // Constants form of the linear builder. Like the trap form, it is absent from the interface.
    ICalibrationTransformatorPtr createTransformatorLinear(ICalibrationConstantsFunctionalPtr functional,
                                                           ICalibrationConstantsPhysicalPtr physical) const;
    /// A QPX or PSD decorator over `transformator`.
    ICalibrationTransformatorPtr createDecoratedTransformator(ICalibrationTransformatorPtr transformator,
                                                              ICalibrationPolynomialPtr polynomial) const;
    /// FTMS functional constants of the mode; `first` is not used.
    ICalibrationConstantsFunctionalPtr createConstantsFunctionalIcr(std::int32_t first, std::int32_t calibrationMode,
                                                                    std::int32_t ftmsRawMode, bool quadratic,
                                                                    double x, double y, double z) const;
};

/// A QPX correction polynomial (coefficients, then the constructor's four numbers in order).
ICalibrationPolynomialQPXPtr createPolynomialQPX(const std::vector<double>& coefficients, double c0, double c2,
                                                 double minMass, double maxMass);
/// A QPX decorator over `inner`.
ICalibrationTransformatorPtr createTransformatorQPX(ICalibrationTransformatorPtr inner,
                                                   ICalibrationPolynomialQPXPtr polynomial);
/// A QPX decorator over the default linear transformator.
ICalibrationTransformatorPtr createTransformatorQPX(ICalibrationPolynomialQPXPtr polynomial);
// A free function rather than a member, so no factory instance is needed. It builds the linear
// ion-trap variant from the constants.
ICalibrationTransformatorPtr createTransformatorCorvaneLinear(ICalibrationConstantsFunctionalPtr functional,
                                                              ICalibrationConstantsPhysicalPtr physical);
// The quadratic ion-trap variant. Its inverse can raise std::logic_error where no real root
// exists.
ICalibrationTransformatorPtr createTransformatorCorvaneQuadratic(ICalibrationConstantsFunctionalPtr functional,
                                                                 ICalibrationConstantsPhysicalPtr physical);

}  // namespace kvra::calibration::Transformation
