#include "plaxtesting/ZekAnalysisBuilder.h"

#include "plax/krs_dorvel/DorvelFormat.h"

namespace testsupport::dorvel {

namespace {
constexpr std::uint32_t kGlobalData = 1000;
constexpr std::uint32_t kVariableTable = 1010;
constexpr std::uint32_t kLineSpectrum = 2000;
constexpr std::uint32_t kScanSpectrum = 2010;
}  // namespace

Bytes ZekAnalysis::SummaryBytes(std::size_t index) const
{
    return Serialize(summaries.at(index), summaryVersion.value_or(0));
}

void ZekAnalysis::AddTo(StoreBuilder& builder) const
{
    const std::uint32_t a = entry.analysisKey1;
    const std::uint32_t b = entry.analysisKey2;
    const std::uint32_t module = ModuleKey();
    auto data = [&](std::uint32_t item, std::uint32_t kind, const Bytes& payload) {
        builder.AddBlock(Dorvel::DATABLOCK_ANALYSIS_DATA_DATA, MakeKeys({a, b, item, kind, module}), payload, true);
    };
    builder.AddBlock(Dorvel::DATABLOCK_DS_ANALYSIS, MakeKeys({a, b}), Serialize(entry));
    if (moduleId) {
        builder.AddBlock(Dorvel::DATABLOCK_DS_MODULE, MakeKeys({entry.methodKey1, entry.methodKey2, *moduleId, 1000, 0}),
                         Bytes{0});
    }
    if (variableTable) {
        data(0, kVariableTable, Serialize(*variableTable));
    }
    if (summaryVersion) {
        data(0, kGlobalData, GlobalData(*summaryVersion, globalRecords));
    }
    if (summariesAsCollection) {
        std::vector<Bytes> all;
        for (std::size_t i = 0; i < summaries.size(); ++i) {
            all.push_back(SummaryBytes(i));
        }
        builder.AddBlock(Dorvel::DATABLOCK_ANALYSIS_DATA_SUMMARY_COLLECTION,
                         MakeKeys({a, b, std::nullopt, kLineSpectrum, module}), SummaryCollection(all));
    } else {
        for (std::size_t i = 0; i < summaries.size(); ++i) {
            builder.AddBlock(Dorvel::DATABLOCK_ANALYSIS_DATA_SUMMARY,
                             MakeKeys({a, b, static_cast<std::uint32_t>(i), kLineSpectrum, module}), SummaryBytes(i));
        }
    }
    for (const auto& [number, payload] : lineBlocks) {
        data(number, kLineSpectrum, payload);
    }
    for (const auto& [number, payload] : scanBlocks) {
        data(number, kScanSpectrum, payload);
    }
}

std::string ZekAnalysis::WriteTo(const std::string& directory, const std::string& fileName) const
{
    StoreBuilder builder;
    AddTo(builder);
    return builder.WriteTo(directory + "/" + fileName);
}

}  // namespace testsupport::dorvel
