#pragma once
// Reader of the recalibration file "Calibrator.cbx" that may lie beside an analysis.
//
// The file starts with two little-endian 32-bit words, the version and a word that is not interpreted. Version 2
// goes on with the length L of the record stream and L bytes holding one organizer record; the organizer then
// chooses the calibrator of each spectrum (calibration/cbx/CDataFileCalibrationOrganizer.h).

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "calibration/ICalibrationTransformator.h"
#include "ztl/PosixFile.h"
#include "calibration/cbx/CDataFileCalibrationOrganizer.h"

namespace kvra::io {

/// The file object: checks, opens and reads the header, then the record stream of a version-2 file.
class CCalibratorDataFile {
public:
    CCalibratorDataFile() = default;
    virtual ~CCalibratorDataFile() = default;
    CCalibratorDataFile(const CCalibratorDataFile&) = delete;
    CCalibratorDataFile& operator=(const CCalibratorDataFile&) = delete;

    /// False (logged at INFO on "kvra.io.cbxReader") when the file does not exist, is not a regular file or
    /// cannot be opened; otherwise reads the two header words (a short file leaves them 0).
    bool Open(const std::filesystem::path& path);
    /// Reads the length word L and the record stream. Only the bytes the file holds are kept: a length beyond
    /// the end of the file gives a shorter stream, on which the records then fail.
    bool ReadBlob(std::vector<std::uint8_t>& blob);

    bool IsOpen() const { return m_open; }
    std::uint32_t Version() const { return m_version; }
    std::uint32_t SecondWord() const { return m_secondWord; }

private:
    std::filesystem::path m_path;
    KVRA::ZTL::GENERIC::detail::DescriptorInput m_file;
    bool m_open = false;
    std::uint32_t m_version = 0;
    std::uint32_t m_secondWord = 0;
};

/// The path between double quotes, with every double quote and ampersand inside preceded by an ampersand.
std::string QuotedCbxPath(const std::filesystem::path& path);

class CalibratorCbxReader {
public:
    /// The polarity a calibrator is asked for; 2 stands for either.
    enum EPolarity : int { ePositive = 0, eNegative = 1, eEither = 2 };

    /// A closed reader using the calibration framework's serialization factory and temperature compensator.
    CalibratorCbxReader();
    /// A closed reader whose records are read with `serialization` and whose compensators `compensators` makes.
    CalibratorCbxReader(calibration::ICalibrationTransformatorFactorySerializationPtr serialization,
                        CDataFileCalibrationOrganizer::CompensatorCreator compensators);
    ~CalibratorCbxReader();
    CalibratorCbxReader(const CalibratorCbxReader&) = delete;
    CalibratorCbxReader& operator=(const CalibratorCbxReader&) = delete;

    /// Clears the reader, then reads the file. False when the file does not exist, is not a regular file or
    /// cannot be opened, and for every version other than 1 and 2; version 1 raises std::runtime_error
    /// ("Untested code path."); a damaged version-2 file raises the record layer's error (BinaryFailure,
    /// CACException, ...). Whatever failed, the reader is closed afterwards.
    bool open(const boost::filesystem::path& path);
    bool open(const std::filesystem::path& path);

    /// Opens the reader on recalibrations already in memory instead of a file: reference calibrators by
    /// polarity, and calibrators of single spectra by spectrum number (used when `useLockMassCalibrations`).
    void openWith(IReferenceCalibratorsPtr referenceCalibrators,
                  std::vector<calibration::ICalibrationTransformatorPtr> lockMassCalibrations,
                  bool useLockMassCalibrations);

    bool isOpen() const noexcept { return m_organizer.IsOpen(); }
    /// The file last opened (also when it could not be read); empty for recalibrations in memory.
    const std::filesystem::path& path() const noexcept { return m_path; }

    /// Replaces `calibrator` (the spectrum's own calibration on entry) by the one the file gives the spectrum.
    /// `spectrumNumber` counts from 0: the spectrum's position in the analysis' full spectrum list. A closed
    /// reader raises std::runtime_error("No Calibrator.cbx opened."); a spectrum beyond the lock-mass
    /// calibrations the file uses raises std::out_of_range "Spectrum number out of range." followed by the file
    /// and how many spectra it holds calibrations for.
    bool getCalibrator(std::uint32_t spectrumNumber, EPolarity polarity,
                       calibration::ICalibrationTransformatorPtr& calibrator) const;

    const CDataFileCalibrationOrganizer& organizer() const { return m_organizer; }

private:
    CDataFileCalibrationOrganizer m_organizer;
    /// The file last opened; empty for recalibrations in memory.
    std::filesystem::path m_path;
};

}  // namespace kvra::io
