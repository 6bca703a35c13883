// TQF analyses as a user meets them after an acquisition that stopped without closing its analysis, a copy made
// while the acquisition ran, or damage to a side file, converted by the program itself. One rule holds for every
// analysis that no writer holds, closed or not: every spectrum whose records are whole converts with the values of
// its own number (the healthy analysis's, scan by scan), every spectrum that does not is named once in a warning
// line of its kind, by number; where no spectrum can be trusted (a quick-info table of another analysis, or none)
// the one error line names the file and says what is wrong with it.

#include "calibration/TransformatorFactories.h"
#include "qadogeneric/InternalTransformatorRegistry.h"
#include "qadotesting/TestSerializationFactory.h"
#include "tqflib/TqfQuickInfo.h"
#include "tqflib/TqfRecord.h"
#include "tqflib/TqfSideFile.h"
#include "tqftesting/TqfAnalysisBuilder.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ConvertedDocuments.h"
#include "ConverterTestSupport.h"
#include "DriverTestSupport.h"
#include "ProgramAnalyses.h"

#ifdef MAROVEX_EXE

namespace KVRA::MRV {
namespace damaged_tqf_analysis_test {

using namespace testsupport::program_runs;
namespace T = QADO::TQF;

/// The spectra of TEST::BuildProgramTqfAnalysis.
constexpr int kSpectra = 6;

/// What one scan of an mzXML document holds of its spectrum: its retention time, its peaks and its precursor's m/z.
/// (Not its precursor's intensity, which is read from its parent scan: a spectrum not converted may leave it without
/// one, as the test of MS(n) spectra whose parent is not converted shows.)
struct Scan {
    std::string retentionTime;
    std::string peaks;
    std::string precursor;

    bool operator==(const Scan&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Scan& scan)
{
    return out << scan.retentionTime;
}

/// The scans of an mzXML document in document order.
std::vector<Scan> Scans(const std::string& text)
{
    std::vector<Scan> scans;
    for (std::size_t at = text.find("<scan "); at != std::string::npos;) {
        const std::size_t next = text.find("<scan ", at + 1);
        const std::string scan = text.substr(at, next == std::string::npos ? std::string::npos : next - at);
        const auto element = [&scan](const std::string& open, const std::string& close) {
            const std::size_t from = scan.find(open);
            const std::size_t to = from == std::string::npos ? from : scan.find(close, from);
            return to == std::string::npos ? std::string() : scan.substr(from, to + close.size() - from);
        };
        std::size_t time = 0;
        const std::string precursor = element("<precursorMz", "</precursorMz>");
        scans.push_back({TEST::Between(scan, "retentionTime=\"", "\"", time), element("<peaks ", "</peaks>"),
                         precursor.empty() ? precursor : precursor.substr(precursor.find('>'))});
        at = next;
    }
    return scans;
}

using TEST::RecordOffset;

/// The offset of the record that the signature of "analysis.tqf" names at `at` (12 meta information, 20 quick-info
/// table, 28 index table).
std::uint64_t TableOffset(const std::string& directory, std::size_t at)
{
    return testsupport::TqfValueAt<std::uint64_t>(testsupport::ReadTqfFileBytes(directory + "/analysis.tqf"), at);
}

/// Overwrites `count` bytes of the file from `at` with zeros, the file keeping its length (as a block of a file
/// whose length reached the disk before its contents).
void Zero(const std::string& path, std::uint64_t at, std::uint64_t count)
{
    std::string bytes = testsupport::ReadTqfFileBytes(path);
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), count, '\0');
    TEST::MakeFile(path, bytes);
}

/// Flips one bit of the byte at `at` of the file.
void FlipBit(const std::string& path, std::size_t at, char bit = 0x10)
{
    std::string bytes = testsupport::ReadTqfFileBytes(path);
    bytes[at] ^= bit;
    TEST::MakeFile(path, bytes);
}

/// The index side file of `directory` rewritten with a valid CRC: the entry of `type` (of spectrum `number` for a
/// spectrum part) names `offset`.
void Redirect(const std::string& directory, std::uint16_t type, std::uint32_t number, std::uint64_t offset)
{
    testsupport::RewriteTqfIndex(directory, [&](T::IndexFileEntry& entry) {
        if (entry.resourceType == type && (entry.identifier == number || type == T::kTypeMetaInfo)) {
            entry.offset = offset;
        }
        return true;
    });
}

/// Replaces the side file `name` of `analysis` by one with its opening records (its GUID) and the records of the
/// side file `name` of `other`: a side file of another run of this analysis's GUID.
void SpliceSideFile(const std::string& analysis, const std::string& other, const char* name)
{
    const std::string own = testsupport::ReadTqfFileBytes(analysis + "/" + name);
    const std::string theirs = testsupport::ReadTqfFileBytes(other + "/" + name);
    TEST::MakeFile(analysis + "/" + name, own.substr(0, T::kSideFileFirstRecord) + theirs.substr(T::kSideFileFirstRecord));
}

/// The working folder is `folder` for the life of the object: an analysis written through a path relative to it
/// keeps the same data-path text wherever the test runs.
class InFolder {
public:
    explicit InFolder(const fs::path& folder) : m_was(fs::current_path()) { fs::current_path(folder); }
    ~InFolder()
    {
        std::error_code ignored;
        fs::current_path(m_was, ignored);
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    fs::path m_was;
};

/// Every "WARNING: " line a run printed (those of the repairs too), with `folder` named `as` in them.
std::vector<std::string> WarningLines(const std::string& output, const std::string& folder, const std::string& as)
{
    std::vector<std::string> lines;
    for (std::size_t at = output.find("WARNING: "); at != std::string::npos; at = output.find("WARNING: ", at + 1)) {
        std::string line = output.substr(at, output.find('\n', at) - at);
        for (std::size_t from = line.find(folder); from != std::string::npos; from = line.find(folder, from)) {
            line.replace(from, folder.size(), as);
            from += as.size();
        }
        lines.push_back(line);
    }
    return lines;
}

using SpectrumEdit = std::function<void(testsupport::TqfSpectrumSpec&)>;

/// The edit of an analysis's description that applies `edits` to each of its spectra.
std::function<void(testsupport::TqfAnalysisSpec&)> EverySpectrum(const std::vector<SpectrumEdit>& edits)
{
    return [edits](testsupport::TqfAnalysisSpec& spec) {
        for (auto& spectrum : spec.spectra) {
            for (const SpectrumEdit& edit : edits) {
                edit(spectrum);
            }
        }
    };
}

using Numbers = std::set<int>;

/// The numbers 1 to `count`.
Numbers AllUpTo(int count)
{
    Numbers numbers;
    for (int number = 1; number <= count; ++number) {
        numbers.insert(number);
    }
    return numbers;
}

/// The numbers of `all` but those of `left`.
Numbers Without(const Numbers& all, const Numbers& left)
{
    Numbers kept;
    std::set_difference(all.begin(), all.end(), left.begin(), left.end(), std::inserter(kept, kept.begin()));
    return kept;
}

/// Unclosed: no closing tables, side files keep their file end; Abandoned: they lack it too.
enum class State { Closed, Unclosed, Abandoned };

/// One damage of a table of cases: what is done to the analysis and what its line and profile exports then hold
/// and say.
struct DamageCase {
    const char* name;
    State state;
    std::function<void(const std::string& analysis)> damage;
    Numbers lines;     ///< the spectra a line export holds
    Numbers profiles;  ///< the spectra a profile export holds
    std::function<std::vector<std::string>(const std::string& analysis, bool profile)> warnings;
    bool segmentAfter = false;  ///< the acquisition began a second segment after its last spectrum
    /// When not 0: the largest resident set of each of the program's runs, in MiB, stays below it.
    long peakMebibytes = 0;
    /// When not 0: the spectrum the zeros that end the file reach in a profile export, converted as it stands and
    /// said in the line of its doubt (its peaks may differ from the healthy copy's, its time may not).
    int doubtedProfile = 0;
};

/// What the warning lines of a conversion name: the spectra left out, and the one whose zeros may be values.
struct Named {
    std::set<std::string> lost;
    std::string doubted;
};

class DamagedTqfAnalysisTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.Write("machine.ini", TEST::kMachineStore);
    }

    ProgramRun Run(const std::string& analysis, const std::string& arguments) const
    {
        const std::string environment = "MAROVEX_REGISTRY_USER='" + dir.File("user.ini") +
                                        "' MAROVEX_REGISTRY_MACHINE='" + dir.File("machine.ini") + "'";
        return TEST::RunExecutable(environment, "-a '" + analysis + "/analysis.tqf' " + arguments, kTimeLimitSeconds);
    }

    /// The analysis converted to mzXML (line or profile spectra): what the program printed, its exit code and
    /// the scans written.
    std::vector<Scan> Convert(const std::string& analysis, bool profile, ProgramRun& run,
                              long* peakKibibytes = nullptr) const
    {
        const std::string output = dir.File("converted.mzXML");
        fs::remove(output);
        const std::string arguments = "-mode 0 -o '" + output + "'" + (profile ? " -raw 1" : "");
        run = peakKibibytes != nullptr ? RunMeasured(analysis, arguments, *peakKibibytes) : Run(analysis, arguments);
        return run.exitCode == 0 ? Scans(TEST::ReadText(output)) : std::vector<Scan>();
    }

