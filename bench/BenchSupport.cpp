/*
 * Produces the inputs and the timed process runs the benchmarks share. TQF analyses are written in
 * this process through the test-support builder, one generated spectrum at a time. ZEK and KORIN
 * analyses come from external sample-writer programs started through the shell, and KORIN
 * parameter files can be padded afterwards. WriteSettings writes settings files and points
 * environment variables at them, so every child started later by RunProcess inherits those stores.
 * RunProcess forks, optionally pins the child to CPUs, and reads its time, processor time, peak
 * memory and faults from wait4.
 */
#include "BenchSupport.h"

#include "calibration/TransformatorFactories.h"
#include "qadogeneric/InternalTransformatorRegistry.h"
#include "tqftesting/TqfAnalysisBuilder.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

#ifndef MAROVEX_PROGRAM
// Each program name here is only a default, used when the build does not define the macro.
#define MAROVEX_PROGRAM "marovex"
#endif
#ifndef ZEK_SAMPLE_WRITER
#define ZEK_SAMPLE_WRITER "zek_sample_writer"
#endif
#ifndef KORIN_SAMPLE_WRITER
#define KORIN_SAMPLE_WRITER "korin_sample_writer"
#endif

namespace fs = std::filesystem;

namespace bench {

namespace {

// Inserts a comma every three digits, working from the right so earlier insert positions stay
// valid: "16773120" gets commas at index 5 and then 2, giving "16,773,120".
std::string Thousands(std::uint64_t value)
{
    std::string digits = std::to_string(value);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), 1, ',');
    }
    return digits;
}

// Intensities that look like measured ones (noise with a peak now and then), so compression works about as hard
// as on measured data; line peaks at increasing fractional index positions.
void FillSpectrum(testsupport::TqfSpectrumSpec& spectrum, const Shape& shape, std::uint32_t index,
                  std::mt19937_64& random)
{
    // Each value is noise in [0, 50), and one draw in 100 adds a peak of up to 50,000.
    std::uniform_real_distribution<double> noise(0.0, 50.0);
    std::uniform_int_distribution<int> peak(0, 99);
    spectrum.scan = shape.profile;
    spectrum.line = !shape.profile;
    // Ticks grow by 100000 per spectrum, so times increase with the index.
    spectrum.ticks = static_cast<std::uint64_t>(index) * 100000;
    // For example, index 4 has level 1 and gets parent mass 400 + 100 + 0.01 × 4 = 500.04.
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
        // Each step adds between 1 and 51, so peak positions strictly increase.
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
    // Registers the serialization factory process-wide before the builder stores any calibration.
    KVRA::QADO::InternalTransformatorRegistry::SetFactory(
        kvra::calibration::createCalibrationTransformatorFactorySerialization());
    const auto factory = kvra::calibration::createCalibrationTransformatorFactory();
    testsupport::TqfAnalysisSpec spec;
    spec.analysisName = "benchmark run";
    spec.spectra.clear();
    const testsupport::TqfAnalysisBuilder builder(true);
    auto writer = builder.Start(directory.string(), spec);
    // With a fixed seed the same shape always yields the same values. FillSpectrum draws the same
    // count per spectrum whatever withoutMz is, so earlier spectra do not change with it.
    std::mt19937_64 random(42);
    testsupport::TqfSpectrumSpec spectrum;
    for (std::uint32_t i = 0; i < shape.spectra; ++i) {
        FillSpectrum(spectrum, shape, i, random);
        // The delay moves a little from spectrum to spectrum: every spectrum has a calibration of its own. Those of
        // the last `withoutMz` spectra put the origin after every point: their m/z are all below 0. They come in as
        // few kinds as the others' (a calibration the reader has read serves every spectrum that stores the same
        // one); their peaks lie 100 ns later from spectrum to spectrum instead, so that the m/z of each one's first
        // peak, which the line naming it says, is its own: one line per spectrum.
        const bool withoutMz = i + shape.withoutMz >= shape.spectra;
        spectrum.transformator =
            factory->createTransformatorTof(10000.0 + i % 4, 1.0, withoutMz ? 5.0e6 : 0.0, 1.25e6, 0.0);
        if (withoutMz) {
            // i = 40,000 gets an offset of 0, and i = 40,001 gets 100.
            const double later = 100.0 * static_cast<double>(i + shape.withoutMz - shape.spectra);
            for (double& position : spectrum.peakPositions) {
                position += later;
            }
        }
        testsupport::TqfAnalysisBuilder::AddSpectrum(*writer, spectrum);
    }
    // Releases the writer here, so it is destroyed before WriteShape returns the analysis path.
    writer.reset();
}

// Runs a sample writer; its output goes to `log`.
void RunWriter(const std::vector<std::string>& command, const fs::path& log)
{
    // Each part is wrapped in single quotes and both output streams go to the log; any nonzero
    // status from the shell throws with the full command line.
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
        // The records go before the last "##END=" in the file.
        const std::size_t end = text.rfind("##END=");
        if (end == std::string::npos) {
            throw std::runtime_error("no end line in " + entry.path().string());
        }
        std::string records;
        char record[64];
        // The loop stops once the text is within 32 bytes of the target. A record is 18 bytes plus
        // the digits of k, at most 25 for seven digits, so the padded file stays below `bytes`. A
        // file already that large gets no records.
        for (std::uint32_t k = 0; text.size() + records.size() + 32 < bytes; ++k) {
            records += std::string(record, static_cast<std::size_t>(std::snprintf(record, sizeof(record),
                                                                                  "##$Pad%07u= %u \r\n", k, k)));
        }
        text.insert(end, records);
        // Rewrites the file in place, truncating it first.
        std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << text;
    }
}

}  // namespace

