// Times the converter as a whole process on generated TQF analyses, beside the floors set by the work a
// conversion cannot avoid, and reports the peak memory of every run. Prints one Markdown table
// (docs/performance.md holds it).
//
//   marovex_e2e_bench [--scale N] [--repeat N] [--shape NAME] [--modes 0,1,2,3,4,100] [--cpus LIST]
//                     [--dir DIRECTORY] [--marovex PROGRAM] [--keep]
//
// Analyses (64-bit export, MS1 and MS2 spectra mixed, time-of-flight calibrations stored through the
// calibration framework's serialization factory):
//   profile  1,000 profile spectra x 10,000 points
//   line     20,000 line spectra x 500 peaks, and beside it the same shape with a tenth of the spectra for the
//            peak-memory comparison
//   long     200 profile spectra x 500,000 points
// --scale N divides every spectrum count by N (the points per spectrum stay). Every run is a process of its own
// (the converter, or this program running one floor), its time the median of --repeat runs, its peak memory the
// largest resident size the system reports for it. --cpus pins the runs to those processors (e.g. "5-7").
//
// The floors read the analysis through the data-access interfaces as the converter does:
//   read         every spectrum's m/z (calibrated) and intensities
//   read-raw     index positions and intensities (no calibration)
//   base64       read, both arrays as little-endian doubles in Base64, written to a file
//   zlib+base64  read, both arrays zlib-compressed at level 9 and in Base64, written to a file

#include "marovex/StartUp.h"
#include "marovex/WriterCommon.h"
#include "qadogeneric/ReadInterfaces.h"
#include "qadotqf/TqfModule.h"
#include "tqftesting/TqfAnalysisBuilder.h"
#include "ztl/LittleEndian.h"
#include "ztl/ZlibBuffer.h"

#include "calibration/TransformatorFactories.h"
#include "qadogeneric/InternalTransformatorRegistry.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef MAROVEX_PROGRAM
#define MAROVEX_PROGRAM "marovex"
#endif

namespace fs = std::filesystem;
namespace QADO = KVRA::QADO;
namespace READ = KVRA::QADO::READ;
namespace ZG = KVRA::ZTL::GENERIC;

namespace {

struct Shape {
    std::string key;  ///< --shape value
    bool profile;
    std::uint32_t spectra;
    std::uint32_t points;
};

struct Options {
    unsigned scale = 1;
    int repeat = 5;
    std::string shape = "all";
    std::vector<int> modes{0, 1, 2, 3, 4, 100};
    std::string cpus;
    fs::path dir;
    fs::path program = MAROVEX_PROGRAM;
    bool keep = false;
};

std::string Thousands(std::uint64_t value)
{
    std::string digits = std::to_string(value);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), ",");
    }
    return digits;
}

std::string ShapeName(const Shape& shape)
{
    return std::string(shape.profile ? "profile " : "line ") + Thousands(shape.spectra) + " x " +
           Thousands(shape.points);
}

// ---------------------------------------------------------------------------------------------------------------
// The analyses

// Intensities that look like measured ones (noise with a peak now and then), so compression works about as hard
// as on measured data; line peaks at increasing fractional index positions.
void FillSpectrum(testsupport::TqfSpectrumSpec& spectrum, const Shape& shape, std::uint32_t index,
                  std::mt19937_64& random)
{
    std::uniform_real_distribution<double> noise(0.0, 50.0);
    std::uniform_int_distribution<int> peak(0, 99);
    spectrum.scan = shape.profile;
    spectrum.line = !shape.profile;
    spectrum.ticks = static_cast<std::uint64_t>(index) * 100000;
    const std::uint32_t level = index % 3;  // one MS1 spectrum, then two MS2 spectra
    spectrum.parentMasses.clear();
    spectrum.scanMode = 0;
    if (level > 0) {
        spectrum.parentMasses = {static_cast<float>(400.0 + 100.0 * level + 0.01 * (index % 97))};
        spectrum.scanMode = 1;
    }
    if (shape.profile) {
        spectrum.intensities.resize(shape.points);
        for (float& value : spectrum.intensities) {
            value = static_cast<float>(noise(random) + (peak(random) == 0 ? 1000.0 * noise(random) : 0.0));
        }
        spectrum.peakPositions.clear();
        spectrum.peakIntensities.clear();
    } else {
        spectrum.intensities.clear();
        spectrum.peakPositions.resize(shape.points);
        spectrum.peakIntensities.resize(shape.points);
        double position = 0.0;
        for (std::uint32_t k = 0; k < shape.points; ++k) {
            position += 1.0 + noise(random);
            spectrum.peakPositions[k] = position;
            spectrum.peakIntensities[k] = noise(random) + (peak(random) == 0 ? 1000.0 * noise(random) : 0.0);
        }
    }
}