    /// Run, with the largest resident set of the program (in KiB) into `peakKibibytes`. A process started from this
    /// one starts with the pages this one holds counted as its own: the program is started in the background by a
    /// shell that ends at once, so that this process, a subreaper of its orphans, reaps it and reads what the
    /// program alone held.
    ProgramRun RunMeasured(const std::string& analysis, const std::string& arguments, long& peakKibibytes) const
    {
        ProgramRun run;
        peakKibibytes = -1;
        const std::string printed = dir.File("measured.out");
        const std::string command = "MAROVEX_REGISTRY_USER='" + dir.File("user.ini") + "' MAROVEX_REGISTRY_MACHINE='" +
                                    dir.File("machine.ini") + "' timeout " + std::to_string(kTimeLimitSeconds) +
                                    " '" MAROVEX_EXE "' -a '" + analysis + "/analysis.tqf' " + arguments + " > '" +
                                    printed + "' 2>&1 & echo $!";
        if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
            ADD_FAILURE() << "no subreaper: " << std::strerror(errno);
            return run;
        }
        FILE* shell = ::popen(command.c_str(), "r");
        long pid = -1;
        if (shell == nullptr || std::fscanf(shell, "%ld", &pid) != 1) {
            ADD_FAILURE() << "the program did not start";
        }
        if (shell != nullptr) {
            ::pclose(shell);
        }
        int status = 0;
        rusage usage{};
        if (pid > 0 && ::wait4(static_cast<pid_t>(pid), &status, 0, &usage) == pid) {
            run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            peakKibibytes = usage.ru_maxrss;
        }
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        run.output = TEST::ReadText(printed);
        return run;
    }

    /// The warning lines printed, sorted, without those of the repairs that an analysis whose acquisition stopped
    /// without closing it needs (its side files lack their file end).
    static std::vector<std::string> Warnings(const std::string& output) { return TEST::ConversionWarnings(output); }

    std::string Analysis(const std::string& name) const
    {
        const std::string analysis = dir.MakeDir(name);
        TEST::BuildProgramTqfAnalysis(analysis);
        return analysis;
    }

    /// The scans of both exports of the healthy analysis, which must hold `count` spectra and say nothing.
    void ConvertHealthy(const std::string& analysis, std::size_t count, std::vector<Scan> (&scans)[2]) const
    {
        for (const bool profile : {false, true}) {
            ProgramRun run;
            scans[profile] = Convert(analysis, profile, run);
            ASSERT_EQ(0, run.exitCode) << run.output;
            ASSERT_EQ(count, scans[profile].size());
            ASSERT_TRUE(Warnings(run.output).empty()) << run.output;
        }
    }

    /// Runs each case on an analysis of its own made by `make` (name, whether a second segment follows): both
    /// exports hold exactly the expected spectra, scan by scan as the healthy ones, and say exactly the expected
    /// warnings.
    void ExpectEachCase(const std::vector<DamageCase>& cases, const std::vector<Scan> (&healthyScans)[2],
                        const std::function<std::string(const std::string& name, bool segmentAfter)>& make) const
    {
        for (std::size_t k = 0; k < cases.size(); ++k) {
            const DamageCase& c = cases[k];
            SCOPED_TRACE(c.name);
            const std::string analysis = make("case" + std::to_string(k), c.segmentAfter);
            if (c.state == State::Abandoned) {
                testsupport::AbandonTqfAcquisition(analysis);
            } else if (c.state == State::Unclosed) {
                testsupport::ForgetTqfClosingTables(analysis);
            }
            c.damage(analysis);
            for (const bool profile : {false, true}) {
                SCOPED_TRACE(profile ? "profile spectra" : "line spectra");
                ProgramRun run;
                long peak = 0;
                const std::vector<Scan> scans = Convert(analysis, profile, run, c.peakMebibytes != 0 ? &peak : nullptr);
                EXPECT_EQ(0, run.exitCode) << run.output;
                if (c.peakMebibytes != 0) {
                    EXPECT_LT(0, peak);
                    EXPECT_LT(peak, c.peakMebibytes * 1024) << "KiB at the most";
                }
                std::vector<Scan> expected;
                std::vector<Scan> converted = scans;
                for (const int number : profile ? c.profiles : c.lines) {
                    expected.push_back(healthyScans[profile][static_cast<std::size_t>(number - 1)]);
                    if (profile && number == c.doubtedProfile && expected.size() <= converted.size()) {
                        EXPECT_EQ(expected.back().retentionTime, converted[expected.size() - 1].retentionTime);
                        converted[expected.size() - 1] = expected.back();
                    }
                }
                EXPECT_EQ(expected, converted);
                std::vector<std::string> warnings =
                    c.warnings ? c.warnings(analysis, profile) : std::vector<std::string>();
                std::sort(warnings.begin(), warnings.end());
                EXPECT_EQ(warnings, Warnings(run.output)) << run.output;
            }
        }
    }

    /// Converts `analysis`, an unfinished analysis whose data file is zeros from `from` on, and checks that every
    /// spectrum converts as in the healthy copy (`healthy`, its scans) or is named: left out, or the one whose zeros
    /// the doubt line says (from a block boundary on where `from` lies at or before one).
    Named ConvertNamed(const std::string& analysis, const std::vector<Scan>& healthy, bool profile,
                       std::uint64_t from) const
    {
        const std::string data = analysis + "/analysis.tqf";
        const std::uint64_t length = fs::file_size(data);
        ProgramRun run;
        const std::vector<Scan> scans = Convert(analysis, profile, run);
        EXPECT_EQ(0, run.exitCode) << run.output;
        Named named;
        const std::string prefix = "WARNING: " + data + ": ";
        for (const std::string& line : Warnings(run.output)) {
            std::size_t why = std::string::npos;
            for (const char* reason : {" in the index whose records analysis.tqf does not hold whole: not "
                                       "converted",
                                       " whose peaks contradict the summary the head of their line record "
                                       "keeps: not converted"}) {
                why = std::min(why, line.find(reason));
            }
            if (line.rfind(prefix + "spectr", 0) == 0 && why != std::string::npos) {
                // "spectrum 20" or "spectra 19, 20" before the reason.
                const std::size_t first = line.find(' ', prefix.size()) + 1;
                std::istringstream numbers(line.substr(first, why - first));
                for (std::string number; std::getline(numbers, number, ',');) {
                    named.lost.insert(number.substr(number.find_first_not_of(' ')));
                }
            } else if (line.rfind(prefix + "spectrum ", 0) == 0 &&
                       line.find(" bytes of the file are zeros") != std::string::npos) {
                EXPECT_TRUE(named.doubted.empty()) << run.output;
                named.doubted =
                    line.substr(prefix.size() + 9, line.find(':', prefix.size()) - prefix.size() - 9);
                // The line says the block boundary where the zeros begin at one.
                const bool fromBoundary = from <= (length - 1) / 512 * 512;
                EXPECT_EQ(fromBoundary, line.find(" from a block boundary on, as a block never written "
                                                  "leaves them") != std::string::npos)
                    << line;
            } else {
                EXPECT_NE(std::string::npos, line.find("written without a parent spectrum")) << line;
            }
        }
        // Every spectrum: as the healthy copy's, or named.
        std::map<std::string, Scan> converted;
        for (const Scan& scan : scans) {
            converted.emplace(scan.retentionTime, scan);
        }
        for (std::size_t number = 1; number <= healthy.size(); ++number) {
            const Scan& expected = healthy[number - 1];
            const std::string name = std::to_string(number);
            const auto found = converted.find(expected.retentionTime);
            if (found == converted.end()) {
                EXPECT_EQ(1u, named.lost.count(name)) << "spectrum " << name << " is not written, unnamed\n"
                                                      << run.output;
            } else if (!(found->second == expected)) {
                EXPECT_EQ(name, named.doubted) << "spectrum " << name
                                               << " differs from the healthy copy's, unnamed\n"
                                               << run.output;
            }
            if (found != converted.end()) {
                EXPECT_EQ(0u, named.lost.count(name)) << run.output;
            }
        }
        return named;
    }

    /// A closed analysis of `spectra` spectra of 20 points written by the container library's writer; with
    /// `segmentAfter` the acquisition began a second segment after its last spectrum.
    std::string AnalysisOf(const std::string& name, std::uint32_t spectra, bool segmentAfter = false,
                           const std::function<void(testsupport::TqfAnalysisSpec&)>& edit = {}) const
    {
        const std::string analysis = dir.MakeDir(name);
        const auto tof = kvra::calibration::createCalibrationTransformatorFactory()->createTransformatorTof(
            10000.0, 1.0, 0.0, 1.25e6, 0.0);
        QADO::InternalTransformatorRegistry::SetFactory(
            kvra::calibration::createCalibrationTransformatorFactorySerialization());
        {
            testsupport::TqfAnalysisSpec spec =
                testsupport::SampleTqfRun(spectra, 20, [&tof](std::uint32_t) { return tof; });
            if (edit) {
                edit(spec);
            }
            const auto writer = testsupport::TqfAnalysisBuilder(true).Start(analysis, spec);
            if (segmentAfter) {
                std::uint32_t segment = 0;
                writer->AddSegment(segment, std::make_shared<T::CSegmentConditionImpl>());
            }
        }
        QADO::TESTING::InstallTestSerializationFactory();
        return analysis;
    }

    TEST::TempDir dir;
};

// Abandoned (no writer, no closing tables) and closed analyses with their data file cut, index entries beyond it,
// damaged entries, damaged opening or head records of a side file, a side file that is no regular file: each
// converts exactly the spectra whose records are whole, scan by scan as the healthy analysis, and names the others
// once by number.
TEST_F(DamagedTqfAnalysisTest, EveryWholeSpectrumConvertsWithItsOwnValuesAndTheOthersAreNamed)
{
    std::vector<Scan> healthyScans[2];
    ConvertHealthy(Analysis("healthy"), kSpectra, healthyScans);
    const Numbers all = AllUpTo(kSpectra);
    const auto without = [&all](const Numbers& left) { return Without(all, left); };
    const auto cutAt = [](std::uint16_t type, std::uint32_t number, std::uint64_t into) {
        return [=](const std::string& analysis) {
            fs::resize_file(analysis + "/analysis.tqf", RecordOffset(analysis, type, number) + into);
        };
    };
    const auto noData = [](bool profile, int number) {
        return std::string("WARNING: no ") + (profile ? "profile" : "line") + " data for spectrum " +
               std::to_string(number) + " of analysis.tqf: it is not written";
    };
    const auto lost = [](const std::string& analysis, const std::string& numbers, const std::string& why) {
        return "WARNING: " + analysis + "/analysis.tqf: " + numbers + " " + why + ": not converted";
    };
    const std::string notWhole = "in the index whose records analysis.tqf does not hold whole";
    const std::string tables = "; the closed analysis is read from the tables inside ";
    const std::vector<DamageCase> cases{
        {"data file cut inside the condition record of the last spectrum", State::Abandoned,
         cutAt(T::kTypeSpectrumCondition, 6, 20), without({6}), without({6}),
         [&](const std::string& a, bool) { return std::vector<std::string>{lost(a, "spectrum 6", notWhole)}; }},
        // A record that the index names but that the data file does not hold whole costs its spectrum in the
        // export that reads it, whether the record begins beyond the end of the file (found when the index is read)
        // or is found not whole where it is loaded: the spectrum is named as one whose records are not whole, with
        // the others so lost in one line.
        {"data file cut inside the scan record of the spectrum before", State::Abandoned,
         cutAt(T::kTypeScanSpectrum, 5, 20), without({5, 6}), without({5, 6}),
         [&](const std::string& a, bool) { return std::vector<std::string>{lost(a, "spectra 5, 6", notWhole)}; }},
        {"data file cut inside the last line record", State::Abandoned, cutAt(T::kTypeLineSpectrum, 6, 20),
         without({6}), all,
         [&](const std::string& a, bool profile) {
             return profile ? std::vector<std::string>() : std::vector<std::string>{lost(a, "spectrum 6", notWhole)};
         }},
        {"an index entry naming a line record beyond the data file", State::Unclosed,
         [](const std::string& a) { Redirect(a, T::kTypeLineSpectrum, 2, std::uint64_t{1} << 63); }, without({2}),
         all,
         [&](const std::string& a, bool profile) {
             return profile ? std::vector<std::string>()
                            : std::vector<std::string>{lost(a, "spectrum 2", notWhole),
                                                       "WARNING: spectrum 3 of analysis.tqf follows a spectrum that is "
                                                       "not converted, which may have been its parent: it is written "
                                                       "without a parent spectrum"};
         }},
        {"side files with their file end, the condition entry of spectrum 4 damaged", State::Unclosed,
         [](const std::string& a) { testsupport::DamageTqfIndexEntry(a, T::kTypeSpectrumCondition, 4); },
         without({4}), without({4}),
         [&](const std::string& a, bool) {
             return std::vector<std::string>{
                 lost(a, "spectrum 4", "in the quick-info table without an entry in the index")};
         }},
        {"side files with their file end, the quick-info entry of spectrum 5 damaged", State::Unclosed,
         [](const std::string& a) { testsupport::DamageTqfQuickInfoRecord(a, 5); }, without({5}), without({5}),
         [&](const std::string& a, bool) {
             return std::vector<std::string>{
                 lost(a, "spectrum 5", "in the index without an entry in the quick-info table"),
                 "WARNING: spectrum 6 of analysis.tqf follows a spectrum that is not converted, which may have been "
                 "its parent: it is written without a parent spectrum"};
         }},
        {"the index cut inside the entries of spectrum 4", State::Abandoned,
         [](const std::string& a) {
             const std::string path = a + "/analysis.tqf_idx";
             const std::string bytes = testsupport::ReadTqfFileBytes(path);
             // The line entry follows the condition and scan entries of its spectrum.
             std::size_t at = T::kSideFileFirstRecord + 42;
             while (!(testsupport::TqfValueAt<std::uint32_t>(bytes, at + T::kFrameSize) == T::kTypeLineSpectrum &&
                      testsupport::TqfValueAt<std::uint32_t>(bytes, at + T::kFrameSize + 8) == 4)) {
                 at += 48;
             }
             fs::resize_file(path, at + 20);
         },
         Numbers{1, 2, 3}, Numbers{1, 2, 3, 4},
         [&](const std::string& a, bool profile) {
             std::vector<std::string> warnings{
                 lost(a, "spectra 5, 6", "in the quick-info table without an entry in the index")};
             if (!profile) {
                 warnings.push_back(noData(false, 4));
             }
             return warnings;
         }},
        {"one bit flipped in the header of the index side file", State::Abandoned,
         [](const std::string& a) { FlipBit(a + "/analysis.tqf_idx", 30); }, all, all,
         [](const std::string& a, bool) {
             return std::vector<std::string>{"WARNING: " + a +
                                             "/analysis.tqf_idx has opening records that do not read; its entries "
                                             "after them are read, the analysis they name being this one"};
         }},
        {"one bit flipped in the GUID of the index side file", State::Abandoned,
         [](const std::string& a) { FlipBit(a + "/analysis.tqf_idx", 125); }, all, all,
         [](const std::string& a, bool) {
             return std::vector<std::string>{"WARNING: " + a +
                                             "/analysis.tqf_idx has opening records that do not read; its entries "
                                             "after them are read, each of them naming a record of " +
                                             a + "/analysis.tqf"};
         }},
        {"one bit flipped in the head record of the index side file", State::Abandoned,
         [](const std::string& a) { FlipBit(a + "/analysis.tqf_idx", T::kSideFileFirstRecord + 20); }, all, all,
         [](const std::string& a, bool) {
             return std::vector<std::string>{"WARNING: " + a +
                                             "/analysis.tqf_idx has a head record that does not read; the entries "
                                             "after it are read"};
         }},
        {"one bit flipped in the header of the quick-info side file", State::Abandoned,
         [](const std::string& a) { FlipBit(a + "/analysis.tqf_xtr", 30); }, all, all,
         [](const std::string& a, bool) {
             return std::vector<std::string>{"WARNING: " + a +
                                             "/analysis.tqf_xtr has opening records that do not read; its entries "
                                             "after them are read, the analysis they name being this one"};
         }},
        {"closed: the quick-info side file a FIFO", State::Closed,
         [](const std::string& a) {
             fs::remove(a + "/analysis.tqf_xtr");
             ASSERT_EQ(0, ::mkfifo((a + "/analysis.tqf_xtr").c_str(), 0600));
         },
         all, all,
         [&](const std::string& a, bool) {
             return std::vector<std::string>{"WARNING: " + a + "/analysis.tqf_xtr is not a regular file" + tables +
                                             a + "/analysis.tqf"};
         }},
        {"closed: the index side file a directory", State::Closed,
         [](const std::string& a) {
             fs::remove(a + "/analysis.tqf_idx");
             fs::create_directory(a + "/analysis.tqf_idx");
         },
         all, all,
         [&](const std::string& a, bool) {
             return std::vector<std::string>{"WARNING: " + a + "/analysis.tqf_idx is a directory" + tables + a +
                                             "/analysis.tqf"};
         }},
        {"closed: the index side file cut in its tail", State::Closed,
         [](const std::string& a) {
             fs::resize_file(a + "/analysis.tqf_idx", fs::file_size(a + "/analysis.tqf_idx") - T::kFrameSize - 1);
         },
         all, all,
         [&](const std::string& a, bool) {
             return std::vector<std::string>{"WARNING: " + a +
                                             "/analysis.tqf_idx is incomplete: it lacks its file end" + tables + a +
                                             "/analysis.tqf"};
         }},
        // The head of "analysis.tqf" carries no checksum, the side files' frames do: where both side files name one
        // analysis, the one line names the head.
        {"closed: one bit of the container GUID in the head of analysis.tqf", State::Closed,
         [](const std::string& a) { FlipBit(a + "/analysis.tqf", 36 + 56 + 2); }, all, all,
         [](const std::string& a, bool) {
             return std::vector<std::string>{"WARNING: the head of " + a + "/analysis.tqf names another analysis than " +
                                             a + "/analysis.tqf_idx and " + a +
                                             "/analysis.tqf_xtr, which agree with each other; the closed analysis is "
                                             "read from the tables inside " +
                                             a + "/analysis.tqf"};
         }},
        {"closed: an index entry of valid CRC naming the meta information beyond the data file", State::Closed,
         [](const std::string& a) { Redirect(a, T::kTypeMetaInfo, 0, 0xFFFFFFFF000000C8u); }, all, all,
         [](const std::string& a, bool) {
             return std::vector<std::string>{"WARNING: " + a + "/analysis.tqf_idx names records beyond the end of " +
                                             a + "/analysis.tqf (" +
                                             std::to_string(fs::file_size(a + "/analysis.tqf")) +
                                             " bytes) for the meta information: they are left out"};
         }},
        {"closed: an index entry of valid CRC naming a scan record beyond the data file", State::Closed,
         [](const std::string& a) { Redirect(a, T::kTypeScanSpectrum, 3, 0xFFFFFFFF000000C8u); }, all, all,
         [&](const std::string& a, bool) {
             return std::vector<std::string>{"WARNING: " + a +
                                             "/analysis.tqf_idx does not agree with the index table inside the "
                                             "analysis" +
                                             tables + a + "/analysis.tqf"};
         }},
    };
    ExpectEachCase(cases, healthyScans, [this](const std::string& name, bool) { return Analysis(name); });
}

