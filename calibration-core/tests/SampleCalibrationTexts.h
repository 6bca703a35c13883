/*
 * Builds one sample transformator for each calibration family from fixed, distinct constants,
 * mostly through the transformator factory and otherwise through the family's own constructor.
 * Tof() also serves as the inner calibration of Heva1() and lends its constants to Psd(), so
 * changing its numbers changes those texts too. Families() pairs each family with a label and a
 * lambda, so every make() call builds new objects and nothing is shared between calls. TextOf()
 * turns any of them into its serialized text, and WithQpx() and Decorated() wrap an already built
 * transformator in further layers.
 */
#pragma once
// Transformators of every family whose calibration texts the text tests and the text fuzz target's seeds use:
// TOF (linear, quadratic), TOF2 (linear, quadratic, cubic), linear, ion trap (linear, quadratic), FTMS04, FTMS15,
// HEVA1, HEVA2, PSD, temperature-compensated TOF and TOF2, and the QPX decorator and index bounds checker around
// them.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "calibration/ICalibrationSerializationTransformators.h"
#include "calibration/TransformatorFactories.h"
#include "calibration/constants/corvane/CalibrationConstantsFunctionalCorvane.h"
#include "calibration/constants/corvane/CalibrationConstantsPhysicalCorvane.h"
#include "calibration/constants/ftms/CalibrationConstantsFunctionalFTMS.h"
#include "calibration/constants/ftms/CalibrationConstantsPhysicalFTMS.h"
#include "calibration/constants/linear/CalibrationConstantsFunctionalLinear.h"
#include "calibration/constants/linear/CalibrationConstantsPhysicalLinear.h"
#include "calibration/constants/tof/CalibrationConstantsFunctionalTOF1.h"
#include "calibration/constants/tof/CalibrationConstantsFunctionalTOF1TemperatureCompensation.h"
#include "calibration/constants/tof/CalibrationConstantsPhysicalTOF.h"
#include "calibration/constants/tof2/CalibrationConstantsFunctionalTOF2.h"
#include "calibration/constants/tof2/CalibrationConstantsFunctionalTOF2TemperatureCompensation.h"
#include "calibration/transformation/CalibrationPolynomialSimple.h"
#include "calibration/transformation/CalibrationTransformatorBoundsChecker.h"
#include "calibration/transformation/CalibrationTransformatorLinear.h"
#include "calibration/transformation/ftms/CalibrationTransformatorFTMS.h"
#include "calibration/transformation/heva/CalibrationPolynomialHEVA1.h"
#include "calibration/transformation/heva/CalibrationPolynomialHEVA2.h"
#include "calibration/transformation/heva/CalibrationTransformatorHEVA1.h"
#include "calibration/transformation/heva/CalibrationTransformatorHEVA2.h"
#include "calibration/transformation/psd/CalibrationPolynomialPSDDRIM.h"
#include "calibration/transformation/qpx/CalibrationPolynomialQPX.h"
#include "calibration/transformation/qpx/CalibrationTransformatorQPX.h"

