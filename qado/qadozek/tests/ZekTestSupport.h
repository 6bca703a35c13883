#pragma once
// Fixture of the ZEK module tests: a temporary analysis directory and an empty store table
// after each test.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "plax/krs_dorvel/Dorvel.h"
#include "plaxtesting/ZekAnalysisBuilder.h"
#include "qadodef/QADOException.h"
#include "testsupport/TempDir.h"

namespace zektest {

class ZekTest : public ::testing::Test {
protected:
    void TearDown() override { Dorvel::CDorvel::ClearTable(); }

    std::string Directory() const { return dir.Path().string(); }

    /// Code of the data-access exception `action` raises; -1 when it raises none.
    static std::int32_t QadoCodeOf(const std::function<void()>& action)
    {
        try {
            action();
        } catch (const KVRA::QADO::CQADOBaseException& error) {
            return error.GetCode();
        }
        return -1;
    }

    testsupport::TempDir dir;
};

}  // namespace zektest