// Trust is decided per entry and per record, in closed analyses and in those whose acquisition stopped without
// closing them (20 spectra written by the container library's writer): where the side files' checksummed entries
// and the tables inside "analysis.tqf" disagree, the entry that verifies is read; a record that does not read, ends
// in a block of zeros or contradicts the quick-info table costs only the spectrum (or the part) that needs it. Each
// case converts exactly the spectra whose records are whole, scan by scan as the healthy analysis, names the others
// once by number and says once what disagrees.
TEST_F(DamagedTqfAnalysisTest, TrustIsDecidedPerEntryAndPerRecord)
{
    constexpr int kCount = 20;
    std::vector<Scan> healthyScans[2];
    ConvertHealthy(AnalysisOf("healthy20", kCount), kCount, healthyScans);
    const Numbers all = AllUpTo(kCount);
    const auto without = [&all](const Numbers& left) { return Without(all, left); };
    const auto data = [](const std::string& a) { return a + "/analysis.tqf"; };
    const auto notWhole = [&](const std::string& a, const std::string& numbers) {
        return "WARNING: " + data(a) + ": spectr" + (numbers.find(',') == std::string::npos ? "um " : "a ") +
               numbers + " in the index whose records analysis.tqf does not hold whole: not converted";
    };
    const auto contradicted = [&](const std::string& a, const std::string& numbers) {
        return "WARNING: " + data(a) + ": spectr" + (numbers.find(',') == std::string::npos ? "um " : "a ") +
               numbers + " whose peaks contradict the summary the head of their line record keeps: not converted";
    };
    const auto tableOfIndex = [&](const std::string& a, const std::string& spectra) {
        return "WARNING: " + data(a) + ": its index table does not agree with " + a + "/analysis.tqf_idx for " +
               spectra + "; the entries of " + a + "/analysis.tqf_idx are read";
    };
    const auto tableOfQuickInfo = [&](const std::string& a, const std::string& what) {
        return "WARNING: " + data(a) + ": its quick-info table " + what + "; the entries of " + a +
               "/analysis.tqf_xtr are read";
    };
    const auto tail = [&](std::uint64_t count) {
        return [&data, count](const std::string& a) { Zero(data(a), fs::file_size(data(a)) - count, count); };
    };
    // The 400 bytes from the middle of the scan record of spectrum 9 to the head of the scan record of spectrum 10.
    const auto middle = [&](const std::string& a) {
        Zero(data(a), RecordOffset(a, T::kTypeScanSpectrum, 9) + 60, 400);
    };
    // One bit of the type field of a record of MS1 spectrum 10, before its MS2 spectra 11 and 12.
    const auto typeOf = [&](std::uint16_t type) {
        return [&data, type](const std::string& a) { FlipBit(data(a), RecordOffset(a, type, 10) + 4, 0x01); };
    };
    const auto conditionType = typeOf(T::kTypeSpectrumCondition);
    const auto withoutParent = [](const std::string& numbers) {
        return "WARNING: spectr" + std::string(numbers.find(',') == std::string::npos ? "um " : "a ") + numbers +
               " of analysis.tqf follow" + (numbers.find(',') == std::string::npos ? "s" : "") +
               " a spectrum that is not converted, which may have been " +
               (numbers.find(',') == std::string::npos ? "its" : "their") + " parent: " +
               (numbers.find(',') == std::string::npos ? "it is" : "they are") + " written without a parent spectrum";
    };
    const std::vector<DamageCase> cases{
        {"closed: one bit in an identifier of the index table", State::Closed,
         [](const std::string& a) {
             // The line list (list 3): its offset at 8 + 3 * 8 + 4, entries of 12 bytes; the ninth entry's number.
             const std::uint64_t table = TableOffset(a, 28);
             const auto list = testsupport::TqfValueAt<std::uint32_t>(
                 testsupport::ReadTqfFileBytes(a + "/analysis.tqf"), table + 8 + 3 * 8 + 4);
             FlipBit(a + "/analysis.tqf", table + list + 12 * 8 + 1);
         },
         all, all, [&](const std::string& a, bool) { return std::vector<std::string>{tableOfIndex(a, "spectrum 9")}; }},
        {"closed: one bit in the size of an entry of the quick-info table", State::Closed,
         [](const std::string& a) { FlipBit(a + "/analysis.tqf", TableOffset(a, 20) + 20, 0x04); }, all, all,
         [&](const std::string& a, bool) {
             return std::vector<std::string>{tableOfQuickInfo(
                 a, "does not read (reading incomplete: quick-info table at file offset " +
                        std::to_string(TableOffset(a, 20)) + ": quick-info entry of 0 bytes)")};
         }},
        {"closed: one bit in the time of an entry of the quick-info table", State::Closed,
         [](const std::string& a) { FlipBit(a + "/analysis.tqf", TableOffset(a, 20) + 20 + 8 + 2, 0x01); }, all, all,
         [&](const std::string& a, bool) {
             return std::vector<std::string>{
                 tableOfQuickInfo(a, "does not agree with " + a + "/analysis.tqf_xtr for spectrum 1")};
         }},
        // A record in the middle of the file is found not to read where it is loaded: its spectrum is left out as
        // one whose records are not whole, and the MS2 spectra after it name no parent.
        {"closed: the type field of a condition record", State::Closed, conditionType, without({10}),
         without({10}), [&](const std::string& a, bool) {
             return std::vector<std::string>{notWhole(a, "10"), withoutParent("11, 12")};
         }},
        {"stopped: the type field of a condition record", State::Abandoned, conditionType, without({10}),
         without({10}), [&](const std::string& a, bool) {
             return std::vector<std::string>{notWhole(a, "10"), withoutParent("11, 12")};
         }},
        // The line record of a spectrum is read by a line export only: a profile export converts the spectrum (the
        // precursors of its MS2 spectra then have no intensity of it).
        {"closed: the type field of a line record", State::Closed, typeOf(T::kTypeLineSpectrum), without({10}), all,
         [&](const std::string& a, bool profile) {
             return profile ? std::vector<std::string>()
                            : std::vector<std::string>{notWhole(a, "10"), withoutParent("11, 12")};
         }},
        {"stopped: the type field of a line record", State::Abandoned, typeOf(T::kTypeLineSpectrum), without({10}),
         all, [&](const std::string& a, bool profile) {
             return profile ? std::vector<std::string>()
                            : std::vector<std::string>{notWhole(a, "10"), withoutParent("11, 12")};
         }},
        {"closed: 400 zero bytes in the middle", State::Closed, middle, without({9, 10}), without({9, 10}),
         [&](const std::string& a, bool) {
             return std::vector<std::string>{notWhole(a, "9, 10"), withoutParent("11, 12")};
         }},
        {"stopped: 400 zero bytes in the middle", State::Abandoned, middle, without({9, 10}),
         without({9, 10}), [&](const std::string& a, bool) {
             return std::vector<std::string>{notWhole(a, "9, 10"), withoutParent("11, 12")};
         }},
        {"closed: the last 100 bytes zeros (the index table)", State::Closed, tail(100), all, all,
         [&](const std::string& a, bool) {
             return std::vector<std::string>{tableOfIndex(a, "spectra 13, 14, 15, 16, 17, 18, 19, 20")};
         }},
        {"closed: the last 600 bytes zeros", State::Closed, tail(600), all, all,
         [&](const std::string& a, bool) {
             return std::vector<std::string>{tableOfIndex(a, "spectra 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, "
                                                             "15, 16, 17, 18, 19, 20")};
         }},
        {"closed: the last 1200 bytes zeros (both tables)", State::Closed, tail(1200), all, all,
         [&](const std::string& a, bool) {
             return std::vector<std::string>{
                 "WARNING: " + data(a) + ": its index table does not read (TQF: expected resource type: 10, got: 0 "
                                         "current offset: " +
                     std::to_string(TableOffset(a, 28)) + "; expected version: 49056, got: 0); the entries of " + a +
                     "/analysis.tqf_idx are read",
                 tableOfQuickInfo(a, "does not read (reading incomplete: quick-info table at file offset " +
                                         std::to_string(TableOffset(a, 20)) + ": quick-info entry of 0 bytes)")};
         }},
        // The end of the file holds the condition records left out when the index is read; the records found not
        // whole where they are loaded are named with them, in one line.
        {"stopped: the last 100 bytes zeros (in the last line record)", State::Abandoned, tail(100),
         without({20}), all,
         [&](const std::string& a, bool profile) {
             return profile ? std::vector<std::string>() : std::vector<std::string>{contradicted(a, "20")};
         }},
        // The zeros reach the values of spectrum 19 too, its records before the last: its line record's summary
        // shows them, its profile converts, said.
        {"stopped: the last 600 bytes zeros", State::Abandoned, tail(600), without({19, 20}), without({20}),
         [&](const std::string& a, bool profile) {
             // The zeros counted back to the values of the scan of spectrum 19 (after its head of 44 bytes).
             const std::uint64_t zeros = fs::file_size(data(a)) - RecordOffset(a, T::kTypeScanSpectrum, 19) - 44;
             const std::string doubt = "WARNING: " + data(a) + ": spectrum 19: the last " + std::to_string(zeros) +
                                       " bytes of the file are zeros from a block boundary on, as a block never "
                                       "written leaves them; its last values may be missing";
             return profile ? std::vector<std::string>{doubt, notWhole(a, "20")}
                            : std::vector<std::string>{notWhole(a, "19, 20")};
         },
         false, 0, 19},
        {"stopped: the last 1200 bytes zeros", State::Abandoned, tail(1200), without({17, 18, 19, 20}),
         without({18, 19, 20}),
         [&](const std::string& a, bool profile) {
             return profile ? std::vector<std::string>{notWhole(a, "18, 19, 20")}
                            : std::vector<std::string>{contradicted(a, "17"), notWhole(a, "18, 19, 20")};
         }},
        {"stopped inside the record of a segment it began", State::Abandoned,
         [&](const std::string& a) {
             fs::resize_file(data(a), RecordOffset(a, T::kTypeSegmentCondition, 2) + 10);
         },
         all, all,
         [&](const std::string& a, bool) {
             return std::vector<std::string>{"WARNING: " + data(a) +
                                             " does not hold whole the record its index names for segment 2: it is "
                                             "left out"};
         },
         true},
        // Each copy is trusted per entry by what verifies it: quick-info rows by the records they summarise,
        // segments by their identifiers; a number from a damaged entry sizes nothing.
        {"closed: a quick-info side file of this analysis's GUID with the rows of another run", State::Closed,
         [&](const std::string& a) {
             const std::string other =
                 AnalysisOf(fs::path(a).filename().string() + "-other", kCount, false,
                            [](testsupport::TqfAnalysisSpec& spec) {
                                for (auto& spectrum : spec.spectra) {
                                    spectrum.ticks += 250000;
                                    for (double& intensity : spectrum.peakIntensities) {
                                        intensity *= 2.0;
                                    }
                                }
                            });
             const std::string own = testsupport::ReadTqfFileBytes(a + "/analysis.tqf_xtr");
             const std::string theirs = testsupport::ReadTqfFileBytes(other + "/analysis.tqf_xtr");
             TEST::MakeFile(a + "/analysis.tqf_xtr",
                            own.substr(0, T::kSideFileFirstRecord) + theirs.substr(T::kSideFileFirstRecord));
         },
         all, all,
         [&](const std::string& a, bool) {
             return std::vector<std::string>{"WARNING: " + a +
                                             "/analysis.tqf_xtr does not agree with the quick-info table inside the "
                                             "analysis; the closed analysis is read from the tables inside " +
                                             data(a)};
         }},
        // An index side file of a longer run of this analysis's GUID lists spectra the analysis does not have: no
        // quick-info row lists them, and the data file holds no record of theirs. It is named for them.
        {"stopped: an index side file of this analysis's GUID of a longer run", State::Abandoned,
         [&](const std::string& a) {
             // Written to a path as long as this one's, so that its records lie where this one's do.
             std::string name = fs::path(a).filename().string();
             name[0] = 'z';
             const std::string other = AnalysisOf(name, kCount + 5);
             testsupport::AbandonTqfAcquisition(other);
             SpliceSideFile(a, other, "analysis.tqf_idx");
         },
         all, all,
         [&](const std::string& a, bool) {
             return std::vector<std::string>{"WARNING: " + a +
                                             "/analysis.tqf_idx: spectra 21, 22, 23, 24, 25, which it lists but the "
                                             "analysis does not have (no quick-info row lists them, and analysis.tqf "
                                             "holds no whole record of theirs): not converted"};
         }},
        {"closed: an index side file of this analysis's GUID of a longer run", State::Closed,
         [&](const std::string& a) {
             // Written to a path as long as this one's, so that its records lie where this one's do.
             std::string name = fs::path(a).filename().string();
             name[0] = 'z';
             const std::string other = AnalysisOf(name, kCount + 5);
             SpliceSideFile(a, other, "analysis.tqf_idx");
         },
         all, all,
         [&](const std::string& a, bool) {
             return std::vector<std::string>{
                 tableOfIndex(a, "spectra 21, 22, 23, 24, 25"),
                 "WARNING: " + a +
                     "/analysis.tqf_idx: spectra 21, 22, 23, 24, 25, which it lists but the analysis does not have (no "
                     "quick-info row lists them, and analysis.tqf holds no whole record of theirs): not converted"};
         }},
        {"closed: the index side file lacks the entry of segment 1", State::Closed,
         [](const std::string& a) {
             testsupport::RewriteTqfIndex(a, [](T::IndexFileEntry& entry) {
                 return !(entry.resourceType == T::kTypeSegmentCondition && entry.identifier == 1);
             });
         },
         all, all,
         [&](const std::string& a, bool) {
             return std::vector<std::string>{"WARNING: " + a +
                                             "/analysis.tqf_idx does not agree with the index table inside the "
                                             "analysis; the closed analysis is read from the tables inside " +
                                             data(a)};
         },
         true},
        // What is kept per spectrum grows with the spectra loaded, never with the numbers entries carry: a list
        // sized by the number 4,294,967,295 would hold 512 MiB; the program holds a few.
        {"stopped: an index entry numbering spectrum 4294967295", State::Unclosed,
         [](const std::string& a) {
             testsupport::RewriteTqfIndex(a, [](T::IndexFileEntry& entry) {
                 if (entry.resourceType == T::kTypeLineSpectrum && entry.identifier == 20) {
                     entry.identifier = 0xFFFFFFFF;
                 }
                 return true;
             });
         },
         without({20}), all,
         [&](const std::string& a, bool profile) {
             std::vector<std::string> warnings{"WARNING: " + data(a) +
                                               ": spectrum 4294967295 in the index without a condition entry and "
                                               "without an entry in the quick-info table: not converted"};
             if (!profile) {
                 warnings.push_back("WARNING: no line data for spectrum 20 of analysis.tqf: it is not written");
             }
             return warnings;
         },
         false, 128},
        {"stopped: a spectrum lost from both side files", State::Unclosed,
         [](const std::string& a) {
             testsupport::DamageTqfIndexEntry(a, T::kTypeSpectrumCondition, 5);
             testsupport::DamageTqfQuickInfoRecord(a, 5);
         },
         without({5}), without({5}),
         [&](const std::string& a, bool) {
             return std::vector<std::string>{"WARNING: " + data(a) +
                                                 ": spectrum 5 in the index without a condition entry and without an "
                                                 "entry in the quick-info table: not converted",
                                             withoutParent("6")};
         }},
        {"closed: a spectrum lost from both side files", State::Closed,
         [](const std::string& a) {
             testsupport::DamageTqfIndexEntry(a, T::kTypeSpectrumCondition, 5);
             testsupport::DamageTqfQuickInfoRecord(a, 5);
         },
         all, all,
         [&](const std::string& a, bool) {
             const std::string tables = "; the closed analysis is read from the tables inside " + data(a);
             return std::vector<std::string>{
                 "WARNING: " + a + "/analysis.tqf_idx does not agree with the index table inside the analysis" + tables,
                 "WARNING: " + a + "/analysis.tqf_xtr does not agree with the quick-info table inside the analysis" +
                     tables};
         }},
    };
    ExpectEachCase(cases, healthyScans, [this](const std::string& name, bool segmentAfter) {
        return AnalysisOf(name, kCount, segmentAfter);
    });
}

