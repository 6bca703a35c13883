#pragma once
// A sample ZEK analysis for tests: the record store "analysis.zek" with an analysis entry, a
// module block, the variable table, the global data, summaries and spectrum blocks, keyed as the
// ZEK module searches them.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plaxtesting/DorvelBuilder.h"
#include "plaxtesting/ZekPayloads.h"

namespace testsupport::dorvel {

struct ZekAnalysis {
    AnalysisEntry entry;
    /// Third key of the module block (keys methodKey1, methodKey2, id, 1000); none: no block.
    std::optional<std::uint32_t> moduleId = 7;
    /// The variable table (data kind 1010); none: no table.
    std::optional<VarTab> variableTable = VarTab{};
    /// Version word of the global data (data kind 1000); none: no global data.
    std::optional<std::uint32_t> summaryVersion = kSummaryVersion1;
    std::vector<Bytes> globalRecords;
    std::vector<SummaryRecord> summaries;
    /// Summaries stored as one collection block instead of one block each.
    bool summariesAsCollection = false;
    /// (spectrum number, payload) of line (2000) and scan (2010) blocks.
    std::vector<std::pair<std::uint32_t, Bytes>> lineBlocks;
    std::vector<std::pair<std::uint32_t, Bytes>> scanBlocks;
    /// Further blocks (user, method, instrument, component, sample, registration records ...).
    std::vector<Block> extraBlocks;

    std::uint32_t ModuleKey() const { return moduleId.value_or(0); }
    /// The summary bytes in the layout of `summaryVersion` (version 0 when there is none).
    Bytes SummaryBytes(std::size_t index) const;
    /// Adds every block to the last session of `builder`.
    void AddTo(StoreBuilder& builder) const;
    /// Writes the store as `fileName` into `directory`; answers its path.
    std::string WriteTo(const std::string& directory, const std::string& fileName = "analysis.zek") const;
};

/// Adds user, method, instrument, component, sample and registration records under the keys of
/// `analysis.entry`, with the texts given.
struct ZekMetaRecords {
    std::string userName = "operator";
    std::string methodName = "method";
    std::string instrumentTypeText = "Model_X_12";
    std::string componentValueText = "12";
    std::string sampleName = "sample";
    std::string softwareName = "acquisition", softwareVersion = "1.0";
};
void AddMetaRecords(ZekAnalysis& analysis, const ZekMetaRecords& records);

/// The sample analysis of the end-to-end checks: three spectra with line and scan blocks (summary
/// version 5, meta records). Line blocks have calibration constant 4.0, scan blocks first index 100,
/// last 109 and constant 2; the scan data of spectrum 1 are plain, the others zero-run coded.
ZekAnalysis SampleZekAnalysis();
/// A larger analysis of the same make for measurements: `spectra` spectra, each with a line block of `points` pairs
/// and a plain scan block of `points` words (noise with a peak now and then, a fixed sequence), summary version 5
/// and the meta records.
ZekAnalysis LargeZekAnalysis(std::uint32_t spectra, std::uint32_t points);
/// The line pairs and the profile intensities of sample spectrum `i` as stored.
std::vector<LinePair> SampleLinePairs(std::size_t i);
std::vector<double> SampleProfileIntensities(std::size_t i);

}  // namespace testsupport::dorvel
