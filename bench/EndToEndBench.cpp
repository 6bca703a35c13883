// Times the converter as a whole process on generated analyses, beside the floors set by the work a conversion
// cannot avoid, and reports the peak memory of every run. Prints one Markdown table (docs/performance.md holds it).
//
//   marovex_e2e_bench [--scale N] [--repeat N] [--shape NAME] [--modes 0,1,2,3,4,100] [--cpus LIST]
//                     [--dir DIRECTORY] [--marovex PROGRAM] [--before PROGRAM] [--disk FOLDER] [--pending MB]
//                     [--open-files LIST] [--folders MODE] [--keep]
//
// TQF analyses (64-bit export, MS1 and MS2 spectra mixed, time-of-flight calibrations stored through the
// calibration framework's serialization factory), written with the shared test-support builder:
//   profile     1,000 profile spectra x 10,000 points
//   line        20,000 line spectra x 500 peaks
//   line-small  the line shape with a tenth of the spectra
//   long        200 profile spectra x 500,000 points
//   left-out-1  40,001 line spectra x 64 peaks, the last one calibrated so that no peak has an m/z above 0 (the
//               converter leaves it out and names it): what leaving any spectrum out costs
//   left-out-5k  45,000 such spectra, the last 5,000 without m/z (each named in a line of its own)
//   left-out-10k 50,000 such spectra, the last 10,000 without m/z
//               (each mode is also run on the set's convertible part alone, its first 40,000 spectra written as a
//               set of their own: the rows of the whole set are set against those by the median of the ratios of
//               each round's two runs, "convertible part alone, paired")
// Analyses of the other formats, written by the project's sample writers:
//   zek         a ZEK record store of 20,000 spectra with 500 line pairs and 500 profile points each (profile export)
//   korin       a KORIN file set of 10,000 TOF spectra of 2,000 points (the sample writer's count and size)
//   korin-paths the same spectra side by side as the writer's path builder lays them out (0_A1/<n>Lin, each with
//               its wdat/1), the set named by its folder
//   korin-params  one such spectrum whose "mpars" is padded with records to just below the reader's bound of
//               16 MiB (not scaled)
// Peak memory against the length of the run:
//   memory      TQF line spectra of 20 peaks, 1,000 and 50,000 of them: peak RSS of every mode at both lengths
//               (not scaled)
// --scale N divides every spectrum count by N (the points per spectrum stay). Every run is a process of its own (the
// converter, or this program running one floor), its time the median of --repeat runs (beside it the fastest and the
// slowest run, and the median of the processor time its threads took, user and system), its peak memory the largest
// resident size the system reports for it, its page faults (minor and major) the median of the runs. The runs of a
// shape go in rounds, each floor and conversion once per round in turn (every other round in the reverse order), so
// that a row and the floor it is set against meet the same load of a shared machine. --cpus pins the runs to those
// processors (e.g. "5-7"). --before PROGRAM runs a second converter (a build of another revision) beside the first in
// every round, in rows of its own; the rows of the first program are set against them by the median of the ratios of
// each round's two runs, in time and in processor time ("before, paired"). --folders MODE (e.g. 0775, a umask of 002)
// converts a copy of the analysis whose folders all have that mode once more in every round, in rows of their own set
// against the rows of the analysis as the writer left it alike ("folders as written, paired"). --disk FOLDER writes the
// outputs of the chosen modes (not -mode 100) once more into a folder there, in rows of their own: --dir is best a
// memory file system, where storing a file on disk costs nothing, and FOLDER a disk, where it costs what users meet.
// Beside each such row stand the same conversion with every file stored by one fsync as it is closed ("one fsync per
// file") and with storing made a no-op (the floor of the row), both through a library preloaded into the program
// (StorageShim.cpp); and, unless --pending is 0, the three once more while another program (this one) has --pending MB
// (1024 by default) written to a file in FOLDER and not yet stored, as a user's other work may. --open-files LIST (e.g.
// "18,1024") runs each disk row of a program once more under each of those hard limits of open descriptors (soft =
// hard, through prlimit), in rows of their own set against the row of the largest limit by the median of the ratios of
// each round's two runs ("<limit>, paired"); so does --before.
//
// The floors read the analysis as the converter does, through the data-access interfaces:
//   raw-read        every file of the analysis read into memory (1 MiB blocks), nothing parsed
//   read-raw        index positions and intensities of every spectrum (no calibration)
//   read            every spectrum's m/z (calibrated) and intensities
//   base64          read, both arrays as little-endian doubles in Base64, written to a file
//   deflate+base64  read, both arrays deflated as the mzML writer deflates them (zlib streams at level 9) and in
//                   Base64, written to a file
//   text            read, every point as "%f,%f;" text (the JCAMP-DX data lines), one line per spectrum, written
//                   to a file

