// One KORIN spectrum whose own files are damaged (missing, empty, cut short, a needed value garbled or missing,
// unreadable, of the wrong kind), or whose calibration file is or is refused by the rules for links and for what
// other accounts may write, costs that spectrum alone, converted by the program: the other spectra convert as the
// healthy set's documents hold them, numbered as there, and one line names the spectrum, its file and why; damage to
// every spectrum ends with error 9 naming them all. What the set's opening reads of its first spectrum (its type) is
// the set's: damage there still ends the conversion; the set's description is read from the first spectrum whose
// parameter files read.

#include "qadokorin/KorinPath.h"
#include "testsupport/KorinFileSet.h"
#include "testsupport/Unprivileged.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ConverterTestSupport.h"
#include "DriverTestSupport.h"
#include "ProgramAnalyses.h"
#include "SpectrumExtracts.h"

#ifdef MAROVEX_EXE

namespace KVRA::MRV {
namespace damaged_korin_spectrum_test {

namespace fs = std::filesystem;
using namespace testsupport::program_runs;
using Records = std::vector<std::pair<std::string, std::string>>;

/// A set of three spectra: TOF spectra of four points; in a DRIM set the second is a DRIM segment
/// spectrum whose "DRIMCal" names "drim.xml" beside its "mpars" (a set whose first spectrum is one is not read; an
/// MS(n) spectrum after a spectrum left out would name no parent). Every folder holds the files the writer leaves: "mvtag", "mpars", "mpar", "trn" and, in "wdat/1", "k1",
/// "zpars" and "zpar".
enum class SetKind { Tof, Drim };

/// How the spectra of a set lie: side by side as the acquisition's writer lays them out, spectrum n in
/// "0_A1/<n>Lin"; nested as the sample writer lays them out, spectrum 1 in "run/1" and the others in it, "run/1/<n>"
/// (the set then named by its first spectrum's folder as well); or where the path builder puts them below a sample
/// "S1" of chip 0: one per spot folder ("0_A<n>/<n>Lin"), one per run folder ("S1/0_A1/<n>/1Lin"), in the run folders
/// themselves ("S1/0_A1/<n>"), or an MS spectrum in its run folder "S1/0_A1/1" with its MS/MS segments in it, of
/// parent mass 1500 (type 17 "1500.0000.DRIM_<n>", 18 "1500.0000_<n>.DRIM", 19 "1500.0000.HEVA_<n>", 19 with the
/// technique repeated "1500.0000.HEVA_<n>.HEVA"; segment 1 without "_<n>"). Or one spectrum per sample, five samples
/// below the set's folder, in the sample's run folder "<sample>/0_A1/1" itself or in a spectrum folder "1Lin" in it,
/// the samples named as users name them (SampleNames); or one sample "S" over several chips and spots, one spectrum in
/// the run folder of each ("S/0_A1/1", "S/0_A2/1", "S/1_B7/1", "S/2_C1/1", "S/2_C2/1": 1_B7 alone on its chip).
enum class Layout {
    SideBySide, Nested, OnePerSpot, OnePerRun, Runs, Drim, PastedDrim, Heva, HevaRepeated,
    Samples, SuffixedSamples, MixedSamples, NamedSamples, SampleSpectra, NamedSampleSpectra, Chips
};

/// The layout's name in a test's trace.
std::string NameOf(Layout layout)
{
    const char* const names[] = {"side by side",   "nested",           "one per spot",    "one per run",
                                 "run folders",    "DRIM segments",    "pasted DRIM",     "HEVA",
                                 "HEVA HEVA",      "samples",          "suffixed samples", "mixed samples",
                                 "named samples",  "sample spectra",   "named sample spectra", "chips"};
    return names[static_cast<int>(layout)];
}

bool HasSamples(Layout layout)
{
    return layout >= Layout::Samples && layout <= Layout::NamedSampleSpectra;
}

/// The name and suffix of the sample of spectrum `number` (from 1) in a layout of several samples: "S1" to "S5";
/// "S_1" to "S_5" (each "S" with a suffix); a suffix on some ("Blank", "QC_1", "liver", "plasma_7", "urine"); or
/// names of the user's own ("Blank", "QC1", "liver", "plasma", "urine"). The samples stand in the order of their
/// names, as the spectra are numbered.
std::pair<std::string, std::string> SampleOf(int number, Layout layout)
{
    const std::string n = std::to_string(number);
    switch (layout) {
    case Layout::Samples:
    case Layout::SampleSpectra:
        return {"S" + n, ""};
    case Layout::SuffixedSamples:
        return {"S", n};
    case Layout::MixedSamples: {
        const std::pair<std::string, std::string> mixed[] = {
            {"Blank", ""}, {"QC", "1"}, {"liver", ""}, {"plasma", "7"}, {"urine", ""}};
        return mixed[number - 1];
    }
    default: {
        const char* const named[] = {"Blank", "QC1", "liver", "plasma", "urine"};
        return {named[number - 1], ""};
    }
    }
}

/// The chip and spot of spectrum `number` (from 1) in the layout of one sample over several chips.
std::pair<std::string, std::string> ChipAndSpotOf(int number)
{
    const std::pair<std::string, std::string> places[] = {{"0", "A1"}, {"0", "A2"}, {"1", "B7"}, {"2", "C1"},
                                                          {"2", "C2"}};
    return places[number - 1];
}

bool HasSegments(Layout layout)
{
    return layout == Layout::Drim || layout == Layout::PastedDrim || layout == Layout::Heva ||
           layout == Layout::HevaRepeated;
}

/// The spectra of a set: an MS spectrum and four segments, five samples or five chips, or three.
int SpectrumCount(Layout layout)
{
    return HasSegments(layout) || HasSamples(layout) || layout == Layout::Chips ? 5 : 3;
}

/// The folder of spectrum `number` (from 1) of a set.
fs::path SpectrumFolder(const fs::path& set, int number, Layout layout = Layout::SideBySide)
{
    const std::string n = std::to_string(number);
    const fs::path run = set / "S1" / "0_A1";
    switch (layout) {
    case Layout::SideBySide:
        return set / "0_A1" / (n + "Lin");
    case Layout::Nested:
        return number == 1 ? set / "run" / "1" : set / "run" / "1" / n;
    case Layout::OnePerSpot:
        return set / ("0_A" + n) / (n + "Lin");
    case Layout::OnePerRun:
        return run / n / "1Lin";
    case Layout::Runs:
        return run / n;
    case Layout::Chips: {
        const auto [chip, spot] = ChipAndSpotOf(number);
        return set / "S" / (chip + "_" + spot) / "1";
    }
    default:
        break;
    }
    if (HasSamples(layout)) {
        const auto [name, suffix] = SampleOf(number, layout);
        const fs::path sample = set / (suffix.empty() ? name : name + "_" + suffix) / "0_A1" / "1";
        return layout == Layout::SampleSpectra || layout == Layout::NamedSampleSpectra ? sample / "1Lin" : sample;
    }
    if (number == 1) {
        return run / "1";
    }
    const std::string segment = number == 2 ? "" : "_" + std::to_string(number - 1);
    return run / "1" /
           (layout == Layout::Drim         ? "1500.0000.DRIM" + segment
            : layout == Layout::PastedDrim ? "1500.0000" + segment + ".DRIM"
            : layout == Layout::Heva       ? "1500.0000.HEVA" + segment
                                           : "1500.0000.HEVA" + segment + ".HEVA");
}

/// The one line that names `folders`, each without its raw data file.
std::string WithoutRawDataLine(const std::vector<fs::path>& folders)
{
    std::string line =
        std::string("WARNING: Could not load ") + (folders.size() == 1 ? "spectrum" : "spectra") + " : ";
    for (const fs::path& folder : folders) {
        line += folder.string() + " (no trn)" + (folder != folders.back() ? ", " : "");
    }
    return line;
}

/// The folder the path builder makes for spectrum `number` of a set in one of its layouts, the spectra before it
/// written (its run and segment numbers go on from the folders there).
fs::path MadeFolder(const fs::path& set, int number, Layout layout)
{
    QADO::KORIN::KorinPath path;
    path.SetSampleName("S1");
    path.SetChipNumber("0");
    path.SetSpotNumber(layout == Layout::OnePerSpot ? "A" + std::to_string(number) : "A1");
    if (HasSamples(layout)) {
        const auto [name, suffix] = SampleOf(number, layout);
        path.SetSampleName(name);
        path.SetSampleSuffix(suffix);
    } else if (layout == Layout::Chips) {
        const auto [chip, spot] = ChipAndSpotOf(number);
        path.SetSampleName("S");
        path.SetChipNumber(chip);
        path.SetSpotNumber(spot);
    }
    path.SetBufferType(0);
    path.SetSpectrumNumber(layout == Layout::OnePerRun || HasSamples(layout) ? 1 : number);
    const bool segment = HasSegments(layout) && number > 1;
    path.SetAcquisitionType(!segment                         ? 1
                            : layout == Layout::Drim         ? 4
                            : layout == Layout::PastedDrim   ? 5
                                                             : 6);
    if (segment) {
        path.SetParentMass(1500);
        if (layout == Layout::HevaRepeated) {
            path.SetDRIMFlag();  // the technique named twice
        }
    }
    std::string made;
    if (layout == Layout::OnePerSpot) {
        path.GenerateSamplePart(made);
        const std::string spot = fs::path(made).parent_path().filename().string();
        path.GetSpectrumDir(made);
        return set / spot / made;
    }
    path.GeneratePath(made, set.string());
    if (layout == Layout::OnePerRun || layout == Layout::SampleSpectra || layout == Layout::NamedSampleSpectra) {
        std::string name;
        path.GetSpectrumDir(name);
        return fs::path(made) / name;
    }
    return made;
}

/// `described`: records that describe the set, added to the end of every spectrum's "mpars".
void WriteSet(const fs::path& set, SetKind kind, const Records& described = {}, Layout layout = Layout::SideBySide)
{
    for (int number = 1; number <= SpectrumCount(layout); ++number) {
        if (layout != Layout::SideBySide && layout != Layout::Nested) {
            EXPECT_EQ(MadeFolder(set, number, layout), SpectrumFolder(set, number, layout));
        }
        Records mpars = TEST::KorinTofParameters();
        mpars.insert(mpars.end(), described.begin(), described.end());
        const bool drim = kind == SetKind::Drim && number == 2;
        if (drim) {
            mpars.front().second = "3";  // SPType: a DRIM segment spectrum
            mpars.insert(mpars.end(),
                         {{"RefFull", "20000"}, {"Urefl", "15000"}, {"Parent", "1500"}, {"DRIMCal", "<drim.xml>"}});
        }
        testsupport::KorinSpectrumDirectory folder(SpectrumFolder(set, number, layout));
        folder.Marker("TOF")
            .Mpars(mpars)
            .WriteText("mpar", testsupport::KorinParameterText(mpars))
            .Zpars({{"SI", "4"}, {"BYTORDP", "0"}, {"NC_proc", "0"}})
            .WriteText("wdat/1/zpar", testsupport::KorinParameterText({{"TILT", "no"}}))
            .Trn(TEST::kFourPoints)
            .K1(TEST::kFourPoints);
        if (drim) {
            folder.WriteText("drim.xml", testsupport::DrimCalibrationDocument());
        }
    }
}

/// The set as -a names it: its folder, with a separator at the end (where -mode 100 writes its documents, into the
/// set's folder, is then the folder the path names).
std::string Input(const fs::path& set)
{
    return set.string() + "/";
}

/// A damage done to a file.
using Damage = std::function<void(const fs::path&)>;

Damage Missing()
{
    return [](const fs::path& file) { fs::remove(file); };
}
/// The file cut to `percent` of its length.
Damage CutTo(int percent)
{
    return [percent](const fs::path& file) { fs::resize_file(file, fs::file_size(file) * percent / 100); };
}
Damage Folder()
{
    return [](const fs::path& file) {
        fs::remove(file);
        fs::create_directory(file);
    };
}
Damage Fifo()
{
    return [](const fs::path& file) {
        fs::remove(file);
        ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
    };
}
Damage Unreadable()
{
    return [](const fs::path& file) { fs::permissions(file, fs::perms::none); };
}
/// The text of the file with `from` replaced by `to` (`from` must be there).
Damage Replaced(const std::string& from, const std::string& to)
{
    return [from, to](const fs::path& file) {
        std::string text = TEST::ReadText(file);
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from << " in " << file;
        text.replace(at, from.size(), to);
        TEST::MakeFile(file, text);
    };
}
/// The parameter record of `key` left out.
Damage WithoutRecord(const std::string& key)
{
    return [key](const fs::path& file) {
        std::string text = TEST::ReadText(file);
        const std::size_t at = text.find("##$" + key + "= ");
        ASSERT_NE(at, std::string::npos) << key << " in " << file;
        text.erase(at, text.find("##", at + 3) - at);
        TEST::MakeFile(file, text);
    };
}

/// One damaged file of spectrum 2 and what the conversion says of it: `why` as the line that leaves the spectrum
/// out reads on from its number (or the whole line, where it begins with "WARNING: "), `{folder}` standing for its
/// folder; empty: the spectrum converts as in the healthy set (a file the reader never needs). A `why` that ends in
/// "..." is matched up to there.
struct Row {
    const char* name;
    SetKind set;
    const char* file;  ///< below the spectrum's folder
    Damage damage;
    std::string why;
    const char* arguments;
};

const char* const kAllXml = "-mode 100 -raw 1";
const char* const kJcamp = "-mode 3 -raw 1";
const char* const kCsv = "-mode 4 -raw 1";

/// `text` with every `place` ("{folder}") replaced by `path`.
std::string WithPath(std::string text, const std::string& place, const std::string& path)
{
    for (std::size_t at = text.find(place); at != std::string::npos; at = text.find(place, at)) {
        text.replace(at, place.size(), path);
        at += path.size();
    }
    return text;
}

/// `text` with every "{folder}" replaced by `folder`.
std::string InFolder(const std::string& text, const std::string& folder)
{
    return WithPath(text, "{folder}", folder);
}

const std::string kFiles = " whose files do not read as a spectrum (";

/// The calibration text of a TOF transformator as the calibration library writes it, its QPX section's vector count
/// made 99999.
const char* const kTofCalibrationText =
    "V3.0CCalibrator 1 1 0 0 -2147483648 2147483647  V1.0CQPXData  Order 0 vCoeff V1.0VectorDouble 99999  c2 0 c0 0 "
    "minMass 0 maxMass 0 bUse 0 endCQPXData V3.0CTOFCalibrationConstants 250 0.5 1.25 350000 0 2 "
    "V3.0CTOFCalibrationConstants 250 0.5 1.25 350000 0 2  ";

std::vector<Row> Rows()
{
    const SetKind tof = SetKind::Tof;
    const SetKind drim = SetKind::Drim;
    const std::string fewer = " holds fewer values than its point count (expected 16 | read ";
    return {
        {"mvtag missing", tof, "mvtag", Missing(), "WARNING: Could not load spectrum : {folder} (no mvtag)", kAllXml},
        {"mvtag a FIFO", tof, "mvtag", Fifo(), kFiles + "{folder}/mvtag: not a regular file): not converted", kCsv},
        {"mpars missing", tof, "mpars", Missing(), "WARNING: Could not load spectrum : {folder} (no mpars)", kJcamp},
        {"mpars empty", tof, "mpars", CutTo(0),
         kFiles + "neither the marker nor the parameter files of {folder} tell the spectrum type): not converted",
         kAllXml},
        {"mpars cut before its type", tof, "mpars", CutTo(20),
         kFiles + "neither the marker nor the parameter files of {folder} tell the spectrum type): not converted",
         kAllXml},
        {"mpars cut at 45 %", tof, "mpars", CutTo(45),
         kFiles + "{folder}/mpars holds no parameter record or no end record): not converted", kAllXml},
        {"mpars cut at 90 %", tof, "mpars", CutTo(90),
         kFiles + "{folder}/mpars holds no parameter record or no end record): not converted", kCsv},
        {"mpars without the point count", tof, "mpars", WithoutRecord("TD"),
         kFiles + "{folder}/mpars holds no point count TD): not converted", kAllXml},
        {"mpars with a point count that is no number", tof, "mpars", Replaced("##$TD= 4", "##$TD= x"),
         kFiles + "{folder}/mpars holds the point count TD= x, which is no whole number): not converted", kJcamp},
        {"mpars without a calibration constant", tof, "mpars", WithoutRecord("DW"),
         " without the calibration constant DW (TOF linear/reflector) in {folder}/mpars: not converted", kAllXml},
        // A value with a number at its start and more behind it is garbled, not that number (3 of the 4 points, or
        // the healthy DW, without a word).
        {"mpars with a point count that holds more than a number", tof, "mpars", Replaced("##$TD= 4", "##$TD= 3x0"),
         kFiles + "{folder}/mpars holds the point count TD= 3x0, which is no whole number): not converted", kAllXml},
        {"mpars with a point count in exponent form", tof, "mpars", Replaced("##$TD= 4", "##$TD= 3e1"),
         kFiles + "{folder}/mpars holds the point count TD= 3e1, which is no whole number): not converted", kJcamp},
        {"mpars with a garbled calibration constant", tof, "mpars", Replaced("##$DW= 2", "##$DW= 2.0x"),
         kFiles + "{folder}/mpars holds the calibration constant DW= 2.0x, which is no number): not converted",
         kAllXml},
        {"mpars with a calibration constant that holds two numbers", tof, "mpars", Replaced("##$ML1= 5", "##$ML1= 5 1"),
         kFiles + "{folder}/mpars holds the calibration constant ML1= 5 1, which is no number): not converted", kCsv},
        {"mpars with a calibration text that does not read", tof, "mpars",
         Replaced("##END=", "##$VLQCal= <V9.9CNoSuchCalibration 1 2 3>\r\n##END="),
         kFiles + "{folder}/mpars holds a calibration text VLQCal that does not read: ...", kAllXml},
        {"mpars with a calibration text whose vector count exceeds it", tof, "mpars",
         Replaced("##END=", std::string("##$VLQCal= <") + kTofCalibrationText + ">\r\n##END="),
         kFiles + "{folder}/mpars holds a calibration text VLQCal that does not read: vector deserialization: a count "
                  "of 99999 numbers that the rest of the text cannot hold): not converted",
         kAllXml},
        // A count beyond what a 64-bit number holds is said as the text writes it.
        {"mpars with a calibration text whose vector count is beyond 64 bits", tof, "mpars",
         Replaced("##END=", "##$VLQCal= <" +
                                WithPath(kTofCalibrationText, "VectorDouble 99999", "VectorDouble 99999999999999999999") +
                                ">\r\n##END="),
         kFiles + "{folder}/mpars holds a calibration text VLQCal that does not read: vector deserialization: a count "
                  "of 99999999999999999999 numbers that the rest of the text cannot hold): not converted",
         kCsv},
        {"mpars a folder", tof, "mpars", Folder(), kFiles + "{folder}/mpars: not a regular file): not converted",
         kCsv},
        {"mpar missing", tof, "mpar", Missing(), "", kAllXml},
        {"mpar cut short", tof, "mpar", CutTo(50), "", kAllXml},
        {"zpars missing", tof, "wdat/1/zpars", Missing(), "WARNING: Could not load spectrum : {folder} (no wdat/1/zpars)",
         kAllXml},
        {"zpars empty", tof, "wdat/1/zpars", CutTo(0), kFiles + "{folder}/wdat/1/zpars is empty): not converted",
         kJcamp},
        {"zpars cut short", tof, "wdat/1/zpars", CutTo(50),
         kFiles + "{folder}/wdat/1/zpars holds no parameter record or no end record): not converted", kAllXml},
        {"zpars a FIFO", tof, "wdat/1/zpars", Fifo(),
         kFiles + "{folder}/wdat/1/zpars: not a regular file): not converted", kAllXml},
        {"zpar a folder", tof, "wdat/1/zpar", Folder(), "", kAllXml},
        {"trn empty", tof, "trn", CutTo(0), kFiles + "{folder}/trn" + fewer + "0)): not converted", kAllXml},
        {"trn cut short", tof, "trn", CutTo(50), kFiles + "{folder}/trn" + fewer + "8)): not converted", kCsv},
        {"k1 missing", tof, "wdat/1/k1", Missing(), "WARNING: Could not load spectrum : {folder} (no wdat/1/k1)",
         kAllXml},
        {"k1 a FIFO", tof, "wdat/1/k1", Fifo(), "", kAllXml},
        {"calibration file missing", drim, "drim.xml", Missing(), " whose calibration file {folder}/drim.xml...",
         kAllXml},
        {"calibration file empty", drim, "drim.xml", CutTo(0), " whose calibration file {folder}/drim.xml...", kCsv},
        {"calibration file cut short", drim, "drim.xml", CutTo(60), " whose calibration file {folder}/drim.xml...",
         kAllXml},
        {"calibration file for another voltage", drim, "drim.xml",
         Replaced("<URefFull>20000", "<URefFull>25000"), " whose calibration file {folder}/drim.xml...", kAllXml},
        {"calibration file a FIFO", drim, "drim.xml", Fifo(), " whose calibration file {folder}/drim.xml...",
         kJcamp},
        {"calibration file a folder", drim, "drim.xml", Folder(), " whose calibration file {folder}/drim.xml...",
         kAllXml},
        {"mpars without the reference voltage", drim, "mpars", WithoutRecord("RefFull"),
         " without the calibration constant RefFull (DRIM segment) in {folder}/mpars: not converted", kAllXml},
        {"mpars with a garbled reference voltage", drim, "mpars", Replaced("##$RefFull= 20000", "##$RefFull= 20000O"),
         kFiles + "{folder}/mpars holds the calibration constant RefFull= 20000O, which is no number): not converted",
         kAllXml},
        {"mpars cut short", drim, "mpars", CutTo(70),
         kFiles + "{folder}/mpars holds no parameter record or no end record): not converted", kAllXml},
        {"trn cut short", drim, "trn", CutTo(50), kFiles + "{folder}/trn" + fewer + "8)): not converted", kAllXml},
    };
}

/// The calibration file that spectrum 2 of a set (its folder `spectrumFolder`) names by its absolute path outside
/// the set (NamingOutside): beside the set, in a folder of the account's own open to no other account.
fs::path OutsideCalibration(const fs::path& spectrumFolder)
{
    return spectrumFolder.parent_path().parent_path().parent_path() / "outside" / "drim.xml";
}

/// What of a set the account that converts leaves open to its group for writing, as a umask of 002 does.
enum class OpenToGroup { Mpars, Folders };

/// Done to the "mpars" of spectrum 2: its "DRIMCal" names an existing DRIM document of the account's own by its
/// absolute path outside the set (OutsideCalibration), and that "mpars" (0664), or every folder of the set down to it
/// (0775), is open to the group for writing; the rest of the way is open to no other account.
Damage NamingOutside(OpenToGroup open)
{
    return [open](const fs::path& mpars) {
        const fs::path folder = mpars.parent_path();
        const fs::path outside = OutsideCalibration(folder);
        TEST::MakeFile(outside, testsupport::DrimCalibrationDocument());
        Replaced("<drim.xml>", "<" + outside.string() + ">")(mpars);
        const fs::path way[] = {folder.parent_path().parent_path(), folder.parent_path(), folder};
        for (const fs::path& on : way) {
            ASSERT_EQ(::chmod(on.c_str(), open == OpenToGroup::Folders ? 0775 : 0755), 0) << on;
        }
        ASSERT_EQ(::chmod(mpars.c_str(), open == OpenToGroup::Mpars ? 0664 : 0644), 0);
    };
}

/// Done to a file of a spectrum: the file kept beside under another name, and another account's link to it in its
/// place (made by root).
Damage TheirLink()
{
    return [](const fs::path& file) {
        const fs::path kept = fs::path(file).replace_extension("kept");
        fs::rename(file, kept);
        fs::create_symlink(kept.filename(), file);
        const testsupport::UnprivilegedAccount account = testsupport::UnprivilegedAccount::Find();
        ASSERT_EQ(::lchown(file.c_str(), account.uid, account.gid), 0) << file;
    };
}

/// Whether the warnings are the one line that leaves out spectrum `number` of `folder` for `why` (InFolder).
void ExpectNamed(const std::vector<std::string>& warnings, const std::string& output, const std::string& folder,
                 const std::string& why, int number = 2)
{
    const std::string line = why.starts_with("WARNING: ")
                                 ? InFolder(why, folder)
                                 : "WARNING: " + folder + ": spectrum " + std::to_string(number) + InFolder(why, folder);
    if (line.ends_with("...")) {
        ASSERT_EQ(warnings.size(), 1u) << output;
        EXPECT_EQ(warnings.front().substr(0, line.size() - 3), line.substr(0, line.size() - 3)) << output;
        EXPECT_TRUE(warnings.front().ends_with(": not converted")) << output;
    } else {
        EXPECT_EQ(warnings, std::vector<std::string>{line}) << output;
    }
}

/// A symbolic link to `target` in place of the file.
Damage LinkTo(const fs::path& target)
{
    return [target](const fs::path& file) {
        fs::remove(file);
        fs::create_symlink(target, file);
    };
}

/// What may stand where a spectrum's raw data file "trn" should, and the words that name the spectrum (as Row has
/// them).
struct NoRawData {
    const char* name;
    Damage damage;
    std::string why;
};

std::vector<NoRawData> NoRawDataRows()
{
    return {
        {"trn missing", Missing(), "WARNING: Could not load spectrum : {folder} (no trn)"},
        {"trn a folder", Folder(), kFiles + "{folder}/trn is a folder, not a file): not converted"},
        {"trn a FIFO", Fifo(), kFiles + "{folder}/trn is a FIFO, not a regular file): not converted"},
        {"trn a link to nothing", LinkTo("gone"), kFiles + "{folder}/trn is a symbolic link to nothing): not converted"},
        {"trn a link to a device", LinkTo("/dev/null"), kFiles + "{folder}/trn is a device, not a regular file): not converted"},
    };
}

/// A set of three ICR spectra, of eight points each (testsupport::WriteEightPointIcrSpectrum).
void WriteIcrSet(const fs::path& set, Layout layout)
{
    for (int number = 1; number <= 3; ++number) {
        testsupport::KorinSpectrumDirectory folder(SpectrumFolder(set, number, layout));
        testsupport::WriteEightPointIcrSpectrum(folder, {{"Calmet", "0"},
                                                         {"MODE", "0"},
                                                         {"FR_low", "100000"},
                                                         {"SW_h", "400000"},
                                                         {"ML3", "0"},
                                                         {"ML2", "0"},
                                                         {"ML1", std::to_string(100000000 + number)}});
    }
}

class DamagedKorinSpectrumTest : public ::testing::Test {
protected:
    void SetUp() override { dir.Write("machine.ini", TEST::kMachineStore); }

