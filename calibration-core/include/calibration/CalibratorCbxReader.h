#pragma once
// Reader of the recalibration file "Calibrator.cbx" that may lie beside an analysis.
//
// The reader checks and opens the file and reads its header (two little-endian 32-bit words: the
// version and a word that is not interpreted). The recalibration records of version 2 are not read
// yet: such a file is logged and left closed, so the spectra keep their own calibrations.

#include <cstdint>
#include <filesystem>
#include <map>

#include <boost/filesystem/path.hpp>

#include "calibration/ICalibrationTransformator.h"

namespace kvra::io {

class CalibratorCbxReader {
public:
    /// The polarity a calibrator is asked for.
    enum EPolarity : int { ePositive = 0, eNegative = 1 };

    /// A closed reader.
    CalibratorCbxReader();
    ~CalibratorCbxReader();
    CalibratorCbxReader(const CalibratorCbxReader&) = delete;
    CalibratorCbxReader& operator=(const CalibratorCbxReader&) = delete;

    /// Clears the reader, then reads the file. False (logged at INFO on "kvra.io.cbxReader") when the
    /// file does not exist, is not a regular file or cannot be opened, and for every version other
    /// than 2; version 1 raises std::runtime_error("Untested code path.").
    bool open(const boost::filesystem::path& path);
    bool open(const std::filesystem::path& path);

    /// Opens the reader on recalibrations already in memory instead of a file: the calibrators of single
    /// spectra by spectrum number and the reference calibrators by polarity (what a version-2 file holds).
    void openWith(std::map<std::uint32_t, calibration::ICalibrationTransformatorPtr> spectrumCalibrators,
                  std::map<int, calibration::ICalibrationTransformatorPtr> referenceCalibrators);

    bool isOpen() const noexcept { return m_open; }

    /// Replaces `calibrator` (the spectrum's own calibration on entry) by the file's calibrator of
    /// that spectrum, else - when the given one is present and its calibration strategy is not 5 -
    /// by the file's reference calibrator of the polarity. True when the reference was set.
    /// A closed reader raises std::runtime_error("No Calibrator.cbx opened.").
    bool getCalibrator(std::uint32_t spectrumNumber, EPolarity polarity,
                       calibration::ICalibrationTransformatorPtr& calibrator) const;

private:
    void clear();

    bool m_open = false;
    std::map<std::uint32_t, calibration::ICalibrationTransformatorPtr> m_spectrumCalibrators;
    std::map<int, calibration::ICalibrationTransformatorPtr> m_referenceCalibrators;
};

}  // namespace kvra::io
