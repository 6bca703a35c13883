// Times every export writer on large in-memory analyses of two shapes - few long profile spectra and many
// short line spectra - beside a floor: the same arrays encoded the way the format stores them, in a tight
// loop, and written to a file of their own in blocks (for mzXML with the SHA-1 of the file, which the format
// carries). The writer and its floor run in turn, one run each per round, so that both meet the same load
// of a shared machine. Prints one Markdown table (docs/performance.md holds it) and the load average.
//
//   marovex_bench [--shape profile|line|all] [--format jcamp|csv|mzxml|mzdata|mzml|all] [--repeat N]
//                 [--threads N] [--dir DIRECTORY]
//   marovex_bench --format deflate [--repeat N] [--dir DIRECTORY]
//
// --format deflate compares the deflate engines on mzML arrays, packed in 32 and in 64 bits: zlib at level 9,
// libdeflate's zlib streams at levels 9 and 12, and the writer's choice (zlib for arrays under 1 KiB, libdeflate
// for longer ones), on one thread, each engine once per round; the best time of --repeat rounds and the bytes
// written. The arrays are those of the mzML documents the program writes (-mode 2) for analyses of seven shapes
// written to disk (TQF profile spectra of 10,000 and 50,000 points, line, long and short line spectra, the ZEK
// and KORIN sample analyses), and those of the in-memory test analyses below (whose m/z values are an exact
// linear function of the index position, which zlib packs unusually well).
//
// --threads sets the cores the mzML writer compresses on (0, the default: all those the process may run on); the
// mzML rows are timed with one thread and with that number, and once on one thread with zlib for every array.

#include "BenchSupport.h"
#include "marovex/ConversionData.h"
#include "marovex/ConversionDriver.h"
#include "marovex/LogMessage.h"
#include "marovex/MzMLWriter.h"
#include "marovex/WriterCommon.h"
#include "marovex/Writers.h"
#include "qadotesting/TestAnalysis.h"
#include "ztl/LittleEndian.h"
#include "ztl/ZlibBuffer.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/sha.h>
#include <libdeflate.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
namespace MRV = KVRA::MRV;
namespace T = KVRA::QADO::TESTING;
namespace ZG = KVRA::ZTL::GENERIC;