std::string ShapeName(const Shape& shape)
{
    // TQF gets no prefix.
    const char* format = shape.format == Format::Zek ? "ZEK " : shape.format == Format::Korin ? "KORIN " : "";
    // A parameter size takes precedence over the builder layout in the name.
    const std::string parameters =
        shape.parameterBytes > 0 ? ", mpars " + Thousands(static_cast<std::uint32_t>(shape.parameterBytes)) + " bytes"
        : shape.builderLayout    ? ", spectra in 0_A1/<n>Lin"
                                 : "";
    const std::string withoutMz =
        shape.withoutMz > 0 ? ", the last " + Thousands(shape.withoutMz) + " without m/z" : std::string();
    return std::string(format) + (shape.profile ? "profile " : "line ") + Thousands(shape.spectra) + " x " +
           Thousands(shape.points) + parameters + withoutMz;
}

fs::path WriteShape(const fs::path& root, const Shape& shape, const fs::path& log)
{
    // ZEK returns its record store file. KORIN returns the root folder for the builder layout, or
    // run/1 otherwise, and only the sample writer's layout is padded.
    switch (shape.format) {
    case Format::Zek:
        RunWriter({ZEK_SAMPLE_WRITER, root.string(), std::to_string(shape.spectra), std::to_string(shape.points)}, log);
        return root / "analysis.zek";
    case Format::Korin:
        if (shape.builderLayout) {
            RunWriter({KORIN_SAMPLE_WRITER, root.string(), std::to_string(shape.spectra), "paths"}, log);
            return root;
        }
        RunWriter({KORIN_SAMPLE_WRITER, root.string(), std::to_string(shape.spectra)}, log);
        if (shape.parameterBytes > 0) {
            PadParameterFiles(root, shape.parameterBytes);
        }
        return root / "run" / "1";
    // TQF leaves the switch and is written in-process below.
    case Format::Tqf:
        break;
    }
    WriteAnalysis(root, shape);
    return root / "analysis.tqf";
}

std::uint64_t DirectoryBytes(const fs::path& directory)
{
    std::uint64_t bytes = 0;
    // Counts only regular files; the default iterator options do not descend into symlinked
    // folders.
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        if (entry.is_regular_file()) {
            bytes += entry.file_size();
        }
    }
    return bytes;
}

void WriteSettings(const fs::path& dir, bool precision64)
{
    // The user store is rewritten on every call. The machine store is written only when the caller
    // has not already named one in the environment, so an existing choice wins.
    const fs::path user = dir / "registry-user.ini";
    std::ofstream(user) << "[SOFTWARE\\Tarvel Fennorak\\Marovex]\nExportPrecision64Bit=dword:"
                        << (precision64 ? 1 : 0) << "\n";
    ::setenv("MAROVEX_REGISTRY_USER", user.c_str(), 1);
    if (std::getenv("MAROVEX_REGISTRY_MACHINE") == nullptr) {
        const fs::path machine = dir / "registry-machine.ini";
        std::ofstream(machine) << "[SOFTWARE\\Tarvel Fennorak\\Marovex\\CV]\nMS=sz:/usr/share/openms/CV\n"
                               << "UO=sz:/usr/share/openms/CV\n";
        ::setenv("MAROVEX_REGISTRY_MACHINE", machine.c_str(), 1);
    }
}

// "5-7,9" gives 5, 6, 7 and 9, and an empty text gives an empty list. std::stoi throws on a part
// that is not a number.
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

ProcessRun RunProcess(const std::vector<std::string>& command, const fs::path& log, const std::vector<int>& cpus)
{
    // argv points into `command`'s strings, which outlive the exec.
    std::vector<char*> argv;
    for (const std::string& argument : command) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    // The clock starts before fork, so the measured time includes starting the child.
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    // In the child, output goes to the log only if it opens. If execv fails, the child exits with
    // 127, which the parent reports as a failed run.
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
    // wait4 also returns the resource usage of this one child.
    if (::wait4(child, &status, 0, &usage) != child) {
        throw std::runtime_error("wait failed");
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // A nonzero exit or a signal throws with the log's contents attached.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        throw std::runtime_error(command[0] + " " + (command.size() > 1 ? command[1] : std::string()) +
                                 " ... failed (status " + std::to_string(status) + "):\n" + text.str());
    }
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    // ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives MB.
    return {took.count(), seconds(usage.ru_utime) + seconds(usage.ru_stime),
            static_cast<double>(usage.ru_maxrss) / 1024.0,
            static_cast<double>(usage.ru_minflt) + static_cast<double>(usage.ru_majflt)};
}

// Returns the name fixed at build time, or the default above.
fs::path ConverterProgram()
{
    return MAROVEX_PROGRAM;
}

}  // namespace bench
