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

    std::uint32_t ModuleKey() const { return moduleId.value_or(0); }
    /// The summary bytes in the layout of `summaryVersion` (version 0 when there is none).
    Bytes SummaryBytes(std::size_t index) const;
    /// Adds every block to the last session of `builder`.
    void AddTo(StoreBuilder& builder) const;
    /// Writes the store as `fileName` into `directory`; answers its path.
    std::string WriteTo(const std::string& directory, const std::string& fileName = "analysis.zek") const;
};

}  // namespace testsupport::dorvel