namespace kvra::calibration::testing::texts {

using namespace kvra::calibration::Constants;
using namespace kvra::calibration::Transformation;

/// The whole calibration text of `t`.
inline std::string TextOf(const ICalibrationTransformatorPtr& t)
{
    // SerializeToString fills the string it is given, so the text is gathered in this local and
    // then returned; `t` has to implement ICalibrationSerializationTransformators for the cast to
    // yield an object.
    std::string text;
    std::dynamic_pointer_cast<ICalibrationSerializationTransformators>(t)->SerializeToString(text);
    return text;
}

inline ICalibrationTransformatorPtr Built(ICalibrationConstantsFunctionalPtr functional,
                                          ICalibrationConstantsPhysicalPtr physical)
{
    // The factory chooses the transformator type from the pair of constants it is given.
    return createCalibrationTransformatorFactory()->createTransformator(std::move(functional), std::move(physical));
}

// c2 is passed as the third TOF1 functional value: Families() uses the default 0 for "TOF linear"
// and 1e-3 for "TOF quadratic", while the other values and the physical constants (250, 0.5) stay
// fixed.
inline ICalibrationTransformatorPtr Tof(double c2 = 0.0)
{
    return Built(std::make_shared<CalibrationConstantsFunctionalTOF1>(1.25, 350000.0, c2, 2),
                 std::make_shared<CalibrationConstantsPhysicalTOF>(250.0, 0.5));
}

// Families() calls this with (0, 0) for linear, (1, 0) for quadratic and (1, 0.25) for cubic TOF2,
// so c2 and dm are the only functional values that differ between those families.
inline ICalibrationTransformatorPtr Tof2(double c2, double dm, bool compensated = false)
{
    ICalibrationConstantsFunctionalPtr functional;
    if (compensated) {
        // The compensated form adds two temperatures (20, 25) and two matching correction factors,
        // and keeps the other functional values of the plain form.
        functional = std::make_shared<CalibrationConstantsFunctionalTOF2TemperatureCompensation>(
            10.0, 2.5e11, c2, 0.0, dm, std::vector<double>{20.0, 25.0}, std::vector<double>{1.0, 1.001}, 2);
    } else {
        functional = std::make_shared<CalibrationConstantsFunctionalTOF2>(10.0, 2.5e11, c2, 0.0, dm);
    }
    // Every TOF2 variant shares these physical constants, so the TOF2 family texts differ only in
    // their functional part.
    return Built(functional, std::make_shared<CalibrationConstantsPhysicalTOF>(0.0, 1.0));
}

/// TOF constants compensated for two temperatures, in mode 3 (adapted to a reference): strategy 9.
inline ICalibrationTransformatorPtr CompensatedTof()
{
    // Each of the two temperatures has its own correction factor, so the temperature and factor
    // vectors have equal lengths.
    return Built(std::make_shared<CalibrationConstantsFunctionalTOF1TemperatureCompensation>(
                     1.25, 350000.0, 1e-3, std::vector<double>{21.5, 23.0}, std::vector<double>{0.5, -0.25}, 3),
                 std::make_shared<CalibrationConstantsPhysicalTOF>(250.0, 0.5));
}

// Only size and calibration mode vary. Families() passes the same mode as the last argument of the
// matching functional constants: 4 for FTMS04 and 5 for FTMS15. The frequency start and width are
// fixed.
inline std::shared_ptr<CalibrationConstantsPhysicalFTMS> FtmsPhysical(int size, int mode)
{
    auto physical = std::make_shared<CalibrationConstantsPhysicalFTMS>();
    physical->SetSize(size);
    physical->SetCalibMode(mode);
    physical->SetFreqLow(1.0e4);
    physical->SetFreqWidth(9.0e5);
    return physical;
}

inline ICalibrationTransformatorPtr Heva1()
{
    // Each HEVA1 field gets its own non-default value, including index bounds 10 to 100 alongside
    // the ignore flag. The polynomial is paired with Tof() as the inner transformator.
    auto p = std::make_shared<CalibrationPolynomialHEVA1>();
    p->SetHevaCoefficients({0.0, 0.25, 1.0});
    p->SetParentMass(500.0);
    p->SetCalibrationParentMass(480.0);
    p->SetMinCalibTime(0.5);
    p->SetMaxCalibTime(1000.0);
    p->SetCorrectionTime(5.0);
    p->SetHevaTime(7.0);
    p->SetMinIndex(10);
    p->SetMaxIndex(100);
    p->SetIgnoreIndexBounds(true);
    return std::make_shared<CalibrationTransformatorHEVA1>(p, Tof());
}

inline ICalibrationPolynomialSimplePtr Simple(std::vector<double> coefficients, double parentMass, double lo,
                                             double hi)
{
    // The arguments go straight to the CalibrationPolynomialSimple constructor in this order:
    // coefficients, parent mass, then the lo/hi pair.
    return std::make_shared<CalibrationPolynomialSimple>(std::move(coefficients), parentMass, lo, hi);
}

inline ICalibrationTransformatorPtr Heva2(ICalibrationPolynomialHEVA2::Polynomials parents)
{
    // The caller chooses the parent polynomials. The global polynomial, VC0 coefficients, masses,
    // times and index bounds are fixed. The inner transformator is a separate TOF1 calibration
    // with values (1.0, 2.0e9, 0.0) rather than Tof().
    auto p = std::make_shared<CalibrationPolynomialHEVA2>();
    p->SetParentPolynomials(parents);
    p->SetGlobalPolynomial(Simple({0.0, 1.0}, 1000.0, 0.0, 5000.0));
    p->SetVC0Coefficients({0.5, 0.001});
    p->SetParentMass(1000.0);
    p->SetMeasuredParentMass(1000.0);
    p->SetCorrectionTime(5.0);
    p->SetHevaTime(6.0);
    p->SetMinIndex(10);
    p->SetMaxIndex(4000);
    p->SetIgnoreIndexBounds(true);
    return std::make_shared<CalibrationTransformatorHEVA2>(
        p, Built(std::make_shared<CalibrationConstantsFunctionalTOF1>(1.0, 2.0e9, 0.0, 2),
                 std::make_shared<CalibrationConstantsPhysicalTOF>(0.0, 1.0)));
}

inline ICalibrationTransformatorPtr Heva2()
{
    // The two parent polynomials sit at parent masses 900 and 1100, on either side of the 1000 set
    // as parent mass, and differ only in their constant coefficient.
    return Heva2({Simple({0.0, 1.0}, 900.0, 10.0, 50.0), Simple({0.25, 1.0}, 1100.0, 10.0, 50.0)});
}

inline ICalibrationTransformatorPtr Psd()
{
    const auto drim = std::make_shared<CalibrationPolynomialPSDDRIM>(std::vector<double>{1.0, 2.0, 3.0},
                                                                     std::vector<double>{0.1, 0.2, 0.3}, 0.0, 0.5,
                                                                     1000.0, 1200.0, 10.7, 2000.2);
    const auto tof = Tof();
    // PSD uses the three-argument factory overload: Tof()'s functional and physical constants plus
    // the DRIM polynomial, so its TOF part matches the "TOF linear" family.
    return createCalibrationTransformatorFactory()->createTransformator(tof->GetFunctionalConstants(),
                                                                        tof->GetPhysicalConstants(), drim);
}

struct Family {
    const char* name;
    // This is a builder rather than a built object, so each call yields a new transformator that a
    // test may change without affecting any other test.
    std::function<ICalibrationTransformatorPtr()> make;
};

inline std::vector<Family> Families()
{
    // There are fifteen entries in this order. The labels are string literals, so `name` stays
    // valid for as long as the program runs.
    return {
        {"TOF linear", [] { return Tof(); }},
        {"TOF quadratic", [] { return Tof(1e-3); }},
        {"TOF2 linear", [] { return Tof2(0.0, 0.0); }},
        {"TOF2 quadratic", [] { return Tof2(1.0, 0.0); }},
        {"TOF2 cubic", [] { return Tof2(1.0, 0.25); }},
        {"linear",
         [] {
             // The linear family is built by its own constructor instead of the factory, with
             // default physical constants.
             return std::make_shared<CalibrationTransformatorLinear>(
                 std::make_shared<CalibrationConstantsFunctionalLinear>(0.5, 2.25),
                 std::make_shared<CalibrationConstantsPhysicalLinear>());
         }},
        {"ion trap linear",
         [] {
             // The third Corvane functional value is 0 here and 0.125 in the quadratic entry;
             // everything else matches.
             return Built(std::make_shared<CalibrationConstantsFunctionalCorvane>(0.5, 2.0, 0.0),
                          std::make_shared<CalibrationConstantsPhysicalCorvane>(100.0, 10.0));
         }},
        {"ion trap quadratic",
         [] {
             return Built(std::make_shared<CalibrationConstantsFunctionalCorvane>(0.5, 2.0, 0.125),
                          std::make_shared<CalibrationConstantsPhysicalCorvane>(100.0, 10.0));
         }},
        {"FTMS04",
         [] {
             // Both FTMS families are constructed directly, and the size and mode given to
             // FtmsPhysical differ between them.
             return std::make_shared<CalibrationTransformatorFTMS04>(
                 std::make_shared<CalibrationConstantsFunctionalFTMS04>(0.0, 1.0e8, 4), FtmsPhysical(1000, 4));
         }},
        {"FTMS15",
         [] {
             return std::make_shared<CalibrationTransformatorFTMS15>(
                 std::make_shared<CalibrationConstantsFunctionalFTMS1356>(0.5, 1.0, 2.0, 5), FtmsPhysical(1024, 5));
         }},
        {"HEVA1", [] { return Heva1(); }},
        {"HEVA2", [] { return Heva2(); }},
        {"PSD", [] { return Psd(); }},
        {"TOF compensated", [] { return CompensatedTof(); }},
        {"TOF2 compensated", [] { return Tof2(1.0, 0.0, true); }},
    };
}

inline ICalibrationTransformatorPtr WithQpx(ICalibrationTransformatorPtr inner, bool enabled)
{
    // The QPX polynomial is fixed; `enabled` only sets the decorator's flag, so callers can
    // compare texts with the flag on and off.
    const auto qpx = std::make_shared<CalibrationTransformatorQPX>(
        std::move(inner),
        std::make_shared<CalibrationPolynomialQPX>(std::vector<double>{0.5, 1.0, 0.25}, 0.0, 0.0, 100.0, 3000.0));
    qpx->SetEnabled(enabled);
    return qpx;
}

/// `inner` in an index bounds checker (10, 100) around an enabled QPX decorator.
inline ICalibrationTransformatorPtr Decorated(ICalibrationTransformatorPtr inner)
{
    return std::make_shared<CalibrationTransformatorIndexBoundsChecker>(WithQpx(std::move(inner), true), 10.0, 100.0);
}

}  // namespace kvra::calibration::testing::texts