// A value of zero is no sign of damage: analyses whose acquisition stopped without closing them, whose every
// profile or line ends in zero values (a baseline that ends at zero, a last peak of no intensity, a width of 0.0),
// convert every spectrum, as their closed copies do. A line record keeps the summary of its peaks, which the zeros
// agree with: nothing is said. A profile keeps none of its values: where one ends the file, its zeros may be values
// or bytes never written, and the one line that says so is the only one.
TEST_F(DamagedTqfAnalysisTest, ARecordThatEndsInZeroValuesIsWhole)
{
    constexpr int kCount = 12;
    using Edit = SpectrumEdit;
    const auto lastPoints = [](std::size_t count) {
        return [count](testsupport::TqfSpectrumSpec& s) {
            std::fill(s.intensities.end() - static_cast<std::ptrdiff_t>(count), s.intensities.end(), 0.0f);
        };
    };
    const Edit profileOnly = [](testsupport::TqfSpectrumSpec& s) { s.line = false; };
    const Edit linesOnly = [](testsupport::TqfSpectrumSpec& s) { s.scan = false; };
    const Edit lastIntensity = [](testsupport::TqfSpectrumSpec& s) { s.peakIntensities.back() = 0.0; };
    const Edit lastWidth = [](testsupport::TqfSpectrumSpec& s) {
        s.peakWidths.assign(s.peakPositions.size(), 1.5);
        s.peakWidths.back() = 0.0;
    };
    const struct {
        const char* name;
        std::vector<Edit> edits;
        bool lines;     ///< the line export converts every spectrum
        bool profiles;  ///< the profile export converts every spectrum
        int doubted = 0;  ///< the zero bytes that end the file in a profile, said in the profile export
    } cases[]{
        {"profile only, last point 0", {profileOnly, lastPoints(1)}, false, true, 4},
        {"profile only, last 8 points 0", {profileOnly, lastPoints(8)}, false, true, 32},
        {"with lines, last point 0", {lastPoints(1)}, true, true},
        {"with lines, last 8 points 0 and last intensity 0", {lastPoints(8), lastIntensity}, true, true},
        {"lines only, last intensity 0 without widths", {linesOnly, lastIntensity}, true, false},
        {"lines only, last width 0.0", {linesOnly, lastWidth}, true, false},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].name);
        const auto edit = EverySpectrum(cases[k].edits);
        const std::string closed = AnalysisOf("zeros-closed" + std::to_string(k), kCount, false, edit);
        const std::string stopped = AnalysisOf("zeros-stopped" + std::to_string(k), kCount, false, edit);
        testsupport::AbandonTqfAcquisition(stopped);
        for (const bool profile : {false, true}) {
            if (!(profile ? cases[k].profiles : cases[k].lines)) {
                continue;
            }
            SCOPED_TRACE(profile ? "profile spectra" : "line spectra");
            ProgramRun expected;
            const std::vector<Scan> scans = Convert(closed, profile, expected);
            ASSERT_EQ(0, expected.exitCode) << expected.output;
            ASSERT_EQ(static_cast<std::size_t>(kCount), scans.size());
            ProgramRun run;
            EXPECT_EQ(scans, Convert(stopped, profile, run));
            EXPECT_EQ(0, run.exitCode) << run.output;
            std::vector<std::string> warnings;
            if (profile && cases[k].doubted != 0) {
                const std::string data = stopped + "/analysis.tqf";
                const std::uint64_t length = fs::file_size(data);
                const bool fromBoundary = length - cases[k].doubted <= (length - 1) / 512 * 512;
                warnings.push_back("WARNING: " + data + ": spectrum 12: the last " +
                                   std::to_string(cases[k].doubted) + " bytes of the file are zeros" +
                                   (fromBoundary ? " from a block boundary on, as a block never written leaves them"
                                                 : ", which an acquisition that did not close its analysis may have "
                                                   "left unwritten") +
                                   "; its last values may be missing");
            }
            EXPECT_EQ(warnings, Warnings(run.output)) << run.output;
            if (profile && cases[k].doubted != 0) {
                // The three conversions of -mode 100 read the one opened analysis: the doubt is said once.
                const ProgramRun all = Run(stopped, "-mode 100 -raw 1");
                EXPECT_EQ(0, all.exitCode) << all.output;
                EXPECT_EQ(warnings, Warnings(all.output)) << all.output;
            }
        }
    }
}

