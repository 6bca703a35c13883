#pragma once
// Helpers of the stream and archive tests.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "ZtlTestSupport.h"
#include "ztl/ZtlException.h"

namespace ztltest {

/// Runs `action` and returns the CZtlSuppException it throws (nullopt, and a test failure, otherwise).
inline std::optional<KVRA::ZTL::GENERIC::CZtlSuppException> CatchSupp(const std::function<void()>& action)
{
    try {
        action();
    } catch (const KVRA::ZTL::GENERIC::CZtlSuppException& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected exception: " << e.what();
        return std::nullopt;
    }
    ADD_FAILURE() << "no exception";
    return std::nullopt;
}

/// Expects `action` to throw code `code` whose message is the table text for `argument`.
inline void ExpectSupp(const std::function<void()>& action, std::uint32_t code, const std::string& argument)
{
    const auto e = CatchSupp(action);
    if (!e) {
        return;
    }
    EXPECT_EQ(e->GetSuppCode(), code);
    EXPECT_EQ(e->GetMessage(),
              KVRA::ZTL::GENERIC::CZtlSuppException::BuildMessage(static_cast<std::int32_t>(code), argument));
}

/// Path of a file in a temporary directory.
inline std::string FileIn(const TempDir& dir, const std::string& name)
{
    return (dir.Path() / name).string();
}

}  // namespace ztltest
