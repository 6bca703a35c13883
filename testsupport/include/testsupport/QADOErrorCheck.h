#pragma once
// Pins the code and message of the data-access exception a call raises (for suites that link qadodef).

#include "qadodef/QADOException.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace testsupport {

/// fn() must raise `Exception` with `code` and `message`.
template <class Exception = KVRA::QADO::CQADOBaseException, class Fn>
void ExpectQADOError(Fn&& fn, std::int32_t code, const std::string& message)
{
    try {
        fn();
        ADD_FAILURE() << "nothing raised, expected code " << code;
    } catch (const Exception& error) {
        EXPECT_EQ(code, error.GetCode());
        EXPECT_EQ(message, error.GetMessage());
    }
}

}  // namespace testsupport