    /// The healthy set of `kind` in `layout`, written once.
    const fs::path& Healthy(SetKind kind, Layout layout = Layout::SideBySide)
    {
        fs::path& set = m_healthy[{kind, layout}];
        if (set.empty()) {
            set = dir.Path() / ((kind == SetKind::Tof ? "tof" : "drim") +
                                std::string(layout == Layout::SideBySide ? ""
                                            : layout == Layout::Nested   ? "-nested"
                                                                         : "-" + std::to_string(static_cast<int>(layout))));
            WriteSet(set, kind, {}, layout);
        }
        return set;
    }

    /// The extracts of the documents of the healthy set of `kind` in `layout` converted by `arguments`, converted
    /// once.
    const std::map<std::string, TEST::Extracts>& Whole(SetKind kind, const std::string& arguments,
                                                       Layout layout = Layout::SideBySide)
    {
        auto& whole = m_whole[{kind, layout, arguments}];
        if (whole.empty()) {
            ProgramRun run;
            whole = runs.Convert(Input(Healthy(kind, layout)), arguments, nullptr, run);
            EXPECT_EQ(run.exitCode, 0) << run.output;
            EXPECT_EQ(TEST::ConversionWarnings(run.output), std::vector<std::string>()) << run.output;
        }
        return whole;
    }

