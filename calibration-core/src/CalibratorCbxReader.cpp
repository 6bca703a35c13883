#include "calibration/CalibratorCbxReader.h"

#include <array>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "binaryio/BinaryReaders.h"
#include "binaryio/BinaryStream.h"
#include "logger/Logger.h"

namespace kvra::io {

namespace {

const logging::Logger& CbxLogger()
{
    static const logging::Logger logger = logging::Logger::getLogger("kvra.io.cbxReader");
    return logger;
}

void Log(logging::Level::type level, const std::string& text)
{
    const logging::Logger& logger = CbxLogger();
    if (logger.isEnabled(level)) {
        logger.log(level, text);
    }
}

// The path between double quotes; quotes and ampersands inside are preceded by an ampersand.
std::string QuotedPath(const std::filesystem::path& path)
{
    std::string quoted = "\"";
    for (const char c : path.string()) {
        if (c == '"' || c == '&') {
            quoted += '&';
        }
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

constexpr std::uint32_t kVersionUntested = 1;
constexpr std::uint32_t kVersionSupported = 2;

}  // namespace

CalibratorCbxReader::CalibratorCbxReader() = default;
CalibratorCbxReader::~CalibratorCbxReader() = default;

void CalibratorCbxReader::clear()
{
    m_open = false;
    m_spectrumCalibrators.clear();
    m_referenceCalibrators.clear();
}

void CalibratorCbxReader::openWith(std::map<std::uint32_t, calibration::ICalibrationTransformatorPtr> spectrumCalibrators,
                                  std::map<int, calibration::ICalibrationTransformatorPtr> referenceCalibrators)
{
    clear();
    m_spectrumCalibrators = std::move(spectrumCalibrators);
    m_referenceCalibrators = std::move(referenceCalibrators);
    m_open = true;
}

bool CalibratorCbxReader::open(const boost::filesystem::path& path)
{
    return open(std::filesystem::path(path.string()));
}

bool CalibratorCbxReader::open(const std::filesystem::path& path)
{
    clear();

    const std::string quoted = QuotedPath(path);
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        Log(logging::Level::INFO, "Specified CBX file '" + quoted + "' doesn't exist.");
        return false;
    }
    if (error) {
        throw std::filesystem::filesystem_error("CalibratorCbxReader::open", path, error);
    }
    if (status.type() != std::filesystem::file_type::regular) {
        Log(logging::Level::INFO, "'" + quoted + "' is not a regular file (expecting name of Calibrator.cbx).");
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        Log(logging::Level::INFO, "'" + quoted + "' couldn't be opened.");
        return false;
    }

    // A short header leaves the missing words 0.
    std::array<std::uint8_t, 8> header{};
    file.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(header.size()));
    binaryio::IHeapBinary stream(header.data(), static_cast<std::uint32_t>(header.size()));
    std::uint32_t version = 0;
    std::uint32_t secondWord = 0;
    stream >> version >> secondWord;
    Log(logging::Level::DEBUG, "CBX file version = " + std::to_string(version));

    if (version == kVersionUntested) {
        throw std::runtime_error("Untested code path.");
    }
    if (version != kVersionSupported) {
        return false;
    }
    Log(logging::Level::INFO, "Recalibration records of '" + quoted +
                                  "' are not read; the spectra's own calibrations are used.");
    return false;
}

bool CalibratorCbxReader::getCalibrator(std::uint32_t spectrumNumber, EPolarity polarity,
                                        calibration::ICalibrationTransformatorPtr& calibrator) const
{
    if (!m_open) {
        throw std::runtime_error("No Calibrator.cbx opened.");
    }
    if (const auto it = m_spectrumCalibrators.find(spectrumNumber); it != m_spectrumCalibrators.end() && it->second) {
        calibrator = it->second;
        return true;
    }
    constexpr int kStrategyWithoutRecalibration = 5;
    if (!calibrator || calibrator->GetCalibrationStrategy() == kStrategyWithoutRecalibration) {
        return false;
    }
    const auto it = m_referenceCalibrators.find(static_cast<int>(polarity));
    if (it == m_referenceCalibrators.end() || !it->second) {
        return false;
    }
    calibrator = it->second;
    return true;
}

}  // namespace kvra::io
