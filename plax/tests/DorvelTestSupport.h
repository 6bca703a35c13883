#pragma once
// Fixtures of the record-store tests: a proxy that keeps what the store reports, and a test
// base with a temporary directory, a settable clock and an empty store table around each test.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "plax/krs_dorvel/Dorvel.h"
#include "plaxtesting/DorvelBuilder.h"
#include "testsupport/TempDir.h"

namespace dorveltest {

class RecordingProxy : public Dorvel::CNullFunctionProxy {
public:
    void ReportWarning(const std::string& text) override { warnings.push_back(text); }
    void ReportInfo(const std::string& text) override { infos.push_back(text); }
    bool WantsReports() override { return wants; }

    bool Warned(const std::string& part) const
    {
        for (const auto& text : warnings) {
            if (text.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    std::vector<std::string> warnings;
    std::vector<std::string> infos;
    bool wants = false;
};

/// The payload of block `id`, inflated; `checksumOK` (may be null) receives whether its digest matched.
inline testsupport::dorvel::Bytes Payload(Dorvel::CDorvel& store, std::uint32_t id, bool* checksumOK = nullptr)
{
    Dorvel::CDorvel::eDataBlockType type{};
    std::uint32_t userValue = 0;
    Dorvel::CKey k1, k2, k3, k4, k5;
    Dorvel::CBinary data;
    store.ReadDataBlock(id, type, userValue, k1, k2, k3, k4, k5, data, checksumOK);
    return data.GetBuffer();
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dorvel::CKRSException::ResetTexts();
        Dorvel::SetFunctionProxy(&proxy);
        Dorvel::CDorvel::SetClock([this] { return now; });
    }
    void TearDown() override
    {
        Dorvel::CDorvel::ClearTable();
        Dorvel::CDorvel::SetOpenPolicy(Dorvel::CDorvel::eOpenPolicy::ReadOnly);
        Dorvel::CDorvel::SetFreeSpaceProbe({});
        Dorvel::CDorvel::SetClock({});
        Dorvel::CDorvel::SetOpenFileLimit(0);
        Dorvel::SetFunctionProxy(nullptr);
    }

    /// Writes the builder's file as `name` in the temporary directory.
    std::string Write(const testsupport::dorvel::StoreBuilder& builder, const std::string& name = "analysis.zek",
                      testsupport::dorvel::Layout* layout = nullptr)
    {
        return builder.WriteTo(dir.File(name), layout);
    }
    std::string WriteBytes(const testsupport::dorvel::Bytes& bytes, const std::string& name = "analysis.zek")
    {
        return dir.Write(name, std::string(bytes.begin(), bytes.end()));
    }

    /// Low 9 bits of the store error `action` raises; 0 when it raises none.
    template <class Action>
    static std::uint32_t ErrorOf(Action&& action)
    {
        try {
            action();
        } catch (const Dorvel::CKRSException& error) {
            return error.GetErrorNumber();
        }
        return 0;
    }

    testsupport::TempDir dir;
    RecordingProxy proxy;
    std::uint32_t now = 1000;
};

}  // namespace dorveltest