    /// A copy of the healthy set of `kind` in `layout` named `name`, `damage` done to `file` of each spectrum of
    /// `numbers`.
    fs::path Damaged(SetKind kind, const std::string& name, const std::string& file, const Damage& damage,
                     const std::vector<int>& numbers = {2}, Layout layout = Layout::SideBySide)
    {
        const fs::path set = dir.Path() / name;
        fs::copy(Healthy(kind, layout), set, fs::copy_options::recursive);
        for (const int number : numbers) {
            damage(SpectrumFolder(set, number, layout) / file);
        }
        return set;
    }

    /// For each of `layouts`: a spectrum whose "trn" is missing, a folder, a FIFO or a link to nothing keeps its place,
    /// the first, one in the middle or the last: it is named, and every other spectrum converts as in the healthy set,
    /// under its own number, in every format in turn, the segments' sets named by their MS spectrum's run folder as
    /// well; -multi names it as -a does. The healthy sets convert without a line.
    void ExpectEverySpectrumKeepsItsPlaceWithoutItsRawDataFile(std::initializer_list<Layout> layouts)
    {
        const std::vector<NoRawData> rows = [] {
            std::vector<NoRawData> all = NoRawDataRows();
            all.pop_back();  // a link to a device: a link to nothing is the case of links here
            return all;
        }();
        const SetKind tof = SetKind::Tof;
        for (const Layout layout : layouts) {
            const int count = SpectrumCount(layout);
            const fs::path multi = dir.MakeDir("multi" + std::to_string(++m_sets));
            std::vector<std::string> named;
            std::map<std::string, TEST::Extracts> byRunFolder;
            for (const int number : {1, count / 2 + 1, count}) {
                for (std::size_t r = 0; r < rows.size(); ++r) {
                    const NoRawData& row = rows[r];
                    SCOPED_TRACE(NameOf(layout) + ", spectrum " + std::to_string(number) + ", " + row.name);
                    const fs::path set = Damaged(tof, "placed" + std::to_string(++m_sets), "trn", row.damage, {number},
                                                 layout);
                    const std::string folder = SpectrumFolder(set, number, layout).string();
                    // The rows in the XML documents, JCAMP-DX and CSV in turn.
                    const char* const arguments =
                        std::vector<const char*>{kAllXml, kJcamp, kCsv}[m_placedRuns++ % 3];
                    runs.ExpectLeftOut(Whole(tof, arguments, layout), Input(set), arguments, ExportOf(arguments),
                                       {static_cast<std::uint32_t>(number)},
                                       [&](const std::vector<std::string>& warnings, const std::string& output) {
                                           ExpectNamed(warnings, output, folder, row.why, number);
                                       });
                    if (HasSegments(layout) && number > 1 && r == 0) {
                        // The set named by the MS spectrum's run folder, its segments in it.
                        if (byRunFolder.empty()) {
                            ProgramRun healthy;
                            byRunFolder = runs.Convert(SpectrumFolder(Healthy(tof, layout), 1, layout).string(), kCsv,
                                                       ExportOf(kCsv), healthy);
                            ASSERT_EQ(healthy.exitCode, 0) << healthy.output;
                        }
                        runs.ExpectLeftOut(byRunFolder, SpectrumFolder(set, 1, layout).string(), kCsv, ExportOf(kCsv),
                                           {static_cast<std::uint32_t>(number)},
                                           [&](const std::vector<std::string>& warnings, const std::string& output) {
                                               ExpectNamed(warnings, output, folder, row.why, number);
                                           });
                    }
                    if (r == 0) {
                        const fs::path copy = multi / set.filename();
                        fs::copy(set, copy, fs::copy_options::recursive);
                        named.push_back(WithoutRawDataLine({SpectrumFolder(copy, number, layout)}));
                    }
                }
            }
            SCOPED_TRACE("-multi, " + NameOf(layout));
            const ProgramRun run = runs.RunMulti(multi.string(), "-mode 4 -raw 1");
            EXPECT_EQ(run.exitCode, 0) << run.output;
            std::sort(named.begin(), named.end());
            EXPECT_EQ(TEST::ConversionWarnings(run.output), named) << run.output;
            EXPECT_EQ(TEST::CountOf(run.output, "ERROR"), 0U) << run.output;
        }
    }

    static const TEST::Export* ExportOf(const std::string& arguments)
    {
        for (const TEST::Export& e : TEST::kExports) {
            if (arguments.find(std::string("-mode ") + e.mode + " ") != std::string::npos) {
                return &e;
            }
        }
        return nullptr;
    }

    TEST::TempDir dir;
    TEST::SpectrumExtractRuns runs{dir};
    std::map<std::pair<SetKind, Layout>, fs::path> m_healthy;
    std::map<std::tuple<SetKind, Layout, std::string>, std::map<std::string, TEST::Extracts>> m_whole;
    int m_sets = 0;
    std::size_t m_placedRuns = 0;  ///< the conversions of ExpectEverySpectrumKeepsItsPlaceWithoutItsRawDataFile
};

// Each row damages one file of spectrum 2 of a TOF or a DRIM segment set; mzXML, mzData and mzML (-mode 100),
// JCAMP-DX and CSV each take some of the rows. The documents hold spectra 1 and 3 as the healthy set's do, numbered
// 1 and 3, and one line names spectrum 2, its file and why; a file the reader never needs changes nothing.
TEST_F(DamagedKorinSpectrumTest, ADamagedFileOfOneSpectrumCostsThatSpectrumAlone)
{
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.name);
        const fs::path set = Damaged(row.set, "set" + std::to_string(++m_sets), row.file, row.damage);
        const std::string folder = SpectrumFolder(set, 2).string();
        const auto& whole = Whole(row.set, row.arguments);
        if (row.why.empty()) {
            runs.ExpectLeftOut(whole, Input(set), row.arguments, ExportOf(row.arguments), {},
                               [](const std::vector<std::string>& warnings, const std::string& output) {
                                   EXPECT_EQ(warnings, std::vector<std::string>()) << output;
                               });
        } else {
            runs.ExpectLeftOut(whole, Input(set), row.arguments, ExportOf(row.arguments), {2},
                               [&](const std::vector<std::string>& warnings, const std::string& output) {
                                   ExpectNamed(warnings, output, folder, row.why);
                               });
        }
    }
}