// A crash (the writer killed, the power lost) leaves the data file of an unfinished analysis at its length with its
// last bytes zeros from a block boundary on. Analyses of 20 spectra, profile-only in every storage the writer offers
// (Int32, UInt32, Real32, Real64, compressed) and with line records of 40 and 400 peaks with and without widths, each
// with the last 4, 100 and 600 bytes and the last 512- and 4,096-aligned block zeroed (line records and compressed
// scans the last 1 to 3 bytes too, and each its record's head from the count in it on), and with the zeros beginning by
// construction 0 to 4 bytes before the end of the last record and of the value record before it and the one before that
// (the scan of spectrum 19 before the records of spectrum 20, a scan before its own line record, the line record of
// spectrum 19 before them) at a 512- and at a 4,096-byte boundary: every spectrum converts with the values of the
// healthy copy unless a line names it. The zeros are judged from where they begin, whichever record that is. A line
// record keeps the summary of its peaks in its head: zeros that change its peaks leave it out, named; zeros in its
// widths alone (which no export writes) leave it whole. A scan keeps no summary: one whose values the zeros reach
// converts as it stands, and the one line that says so names it. The analyses are written through a path relative to
// the test's folder, so that their bytes, and where each boundary falls, are the same wherever the test runs.
TEST_F(DamagedTqfAnalysisTest, ZerosACrashLeftAtTheEndChangeNoValueUnnamed)
{
#ifdef TEST_PLUGIN_FULL
    const fs::path plugins = fs::path(TEST_PLUGIN_FULL).parent_path();
    // The program finds the compressor of the compressed analyses where the machine store names it.
    dir.Write("machine.ini", TEST::kMachineStore + "[SOFTWARE\\Tarvel Fennorak\\QADO\\Compression]\nLocation=sz:" +
                                 plugins.string() + "\n");
#endif
    constexpr std::uint32_t kCount = 20;
    struct Shape {
        std::string name;
        testsupport::TqfScanStorage storage = testsupport::TqfScanStorage::Real32;
        bool compressed = false;
        std::size_t peaks = 0;  ///< 0: profile only (1,000 points); else peaks with a profile of 20 points
        bool widths = false;
    };
    std::vector<Shape> shapes{{"Int32", testsupport::TqfScanStorage::Int32},
                              {"UInt32", testsupport::TqfScanStorage::UInt32},
                              {"Real32", testsupport::TqfScanStorage::Real32},
                              {"Real64", testsupport::TqfScanStorage::Real64}};
#ifdef TEST_PLUGIN_FULL
    shapes.push_back({"compressed", testsupport::TqfScanStorage::Real32, true});
#endif
    for (const std::size_t peaks : {40, 400}) {
        for (const bool widths : {false, true}) {
            shapes.push_back({std::to_string(peaks) + " peaks" + (widths ? " with widths" : ""),
                              testsupport::TqfScanStorage::Real32, false, peaks, widths});
        }
    }
    const auto tof = kvra::calibration::createCalibrationTransformatorFactory()->createTransformatorTof(
        10000.0, 1.0, 0.0, 1.25e6, 0.0);
    // Where the zeros begin in a data file of `length` bytes whose last record begins at `last`.
    const struct {
        const char* name;
        std::function<std::uint64_t(std::uint64_t length, std::uint64_t last)> from;
        bool notInPlainValues = false;  ///< (a value of which a byte is zero is no sign: it converts unnamed)
    } tails[]{
        {"the last byte", [](std::uint64_t length, std::uint64_t) { return length - 1; }, true},
        {"the last 2 bytes", [](std::uint64_t length, std::uint64_t) { return length - 2; }, true},
        {"the last 3 bytes", [](std::uint64_t length, std::uint64_t) { return length - 3; }, true},
        {"the last 4 bytes", [](std::uint64_t length, std::uint64_t) { return length - 4; }},
        {"the last 100 bytes", [](std::uint64_t length, std::uint64_t) { return length - 100; }},
        {"the last 600 bytes", [](std::uint64_t length, std::uint64_t) { return length - 600; }},
        {"the last 512-byte block", [](std::uint64_t length, std::uint64_t) { return (length - 1) / 512 * 512; }},
        {"the last 4,096-byte block", [](std::uint64_t length, std::uint64_t) { return (length - 1) / 4096 * 4096; }},
        // The count of values or peaks in the head of the last record and all after it: the record holds none,
        // and its size says otherwise.
        {"from the count of the last record on", [](std::uint64_t, std::uint64_t last) { return last + 24; }},
    };
    for (std::size_t k = 0; k < shapes.size(); ++k) {
        const Shape& shape = shapes[k];
        SCOPED_TRACE(shape.name);
        testsupport::TqfAnalysisSpec spec = testsupport::SampleTqfRun(kCount, shape.peaks == 0 ? 1000 : 20,
                                                                      [&tof](std::uint32_t) { return tof; });
        for (std::size_t i = 0; i < spec.spectra.size(); ++i) {
            testsupport::TqfSpectrumSpec& spectrum = spec.spectra[i];
            spectrum.storage = shape.storage;
            spectrum.line = shape.peaks != 0;
            if (shape.peaks != 0) {
                spectrum.peakPositions.clear();
                spectrum.peakIntensities.clear();
                spectrum.peakWidths.clear();
                for (std::size_t p = 0; p < shape.peaks; ++p) {
                    spectrum.peakPositions.push_back(1.25 + 2.5 * static_cast<double>(p));
                    spectrum.peakIntensities.push_back(50.0 + static_cast<double>((p * 37 + i * 11) % 900));
                    if (shape.widths) {
                        spectrum.peakWidths.push_back(0.5 + 0.1 * static_cast<double>(p % 7));
                    }
                }
            }
        }
        // A healthy copy, closed, its analysis name `nameLength` characters long (which moves every record after
        // the meta information by as many bytes), in a folder whose name is as long as every other's.
        const auto build = [&](std::size_t nameLength) {
            testsupport::TqfAnalysisSpec named = spec;
            named.analysisName = std::string(nameLength, 'n');
            static int built = 0;
            char name[16];
            std::snprintf(name, sizeof name, "w%06d", ++built);
            const std::string folder = dir.MakeDir(name);
            const InFolder relative(dir.Path());
            QADO::InternalTransformatorRegistry::SetFactory(
                kvra::calibration::createCalibrationTransformatorFactorySerialization());
#ifdef TEST_PLUGIN_FULL
            if (shape.compressed) {
                testsupport::TqfAnalysisBuilder(true, plugins, TEST_GUID_FULL).Build(name, named);
            } else
#endif
            {
                testsupport::TqfAnalysisBuilder(true).Build(name, named);
            }
            QADO::TESTING::InstallTestSerializationFactory();
            return folder;
        };
        constexpr std::size_t kNameLength = 14;
        const std::string healthy = build(kNameLength);
        std::vector<Scan> healthyScans[2];
        for (const bool profile : {false, true}) {
            if (!profile && shape.peaks == 0) {
                continue;
            }
            ProgramRun run;
            healthyScans[profile] = Convert(healthy, profile, run);
            ASSERT_EQ(0, run.exitCode) << run.output;
            ASSERT_EQ(kCount, healthyScans[profile].size());
        }
        // The scan and line records of spectra 19 and 20 (where, of which spectrum, of which type), in file order.
        struct Record {
            std::uint64_t at = 0;
            std::uint32_t number = 0;
            std::uint16_t type = 0;
            bool operator<(const Record& other) const { return at < other.at; }
        };
        const auto valueRecords = [&](const std::string& analysis) {
            std::vector<Record> records;
            for (const std::uint32_t number : {kCount - 1, kCount}) {
                for (const std::uint16_t type : {T::kTypeScanSpectrum, T::kTypeLineSpectrum}) {
                    if (type == T::kTypeScanSpectrum || shape.peaks != 0) {
                        records.push_back({RecordOffset(analysis, type, number), number, type});
                    }
                }
            }
            std::sort(records.begin(), records.end());
            return records;
        };
        const auto endOf = [](const std::string& analysis, const Record& record) {
            return record.at + testsupport::TqfValueAt<std::uint32_t>(
                                   testsupport::ReadTqfFileBytes(analysis + "/analysis.tqf"), record.at);
        };
        const auto convertStopped = [&](const std::string& analysis, std::uint64_t from, bool profile) {
            return ConvertNamed(analysis, healthyScans[profile], profile, from);
        };
        const auto stopped = [&](const std::string& from, const std::string& name) {
            const std::string analysis = dir.File(name);
            fs::copy(from, analysis);
            testsupport::AbandonTqfAcquisition(analysis);
            return analysis;
        };
        const std::uint64_t scanAt = RecordOffset(healthy, T::kTypeScanSpectrum, kCount);
        const std::uint64_t last = valueRecords(healthy).back().at;
        for (const auto& tail : tails) {
            if (tail.notInPlainValues && shape.peaks == 0 && !shape.compressed) {
                continue;
            }
            SCOPED_TRACE(tail.name);
            const std::string analysis = stopped(healthy, "crash" + std::to_string(k) + "-" +
                                                              std::to_string(&tail - tails));
            const std::string data = analysis + "/analysis.tqf";
            const std::uint64_t length = fs::file_size(data);
            const std::uint64_t from = tail.from(length, last);
            Zero(data, from, length - from);
            for (const bool profile : {false, true}) {
                if (healthyScans[profile].empty()) {
                    continue;
                }
                SCOPED_TRACE(profile ? "profile spectra" : "line spectra");
                const Named named = convertStopped(analysis, from, profile);
                if (profile) {
                    // Zeros in the values of the last profile convert it, said; zeros in its head leave it out.
                    if (shape.peaks == 0 && from >= scanAt + 44) {
                        EXPECT_EQ(std::to_string(kCount), named.doubted);
                    } else if (shape.peaks == 0) {
                        EXPECT_EQ(1u, named.lost.count(std::to_string(kCount)));
                    }
                } else {
                    // A line record is decided by its own summary: left out where the zeros reach its peaks, whole
                    // where they lie in its widths alone.
                    EXPECT_TRUE(named.doubted.empty());
                    const bool widthsAlone = shape.widths && from >= length - 4 * shape.peaks;
                    EXPECT_EQ(widthsAlone ? 0u : 1u, named.lost.count(std::to_string(kCount)));
                }
            }
        }
        // The zeros begin `before` bytes before the end of the last record or of the value record before it, at a
        // boundary of `block` bytes (of 512 bytes and not of 4,096 for 512): the analysis is written with a name as
        // much longer as puts the boundary there.
        const std::vector<Record> healthyRecords = valueRecords(healthy);
        for (const std::size_t fromTheEnd : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
            if (fromTheEnd > healthyRecords.size()) {
                continue;  // (profiles only: the scans of spectra 19 and 20)
            }
            const Record& target = healthyRecords[healthyRecords.size() - fromTheEnd];
            const std::uint64_t healthyEnd = endOf(healthy, target);
            for (const std::uint64_t block : {512, 4096}) {
                for (std::uint64_t before = 0; before <= 4; ++before) {
                    SCOPED_TRACE(std::to_string(before) + " bytes before the end of the " +
                                 (fromTheEnd == 1 ? "last record" : "value record before the last") +
                                 (fromTheEnd == 3 ? " but one" : "") + " (" +
                                 (target.type == T::kTypeScanSpectrum ? "scan" : "line") + " of spectrum " +
                                 std::to_string(target.number) + "), at a boundary of " + std::to_string(block));
                    std::uint64_t longer = (block - (healthyEnd - before) % block) % block;
                    if (block == 512 && (healthyEnd + longer - before) % 4096 == 0) {
                        longer += 512;
                    }
                    const std::string name = "placed" + std::to_string(k) + "-" + std::to_string(fromTheEnd) + "-" +
                                             std::to_string(block) + "-" + std::to_string(before);
                    const std::string copy = build(kNameLength + longer);
                    const Record placed = valueRecords(copy)[healthyRecords.size() - fromTheEnd];
                    const std::uint64_t from = endOf(copy, placed) - before;
                    ASSERT_EQ(0u, from % block) << "the boundary is not where the longer name puts it";
                    ASSERT_EQ(block == 512, from % 4096 != 0);
                    const std::string analysis = stopped(copy, name);
                    const std::string data = analysis + "/analysis.tqf";
                    Zero(data, from, fs::file_size(data) - from);
                    for (const bool profile : {false, true}) {
                        if (healthyScans[profile].empty()) {
                            continue;
                        }
                        SCOPED_TRACE(profile ? "profile spectra" : "line spectra");
                        const Named named = convertStopped(analysis, from, profile);
                        const std::string number = std::to_string(placed.number);
                        if (placed.type == T::kTypeScanSpectrum && profile) {
                            // A scan whose values the zeros reach converts, said; one they do not reach converts
                            // with its own values (a last value whose high bytes are zeros may be doubted with them).
                            if (before != 0) {
                                EXPECT_EQ(number, named.doubted) << "spectrum " << number;
                            }
                            EXPECT_EQ(0u, named.lost.count(number));
                        } else if (placed.type == T::kTypeLineSpectrum && !profile) {
                            // A line record's summary shows zeros in its peaks; zeros in its widths alone change
                            // nothing an export writes.
                            EXPECT_EQ(before != 0 && !shape.widths ? 1u : 0u, named.lost.count(number));
                            EXPECT_TRUE(named.doubted.empty());
                        }
                    }
                }
            }
        }
    }
}

// A line record ending an unfinished analysis whose summary tells nothing of zeros at its end converts with the doubt
// line: a summary the writer gave of its own (its ranges and sum other than its peaks' in a way no value the zeros
// cover can account for: zeros over widths alone, which no summary holds, or one last intensity that cannot be both
// the missing part of a sum and a largest above every other peak), one left unset (-1.0), and peaks that agree with
// their summary only within the rounding of another order of adding (a small last intensity zeroed after 400 large
// ones). Nothing is damaged in the first of them: the file ends in a last width of 0.0 or a last intensity of 0. A
// crash that zeroed a real peak whose value the difference from such a summary can be is left out and named.
TEST_F(DamagedTqfAnalysisTest, ALineSummaryThatCannotTellZerosFromPeaksIsSaid)
{
    constexpr std::uint32_t kCount = 20;
    using Edit = SpectrumEdit;
    const Edit ownSummary = [](testsupport::TqfSpectrumSpec& s) {
        s.lineSummary = std::array<float, 5>{100.0f, 5000.0f, 1.0f, 2.0f, 3.0f};
    };
    const Edit noSummary = [](testsupport::TqfSpectrumSpec& s) {
        s.lineSummary = std::array<float, 5>{-1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
    };
    const Edit lastIntensity0 = [](testsupport::TqfSpectrumSpec& s) { s.peakIntensities.back() = 0.0; };
    const Edit lastWidth0 = [](testsupport::TqfSpectrumSpec& s) {
        s.peakWidths.assign(s.peakPositions.size(), 1.5);
        s.peakWidths.back() = 0.0;
    };
    const Edit fortyPeaks = [](testsupport::TqfSpectrumSpec& s) {
        s.peakPositions.clear();
        s.peakIntensities.clear();
        for (int p = 0; p < 40; ++p) {
            s.peakPositions.push_back(1.25 + 0.4 * p);
            s.peakIntensities.push_back(50.0 + (p * 37) % 900);
        }
    };
    const Edit widthsEndingIn0 = [](testsupport::TqfSpectrumSpec& s) {
        s.peakWidths.assign(s.peakPositions.size(), 2.5);
        s.peakWidths.back() = 0.0;
    };
    // The summary the writer computes of the peaks, each value times its factor: a summary of the writer's own.
    const auto scaled = [](std::array<float, 5> factors) -> Edit {
        return [factors](testsupport::TqfSpectrumSpec& s) {
            std::array<float, 5> summary = testsupport::ComputedLineSummary(s);
            for (std::size_t v = 0; v < summary.size(); ++v) {
                summary[v] *= factors[v];
            }
            s.lineSummary = summary;
        };
    };
    const Edit smallLast = [](testsupport::TqfSpectrumSpec& s) {
        s.peakPositions.clear();
        s.peakIntensities.clear();
        for (int p = 0; p < 402; ++p) {
            s.peakPositions.push_back(1.0 + 0.04 * p);
            s.peakIntensities.push_back(p == 0 ? 0.0 : p == 401 ? 100.0 : 1.0e4);
        }
    };
    const struct {
        const char* name;
        std::vector<Edit> edits;
        std::uint64_t zeroed;  ///< the last bytes zeroed
        bool sameValues;       ///< spectrum 20 converts with the healthy copy's values
        bool leftOut = false;  ///< spectrum 20 is left out and named instead
    } cases[]{
        {"a writer's own summary, a last peak of intensity 0", {ownSummary, lastIntensity0}, 0, true},
        {"a writer's own summary, a last width of 0.0", {ownSummary, lastWidth0}, 0, true},
        {"40 peaks ending in a width of 0.0, a writer's sum 1 % above",
         {fortyPeaks, widthsEndingIn0, scaled({1.0f, 1.0f, 1.0f, 1.0f, 1.01f})}, 0, true},
        {"40 peaks ending in a width of 0.0, a writer's largest 1 % above",
         {fortyPeaks, widthsEndingIn0, scaled({1.0f, 1.0f, 1.0f, 1.01f, 1.0f})}, 0, true},
        {"40 peaks ending in a width of 0.0, a writer's last position 1 % above",
         {fortyPeaks, widthsEndingIn0, scaled({1.0f, 1.01f, 1.0f, 1.0f, 1.0f})}, 0, true},
        {"40 peaks ending in an intensity of 0, a writer's sum 1 % above and largest 1 % above",
         {fortyPeaks, lastIntensity0, scaled({1.0f, 1.0f, 1.0f, 1.01f, 1.01f})}, 0, true},
        {"no summary, the last 4 bytes zeroed", {fortyPeaks, noSummary}, 4, false},
        {"no summary, the last 100 bytes zeroed", {fortyPeaks, noSummary}, 100, false},
        {"a small last intensity after 400 large ones, its 4 bytes zeroed", {smallLast}, 4, false},
        {"a writer's sum 1 % above, a last intensity of 593 zeroed, which 1 % of the sum added to it can be",
         {fortyPeaks, scaled({1.0f, 1.0f, 1.0f, 1.0f, 1.01f})}, 4, false, true},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].name);
        const auto edit = EverySpectrum(cases[k].edits);
        const std::string closed = AnalysisOf("summary-closed" + std::to_string(k), kCount, false, edit);
        ProgramRun healthyRun;
        const std::vector<Scan> healthy = Convert(closed, false, healthyRun);
        ASSERT_EQ(0, healthyRun.exitCode) << healthyRun.output;
        ASSERT_EQ(kCount, healthy.size());
        EXPECT_TRUE(Warnings(healthyRun.output).empty()) << healthyRun.output;
        const std::string stopped = AnalysisOf("summary-stopped" + std::to_string(k), kCount, false, edit);
        testsupport::AbandonTqfAcquisition(stopped);
        const std::string data = stopped + "/analysis.tqf";
        const std::uint64_t length = fs::file_size(data);
        Zero(data, length - cases[k].zeroed, cases[k].zeroed);
        const Named named = ConvertNamed(stopped, healthy, false, length - std::max<std::uint64_t>(cases[k].zeroed, 4));
        EXPECT_EQ(cases[k].leftOut ? "" : "20", named.doubted);
        EXPECT_EQ(cases[k].leftOut ? std::set<std::string>{"20"} : std::set<std::string>{}, named.lost);
        if (cases[k].sameValues) {
            ProgramRun run;
            EXPECT_EQ(healthy, Convert(stopped, false, run));
        }
    }
}

