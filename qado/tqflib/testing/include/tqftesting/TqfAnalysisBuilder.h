#pragma once
// Sample TQF analyses for tests, fuzz seeds, benchmarks and the demonstration (test-only; for code that links
// tqflib_testbuilder): a short description of spectra becomes an analysis directory written by the container
// library's own writer, closed, or held open as a live acquisition.

#include "qadocompression/CompressorManager.h"
#include "qadotesting/LinearTestTransformator.h"
#include "qadotesting/TestSerializationFactory.h"
#include "tqflib/AcquisitionReadableFile.h"
#include "tqflib/AcquisitionWritableFile.h"
#include "tqflib/TqfAnalysisWriter.h"
#include "tqflib/TqfQuickInfo.h"
#include "tqflib/TqfRecord.h"
#include "ztl/LittleEndian.h"

#include <array>
#include <cstdint>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

/// How a scan's intensities are stored (compression is the builder's, see TqfAnalysisBuilder).
enum class TqfScanStorage { Real32, Real64, Int32, UInt32 };

struct TqfSpectrumSpec {
    bool scan = true;
    TqfScanStorage storage = TqfScanStorage::Real32;
    bool line = true;
    bool calibrated = true;       ///< without, the writer refuses the spectrum ("invalid calibration")
    double calibrationA = 100.0;  ///< mass = a + b * index
    double calibrationB = 0.5;
    /// When set, stored in place of the linear calibration (serialized by the installed factory).
    kvra::calibration::ICalibrationTransformatorPtr transformator;
    std::uint32_t segment = 0;
    std::uint64_t ticks = 0;
    std::vector<float> parentMasses;  ///< MS level = count + 1
    std::uint8_t polarity = 0;
    std::uint8_t acquisitionMode = 0;
    std::uint8_t scanMode = 0;
    std::vector<float> intensities{1.0f, 5.0f, 2.0f, 8.0f};  ///< scan intensities
    std::vector<double> peakPositions{1.0, 3.0};             ///< line positions (fractional indices)
    std::vector<double> peakIntensities{5.0, 8.0};
    std::vector<double> peakWidths;  ///< line widths (in indices); none when empty
    /// The line type of the peaks: kLineDoubleFloat (positions in double precision, the other values in single),
    /// kLineDoubleDouble or kLineFloatFloat.
    std::int32_t lineType = KVRA::QADO::TQF::kLineDoubleFloat;
    /// When set, the summary the line record keeps in its head, as a writer may give it (its own ranges and sum,
    /// -1.0 for none): the first and last position, the smallest and largest intensity, the sum of intensities.
    /// Otherwise the writer computes it from the peaks.
    std::optional<std::array<float, 5>> lineSummary;
};

struct TqfAnalysisSpec {
    std::string analysisName = "sample analysis";
    std::string operatorName = "operator";  ///< description text 2
    std::string instrumentType = "Zuno TOF";  ///< description text 1
    std::uint32_t timeBase = 1;
    std::uint32_t segments = 1;
    std::vector<TqfSpectrumSpec> spectra{TqfSpectrumSpec()};
};