// A spectrum whose raw data file "trn" is missing, or is no file (a folder, a FIFO, a link to nothing or to a device)
// keeps its place in the set whether it is the first, a middle or the last one: it is left out and named, and the
// other spectra convert as the healthy set's documents hold them, with their own numbers (mzXML scan numbers, mzData
// and mzML ids, CSV names, JCAMP-DX pages), in TOF, DRIM segment and ICR sets, side by side and nested (where the
// first spectrum's folder holds the others'). (The DRIM segment spectrum after a first spectrum left out names no
// parent: it converts as it does where the first spectrum lacks its "wdat/1/k1".)
TEST_F(DamagedKorinSpectrumTest, ASpectrumWithoutItsRawDataFileKeepsItsPlaceAndTheOthersTheirNumbers)
{
    // The documents of `kind` in `layout` with spectrum `number` left out, and the warnings besides the line that
    // names it.
    std::map<std::tuple<SetKind, Layout, int, std::string>,
             std::pair<std::map<std::string, TEST::Extracts>, std::vector<std::string>>> expected;
    const auto without = [&](SetKind kind, Layout layout, int number, const std::string& arguments) -> const auto& {
        auto& found = expected[{kind, layout, number, arguments}];
        if (found.first.empty()) {
            if (kind == SetKind::Drim && number == 1) {
                const fs::path reference =
                    Damaged(kind, "without-k1-" + std::to_string(++m_sets), "wdat/1/k1", Missing(), {1}, layout);
                ProgramRun run;
                found.first = runs.Convert(Input(reference), arguments, ExportOf(arguments), run);
                found.second = TEST::ConversionWarnings(run.output);
                EXPECT_FALSE(found.second.empty()) << run.output;
                if (!found.second.empty()) {
                    found.second.erase(found.second.begin());
                }
                // The lines name the set by its folder's name: "{set}" stands for it.
                for (std::string& line : found.second) {
                    const std::string name = " of " + reference.filename().string() + " ";
                    if (const std::size_t at = line.find(name); at != std::string::npos) {
                        line.replace(at, name.size(), " of {set} ");
                    }
                }
                // The documents that name a precursor's parent (the XML ones) say so.
                EXPECT_EQ(found.second, arguments != kAllXml ? std::vector<std::string>() :
                          std::vector<std::string>{"WARNING: spectrum 2 of {set} follows a spectrum that is not "
                                                   "converted, which may have been its parent: it is written without a "
                                                   "parent spectrum"})
                    << run.output;
            } else {
                found.first = Whole(kind, arguments, layout);
                for (auto& [format, extracts] : found.first) {
                    extracts = TEST::Without(extracts, static_cast<std::uint32_t>(number));
                }
            }
        }
        return found;
    };
    for (const Layout layout : {Layout::SideBySide, Layout::Nested}) {
        for (const SetKind kind : {SetKind::Tof, SetKind::Drim}) {
            for (int number = 1; number <= 3; ++number) {
                for (const NoRawData& row : NoRawDataRows()) {
                    SCOPED_TRACE(std::string(kind == SetKind::Tof ? "TOF" : "DRIM") +
                                 (layout == Layout::Nested ? " nested" : "") + " set, spectrum " +
                                 std::to_string(number) + ", " + row.name);
                    // Every row in the XML documents; a missing file and a FIFO in JCAMP-DX and CSV as well. Nested,
                    // where the first spectrum stands apart (above the others): a missing file of each, and every row
                    // of the first in a TOF set.
                    const bool missing = row.why.find("(no trn)") != std::string::npos;
                    if (layout == Layout::Nested && !missing && (number != 1 || kind != SetKind::Tof)) {
                        continue;
                    }
                    std::vector<const char*> arguments = {kAllXml};
                    if (layout == Layout::SideBySide && missing) {
                        arguments.push_back(kCsv);
                    } else if (layout == Layout::SideBySide && row.why.find("FIFO") != std::string::npos) {
                        arguments.push_back(kJcamp);
                    }
                    for (const char* argument : arguments) {
                        const fs::path set = Damaged(kind, "without-trn" + std::to_string(++m_sets), "trn", row.damage,
                                                     {number}, layout);
                        const std::string folder = SpectrumFolder(set, number, layout).string();
                        const auto& documentsAndBesides = without(kind, layout, number, argument);
                        const std::vector<std::string>& besides = documentsAndBesides.second;
                        runs.ExpectLeftOut(documentsAndBesides.first, Input(set), argument, ExportOf(argument), {},
                                           [&](const std::vector<std::string>& warnings, const std::string& output) {
                                               ASSERT_FALSE(warnings.empty()) << output;
                                               ExpectNamed({warnings.front()}, output, folder, row.why, number);
                                               std::vector<std::string> named = besides;
                                               for (std::string& line : named) {
                                                   if (const std::size_t at = line.find("{set}");
                                                       at != std::string::npos) {
                                                       line.replace(at, 5, set.filename().string());
                                                   }
                                               }
                                               EXPECT_EQ(std::vector<std::string>(warnings.begin() + 1, warnings.end()),
                                                         named)
                                                   << output;
                                           });
                    }
                }
            }
        }
    }

    for (const Layout layout : {Layout::SideBySide, Layout::Nested}) {
        const fs::path icr = dir.Path() / (layout == Layout::Nested ? "icr-nested" : "icr");
        WriteIcrSet(icr, layout);
        ProgramRun healthy;
        const auto whole = runs.Convert(Input(icr), kAllXml, nullptr, healthy);
        ASSERT_EQ(healthy.exitCode, 0) << healthy.output;
        ASSERT_EQ(whole.at("mzXML").size(), 3u) << healthy.output;
        for (int number = 1; number <= (layout == Layout::Nested ? 1 : 3); ++number) {
            SCOPED_TRACE(std::string("ICR") + (layout == Layout::Nested ? " nested" : "") + " set, spectrum " +
                         std::to_string(number));
            const fs::path set = dir.Path() / ("icr-without-trn" + std::to_string(++m_sets));
            fs::copy(icr, set, fs::copy_options::recursive);
            fs::remove(SpectrumFolder(set, number, layout) / "trn");
            const std::string folder = SpectrumFolder(set, number, layout).string();
            runs.ExpectLeftOut(whole, Input(set), kAllXml, nullptr, {static_cast<std::uint32_t>(number)},
                               [&](const std::vector<std::string>& warnings, const std::string& output) {
                                   ExpectNamed(warnings, output, folder, NoRawDataRows().front().why, number);
                               });
        }
    }
}

// Wherever the path builder puts a spectrum's folder (alone in its spot folder or its run folder, as a run folder
// itself, or as an MS/MS segment of type 17, 18 or 19 in its MS spectrum's run folder), a spectrum without its "trn"
// keeps its place (ExpectEverySpectrumKeepsItsPlaceWithoutItsRawDataFile). Side by side as
// ASpectrumWithoutItsRawDataFileKeepsItsPlaceAndTheOthersTheirNumbers shows it.
TEST_F(DamagedKorinSpectrumTest, ASpectrumWhereverThePathBuilderPutsItsFolderKeepsItsPlaceWithoutItsRawDataFile)
{
    ExpectEverySpectrumKeepsItsPlaceWithoutItsRawDataFile({Layout::OnePerSpot, Layout::OnePerRun, Layout::Runs,
                                                           Layout::Drim, Layout::PastedDrim, Layout::Heva,
                                                           Layout::HevaRepeated});
}

// The same where the set holds several samples, one spectrum each, in the sample's run folder or in a spectrum folder
// in it, whatever the samples are called (without a suffix, each with one, some with one, names of the user's own),
// and where one sample's spectra lie on several chips, one alone on its chip: the kinds of the folders on the way
// down decide, not the names users gave the samples, chips and spots.
TEST_F(DamagedKorinSpectrumTest, ASpectrumOfOneOfSeveralSamplesKeepsItsPlaceWhateverTheSamplesAndChipsAreNamed)
{
    ExpectEverySpectrumKeepsItsPlaceWithoutItsRawDataFile({Layout::Samples, Layout::SuffixedSamples,
                                                           Layout::MixedSamples, Layout::NamedSamples,
                                                           Layout::SampleSpectra, Layout::NamedSampleSpectra,
                                                           Layout::Chips});
}

// An MS spectrum's segments that all lost their "trn" (no segment of the set holds one to show where the path
// builder puts them) are still spectra: MS/MS parts inside the run folder of a spectrum that reads. Each keeps its
// place and all are named in one line; the MS spectrum converts as in the healthy set.
TEST_F(DamagedKorinSpectrumTest, SegmentsThatAllLostTheirRawDataFilesKeepTheirPlacesInTheirRunFolder)
{
    for (const Layout layout : {Layout::Drim, Layout::PastedDrim, Layout::Heva, Layout::HevaRepeated}) {
        SCOPED_TRACE(NameOf(layout));
        const std::vector<std::uint32_t> segments = {2, 3, 4, 5};
        const fs::path set = Damaged(SetKind::Tof, "segments-without-trn" + std::to_string(++m_sets), "trn",
                                     Missing(), {2, 3, 4, 5}, layout);
        std::vector<fs::path> folders;
        for (const std::uint32_t number : segments) {
            folders.push_back(SpectrumFolder(set, static_cast<int>(number), layout));
        }
        const std::string line = WithoutRawDataLine(folders);
        runs.ExpectLeftOut(Whole(SetKind::Tof, kCsv, layout), Input(set), kCsv, ExportOf(kCsv), segments,
                           [&](const std::vector<std::string>& warnings, const std::string& output) {
                               EXPECT_EQ(warnings, std::vector<std::string>{line}) << output;
                           });
    }
}

// A folder whose name the path builder does not make is no spectrum even where a folder of that name beside it holds
// a "trn": a whole copy of a spectrum kept in one spot folder's notes folder is a spectrum of the set (it holds a
// "trn"), and copies of parameters in the notes folders of the other spot folders make none and say nothing.
TEST_F(DamagedKorinSpectrumTest, AFolderThePathBuilderDoesNotNameIsNoSpectrumBesideAHolderOfItsName)
{
    const Layout layout = Layout::OnePerSpot;
    const fs::path set = dir.Path() / ("notes-beside" + std::to_string(++m_sets));
    fs::copy(Healthy(SetKind::Tof, layout), set, fs::copy_options::recursive);
    const fs::path whole = SpectrumFolder(set, 1, layout).parent_path() / "notes";
    fs::copy(SpectrumFolder(set, 1, layout), whole, fs::copy_options::recursive);
    for (int number = 2; number <= SpectrumCount(layout); ++number) {
        const fs::path notes = SpectrumFolder(set, number, layout).parent_path() / "notes";
        fs::create_directories(notes);
        for (const char* name : {"mpars", "mvtag"}) {
            fs::copy_file(SpectrumFolder(set, number, layout) / name, notes / name);
        }
    }
    ProgramRun run;
    const auto documents = runs.Convert(Input(set), kAllXml, nullptr, run);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(TEST::ConversionWarnings(run.output), std::vector<std::string>()) << run.output;
    ASSERT_EQ(documents.count("mzXML"), 1u) << run.output;
    EXPECT_EQ(documents.at("mzXML").size(), static_cast<std::size_t>(SpectrumCount(layout)) + 1) << run.output;
}

// Two spectra without their raw data file each keep their place and are named in one line, the first and the last
// of the set; a set with no "trn" at all is still no set.
TEST_F(DamagedKorinSpectrumTest, SpectraWithoutTheirRawDataFilesAreNamedTogether)
{
    const fs::path two = Damaged(SetKind::Tof, "two-without-trn", "trn", Missing(), {1, 3});
    const std::string first = SpectrumFolder(two, 1).string();
    const std::string last = SpectrumFolder(two, 3).string();
    for (const char* arguments : {kAllXml, kCsv}) {
        SCOPED_TRACE(arguments);
        runs.ExpectLeftOut(Whole(SetKind::Tof, arguments), Input(two), arguments, ExportOf(arguments), {1, 3},
                           [&](const std::vector<std::string>& warnings, const std::string& output) {
                               EXPECT_EQ(warnings, std::vector<std::string>{"WARNING: Could not load spectra : " +
                                                                            first + " (no trn), " + last +
                                                                            " (no trn)"})
                                   << output;
                           });
    }

    const fs::path none = Damaged(SetKind::Tof, "no-trn", "trn", Missing(), {1, 2, 3});
    const std::string out = dir.MakeDir("no-trn-out");
    const ProgramRun run = runs.Run(Input(none), "-mode 4 -raw 1 -o '" + out + "/run'");
    EXPECT_EQ(run.exitCode, 255) << run.output;
    EXPECT_EQ(TEST::CountOf(run.output, "Error ID:  48: " + none.string() +
                                            " holds no analysis (neither analysis.tqf nor analysis.zek in it, no "
                                            "trn below it)"),
              1u)
        << run.output;
    EXPECT_TRUE(TEST::DirectoryListing(out).empty());
}

