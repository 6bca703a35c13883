/*
 * Checks how start-up wires shared process state: the console log handler and level on the QADOLog
 * singleton, the data modules, and the calibration factories in InternalTransformatorRegistry and
 * the KORIN QPX decorator. Data module registration calls each entry in order, prints its failure
 * line when it returns false or throws, and still goes on to the next entry.
 * TransformatorFactoryRegistrar runs its creators in order, prints the message of a creator that
 * throws, and then stops. Tests that replace a global factory or decorator put back the previous
 * one, since later tests in the same process see it.
 */
#include "marovex/StartUp.h"

#include <gtest/gtest.h>

#include "DriverTestSupport.h"
#include "marovex/ConsoleHandler.h"
#include "qadodef/QADOLog.h"
#include "qadogeneric/InternalTransformatorRegistry.h"

#include "calibration/ICalibrationConstantsFunctional.h"
#include "calibration/TransformatorFactories.h"
#include "calibration/IMeasurementModeInfo.h"
#include "calibration/constants/tof/CalibrationConstantsPhysicalTOF.h"
#include "calibration/constants/tof2/CalibrationConstantsFunctionalTOF2.h"
#include "calibration/transformation/CalibrationTransformatorTOF.h"
#include "calibration/transformation/qpx/ICalibrationTransformatorQPX.h"
#include "qadokorin/KorinCalibration.h"

#include <stdexcept>