#include "BenchSupport.h"

#include "marovex/MzMLWriter.h"
#include "marovex/StartUp.h"
#include "marovex/WriterCommon.h"
#include "qadogeneric/ReadInterfaces.h"
#include "ztl/LittleEndian.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace QADO = KVRA::QADO;
namespace READ = KVRA::QADO::READ;
namespace ZG = KVRA::ZTL::GENERIC;

namespace {

using bench::Format;
using bench::Shape;
using bench::ShapeName;

struct Options {
    unsigned scale = 1;
    int repeat = 5;
    std::string shape = "all";
    std::vector<int> modes{0, 1, 2, 3, 4, 100};
    std::string cpus;
    fs::path dir;
    fs::path program = bench::ConverterProgram();
    fs::path before;  ///< a second converter program, run beside the first in every round
    fs::path disk;    ///< a folder the CSV and other single-file outputs are also written to
    unsigned pendingMB = 1024;  ///< another program's data left unwritten on the disk for the disk rows
    std::vector<unsigned> openFiles;  ///< hard limits of open descriptors the disk rows run under once more
    std::string folders;  ///< the mode of the folders of a copy of the analysis converted once more (octal)
    bool keep = false;
};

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
    const bool encode = kind == "base64" || kind == "deflate+base64" || text;
    const bool compress = kind == "deflate+base64";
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
                KVRA::MRV::DeflateArrayBytes(bytes.data(), bytes.size(), packed, KVRA::MRV::GetArrayDeflater());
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

// Writes `bytes` to `path` and leaves them unstored (no fsync): what another program's work leaves pending on a
// file system.
void WriteUnstored(const fs::path& path, std::uint64_t bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw std::runtime_error("cannot create " + path.string());
    }
    std::vector<char> block(std::size_t{1} << 20);
    for (std::size_t k = 0; k < block.size(); ++k) {
        block[k] = static_cast<char>('a' + k % 26);
    }
    for (std::uint64_t done = 0; done < bytes;) {
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), bytes - done));
        const ssize_t put = ::write(fd, block.data(), size);
        if (put <= 0) {
            ::close(fd);
            throw std::runtime_error("cannot write " + path.string());
        }
        done += static_cast<std::uint64_t>(put);
    }
    ::close(fd);
}

double MedianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

/// What the runs of a row came to: the median time, the fastest and the slowest run, the largest peak among them
/// and the median of their page faults.
struct Run {
    double seconds = 0.0;
    double cpu = 0.0;  ///< the median processor time, user and system
    double fastest = 0.0;
    double slowest = 0.0;
    double peakMB = 0.0;
    double faults = 0.0;
};

/// The runs of a row, in the order they ran (one per round).
struct Runs {
    std::vector<double> times;
    std::vector<double> cpu;
    std::vector<double> faults;
    double peak = 0.0;

    void Add(const bench::ProcessRun& run)
    {
        times.push_back(run.seconds);
        cpu.push_back(run.cpuSeconds);
        faults.push_back(run.faults);
        peak = std::max(peak, run.peakMB);
    }
    Run Result() const
    {
        if (times.empty()) {
            return {};
        }
        const auto [fastest, slowest] = std::minmax_element(times.begin(), times.end());
        return {MedianOf(times), MedianOf(cpu), *fastest, *slowest, peak, MedianOf(faults)};
    }
};