// A set named by its first spectrum's folder or raw data file, its other spectra in folders inside that one (as the
// sample writer nests them), is that folder: the line that names an MS(n) spectrum after a spectrum left out names the
// set by the folder's name, as a set named by its folder is named, not by the name of its raw data file ("trn").
TEST_F(DamagedKorinSpectrumTest, ASetNamedByItsFirstSpectrumIsNamedByThatFolder)
{
    // The DRIM set's spectra nested: spectrum 1 (without its "wdat/1/k1", left out) in run/1, spectra 2 (a DRIM
    // segment spectrum whose parent may have been spectrum 1) and 3 in folders inside it.
    const fs::path flat = dir.Path() / "to-nest";
    WriteSet(flat, SetKind::Drim);
    const fs::path first = dir.Path() / "nested" / "run" / "1";
    fs::create_directories(first.parent_path());
    fs::rename(SpectrumFolder(flat, 1), first);
    for (int number = 2; number <= 3; ++number) {
        fs::rename(SpectrumFolder(flat, number), first / std::to_string(number));
    }
    fs::remove(first / "wdat" / "1" / "k1");
    for (const fs::path& input : {first, first / "trn"}) {
        SCOPED_TRACE(input.string());
        const ProgramRun run = runs.Run(input.string(), kAllXml);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(TEST::ConversionWarnings(run.output),
                  (std::vector<std::string>{"WARNING: Could not load spectrum : " + first.string() + " (no wdat/1/k1)",
                                            "WARNING: spectrum 2 of 1 follows a spectrum that is not converted, which "
                                            "may have been its parent: it is written without a parent spectrum"}))
            << run.output;
    }
}

/// Copies of a spectrum's files kept in a folder that is no spectrum's, made in a set of `layout`.
using Copies = std::function<void(const fs::path& set, Layout layout)>;

/// Copies of the first spectrum's files `names` (or folders of those names, with `folders`) in the folder `place` of
/// the set (made when missing).
Copies CopiesIn(const std::string& place, const std::vector<std::string>& names, bool folders = false)
{
    return [=](const fs::path& set, Layout layout) {
        const fs::path folder = set / place;
        fs::create_directories(folder);
        for (const std::string& name : names) {
            if (folders) {
                fs::create_directory(folder / name);
            } else {
                fs::copy_file(SpectrumFolder(set, 1, layout) / name, folder / name,
                              fs::copy_options::overwrite_existing);
            }
        }
    };
}

struct CopiesRow {
    const char* name;
    Layout layout;
    Copies copies;
    bool everyWriter = false;  ///< converted to JCAMP-DX and CSV as well as to the XML documents
};

/// Folders beside, above or below a set's spectra that hold copies of a spectrum's marker, of its parameters or of
/// both (a notes, template or backup folder, a copy of a spectrum folder kept under another name, the set's folder,
/// the folder above the spectra, a spectrum's "wdat/1", beside or in the samples of a set of several), or folders of
/// those names.
std::vector<CopiesRow> CopiesRows()
{
    const Layout side = Layout::SideBySide;
    const Layout nested = Layout::Nested;
    const std::vector<std::string> both = {"mpars", "mvtag"};
    return {
        {"mpars in a notes folder beside the spectra's group", side, CopiesIn("notes", {"mpars"})},
        {"mvtag in a notes folder beside the spectra's group", side, CopiesIn("notes", {"mvtag"})},
        {"mpars and mvtag in a notes folder beside the spectra's group", side, CopiesIn("notes", both)},
        {"mpars and mvtag in a backup folder beside the spectra", side, CopiesIn("0_A1/backup", both)},
        {"mvtag in a template folder beside the spectra", side, CopiesIn("0_A1/template", {"mvtag"})},
        {"mpars in a spectrum folder's copy kept under another name", side, CopiesIn("0_A1/2Lin.old", {"mpars"})},
        {"mpars in the set's folder", side, CopiesIn("", {"mpars"})},
        {"mpars and mvtag in the group folder that holds the spectra", side, CopiesIn("0_A1", both)},
        {"mpars and mvtag in a spectrum's wdat/1", side, CopiesIn("0_A1/2Lin/wdat/1", both)},
        {"folders named trn and mpars in a notes folder", side, CopiesIn("notes", {"trn", "mpars"}, true)},
        {"mpars in the set's folder, in a docs folder and with mvtag in a backup folder", side,
         [](const fs::path& set, Layout layout) {
             CopiesIn("", {"mpars"})(set, layout);
             CopiesIn("docs", {"mpars"})(set, layout);
             CopiesIn("0_A1/backup", {"mpars", "mvtag"})(set, layout);
         },
         true},
        {"mpars in the folder that holds the first spectrum", nested, CopiesIn("run", {"mpars"})},
        {"mpars in a notes folder beside the first spectrum", nested, CopiesIn("run/notes", {"mpars"})},
        {"mpars and mvtag in the set's folder", nested, CopiesIn("", both), true},
        {"mpars and mvtag in the first spectrum's wdat/1", nested, CopiesIn("run/1/wdat/1", both)},
        {"mpars and mvtag in a backup folder beside the spectra", nested, CopiesIn("run/1/backup", both)},
        // Folders whose names or places the path builder does not give a spectrum's.
        {"mpars and mvtag in a spectrum folder's name with more after it", side, CopiesIn("0_A1/3Linold", both)},
        {"mpars and mvtag in a spectrum folder's copy kept as .bak", side, CopiesIn("0_A1/3Lin.bak", both)},
        {"mpars and mvtag in a spectrum folder inside a spectrum folder", side, CopiesIn("0_A1/3Lin/7Lin", both)},
        {"mpars and mvtag in an MS/MS part's name inside a spectrum folder", side,
         CopiesIn("0_A1/3Lin/1500.0000.DRIM_2", both)},
        {"mpars and mvtag in a spectrum folder in a backup folder", side, CopiesIn("backup/3Lin", both), true},
        {"a spectrum folder's parameter files copied whole into a backup folder", side,
         [](const fs::path& set, Layout layout) {
             const fs::path copy = set / "backup" / "0_A1" / "3Lin";
             fs::create_directories(copy / "wdat" / "1");
             for (const char* file : {"mpars", "mpar", "mvtag", "wdat/1/zpars", "wdat/1/zpar"}) {
                 fs::copy_file(SpectrumFolder(set, 3, layout) / file, copy / file);
             }
         }},
        {"mpars and mvtag in a numbered folder inside a spectrum folder", nested, CopiesIn("run/1/3/7", both)},
        // Beside and inside the samples of a set of several, and in a run folder that is a spectrum's.
        {"mpars and mvtag in a notes folder beside the samples", Layout::Samples, CopiesIn("notes", both), true},
        {"mpars and mvtag in a backup folder inside a sample", Layout::Samples, CopiesIn("S1/backup", both)},
        {"mpars and mvtag in a run folder's wdat/1", Layout::Samples, CopiesIn("S1/0_A1/1/wdat/1", both)},
        {"mpars and mvtag in a spectrum folder of a sample copied into a backup folder", Layout::SampleSpectra,
         CopiesIn("backup/S3/0_A1/1/1Lin", both)},
        {"mpars and mvtag in a notes folder beside the chips", Layout::Chips, CopiesIn("S/notes", both)},
    };
}

// A set's spectra are the folders that hold a "trn", and with them the spectrum folders, by the path builder's names
// and places, that hold a spectrum's marker or parameters: copies of a spectrum's files that users keep in other
// folders of the set make no spectrum and cost no spectrum its number. Such a set converts as it does without them,
// without a line: every row to the XML documents, some to JCAMP-DX and CSV as well (they list the same spectra).
TEST_F(DamagedKorinSpectrumTest, CopiesOfASpectrumsFilesInOtherFoldersMakeNoSpectrum)
{
    for (const CopiesRow& row : CopiesRows()) {
        SCOPED_TRACE(std::string(row.layout == Layout::Nested ? "nested: " : "") + row.name);
        const fs::path set = dir.Path() / ("copies" + std::to_string(++m_sets));
        fs::copy(Healthy(SetKind::Tof, row.layout), set, fs::copy_options::recursive);
        row.copies(set, row.layout);
        std::vector<const char*> formats = {kAllXml};
        if (row.everyWriter) {
            formats.insert(formats.end(), {kJcamp, kCsv});
        }
        for (const char* arguments : formats) {
            SCOPED_TRACE(arguments);
            runs.ExpectLeftOut(Whole(SetKind::Tof, arguments, row.layout), Input(set), arguments, ExportOf(arguments),
                               {}, [](const std::vector<std::string>& warnings, const std::string& output) {
                                   EXPECT_EQ(warnings, std::vector<std::string>()) << output;
                               });
        }
    }
}

// A folder a person made where the path builder puts a spectrum (a spot folder of another chip or spot beside the
// spectra's, "0_A1_old" or "my_backup"; a sample folder among the samples, "backup"), holding copies of a spectrum's
// parameters and marker but no "trn", cannot be told from a spectrum that lost its "trn" by its names: it is named as
// one, the conversion succeeds, and the real spectra convert as they do beside a whole spectrum in that place, those
// after it in the set's order one number up. -multi names it as -a does.
TEST_F(DamagedKorinSpectrumTest, AFolderMadeByHandWhereThePathBuilderPutsASpectrumIsOneWithoutItsRawDataFile)
{
    const struct {
        const char* place;
        Layout layout;
        std::uint32_t number;  ///< its place among the set's spectra
    } rows[] = {
        {"0_A1_old/2Lin", Layout::SideBySide, 3},             // after 0_A1/2Lin, before 0_A1/3Lin
        {"my_backup/3Lin", Layout::SideBySide, 4},            // the last
        {"backup/0_A1/1/1Lin", Layout::NamedSampleSpectra, 3},  // after the samples "Blank" and "QC1"
    };
    const fs::path multi = dir.MakeDir("by-hand-multi");
    std::vector<std::string> named;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.place);
        // The set with a whole spectrum there, a copy of its first spectrum's folder.
        const fs::path whole = dir.Path() / ("by-hand-whole" + std::to_string(++m_sets));
        fs::copy(Healthy(SetKind::Tof, row.layout), whole, fs::copy_options::recursive);
        fs::create_directories(whole / row.place);
        fs::copy(SpectrumFolder(whole, 1, row.layout), whole / row.place, fs::copy_options::recursive);
        ProgramRun run;
        const auto documents = runs.Convert(Input(whole), kAllXml, nullptr, run);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        ASSERT_EQ(documents.at("mzXML").size(), static_cast<std::size_t>(SpectrumCount(row.layout)) + 1) << run.output;

        const fs::path set = dir.Path() / ("by-hand" + std::to_string(++m_sets));
        fs::copy(Healthy(SetKind::Tof, row.layout), set, fs::copy_options::recursive);
        CopiesIn(row.place, {"mpars", "mvtag"})(set, row.layout);
        runs.ExpectLeftOut(documents, Input(set), kAllXml, nullptr, {row.number},
                           [&](const std::vector<std::string>& warnings, const std::string& output) {
                               EXPECT_EQ(warnings, std::vector<std::string>{WithoutRawDataLine({set / row.place})})
                                   << output;
                           });
        fs::copy(set, multi / set.filename(), fs::copy_options::recursive);
        named.push_back(WithoutRawDataLine({multi / set.filename() / row.place}));
    }
    const ProgramRun run = runs.RunMulti(multi.string(), "-mode 4 -raw 1");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::sort(named.begin(), named.end());
    EXPECT_EQ(TEST::ConversionWarnings(run.output), named) << run.output;
}

