/*
 * Puts a ZEK analysis into a StoreBuilder and fills sample analyses with known values. AddTo adds
 * blocks in a fixed order (analysis entry, module, variable table, global data, summaries, line
 * and scan blocks, then extraBlocks) to the builder's last session. WriteTo uses a fresh builder,
 * so its store holds one session. AddMetaRecords only appends to extraBlocks, so it must run
 * before AddTo or WriteTo for its records to appear. SampleLinePairs and SampleProfileIntensities
 * give the values SampleZekAnalysis stores, for comparison in tests.
 */
#include "plaxtesting/ZekAnalysisBuilder.h"

#include "plax/krs_dorvel/DorvelFormat.h"

namespace testsupport::dorvel {

namespace {
// Data kinds, placed in the fourth key of analysis data blocks.
constexpr std::uint32_t kGlobalData = 1000;
constexpr std::uint32_t kVariableTable = 1010;
constexpr std::uint32_t kLineSpectrum = 2000;
constexpr std::uint32_t kScanSpectrum = 2010;
}  // namespace

Bytes ZekAnalysis::SummaryBytes(std::size_t index) const
{
    // summaries.at throws for an index past the end; with no summaryVersion the record is
    // serialized as version 0.
    return Serialize(summaries.at(index), summaryVersion.value_or(0));
}

void ZekAnalysis::AddTo(StoreBuilder& builder) const
{
    const std::uint32_t a = entry.analysisKey1;
    const std::uint32_t b = entry.analysisKey2;
    // This is 0 when moduleId is empty, so the data blocks then carry 0 as their fifth key
    // although no module block exists.
    const std::uint32_t module = ModuleKey();
    auto data = [&](std::uint32_t item, std::uint32_t kind, const Bytes& payload) {
        // Every analysis data block is keyed (analysis key pair, item, kind, module) and stored
        // compressed.
        builder.AddBlock(Dorvel::DATABLOCK_ANALYSIS_DATA_DATA, MakeKeys({a, b, item, kind, module}), payload, true);
    };
    builder.AddBlock(Dorvel::DATABLOCK_DS_ANALYSIS, MakeKeys({a, b}), Serialize(entry));
    if (moduleId) {
        // Its payload is a single zero byte.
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
    for (const Block& block : extraBlocks) {
        builder.AddBlock(block);
    }
}

void AddMetaRecords(ZekAnalysis& analysis, const ZekMetaRecords& records)
{
    const AnalysisEntry& e = analysis.entry;
    // Meta blocks keep the Block defaults, so they are stored uncompressed with user value 0.
    auto add = [&](std::uint32_t type, Keys keys, Bytes payload) {
        Block block;
        block.type = type;
        block.keys = keys;
        block.payload = std::move(payload);
        analysis.extraBlocks.push_back(std::move(block));
    };
    UserEntry user;
    user.userKey1 = e.userKey1;
    user.userKey2 = e.userKey2;
    user.userName = records.userName;
    add(Dorvel::DATABLOCK_DS_LS_USER, MakeKeys({e.userKey1, e.userKey2}), Serialize(user));
    MethodEntry method;
    method.methodName = records.methodName;
    add(Dorvel::DATABLOCK_DS_METHOD, MakeKeys({e.methodKey1, e.methodKey2, 0, 0}), Serialize(method));
    InstrumentEntry instrument;
    instrument.instrumentTypeText = records.instrumentTypeText;
    add(Dorvel::DATABLOCK_DS_INSTRUMENT, MakeKeys({e.instrumentKey1, e.instrumentKey2, 0, 0}), Serialize(instrument));
    ComponentEntry component;
    component.componentValueText = records.componentValueText;
    // Component records are keyed by the instrument key pair.
    add(Dorvel::DATABLOCK_DS_COMPONENT, MakeKeys({e.instrumentKey1, e.instrumentKey2, 0, 1000, 0}),
        Serialize(component));
    SampleEntry sample;
    sample.sampleName = records.sampleName;
    add(Dorvel::DATABLOCK_DS_SAMPLE, MakeKeys({e.sampleKey1, e.sampleKey2, 0, 0, 0}), Serialize(sample));
    RegistrationEntry registration;
    registration.softwareName = records.softwareName;
    registration.softwareVersion = records.softwareVersion;
    // The registration key pair sits in the fourth and fifth keys.
    add(Dorvel::DATABLOCK_DS_REGISTRATION, MakeKeys({0, 0, 0, e.registrationKey1, e.registrationKey2}),
        Serialize(registration));
}

std::vector<LinePair> SampleLinePairs(std::size_t i)
{
    const auto k = static_cast<float>(i);
    // For i = 2 this gives (52, 102), (77.5, 2500) and (120.25, 21).
    return {{50.0f + k, 100.0f + k}, {75.5f + k, 2500.0f}, {120.25f, 7.0f * (k + 1.0f)}};
}

std::vector<double> SampleProfileIntensities(std::size_t i)
{
    // Ten points, first index 100.
    if (i == 1) {
        return {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    }
    // Spectrum 0 ends in 1, 0 and spectrum 2 ends in 3, 0, while spectrum 1 is the ramp 1 to 10.
    return {0, 0, 5, 9, 0, 0, 0, 12, static_cast<double>(i + 1), 0};
}

ZekAnalysis SampleZekAnalysis()
{
    ZekAnalysis analysis;
    analysis.summaryVersion = kSummaryVersion5;
    analysis.entry.acquisitionTime = CDateTimeTZI(CDateTime(2024, 3, 5, 10, 20, 30, 250), 60);
    AddMetaRecords(analysis, ZekMetaRecords{});
    for (std::uint32_t i = 0; i < 3; ++i) {
        SummaryRecord summary;
        summary.spectrumNumber = i;
        summary.timeLow = 15625u * (i + 1);   // (i + 1) seconds in ticks of 64 microseconds
        summary.a = 1000.0f * static_cast<float>(i + 1);
        summary.b = 50.0f;
        summary.c = 300.0f;
        summary.secondList = {0.0f, 0.0f, 1.0f, 0.0f};
        analysis.summaries.push_back(summary);
        std::vector<Bytes> records;
        analysis.lineBlocks.emplace_back(i, LineBlock(4.0f, SampleLinePairs(i), records));
        if (i == 1) {
            std::vector<std::int32_t> words;
            // The plain block stores SampleProfileIntensities(1) as words, so what a reader gets
            // back can be compared against that function.
            for (double value : SampleProfileIntensities(i)) {
                words.push_back(static_cast<std::int32_t>(value));
            }
            analysis.scanBlocks.emplace_back(i, ScanBlock(0, 2, 100, 109, words));
        } else {
            // 0, 0 as a jump to 102; 5, 9; a jump to 107; 12, i + 1; the last point left out.
            analysis.scanBlocks.emplace_back(
                i, ScanBlock(0x80030001u, 2, 100, 109, {-102, 5, 9, -107, 12, static_cast<std::int32_t>(i + 1)}));
        }
    }
    return analysis;
}

ZekAnalysis LargeZekAnalysis(std::uint32_t spectra, std::uint32_t points)
{
    ZekAnalysis analysis;
    analysis.summaryVersion = kSummaryVersion5;
    analysis.entry.acquisitionTime = CDateTimeTZI(CDateTime(2024, 3, 5, 10, 20, 30, 250), 60);
    AddMetaRecords(analysis, ZekMetaRecords{});
    std::uint64_t state = 42;
    // This is a 64-bit linear congruential step seeded with 42 that answers the top 31 bits, so
    // the same spectra and points always give the same file.
    const auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state >> 33);
    };
    // Both vectors are reused and fully overwritten for each spectrum; LineBlock and ScanBlock
    // turn them into bytes before the next pass.
    std::vector<LinePair> pairs(points);
    std::vector<std::int32_t> words(points);
    for (std::uint32_t i = 0; i < spectra; ++i) {
        SummaryRecord summary;
        summary.spectrumNumber = i;
        summary.timeLow = 15625u * (i + 1);
        summary.a = 1000.0f;
        summary.b = 50.0f;
        summary.c = 300.0f;
        summary.secondList = {0.0f, 0.0f, 1.0f, 0.0f};
        analysis.summaries.push_back(summary);
        float position = 50.0f;
        for (std::uint32_t k = 0; k < points; ++k) {
            // Each point takes two draws. The noise lies in 0 to 49, and a draw divisible by 100
            // makes a peak that multiplies the noise by 1001, so noise 7 becomes 7007. The
            // position rises by 0.010 to 0.059 per point.
            const std::uint32_t noise = next() % 50;
            const bool peak = next() % 100 == 0;
            position += 0.01f + static_cast<float>(noise) * 0.001f;
            pairs[k] = {position, static_cast<float>(noise + (peak ? 1000 * noise : 0))};
            words[k] = static_cast<std::int32_t>(noise + (peak ? 1000 * noise : 0));
        }
        std::vector<Bytes> records;
        analysis.lineBlocks.emplace_back(i, LineBlock(4.0f, pairs, records));
        // The last index is 100 + points - 1, so the block covers exactly points words: 4 points
        // give indices 100 to 103.
        analysis.scanBlocks.emplace_back(i, ScanBlock(0, 2, 100, static_cast<std::int32_t>(100 + points - 1), words));
    }
    return analysis;
}

std::string ZekAnalysis::WriteTo(const std::string& directory, const std::string& fileName) const
{
    StoreBuilder builder;
    AddTo(builder);
    // The path is joined with '/'; the directory must already exist, and an existing file is
    // truncated.
    return builder.WriteTo(directory + "/" + fileName);
}

}  // namespace testsupport::dorvel