// A closed analysis keeps its time base twice, in its meta information and in the head of its quick-info table;
// nothing else it holds tells which is right (rows and conditions hold tick counts). One bit flipped in one of
// them is not converted silently: the disagreement is named in one line, and every spectrum converts.
TEST_F(DamagedTqfAnalysisTest, TwoTimeBasesThatDisagreeAreNamed)
{
    for (const bool inMetaInfo : {true, false}) {
        SCOPED_TRACE(inMetaInfo ? "the meta information's" : "the quick-info table's");
        const std::string analysis = AnalysisOf(inMetaInfo ? "time-base-meta" : "time-base-table", kSpectra);
        const std::string data = analysis + "/analysis.tqf";
        // The time base at 32 of the meta-information head, at 12 of the quick-info table's head: 1 becomes 3.
        FlipBit(data, inMetaInfo ? TableOffset(analysis, 12) + 32 : TableOffset(analysis, 20) + 12, 0x02);
        ProgramRun run;
        EXPECT_EQ(static_cast<std::size_t>(kSpectra), Convert(analysis, false, run).size());
        EXPECT_EQ(0, run.exitCode) << run.output;
        EXPECT_EQ((std::vector<std::string>{"WARNING: " + data + ": the time base of its meta information (" +
                                            (inMetaInfo ? "3" : "1") + ") and that of its quick-info table (" +
                                            (inMetaInfo ? "1" : "3") +
                                            ") do not agree; times are read with the meta information's"}),
                  Warnings(run.output))
            << run.output;
    }
}

// A time base of 0 or below is none: one bit (bit 31) of the meta information's time base of 100 flipped. A closed
// analysis reads its times with its quick-info table's copy and says so in one line, every retention time as the
// healthy analysis's; an unfinished one has no other copy and is refused in one line naming the time base, as is a
// closed one whose copies are both none. No time computed from such a time base is written.
TEST_F(DamagedTqfAnalysisTest, NoTimeIsReadWithATimeBaseOfZeroOrBelow)
{
    const auto base100 = [](testsupport::TqfAnalysisSpec& spec) { spec.timeBase = 100; };
    std::vector<Scan> healthyScans[2];
    ConvertHealthy(AnalysisOf("time-base-healthy", kSpectra, false, base100), kSpectra, healthyScans);
    ASSERT_EQ("PT100.00000000S", healthyScans[false][2].retentionTime);
    const std::string access = "XML conversion error : An error has occured while accessing input data. Error ID:  ";
    // Bit 31 of the time base at 32 of the meta-information head, at 12 of the quick-info table's head.
    const auto flipMetaInfo = [](const std::string& a) { FlipBit(a + "/analysis.tqf", TableOffset(a, 12) + 35, '\x80'); };
    const auto flipTable = [](const std::string& a) { FlipBit(a + "/analysis.tqf", TableOffset(a, 20) + 15, '\x80'); };
    const struct {
        const char* name;
        State state;
        std::function<void(const std::string&)> damage;
        std::function<std::string(const std::string& data)> said;  ///< the warning, or the error line when refused
        bool refused;
    } cases[]{
        {"closed, the meta information's", State::Closed, flipMetaInfo,
         [](const std::string& data) {
             return "WARNING: " + data + ": the time base of its meta information (-2147483548) and that of its "
                                         "quick-info table (100) do not agree; times are read with the quick-info "
                                         "table's, a time base of 0 or below being none";
         },
         false},
        {"unfinished, the meta information's", State::Abandoned, flipMetaInfo,
         [&](const std::string& data) {
             return access + "133: " + data + ": the time base of its meta information is -2147483548: no time can be "
                                              "read with a time base of 0 or below, and the analysis is not converted";
         },
         true},
        {"closed, both", State::Closed,
         [&](const std::string& a) {
             flipMetaInfo(a);
             flipTable(a);
         },
         [&](const std::string& data) {
             return access + "133: " + data + ": the time base of its meta information is -2147483548, that of its "
                                              "quick-info table -2147483548: no time can be read with a time base of 0 "
                                              "or below, and the analysis is not converted";
         },
         true},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].name);
        const std::string analysis = AnalysisOf("time-base" + std::to_string(k), kSpectra, false, base100);
        if (cases[k].state == State::Abandoned) {
            testsupport::AbandonTqfAcquisition(analysis);
        }
        cases[k].damage(analysis);
        const std::string data = analysis + "/analysis.tqf";
        if (cases[k].refused) {
            const ProgramRun run = Run(analysis, "-mode 0 -o '" + dir.File("time-base.mzXML") + "' -log error");
            EXPECT_EQ(255, run.exitCode) << run.output;
            EXPECT_EQ(cases[k].said(data) + "\n", run.output);
            EXPECT_FALSE(fs::exists(dir.File("time-base.mzXML")));
            continue;
        }
        for (const bool profile : {false, true}) {
            ProgramRun run;
            EXPECT_EQ(healthyScans[profile], Convert(analysis, profile, run));
            EXPECT_EQ(0, run.exitCode) << run.output;
            EXPECT_EQ(std::vector<std::string>{cases[k].said(data)}, Warnings(run.output)) << run.output;
        }
    }
}

// The three conversions of -mode 100 read one opened analysis: the spectra lost when it is listed and those lost
// where the conversions load their records are named in one line per reason, once for the three.
TEST_F(DamagedTqfAnalysisTest, EveryXmlFormatOfOneAnalysisNamesTheSpectraLostOnce)
{
    const std::string analysis = AnalysisOf("all-xml", 20);
    testsupport::AbandonTqfAcquisition(analysis);
    const std::string data = analysis + "/analysis.tqf";
    Zero(data, fs::file_size(data) - 1200, 1200);
    const ProgramRun run = Run(analysis, "-mode 100");
    EXPECT_EQ(0, run.exitCode) << run.output;
    EXPECT_EQ((std::vector<std::string>{"WARNING: " + data +
                                            ": spectra 18, 19, 20 in the index whose records analysis.tqf does not "
                                            "hold whole: not converted",
                                        "WARNING: " + data +
                                            ": spectrum 17 whose peaks contradict the summary the head of their line "
                                            "record keeps: not converted"}),
              Warnings(run.output))
        << run.output;
}

// A -multi run over several crashed acquisitions (each its own GUID, the last bytes of each zeroed from the last 8
// bytes of the scan of its last spectrum on): each analysis says every line of its own (the repairs of its side
// files, its spectrum left out, the doubt of the profile the zeros reach), as it does converted alone.
TEST_F(DamagedTqfAnalysisTest, EveryAnalysisOfAMultiRunSaysItsOwnLines)
{
    constexpr int kCount = 20;
    std::vector<std::string> analyses;
    for (const char* name : {"multi/a1.d", "multi/a2.d", "multi/a3.d"}) {
        analyses.push_back(AnalysisOf(name, kCount));
        const std::uint64_t line = RecordOffset(analyses.back(), T::kTypeLineSpectrum, kCount);
        ASSERT_LT(RecordOffset(analyses.back(), T::kTypeScanSpectrum, kCount), line);
        testsupport::AbandonTqfAcquisition(analyses.back());
        const std::string data = analyses.back() + "/analysis.tqf";
        Zero(data, line - 8, fs::file_size(data) - (line - 8));
    }
    for (const bool profile : {false, true}) {
        SCOPED_TRACE(profile ? "profile spectra" : "line spectra");
        const std::string arguments = std::string("-mode 0") + (profile ? " -raw 1" : "");
        // Each alone, on a fresh copy (its side files not yet repaired): what it says.
        std::vector<std::string> alone;
        for (std::size_t i = 0; i < analyses.size(); ++i) {
            const std::string copy = dir.File("alone" + std::to_string(profile) + std::to_string(i) + ".d");
            fs::copy(analyses[i], copy);
            const ProgramRun run = Run(copy, arguments);
            EXPECT_EQ(0, run.exitCode) << run.output;
            const std::vector<std::string> lines = WarningLines(run.output, copy, analyses[i]);
            alone.insert(alone.end(), lines.begin(), lines.end());
        }
        // The four lines of the repairs and the one of the spectrum left out, or of the doubt.
        EXPECT_EQ(analyses.size() * 5, alone.size());
        const std::string root = dir.File("multi" + std::to_string(profile));
        fs::copy(dir.File("multi"), root, fs::copy_options::recursive);
        const std::string environment = "MAROVEX_REGISTRY_USER='" + dir.File("user.ini") +
                                        "' MAROVEX_REGISTRY_MACHINE='" + dir.File("machine.ini") + "'";
        const ProgramRun run =
            TEST::RunExecutable(environment, "-multi '" + root + "' " + arguments, kTimeLimitSeconds);
        EXPECT_EQ(0, run.exitCode) << run.output;
        std::vector<std::string> together = WarningLines(run.output, root, dir.File("multi"));
        std::sort(alone.begin(), alone.end());
        std::sort(together.begin(), together.end());
        EXPECT_EQ(alone, together) << run.output;
    }
}

// The record of a segment that does not read costs the spectra of the segment, whose own records are whole: one
// line names them with the segment, a warning where other spectra are converted, the error line where none is left.
TEST_F(DamagedTqfAnalysisTest, ALostSegmentRecordNamesItsSpectraWithIt)
{
    for (const bool othersLeft : {true, false}) {
        SCOPED_TRACE(othersLeft ? "spectra of another segment left" : "no spectrum left");
        const std::string analysis =
            AnalysisOf(othersLeft ? "segment-lost-others" : "segment-lost", kSpectra, false,
                       [othersLeft](testsupport::TqfAnalysisSpec& spec) {
                           if (othersLeft) {
                               spec.segments = 2;
                               for (std::size_t i = 3; i < spec.spectra.size(); ++i) {
                                   spec.spectra[i].segment = 1;
                               }
                           }
                       });
        testsupport::AbandonTqfAcquisition(analysis);
        const std::string data = analysis + "/analysis.tqf";
        FlipBit(data, RecordOffset(analysis, T::kTypeSegmentCondition, 1) + 4, 0x01);
        ProgramRun run;
        const std::vector<Scan> scans = Convert(analysis, false, run);
        const std::string lost = data + ": spectra " + (othersLeft ? "1, 2, 3" : "1, 2, 3, 4, 5, 6") +
                                 " of segment 1, whose record analysis.tqf does not hold whole: not converted";
        if (othersLeft) {
            EXPECT_EQ(0, run.exitCode) << run.output;
            EXPECT_EQ(3u, scans.size());
            EXPECT_EQ((std::vector<std::string>{"WARNING: " + lost}), Warnings(run.output)) << run.output;
        } else {
            EXPECT_EQ(255, run.exitCode) << run.output;
            EXPECT_EQ(std::vector<std::string>(), Warnings(run.output)) << run.output;
            EXPECT_NE(std::string::npos, run.output.find("6: the analysis has no spectra: " + lost)) << run.output;
        }
        // The segment is named once.
        std::size_t named = 0;
        for (std::size_t at = run.output.find("segment 1"); at != std::string::npos;
             at = run.output.find("segment 1", at + 1)) {
            ++named;
        }
        EXPECT_EQ(1u, named) << run.output;
    }
}

// The data file of a running acquisition copied first, its side files a moment later, when the acquisition had
// written more spectra: the copy converts the spectra its data file holds and names the others.
TEST_F(DamagedTqfAnalysisTest, ACopyOfARunningAcquisitionConvertsTheSpectraItHolds)
{
    const auto tof =
        kvra::calibration::createCalibrationTransformatorFactory()->createTransformatorTof(10000.0, 1.0, 0.0, 1.25e6, 0.0);
    const testsupport::TqfAnalysisSpec run = testsupport::SampleTqfRun(8, 20, [&tof](std::uint32_t) { return tof; });
    testsupport::TqfAnalysisSpec first = run;
    first.spectra.resize(5);
    const std::string running = dir.MakeDir("running");
    const std::string copy = dir.MakeDir("copy");
    const std::string finished = dir.MakeDir("finished");
    {
        QADO::InternalTransformatorRegistry::SetFactory(
            kvra::calibration::createCalibrationTransformatorFactorySerialization());
        testsupport::TqfAnalysisBuilder(true).Build(finished, first);
        const auto writer = testsupport::TqfAnalysisBuilder(true).Start(running, first);
        fs::copy_file(running + "/analysis.tqf", copy + "/analysis.tqf");
        for (std::size_t i = 5; i < run.spectra.size(); ++i) {
            testsupport::TqfAnalysisBuilder::AddSpectrum(*writer, run.spectra[i]);
        }
        for (const char* name : {"analysis.tqf_idx", "analysis.tqf_xtr"}) {
            fs::copy_file(fs::path(running) / name, fs::path(copy) / name);
        }
        QADO::TESTING::InstallTestSerializationFactory();
    }
    for (const bool profile : {false, true}) {
        SCOPED_TRACE(profile ? "profile spectra" : "line spectra");
        ProgramRun expected;
        const std::vector<Scan> fiveSpectra = Convert(finished, profile, expected);
        ASSERT_EQ(0, expected.exitCode) << expected.output;
        ASSERT_EQ(5u, fiveSpectra.size());
        ProgramRun converted;
        EXPECT_EQ(fiveSpectra, Convert(copy, profile, converted));
        EXPECT_EQ(0, converted.exitCode) << converted.output;
        EXPECT_EQ((std::vector<std::string>{"WARNING: " + copy +
                                            "/analysis.tqf: spectra 6, 7, 8 in the index whose records analysis.tqf "
                                            "does not hold whole: not converted"}),
                  Warnings(converted.output))
            << converted.output;
    }
}

