// Times the converter as a whole process on generated analyses, beside the floors set by the work a conversion
// cannot avoid, and reports the peak memory of every run. Prints one Markdown table (docs/performance.md holds it).
//
//   marovex_e2e_bench [--scale N] [--repeat N] [--shape NAME] [--modes 0,1,2,3,4,100] [--cpus LIST]
//                     [--dir DIRECTORY] [--marovex PROGRAM] [--keep]
//
// TQF analyses (64-bit export, MS1 and MS2 spectra mixed, time-of-flight calibrations stored through the
// calibration framework's serialization factory), written with the shared test-support builder:
//   profile     1,000 profile spectra x 10,000 points
//   line        20,000 line spectra x 500 peaks
//   line-small  the line shape with a tenth of the spectra
//   long        200 profile spectra x 500,000 points
// Analyses of the other formats, written by the project's sample writers:
//   zek         a ZEK record store of 20,000 spectra with 500 line pairs and 500 profile points each (profile export)
//   korin       a KORIN file set of 10,000 TOF spectra of 2,000 points (the sample writer's count and size)
//   korin-params  one such spectrum whose "mpars" is padded with records to just below the reader's bound of
//               16 MiB (not scaled)
// Peak memory against the length of the run:
//   memory      TQF line spectra of 20 peaks, 1,000 and 50,000 of them: peak RSS of every mode at both lengths
//               (not scaled)
// --scale N divides every spectrum count by N (the points per spectrum stay). Every run is a process of its own
// (the converter, or this program running one floor), its time the median of --repeat runs, its peak memory the
// largest resident size the system reports for it. --cpus pins the runs to those processors (e.g. "5-7").
//
// The floors read the analysis as the converter does, through the data-access interfaces:
//   raw-read     every file of the analysis read into memory (1 MiB blocks), nothing parsed
//   read-raw     index positions and intensities of every spectrum (no calibration)
//   read         every spectrum's m/z (calibrated) and intensities
//   base64       read, both arrays as little-endian doubles in Base64, written to a file
//   zlib+base64  read, both arrays zlib-compressed at level 9 and in Base64, written to a file
//   text         read, every point as "%f,%f;" text (the JCAMP-DX data lines), one line per spectrum, written to
//                a file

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
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef MAROVEX_PROGRAM
#define MAROVEX_PROGRAM "marovex"
#endif
#ifndef ZEK_SAMPLE_WRITER
#define ZEK_SAMPLE_WRITER "zek_sample_writer"
#endif
#ifndef KORIN_SAMPLE_WRITER
#define KORIN_SAMPLE_WRITER "korin_sample_writer"
#endif

namespace fs = std::filesystem;
namespace QADO = KVRA::QADO;
namespace READ = KVRA::QADO::READ;
namespace ZG = KVRA::ZTL::GENERIC;

