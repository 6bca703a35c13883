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
#include "calibration/transformation/ftms/CalibrationTransformatorFTMS.h"
#include "calibration/transformation/psd/CalibrationTransformatorPSD.h"
#include "calibration/transformation/psd/ICalibrationPolynomialPSD.h"
#include "calibration/transformation/qpx/CalibrationTransformatorQPX.h"
#include "calibration/transformation/tof2/CalibrationTransformatorTOF2.h"
#include "diagnostics/ThrowWithStackTrace.h"

namespace kvra::calibration {

ICalibrationTransformatorFactoryPtr createCalibrationTransformatorFactory() {
    return std::make_shared<Transformation::CalibrationTransformatorFactory>();
}

}  // namespace kvra::calibration

namespace kvra::calibration::Transformation {

namespace {

using namespace kvra::calibration::Constants;

template <class E>
[[noreturn]] void Raise(const char* message, const char* function, int line) {
    diag::throwWithStackTrace(E(message), function, "calibrationtransformatorfactory", line, diag::StackTrace());
}

#define FACTORY_RAISE(Type, message) Raise<Type>((message), __PRETTY_FUNCTION__, __LINE__)

constexpr const char* kTypesDiffer =
    "CalibrationTransformatorFactory::createTransformator: invalid calibration constants: types differ";

// A coefficient selects the richer variant unless it compares equal to zero (NaN never does; -0.0 does).
bool NonZero(double value) { return !(value == 0.0); }

template <class Face, class Source>
std::shared_ptr<Face> View(const std::shared_ptr<Source>& source) {
    return std::dynamic_pointer_cast<Face>(source);
}

template <class T>
ICalibrationTransformatorPtr Make(ICalibrationConstantsFunctionalPtr functional,
                                  ICalibrationConstantsPhysicalPtr physical) {
    return std::make_shared<T>(std::move(functional), std::move(physical));
}

// Fragment-spectrum families are built by their own builders; until then these slots refuse.
[[noreturn]] void RaiseFragmentSlot(const char* operation, const char* function, int line) {
    Raise<std::logic_error>(
        (std::string("CalibrationTransformatorFactory::") + operation + ": not available in this build").c_str(),
        function, line);
}

}  // namespace

ICloneablePtr CalibrationTransformatorFactory::Clone() const {
    return std::make_shared<CalibrationTransformatorFactory>();
}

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
    const auto tof2 = View<ICalibrationConstantsFunctionalTOF2>(functional);
    if (!tof2) {
        FACTORY_RAISE(std::invalid_argument,
                      "kvra::calibration::Transformation::CalibrationTransformatorFactory::createTransformatorTof2: "
                      "funcConsts is not of type ICalibrationConstantsFunctionalTOF2");
    }
    const auto physicalTof = View<ICalibrationConstantsPhysicalTOF>(physical);
    const double c4 = static_cast<const ICalibrationConstantsFunctionalComputationShift&>(*tof2).GetComputationShift();
    if (NonZero(c4) || NonZero(tof2->GetC3())) {
        return Make<CalibrationTransformatorTOF2Cubic>(tof2, physicalTof);
    }
    if (NonZero(tof2->GetC2())) {
        return Make<CalibrationTransformatorTOF2Quadratic>(tof2, physicalTof);
    }
    return Make<CalibrationTransformatorTOF2Linear>(tof2, physicalTof);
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
    if (NonZero(tof1->GetC2())) {
        return Make<CalibrationTransformatorTOFQuadratic>(tof1, physicalTof);
    }
    return Make<CalibrationTransformatorTOFLinear>(tof1, physicalTof);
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
    switch (static_cast<unsigned>(mode)) {
    case 0:
    case 4:
        return std::make_shared<CalibrationTransformatorFTMS04>(View<ICalibrationConstantsFunctionalFTMS04>(ftms),
                                                                physicalFtms);
    case 1:
    case 5:
        return Make<CalibrationTransformatorFTMS15>(View<ICalibrationConstantsFunctionalFTMS1356>(ftms),
                                                    physicalFtms);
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
    const auto& quadratic = static_cast<const ICalibrationConstantsFunctionalComputationQuadratic&>(*trap);
    const double c2 = quadratic.GetComputationC2();
    const double c1 = quadratic.GetComputationC1();
    const auto physicalTrap = View<ICalibrationConstantsPhysicalCorvane>(physical);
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
    return Make<CalibrationTransformatorLinear>(linear, View<ICalibrationConstantsPhysicalLinear>(physical));
}

ICalibrationTransformatorPtr CalibrationTransformatorFactory::createDecoratedTransformator(
    ICalibrationTransformatorPtr transformator, ICalibrationPolynomialPtr polynomial) const {
    if (auto qpx = View<ICalibrationPolynomialQPX>(polynomial)) {
        return createTransformatorQPX(std::move(transformator), std::move(qpx));
    }
    if (auto psd = View<ICalibrationPolynomialPSD>(polynomial)) {
        return std::make_shared<CalibrationTransformatorPSD>(std::move(transformator), std::move(psd));
    }
    FACTORY_RAISE(std::invalid_argument,
                  "CalibrationTransformatorFactory::createDecoratedTransformator: invalid transformator: type unknown");
}

ICalibrationTransformatorPtr CalibrationTransformatorFactory::createTransformatorTrap(
    double beginRawMass, double measurementsPerRawMass) const {
    return createTransformatorTrap(std::make_shared<CalibrationConstantsFunctionalCorvane>(0.0, 1.0, 0.0),
                                   std::make_shared<CalibrationConstantsPhysicalCorvane>(beginRawMass,
                                                                                         measurementsPerRawMass));
}

ICalibrationTransformatorPtr CalibrationTransformatorFactory::createTransformatorLinear(double c0, double c1) const {
    return Make<CalibrationTransformatorLinear>(std::make_shared<CalibrationConstantsFunctionalLinear>(c0, c1),
                                                std::make_shared<CalibrationConstantsPhysicalLinear>());
}

ICalibrationTransformatorPtr CalibrationTransformatorFactory::createTransformatorTof(double timeDelay, double timeBase,
                                                                                     double c0, double c1,
                                                                                     double c2) const {
    const ICalibrationTransformatorFactory& self = *this;
    return self.createTransformatorTof(std::make_shared<CalibrationConstantsFunctionalTOF1>(c0, c1, c2),
                                       std::make_shared<CalibrationConstantsPhysicalTOF>(timeDelay, timeBase));
}

ICalibrationConstantsFunctionalPtr CalibrationTransformatorFactory::createConstantsFunctionalIcr(
    std::int32_t /*first*/, std::int32_t calibrationMode, std::int32_t ftmsRawMode, bool quadratic, double x,
    double y, double z) const {
    std::shared_ptr<ICalibrationConstantsFunctionalFTMS> constants;
    switch (static_cast<unsigned>(calibrationMode)) {
    case 0:
    case 4:
        constants = std::make_shared<CalibrationConstantsFunctionalFTMS04>(y, z, calibrationMode);
        break;
    case 1:
    case 3:
    case 5:
    case 6: {
        auto quadraticConstants = std::make_shared<CalibrationConstantsFunctionalFTMS1356>(x, y, z, calibrationMode);
        quadraticConstants->SetQuadraticFlag(quadratic);
        constants = quadraticConstants;
        break;
    }
    case 2:
        FACTORY_RAISE(std::invalid_argument,
                      "CalibrationTransformatorFactory::createConstantsFunctionalIcr: mode 2 not supported");
    default:
        FACTORY_RAISE(std::runtime_error, "unknown icr mode in serialization");
    }
    constants->SetCalibMode(calibrationMode);
    constants->SetFTMSRawMode(ftmsRawMode);
    return constants;
}

ICalibrationTransformatorPtr CalibrationTransformatorFactory::createTransformatorIcr(
    std::int32_t size, std::int32_t calibrationMode, std::int32_t ftmsRawMode, bool quadratic, double frequencyLow,
    double frequencyWidth, double x, double y, double z) const {
    ICalibrationConstantsFunctionalPtr functional =
        createConstantsFunctionalIcr(size, calibrationMode, ftmsRawMode, quadratic, x, y, z);
    auto physical = std::make_shared<CalibrationConstantsPhysicalFTMS>();
    ICalibrationConstantsPhysicalFTMS& face = *physical;
    face.SetFreqLow(frequencyLow);
    face.SetFreqWidth(frequencyWidth);
    face.SetSize(size);
    face.SetCalibMode(calibrationMode);
    face.SetFTMSRawMode(ftmsRawMode);
    return createTransformatorIcr(std::move(functional), std::move(physical));
}

ICalibrationTransformatorPtr CalibrationTransformatorFactory::createTransformatorPsd(
    double, double, double, double, double, double, double, double, double, std::int32_t, std::int32_t,
    const std::vector<double>&, const std::vector<double>&) const {
    RaiseFragmentSlot("createTransformatorPsd", __PRETTY_FUNCTION__, __LINE__);
}

ICalibrationTransformatorPtr CalibrationTransformatorFactory::createTransformatorHeva(
    double, double, double, double, double, double, double, const std::vector<double>&, double, double, double,
    std::int32_t, std::int32_t) const {
    RaiseFragmentSlot("createTransformatorHeva", __PRETTY_FUNCTION__, __LINE__);
}

ICalibrationTransformatorPtr CalibrationTransformatorFactory::createTransformatorHeva2(
    double, double, double, double, double, const std::vector<vlqlegacy::CCalibPolynomial>&,
    const vlqlegacy::CCalibPolynomial&, const std::vector<double>&, std::int32_t, double, double, std::int32_t,
    std::int32_t) const {
    RaiseFragmentSlot("createTransformatorHeva2", __PRETTY_FUNCTION__, __LINE__);
}

ICalibrationTransformatorPtr CalibrationTransformatorFactory::createTransformatorPolynomial(
    double, double, double, double, double, double, double, const std::vector<double>&, double, double, double,
    std::int32_t, std::int32_t, const std::vector<double>&, double, double, double, double, bool) const {
    RaiseFragmentSlot("createTransformatorPolynomial", __PRETTY_FUNCTION__, __LINE__);
}

ICalibrationTransformatorPtr createTransformatorQPX(ICalibrationTransformatorPtr inner,
                                                   ICalibrationPolynomialQPXPtr polynomial) {
    return std::make_shared<CalibrationTransformatorQPX>(std::move(inner), std::move(polynomial));
}

ICalibrationTransformatorPtr createTransformatorQPX(ICalibrationPolynomialQPXPtr polynomial) {
    return std::make_shared<CalibrationTransformatorQPX>(std::move(polynomial));
}

ICalibrationTransformatorPtr createTransformatorCorvaneLinear(ICalibrationConstantsFunctionalPtr functional,
                                                              ICalibrationConstantsPhysicalPtr physical) {
    return Make<CalibrationTransformatorCorvaneLinear>(std::move(functional), std::move(physical));
}

ICalibrationTransformatorPtr createTransformatorCorvaneQuadratic(ICalibrationConstantsFunctionalPtr functional,
                                                                 ICalibrationConstantsPhysicalPtr physical) {
    return Make<CalibrationTransformatorCorvaneQuadratic>(std::move(functional), std::move(physical));
}

}  // namespace kvra::calibration::Transformation