namespace {

struct Shape {
    const char* name;
    bool profile;
    std::uint32_t spectra;
    std::uint32_t points;
};

const Shape kShapes[] = {
    {"profile 200 x 50,000", true, 200, 50000},
    {"line 20,000 x 500", false, 20000, 500},
};

struct Options {
    std::string shape = "all";
    std::string format = "all";
    int repeat = 3;
    unsigned threads = 0;
    fs::path dir;
};

// Spectra whose intensities look like measured ones (noise and peaks), so compression works as hard as on
// real data; the m/z values follow from the index positions.
std::vector<T::TestSpectrum> MakeSpectra(const T::TestAnalysisConfig& config, bool profile)
{
    std::vector<T::TestSpectrum> spectra = T::BuildTestSpectra(config);
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> noise(0.0, 50.0);
    std::uniform_int_distribution<int> peak(0, 99);
    for (T::TestSpectrum& spectrum : spectra) {
        std::vector<double>& positions = profile ? spectrum.profileIndexPositions : spectrum.lineIndexPositions;
        std::vector<double>& intensities = profile ? spectrum.profileIntensities : spectrum.lineIntensities;
        double position = 0.0;
        for (std::size_t k = 0; k < positions.size(); ++k) {
            position += profile ? 1.0 : 1.0 + noise(random);
            positions[k] = position;
            intensities[k] = noise(random) + (peak(random) == 0 ? 1000.0 * noise(random) : 0.0);
        }
    }
    return spectra;
}

MRV::ConversionData MakeConversion(const Shape& shape)
{
    T::TestAnalysisConfig config = T::MakeTestConfig(16);
    config.spectrumCount = shape.spectra;
    config.pointsPerSpectrum = shape.points;
    config.msLevels = {1, 2, 2};
    config.dataKind = shape.profile ? T::TestDataKind::Profile : T::TestDataKind::Line;
    config.firstRetentionTime = 1.0;
    config.retentionTimeStep = 0.05;

    MRV::ConversionData data;
    data.analysis = T::CreateTestAnalysis(config, MakeSpectra(config, shape.profile));
    data.analysisKind = 16;
    data.fileName = "analysis.tqf";
    data.fullPath = "/data/bench.d/analysis.tqf";
    data.inputSha1 = "0123456789abcdef0123456789abcdef01234567";
    data.sampleName = config.sampleName;
    data.instrumentModel = "Zuno TOF-1";
    data.analyzer = "TOF";
    data.ionSource = "ESI";
    data.detectorAccession = "MS:1000253";
    data.acquisitionSoftware = config.acquisitionSoftware;
    data.acquisitionSoftwareVersion = config.acquisitionSoftwareVersion;
    data.acquisitionDateTime = config.acquisitionDateTime;
    data.collisionEnergyParameterId = T::kTestCollisionEnergyId;
    data.profile = shape.profile;
    data.analysis->GetSpectra(data.spectra);
    MRV::FillSpectrumTables(data, data.analysis->GetQuickInfo(), nullptr);
    data.UpdateSpectrumCount();
    return data;
}

double ProcessCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One timed part: the best wall time of its runs and its mean CPU seconds per run (all threads; above the
// wall time when the part ran on several cores).
struct Timing {
    std::function<void()> run;
    double best = 1e300;
    double cpuSeconds = 0.0;
};

// Runs the parts in turn, `repeat` rounds of one run each: on a shared machine whose load changes from
// second to second, a writer and its floor then meet the same conditions, which runs of one part after
// the other would not give them.
void TimeInTurn(std::vector<Timing*> parts, int repeat)
{
    for (int r = 0; r < repeat; ++r) {
        for (Timing* part : parts) {
            const double cpuBefore = ProcessCpuSeconds();
            const auto start = std::chrono::steady_clock::now();
            part->run();
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            part->best = std::min(part->best, took.count());
            part->cpuSeconds += (ProcessCpuSeconds() - cpuBefore) / repeat;
        }
    }
}

// The output the writers see, as the driver opens it.
class Output {
public:
    explicit Output(const fs::path& path)
    {
        m_descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (m_descriptor < 0) {
            throw std::runtime_error("cannot create " + path.string());
        }
        MRV::SetOutputDescriptor(m_descriptor);
    }
    ~Output()
    {
        MRV::SetOutputDescriptor(-1);
        ::close(m_descriptor);
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

private:
    int m_descriptor = -1;
};

// The arrays of every spectrum, fetched once for the floors.
struct Arrays {
    std::vector<std::vector<double>> mz;
    std::vector<std::vector<double>> intensities;
};

Arrays FetchArrays(const MRV::ConversionData& data)
{
    Arrays arrays;
    for (const auto& spectrum : data.spectra) {
        const std::shared_ptr<KVRA::QADO::READ::IMSSpectrumData> points =
            data.profile ? std::shared_ptr<KVRA::QADO::READ::IMSSpectrumData>(spectrum->GetSpectrumRawData())
                         : std::shared_ptr<KVRA::QADO::READ::IMSSpectrumData>(spectrum->GetSpectrumReducedData());
        arrays.mz.emplace_back();
        arrays.intensities.emplace_back();
        points->GetMasses(arrays.mz.back());
        points->GetIntensities(arrays.intensities.back());
    }
    return arrays;
}

// Floor writes: one block of about 1 MiB at a time; with `hash` the SHA-1 of every byte written is taken
// too, as an mzXML file carries it.
class BlockFile {
public:
    explicit BlockFile(const fs::path& path, bool hash = false) : m_out(path, std::ios::binary), m_hash(hash)
    {
        m_block.reserve(kBlock + 4096);
    }
    ~BlockFile() { Flush(); }
    BlockFile(const BlockFile&) = delete;
    BlockFile& operator=(const BlockFile&) = delete;

    std::string& Block() { return m_block; }
    void MaybeFlush()
    {
        if (m_block.size() >= kBlock) {
            Flush();
        }
    }
    void Flush()
    {
        m_out.write(m_block.data(), static_cast<std::streamsize>(m_block.size()));
        if (m_hash) {
            m_sha1.Update(reinterpret_cast<const CryptoPP::byte*>(m_block.data()), m_block.size());
        }
        m_block.clear();
    }

private:
    static constexpr std::size_t kBlock = std::size_t{1} << 20;
    std::ofstream m_out;
    std::string m_block;
    bool m_hash;
    CryptoPP::SHA1 m_sha1;
};

void AppendTextPoints(std::string& out, const std::vector<double>& mz, const std::vector<double>& intensities,
                      const char* between, const char* after)
{
    for (std::size_t k = 0; k < mz.size(); ++k) {
        MRV::AppendFixed(out, mz[k], 6);
        out += between;
        MRV::AppendFixed(out, intensities[k], 6);
        out += after;
    }
}

template <class V>
void PutBigEndian(std::vector<std::uint8_t>& out, V value)
{
    using Bits = std::conditional_t<sizeof(V) == 8, std::uint64_t, std::uint32_t>;
    const Bits bits = std::bit_cast<Bits>(value);
    for (int shift = static_cast<int>(sizeof(V) * 8) - 8; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(bits >> shift));
    }
}

// The floors, one per format: the arrays in the format's number form, written out.
void FloorJcamp(const Arrays& arrays, const fs::path& path)
{
    BlockFile file(path);
    for (std::size_t s = 0; s < arrays.mz.size(); ++s) {
        AppendTextPoints(file.Block(), arrays.mz[s], arrays.intensities[s], ",", ";");
        file.Block() += "\r\n";
        file.MaybeFlush();
    }
}

void FloorCsv(const Arrays& arrays, const fs::path& base)
{
    for (std::size_t s = 0; s < arrays.mz.size(); ++s) {
        BlockFile file(base.string() + "_" + std::to_string(s) + ".csv");
        AppendTextPoints(file.Block(), arrays.mz[s], arrays.intensities[s], ",", "\r\n");
    }
}

void FloorBigEndian(const Arrays& arrays, const fs::path& path, bool pairs)
{
    BlockFile file(path, pairs);
    std::vector<std::uint8_t> bytes;
    for (std::size_t s = 0; s < arrays.mz.size(); ++s) {
        const auto& mz = arrays.mz[s];
        const auto& intensities = arrays.intensities[s];
        if (pairs) {
            bytes.clear();
            for (std::size_t k = 0; k < mz.size(); ++k) {
                PutBigEndian(bytes, static_cast<float>(mz[k]));
                PutBigEndian(bytes, static_cast<float>(intensities[k]));
            }
            MRV::AppendBase64(file.Block(), bytes.data(), bytes.size());
        } else {
            for (const auto* values : {&mz, &intensities}) {
                bytes.clear();
                for (const double value : *values) {
                    PutBigEndian(bytes, static_cast<float>(value));
                }
                MRV::AppendBase64(file.Block(), bytes.data(), bytes.size());
            }
        }
        file.MaybeFlush();
    }
}

void FloorMzML(const Arrays& arrays, const fs::path& path)
{
    BlockFile file(path);
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> packed;
    for (std::size_t s = 0; s < arrays.mz.size(); ++s) {
        for (const auto* values : {&arrays.mz[s], &arrays.intensities[s]}) {
            bytes.resize(values->size() * 4);
            for (std::size_t k = 0; k < values->size(); ++k) {
                ZG::EncodeLittleEndian(static_cast<float>((*values)[k]), bytes.data() + 4 * k);
            }
            MRV::DeflateArrayBytes(bytes.data(), bytes.size(), packed, MRV::GetArrayDeflater());
            MRV::AppendBase64(file.Block(), packed.data(), packed.size());
        }
        file.MaybeFlush();
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Deflate engines

// One engine's best time over the arrays and the bytes it wrote.
struct EngineResult {
    double seconds = 1e30;
    std::uint64_t bytes = 0;
};

constexpr int kEngines = 4;  // zlib 9, libdeflate 9, libdeflate 12, the writer's choice

// Every engine on the packed arrays, one run each per round, `repeat` rounds: the engines meet the same load.
std::array<EngineResult, kEngines> TimeEngines(const std::vector<std::vector<std::uint8_t>>& arrays, int repeat)
{
    std::array<EngineResult, kEngines> results;
    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> level12(libdeflate_alloc_compressor(12),
                                                                                   libdeflate_free_compressor);
    std::vector<std::uint8_t> out;
    for (int round = 0; round < repeat; ++round) {
        for (int e = 0; e < kEngines; ++e) {
            std::uint64_t total = 0;
            const auto start = std::chrono::steady_clock::now();
            for (const auto& bytes : arrays) {
                if (e == 2) {
                    out.resize(libdeflate_zlib_compress_bound(level12.get(), bytes.size()));
                    out.resize(libdeflate_zlib_compress(level12.get(), bytes.data(), bytes.size(), out.data(),
                                                        out.size()));
                } else {
                    const MRV::ArrayDeflater deflater = e == 0   ? MRV::ArrayDeflater::Zlib
                                                        : e == 1 ? MRV::ArrayDeflater::Libdeflate
                                                                 : MRV::ArrayDeflater::BySize;
                    MRV::DeflateArrayBytes(bytes.data(), bytes.size(), out, deflater);
                }
                total += out.size();
            }
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            results[e].seconds = std::min(results[e].seconds, took.count());
            results[e].bytes = total;
        }
    }
    return results;
}

void PrintEngineHeader()
{
    std::printf("| shape | packing | arrays | zlib 9 (s) | zlib 9 (MB) | libdeflate 9 (s) | libdeflate 9 (MB) | "
                "libdeflate 9 size | libdeflate 9 speed-up | libdeflate 12 (s) | libdeflate 12 (MB) | writer (s) | "
                "writer (MB) | writer size | writer speed-up |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
}

void PrintEngineRow(const std::string& shape, bool wide, std::size_t arrays,
                    const std::array<EngineResult, kEngines>& r)
{
    const auto change = [&](int e) {
        return 100.0 * (static_cast<double>(r[e].bytes) - static_cast<double>(r[0].bytes)) /
               static_cast<double>(r[0].bytes);
    };
    std::printf("| %s | %s | %zu | %.3f | %.3f | %.3f | %.3f | %+.2f %% | %.2f | %.3f | %.3f | %.3f | %.3f | %+.2f %% | "
                "%.2f |\n",
                shape.c_str(), wide ? "64-bit" : "32-bit", arrays, r[0].seconds, r[0].bytes / 1e6, r[1].seconds,
                r[1].bytes / 1e6, change(1), r[0].seconds / r[1].seconds, r[2].seconds, r[2].bytes / 1e6, r[3].seconds,
                r[3].bytes / 1e6, change(3), r[0].seconds / r[3].seconds);
    std::fflush(stdout);
}

#ifdef MAROVEX_BENCH_CONVERSIONS
// The packed arrays of every "binary" element of an mzML document (Base64 decoded, inflated).
std::vector<std::vector<std::uint8_t>> DocumentArrays(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::vector<std::uint8_t>> arrays;
    for (std::size_t at = text.find("<binary>"); at != std::string::npos; at = text.find("<binary>", at)) {
        at += 8;
        const std::size_t end = text.find("</binary>", at);
        if (end == std::string::npos) {
            break;
        }
        std::string bytes;
        CryptoPP::StringSource source(text.substr(at, end - at), true,
                                      new CryptoPP::Base64Decoder(new CryptoPP::StringSink(bytes)));
        std::vector<std::uint8_t> packed;
        if (!bytes.empty() && !ZG::ZlibUncompress(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                                  packed)) {
            throw std::runtime_error("an array of " + file.string() + " does not inflate");
        }
        if (!packed.empty()) {
            arrays.push_back(std::move(packed));
        }
        at = end;
    }
    return arrays;
}

// The analyses whose converted arrays are compared, with the end-to-end benchmark's data (time-of-flight
// calibrated m/z, noise with peaks): its profile shape, the three shapes of the writer tables above, short line
// spectra, and the sample writers' ZEK and KORIN analyses.
const bench::Shape kConvertedShapes[] = {
    {"profile-10k", true, 1000, 10000},
    {"profile", true, 200, 50000},
    {"line", false, 20000, 500},
    {"long", true, 4, 500000},
    {"short-line", false, 20000, 20},
    {"zek", true, 2000, 500, bench::Format::Zek},
    {"korin", true, 1000, 2000, bench::Format::Korin},
};

// Every analysis converted by the program with -mode 2 (profile spectra for the profile shapes), at both
// precisions; the arrays the documents hold go to the engines.
void CompareDeflateOnConversions(const Options& options)
{
    std::printf("Arrays of converted analyses (marovex -mode 2):\n\n");
    PrintEngineHeader();
    for (const bench::Shape& shape : kConvertedShapes) {
        const fs::path work = options.dir / ("deflate-" + shape.key);
        fs::remove_all(work);
        fs::create_directories(work);
        const fs::path log = work / "run.log";
        const fs::path analysis = bench::WriteShape(work / "analysis.d", shape, log);
        for (const bool wide : {false, true}) {
            bench::WriteSettings(work, wide);
            const fs::path output = work / "run.mzML";
            bench::RunProcess({bench::ConverterProgram().string(), "-a", analysis.string(), "-o", output.string(),
                               "-mode", "2", "-raw", shape.profile ? "1" : "0", "-log", "error"},
                              log, {});
            const std::vector<std::vector<std::uint8_t>> arrays = DocumentArrays(output);
            fs::remove(output);
            PrintEngineRow(bench::ShapeName(shape), wide, arrays.size(), TimeEngines(arrays, options.repeat));
        }
        fs::remove_all(work);
    }
    std::printf("\n");
}
#endif

// The packed arrays of the in-memory test analyses: m/z an exact linear function of the index position.
void CompareDeflateOnTestArrays(const Options& options)
{
    std::printf("Arrays of the in-memory test analyses (m/z linear in the index position):\n\n");
    PrintEngineHeader();
    const Shape shapes[] = {kShapes[0], kShapes[1], {"long 4 x 500,000", true, 4, 500000}};
    for (const Shape& shape : shapes) {
        const Arrays arrays = FetchArrays(MakeConversion(shape));
        for (const bool wide : {false, true}) {
            std::vector<std::vector<std::uint8_t>> packedArrays;
            for (std::size_t s = 0; s < arrays.mz.size(); ++s) {
                for (const auto* values : {&arrays.mz[s], &arrays.intensities[s]}) {
                    std::vector<std::uint8_t> bytes(values->size() * (wide ? 8 : 4));
                    for (std::size_t k = 0; k < values->size(); ++k) {
                        if (wide) {
                            ZG::EncodeLittleEndian((*values)[k], bytes.data() + 8 * k);
                        } else {
                            ZG::EncodeLittleEndian(static_cast<float>((*values)[k]), bytes.data() + 4 * k);
                        }
                    }
                    packedArrays.push_back(std::move(bytes));
                }
            }
            PrintEngineRow(shape.name, wide, packedArrays.size(), TimeEngines(packedArrays, options.repeat));
        }
    }
}

// The deflate engines on the packed mzML arrays of every shape.
void CompareDeflate(const Options& options)
{
#ifdef MAROVEX_BENCH_CONVERSIONS
    CompareDeflateOnConversions(options);
#endif
    CompareDeflateOnTestArrays(options);
}

// A machine settings store naming the installed vocabularies, unless the caller chose one.
void UseInstalledVocabularies(const fs::path& dir)
{
    if (std::getenv("MAROVEX_REGISTRY_MACHINE") != nullptr) {
        return;
    }
    const fs::path store = dir / "registry-machine.ini";
    std::ofstream(store) << "[SOFTWARE\\Tarvel Fennorak\\Marovex\\CV]\nMS=sz:/usr/share/openms/CV/psi-ms.obo\n"
                         << "UO=sz:/usr/share/openms/CV\n";
    ::setenv("MAROVEX_REGISTRY_MACHINE", store.c_str(), 1);
}

void Row(const Shape& shape, const std::string& format, double writer, double writerCpu, double floor)
{
    std::printf("| %s | %s | %.3f | %.3f | %.3f | %.2f |\n", shape.name, format.c_str(), writer, writerCpu, floor,
                writer / floor);
    std::fflush(stdout);
}

void RunShape(const Shape& shape, const Options& options)
{
    MRV::ConversionData data = MakeConversion(shape);
    const Arrays arrays = FetchArrays(data);
    const fs::path& dir = options.dir;
    const int repeat = options.repeat;
    const auto wanted = [&](const char* format) { return options.format == "all" || options.format == format; };

    // One writer into one file, as the driver runs it.
    const auto writerRun = [&](const char* name, std::function<void(MRV::ConversionData&)> writer) {
        return Timing{[&, name, writer] {
            {
                Output output(dir / name);
                MRV::ConversionData copy = data;
                copy.outputPath = (dir / name).string();
                writer(copy);
            }
            fs::remove(dir / name);
        }};
    };
    const auto floorRun = [&](const char* name, std::function<void(const fs::path&)> floor) {
        return Timing{[&, name, floor] {
            floor(dir / name);
            fs::remove_all(dir / name);
        }};
    };
    const auto row = [&](const std::string& format, const Timing& writer, const Timing& floor) {
        Row(shape, format, writer.best, writer.cpuSeconds, floor.best);
    };

    MRV::SetPrecision64(false);
    if (wanted("jcamp")) {
        Timing writer = writerRun("out.dx", [](MRV::ConversionData& d) { MRV::WriteJcampFile(d); });
        Timing floor = floorRun("floor.dx", [&](const fs::path& path) { FloorJcamp(arrays, path); });
        TimeInTurn({&writer, &floor}, repeat);
        row("JCAMP-DX", writer, floor);
    }
    if (wanted("csv")) {
        Timing writer{[&] {
            fs::create_directories(dir / "csv");
            MRV::ConversionData copy = data;
            copy.outputPath = (dir / "csv" / "out").string();
            MRV::WriteCsvFiles(copy);
            fs::remove_all(dir / "csv");
        }};
        Timing floor = floorRun("floor-csv", [&](const fs::path& path) {
            fs::create_directories(path);
            FloorCsv(arrays, path / "out");
        });
        TimeInTurn({&writer, &floor}, repeat);
        row("CSV", writer, floor);
    }
    if (wanted("mzxml")) {
        Timing writer = writerRun("out.mzXML", [](MRV::ConversionData& d) { MRV::WriteMzXMLFile(d, false); });
        Timing floor = floorRun("floor.mzXML", [&](const fs::path& path) { FloorBigEndian(arrays, path, true); });
        TimeInTurn({&writer, &floor}, repeat);
        row("mzXML", writer, floor);
    }
    if (wanted("mzdata")) {
        Timing writer = writerRun("out.mzData", [](MRV::ConversionData& d) { MRV::WriteMzDataFile(d, false); });
        Timing floor = floorRun("floor.mzData", [&](const fs::path& path) { FloorBigEndian(arrays, path, false); });
        TimeInTurn({&writer, &floor}, repeat);
        row("mzData", writer, floor);
    }
    if (wanted("mzml")) {
        Timing floor = floorRun("floor.mzML", [&](const fs::path& path) { FloorMzML(arrays, path); });
        MRV::SetEncodeThreads(options.threads);
        const unsigned several = MRV::GetEncodeThreads();
        const auto onThreads = [&](unsigned threads) {
            return writerRun("out.mzML", [threads](MRV::ConversionData& d) {
                MRV::SetEncodeThreads(threads);
                MRV::WriteMzMLFile(d);
            });
        };
        Timing single = onThreads(1);
        Timing parallel = onThreads(several);
        // The writer as it was: every array through zlib.
        Timing zlibOnly = writerRun("out.mzML", [](MRV::ConversionData& d) {
            MRV::SetEncodeThreads(1);
            MRV::SetArrayDeflater(MRV::ArrayDeflater::Zlib);
            MRV::WriteMzMLFile(d);
            MRV::SetArrayDeflater(MRV::ArrayDeflater::BySize);
        });
        TimeInTurn({&floor, &single, &parallel, &zlibOnly}, repeat);
        MRV::SetEncodeThreads(0);
        row("mzML, 1 thread", single, floor);
        row("mzML, " + std::to_string(several) + " threads", parallel, floor);
        row("mzML, zlib only, 1 thread", zlibOnly, floor);
    }
}

Options ParseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc) {
            throw std::invalid_argument("missing value after " + name);
        }
        const std::string value = argv[++i];
        if (name == "--shape") {
            options.shape = value;
        } else if (name == "--format") {
            options.format = value;
        } else if (name == "--repeat") {
            options.repeat = std::max(1, std::stoi(value));
        } else if (name == "--threads") {
            options.threads = static_cast<unsigned>(std::stoul(value));
        } else if (name == "--dir") {
            options.dir = value;
        } else {
            throw std::invalid_argument("unknown option " + name);
        }
    }
    if (options.shape != "all" && options.shape != "profile" && options.shape != "line") {
        throw std::invalid_argument("--shape takes profile, line or all");
    }
    return options;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        Options options = ParseOptions(argc, argv);
        const bool ownDir = options.dir.empty();
        if (ownDir) {
            options.dir = fs::temp_directory_path() / ("marovex-bench-" + std::to_string(::getpid()));
        }
        fs::create_directories(options.dir);
        UseInstalledVocabularies(options.dir);
        if (options.format == "deflate") {
            const std::string loadBefore = bench::LoadAverage();
            CompareDeflate(options);
            std::printf("\nLoad average (1 minute) %s at the start, %s at the end.\n", loadBefore.c_str(),
                        bench::LoadAverage().c_str());
            if (ownDir) {
                fs::remove_all(options.dir);
            }
            return 0;
        }

        std::printf("| shape | format | writer (s) | writer CPU (s) | floor (s) | writer / floor |\n");
        std::printf("|---|---|---|---|---|---|\n");
        const std::string loadBefore = bench::LoadAverage();
        for (const Shape& shape : kShapes) {
            if (options.shape == "all" || options.shape == (shape.profile ? "profile" : "line")) {
                RunShape(shape, options);
            }
        }
        std::printf("\nLoad average (1 minute) %s at the start, %s at the end.\n", loadBefore.c_str(),
                    bench::LoadAverage().c_str());
        if (ownDir) {
            fs::remove_all(options.dir);
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "marovex_bench: %s\n", e.what());
        return 1;
    }
}
