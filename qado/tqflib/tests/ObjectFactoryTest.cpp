/*
 * Checks the object factory and the plugin loader. Every call builds a distinct factory, while a
 * zero argument is refused with code 55. The writer's time base reaches spectrum conditions
 * created later, and the default line spectrum type is double/double. A missing plugin file, or
 * one that lacks the calibration registration export, is refused before any export is called.
 */
#include "tqflib/TqfObjectFactory.h"

#include "TqfTestSupport.h"
#include "qadodef/QADOException.h"
#include "qadotesting/TestSerializationFactory.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace object_factory_test {

using namespace tqftest;
using testsupport::TempDir;

TEST(TqfObjectFactory, KindsAndObjects)
{
    const auto first = CreateTqfObjectFactory(16);
    const auto second = CreateTqfObjectFactory(16);
    // Two calls with equal arguments still give distinct factories.
    EXPECT_NE(first, second);
    try {
        CreateTqfObjectFactory(0);
        FAIL() << "no exception";
    } catch (const CQADOFactoryException& e) {
        EXPECT_EQ(55, e.GetCode());
        EXPECT_EQ("CreateTqfObjectFactory", e.GetMessage());
    }
    // Opening for append and a line spectrum of type 17 are refused with exceptions.
    EXPECT_THROW(first->OpenAnalysisAppend(), CQADOFactoryException);
    EXPECT_THROW(first->CreateLineSpectrum(17), CQADOBaseException);

    // Objects hold their factory; the time base given with the writer reaches new spectrum conditions.
    TempDir dir;
    const std::int32_t timeBase = 25;
    // The time base is handed over by pointer when the writer is created; the condition built
    // afterwards reports it.
    auto writer = MakeShared(first, first->CreateAnalysisWrite(dir.Path().string(), &timeBase));
    auto condition = MakeShared(first, first->CreateSpectrumCondition());
    auto* impl = dynamic_cast<CSpectrumConditionImpl*>(condition.get());
    ASSERT_NE(nullptr, impl);
    EXPECT_EQ(25, impl->GetTimeBase());
    auto line = MakeShared(first, first->CreateLineSpectrum());
    EXPECT_EQ(kLineDoubleDouble, dynamic_cast<CLineSpectrumImpl*>(line.get())->GetLineType());
}

TEST(TqfObjectFactory, PluginLibraryIsCheckedBeforeAnyExportIsCalled)
{
    KVRA::QADO::TESTING::InstallTestSerializationFactory();
    TempDir dir;
    // The load fails the same way twice in a row. The message is checked only as a prefix, since
    // the system error code that follows varies.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            LoadPelnoFactory(dir.File("TqfPelno.so"));
            FAIL() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(0u, std::string(e.what()).find("CreateTqfObjectFactory, DLL not loaded\nLoading dll " +
                                                     dir.File("TqfPelno.so") + " failed with system error code "));
        }
    }
    try {
        // A library without RegisterCalibrationTransformation is refused with factory code 48.
        LoadPelnoFactory(TEST_PELNO_WITHOUT_REGISTER);
        FAIL() << "no exception";
    } catch (const CQADOFactoryException& e) {
        EXPECT_EQ(48, e.GetCode());
        EXPECT_EQ("CreateTqfObjectFactory, RegisterCalibrationTransformation", e.GetMessage());
    }
}

}  // namespace object_factory_test
