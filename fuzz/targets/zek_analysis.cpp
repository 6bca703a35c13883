// ZEK analyses ("analysis.zek"): one input is the record store of an analysis, opened by the ZEK module and read
// through the data-access interfaces as a conversion reads it (data-manager records, variable table, global data
// and its tagged records, summaries, line and scan spectra, masses through the program's own factory).

#include "fuzz/FuzzTarget.h"
#include "fuzz/ReadEverything.h"
#include "plax/krs_dorvel/Dorvel.h"
#include "qadozek/ZekReadAnalysis.h"

#if defined(MAROVEX_FUZZ_REPLAY)
#include <fstream>
#include <iterator>

#include "plaxtesting/ZekAnalysisBuilder.h"
#include "testsupport/TempDir.h"
#endif

MAROVEX_FUZZ_TARGET(zek_analysis)(const std::uint8_t* data, std::size_t size)
{
    const std::string path =
        marovex::fuzz::WriteScratchFile("analysis.zek", std::string_view(reinterpret_cast<const char*>(data), size));
    {
        marovex::fuzz::ScopedCompatibilityFactory factory;
        marovex::fuzz::Answer([&] {
            const auto analysis = KVRA::QADO::ZEK::CZekReadAnalysis::Create(path);
            if (analysis) {
                marovex::fuzz::ReadAcquiredData(*analysis);
            }
        });
    }
    Dorvel::CDorvel::ClearTable();  // the next input reuses the path: no store may survive from this one
    return 0;
}

#if defined(MAROVEX_FUZZ_REPLAY)
MAROVEX_FUZZ_SEEDS(zek_analysis)()
{
    const testsupport::TempDir dir;
    const std::string path = testsupport::dorvel::SampleZekAnalysis().WriteTo(dir.Path().string());
    std::ifstream in(path, std::ios::binary);
    return {{"sample.zek", marovex::fuzz::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())}};
}
#endif