// Writes the analysis spectrum by spectrum (one spectrum in memory at a time).
void WriteAnalysis(const fs::path& directory, const Shape& shape)
{
    QADO::InternalTransformatorRegistry::SetFactory(
        kvra::calibration::createCalibrationTransformatorFactorySerialization());
    const auto factory = kvra::calibration::createCalibrationTransformatorFactory();
    testsupport::TqfAnalysisSpec spec;
    spec.analysisName = "benchmark run";
    spec.spectra.clear();
    const testsupport::TqfAnalysisBuilder builder(true);
    auto writer = builder.Start(directory.string(), spec);
    std::mt19937_64 random(42);
    testsupport::TqfSpectrumSpec spectrum;
    for (std::uint32_t i = 0; i < shape.spectra; ++i) {
        FillSpectrum(spectrum, shape, i, random);
        // The delay moves a little from spectrum to spectrum: every spectrum has a calibration of its own.
        spectrum.transformator = factory->createTransformatorTof(10000.0 + i % 4, 1.0, 0.0, 1.25e6, 0.0);
        testsupport::TqfAnalysisBuilder::AddSpectrum(*writer, spectrum);
    }
    writer.reset();
}

std::uint64_t DirectoryBytes(const fs::path& directory)
{
    std::uint64_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        if (entry.is_regular_file()) {
            bytes += entry.file_size();
        }
    }
    return bytes;
}

// ---------------------------------------------------------------------------------------------------------------
// The floors (run in a process of their own: "--floor KIND ANALYSIS OUTPUT")

int RunFloor(const std::string& kind, const std::string& analysisPath, const fs::path& output)
{
    KVRA::MRV::RegisterTransformatorFactories();
    KVRA::MRV::RegisterDataModules({{"could not register tqf module", &QADO::TQF::RegisterTqfModule}});
    const READ::IAcquiredDataPtr analysis = READ::IAcquiredData::Open(analysisPath);
    if (!analysis) {
        std::cerr << "cannot open " << analysisPath << std::endl;
        return 1;
    }
    READ::SpectrumList spectra;
    analysis->GetSpectra(spectra);
    const bool calibrate = kind != "read-raw";
    const bool encode = kind == "base64" || kind == "zlib+base64";
    const bool compress = kind == "zlib+base64";
    // Encoded arrays gather in a block written out whenever it passes 1 MiB.
    std::ofstream file;
    std::string block;
    if (encode) {
        file.open(output, std::ios::binary);
    }
    const auto writeBlock = [&] {
        file.write(block.data(), static_cast<std::streamsize>(block.size()));
        block.clear();
    };
    std::vector<double> mz;
    std::vector<double> intensities;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> packed;
    double sum = 0.0;
    std::size_t points = 0;
    for (const auto& spectrum : spectra) {
        std::shared_ptr<READ::IMSSpectrumData> data;
        if (const auto raw = spectrum->GetSpectrumRawData()) {
            data = raw;
        } else if (const auto reduced = spectrum->GetSpectrumReducedData()) {
            data = reduced;
        }
        if (!data) {
            continue;
        }
        if (calibrate) {
            data->GetMasses(mz);
        } else {
            data->GetIndexPositions(mz);
        }
        data->GetIntensities(intensities);
        points += mz.size();
        if (!mz.empty()) {
            sum += mz.back() + intensities.back();
        }
        if (!encode) {
            continue;
        }
        for (const std::vector<double>* values : {&mz, &intensities}) {
            bytes.resize(values->size() * sizeof(double));
            for (std::size_t k = 0; k < values->size(); ++k) {
                ZG::EncodeLittleEndian((*values)[k], bytes.data() + sizeof(double) * k);
            }
            if (compress) {
                if (!ZG::ZlibCompress(bytes.data(), bytes.size(), packed, 9)) {
                    std::cerr << "zlib failed" << std::endl;
                    return 1;
                }
                KVRA::MRV::AppendBase64(block, packed.data(), packed.size());
            } else {
                KVRA::MRV::AppendBase64(block, bytes.data(), bytes.size());
            }
        }
        if (block.size() >= (std::size_t{1} << 20)) {
            writeBlock();
        }
    }
    writeBlock();
    std::cout << points << " points, check " << sum << std::endl;
    return 0;
}

// ---------------------------------------------------------------------------------------------------------------
// Timed processes

struct Run {
    double seconds = 0.0;
    double peakMB = 0.0;
};

std::vector<int> CpuList(const std::string& text)
{
    std::vector<int> cpus;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) {
        const auto dash = part.find('-');
        const int first = std::stoi(part.substr(0, dash));
        const int last = dash == std::string::npos ? first : std::stoi(part.substr(dash + 1));
        for (int cpu = first; cpu <= last; ++cpu) {
            cpus.push_back(cpu);
        }
    }
    return cpus;
}