// The sample writer nests a set's further spectra in its first spectrum's run folder. Where no spectrum beside them
// kept its raw data file (a set of two whose second lost it, one of three whose second and third did), each is still
// a spectrum: named, its place kept, the first converting as in the healthy set, whether the set is named by its
// folder or by the first spectrum's, and -multi names them as -a does. A numbered folder in a spectrum nested in
// another, in a run folder where the path builder puts one, or beside an MS/MS segment is none and says nothing.
TEST_F(DamagedKorinSpectrumTest, SpectraNestedInTheFirstOnesFolderKeepTheirPlacesWhereNoneBesideThemReads)
{
    const Layout nested = Layout::Nested;
    const SetKind tof = SetKind::Tof;
    const fs::path multi = dir.MakeDir("nested-multi");
    std::vector<std::string> named;  // what -multi says of the copies in `multi`
    // The set by its folder and by its first spectrum's (to CSV: -mode 100 would write its documents beside the
    // damaged files); the healthy set's documents but `left`, with the one line `line`.
    const auto expect = [&](const fs::path& set, const std::vector<std::uint32_t>& left,
                            const std::function<void(const std::vector<std::string>&, const std::string&)>& line) {
        for (const auto& [input, arguments] : {std::pair<std::string, const char*>{Input(set), kAllXml},
                                               {SpectrumFolder(set, 1, nested).string() + "/", kCsv}}) {
            SCOPED_TRACE(input + ", " + arguments);
            runs.ExpectLeftOut(Whole(tof, arguments, nested), input, arguments, ExportOf(arguments), left, line);
        }
    };

    // A set of two (the healthy set without its third spectrum), the second's "trn" missing or no file.
    for (const NoRawData& row : NoRawDataRows()) {
        SCOPED_TRACE(row.name);
        const fs::path set = Damaged(tof, "nested-two" + std::to_string(++m_sets), "trn", row.damage, {2}, nested);
        fs::remove_all(SpectrumFolder(set, 3, nested));
        const std::string folder = SpectrumFolder(set, 2, nested).string();
        expect(set, {2, 3}, [&](const std::vector<std::string>& warnings, const std::string& output) {
            ExpectNamed(warnings, output, folder, row.why, 2);
        });
        if (row.why.find("(no trn)") != std::string::npos) {
            fs::copy(set, multi / set.filename(), fs::copy_options::recursive);
            named.push_back(WithoutRawDataLine({SpectrumFolder(multi / set.filename(), 2, nested)}));
        }
    }

    // A set of three whose second and third lost their "trn", named in one line; copied to `multi` as well.
    const fs::path both = Damaged(tof, "nested-both" + std::to_string(++m_sets), "trn", Missing(), {2, 3}, nested);
    expect(both, {2, 3}, [&](const std::vector<std::string>& warnings, const std::string& output) {
        EXPECT_EQ(warnings, std::vector<std::string>{WithoutRawDataLine(
                                {SpectrumFolder(both, 2, nested), SpectrumFolder(both, 3, nested)})})
            << output;
    });
    fs::copy(both, multi / both.filename(), fs::copy_options::recursive);
    named.push_back(WithoutRawDataLine({SpectrumFolder(multi / both.filename(), 2, nested),
                                        SpectrumFolder(multi / both.filename(), 3, nested)}));
    {
        SCOPED_TRACE("-multi");
        const ProgramRun run = runs.RunMulti(multi.string(), "-mode 4 -raw 1");
        EXPECT_EQ(run.exitCode, 0) << run.output;
        std::sort(named.begin(), named.end());
        EXPECT_EQ(TEST::ConversionWarnings(run.output), named) << run.output;
        EXPECT_EQ(TEST::CountOf(run.output, "ERROR"), 0U) << run.output;
    }

    // Copies of the first spectrum's parameters in a numbered folder inside the third spectrum, whose set lost its
    // second's "trn": only the second is named.
    const fs::path inThird = Damaged(tof, "nested-in-third" + std::to_string(++m_sets), "trn", Missing(), {2}, nested);
    CopiesIn("run/1/3/7", {"mpars", "mvtag"})(inThird, nested);
    expect(inThird, {2}, [&](const std::vector<std::string>& warnings, const std::string& output) {
        EXPECT_EQ(warnings, std::vector<std::string>{WithoutRawDataLine({SpectrumFolder(inThird, 2, nested)})})
            << output;
    });

    // The same copies where the first spectrum lost its "trn" and parameter files (its folder then is none, and the
    // others lie side by side in it): the set converts, and says, as it does without them.
    const fs::path firstGone =
        Damaged(tof, "nested-first-gone" + std::to_string(++m_sets), "trn", Missing(), {1}, nested);
    for (const char* file : {"mpars", "mvtag"}) {
        fs::remove(SpectrumFolder(firstGone, 1, nested) / file);
    }
    ProgramRun withoutCopies;
    const auto ofFirstGone = runs.Convert(Input(firstGone), kAllXml, nullptr, withoutCopies);
    ASSERT_EQ(withoutCopies.exitCode, 0) << withoutCopies.output;
    fs::create_directories(SpectrumFolder(firstGone, 3, nested) / "7");
    for (const char* file : {"mpars", "mvtag"}) {
        fs::copy_file(SpectrumFolder(firstGone, 2, nested) / file, SpectrumFolder(firstGone, 3, nested) / "7" / file);
    }
    runs.ExpectLeftOut(ofFirstGone, Input(firstGone), kAllXml, nullptr, {},
                       [&](const std::vector<std::string>& warnings, const std::string& output) {
                           EXPECT_EQ(warnings, TEST::ConversionWarnings(withoutCopies.output)) << output;
                       });

    // The same copies in the one run folder of a set that the path builder put in its chip-spot folder, and beside
    // the segments in an MS spectrum's run folder, the set named by that folder: no spectrum, no line.
    const auto none = [](const std::vector<std::string>& warnings, const std::string& output) {
        EXPECT_EQ(warnings, std::vector<std::string>()) << output;
    };
    const fs::path oneRun = dir.Path() / ("one-run" + std::to_string(++m_sets));
    fs::copy(Healthy(tof, Layout::Runs), oneRun, fs::copy_options::recursive);
    fs::remove_all(SpectrumFolder(oneRun, 2, Layout::Runs));
    fs::remove_all(SpectrumFolder(oneRun, 3, Layout::Runs));
    ProgramRun healthy;
    const auto ofOneRun = runs.Convert(Input(oneRun), kAllXml, nullptr, healthy);
    ASSERT_EQ(healthy.exitCode, 0) << healthy.output;
    CopiesIn("S1/0_A1/1/2", {"mpars", "mvtag"})(oneRun, Layout::Runs);
    runs.ExpectLeftOut(ofOneRun, Input(oneRun), kAllXml, nullptr, {}, none);

    const fs::path segments = dir.Path() / ("beside-segments" + std::to_string(++m_sets));
    fs::copy(Healthy(tof, Layout::Drim), segments, fs::copy_options::recursive);
    CopiesIn("S1/0_A1/1/7", {"mpars", "mvtag"})(segments, Layout::Drim);
    const auto byRunFolder = runs.Convert(SpectrumFolder(Healthy(tof, Layout::Drim), 1, Layout::Drim).string(), kCsv,
                                          ExportOf(kCsv), healthy);
    ASSERT_EQ(healthy.exitCode, 0) << healthy.output;
    runs.ExpectLeftOut(byRunFolder, SpectrumFolder(segments, 1, Layout::Drim).string(), kCsv, ExportOf(kCsv), {},
                       none);
}

// The set's type, which chooses the parameter definitions of all its spectra, is told by the first spectrum whose
// marker and parameter files tell it: a first spectrum that lacks them, or whose "mpars" is no file, is left out and
// named, and the others convert under their own numbers, in both layouts (the nested set named by its first
// spectrum's folder too).
TEST_F(DamagedKorinSpectrumTest, AFirstSpectrumThatDoesNotTellItsTypeLeavesTheSetItsType)
{
    const struct {
        const char* name;
        std::vector<std::pair<const char*, Damage>> damages;
        std::string why;
    } rows[] = {
        {"trn and mpars missing", {{"trn", Missing()}, {"mpars", Missing()}},
         "WARNING: Could not load spectrum : {folder} (no trn)"},
        {"mpars missing", {{"mpars", Missing()}}, "WARNING: Could not load spectrum : {folder} (no mpars)"},
        {"mpars a FIFO", {{"mpars", Fifo()}}, kFiles + "{folder}/mpars: not a regular file): not converted"},
    };
    for (const Layout layout : {Layout::SideBySide, Layout::Nested}) {
        for (const auto& row : rows) {
            const fs::path set = dir.Path() / ("first" + std::to_string(++m_sets));
            fs::copy(Healthy(SetKind::Tof, layout), set, fs::copy_options::recursive);
            const std::string folder = SpectrumFolder(set, 1, layout).string();
            for (const auto& [file, damage] : row.damages) {
                damage(SpectrumFolder(set, 1, layout) / file);
            }
            // The set by its folder, and nested by its first spectrum's folder as well (to CSV: -mode 100 would write
            // its documents beside the damaged files).
            std::vector<std::pair<std::string, std::vector<const char*>>> inputs = {{Input(set), {kAllXml}}};
            if (layout == Layout::SideBySide) {
                inputs.front().second.push_back(kCsv);
            } else {
                inputs.push_back({folder + "/", {kCsv}});
            }
            for (const auto& [input, formats] : inputs) {
                for (const char* arguments : formats) {
                    SCOPED_TRACE(std::string(row.name) + ", " + input + ", " + arguments);
                    runs.ExpectLeftOut(Whole(SetKind::Tof, arguments, layout), input, arguments, ExportOf(arguments),
                                       {1}, [&](const std::vector<std::string>& warnings, const std::string& output) {
                                           ExpectNamed(warnings, output, folder, row.why, 1);
                                       });
                }
            }
        }
    }
}

// -multi finds KORIN spectra as -a does: a spectrum folder of a set that lacks its raw data file
// (or holds something else in its place) is named, once, as -a names it, and costs the run nothing; folders that
// hold copies of a spectrum's files elsewhere are no spectra, and no analyses either. Every spectrum that holds its
// raw data file converts.
TEST_F(DamagedKorinSpectrumTest, AMultiRunNamesASpectrumWithoutItsRawDataFileAsASetDoes)
{
    const fs::path root = dir.MakeDir("multi");
    const auto copy = [&](const std::string& name, Layout layout) {
        fs::copy(Healthy(SetKind::Tof, layout), root / name, fs::copy_options::recursive);
        return root / name;
    };
    std::vector<fs::path> sets = {copy("healthy", Layout::SideBySide)};
    for (const CopiesRow& row : CopiesRows()) {
        if (row.layout == Layout::SideBySide) {
            sets.push_back(copy("copies" + std::to_string(sets.size()), row.layout));
            row.copies(sets.back(), row.layout);
        }
    }
    const fs::path missing = copy("missing", Layout::SideBySide);
    fs::remove(SpectrumFolder(missing, 2) / "trn");
    const fs::path fifo = copy("fifo", Layout::SideBySide);
    Fifo()(SpectrumFolder(fifo, 3) / "trn");
    // Nested: the first spectrum's folder, which no analysis holds; the third's, which the analysis of the first one's
    // folder holds and names.
    const fs::path first = copy("first", Layout::Nested);
    fs::remove(SpectrumFolder(first, 1, Layout::Nested) / "trn");
    const fs::path third = copy("third", Layout::Nested);
    fs::remove(SpectrumFolder(third, 3, Layout::Nested) / "trn");

    const ProgramRun run = runs.RunMulti(root.string(), "-mode 0 -raw 1");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const auto unloaded = [](const fs::path& folder, const std::string& what) {
        return "WARNING: Could not load spectrum : " + folder.string() + " (" + what + ")";
    };
    std::vector<std::string> expected = {
        unloaded(SpectrumFolder(missing, 2), "no trn"),
        unloaded(SpectrumFolder(fifo, 3),
                 (SpectrumFolder(fifo, 3) / "trn").string() + " is a FIFO, not a regular file"),
        unloaded(SpectrumFolder(first, 1, Layout::Nested), "no trn"),
        unloaded(SpectrumFolder(third, 3, Layout::Nested), "no trn"),
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(TEST::ConversionWarnings(run.output), expected) << run.output;
    EXPECT_EQ(TEST::CountOf(run.output, "ERROR"), 0u) << run.output;
    EXPECT_EQ(TEST::CountOf(run.output, "error"), 0u) << run.output;
    sets.push_back(missing);
    sets.push_back(fifo);
    for (const fs::path& set : sets) {
        for (int number = 1; number <= 3; ++number) {
            EXPECT_EQ(fs::exists(SpectrumFolder(set, number) / "Analysis.mzXML"),
                      !((set == missing && number == 2) || (set == fifo && number == 3)))
                << set << " " << number;
        }
    }
    // Nothing is written but beside the raw data files.
    std::size_t written = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().filename() == "Analysis.mzXML") {
            ++written;
            EXPECT_TRUE(fs::exists(entry.path().parent_path() / "trn")) << entry.path();
        }
    }
    EXPECT_EQ(written, 3 * sets.size() - 2 + 4);  // of the nested sets, all but the spectrum without its trn
}