// The runs of `repeat` runs; `clean` runs after every run.
Run Median(const std::vector<std::string>& command, const fs::path& log, const Options& options,
           const std::function<void()>& clean)
{
    Runs runs;
    const std::vector<int> cpus = bench::CpuList(options.cpus);
    for (int r = 0; r < options.repeat; ++r) {
        runs.Add(bench::RunProcess(command, log, cpus));
        clean();
    }
    return runs.Result();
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
    std::printf("| %s | %s | %.3f | %.3f-%.3f | %.3f | %.1f | %s | %.1f | %.0f |\n", shape.c_str(), run.c_str(),
                result.seconds, result.fastest, result.slowest, result.cpu, inputMB / result.seconds, ratio.c_str(),
                result.peakMB, result.faults);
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

std::vector<std::string> ConverterCommand(const fs::path& program, const Shape& shape, const fs::path& analysis,
                                          const fs::path& outputDirectory, int mode)
{
    std::vector<std::string> command{program.string(), "-a", analysis.string(), "-mode", std::to_string(mode),
                                     "-raw", shape.profile ? "1" : "0", "-log", "error"};
    if (mode != 100) {
        command.insert(command.begin() + 3,
                       {"-o", (outputDirectory / (std::string("run.") + ModeOf(mode).extension)).string()});
    }
    return command;
}

std::vector<std::string> ConverterCommand(const Options& options, const Shape& shape, const fs::path& analysis,
                                          const fs::path& work, int mode)
{
    return ConverterCommand(options.program, shape, analysis, work / "out", mode);
}

/// The median of the ratios of the runs of `mine` to those of `theirs` in the same rounds: of their times, or
/// (`cpu`) of their processor times.
double PairedRatio(const Runs& mine, const Runs& theirs, bool cpu = false)
{
    const std::vector<double>& a = cpu ? mine.cpu : mine.times;
    const std::vector<double>& b = cpu ? theirs.cpu : theirs.times;
    std::vector<double> ratios;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        ratios.push_back(a[i] / b[i]);
    }
    return MedianOf(ratios);
}

/// "<time ratio> (<what>); CPU <processor time ratio>": the paired ratios of `mine` to `theirs`.
std::string PairedRatios(const Runs& mine, const Runs& theirs, const char* what)
{
    char cpu[32];
    std::snprintf(cpu, sizeof cpu, "; CPU %.2f", PairedRatio(mine, theirs, true));
    return Ratio(PairedRatio(mine, theirs), what) + cpu;
}

/// A copy of the tree `from` at `to` whose folders all have the mode `mode`.
void CopyWithFolderMode(const fs::path& from, const fs::path& to, fs::perms mode)
{
    fs::remove_all(to);
    fs::copy(from, to, fs::copy_options::recursive);
    fs::permissions(to, mode);
    for (const auto& entry : fs::recursive_directory_iterator(to)) {
        if (entry.is_directory() && !entry.is_symlink()) {
            fs::permissions(entry.path(), mode);
        }
    }
}

/// One row of a shape's table: a process run once per round, all rows of the shape in turn.
struct Job {
    std::string name;
    std::vector<std::string> command;
    std::function<void()> clean;
    Runs runs;
    std::function<void()> prepare;  ///< runs before every run, untimed

    Run Result() const { return runs.Result(); }
};

