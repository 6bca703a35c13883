/*
 * Builds calibration transformators from calibration constants and polynomials. The main entry
 * tests the runtime type of the functional constants in a fixed order and requires physical
 * constants of the matching family. It then picks a variant by coefficient values or by
 * calibration mode, and an optional polynomial wraps that result in a QPX or PSD decorator.
 * Numeric overloads build the constants or polynomials from plain values and feed them through the
 * same selection; the HEVA, PSD and combined builders nest a TOF transformator inside the
 * decorator they create. Failures throw std::invalid_argument or std::runtime_error with a stack
 * trace attached.
 */
#include "calibration/transformation/CalibrationTransformatorFactory.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "calibration/constants/corvane/CalibrationConstantsFunctionalCorvane.h"
#include "calibration/constants/corvane/CalibrationConstantsPhysicalCorvane.h"
#include "calibration/constants/ftms/CalibrationConstantsFunctionalFTMS.h"
#include "calibration/constants/ftms/CalibrationConstantsPhysicalFTMS.h"
#include "calibration/constants/linear/CalibrationConstantsFunctionalLinear.h"
#include "calibration/constants/linear/CalibrationConstantsPhysicalLinear.h"
#include "calibration/constants/tof/CalibrationConstantsFunctionalTOF1.h"
#include "calibration/constants/tof/CalibrationConstantsPhysicalTOF.h"
#include "calibration/transformation/CalibrationTransformatorCorvane.h"
#include "calibration/transformation/CalibrationTransformatorLinear.h"
#include "calibration/transformation/CalibrationTransformatorTOF.h"
#include "calibration/transformation/CalibrationPolynomialSimple.h"
#include "calibration/transformation/ftms/CalibrationTransformatorFTMS.h"
#include "calibration/transformation/heva/CalibrationPolynomialHEVA1.h"
#include "calibration/transformation/heva/CalibrationPolynomialHEVA2.h"
#include "calibration/transformation/heva/CalibrationTransformatorHEVA1.h"
#include "calibration/transformation/heva/CalibrationTransformatorHEVA2.h"
#include "calibration/transformation/psd/CalibrationPolynomialPSDDRIM.h"
#include "calibration/transformation/psd/CalibrationTransformatorPSD.h"
#include "calibration/transformation/psd/ICalibrationPolynomialPSD.h"
#include "calibration/transformation/qpx/CalibrationPolynomialQPX.h"
#include "calibration/transformation/qpx/CalibrationTransformatorQPX.h"
#include "calibration/transformation/qpx/ICalibrationTransformatorQPX.h"
#include "calibration/transformation/tof2/CalibrationTransformatorTOF2.h"
#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::calibration {

// Entry point for code that holds only the interface; each call returns a new factory.
ICalibrationTransformatorFactoryPtr createCalibrationTransformatorFactory() {
    return std::make_shared<Transformation::CalibrationTransformatorFactory>();
}

}  // namespace kvra::calibration

