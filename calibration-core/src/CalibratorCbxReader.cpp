/*
 * Reads a Calibrator.cbx file and hands its calibrations to a CDataFileCalibrationOrganizer.
 * CCalibratorDataFile::Open accepts only a regular file, then reads two header words, the version
 * first. CalibratorCbxReader::open clears the organizer, then opens the file. It raises on version
 * 1, returns false on any version but 2, and otherwise reads a single length-prefixed blob into
 * the organizer. Calibrators are asked for through getCalibrator, which needs the organizer opened
 * first, by open or by openWith.
 */
#include "calibration/CalibratorCbxReader.h"

#include <fcntl.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

#include "binaryio/BinaryReaders.h"
#include "binaryio/BinaryStream.h"
#include "calibration/utilities/CalibrationStreams.h"
#include "diagnostics/ThrowWithStackTrace.h"
#include "logger/Logger.h"
#include "ztl/LittleEndian.h"
#include "ztl/PosixFile.h"

namespace kvra::io {

namespace {

// open raises on this version instead of reading it.
constexpr std::uint32_t kVersionUntested = 1;
// The only version whose blob is read.
constexpr std::uint32_t kVersionSupported = 2;

// Every message of this file goes to the CBX file logger, at INFO here.
void LogInfo(const std::string& text)
{
    logging::LogStream(cbx::FileLogger(), logging::Level::INFO) << text;
}

/// Reads a 32-bit word; a short read gives 0 (a file of one to three bytes has version 0).
std::uint32_t ReadWord(std::istream& file)
{
    std::array<std::uint8_t, 4> bytes{};
    // Raw bytes; the byte order is decided by the decoding below, not by the host.
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // With only badbit raising, a short read at end of file falls through to the 0 result.
    if (file.gcount() != static_cast<std::streamsize>(bytes.size())) {
        return 0;
    }
    return KVRA::ZTL::GENERIC::DecodeLittleEndian<std::uint32_t>(bytes.data());
}

}  // namespace

// Wraps the path in double quotes and puts '&' before each '"' or '&', so the path a"b becomes
// "a&"b".
std::string QuotedCbxPath(const std::filesystem::path& path)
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

bool CCalibratorDataFile::Open(const std::filesystem::path& path)
{
    // Stored before any check, so the path is kept even when opening fails.
    m_path = path;
    const std::string quoted = QuotedCbxPath(path);
    // Opened as an input: never waiting on a FIFO, and inside an analysis folder resolved from its descriptor.
    bool notRegular = false;
    KVRA::ZTL::GENERIC::detail::FileDescriptor file(
        KVRA::ZTL::GENERIC::detail::OpenRegularFile(path.c_str(), O_RDONLY, notRegular));
    // A missing file or a missing directory component is a plain false, not an error.
    if (file.Get() < 0 && !notRegular && (errno == ENOENT || errno == ENOTDIR)) {
        LogInfo("Specified CBX file '" + quoted + "' doesn't exist.");
        return false;
    }
    // A FIFO, directory or other non-regular file is refused whatever the descriptor holds.
    if (notRegular) {
        LogInfo("'" + quoted + "' is not a regular file (expecting name of Calibrator.cbx).");
        return false;
    }
    // Permission errors are also reported by a false result.
    if (file.Get() < 0 && (errno == EACCES || errno == EPERM)) {
        LogInfo("'" + quoted + "' couldn't be opened.");
        return false;
    }
    // Any other failure raises, carrying errno as the error code.
    if (file.Get() < 0) {
        throw std::filesystem::filesystem_error("CCalibratorDataFile::Open", path,
                                                std::error_code(errno, std::generic_category()));
    }
    // The stream reads the file the descriptor holds: no name is looked up again.
    if (!m_file.Open(file.Release())) {
        LogInfo("'" + quoted + "' couldn't be opened.");
        return false;
    }
    // A read that fails (EIO) raises instead of passing for a file that ends there.
    calibration::RaiseOnBadbit(m_file);
    // A file shorter than the header yields version 0, which open then rejects as unsupported.
    m_version = ReadWord(m_file);
    m_secondWord = ReadWord(m_file);
    logging::LogStream(cbx::FileLogger(), logging::Level::DEBUG) << "CBX file version = " << m_version;
    // Set only on full success.
    m_open = true;
    return true;
}

bool CCalibratorDataFile::ReadBlob(std::vector<std::uint8_t>& blob)
{
    // The result is always true; an empty blob stands for a zero length or a failed length read.
    blob.clear();
    // Clears flags left by earlier reads, such as end of file after a short header, so the length
    // word can be read.
    m_file.clear();
    const std::uint32_t length = ReadWord(m_file);
    if (length == 0 || !m_file) {
        return true;
    }
    // Only what the file holds is buffered, however large the length word.
    const std::streamoff position = m_file.tellg();
    m_file.seekg(0, std::ios::end);
    const std::streamoff end = m_file.tellg();
    m_file.seekg(position);
    const std::uint64_t present = end > position ? static_cast<std::uint64_t>(end - position) : 0;
    // A length word of 1000 with 200 bytes left buffers 200 bytes.
    const std::uint64_t wanted = std::min<std::uint64_t>(length, present);
    blob.resize(static_cast<std::size_t>(wanted));
    m_file.read(reinterpret_cast<char*>(blob.data()), static_cast<std::streamsize>(blob.size()));
    // Trims to what the read actually delivered.
    blob.resize(static_cast<std::size_t>(m_file.gcount()));
    return true;
}

CalibratorCbxReader::CalibratorCbxReader() = default;

// Both arguments go straight to the organizer, which does all the parsing.
CalibratorCbxReader::CalibratorCbxReader(calibration::ICalibrationTransformatorFactorySerializationPtr serialization,
                                         CDataFileCalibrationOrganizer::CompensatorCreator compensators)
    : m_organizer(std::move(serialization), std::move(compensators))
{
}

CalibratorCbxReader::~CalibratorCbxReader() = default;

bool CalibratorCbxReader::open(const boost::filesystem::path& path)
{
    // Converted through the path's string, then handled by the std::filesystem overload.
    return open(std::filesystem::path(path.string()));
}

bool CalibratorCbxReader::open(const std::filesystem::path& path)
{
    // Cleared first, so a failed open leaves nothing from an earlier file behind.
    m_organizer.Clear();
    m_path = path;
    CCalibratorDataFile file;
    if (!file.Open(path)) {
        return false;
    }
    if (file.Version() == kVersionUntested) {
        KVRA_THROW_WITH_STACKTRACE(std::runtime_error("Untested code path."));
    }
    if (file.Version() != kVersionSupported) {
        return false;
    }
    std::vector<std::uint8_t> blob;
    // The result needs no check, since ReadBlob always returns true; the blob may be empty.
    file.ReadBlob(blob);
    // The size fits in 32 bits because it never exceeds the length word.
    binaryio::IHeapBinary stream(blob.data(), static_cast<std::uint32_t>(blob.size()));
    m_organizer.ExtractFromBlob(stream);
    return true;
}

void CalibratorCbxReader::openWith(IReferenceCalibratorsPtr referenceCalibrators,
                                   std::vector<calibration::ICalibrationTransformatorPtr> lockMassCalibrations,
                                   bool useLockMassCalibrations)
{
    // With no path, the error message of getCalibrator names "The recalibration" instead.
    m_path.clear();
    m_organizer.OpenWith(std::move(referenceCalibrators), std::move(lockMassCalibrations), useLockMassCalibrations);
}

bool CalibratorCbxReader::getCalibrator(std::uint32_t spectrumNumber, EPolarity polarity,
                                        calibration::ICalibrationTransformatorPtr& calibrator) const
{
    // Holds for open and for openWith alike, since both fill the organizer.
    if (!m_organizer.IsOpen()) {
        KVRA_THROW_WITH_STACKTRACE(std::runtime_error("No Calibrator.cbx opened."));
    }
    try {
        return m_organizer.GetCalibrator(spectrumNumber, static_cast<std::uint32_t>(polarity), 0, calibrator);
    } catch (const std::out_of_range& error) {
        // The file's lock-mass calibrations end before this spectrum: the file does not fit the analysis.
        const std::size_t count = m_organizer.LockMassCalibrations().Calibrations().size();
        // The spectrum is shown one-based and widened to 64 bits first, so UINT32_MAX does not
        // wrap. A count of 1 and spectrum 5 end the message with "for 1 spectrum, none for
        // spectrum 6."
        KVRA_THROW_WITH_STACKTRACE(std::out_of_range(
            std::string(error.what()) + " " + (m_path.empty() ? std::string("The recalibration") : m_path.string()) +
            " holds lock-mass calibrations for " + std::to_string(count) + " spectr" + (count == 1 ? "um" : "a") +
            ", none for spectrum " + std::to_string(std::uint64_t{spectrumNumber} + 1) + "."));
    }
}

}  // namespace kvra::io
