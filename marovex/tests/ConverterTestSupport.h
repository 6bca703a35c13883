#pragma once
// Helpers shared by the converter tests: a logger that keeps its lines, a temporary directory and
// point data with chosen values.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "marovex/LogMessage.h"
#include "marovex/MZXMLConverter.h"
#include "marovex/SpectrumServices.h"
#include "marovex/WriterCommon.h"
#include "qadogeneric/ReadInterfaces.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/SettingsStores.h"
#include "testsupport/TempDir.h"
#include "ztl/RegistryHelper.h"

namespace KVRA::MRV::TEST {

class RecordingLog : public ILogMessage {
public:
    void Log(const std::string& message, int type) override { lines.emplace_back(message, type); }

    bool Contains(const std::string& text) const
    {
        for (const auto& line : lines) {
            if (line.first.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    std::vector<std::pair<std::string, int>> lines;
};

using TempDir = testsupport::TempDir;

/// Point data that serves the given masses, intensities and index positions.
class FixedPointData : public QADO::READ::IMSSpectrumData {
public:
    FixedPointData(std::vector<double> masses, std::vector<double> intensities, std::vector<double> positions = {})
        : m_masses(std::move(masses)), m_intensities(std::move(intensities)), m_positions(std::move(positions))
    {
    }

    std::int32_t GetDataType() override { return QADO::DATA_TYPE_REAL64; }
    void GetIntensities(std::vector<double>& intensities) override { intensities = m_intensities; }
    void GetIntensities(std::vector<float>& intensities) override
    {
        intensities.assign(m_intensities.begin(), m_intensities.end());
    }
    void GetIntensities(std::vector<std::uint32_t>& intensities) override
    {
        intensities.clear();
        for (const double value : m_intensities) {
            intensities.push_back(static_cast<std::uint32_t>(value));
        }
    }
    void GetIntensities(std::vector<std::int32_t>& intensities) override
    {
        intensities.clear();
        for (const double value : m_intensities) {
            intensities.push_back(static_cast<std::int32_t>(value));
        }
    }
    void GetMasses(std::vector<double>& masses) override { masses = m_masses; }
    void GetIndexPositions(std::vector<double>& positions) override { positions = m_positions; }
    void GetIntensityRange(double& minimum, double& maximum) override
    {
        minimum = 0.0;
        maximum = 0.0;
    }

private:
    std::vector<double> m_masses;
    std::vector<double> m_intensities;
    std::vector<double> m_positions;
};

/// Fresh process-wide writer state with a recording logger for each test.
class WriterStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetWriterState();
        SetGlobalLogger(log);
    }
    void TearDown() override
    {
        ResetWriterState();
        GetMSnHistory() = MSnHistory();
    }

    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
};

/// How often `part` occurs in `text` (overlapping occurrences count).
inline std::size_t CountOf(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

/// `path` as a reader got it with the analysis' folder reached through its descriptor ("/proc/self/fd/<n>/..."),
/// written with the folder's own path; any other path as it is.
inline std::filesystem::path ThroughDescriptors(const std::string& path)
{
    const std::string descriptors = "/proc/self/fd/";
    if (path.compare(0, descriptors.size(), descriptors) != 0) {
        return path;
    }
    const std::size_t end = path.find('/', descriptors.size());
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::read_symlink(path.substr(0, end), error);
    if (error) {
        return path;
    }
    return end == std::string::npos ? folder : folder / path.substr(end + 1);
}

/// A temporary directory whose "user.ini" and "machine.ini" are the settings stores while the test runs,
/// with the converter's own values under the current user.
class SettingsStoreTest : public ::testing::Test {
protected:
    static std::uint32_t Stored(const char* name)
    {
        return ZTL::GENERIC::CRegistryHelper::ReadDWORD(ZTL::GENERIC::CRegistryHelper::kHiveCurrentUser,
                                                        GetConverterRegistryKey(), name);
    }
    static void Store(const char* name, std::uint32_t value)
    {
        ZTL::GENERIC::CRegistryHelper::WriteDWORD(ZTL::GENERIC::CRegistryHelper::kHiveCurrentUser,
                                                  GetConverterRegistryKey(), name, value);
    }

    testsupport::SettingsStores stores;
    const TempDir& dir = stores.Dir();
};

}  // namespace KVRA::MRV::TEST