// Runs the command once; its wall time and peak resident size. A failing run ends the benchmark with the
// command's output.
Run RunOnce(const std::vector<std::string>& command, const fs::path& log, const std::vector<int>& cpus)
{
    std::vector<char*> argv;
    for (const std::string& argument : command) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::close(out);
        }
        if (!cpus.empty()) {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (const int cpu : cpus) {
                CPU_SET(cpu, &set);
            }
            ::sched_setaffinity(0, sizeof(set), &set);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child) {
        throw std::runtime_error("wait failed");
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        throw std::runtime_error(command[0] + " " + command[1] + " ... failed (status " + std::to_string(status) +
                                 "):\n" + text.str());
    }
    return {took.count(), static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// The median time of `repeat` runs and the largest peak among them; `clean` runs after every run.
Run Median(const std::vector<std::string>& command, const fs::path& log, const Options& options,
           const std::function<void()>& clean)
{
    std::vector<double> times;
    double peak = 0.0;
    const std::vector<int> cpus = CpuList(options.cpus);
    for (int r = 0; r < options.repeat; ++r) {
        const Run run = RunOnce(command, log, cpus);
        clean();
        times.push_back(run.seconds);
        peak = std::max(peak, run.peakMB);
    }
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    const double median = n % 2 == 1 ? times[n / 2] : 0.5 * (times[n / 2 - 1] + times[n / 2]);
    return {median, peak};
}

struct Mode {
    int mode;
    const char* name;
    const char* extension;  ///< of the output named with -o
};

const Mode kModes[] = {
    {0, "mzXML (-mode 0)", "mzXML"},
    {1, "mzData (-mode 1)", "mzData"},
    {2, "mzML (-mode 2)", "mzML"},
    {3, "JCAMP-DX (-mode 3)", "dx"},
    {4, "CSV (-mode 4)", "csv"},
    {100, "mzXML+mzData+mzML (-mode 100)", ""},
};

const Mode& ModeOf(int mode)
{
    for (const Mode& known : kModes) {
        if (known.mode == mode) {
            return known;
        }
    }
    throw std::invalid_argument("--modes takes 0, 1, 2, 3, 4 and 100");
}

void Row(const std::string& shape, const std::string& run, const Run& result, double inputMB,
         const std::string& ratio)
{
    std::printf("| %s | %s | %.3f | %.1f | %s | %.1f |\n", shape.c_str(), run.c_str(), result.seconds,
                inputMB / result.seconds, ratio.c_str(), result.peakMB);
    std::fflush(stdout);
}

std::string Ratio(double value, const char* floor)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f (%s)", value, floor);
    return text;
}

void RunShape(const Shape& shape, const Options& options, const fs::path& self)
{
    const std::string name = ShapeName(shape);
    const fs::path work = options.dir / shape.key;
    fs::remove_all(work);
    fs::create_directories(work / "out");
    const fs::path analysisDir = work / "bench.d";
    WriteAnalysis(analysisDir, shape);
    const std::string analysis = (analysisDir / "analysis.tqf").string();
    const double inputMB = static_cast<double>(DirectoryBytes(analysisDir)) / 1e6;
    const fs::path log = work / "run.log";
    const auto cleanOutputs = [&] {
        fs::remove_all(work / "out");
        fs::create_directories(work / "out");
        // -mode 100 writes beside the analysis.
        std::vector<fs::path> written;
        for (const auto& entry : fs::directory_iterator(analysisDir)) {
            const std::string extension = entry.path().extension().string();
            if (extension == ".mzXML" || extension == ".mzData" || extension == ".mzML") {
                written.push_back(entry.path());
            }
        }
        for (const fs::path& path : written) {
            fs::remove(path);
        }
    };
    const std::string raw = shape.profile ? "1" : "0";

    std::map<std::string, Run> floors;
    for (const char* kind : {"read-raw", "read", "base64", "zlib+base64"}) {
        floors[kind] = Median({self.string(), "--floor", kind, analysis, (work / "out" / "floor").string()}, log,
                              options, cleanOutputs);
    }
    Row(name, "floor: read, no calibration", floors["read-raw"], inputMB, "");
    Row(name, "floor (a): read", floors["read"], inputMB,
        Ratio(floors["read"].seconds / floors["read-raw"].seconds, "no calibration"));
    Row(name, "floor (c): read + Base64", floors["base64"], inputMB, "");
    Row(name, "floor (b): read + zlib + Base64", floors["zlib+base64"], inputMB, "");

    std::map<int, Run> modes;
    for (const int mode : options.modes) {
        std::vector<std::string> command{options.program.string(), "-a", analysis, "-mode", std::to_string(mode),
                                         "-raw", raw, "-log", "error"};
        if (mode != 100) {
            command.insert(command.begin() + 3,
                           {"-o", (work / "out" / (std::string("run.") + ModeOf(mode).extension)).string()});
        }
        const Run result = Median(command, log, options, cleanOutputs);
        modes[mode] = result;
        std::string ratio;
        if (mode == 0 || mode == 1) {
            ratio = Ratio(result.seconds / floors["base64"].seconds, "c");
        } else if (mode == 2) {
            ratio = Ratio(result.seconds / floors["zlib+base64"].seconds, "b");
        } else if (mode == 3 || mode == 4) {
            ratio = Ratio(result.seconds / floors["read"].seconds, "a");
        } else if (mode == 100 && modes.count(0) && modes.count(1) && modes.count(2)) {
            ratio = Ratio(result.seconds / (modes[0].seconds + modes[1].seconds + modes[2].seconds), "0+1+2");
        }
        Row(name, ModeOf(mode).name, result, inputMB, ratio);
    }
    if (!options.keep) {
        fs::remove_all(work);
    }
}