// Where no spectrum can be trusted, the one error line names the side file or the recalibration file that is
// wrong and says what is wrong with it: it no longer blames "analysis.tqf".
TEST_F(DamagedTqfAnalysisTest, ErrorLinesNameTheFileThatIsWrong)
{
    struct Case {
        const char* name;
        bool abandoned;
        std::function<void(const std::string& analysis)> damage;
        std::function<std::string(const std::string& analysis)> line;
    };
    const std::string access = "XML conversion error : An error has occured while accessing input data. Error ID:  ";
    const std::string unclosed = "; the analysis holds no quick-info table of its own (its acquisition did not close it)";
    // The version words of the format (printed signed) and of the damaged side file.
    const std::string otherVersion = " is of another format version (expected version : -1080033275 got : 3214934022)";
    const std::string other = Analysis("other");
    const auto ofTheOther = [&other](const char* name) {
        return [&other, name](const std::string& a) {
            fs::copy_file(fs::path(other) / name, fs::path(a) / name, fs::copy_options::overwrite_existing);
        };
    };
    const std::vector<Case> cases{
        {"the quick-info side file of another analysis", true, ofTheOther("analysis.tqf_xtr"),
         [&](const std::string& a) {
             return access + "131: " + a + "/analysis.tqf_xtr belongs to another analysis (container guid mismatch)";
         }},
        {"no quick-info side file", true, [](const std::string& a) { fs::remove(a + "/analysis.tqf_xtr"); },
         [&](const std::string& a) { return access + "120: " + a + "/analysis.tqf_xtr is missing" + unclosed; }},
        {"a FIFO in place of the quick-info side file", true,
         [](const std::string& a) {
             fs::remove(a + "/analysis.tqf_xtr");
             ASSERT_EQ(0, ::mkfifo((a + "/analysis.tqf_xtr").c_str(), 0600));
         },
         [&](const std::string& a) {
             return access + "124: " + a + "/analysis.tqf_xtr is not a regular file" + unclosed;
         }},
        {"the index side file of another analysis", true, ofTheOther("analysis.tqf_idx"),
         [&](const std::string& a) {
             return access + "131: " + a +
                    "/analysis.tqf_idx belongs to another analysis (container index guid mismatch)";
         }},
        // The head of "analysis.tqf" carries no checksum: where both side files name one analysis, it is the head
        // that is wrong.
        {"one bit of the container GUID in the head of analysis.tqf", true,
         [](const std::string& a) { FlipBit(a + "/analysis.tqf", 36 + 56 + 2); },
         [&](const std::string& a) {
             return access + "131: the head of " + a + "/analysis.tqf names another analysis than " + a +
                    "/analysis.tqf_idx and " + a +
                    "/analysis.tqf_xtr, which agree with each other (container index guid mismatch)";
         }},
        // Spectra left out for what the analysis says are named where nothing is left to convert: the error line
        // says why.
        {"the record of the only segment not whole", true,
         [](const std::string& a) {
             FlipBit(a + "/analysis.tqf", RecordOffset(a, T::kTypeSegmentCondition, 1) + 4, 0x01);
         },
         [&](const std::string& a) {
             return "XML conversion error : An error has occured while exporting data. Error ID:  6: the analysis "
                    "has no spectra: " +
                    a + "/analysis.tqf: spectra 1, 2, 3, 4, 5, 6 of segment 1, whose record analysis.tqf does not "
                        "hold whole: not converted";
         }},
        // An index side file of another run of this analysis's GUID, whose records lie elsewhere (its meta
        // information is longer): not one of the records its entries name is its spectrum's.
        {"the index side file of another run of this analysis's GUID", true,
         [&](const std::string& a) {
             const std::string otherRun =
                 AnalysisOf(fs::path(a).filename().string() + "-other-run", kSpectra, false,
                            [](testsupport::TqfAnalysisSpec& spec) { spec.analysisName += " of another day"; });
             testsupport::AbandonTqfAcquisition(otherRun);
             SpliceSideFile(a, otherRun, "analysis.tqf_idx");
         },
         [&](const std::string& a) {
             return "XML conversion error : An error has occured while exporting data. Error ID:  6: the analysis "
                    "has no spectra: " +
                    a + "/analysis.tqf_idx: spectra 1, 2, 3, 4, 5, 6 whose entries name records of analysis.tqf of "
                        "another kind or spectrum, as the index of another run would: not converted";
         }},
        {"an index side file of another format version", true,
         [](const std::string& a) {
             testsupport::DamageTqfSideFileHead(a + "/analysis.tqf_idx", testsupport::TqfSideFileHeadDamage::OtherVersion);
         },
         [&](const std::string& a) {
             return access + "304: " + a + "/analysis.tqf_idx" + otherVersion +
                    ", and the analysis holds no index table of its own (its acquisition did not close it)";
         }},
        {"a quick-info side file of another format version", true,
         [](const std::string& a) {
             testsupport::DamageTqfSideFileHead(a + "/analysis.tqf_xtr", testsupport::TqfSideFileHeadDamage::OtherVersion);
         },
         [&](const std::string& a) { return access + "304: " + a + "/analysis.tqf_xtr" + otherVersion + unclosed; }},
        {"an index side file that ends after its opening records", true,
         [](const std::string& a) { fs::resize_file(a + "/analysis.tqf_idx", T::kSideFileFirstRecord); },
         [&](const std::string& a) {
             return access + "133: " + a +
                    "/analysis.tqf_idx holds no index entry of a spectrum (it ends after its opening records), so "
                    "none of the 6 spectra that " +
                    a + "/analysis.tqf_xtr lists can be found in " + a + "/analysis.tqf";
         }},
        {"an index side file whose opening records do not read and whose entries name no record", true,
         [](const std::string& a) {
             testsupport::RewriteTqfIndex(a, [](T::IndexFileEntry& entry) {
                 entry.offset += 1;
                 return true;
             });
             testsupport::DamageTqfSideFileHead(a + "/analysis.tqf_idx", testsupport::TqfSideFileHeadDamage::RandomBytes);
         },
         [&](const std::string& a) {
             return access + "164: " + a +
                    "/analysis.tqf_idx has opening records that do not read, and its entries do not name records "
                    "of " +
                    a + "/analysis.tqf";
         }},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.name);
        const std::string analysis = Analysis("error" + std::to_string(k));
        if (c.abandoned) {
            testsupport::AbandonTqfAcquisition(analysis);
        }
        c.damage(analysis);
        const ProgramRun run = Run(analysis, "-mode 1 -o '" + dir.File("failed.mzData") + "' -log error");
        EXPECT_EQ(255, run.exitCode) << run.output;
        EXPECT_EQ(c.line(analysis) + "\n", run.output);
    }
}

// An analysis with no spectrum to write (every line entry of the index damaged, or the data file cut inside the
// records of spectrum 1): every format, the three XML documents of -mode 100 included, fails with error 9 and
// leaves no document and no temporary file behind.
TEST_F(DamagedTqfAnalysisTest, WithNothingToWriteEveryFormatFailsAndLeavesNoDocument)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& analysis)> damage;
    };
    const Case cases[] = {
        {"every line entry damaged",
         [](const std::string& a) {
             for (std::uint32_t number = 1; number <= kSpectra; ++number) {
                 testsupport::DamageTqfIndexEntry(a, T::kTypeLineSpectrum, number);
             }
         }},
        {"the data file cut inside the line record of spectrum 1",
         [](const std::string& a) {
             fs::resize_file(a + "/analysis.tqf", RecordOffset(a, T::kTypeLineSpectrum, 1) + 20);
         }},
    };
    const char* const modes[] = {"0", "1", "2", "3", "4", "100"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string analysis = Analysis(std::string("nothing ") + c.name);
        testsupport::AbandonTqfAcquisition(analysis);
        c.damage(analysis);
        // A first run repairs the side files; the analysis folder as it is then holds every output of -mode 100.
        ASSERT_EQ(255, Run(analysis, "-mode 4 -o '" + dir.File("repairing") + "'").exitCode);
        const std::map<std::string, std::string> before = TEST::DirectoryListing(analysis);
        for (const char* mode : modes) {
            SCOPED_TRACE(std::string("-mode ") + mode);
            const std::string out = dir.MakeDir(std::string("nothing-out-") + mode);
            const ProgramRun run = Run(analysis, std::string("-mode ") + mode + " -o '" + out + "/run' -log error");
            EXPECT_EQ(255, run.exitCode) << run.output;
            // One line says it: the error line.
            EXPECT_EQ(1u, TEST::CountOf(run.output, "XML conversion error : ")) << run.output;
            EXPECT_EQ(1u, TEST::CountOf(run.output, "Error ID:  9: no spectrum could be written")) << run.output;
            EXPECT_TRUE(TEST::DirectoryListing(out).empty());
            EXPECT_EQ(before, TEST::DirectoryListing(analysis));
        }
    }
}

/// An analysis whose spectrum n (from 1, 0.5 s apart) has the precursors `precursors[n - 1]`. An MS1 spectrum has its
/// base peak at m/z 101.5, of intensity 8 + n; an MS(n) spectrum its base peak at m/z 103.5, of intensity 7.
void BuildPrecursorAnalysis(const std::string& directory, const std::vector<std::vector<float>>& precursors)
{
    QADO::InternalTransformatorRegistry::SetFactory(
        kvra::calibration::createCalibrationTransformatorFactorySerialization());
    const auto linear =
        kvra::calibration::createCalibrationTransformatorFactory()->createTransformatorLinear(100.0, 0.5);
    testsupport::TqfAnalysisSpec spec;
    spec.spectra.clear();
    for (std::size_t k = 0; k < precursors.size(); ++k) {
        const auto number = static_cast<int>(k + 1);
        testsupport::TqfSpectrumSpec spectrum;
        spectrum.transformator = linear;
        spectrum.ticks = static_cast<std::uint64_t>(number) * 500000;
        if (precursors[k].empty()) {
            spectrum.peakIntensities = {5.0, 8.0 + number};  // the base peak at index 3, m/z 101.5
        } else {
            spectrum.parentMasses = precursors[k];
            spectrum.scanMode = 1;
            spectrum.peakPositions = {5.0, 7.0};  // m/z 102.5 and 103.5
            spectrum.peakIntensities = {4.0, 7.0};
        }
        spec.spectra.push_back(std::move(spectrum));
    }
    testsupport::TqfAnalysisBuilder(true).Build(directory, spec);
    QADO::TESTING::InstallTestSerializationFactory();
}

/// An analysis of six spectra in which spectra 1, 3 and 6 are MS1 spectra and the others MS2 spectra of the MS1
/// spectrum before them. Every precursor is the base peak of its MS1 spectrum (m/z 101.5), so that every XML format
/// names the MS1 spectrum as its parent; its intensity tells the MS1 spectra apart.
void BuildParentsAnalysis(const std::string& directory)
{
    BuildPrecursorAnalysis(directory, {{}, {101.5f}, {}, {101.5f}, {101.5f}, {}});
}

