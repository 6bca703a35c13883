#include "marovex/StartUp.h"

#include "calibration/TransformatorFactories.h"
#include "calibration/transformation/CalibrationTransformatorFactory.h"
#include "calibration/transformation/qpx/ICalibrationTransformatorQPX.h"

#include "qadodef/QADOLog.h"
#include "qadogeneric/InternalTransformatorRegistry.h"
#include "qadokorin/KorinReadAnalysis.h"
#include "qadotqf/TqfModule.h"
#include "qadozek/ZekReadAnalysis.h"

#include "platform/TemporaryFiles.h"

#include <csignal>
#include <iostream>
#include <new>
#include <stdexcept>

namespace KVRA::MRV {

namespace {

std::shared_ptr<QADO::CQADOLogHandler>& InstalledLogHandler()
{
    static std::shared_ptr<QADO::CQADOLogHandler> handler;
    return handler;
}

/// The calibration framework's QPX correction of a KORIN spectrum: the correction polynomial of the set laid
/// over the spectrum's transformator, enabled as the set's use flag says.
kvra::calibration::ICalibrationTransformatorPtr DecorateWithQPXCorrection(
    const kvra::calibration::ICalibrationTransformatorPtr& inner, const QADO::KORIN::QPXCorrectionSet& correction)
{
    namespace transformation = kvra::calibration::Transformation;
    const auto polynomial = transformation::createPolynomialQPX(correction.coefficients, correction.c0,
                                                                correction.c2, correction.lowerBound,
                                                                correction.upperBound);
    const auto decorator = std::dynamic_pointer_cast<kvra::calibration::ICalibrationTransformatorQPX>(
        transformation::createTransformatorQPX(inner, polynomial));
    if (!decorator) {
        throw std::runtime_error("QPX correction not available");
    }
    decorator->SetEnabled(correction.use);
    return decorator;
}

}  // namespace

void InstallConsoleLogHandler(std::shared_ptr<QADO::CQADOLogHandler> handler)
{
    InstalledLogHandler() = std::move(handler);
    QADO::CQADOLogHandler::SetHandler(InstalledLogHandler());
    QADO::CQADOLogHandler::SetLevel(1);
}

TransformatorFactoryRegistrar::TransformatorFactoryRegistrar(const CalibrationFactoryCreators& creators)
{
    try {
        if (creators.serialization) {
            QADO::InternalTransformatorRegistry::SetFactory(creators.serialization());
        }
        if (creators.transformator) {
            QADO::InternalTransformatorRegistry::SetCompatibilityFactory(creators.transformator());
        }
        if (creators.qpxDecorator) {
            QADO::KORIN::SetQPXDecorator(creators.qpxDecorator);
        }
    } catch (const std::bad_alloc&) {
        throw;  // the machine out of memory ends the start-up, as it would end the run anywhere else
    } catch (const std::exception& error) {
        std::cout << error.what() << std::endl;
    }
}

CalibrationFactoryCreators BuiltInCalibrationFactories()
{
    CalibrationFactoryCreators creators;
    creators.serialization = &kvra::calibration::createCalibrationTransformatorFactorySerialization;
    creators.transformator = &kvra::calibration::createCalibrationTransformatorFactory;
    creators.qpxDecorator = &DecorateWithQPXCorrection;
    return creators;
}

void RegisterTransformatorFactories()
{
    static const TransformatorFactoryRegistrar registrar(BuiltInCalibrationFactories());
}

std::vector<DataModuleRegistration> BuiltInDataModules()
{
    return {
        {"could not register tqf module", &QADO::TQF::RegisterTqfModule},
        {"could not register zek module", &QADO::ZEK::RegisterZekModule},
        {"could not register korin module", &QADO::KORIN::RegisterKorinModule},
    };
}

void RegisterDataModules(const std::vector<DataModuleRegistration>& modules)
{
    for (const DataModuleRegistration& module : modules) {
        if (!module.registerModule) {
            continue;
        }
        bool registered = false;
        try {
            registered = module.registerModule();
        } catch (...) {
            registered = false;
        }
        if (!registered) {
            std::cout << module.failureLine << std::endl << std::endl;
        }
    }
}

void RegisterDataModules()
{
    RegisterDataModules(BuiltInDataModules());
}

void InstallInterruptCleanup()
{
    // Besides the requests to stop: the reader of the standard output went away (SIGPIPE, "marovex ... | head")
    // and a write went beyond the file size limit (SIGXFSZ, "ulimit -f"); either would end the program where it
    // stands.
    platform::InstallTemporaryFileCleanup({SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ});
}

}  // namespace KVRA::MRV