std::vector<Shape> Shapes(unsigned scale)
{
    const auto scaled = [scale](std::uint32_t spectra) { return std::max<std::uint32_t>(1, spectra / scale); };
    return {
        {"profile", true, scaled(1000), 10000},
        {"line-small", false, scaled(2000), 500},
        {"line", false, scaled(20000), 500},
        {"long", true, scaled(200), 500000},
    };
}

Options ParseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--keep") {
            options.keep = true;
            continue;
        }
        if (i + 1 >= argc) {
            throw std::invalid_argument("missing value after " + name);
        }
        const std::string value = argv[++i];
        if (name == "--scale") {
            options.scale = static_cast<unsigned>(std::max(1ul, std::stoul(value)));
        } else if (name == "--repeat") {
            options.repeat = std::max(1, std::stoi(value));
        } else if (name == "--shape") {
            options.shape = value;
        } else if (name == "--modes") {
            options.modes.clear();
            std::stringstream in(value);
            std::string mode;
            while (std::getline(in, mode, ',')) {
                options.modes.push_back(std::stoi(mode));
            }
        } else if (name == "--cpus") {
            options.cpus = value;
        } else if (name == "--dir") {
            options.dir = value;
        } else if (name == "--marovex") {
            options.program = value;
        } else {
            throw std::invalid_argument("unknown option " + name);
        }
    }
    for (const int mode : options.modes) {
        ModeOf(mode);
    }
    return options;
}

// Settings of the converter runs: 64-bit export, and the installed vocabularies unless the caller chose a store.
void WriteSettings(const fs::path& dir)
{
    const fs::path user = dir / "registry-user.ini";
    std::ofstream(user) << "[SOFTWARE\\Tarvel Fennorak\\Marovex]\nExportPrecision64Bit=dword:1\n";
    ::setenv("MAROVEX_REGISTRY_USER", user.c_str(), 1);
    if (std::getenv("MAROVEX_REGISTRY_MACHINE") == nullptr) {
        const fs::path machine = dir / "registry-machine.ini";
        std::ofstream(machine) << "[SOFTWARE\\Tarvel Fennorak\\Marovex\\CV]\nMS=sz:/usr/share/openms/CV\n"
                               << "UO=sz:/usr/share/openms/CV\n";
        ::setenv("MAROVEX_REGISTRY_MACHINE", machine.c_str(), 1);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        if (argc == 5 && std::string(argv[1]) == "--floor") {
            return RunFloor(argv[2], argv[3], argv[4]);
        }
        Options options = ParseOptions(argc, argv);
        const bool ownDir = options.dir.empty();
        if (ownDir) {
            options.dir = fs::temp_directory_path() / ("marovex-e2e-" + std::to_string(::getpid()));
        }
        fs::create_directories(options.dir);
        WriteSettings(options.dir);
        const fs::path self = fs::canonical("/proc/self/exe");

        std::printf("| analysis | run | seconds | input MB/s | ratio to floor | peak RSS (MB) |\n");
        std::printf("|---|---|---|---|---|---|\n");
        bool any = false;
        for (const Shape& shape : Shapes(options.scale)) {
            if (options.shape == "all" || options.shape == shape.key) {
                any = true;
                RunShape(shape, options, self);
            }
        }
        if (!any) {
            throw std::invalid_argument("--shape takes profile, line-small, line, long or all");
        }
        if (ownDir && !options.keep) {
            fs::remove_all(options.dir);
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "marovex_e2e_bench: %s\n", e.what());
        return 1;
    }
}