// An MS(n) spectrum after a spectrum that is not converted, which may have been its parent (its condition entry or
// quick-info entry damaged, found when the analysis lists its spectra, or its condition or line record damaged, found
// where the export loads it): it is written with its own precursor m/z, naming no other spectrum as its parent and
// taking no other spectrum's intensity, in every XML format, and one warning line names it. A spectrum lost before
// the MS1 spectrum of an MS2 spectrum leaves it its parent, and the healthy analysis keeps its bytes.
TEST_F(DamagedTqfAnalysisTest, AnMSnSpectrumWhoseParentIsNotConvertedNamesNoOtherSpectrum)
{
    struct Format {
        const char* mode;
        const char* extension;
        const char* element;  ///< the start of a spectrum's element
        const char* open;     ///< what holds a spectrum's precursors
        const char* close;
        /// The precursors of an MS2 spectrum whose parent is the spectrum of document id `parent` (0: none known)
        /// with the intensity `intensity`, as every version of the program wrote them.
        std::function<std::string(int parent, const std::string& intensity)> precursors;
    };
    const Format formats[] = {
        {"0", ".mzXML", "<scan num=", "<precursorMz ", "</precursorMz>",
         [](int parent, const std::string& intensity) {
             return "<precursorMz precursorIntensity=\"" + (parent == 0 ? "-1.0" : intensity) +
                    "\">101.50000000</precursorMz>";
         }},
        {"1", ".mzData", "<spectrum id=", "<precursorList ", "</precursorList>",
         [](int parent, const std::string& intensity) {
             return "<precursorList count=\"1\">\r\n<precursor msLevel=\"1\" spectrumRef=\"" + std::to_string(parent) +
                    "\">\r\n<ionSelection>\r\n<cvParam cvLabel=\"PSI\" accession=\"PSI:1000040\" "
                    "name=\"MassToChargeRatio\" value=\"101.500000\"/>\r\n" +
                    (parent == 0 ? "" : "<userParam name=\"precursorIntensity\" value=\"" + intensity + "\"/>\r\n") +
                    "</ionSelection>\r\n<activation>\r\n</activation>\r\n</precursor>\r\n</precursorList>";
         }},
        {"2", ".mzML", "<spectrum index=", "<precursorList ", "</precursorList>",
         [](int parent, const std::string& intensity) {
             return "<precursorList count=\"1\">\r\n<precursor" +
                    (parent == 0 ? "" : " spectrumRef=\"scan=" + std::to_string(parent) + "\"") +
                    ">\r\n<selectedIonList count=\"1\">\r\n<selectedIon>\r\n<cvParam cvRef=\"MS\" "
                    "accession=\"MS:1000744\" name=\"selected ion m/z\" value=\"101.50000000\" unitCvRef=\"MS\" "
                    "unitAccession=\"MS:1000040\" unitName=\"m/z\"/>\r\n" +
                    (parent == 0 ? ""
                                 : "<cvParam cvRef=\"MS\" accession=\"MS:1001141\" name=\"intensity of precursor "
                                   "ion\" value=\"" +
                                       intensity + "\"/>\r\n") +
                    "</selectedIon>\r\n</selectedIonList>\r\n<activation>\r\n<cvParam cvRef=\"MS\" "
                    "accession=\"MS:1000044\" name=\"dissociation method\"/>\r\n</activation>\r\n</precursor>\r\n"
                    "</precursorList>";
         }},
    };
    // The precursors of each spectrum of a document, in document order; empty for an MS1 spectrum.
    const auto precursors = [](const std::string& text, const Format& format) {
        std::vector<std::string> found;
        for (std::size_t at = text.find(format.element); at != std::string::npos;) {
            const std::size_t next = text.find(format.element, at + 1);
            const std::string element = text.substr(at, next == std::string::npos ? std::string::npos : next - at);
            const std::size_t from = element.find(format.open);
            found.push_back(from == std::string::npos ? std::string()
                                                      : element.substr(from, element.find(format.close, from) +
                                                                                 std::strlen(format.close) - from));
            at = next;
        }
        return found;
    };
    const auto convert = [this](const std::string& analysis, const Format& format, ProgramRun& run) {
        const std::string output = dir.File(std::string("parents") + format.extension);
        fs::remove(output);
        run = Run(analysis, std::string("-mode ") + format.mode + " -o '" + output + "'");
        return run.exitCode == 0 ? TEST::ReadText(output) : std::string();
    };
    // The precursors of the spectra written, `lost` not converted (0: none) and those of `withoutParent` without their
    // parent:
    // spectrum 2 is the MS2 spectrum of spectrum 1 (its base peak of intensity 9), 4 and 5 of spectrum 3 (11). A
    // spectrum left out of the list takes no document id; one found damaged where its records are loaded keeps its
    // id unused, as a spectrum without data of the exported kind does.
    const auto expected = [](const Format& format, int lost, const std::set<int>& withoutParent,
                             bool listed = false) {
        const auto id = [lost, listed](int number) {
            return lost != 0 && number > lost && !listed ? number - 1 : number;
        };
        std::vector<std::string> written;
        for (int number = 1; number <= kSpectra; ++number) {
            const int parent = number == 2 ? 1 : number == 4 || number == 5 ? 3 : 0;
            if (number == lost) {
                continue;
            }
            const char* intensity = parent == 1 ? "9" : "11";
            written.push_back(parent == 0                        ? std::string()
                              : withoutParent.count(number) != 0 ? format.precursors(0, "")
                                                                 : format.precursors(id(parent), intensity));
        }
        return written;
    };

    // The healthy analysis: each MS2 spectrum names the MS1 spectrum before it, as it always did.
    const std::string healthy = dir.MakeDir("parents");
    BuildParentsAnalysis(healthy);
    for (const Format& format : formats) {
        SCOPED_TRACE(format.extension);
        ProgramRun run;
        EXPECT_EQ(expected(format, 0, {}), precursors(convert(healthy, format, run), format));
        EXPECT_EQ(0, run.exitCode) << run.output;
        EXPECT_TRUE(Warnings(run.output).empty()) << run.output;
    }

    using Numbers = std::set<int>;
    struct Case {
        const char* name;
        std::function<void(const std::string& analysis)> damage;
        int lost;               ///< the spectrum not converted
        const char* why;        ///< what the warning that names it says
        Numbers withoutParent;  ///< the spectra written without their parent
        const char* warning;    ///< the warning line that names them; none when there are none
        bool listed = false;    ///< the analysis lists the spectrum and finds its records damaged where it loads them
    };
    const char* const notWhole = "in the index whose records analysis.tqf does not hold whole";
    // One bit of the type field of the record of `type` of MS1 spectrum 3.
    const auto typeOf = [](std::uint16_t type) {
        return [type](const std::string& a) { FlipBit(a + "/analysis.tqf", RecordOffset(a, type, 3) + 4, 0x01); };
    };
    const std::vector<Case> cases{
        {"the condition entry of MS1 spectrum 3 damaged",
         [](const std::string& a) { testsupport::DamageTqfIndexEntry(a, T::kTypeSpectrumCondition, 3); }, 3,
         "in the quick-info table without an entry in the index", {4, 5},
         "WARNING: spectra 4, 5 of analysis.tqf follow a spectrum that is not converted, which may have been their "
         "parent: they are written without a parent spectrum"},
        {"the quick-info entry of MS2 spectrum 4 damaged",
         [](const std::string& a) { testsupport::DamageTqfQuickInfoRecord(a, 4); }, 4,
         "in the index without an entry in the quick-info table", {5},
         "WARNING: spectrum 5 of analysis.tqf follows a spectrum that is not converted, which may have been its "
         "parent: it is written without a parent spectrum"},
        {"the condition entry of MS2 spectrum 2 damaged, before the MS1 spectrum of the others",
         [](const std::string& a) { testsupport::DamageTqfIndexEntry(a, T::kTypeSpectrumCondition, 2); }, 2,
         "in the quick-info table without an entry in the index", {}, nullptr},
        {"the condition record of MS1 spectrum 3 damaged", typeOf(T::kTypeSpectrumCondition), 3, notWhole, {4, 5},
         "WARNING: spectra 4, 5 of analysis.tqf follow a spectrum that is not converted, which may have been their "
         "parent: they are written without a parent spectrum",
         true},
        {"the line record of MS1 spectrum 3 damaged", typeOf(T::kTypeLineSpectrum), 3, notWhole, {4, 5},
         "WARNING: spectra 4, 5 of analysis.tqf follow a spectrum that is not converted, which may have been their "
         "parent: they are written without a parent spectrum",
         true},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.name);
        const std::string analysis = dir.MakeDir("parents" + std::to_string(k));
        BuildParentsAnalysis(analysis);
        testsupport::ForgetTqfClosingTables(analysis);
        c.damage(analysis);
        const std::string named = "WARNING: " + analysis + "/analysis.tqf: spectrum " + std::to_string(c.lost) + " " +
                                  c.why + ": not converted";
        for (const Format& format : formats) {
            SCOPED_TRACE(format.extension);
            ProgramRun run;
            EXPECT_EQ(expected(format, c.lost, c.withoutParent, c.listed),
                      precursors(convert(analysis, format, run), format));
            EXPECT_EQ(0, run.exitCode) << run.output;
            std::vector<std::string> warnings{named};
            if (c.warning != nullptr) {
                warnings.emplace_back(c.warning);
            }
            std::sort(warnings.begin(), warnings.end());
            EXPECT_EQ(warnings, Warnings(run.output)) << run.output;
        }
        // -mode 100 writes the three documents of one opened analysis beside it by the same rule: the analysis names
        // the spectrum once, and each document the spectra it writes without their parent.
        const ProgramRun all = Run(analysis, "-mode 100");
        EXPECT_EQ(0, all.exitCode) << all.output;
        std::vector<std::string> warnings{named};
        for (std::size_t k = 0; c.warning != nullptr && k < std::size(formats); ++k) {
            warnings.emplace_back(c.warning);
        }
        std::sort(warnings.begin(), warnings.end());
        EXPECT_EQ(warnings, Warnings(all.output)) << all.output;
        for (const Format& format : formats) {
            SCOPED_TRACE(std::string("-mode 100 ") + format.extension);
            std::string text;
            for (const auto& entry : fs::directory_iterator(analysis)) {
                if (entry.path().extension() == format.extension) {
                    text = TEST::ReadText(entry.path());
                }
            }
            EXPECT_EQ(expected(format, c.lost, c.withoutParent, c.listed), precursors(text, format));
        }
    }
}

// mzXML nests the MS3 spectrum 4 under the MS2 spectrum 2 before it, so that it is written before MS2 spectrum 3.
// Where the line record of spectrum 3 is damaged, that is found before spectrum 4 names spectrum 2 as its parent: it
// names none (3 may have been its parent), as mzML, which writes the spectra in the order of their numbers, does.
TEST_F(DamagedTqfAnalysisTest, AnMSnSpectrumNestedBeforeADamagedSpectrumNamesNoParent)
{
    const auto convert = [this](const std::string& analysis, const char* mode, const char* extension,
                                ProgramRun& run) {
        const std::string output = dir.File(std::string("nested") + extension);
        fs::remove(output);
        run = Run(analysis, std::string("-mode ") + mode + " -o '" + output + "'");
        return run.exitCode == 0 ? TEST::ReadText(output) : std::string();
    };
    // The scans of an mzXML document in document order: their retention times in seconds and the intensities of
    // their precursors.
    const auto precursors = [](const std::string& text) {
        std::vector<std::string> found;
        for (std::size_t at = text.find("<scan "); at != std::string::npos; at = text.find("<scan ", at + 1)) {
            std::size_t time = at;
            std::string entry = std::to_string(std::stod(TEST::Between(text, "retentionTime=\"PT", "S\"", time)));
            entry.erase(entry.find_last_not_of('0') + 1);
            if (entry.back() == '.') {
                entry.pop_back();
            }
            const std::size_t next = text.find("<scan ", at + 1);
            const std::size_t precursor = text.find("precursorIntensity=\"", at);
            if (precursor < next) {
                std::size_t from = precursor;
                entry += " " + TEST::Between(text, "precursorIntensity=\"", "\"", from);
            }
            found.push_back(entry);
        }
        return found;
    };
    // An MS1 spectrum (1), two MS2 spectra of its base peak (2, 3), an MS3 spectrum (4) of the base peak of the MS2
    // spectra and another MS1 spectrum (5).
    const std::vector<std::vector<float>> ms3{{}, {101.5f}, {101.5f}, {101.5f, 103.5f}, {}};
    const std::string healthy = dir.MakeDir("nested");
    BuildPrecursorAnalysis(healthy, ms3);
    ProgramRun run;
    EXPECT_EQ((std::vector<std::string>{"0.5", "1 9", "2 7", "1.5 9", "2.5"}),
              precursors(convert(healthy, "0", ".mzXML", run)));
    EXPECT_TRUE(Warnings(run.output).empty()) << run.output;

    const std::string analysis = dir.MakeDir("nested-damaged");
    BuildPrecursorAnalysis(analysis, ms3);
    testsupport::ForgetTqfClosingTables(analysis);
    FlipBit(analysis + "/analysis.tqf", RecordOffset(analysis, T::kTypeLineSpectrum, 3) + 4, 0x01);
    const std::vector<std::string> warnings{
        "WARNING: " + analysis +
            "/analysis.tqf: spectrum 3 in the index whose records analysis.tqf does not hold whole: not converted",
        "WARNING: spectrum 4 of analysis.tqf follows a spectrum that is not converted, which may have been its "
        "parent: it is written without a parent spectrum"};
    EXPECT_EQ((std::vector<std::string>{"0.5", "1 9", "2 -1.0", "2.5"}),
              precursors(convert(analysis, "0", ".mzXML", run)));
    EXPECT_EQ(0, run.exitCode) << run.output;
    EXPECT_EQ(warnings, Warnings(run.output)) << run.output;
    const std::string mzML = convert(analysis, "2", ".mzML", run);
    EXPECT_EQ(2u, TEST::CountOf(mzML, "<precursor>")) << mzML;
    EXPECT_EQ(warnings, Warnings(run.output)) << run.output;
}

// A "Calibrator.cbx" whose lock-mass calibrations end before the analysis does (two calibrations, as the fuzz seed
// "lock-mass-calibrations" holds, beside an analysis of six spectra): the error names the file and says what it
// lacks.
TEST_F(DamagedTqfAnalysisTest, ARecalibrationFileThatEndsBeforeTheAnalysisIsNamed)
{
    const std::string analysis = Analysis("short-calibrator");
    const std::string cbx = analysis + "/Calibrator.cbx";
    TEST::WriteShortLockMassRecalibration(cbx);
    const ProgramRun run = Run(analysis, "-mode 1 -o '" + dir.File("short.mzData") + "' -log error");
    EXPECT_EQ(255, run.exitCode) << run.output;
    EXPECT_EQ("XML conversion error : An error has occured during export: Spectrum number out of range. " + cbx +
                  " holds lock-mass calibrations for 2 spectra, none for spectrum 3.\n",
              run.output);
}

}  // namespace damaged_tqf_analysis_test
}  // namespace KVRA::MRV

#endif