namespace KVRA::MRV {
namespace start_up_test {

using TEST::CapturedStdout;

TEST(StartUpTest, DataAccessMessagesAreSilenced)
{
    InstallConsoleLogHandler(std::make_shared<ConsoleHandler>());
    // Installing the handler also sets the log level to 1 and keeps the ConsoleHandler as the
    // singleton's handler.
    EXPECT_EQ(QADO::QADOLog::Instance().GetLevel(), 1);
    EXPECT_TRUE(std::dynamic_pointer_cast<ConsoleHandler>(QADO::QADOLog::Instance().GetHandler()));
    {
        // Under the installed level, even a message logged as an error reaches nothing on stdout.
        CapturedStdout out;
        QADO::QADOLog::Log("dropped", QADO::kQADOLogError);
        EXPECT_EQ(out.Text(), "");
    }
    // Resetting the handler and the error level keeps the installed console handler out of later
    // tests.
    QADO::CQADOLogHandler::SetHandler(nullptr);
    QADO::CQADOLogHandler::SetLevel(QADO::kQADOLogError);
}

TEST(StartUpTest, FailedModuleRegistrationsPrintTheirLineAndStartUpGoesOn)
{
    std::vector<std::string> called;
    // The entries cover a false result, a true result, a throw and an empty function.
    const std::vector<DataModuleRegistration> modules = {
        {"could not register tqf module", [&] { called.push_back("tqf"); return false; }},
        {"could not register zek module", [&] { called.push_back("zek"); return true; }},
        {"could not register korin module",
         [&]() -> bool {
             called.push_back("korin");
             // The exception is caught by RegisterDataModules and treated as a failure, so its
             // line is printed like a false result.
             throw std::runtime_error("broken");
         }},
        {"could not register absent module", {}},
    };
    CapturedStdout out;
    RegisterDataModules(modules);
    EXPECT_EQ(called, (std::vector<std::string>{"tqf", "zek", "korin"}));
    // Each failure line is followed by a blank line, which gives the doubled newline.
    EXPECT_EQ(out.Text(), "could not register tqf module\n\ncould not register korin module\n\n");
}

TEST(StartUpTest, TheTqfZekAndKorinModulesAreBuiltIn)
{
    const std::vector<DataModuleRegistration> modules = BuiltInDataModules();
    ASSERT_EQ(modules.size(), 3u);
    EXPECT_STREQ(modules[0].failureLine, "could not register tqf module");
    EXPECT_TRUE(modules[0].registerModule);
    EXPECT_STREQ(modules[1].failureLine, "could not register zek module");
    EXPECT_TRUE(modules[1].registerModule);
    EXPECT_STREQ(modules[2].failureLine, "could not register korin module");
    EXPECT_TRUE(modules[2].registerModule);  // registering is tested with the module (it would take id 1 here)
}

TEST(StartUpTest, FactoryRegistrationFailureIsPrintedAndIgnored)
{
    bool secondCalled = false;
    CalibrationFactoryCreators creators;
    creators.serialization = []() -> kvra::calibration::ICalibrationTransformatorFactorySerializationPtr {
        throw std::runtime_error("no serialization factory");
    };
    creators.transformator = [&]() -> kvra::calibration::ICalibrationTransformatorFactoryPtr {
        secondCalled = true;
        return nullptr;
    };
    CapturedStdout out;
    const TransformatorFactoryRegistrar registrar(creators);
    EXPECT_EQ(out.Text(), "no serialization factory\n");
    // Once the serialization creator throws, the transformator creator is never run.
    EXPECT_FALSE(secondCalled);

    // Without creators nothing is attempted.
    const TransformatorFactoryRegistrar none(CalibrationFactoryCreators{});
    // Empty creators print nothing, so the captured text is unchanged.
    EXPECT_EQ(out.Text(), "no serialization factory\n");
}

TEST(StartUpTest, TheCalibrationFactoryIsTheCompatibilityFactory)
{
    kvra::calibration::ICalibrationTransformatorFactoryPtr previous;
    // GetCompatibilityFactory throws when no factory is registered yet, so `previous` then stays
    // null.
    try {
        previous = QADO::InternalTransformatorRegistry::GetCompatibilityFactory();
    } catch (const std::exception&) {
        // none registered yet in this process
    }
    const CalibrationFactoryCreators creators = BuiltInCalibrationFactories();
    ASSERT_TRUE(creators.transformator);
    const TransformatorFactoryRegistrar registrar(creators);
    const auto factory = QADO::InternalTransformatorRegistry::GetCompatibilityFactory();
    // The earlier factory is restored before the assertions, so a failing check cannot leave this
    // test's factory in place.
    if (previous) {
        QADO::InternalTransformatorRegistry::SetCompatibilityFactory(previous);
    }
    ASSERT_TRUE(factory);
    EXPECT_NE(factory, previous);
    // The factory under test builds a linear TOF transformator from these constants.
    const auto tof = factory->createTransformatorTof(0.0, 1.0, 10.0, 2.0, 0.0);
    EXPECT_TRUE(std::dynamic_pointer_cast<kvra::calibration::Transformation::CalibrationTransformatorTOFLinear>(tof));
}

// The QPX correction of KORIN spectra comes with the factories: the set's polynomial over the spectrum's
// transformator, a decorator also when the set says not to use it (then disabled).
TEST(StartUpTest, TheQPXCorrectionIsInstalledWithTheFactories)
{
    const CalibrationFactoryCreators creators = BuiltInCalibrationFactories();
    ASSERT_TRUE(creators.qpxDecorator);
    CalibrationFactoryCreators onlyQpx;
    onlyQpx.qpxDecorator = creators.qpxDecorator;
    // SetQPXDecorator returns the decorator it replaces; clearing it first shows that the
    // registrar alone installs one.
    const QADO::KORIN::QPXDecorator previous = QADO::KORIN::SetQPXDecorator({});
    { const TransformatorFactoryRegistrar registrar(onlyQpx); }
    // Putting `previous` back returns what the registrar installed.
    const QADO::KORIN::QPXDecorator installed = QADO::KORIN::SetQPXDecorator(previous);
    ASSERT_TRUE(installed);

    const auto inner = kvra::calibration::createCalibrationTransformatorFactory()->createTransformatorTof(
        10000.0, 1.0, 0.0, 1.25e6, 0.0);
    QADO::KORIN::QPXCorrectionSet set;
    set.coefficients = {0.5, 0.001};
    set.c0 = 0.25;
    set.c2 = 0.75;
    set.lowerBound = 100.0;
    set.upperBound = 200.0;
    // The decorator is built in both cases and keeps the set's polynomial; `use` only decides
    // whether it is enabled.
    for (const bool use : {true, false}) {
        set.use = use;
        const auto decorator =
            std::dynamic_pointer_cast<kvra::calibration::ICalibrationTransformatorQPX>(installed(inner, set));
        ASSERT_TRUE(decorator);
        EXPECT_EQ(decorator->IsEnabled(), use);
        EXPECT_EQ(decorator->GetTransformator(), inner);
        const auto polynomial = decorator->GetPolynomial();
        EXPECT_EQ(polynomial->GetCoefficients(), set.coefficients);
        EXPECT_EQ(polynomial->GetC0(), 0.25);
        EXPECT_EQ(polynomial->GetC2(), 0.75);
        EXPECT_EQ(polynomial->GetMinMass(), 100.0);
        EXPECT_EQ(polynomial->GetMaxMass(), 200.0);
        const double mass = decorator->IndexToMass(40);
        // An enabled decorator changes the mass at index 40, while a disabled one returns the
        // inner transformator's mass.
        EXPECT_EQ(mass == inner->IndexToMass(40), !use) << mass;
    }
}

TEST(StartUpTest, TheRegisteredSerializationFactoryReadsReferenceBlobs)
{
    RegisterTransformatorFactories();
    const auto serialization = QADO::InternalTransformatorRegistry::GetFactory();
    ASSERT_TRUE(serialization);
    const auto tof2 = QADO::InternalTransformatorRegistry::GetCompatibilityFactory()->createTransformator(
        std::make_shared<kvra::calibration::Constants::CalibrationConstantsFunctionalTOF2>(1.25, 350000.0, 1e-6, 0.0,
                                                                                           0.0),
        std::make_shared<kvra::calibration::Constants::CalibrationConstantsPhysicalTOF>(250.0, 0.5));
    std::vector<unsigned char> blob;
    // The four numbers written with the reference come back as polarity 1, acquisition mode 2,
    // scan mode 3 and MS/MS level 4.
    serialization->SerializeReferenceToBlob(tof2, blob, 1, 2, 3, 4);
    const auto read = serialization->DeserializeFromBlob(blob);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->IsEqual(tof2));
    const auto mode = read->GetMeasurementModeInfo();
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->GetPolarity(), 1);
    EXPECT_EQ(mode->GetAcquisitionMode(), 2);
    EXPECT_EQ(mode->GetScanMode(), 3);
    EXPECT_EQ(mode->GetMSMSLevel(), 4);
}

}  // namespace start_up_test
}  // namespace KVRA::MRV