/// A sample run of `spectra` spectra in cycles of one MS1 spectrum and two MS2 spectra (whose precursors are the
/// two largest peaks of the cycle's MS1 spectrum), 0.5 s apart. Every spectrum has a profile of `points` points
/// (a few Gaussian peaks over a low baseline) and a line spectrum of its peaks at fractional positions, and is
/// calibrated by `calibration(i)`.
inline TqfAnalysisSpec SampleTqfRun(std::uint32_t spectra, std::uint32_t points,
                                    const std::function<kvra::calibration::ICalibrationTransformatorPtr(std::uint32_t)>&
                                        calibration)
{
    TqfAnalysisSpec spec;
    spec.analysisName = "TQF sample run";
    spec.timeBase = 1;
    spec.spectra.clear();
    std::vector<float> precursors;
    for (std::uint32_t i = 0; i < spectra; ++i) {
        TqfSpectrumSpec spectrum;
        spectrum.ticks = static_cast<std::uint64_t>(i) * 500000;
        spectrum.transformator = calibration(i);
        const std::uint32_t level = i % 3;
        const double shift = 0.37 * (i % 7);
        const std::vector<double> centers{0.15 * points + shift, 0.4 * points + 2 * shift, 0.72 * points - shift};
        spectrum.intensities.assign(points, 0.0f);
        for (std::uint32_t p = 0; p < points; ++p) {
            double value = 2.0 + static_cast<double>((p * 7 + i) % 5);
            for (std::size_t c = 0; c < centers.size(); ++c) {
                const double d = (p - centers[c]) / 1.5;
                value += (1000.0 + 400.0 * c + 10.0 * (i % 11)) * std::exp(-0.5 * d * d);
            }
            spectrum.intensities[p] = static_cast<float>(value);
        }
        spectrum.peakPositions = centers;
        spectrum.peakIntensities.clear();
        for (const double center : centers) {
            spectrum.peakIntensities.push_back(spectrum.intensities[static_cast<std::size_t>(center + 0.5)]);
        }
        if (level == 0) {
            precursors.clear();
            for (std::size_t c = 1; c < centers.size(); ++c) {
                precursors.push_back(static_cast<float>(spectrum.transformator ? spectrum.transformator->DIndexToMass(centers[c])
                                                                               : centers[c]));
            }
        } else if (level <= precursors.size()) {
            spectrum.parentMasses = {precursors[level - 1]};
            spectrum.scanMode = 1;
        }
        spec.spectra.push_back(std::move(spectrum));
    }
    return spec;
}