namespace kvra::calibration::Transformation {

namespace {

using namespace kvra::calibration::Constants;

// Marked [[noreturn]] so factory methods can end on a raise without a return statement.
template <class E>
[[noreturn]] void Raise(const char* message, const char* function, int line) {
    // Every raise carries the calibrationtransformatorfactory tag, the caller's function and line,
    // and a captured stack trace.
    diag::throwWithStackTrace(E(message), function, "calibrationtransformatorfactory", line, diag::StackTrace());
}

// The macro form records the calling function's signature and line, which a plain function call
// could not supply.
#define FACTORY_RAISE(Type, message) Raise<Type>((message), __PRETTY_FUNCTION__, __LINE__)

// Shared by all five family checks in createTransformator.
constexpr const char* kTypesDiffer =
    "CalibrationTransformatorFactory::createTransformator: invalid calibration constants: types differ";

// A coefficient selects the richer variant unless it compares equal to zero (NaN never does; -0.0 does).
bool NonZero(double value) { return !(value == 0.0); }

// Yields null when source is null or does not implement Face, so callers either test the result or
// rely on an earlier check of the same type.
template <class Face, class Source>
std::shared_ptr<Face> View(const std::shared_ptr<Source>& source) {
    return std::dynamic_pointer_cast<Face>(source);
}

// One creation function per class, constructor arguments in order; each object's first owner is the returned
// shared pointer (objects that hand out pointers to themselves rely on it).

std::shared_ptr<CalibrationConstantsFunctionalFTMS04> makeConstantsFunctionalFTMS04(double beta, double freqHigh,
                                                                                   int mode) {
    return std::make_shared<CalibrationConstantsFunctionalFTMS04>(beta, freqHigh, mode);
}
std::shared_ptr<CalibrationConstantsFunctionalFTMS1356> makeConstantsFunctionalFTMS1356(double x, double y, double z,
                                                                                       int mode) {
    return std::make_shared<CalibrationConstantsFunctionalFTMS1356>(x, y, z, mode);
}
ICalibrationConstantsFunctionalPtr makeConstantsFunctionalLinear(double c0, double c1) {
    return std::make_shared<CalibrationConstantsFunctionalLinear>(c0, c1);
}
ICalibrationConstantsFunctionalPtr makeConstantsFunctionalTOF1(double c0, double c1, double c2) {
    return std::make_shared<CalibrationConstantsFunctionalTOF1>(c0, c1, c2);
}
std::shared_ptr<CalibrationConstantsPhysicalFTMS> makeConstantsPhysicalFTMS() {
    return std::make_shared<CalibrationConstantsPhysicalFTMS>();
}
ICalibrationConstantsPhysicalPtr makeConstantsPhysicalLinear() {
    return std::make_shared<CalibrationConstantsPhysicalLinear>();
}
ICalibrationConstantsPhysicalPtr makeConstantsPhysicalTOF(double timeDelay, double timeBase) {
    return std::make_shared<CalibrationConstantsPhysicalTOF>(timeDelay, timeBase);
}

// HEVA polynomials start empty and are filled through setters by the builders below.
ICalibrationPolynomialHEVA1Ptr makePolynomialHEVA1() {
    return std::make_shared<CalibrationPolynomialHEVA1>();
}
ICalibrationPolynomialHEVA2Ptr makePolynomialHEVA2() {
    return std::make_shared<CalibrationPolynomialHEVA2>();
}
// The argument range arrives as doubles; createTransformatorPsd converts its integer range before
// calling this.
ICalibrationPolynomialPSDPtr makePolynomialPSDDRIM(const std::vector<double>& spc, const std::vector<double>& ocp,
                                                   double uRefFull, double uSegment, double parentMass,
                                                   double calibrationMass, double minArg, double maxArg) {
    return std::make_shared<CalibrationPolynomialPSDDRIM>(spc, ocp, uRefFull, uSegment, parentMass, calibrationMass,
                                                          minArg, maxArg);
}
ICalibrationPolynomialSimplePtr makePolynomialSimple(const std::vector<double>& coefficients, double parentMass,
                                                     double minArg, double maxArg) {
    return std::make_shared<CalibrationPolynomialSimple>(coefficients, parentMass, minArg, maxArg);
}

// FTMS04 and FTMS15 take differently typed functional constants, and createTransformatorIcr
// narrows to the matching one by mode.
ICalibrationTransformatorPtr makeTransformatorFTMS04(ICalibrationConstantsFunctionalFTMS04Ptr functional,
                                                     ICalibrationConstantsPhysicalFTMSPtr physical) {
    return std::make_shared<CalibrationTransformatorFTMS04>(std::move(functional), std::move(physical));
}
ICalibrationTransformatorPtr makeTransformatorFTMS15(ICalibrationConstantsFunctionalFTMS1356Ptr functional,
                                                     ICalibrationConstantsPhysicalFTMSPtr physical) {
    return std::make_shared<CalibrationTransformatorFTMS15>(std::move(functional), std::move(physical));
}
ICalibrationTransformatorPtr makeTransformatorTOF2Linear(ICalibrationConstantsFunctionalTOF2Ptr functional,
                                                         ICalibrationConstantsPhysicalTOFPtr physical) {
    return std::make_shared<CalibrationTransformatorTOF2Linear>(std::move(functional), std::move(physical));
}
ICalibrationTransformatorPtr makeTransformatorTOF2Quadratic(ICalibrationConstantsFunctionalTOF2Ptr functional,
                                                            ICalibrationConstantsPhysicalTOFPtr physical) {
    return std::make_shared<CalibrationTransformatorTOF2Quadratic>(std::move(functional), std::move(physical));
}
ICalibrationTransformatorPtr makeTransformatorTOF2Cubic(ICalibrationConstantsFunctionalTOF2Ptr functional,
                                                        ICalibrationConstantsPhysicalTOFPtr physical) {
    return std::make_shared<CalibrationTransformatorTOF2Cubic>(std::move(functional), std::move(physical));
}
ICalibrationTransformatorPtr makeTransformatorTOFLinear(ICalibrationConstantsFunctionalTOF1Ptr functional,
                                                        ICalibrationConstantsPhysicalTOFPtr physical) {
    return std::make_shared<CalibrationTransformatorTOFLinear>(std::move(functional), std::move(physical));
}
ICalibrationTransformatorPtr makeTransformatorTOFQuadratic(ICalibrationConstantsFunctionalTOF1Ptr functional,
                                                           ICalibrationConstantsPhysicalTOFPtr physical) {
    return std::make_shared<CalibrationTransformatorTOFQuadratic>(std::move(functional), std::move(physical));
}
ICalibrationTransformatorPtr makeTransformatorLinear(ICalibrationConstantsFunctionalLinearPtr functional,
                                                     ICalibrationConstantsPhysicalLinearPtr physical) {
    return std::make_shared<CalibrationTransformatorLinear>(std::move(functional), std::move(physical));
}
// HEVA makers take the polynomial first and the inner transformator second; the PSD maker below
// takes them the other way round.
ICalibrationTransformatorPtr makeTransformatorHEVA1(ICalibrationPolynomialHEVA1Ptr polynomial,
                                                    ICalibrationTransformatorPtr inner) {
    return std::make_shared<CalibrationTransformatorHEVA1>(std::move(polynomial), std::move(inner));
}
ICalibrationTransformatorPtr makeTransformatorHEVA2(ICalibrationPolynomialHEVA2Ptr polynomial,
                                                    ICalibrationTransformatorPtr inner) {
    return std::make_shared<CalibrationTransformatorHEVA2>(std::move(polynomial), std::move(inner));
}
ICalibrationTransformatorPtr makeTransformatorPSD(ICalibrationTransformatorPtr inner,
                                                  ICalibrationPolynomialPSDPtr polynomial) {
    return std::make_shared<CalibrationTransformatorPSD>(std::move(inner), std::move(polynomial));
}

}  // namespace

// Nothing is copied from this factory; the clone is a new factory.
ICloneablePtr CalibrationTransformatorFactory::Clone() const {
    return std::make_shared<CalibrationTransformatorFactory>();
}

// The inner transformator is chosen from the constants first and then wrapped according to
// polynomial, so a null or unrecognized polynomial throws even when the constants were valid.
ICalibrationTransformatorPtr CalibrationTransformatorFactory::createTransformator(
    ICalibrationConstantsFunctionalPtr functional, ICalibrationConstantsPhysicalPtr physical,
    ICalibrationPolynomialPtr polynomial) const {
    const ICalibrationTransformatorFactory& self = *this;
    ICalibrationTransformatorPtr transformator = self.createTransformator(std::move(functional), std::move(physical));
    return createDecoratedTransformator(std::move(transformator), std::move(polynomial));
}

ICalibrationTransformatorPtr CalibrationTransformatorFactory::createTransformator(
    ICalibrationConstantsFunctionalPtr functional, ICalibrationConstantsPhysicalPtr physical) const {
    const ICalibrationTransformatorFactory& self = *this;
    // TOF2 is tested before TOF1, so an object that implements both faces is built as TOF2. A null
    // functional fails every test and reaches the type-unknown throw, while a null or mismatched
    // physical throws the types-differ error.
    if (View<ICalibrationConstantsFunctionalTOF2>(functional)) {
        if (!View<ICalibrationConstantsPhysicalTOF>(physical)) {
            FACTORY_RAISE(std::invalid_argument, kTypesDiffer);
        }
        return self.createTransformatorTof2(std::move(functional), std::move(physical));
    }
    if (View<ICalibrationConstantsFunctionalTOF1>(functional)) {
        if (!View<ICalibrationConstantsPhysicalTOF>(physical)) {
            FACTORY_RAISE(std::invalid_argument, kTypesDiffer);
        }
        return self.createTransformatorTof(std::move(functional), std::move(physical));
    }
    if (View<ICalibrationConstantsFunctionalFTMS>(functional)) {
        if (!View<ICalibrationConstantsPhysicalFTMS>(physical)) {
            FACTORY_RAISE(std::invalid_argument, kTypesDiffer);
        }
        return createTransformatorIcr(std::move(functional), std::move(physical));
    }
    if (View<ICalibrationConstantsFunctionalCorvane>(functional)) {
        if (!View<ICalibrationConstantsPhysicalCorvane>(physical)) {
            FACTORY_RAISE(std::invalid_argument, kTypesDiffer);
        }
        return createTransformatorTrap(std::move(functional), std::move(physical));
    }
    if (View<ICalibrationConstantsFunctionalLinear>(functional)) {
        if (!View<ICalibrationConstantsPhysicalLinear>(physical)) {
            FACTORY_RAISE(std::invalid_argument, kTypesDiffer);
        }
        return createTransformatorLinear(std::move(functional), std::move(physical));
    }
    FACTORY_RAISE(std::invalid_argument,
                  "CalibrationTransformatorFactory::createTransformator: invalid transformator: type unknown");
}

ICalibrationTransformatorPtr CalibrationTransformatorFactory::createTransformatorTof2(
    ICalibrationConstantsFunctionalPtr functional, ICalibrationConstantsPhysicalPtr physical) const {
    // The functional type is rechecked here, but the physical face is only looked up, so its type
    // check rests on the caller.
    const auto tof2 = View<ICalibrationConstantsFunctionalTOF2>(functional);
    if (!tof2) {
        FACTORY_RAISE(std::invalid_argument,
                      "kvra::calibration::Transformation::CalibrationTransformatorFactory::createTransformatorTof2: "
                      "funcConsts is not of type ICalibrationConstantsFunctionalTOF2");
    }
    const auto physicalTof = View<ICalibrationConstantsPhysicalTOF>(physical);
    // The computation shift is read through a static_cast, so the TOF2 object must also implement
    // ICalibrationConstantsFunctionalComputationShift.
    const double c4 = static_cast<const ICalibrationConstantsFunctionalComputationShift&>(*tof2).GetComputationShift();
    // The highest nonzero term picks the variant: shift 0, c3 0 and c2 1e-12 give quadratic, and a
    // NaN in the shift or in c3 gives cubic.
    if (NonZero(c4) || NonZero(tof2->GetC3())) {
        return makeTransformatorTOF2Cubic(tof2, physicalTof);
    }
    if (NonZero(tof2->GetC2())) {
        return makeTransformatorTOF2Quadratic(tof2, physicalTof);
    }
    return makeTransformatorTOF2Linear(tof2, physicalTof);
}

ICalibrationTransformatorPtr CalibrationTransformatorFactory::createTransformatorTof(
    ICalibrationConstantsFunctionalPtr functional, ICalibrationConstantsPhysicalPtr physical) const {
    const auto tof1 = View<ICalibrationConstantsFunctionalTOF1>(functional);
    if (!tof1) {
        FACTORY_RAISE(std::invalid_argument,
                      "kvra::calibration::Transformation::CalibrationTransformatorFactory::createTransformatorTof: "
                      "funcConsts is not of type ICalibrationConstantsFunctionalTOF1");
    }
    const auto physicalTof = View<ICalibrationConstantsPhysicalTOF>(physical);
    // Only c2 matters here: nonzero or NaN gives quadratic, and 0.0 or -0.0 gives linear.
    if (NonZero(tof1->GetC2())) {
        return makeTransformatorTOFQuadratic(tof1, physicalTof);
    }
    return makeTransformatorTOFLinear(tof1, physicalTof);
}

ICalibrationTransformatorPtr CalibrationTransformatorFactory::createTransformatorIcr(
    ICalibrationConstantsFunctionalPtr functional, ICalibrationConstantsPhysicalPtr physical) const {
    const auto ftms = View<ICalibrationConstantsFunctionalFTMS>(functional);
    if (!ftms) {
        FACTORY_RAISE(std::invalid_argument,
                      "kvra::calibration::Transformation::CalibrationTransformatorFactory::createTransformatorIcr: "
                      "expected ICalibrationConstantsFunctionalFTMS");
    }
    const auto physicalFtms = View<ICalibrationConstantsPhysicalFTMS>(physical);
    const int mode = ftms->GetCalibMode();
    // The mode is switched on as unsigned, so negative modes land in default; the message still
    // prints the signed value, so mode -1 reads CalibMode = -1.
    switch (static_cast<unsigned>(mode)) {
    case 0:
    case 4:
        // Modes 0 and 4 share the FTMS04 transformator and 1 and 5 the FTMS15; the functional is
        // narrowed with View, so constants of another concrete class arrive as null.
        return makeTransformatorFTMS04(View<ICalibrationConstantsFunctionalFTMS04>(ftms), physicalFtms);
    case 1:
    case 5:
        return makeTransformatorFTMS15(View<ICalibrationConstantsFunctionalFTMS1356>(ftms), physicalFtms);
    // Modes 2, 3 and 6 are recognized but rejected with invalid_argument, while any other value
    // throws runtime_error below.
    case 2:
        FACTORY_RAISE(std::invalid_argument, "CalibrationTransformatorFactory::createTransformatorIcr: mode 2 not supported");
    case 3:
    case 6:
        FACTORY_RAISE(std::invalid_argument,
                      "CalibrationTransformatorFactory::createTransformatorIcr: mode 3 and 6 not supported");
    default:
        break;
    }
    const std::string text =
        "CalibrationTransformatorFactory::createTransformatorIcr: unknown ftms mode. Expected 0..6, but CalibMode = " +
        std::to_string(mode);
    FACTORY_RAISE(std::runtime_error, text.c_str());
}

ICalibrationTransformatorPtr CalibrationTransformatorFactory::createTransformatorTrap(
    ICalibrationConstantsFunctionalPtr functional, ICalibrationConstantsPhysicalPtr physical) const {
    const auto trap = View<ICalibrationConstantsFunctionalCorvane>(functional);
    if (!trap) {
        FACTORY_RAISE(std::invalid_argument,
                      "kvra::calibration::Transformation::CalibrationTransformatorFactory::createTransformatorTrap: "
                      "funcConsts is not of type ICalibrationConstantsFunctionalCorvane");
    }
    // This is again a static_cast, so the Corvane constants must also implement the quadratic
    // computation face.
    const auto& quadratic = static_cast<const ICalibrationConstantsFunctionalComputationQuadratic&>(*trap);
    const double c2 = quadratic.GetComputationC2();
    const double c1 = quadratic.GetComputationC1();
    const auto physicalTrap = View<ICalibrationConstantsPhysicalCorvane>(physical);
    // Linear when |c2| is at most 1e-9 times c1: with c1 of 1000, a c2 of 1e-7 is linear and a c2
    // of 1e-5 is quadratic. A negative or NaN c1, or a NaN c2, makes the test false and selects
    // quadratic.
    if (1e-9 * c1 >= std::abs(c2)) {
        return createTransformatorCorvaneLinear(trap, physicalTrap);
    }
    return createTransformatorCorvaneQuadratic(trap, physicalTrap);
}

ICalibrationTransformatorPtr CalibrationTransformatorFactory::createTransformatorLinear(
    ICalibrationConstantsFunctionalPtr functional, ICalibrationConstantsPhysicalPtr physical) const {
    const auto linear = View<ICalibrationConstantsFunctionalLinear>(functional);
    if (!linear) {
        FACTORY_RAISE(std::invalid_argument,
                      "kvra::calibration::Transformation::CalibrationTransformatorFactory::createTransformatorLinear: "
                      "funcConsts is not of type ICalibrationConstantsFunctionalLinear");
    }
    // A physical of another class becomes null here; createTransformator checks the physical type
    // before reaching this.
    return makeTransformatorLinear(linear, View<ICalibrationConstantsPhysicalLinear>(physical));
}

ICalibrationTransformatorPtr CalibrationTransformatorFactory::createDecoratedTransformator(
    ICalibrationTransformatorPtr transformator, ICalibrationPolynomialPtr polynomial) const {
    // QPX is tested before PSD; a null polynomial matches neither and throws.
    if (auto qpx = View<ICalibrationPolynomialQPX>(polynomial)) {
        return createTransformatorQPX(std::move(transformator), std::move(qpx));
    }
    if (auto psd = View<ICalibrationPolynomialPSD>(polynomial)) {
        return makeTransformatorPSD(std::move(transformator), std::move(psd));
    }
    FACTORY_RAISE(std::invalid_argument,
                  "CalibrationTransformatorFactory::createDecoratedTransformator: invalid transformator: type unknown");
}

ICalibrationTransformatorPtr CalibrationTransformatorFactory::createTransformatorTrap(
    double beginRawMass, double measurementsPerRawMass) const {
    // Builds functional constants (0.0, 1.0, 0.0) and physical constants from the two values, then
    // applies the same linear-or-quadratic test to their computation coefficients.
    return createTransformatorTrap(
        std::make_shared<CalibrationConstantsFunctionalCorvane>(0.0, 1.0, 0.0),
        std::make_shared<CalibrationConstantsPhysicalCorvane>(beginRawMass, measurementsPerRawMass));
}

ICalibrationTransformatorPtr CalibrationTransformatorFactory::createTransformatorLinear(double c0, double c1) const {
    // Linear constants come from the two coefficients, paired with a default-constructed physical
    // set.
    return makeTransformatorLinear(View<ICalibrationConstantsFunctionalLinear>(makeConstantsFunctionalLinear(c0, c1)),
                                   View<ICalibrationConstantsPhysicalLinear>(makeConstantsPhysicalLinear()));
}

ICalibrationTransformatorPtr CalibrationTransformatorFactory::createTransformatorTof(double timeDelay, double timeBase,
                                                                                     double c0, double c1,
                                                                                     double c2) const {
    const ICalibrationTransformatorFactory& self = *this;
    // The TOF variant is then chosen by c2 alone.
    return self.createTransformatorTof(makeConstantsFunctionalTOF1(c0, c1, c2),
                                       makeConstantsPhysicalTOF(timeDelay, timeBase));
}

// Modes 0 and 4 use only y and z, and x is dropped; modes 1, 3, 5 and 6 use all three values and
// also take the quadratic flag.
ICalibrationConstantsFunctionalPtr CalibrationTransformatorFactory::createConstantsFunctionalIcr(
    std::int32_t /*first*/, std::int32_t calibrationMode, std::int32_t ftmsRawMode, bool quadratic, double x,
    double y, double z) const {
    std::shared_ptr<ICalibrationConstantsFunctionalFTMS> constants;
    switch (static_cast<unsigned>(calibrationMode)) {
    case 0:
    case 4:
        constants = makeConstantsFunctionalFTMS04(y, z, calibrationMode);
        break;
    case 1:
    case 3:
    case 5:
    // Modes 3 and 6 are accepted here although createTransformatorIcr rejects them, so such
    // constants can be built even though no transformator can be made from them.
    case 6: {
        auto quadraticConstants = makeConstantsFunctionalFTMS1356(x, y, z, calibrationMode);
        quadraticConstants->SetQuadraticFlag(quadratic);
        constants = quadraticConstants;
        break;
    }
    case 2:
        FACTORY_RAISE(std::invalid_argument,
                      "CalibrationTransformatorFactory::createConstantsFunctionalIcr: mode 2 not supported");
    default:
        // Negative modes land here too, through the unsigned conversion.
        FACTORY_RAISE(std::runtime_error, "unknown icr mode in serialization");
    }
    // The mode is set again after construction, together with the raw mode, on whichever concrete
    // constants were made.
    constants->SetCalibMode(calibrationMode);
    constants->SetFTMSRawMode(ftmsRawMode);
    return constants;
}

ICalibrationTransformatorPtr CalibrationTransformatorFactory::createTransformatorIcr(
    std::int32_t size, std::int32_t calibrationMode, std::int32_t ftmsRawMode, bool quadratic, double frequencyLow,
    double frequencyWidth, double x, double y, double z) const {
    // size is passed as the unused first argument and also becomes the physical size.
    ICalibrationConstantsFunctionalPtr functional =
        createConstantsFunctionalIcr(size, calibrationMode, ftmsRawMode, quadratic, x, y, z);
    auto physical = makeConstantsPhysicalFTMS();
    // The setters are reached through the ICalibrationConstantsPhysicalFTMS face, and the mode and
    // raw mode are set on both constant sets so that they agree.
    ICalibrationConstantsPhysicalFTMS& face = *physical;
    face.SetFreqLow(frequencyLow);
    face.SetFreqWidth(frequencyWidth);
    face.SetSize(size);
    face.SetCalibMode(calibrationMode);
    face.SetFTMSRawMode(ftmsRawMode);
    // The mode then drives the selection again, so modes 3 and 6 throw at this point.
    return createTransformatorIcr(std::move(functional), std::move(physical));
}

ICalibrationTransformatorPtr CalibrationTransformatorFactory::createTransformatorPsd(
    double timeDelay, double timeBase, double c0, double c1, double c2, double uRefFull, double uSegment,
    double parentMass, double calibrationMass, std::int32_t minArg, std::int32_t maxArg,
    const std::vector<double>& spcCoefficients, const std::vector<double>& ocpCoefficients) const {
    const ICalibrationTransformatorFactory& self = *this;
    // PSD wraps a TOF transformator built from the first five values, with the variant chosen by
    // c2.
    ICalibrationTransformatorPtr inner = self.createTransformatorTof(timeDelay, timeBase, c0, c1, c2);
    ICalibrationPolynomialPSDPtr polynomial =
        makePolynomialPSDDRIM(spcCoefficients, ocpCoefficients, uRefFull, uSegment, parentMass, calibrationMass,
                              static_cast<double>(minArg), static_cast<double>(maxArg));
    return makeTransformatorPSD(std::move(inner), std::move(polynomial));
}

ICalibrationTransformatorPtr CalibrationTransformatorFactory::createTransformatorHeva(
    double timeDelay, double timeBase, double c0, double c1, double c2, double parentMass, double time,
    const std::vector<double>& hevaCoefficients, double calibrationParentMass, double lowerCalibrationTime,
    double upperCalibrationTime, std::int32_t lowerIndex, std::int32_t upperIndex) const {
    const ICalibrationTransformatorFactory& self = *this;
    ICalibrationTransformatorPtr inner = self.createTransformatorTof(timeDelay, timeBase, c0, c1, c2);
    // The created polynomial is null-checked before any setter runs.
    const ICalibrationPolynomialHEVA1Ptr polynomial = makePolynomialHEVA1();
    if (!polynomial) {
        FACTORY_RAISE(std::runtime_error, "CalibrationTransformatorFactory::createTransformatorHeva: can't create "
                                          "hevaPolynomial");
    }
    polynomial->SetHevaCoefficients(hevaCoefficients);
    // The calibration time range is the polynomial's argument range; both faces are given it.
    ICalibrationPolynomial& general = *polynomial;
    general.SetMinArg(lowerCalibrationTime);
    general.SetMaxArg(upperCalibrationTime);
    polynomial->SetMinCalibTime(lowerCalibrationTime);
    polynomial->SetMaxCalibTime(upperCalibrationTime);
    // The calibration parent mass and the parent mass are separate settings, taken from separate
    // arguments.
    polynomial->SetCalibrationParentMass(calibrationParentMass);
    general.SetParentMass(parentMass);
    ICalibrationPolynomialHEVA& heva = *polynomial;
    // The single time value feeds both the HEVA time and the correction time.
    heva.SetHevaTime(time);
    heva.SetCorrectionTime(time);
    heva.SetMinIndex(lowerIndex);
    heva.SetMaxIndex(upperIndex);
    // This builder always enforces the index bounds, whereas createTransformatorHeva2 ignores them
    // only when both are zero.
    heva.SetIgnoreIndexBounds(false);
    return makeTransformatorHEVA1(polynomial, std::move(inner));
}

ICalibrationTransformatorPtr CalibrationTransformatorFactory::createTransformatorHeva2(
    double timeDelay, double timeBase, double c0, double c1, double c2,
    const std::vector<vlqlegacy::CCalibPolynomial>& parentPolynomials,
    const vlqlegacy::CCalibPolynomial& globalPolynomial, const std::vector<double>& vc0Coefficients,
    std::int32_t interpolationMode, double measuredParentMass, double time, std::int32_t lowerIndex,
    std::int32_t upperIndex) const {
    const ICalibrationTransformatorFactory& self = *this;
    ICalibrationTransformatorPtr inner = self.createTransformatorTof(timeDelay, timeBase, c0, c1, c2);
    const ICalibrationPolynomialHEVA2Ptr polynomial = makePolynomialHEVA2();
    if (!polynomial) {
        FACTORY_RAISE(std::runtime_error, "CalibrationTransformatorFactory::createTransformatorHeva2: can't create "
                                          "heva2Polynomial");
    }
    ICalibrationPolynomialHEVA& heva = *polynomial;
    heva.SetHevaTime(time);
    heva.SetCorrectionTime(time);
    heva.SetMinIndex(lowerIndex);
    heva.SetMaxIndex(upperIndex);
    // Both bounds being zero means there is no index range: lowerIndex 0 and upperIndex 0 set the
    // ignore flag, while 0 and 50 do not.
    heva.SetIgnoreIndexBounds(lowerIndex == 0 && upperIndex == 0);
    // Converts one legacy polynomial into a simple polynomial, keeping its coefficients, parent
    // mass and argument range.
    const auto simple = [](const vlqlegacy::CCalibPolynomial& element) {
        return makePolynomialSimple(element.coefficients, element.parentMass, element.minArg, element.maxArg);
    };
    ICalibrationPolynomialHEVA2::Polynomials parents;
    // The parent polynomials keep the legacy order.
    parents.reserve(parentPolynomials.size());
    for (const vlqlegacy::CCalibPolynomial& element : parentPolynomials) {
        parents.push_back(simple(element));
    }
    polynomial->SetParentPolynomials(parents);
    polynomial->SetGlobalPolynomial(simple(globalPolynomial));
    polynomial->SetInterpolationMode(interpolationMode);
    polynomial->SetMeasuredParentMass(measuredParentMass);
    // The measured parent mass serves as both the measured and the general parent mass.
    polynomial->SetParentMass(measuredParentMass);
    polynomial->SetVC0Coefficients(vc0Coefficients);
    return makeTransformatorHEVA2(polynomial, std::move(inner));
}

ICalibrationTransformatorPtr CalibrationTransformatorFactory::createTransformatorPolynomial(
    double timeDelay, double timeBase, double c0, double c1, double c2, double parentMass, double time,
    const std::vector<double>& hevaCoefficients, double calibrationParentMass, double lowerCalibrationTime,
    double upperCalibrationTime, std::int32_t lowerIndex, std::int32_t upperIndex,
    const std::vector<double>& qpxCoefficients, double qpxC0, double qpxC2, double qpxMinimumMass,
    double qpxMaximumMass, bool enabled) const {
    // The nesting order is TOF inside HEVA inside QPX, and the HEVA layer is built from the same
    // arguments as createTransformatorHeva.
    const ICalibrationTransformatorFactory& self = *this;
    ICalibrationTransformatorPtr heva =
        self.createTransformatorHeva(timeDelay, timeBase, c0, c1, c2, parentMass, time, hevaCoefficients,
                                     calibrationParentMass, lowerCalibrationTime, upperCalibrationTime, lowerIndex,
                                     upperIndex);
    ICalibrationPolynomialQPXPtr polynomial =
        createPolynomialQPX(qpxCoefficients, qpxC0, qpxC2, qpxMinimumMass, qpxMaximumMass);
    ICalibrationTransformatorPtr result = createTransformatorQPX(std::move(heva), std::move(polynomial));
    // This relies on createTransformatorQPX returning an object with the QPX transformator face;
    // enabled is applied after construction.
    View<ICalibrationTransformatorQPX>(result)->SetEnabled(enabled);
    return result;
}

// These are free functions rather than factory members. This overload wraps inner, and the next
// one builds a QPX transformator from the polynomial alone.
ICalibrationTransformatorPtr createTransformatorQPX(ICalibrationTransformatorPtr inner,
                                                   ICalibrationPolynomialQPXPtr polynomial) {
    return std::make_shared<CalibrationTransformatorQPX>(std::move(inner), std::move(polynomial));
}

ICalibrationTransformatorPtr createTransformatorQPX(ICalibrationPolynomialQPXPtr polynomial) {
    return std::make_shared<CalibrationTransformatorQPX>(std::move(polynomial));
}

ICalibrationPolynomialQPXPtr createPolynomialQPX(const std::vector<double>& coefficients, double c0, double c2,
                                                 double minMass, double maxMass) {
    return std::make_shared<CalibrationPolynomialQPX>(coefficients, c0, c2, minMass, maxMass);
}

// Called by createTransformatorTrap once its coefficient test has chosen the linear or the
// quadratic variant.
ICalibrationTransformatorPtr createTransformatorCorvaneLinear(ICalibrationConstantsFunctionalPtr functional,
                                                              ICalibrationConstantsPhysicalPtr physical) {
    return std::make_shared<CalibrationTransformatorCorvaneLinear>(std::move(functional), std::move(physical));
}

ICalibrationTransformatorPtr createTransformatorCorvaneQuadratic(ICalibrationConstantsFunctionalPtr functional,
                                                                 ICalibrationConstantsPhysicalPtr physical) {
    return std::make_shared<CalibrationTransformatorCorvaneQuadratic>(std::move(functional), std::move(physical));
}

}  // namespace kvra::calibration::Transformation
