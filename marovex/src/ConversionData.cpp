/*
 * Helpers over ConversionData: sorted position lists, the grouping of spectra left out by file and
 * reason, index lookups that fall back when a table is short, and the naming of an analysis and
 * its source file. NotConvertedSpectra::Add files each position under its (file, reason) pair and
 * in one sorted list of all positions. m_inOrder keeps each position once, in the order it was
 * first seen.
 */
#include "marovex/ConversionData.h"

#include "calibration/CalibratorCbxReader.h"
#include "qadohelper/FileHelper.h"
#include "qadohelper/FormatDetection.h"

#include <algorithm>

namespace KVRA::MRV {

void InsertAscending(std::vector<std::uint32_t>& positions, std::uint32_t position)
{
    // Keeps the list strictly ascending without duplicates: for {2, 5}, 7 is appended, 5 changes
    // nothing, and 3 gives {2, 3, 5}. Past this test the last element is at least position, so
    // lower_bound never returns end.
    if (positions.empty() || positions.back() < position) {
        positions.push_back(position);
        return;
    }
    const auto at = std::lower_bound(positions.begin(), positions.end(), position);
    if (*at != position) {
        positions.insert(at, position);
    }
}

std::size_t ReasonWordsHash::operator()(const std::pair<std::string_view, std::string_view>& words) const noexcept
{
    const std::size_t file = std::hash<std::string_view>()(words.first);
    const std::size_t why = std::hash<std::string_view>()(words.second);
    // Combines the two hashes with shifted copies of the file hash added in, so the order of the
    // pair affects the result.
    return file ^ (why + 0x9e3779b97f4a7c15U + (file << 6) + (file >> 2));
}

void NotConvertedSpectra::Add(std::string file, std::string why, std::uint32_t position)
{
    auto at = m_reasonAt.find({file, why});
    if (at == m_reasonAt.end()) {
        // The reason is listed before it is looked up by: a failure between leaves no lookup without its reason.
        QADO::READ::LeftOutSpectra& reason =
            m_reasons.emplace_back(QADO::READ::LeftOutSpectra{std::move(file), std::move(why), {}});
        try {
            // The keys view the strings of the listed reason, not file and why, which were moved
            // from.
            at = m_reasonAt.emplace(std::make_pair(std::string_view(reason.file), std::string_view(reason.why)),
                                    &reason)
                     .first;
        } catch (...) {
            m_reasons.pop_back();
            throw;
        }
    }
    InsertAscending(at->second->positions, position);
    const std::size_t before = m_positions.size();
    InsertAscending(m_positions, position);
    // Only a position not seen before under any reason grows m_positions, so m_inOrder receives
    // each position once.
    if (m_positions.size() != before) {
        m_inOrder.push_back(position);
    }
}

void ConversionData::UpdateSpectrumCount()
{
    spectrumCount = static_cast<std::int32_t>(spectra.size());
}

bool ConversionData::ClaimsRecalibration() const
{
    return useRecalibratedSpectra && calibratorReader && calibratorReader->isOpen();
}

std::int32_t AnalysisIndexOf(const ConversionData& data, std::size_t position)
{
    // Without an entry in the index table, the position is its own analysis index.
    return position < data.spectrumIndices.size() ? data.spectrumIndices[position]
                                                  : static_cast<std::int32_t>(position);
}

std::int32_t QuickInfoRowOf(const ConversionData& data, std::size_t position)
{
    // Falls back first to the analysis index and then to the position itself.
    return position < data.listPositions.size() ? data.listPositions[position] : AnalysisIndexOf(data, position);
}

const std::string& SourceFilePath(const ConversionData& data)
{
    return data.sourcePath.empty() ? data.fullPath : data.sourcePath;
}

std::string SourceFileName(const ConversionData& data)
{
    if (data.sourcePath.empty()) {
        return data.fileName;
    }
    // Both separators count: "a/b\c.mzd" gives "c.mzd".
    const std::size_t separator = data.sourcePath.find_last_of("/\\");
    return separator == std::string::npos ? data.sourcePath : data.sourcePath.substr(separator + 1);
}

std::string AnalysisName(const ConversionData& data)
{
    // A KORIN file set is its folder: named by a file of its first spectrum ("trn", "wdat/1/k1"), it goes by the name
    // of that spectrum's folder, as a set named by its folder goes by the folder's.
    const int levels = data.analysisKind != QADO::kFormatKorin ? 0 : QADO::KorinSpectrumFolderLevels(data.fullPath);
    if (!data.fileName.empty() && levels == 0) {
        return data.fileName;
    }
    std::string name;
    std::string directory = data.fullPath;
    // Makes levels plus one passes, each splitting the directory left by the pass before, and
    // keeps the name from the last pass.
    for (int level = 0; level <= levels; ++level) {
        const std::string path = directory;
        name = path;
        QADO::SplitPath(path, name, directory);
    }
    return name;
}

}  // namespace KVRA::MRV