/// The summary a line record's writer computes of the peaks of `spectrum` when none is given, in the order of
/// TqfSpectrumSpec::lineSummary: the first and last position and the smallest and largest intensity of the values
/// rounded to float (the first of equal ones), and their sum added in float precision in the order of the peaks.
inline std::array<float, 5> ComputedLineSummary(const TqfSpectrumSpec& spectrum)
{
    std::array<float, 5> summary{0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    const auto& positions = spectrum.peakPositions;
    const auto& intensities = spectrum.peakIntensities;
    if (!positions.empty()) {
        summary[0] = static_cast<float>(positions.front());
        summary[1] = static_cast<float>(positions.back());
    }
    for (std::size_t i = 0; i < intensities.size(); ++i) {
        const auto value = static_cast<float>(intensities[i]);
        summary[2] = i == 0 || value < summary[2] ? value : summary[2];
        summary[3] = i == 0 || value > summary[3] ? value : summary[3];
        summary[4] += value;
    }
    return summary;
}

/// Replaces the index side file "analysis.tqf_idx" of the analysis in `directory` by one with the same GUID whose
/// entries `edit` decides on (it may change an entry; false drops it). Throws std::runtime_error when the index
/// cannot be read.
inline void RewriteTqfIndex(const std::string& directory,
                            const std::function<bool(KVRA::QADO::TQF::IndexFileEntry&)>& edit)
{
    using namespace KVRA::QADO::TQF;
    std::vector<IndexFileEntry> entries;
    KVRA::ZTL::GENERIC::CGuid guid;
    {
        CAcquisitionReadableFile index(SideFileKind::Index);
        if (index.Open(directory, "analysis.tqf_idx") != 0) {
            throw std::runtime_error("no index side file in " + directory);
        }
        guid = index.GetGuid();
        CFramedRecordReader reader;
        if (!ReadIndexFileHeader(index.GetFile(), reader)) {
            throw std::runtime_error("no index head record in " + directory);
        }
        IndexFileEntry entry;
        while (ReadIndexFileEntry(index.GetFile(), reader, entry)) {
            if (edit(entry)) {
                entries.push_back(entry);
            }
        }
    }
    std::filesystem::remove(directory + "/analysis.tqf_idx");
    CAcquisitionWritableFile writer(SideFileKind::Index);
    writer.Create(directory, "analysis.tqf_idx", guid);
    CrcBufferAccess scratch;
    const auto head = IndexHeadRecord();
    WriteFramedRecord(writer.GetFile(), scratch, head.data(), head.size());
    for (const auto& entry : entries) {
        const auto bytes = entry.Encode();
        WriteFramedRecord(writer.GetFile(), scratch, bytes.data(), bytes.size());
    }
}

/// Zeroes the offsets of the quick-info and index tables in the signature of "analysis.tqf" in `directory`, as in an
/// analysis whose acquisition ended without closing it: a reader then goes by the side files alone.
inline void ForgetTqfClosingTables(const std::string& directory)
{
    std::fstream file(directory + "/analysis.tqf", std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(20);
    file.write(std::string(16, '\0').data(), 16);
    if (!file) {
        throw std::runtime_error("cannot rewrite the signature of " + directory + "/analysis.tqf");
    }
}

/// The bytes of a file; throws std::runtime_error when it cannot be read.
inline std::string ReadTqfFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// The little-endian value of type `T` at `at` of `bytes`.
template <class T>
T TqfValueAt(const std::string& bytes, std::size_t at)
{
    return KVRA::ZTL::GENERIC::DecodeLittleEndian<T>(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at);
}

/// Writes `bytes` over the start of the file at `path` (the rest stays).
inline void OverwriteTqfFileStart(const std::string& path, const std::string& bytes)
{
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) {
        throw std::runtime_error("cannot rewrite " + path);
    }
}

/// Ways to damage the 152 opening bytes of a side file (its framed header and its copy of the analysis header).
enum class TqfSideFileHeadDamage {
    FlippedBit,    ///< one bit of the side-file header, so its CRC no longer matches
    Zeros,         ///< the 152 bytes replaced by zeros
    RandomBytes,   ///< the 152 bytes replaced by (fixed) random bytes
    OtherVersion,  ///< another format version word, framed with a matching CRC
};

inline void DamageTqfSideFileHead(const std::string& path, TqfSideFileHeadDamage damage)
{
    using namespace KVRA::QADO::TQF;
    std::string head = ReadTqfFileBytes(path).substr(0, kSideFileFirstRecord);
    switch (damage) {
    case TqfSideFileHeadDamage::FlippedBit:
        head[kFrameSize + 9] ^= 0x10;
        break;
    case TqfSideFileHeadDamage::Zeros:
        head.assign(kSideFileFirstRecord, '\0');
        break;
    case TqfSideFileHeadDamage::RandomBytes: {
        std::uint32_t state = 0x2545F491u;
        for (char& c : head) {
            state = state * 1664525u + 1013904223u;
            c = static_cast<char>(state >> 24);
        }
        break;
    }
    case TqfSideFileHeadDamage::OtherVersion: {
        SideFileHeader header =
            SideFileHeader::Decode(reinterpret_cast<const std::uint8_t*>(head.data() + kFrameSize));
        header.versionWord = kFormatVersionWord + 1;
        const auto bytes = header.Encode();
        CFileAccessLOWSTDIO file;
        if (!file.Open(path, CFileAccessLOWSTDIO::ReadWrite)) {
            throw std::runtime_error("cannot open " + path);
        }
        CrcBufferAccess scratch;
        WriteFramedRecord(file, scratch, bytes.data(), bytes.size());
        return;
    }
    }
    OverwriteTqfFileStart(path, head);
}

/// Flips one bit in the payload of the framed entry of "analysis.tqf_idx" in `directory` that names the record of
/// `resourceType` of spectrum `identifier` (from 1): the entry no longer reads, the frames around it still do.
inline void DamageTqfIndexEntry(const std::string& directory, std::uint16_t resourceType, std::uint32_t identifier)
{
    using namespace KVRA::QADO::TQF;
    const std::string path = directory + "/analysis.tqf_idx";
    std::string bytes = ReadTqfFileBytes(path);
    const auto u32 = [&bytes](std::size_t at) { return TqfValueAt<std::uint32_t>(bytes, at); };
    // The opening records, the head record, then one frame of 48 bytes per entry.
    for (std::size_t at = kSideFileFirstRecord + 42; at + 48 <= bytes.size(); at += 48) {
        if (u32(at + kFrameSize) == resourceType && u32(at + kFrameSize + 8) == identifier) {
            bytes[at + kFrameSize + 20] ^= 0x01;
            OverwriteTqfFileStart(path, bytes.substr(0, at + 48));
            return;
        }
    }
    throw std::runtime_error("no such index entry in " + path);
}

/// Flips one bit in the payload of the framed record of "analysis.tqf_xtr" in `directory` that holds the quick-info
/// entry of spectrum `identifier` (from 1): the record no longer reads, the frames around it still do.
inline void DamageTqfQuickInfoRecord(const std::string& directory, std::uint32_t identifier)
{
    using namespace KVRA::QADO::TQF;
    const std::string path = directory + "/analysis.tqf_xtr";
    std::string bytes = ReadTqfFileBytes(path);
    const auto u32 = [&bytes](std::size_t at) { return TqfValueAt<std::uint32_t>(bytes, at); };
    // After the opening records and the head record, a frame per spectrum: its payload is a 12-byte prefix and the
    // quick-info entry, whose spectrum identifier stands at offset 20.
    for (std::size_t at = kSideFileFirstRecord + 44; at + kMinimumFramedTotal <= bytes.size(); at += u32(at + 8)) {
        if (u32(at + 8) < kMinimumFramedTotal + 36 || at + u32(at + 8) > bytes.size()) {
            break;
        }
        if (u32(at + kFrameSize + 12 + 20) == identifier) {
            bytes[at + kFrameSize + 12 + 20] ^= 0x40;
            OverwriteTqfFileStart(path, bytes.substr(0, at + u32(at + 8)));
            return;
        }
    }
    throw std::runtime_error("no such quick-info record in " + path);
}

/// Makes the closed analysis in `directory` look like an acquisition whose writer was stopped without closing it:
/// "analysis.tqf" ends after the last spectrum (no quick-info and index tables, none named in its signature) and
/// the side files lack their file-end records.
inline void AbandonTqfAcquisition(const std::string& directory)
{
    using namespace KVRA::QADO::TQF;
    const std::string data = directory + "/analysis.tqf";
    const std::string signature = ReadTqfFileBytes(data).substr(0, 36);
    const auto tables = TqfValueAt<std::uint64_t>(signature, 20);
    ForgetTqfClosingTables(directory);
    std::filesystem::resize_file(data, tables);
    for (const char* name : {"/analysis.tqf_idx", "/analysis.tqf_xtr"}) {
        const std::string path = directory + name;
        std::filesystem::resize_file(path, std::filesystem::file_size(path) - kFrameSize);
    }
}

/// Points the index entry of the line record of spectrum `number` (from 1) at the line record of spectrum `other`:
/// reading that spectrum's line data then fails with "identifier mismatch".
inline void MisdirectTqfLineRecord(const std::string& directory, std::uint32_t number, std::uint32_t other)
{
    using namespace KVRA::QADO::TQF;
    std::uint64_t offset = 0;
    RewriteTqfIndex(directory, [&](IndexFileEntry& entry) {
        if (entry.resourceType == kTypeLineSpectrum && entry.identifier == other) {
            offset = entry.offset;
        }
        return true;
    });
    RewriteTqfIndex(directory, [&](IndexFileEntry& entry) {
        if (entry.resourceType == kTypeLineSpectrum && entry.identifier == number) {
            entry.offset = offset;
        }
        return true;
    });
}

/// Writes analyses with the container library's writer.
class TqfAnalysisBuilder {
public:
    /// A manager over an empty plug-in directory: scans are written uncompressed. Calibrations are stored through
    /// the test serialization factory, which is installed here, unless `useInstalledFactory` keeps the
    /// serialization factory the process has installed.
    explicit TqfAnalysisBuilder(bool useInstalledFactory = false)
        : m_manager(std::make_unique<KVRA::QADO::CompressorManager>(std::filesystem::path("/nonexistent"),
                                                                     [](const std::string&) { return std::string(); }))
    {
        if (!useInstalledFactory) {
            KVRA::QADO::TESTING::InstallTestSerializationFactory();
        }
    }

    /// Scans are written compressed by the compressor plug-in in `pluginFolder` (a folder holding only the plug-in,
    /// named "COMPRESSOR_<guid>.so"), the standard compressor of the builder's manager.
    TqfAnalysisBuilder(bool useInstalledFactory, const std::filesystem::path& pluginFolder, const std::string& guid)
        : TqfAnalysisBuilder(useInstalledFactory)
    {
        m_manager = std::make_unique<KVRA::QADO::CompressorManager>(
            pluginFolder, [guid](const std::string& name) { return name == "Standard" ? guid : std::string(); });
    }

    /// The writer after the described meta info, segments and spectra were added; the analysis is still being
    /// written (a live acquisition) until the writer is released.
    std::unique_ptr<KVRA::QADO::TQF::CAnalysisWriteImpl> Start(const std::string& directory,
                                                               const TqfAnalysisSpec& spec) const
    {
        using namespace KVRA::QADO::TQF;
        auto writer = std::make_unique<CAnalysisWriteImpl>(0, directory, "analysis", 0, m_manager.get());
        auto meta = std::make_shared<CAnalysisMetaInfoImpl>(spec.timeBase);
        meta->SetAnalysisName(spec.analysisName);
        meta->SetText(1, spec.instrumentType);
        meta->SetText(2, spec.operatorName);
        writer->WriteAnalysisMetaInfo(meta);
        for (std::uint32_t i = 0; i < spec.segments; ++i) {
            std::uint32_t number = 0;
            writer->AddSegment(number, std::make_shared<CSegmentConditionImpl>());
        }
        for (const auto& spectrum : spec.spectra) {
            AddSpectrum(*writer, spectrum);
        }
        return writer;
    }

    /// The analysis written and closed.
    void Build(const std::string& directory, const TqfAnalysisSpec& spec) const { Start(directory, spec).reset(); }

    static void AddSpectrum(KVRA::QADO::TQF::CAnalysisWriteImpl& writer, const TqfSpectrumSpec& spec)
    {
        using namespace KVRA::QADO::TQF;
        auto condition = std::make_shared<CSpectrumConditionImpl>(1);
        if (spec.transformator) {
            condition->SetCalibration(spec.transformator);
        } else if (spec.calibrated) {
            condition->SetCalibration(KVRA::QADO::TESTING::LinearTestTransformator::Create(spec.calibrationA,
                                                                                            spec.calibrationB));
        }
        if (!spec.parentMasses.empty()) {
            condition->SetParentMasses(spec.parentMasses);
        }
        condition->SetTimeTicks(spec.ticks);
        condition->SetPolarity(spec.polarity);
        condition->SetAcquisitionMode(spec.acquisitionMode);
        condition->SetScanMode(spec.scanMode);
        std::shared_ptr<CScanSpectrumImpl> scan;
        if (spec.scan) {
            scan = std::make_shared<CScanSpectrumImpl>();
            switch (spec.storage) {
            case TqfScanStorage::Real32: scan->SetIntensities(spec.intensities); break;
            case TqfScanStorage::Real64:
                scan->SetIntensities(std::vector<double>(spec.intensities.begin(), spec.intensities.end()));
                break;
            case TqfScanStorage::Int32:
                scan->SetIntensities(std::vector<std::int32_t>(spec.intensities.begin(), spec.intensities.end()));
                break;
            case TqfScanStorage::UInt32:
                scan->SetIntensities(std::vector<std::uint32_t>(spec.intensities.begin(), spec.intensities.end()));
                break;
            }
        }
        std::shared_ptr<CLineSpectrumImpl> line;
        if (spec.line) {
            line = std::make_shared<CLineSpectrumImpl>(spec.lineType);
            line->SetPositions(spec.peakPositions);
            line->SetIntensities(spec.peakIntensities);
            if (!spec.peakWidths.empty()) {
                line->SetIndexWidths(spec.peakWidths);
            }
            if (spec.lineSummary) {
                const std::array<float, 5>& given = *spec.lineSummary;
                line->SetPositionRange(given[0], given[1]);
                line->SetIntensityRange(given[2], given[3]);
                line->SetIntensitySum(given[4]);
            }
        }
        std::uint32_t spectrum = 0;
        std::uint32_t scanNumber = 0;
        std::uint32_t lineNumber = 0;
        if (scan && line) {
            writer.AddSpectrum(spectrum, scanNumber, lineNumber, spec.segment, condition, scan, line);
        } else if (scan) {
            writer.AddSpectrum(spectrum, scanNumber, spec.segment, condition, scan);
        } else if (line) {
            writer.AddSpectrum(spectrum, lineNumber, spec.segment, condition, line);
        } else {
            writer.AddSpectrum(spectrum, spec.segment, condition);
        }
    }

private:
    std::unique_ptr<KVRA::QADO::CompressorManager> m_manager;
};

}  // namespace testsupport
