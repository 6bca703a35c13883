#pragma once
// What the benchmarks share: analyses of the benchmark shapes written to disk (TQF by the shared test-support
// builder, ZEK and KORIN by the modules' sample writers), the settings the converter runs with, and timed runs of
// a program as a process of its own.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

enum class Format { Tqf, Zek, Korin };

/// An analysis to write: TQF spectra of `points` values each (profile scans, or line spectra of that many peaks),
/// or the sample writer's ZEK record store or KORIN file set.
struct Shape {
    std::string key;  ///< the name a command line picks the shape by
    bool profile;
    std::uint32_t spectra;
    std::uint32_t points;
    Format format = Format::Tqf;
    std::uint64_t parameterBytes = 0;  ///< KORIN: "mpars" padded with records to this size
    /// KORIN: the spectra side by side as the writer's path builder lays them out (0_A1/<n>Lin, each with its
    /// wdat/1), the set named by its folder; else the sample writer's own layout (run/1, the others below it)
    bool builderLayout = false;
    /// TQF line spectra: the last this many with a calibration whose origin lies after every point (no point has an
    /// m/z above 0), which the converter leaves out, each named in a line of its own with the m/z of its first point
    std::uint32_t withoutMz = 0;
};

/// "profile 1,000 x 10,000", "ZEK profile 20,000 x 500", "KORIN profile 1 x 2,000, mpars 16,773,120 bytes",
/// "KORIN profile 10,000 x 2,000, spectra in 0_A1/<n>Lin", "line 45,000 x 64, the last 5,000 without m/z", ...
std::string ShapeName(const Shape& shape);

/// Writes the analysis of the shape into `root` (the sample writers' output goes to `log`); returns the path
/// the converter opens. TQF analyses hold one MS1 and two MS2 spectra in turn, each with a time-of-flight
/// calibration of its own stored through the calibration framework's serialization factory; intensities are
/// noise with a peak now and then, line peaks lie at increasing fractional index positions; the spectra before the
/// last `withoutMz` are the same whatever that number. A KORIN shape with `parameterBytes` has every "mpars" padded
/// with records to that size.
std::filesystem::path WriteShape(const std::filesystem::path& root, const Shape& shape,
                                 const std::filesystem::path& log);

/// The bytes of every regular file below `directory`.
std::uint64_t DirectoryBytes(const std::filesystem::path& directory);

/// Settings stores of the converter runs started from now on (through the environment): the export precision,
/// and the installed vocabularies unless the caller named a machine store.
void WriteSettings(const std::filesystem::path& dir, bool precision64);

/// Processor numbers of a list such as "5-7" or "0,1".
std::vector<int> CpuList(const std::string& text);

struct ProcessRun {
    double seconds = 0.0;
    double cpuSeconds = 0.0;  ///< the processor time of the process and its threads, user and system
    double peakMB = 0.0;  ///< the largest resident size of the process
    double faults = 0.0;  ///< the page faults the process took (minor and major)
};

/// Runs the command once as a process of its own (pinned to `cpus` when not empty), its output into `log`; a
/// failing run throws with that output.
ProcessRun RunProcess(const std::vector<std::string>& command, const std::filesystem::path& log,
                      const std::vector<int>& cpus);

/// The converter program the benchmarks run.
std::filesystem::path ConverterProgram();

/// The machine's load average over the last minute, as text ("unknown" when the system does not tell).
inline std::string LoadAverage()
{
    double load[1] = {0.0};
    if (::getloadavg(load, 1) != 1) {
        return "unknown";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", load[0]);
    return text;
}

}  // namespace bench