namespace {

enum class Format { Tqf, Zek, Korin };

struct Shape {
    std::string key;  ///< --shape value
    bool profile;
    std::uint32_t spectra;
    std::uint32_t points;
    Format format = Format::Tqf;
    std::uint64_t parameterBytes = 0;  ///< KORIN: "mpars" padded with records to this size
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
    const char* format = shape.format == Format::Zek ? "ZEK " : shape.format == Format::Korin ? "KORIN " : "";
    const std::string parameters =
        shape.parameterBytes > 0 ? ", mpars " + Thousands(static_cast<std::uint32_t>(shape.parameterBytes)) + " bytes"
                                 : "";
    return std::string(format) + (shape.profile ? "profile " : "line ") + Thousands(shape.spectra) + " x " +
           Thousands(shape.points) + parameters;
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

// Runs a sample writer; its output goes to `log`.
void RunWriter(const std::vector<std::string>& command, const fs::path& log)
{
    std::string line;
    for (const std::string& part : command) {
        line += "'" + part + "' ";
    }
    line += "> '" + log.string() + "' 2>&1";
    if (std::system(line.c_str()) != 0) {
        throw std::runtime_error("writing the analysis failed: " + line);
    }
}

// Pads every "mpars" below `root` with records "##$PadNNNNNNN= N" before its end line to `bytes` bytes.
void PadParameterFiles(const fs::path& root, std::uint64_t bytes)
{
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path().filename() != "mpars") {
            continue;
        }
        std::string text;
        {
            std::ifstream in(entry.path(), std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        const std::size_t end = text.rfind("##END=");
        if (end == std::string::npos) {
            throw std::runtime_error("no end line in " + entry.path().string());
        }
        std::string records;
        char record[64];
        for (std::uint32_t k = 0; text.size() + records.size() + 32 < bytes; ++k) {
            records += std::string(record, static_cast<std::size_t>(std::snprintf(record, sizeof(record),
                                                                                  "##$Pad%07u= %u \r\n", k, k)));
        }
        text.insert(end, records);
        std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << text;
    }
}

// Writes the analysis of the shape into `root`; the path the converter opens.
fs::path WriteShape(const fs::path& root, const Shape& shape, const fs::path& log)
{
    switch (shape.format) {
    case Format::Zek:
        RunWriter({ZEK_SAMPLE_WRITER, root.string(), std::to_string(shape.spectra), std::to_string(shape.points)}, log);
        return root / "analysis.zek";
    case Format::Korin:
        RunWriter({KORIN_SAMPLE_WRITER, root.string(), std::to_string(shape.spectra)}, log);
        if (shape.parameterBytes > 0) {
            PadParameterFiles(root, shape.parameterBytes);
        }
        return root / "run" / "1";
    case Format::Tqf:
        break;
    }
    WriteAnalysis(root, shape);
    return root / "analysis.tqf";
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

// Every regular file below `root` read into one 1 MiB block after the other: what reading the input costs before
// anything is parsed.
int RunRawRead(const fs::path& root)
{
    std::vector<char> block(std::size_t{1} << 20);
    std::uint64_t bytes = 0;
    std::uint64_t check = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::cerr << "cannot open " << entry.path() << std::endl;
            return 1;
        }
        for (;;) {
            const ssize_t got = ::read(fd, block.data(), block.size());
            if (got <= 0) {
                break;
            }
            bytes += static_cast<std::uint64_t>(got);
            check += static_cast<unsigned char>(block[static_cast<std::size_t>(got) - 1]);
        }
        ::close(fd);
    }
    std::cout << bytes << " bytes, check " << check << std::endl;
    return 0;
}

int RunFloor(const std::string& kind, const std::string& analysisPath, const fs::path& output)
{
    if (kind == "raw-read") {
        return RunRawRead(analysisPath);
    }
    KVRA::MRV::RegisterTransformatorFactories();
    KVRA::MRV::RegisterDataModules();
    const READ::IAcquiredDataPtr analysis = READ::IAcquiredData::Open(analysisPath);
    if (!analysis) {
        std::cerr << "cannot open " << analysisPath << std::endl;
        return 1;
    }
    READ::SpectrumList spectra;
    analysis->GetSpectra(spectra);
    const bool calibrate = kind != "read-raw";
    const bool text = kind == "text";
    const bool encode = kind == "base64" || kind == "zlib+base64" || text;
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
        if (text) {
            for (std::size_t k = 0; k < mz.size(); ++k) {
                KVRA::MRV::AppendFixed(block, mz[k], 6);
                block += ',';
                KVRA::MRV::AppendFixed(block, intensities[k], 6);
                block += ';';
            }
            block += "\r\n";
            if (block.size() >= (std::size_t{1} << 20)) {
                writeBlock();
            }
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

// The outputs of the converter runs, -mode 100 ones beside the analysis included, are removed after every run.
std::function<void()> OutputCleaner(const fs::path& work, const fs::path& analysisRoot)
{
    return [work, analysisRoot] {
        fs::remove_all(work / "out");
        fs::create_directories(work / "out");
        std::vector<fs::path> written;
        for (const auto& entry : fs::recursive_directory_iterator(analysisRoot)) {
            const std::string extension = entry.path().extension().string();
            if (entry.is_regular_file() && (extension == ".mzXML" || extension == ".mzData" || extension == ".mzML")) {
                written.push_back(entry.path());
            }
        }
        for (const fs::path& path : written) {
            fs::remove(path);
        }
    };
}

std::vector<std::string> ConverterCommand(const Options& options, const Shape& shape, const fs::path& analysis,
                                          const fs::path& work, int mode)
{
    std::vector<std::string> command{options.program.string(), "-a", analysis.string(), "-mode",
                                     std::to_string(mode), "-raw", shape.profile ? "1" : "0", "-log", "error"};
    if (mode != 100) {
        command.insert(command.begin() + 3,
                       {"-o", (work / "out" / (std::string("run.") + ModeOf(mode).extension)).string()});
    }
    return command;
}

void RunShape(const Shape& shape, const Options& options, const fs::path& self)
{
    const std::string name = ShapeName(shape);
    const fs::path work = options.dir / shape.key;
    fs::remove_all(work);
    fs::create_directories(work / "out");
    const fs::path log = work / "run.log";
    const fs::path analysisRoot = work / "bench.d";
    const fs::path analysis = WriteShape(analysisRoot, shape, log);
    const double inputMB = static_cast<double>(DirectoryBytes(analysisRoot)) / 1e6;
    const auto cleanOutputs = OutputCleaner(work, analysisRoot);

    std::map<std::string, Run> floors;
    floors["raw-read"] =
        Median({self.string(), "--floor", "raw-read", analysisRoot.string(), "-"}, log, options, cleanOutputs);
    for (const char* kind : {"read-raw", "read", "base64", "zlib+base64", "text"}) {
        floors[kind] = Median({self.string(), "--floor", kind, analysis.string(), (work / "out" / "floor").string()},
                              log, options, cleanOutputs);
    }
    Row(name, "floor: raw read (files into memory)", floors["raw-read"], inputMB, "");
    Row(name, "floor: read, no calibration", floors["read-raw"], inputMB,
        Ratio(floors["read-raw"].seconds / floors["raw-read"].seconds, "raw read"));
    Row(name, "floor (a): read", floors["read"], inputMB,
        Ratio(floors["read"].seconds / floors["read-raw"].seconds, "no calibration"));
    Row(name, "floor (c): read + Base64", floors["base64"], inputMB, "");
    Row(name, "floor (b): read + zlib + Base64", floors["zlib+base64"], inputMB, "");
    Row(name, "floor (d): read + text", floors["text"], inputMB, "");

    std::map<int, Run> modes;
    for (const int mode : options.modes) {
        const Run result = Median(ConverterCommand(options, shape, analysis, work, mode), log, options, cleanOutputs);
        modes[mode] = result;
        std::string ratio;
        if (mode == 0 || mode == 1) {
            ratio = Ratio(result.seconds / floors["base64"].seconds, "c");
        } else if (mode == 2) {
            ratio = Ratio(result.seconds / floors["zlib+base64"].seconds, "b");
        } else if (mode == 3 || mode == 4) {
            ratio = Ratio(result.seconds / floors["text"].seconds, "d");
        } else if (mode == 100 && modes.count(0) && modes.count(1) && modes.count(2)) {
            ratio = Ratio(result.seconds / (modes[0].seconds + modes[1].seconds + modes[2].seconds), "0+1+2");
        }
        Row(name, ModeOf(mode).name, result, inputMB, ratio);
    }
    if (!options.keep) {
        fs::remove_all(work);
    }
}

// Peak memory of every mode for a short and a long run of the same spectra.
void RunMemory(const Options& options)
{
    const Shape shortRun{"memory-1k", false, 1000, 20};
    const Shape longRun{"memory-50k", false, 50000, 20};
    std::map<int, double> peaks[2];
    double inputMB[2] = {0.0, 0.0};
    int at = 0;
    for (const Shape* shape : {&shortRun, &longRun}) {
        const fs::path work = options.dir / shape->key;
        fs::remove_all(work);
        fs::create_directories(work / "out");
        const fs::path log = work / "run.log";
        const fs::path analysisRoot = work / "bench.d";
        const fs::path analysis = WriteShape(analysisRoot, *shape, log);
        inputMB[at] = static_cast<double>(DirectoryBytes(analysisRoot)) / 1e6;
        const auto cleanOutputs = OutputCleaner(work, analysisRoot);
        for (const int mode : options.modes) {
            peaks[at][mode] =
                Median(ConverterCommand(options, *shape, analysis, work, mode), log, options, cleanOutputs).peakMB;
        }
        if (!options.keep) {
            fs::remove_all(work);
        }
        ++at;
    }
    std::printf("\n| run (line spectra of 20 peaks) | peak RSS, 1,000 spectra (%.1f MB input) | peak RSS, 50,000 spectra "
                "(%.1f MB input) | 50,000 / 1,000 |\n",
                inputMB[0], inputMB[1]);
    std::printf("|---|---|---|---|\n");
    for (const int mode : options.modes) {
        std::printf("| %s | %.1f | %.1f | %.2f |\n", ModeOf(mode).name, peaks[0][mode], peaks[1][mode],
                    peaks[1][mode] / peaks[0][mode]);
    }
    std::fflush(stdout);
}

std::vector<Shape> Shapes(unsigned scale)
{
    const auto scaled = [scale](std::uint32_t spectra) { return std::max<std::uint32_t>(1, spectra / scale); };
    return {
        {"profile", true, scaled(1000), 10000},
        {"line-small", false, scaled(2000), 500},
        {"line", false, scaled(20000), 500},
        {"long", true, scaled(200), 500000},
        {"zek", true, scaled(20000), 500, Format::Zek},
        {"korin", true, scaled(10000), 2000, Format::Korin},
        {"korin-params", true, 1, 2000, Format::Korin, 16U * 1024U * 1024U - 4096U},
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

        bool any = false;
        bool headed = false;
        for (const Shape& shape : Shapes(options.scale)) {
            if (options.shape == "all" || options.shape == shape.key) {
                if (!headed) {
                    std::printf("| analysis | run | seconds | input MB/s | ratio to floor | peak RSS (MB) |\n");
                    std::printf("|---|---|---|---|---|---|\n");
                    headed = true;
                }
                any = true;
                RunShape(shape, options, self);
            }
        }
        if (options.shape == "all" || options.shape == "memory") {
            any = true;
            RunMemory(options);
        }
        if (!any) {
            throw std::invalid_argument(
                "--shape takes profile, line-small, line, long, zek, korin, korin-params, memory or all");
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