/// Runs of the program whose listings fail with EIO, as an error of the storage makes them fail, with the settings
/// stores of the test in a folder of their own: the listing of `unlistable` (its real path) after `after` listings that
/// read it; or with `onlyBelow`, every listing of a folder that is not that one (its real path) or in it.
struct FailingRuns {
    FailingRuns(const fs::path& unlistable, int after)
        : FailingRuns("MAROVEX_TEST_UNLISTABLE='" + unlistable.string() +
                      "' MAROVEX_TEST_UNLISTABLE_AFTER=" + std::to_string(after))
    {
    }
    static FailingRuns OutsideOf(const fs::path& onlyBelow)
    {
        return FailingRuns("MAROVEX_TEST_LISTABLE_BELOW='" + onlyBelow.string() + "'");
    }
    explicit FailingRuns(const std::string& variables)
    {
        own.Write("machine.ini", TEST::kMachineStore);
        const std::string wrapper =
            own.Write("listing-fails", "#!/bin/sh\nLD_PRELOAD='" + std::string(LISTING_FAILURE_SHIM) + "' " + variables +
                                           " exec '" + MAROVEX_EXE + "' \"$@\"\n");
        fs::permissions(wrapper, fs::perms::owner_exec, fs::perm_options::add);
        runs.emplace(own, wrapper);
    }
    TEST::TempDir own;
    std::optional<TEST::SpectrumExtractRuns> runs;
};

// A set named by a spectrum's processed spectrum ("wdat/1/k1") is that spectrum's folder, three levels above the file,
// as a set named by its "trn" is: side by side the spectrum alone, nested the spectra in its folder as well. It converts
// to the same documents, whose -mode 100 documents go into that folder, and nothing outside it is listed (a listing
// outside it fails).
TEST_F(DamagedKorinSpectrumTest, ASetNamedByASpectrumsProcessedSpectrumIsThatSpectrumsFolder)
{
    for (const Layout layout : {Layout::SideBySide, Layout::Nested}) {
        SCOPED_TRACE(layout == Layout::Nested ? "nested" : "side by side");
        const fs::path spectrum = fs::canonical(SpectrumFolder(Healthy(SetKind::Tof, layout), 1, layout));
        const FailingRuns outside = FailingRuns::OutsideOf(spectrum);
        const fs::path k1 = spectrum / "wdat" / "1" / "k1";
        for (const char* arguments : {"-mode 0 -raw 1", kJcamp, kCsv}) {
            SCOPED_TRACE(arguments);
            ProgramRun byTrn;
            const auto expected = outside.runs->Convert((spectrum / "trn").string(), arguments, nullptr, byTrn);
            ASSERT_EQ(byTrn.exitCode, 0) << byTrn.output;
            ProgramRun byK1;
            EXPECT_EQ(outside.runs->Convert(k1.string(), arguments, nullptr, byK1), expected);
            EXPECT_EQ(byK1.exitCode, 0) << byK1.output;
            EXPECT_EQ(TEST::ConversionWarnings(byK1.output), std::vector<std::string>()) << byK1.output;
            EXPECT_EQ(TEST::CountOf(byK1.output, "rror"), 0U) << byK1.output;
        }
        // -mode 100 writes beside the analysis: into the spectrum's folder, named by either file.
        ProgramRun byTrn;
        EXPECT_EQ(outside.runs->Convert((spectrum / "trn").string(), kAllXml, nullptr, byTrn).size(), 3U)
            << byTrn.output;
        const std::map<std::string, std::string> before = TEST::DirectoryListing(spectrum.string());
        const ProgramRun run = outside.runs->Run(k1.string(), kAllXml);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        std::vector<std::string> added;
        for (const auto& [name, bytes] : TEST::DirectoryListing(spectrum.string())) {
            if (before.count(name) == 0) {
                added.push_back(name);
                fs::remove(spectrum / name);
            }
        }
        EXPECT_EQ(added, (std::vector<std::string>{"Analysis.mzData", "Analysis.mzML", "Analysis.mzXML"})) << run.output;
    }
}