void RunShape(const Shape& shape, const Options& options, const fs::path& self)
{
    const std::string name = ShapeName(shape);
    const fs::path work = options.dir / shape.key;
    fs::remove_all(work);
    fs::create_directories(work / "out");
    const fs::path log = work / "run.log";
    const fs::path analysisRoot = work / "bench.d";
    const fs::path analysis = bench::WriteShape(analysisRoot, shape, log);
    const double inputMB = static_cast<double>(bench::DirectoryBytes(analysisRoot)) / 1e6;
    // The copy whose folders have the mode of --folders, converted once more in every round.
    const fs::path foldersRoot = work / "bench-folders.d";
    fs::path foldersAnalysis;
    if (!options.folders.empty()) {
        CopyWithFolderMode(analysisRoot, foldersRoot, static_cast<fs::perms>(std::stoul(options.folders, nullptr, 8)));
        foldersAnalysis = foldersRoot / fs::relative(analysis, analysisRoot);
    }
    // The spectra of a set with spectra without m/z that convert, written as a set of their own.
    const fs::path partRoot = work / "part.d";
    fs::path partAnalysis;
    if (shape.withoutMz > 0) {
        Shape part = shape;
        part.spectra -= shape.withoutMz;
        part.withoutMz = 0;
        partAnalysis = bench::WriteShape(partRoot, part, log);
    }
    const auto cleanAnalysisOutputs = OutputCleaner(work, analysisRoot);
    const auto cleanFoldersOutputs = OutputCleaner(work, foldersRoot);
    const auto cleanPartOutputs = OutputCleaner(work, partRoot);
    const std::function<void()> cleanOutputs = [&] {
        cleanAnalysisOutputs();
        if (!foldersAnalysis.empty()) {
            cleanFoldersOutputs();
        }
        if (!partAnalysis.empty()) {
            cleanPartOutputs();
        }
    };

    // Every run of the shape, one per round and all in turn, so that a floor and the conversions set against it
    // meet the same load of a shared machine.
    std::vector<Job> jobs;
    std::map<std::string, std::size_t> floorJobs;
    const auto addFloor = [&](const std::string& kind, const std::vector<std::string>& command) {
        floorJobs[kind] = jobs.size();
        jobs.push_back({kind, command, cleanOutputs, {}, nullptr});
    };
    addFloor("raw-read", {self.string(), "--floor", "raw-read", analysisRoot.string(), "-"});
    // The encoding floors only where a chosen mode is set against them (deflate costs many seconds a run).
    const auto chosen = [&](std::initializer_list<int> modes) {
        return std::any_of(modes.begin(), modes.end(), [&](int mode) {
            return std::find(options.modes.begin(), options.modes.end(), mode) != options.modes.end();
        });
    };
    for (const char* kind : {"read-raw", "read", "base64", "deflate+base64", "text"}) {
        const std::string floorKind = kind;
        if ((floorKind == "base64" && !chosen({0, 1})) || (floorKind == "deflate+base64" && !chosen({2})) ||
            (floorKind == "text" && !chosen({3, 4}))) {
            continue;
        }
        addFloor(kind, {self.string(), "--floor", kind, analysis.string(), (work / "out" / "floor").string()});
    }
    // The outputs of a disk folder's runs go to a folder of their own there, removed after every run.
    const fs::path diskOutput = options.disk.empty() ? fs::path() : options.disk / ("marovex-e2e-" + shape.key);
    const auto cleanDisk = [diskOutput] {
        fs::remove_all(diskOutput);
        fs::create_directories(diskOutput);
    };
    struct ModeRow {
        int mode;
        std::string name;
        std::size_t job;
        std::string floor;  ///< a disk row: the row of the same run with storing a no-op
        std::string paired;  ///< a disk row of a program: the row of the same run with one fsync per file
        std::string limited;  ///< a row under a limit of open descriptors: the row under the largest limit
        std::string written;  ///< a row of the copy whose folders have the mode of --folders: the row of the analysis
        std::string alone;  ///< a row of a set with spectra without m/z: the row of its convertible part alone
    };
    std::vector<ModeRow> rows;
    const auto addModes = [&](int mode, const std::string& suffix, const fs::path& outputDirectory,
                              const std::function<void()>& clean, const std::function<void()>& prepare,
                              bool storageRows) {
        const std::string name = ModeOf(mode).name + suffix;
        const std::string floorName = storageRows ? name + ", storing a no-op (floor)" : "";
        const std::string perFileName = storageRows ? name + ", one fsync per file" : "";
        const auto add = [&](const std::string& row, std::vector<std::string> command, const std::string& paired) {
            rows.push_back({mode, row, jobs.size(), row == floorName ? "" : floorName, paired, "", "", ""});
            jobs.push_back({row, std::move(command), clean, {}, prepare});
        };
        add(name, ConverterCommand(options.program, shape, analysis, outputDirectory, mode), perFileName);
        if (!options.before.empty()) {
            add(name + ", before", ConverterCommand(options.before, shape, analysis, outputDirectory, mode),
                perFileName);
        }
        if (!partAnalysis.empty() && !storageRows) {
            // Each program once more over the convertible part alone, the rows of the whole set set against it.
            for (const auto& [program, after] : {std::pair{options.program, std::string()},
                                                 std::pair{options.before, std::string(", before")}}) {
                if (program.empty()) {
                    continue;
                }
                const std::string row = name + ", convertible part alone" + after;
                const auto whole = std::find_if(rows.begin(), rows.end(),
                                                [&](const ModeRow& other) { return other.name == name + after; });
                whole->alone = row;
                rows.push_back({mode, row, jobs.size(), "", "", "", "", ""});
                jobs.push_back({row, ConverterCommand(program, shape, partAnalysis, outputDirectory, mode), clean,
                                {}, prepare});
            }
        }
        if (!foldersAnalysis.empty() && !storageRows) {
            // Each program once more over the copy whose folders have the mode asked for.
            for (const auto& [program, after] : {std::pair{options.program, std::string()},
                                                 std::pair{options.before, std::string(", before")}}) {
                if (program.empty()) {
                    continue;
                }
                const std::string row = name + ", folders " + options.folders + after;
                rows.push_back({mode, row, jobs.size(), "", "", "", name + after, ""});
                jobs.push_back({row, ConverterCommand(program, shape, foldersAnalysis, outputDirectory, mode), clean,
                                {}, prepare});
            }
        }
        if (storageRows && !options.openFiles.empty()) {
            // The programs under hard limits of open descriptors, each set against the largest.
            const unsigned largest = *std::max_element(options.openFiles.begin(), options.openFiles.end());
            for (const auto& programAndAfter : {std::pair{options.program, std::string()},
                                                std::pair{options.before, std::string(", before")}}) {
                const std::string& program = programAndAfter.first;
                const std::string& after = programAndAfter.second;
                if (program.empty()) {
                    continue;
                }
                const auto limitName = [&](unsigned limit) {
                    return name + ", hard limit of " + std::to_string(limit) + " open files" + after;
                };
                for (const unsigned limit : options.openFiles) {
                    std::vector<std::string> command{"/usr/bin/prlimit", "--nofile=" + std::to_string(limit) + ":" +
                                                                             std::to_string(limit)};
                    const auto converter = ConverterCommand(program, shape, analysis, outputDirectory, mode);
                    command.insert(command.end(), converter.begin(), converter.end());
                    rows.push_back({mode, limitName(limit), jobs.size(), "", "",
                                    limit == largest ? "" : limitName(largest), "", ""});
                    jobs.push_back({limitName(limit), std::move(command), clean, {}, prepare});
                }
            }
        }
        if (storageRows) {
            // The same program with the storing of its outputs replaced through the preloaded library.
            const auto withStorage = [&](const char* storage) {
                std::vector<std::string> command{"/usr/bin/env", std::string("LD_PRELOAD=") + STORAGE_SHIM,
                                                 std::string("MAROVEX_BENCH_STORAGE=") + storage};
                const auto converter = ConverterCommand(options.program, shape, analysis, outputDirectory, mode);
                command.insert(command.end(), converter.begin(), converter.end());
                return command;
            };
            add(perFileName, withStorage("per-file"), "");
            add(floorName, withStorage("none"), "");
        }
    };
    for (const int mode : options.modes) {
        addModes(mode, "", work / "out", cleanOutputs, nullptr, false);
    }
    if (!diskOutput.empty()) {
        cleanDisk();
        // Another program's data written to the same file system and not yet stored, while the converter runs.
        const fs::path pendingFile = options.disk / "marovex-e2e-pending";
        const std::uint64_t pendingBytes = std::uint64_t{options.pendingMB} << 20;
        const auto writePending = [pendingFile, pendingBytes] { WriteUnstored(pendingFile, pendingBytes); };
        const auto cleanPending = [pendingFile, cleanDisk] {
            fs::remove(pendingFile);
            cleanDisk();
        };
        const std::string onDisk = ", output on disk (" + options.disk.string() + ")";
        for (const int mode : options.modes) {
            if (mode != 100) {
                addModes(mode, onDisk, diskOutput, cleanDisk, nullptr, true);
                if (options.pendingMB > 0) {
                    addModes(mode, onDisk + ", another program's " + std::to_string(options.pendingMB) +
                                       " MB pending",
                             diskOutput, cleanPending, writePending, true);
                }
            }
        }
    }

    const std::string loadBefore = bench::LoadAverage();
    const std::vector<int> cpus = bench::CpuList(options.cpus);
    for (int round = 0; round < options.repeat; ++round) {
        // Every other round in the reverse order: a run that follows another over the same analysis does not always
        // meet it warmer than the run paired with it, which follows one over another analysis.
        for (std::size_t at = 0; at < jobs.size(); ++at) {
            Job& job = jobs[round % 2 == 0 ? at : jobs.size() - 1 - at];
            if (job.prepare) {
                job.prepare();
            }
            job.runs.Add(bench::RunProcess(job.command, log, cpus));
            job.clean();
        }
    }
    if (!diskOutput.empty()) {
        fs::remove_all(diskOutput);
    }

    const auto floor = [&](const std::string& kind) { return jobs[floorJobs.at(kind)].Result(); };
    Row(name, "floor: raw read (files into memory)", floor("raw-read"), inputMB, "");
    Row(name, "floor: read, no calibration", floor("read-raw"), inputMB,
        Ratio(floor("read-raw").seconds / floor("raw-read").seconds, "raw read"));
    Row(name, "floor (a): read", floor("read"), inputMB,
        Ratio(floor("read").seconds / floor("read-raw").seconds, "no calibration"));
    for (const auto& [kind, title] : {std::pair{"base64", "floor (c): read + Base64"},
                                      std::pair{"deflate+base64", "floor (b): read + deflate + Base64"},
                                      std::pair{"text", "floor (d): read + text"}}) {
        if (floorJobs.count(kind) != 0) {
            Row(name, title, floor(kind), inputMB, "");
        }
    }

    std::map<std::string, Run> byName;
    for (const ModeRow& row : rows) {
        byName[row.name] = jobs[row.job].Result();
    }
    for (const ModeRow& row : rows) {
        const Run result = byName.at(row.name);
        std::string ratio;
        const int mode = row.mode;
        if (mode == 0 || mode == 1) {
            ratio = Ratio(result.seconds / floor("base64").seconds, "c");
        } else if (mode == 2) {
            ratio = Ratio(result.seconds / floor("deflate+base64").seconds, "b");
        } else if (mode == 3 || mode == 4) {
            ratio = Ratio(result.seconds / floor("text").seconds, "d");
        }
        if (!row.limited.empty()) {
            // A row under a limit of open descriptors: against the same run under the largest limit, paired.
            const auto reference = std::find_if(rows.begin(), rows.end(),
                                                [&](const ModeRow& other) { return other.name == row.limited; });
            const std::string limit = row.limited.substr(row.limited.rfind("limit of ") + 9);
            ratio = Ratio(PairedRatio(jobs[row.job].runs, jobs[reference->job].runs),
                          (limit.substr(0, limit.find(',')) + ", paired").c_str());
        } else if (!row.floor.empty()) {
            // A disk row: set against the same run with storing a no-op, and with one fsync per file.
            ratio = Ratio(result.seconds / byName.at(row.floor).seconds, "storing a no-op");
            if (!row.paired.empty()) {
                ratio += "; " + Ratio(result.seconds / byName.at(row.paired).seconds, "one fsync per file");
            }
        } else if (mode == 100) {
            // Against the three single conversions of the same program.
            const std::string suffix = row.name.substr(std::string(ModeOf(100).name).size());
            const auto single = [&](int m) { return byName.find(ModeOf(m).name + suffix); };
            if (single(0) != byName.end() && single(1) != byName.end() && single(2) != byName.end()) {
                ratio = Ratio(result.seconds / (single(0)->second.seconds + single(1)->second.seconds +
                                                single(2)->second.seconds),
                              "0+1+2");
            }
        }
        // Against the program before, the median of the ratios of the runs of each round.
        const auto before = std::find_if(rows.begin(), rows.end(),
                                         [&](const ModeRow& other) { return other.name == row.name + ", before"; });
        if (before != rows.end()) {
            ratio += (ratio.empty() ? "" : "; ") +
                     PairedRatios(jobs[row.job].runs, jobs[before->job].runs, "before, paired");
        }
        if (!row.written.empty()) {
            // Against the same program over the analysis as written, the median of the ratios of each round.
            const auto written = std::find_if(rows.begin(), rows.end(),
                                              [&](const ModeRow& other) { return other.name == row.written; });
            ratio += (ratio.empty() ? "" : "; ") +
                     PairedRatios(jobs[row.job].runs, jobs[written->job].runs, "folders as written, paired");
        }
        if (!row.alone.empty()) {
            // Against the same program over the set's convertible part alone, the median of the ratios of each round.
            const auto alone = std::find_if(rows.begin(), rows.end(),
                                            [&](const ModeRow& other) { return other.name == row.alone; });
            ratio += (ratio.empty() ? "" : "; ") +
                     PairedRatios(jobs[row.job].runs, jobs[alone->job].runs, "convertible part alone, paired");
        }
        Row(name, row.name, result, inputMB, ratio);
    }
    std::printf("\n(%s: %d rounds, load average (1 minute) %s at the start, %s at the end.)\n\n", name.c_str(),
                options.repeat, loadBefore.c_str(), bench::LoadAverage().c_str());
    std::fflush(stdout);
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
        const fs::path analysis = bench::WriteShape(analysisRoot, *shape, log);
        inputMB[at] = static_cast<double>(bench::DirectoryBytes(analysisRoot)) / 1e6;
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
        {"korin-paths", true, scaled(10000), 2000, Format::Korin, 0, true},
        {"korin-params", true, 1, 2000, Format::Korin, 16U * 1024U * 1024U - 4096U},
        {"left-out-1", false, scaled(40000) + 1, 64, Format::Tqf, 0, false, 1},
        {"left-out-5k", false, scaled(45000), 64, Format::Tqf, 0, false, scaled(5000)},
        {"left-out-10k", false, scaled(50000), 64, Format::Tqf, 0, false, scaled(10000)},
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
        } else if (name == "--before") {
            options.before = value;
        } else if (name == "--disk") {
            options.disk = value;
        } else if (name == "--pending") {
            options.pendingMB = static_cast<unsigned>(std::stoul(value));
        } else if (name == "--folders") {
            std::stoul(value, nullptr, 8);
            options.folders = value;
        } else if (name == "--open-files") {
            std::stringstream list(value);
            for (std::string limit; std::getline(list, limit, ',');) {
                options.openFiles.push_back(static_cast<unsigned>(std::stoul(limit)));
            }
        } else {
            throw std::invalid_argument("unknown option " + name);
        }
    }
    for (const int mode : options.modes) {
        ModeOf(mode);
    }
    return options;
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
        // 64-bit export, the installed vocabularies.
        bench::WriteSettings(options.dir, true);
        const fs::path self = fs::canonical("/proc/self/exe");

        bool any = false;
        bool headed = false;
        for (const Shape& shape : Shapes(options.scale)) {
            if (options.shape == "all" || options.shape == shape.key) {
                if (!headed) {
                    std::printf("| analysis | run | seconds | range (s) | CPU (s) | input MB/s | ratio to floor "
                                "| peak RSS (MB) | page faults |\n");
                    std::printf("|---|---|---|---|---|---|---|---|---|\n");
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
                "--shape takes profile, line-small, line, long, zek, korin, korin-paths, korin-params, left-out-1, "
                "left-out-5k, left-out-10k, memory or all");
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