// A "k1" is a set's processed spectrum only where it lies in a spectrum's "wdat/1" (names in any letter case). One
// anywhere else (two folders below a folder that also holds another set, in a spectrum's "wdat/2" or "data/1") names
// no set: its run ends in one line that names the file and why, with status 255 and no document, and lists nothing
// above the folder that holds the file (a listing there fails), so the set beside it is neither read nor converted.
// One in "WDAT/1", named "K1", opens its spectrum's folder as the lower-case names do.
TEST_F(DamagedKorinSpectrumTest, AK1ThatLiesNowhereButInASpectrumsWdat1NamesNoSet)
{
    const fs::path shared = dir.MakeDir("k1-shared");
    fs::copy(Healthy(SetKind::Tof), shared / "set", fs::copy_options::recursive);
    const fs::path spectrum = SpectrumFolder(shared / "set", 1);
    const fs::path k1 = spectrum / "wdat" / "1" / "k1";
    const fs::path upper = SpectrumFolder(shared / "set", 2);
    fs::rename(upper / "wdat", upper / "WDAT");
    fs::rename(upper / "WDAT" / "1" / "k1", upper / "WDAT" / "1" / "K1");
    const struct {
        const char* where;
        fs::path file;
        bool opens;
    } cases[] = {
        {"two folders of other names", shared / "x" / "y" / "k1", false},
        {"wdat/2", spectrum / "wdat" / "2" / "k1", false},
        {"data/1", spectrum / "data" / "1" / "k1", false},
        {"WDAT/1, named K1", upper / "WDAT" / "1" / "K1", true},
        {"wdat/1", k1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        if (!fs::exists(c.file)) {
            fs::create_directories(c.file.parent_path());
            fs::copy_file(k1, c.file);
        }
        const fs::path file = fs::canonical(c.file);
        const fs::path folder = c.opens ? file.parent_path().parent_path().parent_path() : file.parent_path();
        const FailingRuns outside = FailingRuns::OutsideOf(folder);
        ProgramRun run;
        const auto documents = outside.runs->Convert(file.string(), kCsv, nullptr, run);
        if (c.opens) {
            ProgramRun byTrn;
            EXPECT_EQ(documents, outside.runs->Convert((folder / "trn").string(), kCsv, nullptr, byTrn));
            EXPECT_EQ(run.exitCode, 0) << run.output;
            EXPECT_EQ(TEST::CountOf(run.output, "rror"), 0U) << run.output;
            continue;
        }
        EXPECT_EQ(run.exitCode, 255) << run.output;
        EXPECT_EQ(run.output, TEST::kErrorLine + "An error has occured while accessing input data. Error ID:  48: " +
                                  file.string() +
                                  " is not an analysis file of a kind this program reads: the k1 of a KORIN file set "
                                  "lies in a spectrum's wdat/1 folder, this one does not\n");
        EXPECT_TRUE(documents.empty());
    }
}

// A folder of the set that cannot be listed while the set is opened (an error of the storage) is never taken for
// one that holds nothing, and ends the conversion in one error line that names it and the system's reason, with exit
// status 255, whichever listing meets it: the folder -a names (looked in for the analysis file it holds), the folder
// of the set's spectra as the program tells which module reads the set, as it tells the set's kind once it is open,
// and as the raw data file to fingerprint is found. No document is written.
TEST_F(DamagedKorinSpectrumTest, AFolderOfTheSetThatCannotBeListedAsItIsOpenedEndsItsConversionNamed)
{
    const fs::path set = dir.Path() / "unlistable-set";
    WriteSet(set, SetKind::Tof);
    const fs::path named = fs::canonical(set);
    const fs::path group = named / "0_A1";
    const struct {
        const char* listing;
        fs::path unlistable;
        int after;
        const char* arguments;
    } cases[] = {
        {"the folder -a names", named, 0, kCsv},
        {"which module reads the set", group, 0, kCsv},
        {"the kind of the set opened", group, 2, kCsv},
        {"the kind of the set opened", group, 2, "-mode 0 -raw 1"},
        {"the raw data file to fingerprint", group, 3, "-mode 0 -raw 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.listing) + ", " + c.arguments);
        const std::string out = dir.MakeDir("unlistable-set-out" + std::to_string(++m_sets));
        const ProgramRun run = FailingRuns(c.unlistable, c.after)
                                   .runs->Run(set.string(), std::string(c.arguments) + " -o '" + out + "/run'");
        EXPECT_EQ(run.exitCode, 255) << run.output;
        EXPECT_EQ(TEST::CountOf(run.output, TEST::kErrorLine + "An error has occured while accessing input data. Error ID:  97: " +
                                                c.unlistable.string() +
                                                " cannot be listed: Input/output error\n"),
                  1u)
            << run.output;
        EXPECT_EQ(TEST::CountOf(run.output, "Error ID:"), 1u) << run.output;
        EXPECT_TRUE(TEST::DirectoryListing(out).empty());
    }
}

// A folder of a spectrum that cannot be listed (an error of the storage) is said as what failed and why, and costs
// what it holds: where the walks that find the set's spectra (as it is opened, and as its raw data file is
// fingerprinted) list it, the set; where only the spectrum's own reading does, after them, that spectrum, left out
// and named, the others converting with their own numbers. It is never taken for a folder that holds nothing.
TEST_F(DamagedKorinSpectrumTest, AFolderThatCannotBeListedIsSaidSoAndCostsWhatItHolds)
{
    const fs::path set = dir.Path() / "unlistable";
    WriteSet(set, SetKind::Tof);
    const fs::path folder = fs::canonical(SpectrumFolder(set, 2));
    for (const fs::path& unlistable : {folder / "wdat" / "1", folder}) {
        SCOPED_TRACE(unlistable.string());
        const std::string named =
            kFiles + unlistable.string() + " cannot be listed: Input/output error): not converted";
        const FailingRuns afterTheWalks(unlistable, 2);
        for (const char* arguments : {kCsv, kJcamp, "-mode 0 -raw 1"}) {
            SCOPED_TRACE(arguments);
            afterTheWalks.runs->ExpectLeftOut(
                Whole(SetKind::Tof, arguments), Input(set), arguments, ExportOf(arguments), {2},
                [&](const std::vector<std::string>& warnings, const std::string& output) {
                    ExpectNamed(warnings, output, folder.string(), named);
                });
        }
        const std::string out = dir.MakeDir("unlistable-out" + std::to_string(++m_sets));
        const ProgramRun run =
            FailingRuns(unlistable, 0).runs->Run(Input(set), std::string(kCsv) + " -o '" + out + "/run'");
        EXPECT_EQ(run.exitCode, 255) << run.output;
        EXPECT_EQ(TEST::CountOf(run.output, "Error ID:  97: " + unlistable.string() +
                                                " cannot be listed: Input/output error"),
                  1u)
            << run.output;
        EXPECT_TRUE(TEST::DirectoryListing(out).empty());
    }
}

// A file that cannot be read, as an ordinary account meets it (root reads every file): its spectrum is left out,
// named with the file and the system's reason.
TEST_F(DamagedKorinSpectrumTest, AFileOfOneSpectrumThatCannotBeReadCostsThatSpectrumAlone)
{
    // The account runs a copy of the program (with the tables beside it) that it can reach wherever the build lies.
    const testsupport::UnprivilegedFolder installed(testsupport::UnprivilegedAccount::Find());
    ASSERT_FALSE(installed.Path().empty());
    const fs::path built = fs::path(MAROVEX_EXE).parent_path();
    const std::string program = installed.Path() + "/marovex";
    fs::copy_file(MAROVEX_EXE, program);
    for (const char* table : {"ZunoVariableTable.xml", "ICRVariableTable.xml"}) {
        fs::copy_file(built / table, fs::path(installed.Path()) / table);
    }
    const testsupport::UnprivilegedRun ran = testsupport::RunUnprivileged([&program] {
        TEST::TempDir own;
        own.Write("machine.ini", TEST::kMachineStore);
        const TEST::SpectrumExtractRuns ownRuns(own, program);
        std::map<SetKind, std::map<std::string, TEST::Extracts>> whole;
        for (const SetKind kind : {SetKind::Tof, SetKind::Drim}) {
            WriteSet(own.Path() / (kind == SetKind::Tof ? "tof" : "drim"), kind);
            ProgramRun run;
            whole[kind] = ownRuns.Convert(Input(own.Path() / (kind == SetKind::Tof ? "tof" : "drim")), kAllXml,
                                          nullptr, run);
            ASSERT_EQ(run.exitCode, 0) << run.output;
        }
        const std::string denied = ": Permission denied): not converted";
        const struct {
            const char* file;
            SetKind set;
            std::string why;
        } rows[] = {
            {"mvtag", SetKind::Tof, kFiles + "{folder}/mvtag cannot be opened: Permission denied): not converted"},
            {"mpars", SetKind::Tof, kFiles + "{folder}/mpars cannot be opened: Permission denied): not converted"},
            {"wdat/1/zpars", SetKind::Tof,
             kFiles + "{folder}/wdat/1/zpars cannot be opened: Permission denied): not converted"},
            {"trn", SetKind::Tof, kFiles + "{folder}/trn" + denied},
            {"drim.xml", SetKind::Drim, " whose calibration file {folder}/drim.xml..."},
        };
        int sets = 0;
        for (const auto& row : rows) {
            SCOPED_TRACE(row.file);
            const fs::path set = own.Path() / ("unreadable" + std::to_string(++sets));
            fs::copy(own.Path() / (row.set == SetKind::Tof ? "tof" : "drim"), set, fs::copy_options::recursive);
            fs::permissions(SpectrumFolder(set, 2) / row.file, fs::perms::none);
            const std::string folder = SpectrumFolder(set, 2).string();
            ownRuns.ExpectLeftOut(whole[row.set], Input(set), kAllXml, nullptr, {2},
                                  [&](const std::vector<std::string>& warnings, const std::string& output) {
                                      ExpectNamed(warnings, output, folder, row.why);
                                  });
        }
    });
    if (ran == testsupport::UnprivilegedRun::NoAccount) {
        GTEST_SKIP() << "no account without privileges to run the conversions as";
    }
}

// A file that a spectrum's parameters name decides for that spectrum alone, also where the rules refuse it: a DRIM
// calibration file of the account's own named by its absolute path outside the set is not read where the "mpars"
// that names it (0664), or the set's folders on the way (0775), are open to the group for writing (what a umask of
// 002 writes), and one inside the set is not read through another account's link. The spectrum is left out and named
// with the file, why, and, where write bits refused it, what others may write, its mode and the mend; the other
// spectra convert in every format as the healthy set's documents hold them.
TEST_F(DamagedKorinSpectrumTest, ANamedFileTheRulesRefuseCostsTheSpectrumThatNamesItAlone)
{
    const std::string outside = " whose calibration file {outside}, which {folder}/mpars names (DRIMCal), lies outside "
                                "the analysis folder and is not read where another account may write it or a folder "
                                "on the way to it (";
    const std::string mend =
        ": remove the group and other write bits on the way, or keep the calibration file inside the set): not "
        "converted";
    const struct {
        const char* name;
        const char* file;
        Damage damage;
        std::string why;  ///< "{set}" and "{outside}" stand for the set's folder and OutsideCalibration
        bool byRoot;      ///< another account's entry: made by root only
    } rows[] = {
        {"named outside by an mpars of mode 0664", "mpars", NamingOutside(OpenToGroup::Mpars),
         outside + "{folder}/mpars has mode 0664" + mend, false},
        {"named outside from folders of mode 0775", "mpars", NamingOutside(OpenToGroup::Folders),
         outside + "{set} has mode 0775, {set}/0_A1 has mode 0775, {folder} has mode 0775" + mend, false},
        {"named inside, another account's link in its place", "drim.xml", TheirLink(),
         " whose calibration file {folder}/drim.xml, which {folder}/mpars names (DRIMCal), is a symbolic link, which "
         "is not followed where it or a folder on the way to it belongs to another account: not converted",
         true},
        // A folder on the way that the set is not made of (another account's link to the spectrum's own folder,
        // which the search for the set's spectra reaches anyway) decides for the spectrum as the file itself does.
        {"named inside, through another account's link to a folder", "mpars",
         [](const fs::path& mpars) {
             Replaced("<drim.xml>", "<cal/drim.xml>")(mpars);
             const fs::path link = mpars.parent_path() / "cal";
             fs::create_directory_symlink(".", link);
             const testsupport::UnprivilegedAccount account = testsupport::UnprivilegedAccount::Find();
             ASSERT_EQ(::lchown(link.c_str(), account.uid, account.gid), 0) << link;
         },
         " whose calibration file {folder}/cal/drim.xml, which {folder}/mpars names (DRIMCal), is not read: "
         "{folder}/cal is a symbolic link, which is not followed where it or a folder on the way to it belongs to "
         "another account: not converted",
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.byRoot && ::geteuid() != 0) {
            continue;
        }
        const fs::path set = Damaged(SetKind::Drim, "refused" + std::to_string(++m_sets), row.file, row.damage);
        const fs::path folder = SpectrumFolder(set, 2);
        const std::string why = WithPath(WithPath(row.why, "{set}", set.string()), "{outside}",
                                         OutsideCalibration(folder).string());
        for (const char* arguments : {kAllXml, kJcamp, kCsv}) {
            SCOPED_TRACE(arguments);
            runs.ExpectLeftOut(Whole(SetKind::Drim, arguments), Input(set), arguments, ExportOf(arguments), {2},
                               [&](const std::vector<std::string>& warnings, const std::string& output) {
                                   ExpectNamed(warnings, output, folder.string(), why);
                               });
        }
    }
}

// Damage to every spectrum leaves nothing to write: every format fails with error 9, whose one line names each
// spectrum, its file and why, and leaves no document. Where no spectrum's files tell its type (which chooses the set's
// parameter definitions), the set has none: every "mpars" that is no file ends the conversion with the line that names
// the first one.
TEST_F(DamagedKorinSpectrumTest, DamageToEverySpectrumOrToWhatTheSetSharesEndsTheConversion)
{
    const fs::path short3 = Damaged(SetKind::Tof, "all-short", "trn", CutTo(50), {1, 2, 3});
    std::string named;
    for (int number = 1; number <= 3; ++number) {
        const std::string folder = SpectrumFolder(short3, number).string();
        named += (number == 1 ? "" : "; ") + folder + ": spectrum " + std::to_string(number) + kFiles + folder +
                 "/trn holds fewer values than its point count (expected 16 | read 8)): not converted";
    }
    for (const char* mode : {"0", "4", "100"}) {
        SCOPED_TRACE(std::string("-mode ") + mode);
        runs.ExpectNothingWritten(short3.string(), std::string("-mode ") + mode + " -raw 1", named);
    }

    const fs::path types = Damaged(SetKind::Tof, "no-type", "mpars", Fifo(), {1, 2, 3});
    const std::string out = dir.MakeDir("no-type-out");
    const ProgramRun run = runs.Run(types.string(), "-mode 0 -raw 1 -o '" + out + "/run'");
    EXPECT_EQ(run.exitCode, 255) << run.output;
    EXPECT_EQ(TEST::CountOf(run.output, "Error ID:  98: CKOrinUtil::ReadSingleParameter: not a regular file (file: " +
                                            (SpectrumFolder(types, 1) / "mpars").string() + ")"),
              1u)
        << run.output;
    EXPECT_TRUE(TEST::DirectoryListing(out).empty());
}

// The set's description (its operator, acquisition software and date) is the first spectrum's as far as its parameter
// files read: where the first spectrum's "mpars" is cut short, that spectrum is left out and named, and every document
// describes the set as the healthy set's do, from the first spectrum that reads.
TEST_F(DamagedKorinSpectrumTest, AFirstSpectrumWhoseParametersDoNotReadLeavesTheSetItsDescription)
{
    const fs::path healthy = dir.Path() / "described";
    WriteSet(healthy, SetKind::Tof,
             {{"OpId", "<Ada Lovelace>"}, {"JQVer", "<korinAcq 4.2.1>"}, {"AQ_DATE", "<2021-03-04T05:06:07>"}});
    const fs::path damaged = dir.Path() / "described-cut";
    fs::copy(healthy, damaged, fs::copy_options::recursive);
    CutTo(45)(SpectrumFolder(damaged, 1) / "mpars");

    ProgramRun run;
    std::map<std::string, std::string> described;
    const auto whole = runs.Convert(Input(healthy), kAllXml, nullptr, run, &described);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::map<std::string, std::string> texts;
    const auto converted = runs.Convert(Input(damaged), kAllXml, nullptr, run, &texts);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const std::string folder = SpectrumFolder(damaged, 1).string();
    EXPECT_EQ(TEST::ConversionWarnings(run.output),
              std::vector<std::string>{"WARNING: " + folder + ": spectrum 1" + kFiles + folder +
                                       "/mpars holds no parameter record or no end record): not converted"})
        << run.output;
    ASSERT_EQ(converted.size(), 3u) << run.output;
    for (const auto& [format, extracts] : converted) {
        EXPECT_EQ(extracts, TEST::Without(whole.at(format), 1)) << format;
    }
    const struct {
        const char* format;
        const char* from;
        const char* to;
        const char* holding;
    } descriptions[] = {
        {"mzXML", "<software type=\"acquisition\"", "/>", "name=\"korinAcq\" version=\"4.2.1\""},
        {"mzData", "<fileType>", "</fileType>", "korinAcq 4.2.1"},
        {"mzData", "<contact>", "</contact>", "Ada Lovelace"},
        {"mzML", "<software id=\"instrumentSoftware\"", "</software>", "korinAcq"},
        {"mzML", "<contact>", "</contact>", "Ada Lovelace"},
        {"mzML", "startTimeStamp=", ">", "2021-03-04T05:06:07"},
    };
    for (const auto& d : descriptions) {
        SCOPED_TRACE(std::string(d.format) + " " + d.from);
        const auto part = [&](const std::string& text) {
            const std::size_t from = text.find(d.from);
            return from == std::string::npos ? std::string() : text.substr(from, text.find(d.to, from) - from);
        };
        const std::string expected = part(described.at(d.format));
        EXPECT_NE(expected.find(d.holding), std::string::npos) << expected;
        EXPECT_EQ(part(texts.at(d.format)), expected);
    }
}

// The folders held for the files in them count among the descriptors the readers use, and take no more of them
// than the limit leaves: a set in folders its group may write in, whose spectrum folders are then held, converts in
// every mode under a tight descriptor limit, as a set in folders open to no other account does.
TEST_F(DamagedKorinSpectrumTest, ASetInGroupWritableFoldersConvertsUnderATightDescriptorLimit)
{
    const fs::path closed = dir.Path() / "closed";
    WriteSet(closed, SetKind::Tof);
    const fs::path group = dir.Path() / "group";
    fs::copy(closed, group, fs::copy_options::recursive);
    fs::permissions(group, fs::perms::group_write, fs::perm_options::add);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(group)) {
        if (entry.is_directory()) {
            fs::permissions(entry.path(), fs::perms::group_write, fs::perm_options::add);
        }
    }
    const std::string limited = "MAROVEX_REGISTRY_USER='" + dir.File("user.ini") + "' MAROVEX_REGISTRY_MACHINE='" +
                                dir.File("machine.ini") + "' sh -c 'ulimit -n 16 && exec \"$0\" \"$@\"'";
    int runs = 0;
    for (const fs::path& set : {closed, group}) {
        for (const char* mode : {"0", "4", "100"}) {
            SCOPED_TRACE(set.filename().string() + ", -mode " + mode);
            const std::string out = dir.MakeDir("limited" + std::to_string(++runs));
            const ProgramRun run = TEST::RunExecutable(
                limited, "-a '" + Input(set) + "' -o '" + out + "/run' -mode " + mode + " -raw 1 -log error",
                kTimeLimitSeconds);
            EXPECT_EQ(run.exitCode, 0) << run.output;
            EXPECT_EQ(run.output, "");
        }
    }
}

}  // namespace damaged_korin_spectrum_test
}  // namespace KVRA::MRV

#endif
