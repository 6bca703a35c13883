// The small input files of a spectrum directory (parameter files, the spectrum-type marker and the calibration
// files a spectrum names): a FIFO or device in their place and files far larger than any real one are refused with
// an error naming them, and a spectrum reads each of its files once.

#include "KorinTestSupport.h"

#include "qadodef/ParameterValueCollection.h"
#include "qadodef/QADOException.h"
#include "qadokorin/KorinCompatibility.h"
#include "qadokorin/KorinInputsCache.h"
#include "qadokorin/KorinReadAnalysis.h"
#include "qadokorin/KorinReadSpectrum.h"
#include "qadokorin/KorinUtil.h"
#include "qadotesting/RecordingTransformatorFactory.h"
#include "testsupport/KorinFileSet.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace KVRA::QADO::KORIN {
namespace korin_input_tests {

using testsupport::KorinSpectrumDirectory;
using Records = std::vector<std::pair<std::string, std::string>>;

/// A complete TOF spectrum whose type is found only after every type parameter was looked for.
KorinSpectrumDirectory& WriteSpectrum(KorinSpectrumDirectory& dir)
{
    return dir.Marker("TOF")
        .Mpars({{"DRIMON", "no"}, {"TD", "2"}, {"BYTORDA", "0"}, {"NC", "0"}, {"DELAY", "10"}, {"DW", "2"},
                {"ML1", "5"}, {"ML2", "6"}, {"ML3", "7"}})
        .Zpars({{"SI", "2"}, {"BYTORDP", "0"}})
        .Trn({1, 0, 0, 0, 2, 0, 0, 0})
        .K1({1, 0, 0, 0, 2, 0, 0, 0});
}

/// Counts, by file name, the opens of the module's small inputs while it lives.
class OpenCounter {
public:
    OpenCounter()
    {
        SetInputOpenObserver([this](const std::string& path) { ++m_opens[std::filesystem::path(path).filename().string()]; });
    }
    ~OpenCounter() { SetInputOpenObserver({}); }
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    std::map<std::string, int> Take() { return std::exchange(m_opens, {}); }

private:
    std::map<std::string, int> m_opens;
};

struct Refusal {
    std::function<void()> read;
    std::string path;
    int code;
    std::string message;
};

void ExpectRefused(const Refusal& refusal)
{
    SCOPED_TRACE(refusal.message);
    try {
        refusal.read();
        ADD_FAILURE() << "read without error";
    } catch (const CQADOFileException& e) {
        EXPECT_EQ(e.GetCode(), refusal.code);
        EXPECT_EQ(e.GetFileName(), refusal.path);
        EXPECT_EQ(e.GetMessage(), refusal.message);
    }
}

class KorinInputFilesTest : public ::testing::Test {
protected:
    void SetUp() override { m_factory = TESTING::InstallRecordingTransformatorFactory(); }

    testsupport::TempDir m_root;
    std::shared_ptr<TESTING::RecordingTransformatorFactory> m_factory;
};

TEST_F(KorinInputFilesTest, AFifoOrDeviceInPlaceOfAnInputIsRefusedAtOnce)
{
    KorinSpectrumDirectory dir(m_root.Path() / "1");
    WriteSpectrum(dir);
    const std::string fifo = m_root.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string device = m_root.File("device");
    std::filesystem::create_symlink("/dev/zero", device);
    std::string text;
    ParameterMap map;
    for (const std::string& path : {fifo, device}) {
        SCOPED_TRACE(path);
        ExpectRefused({[&] { CKOrinUtil::ReadFirstLine(text, path); }, path, 98,
                       "CKOrinUtil::ReadFirstLine: not a regular file"});
        ExpectRefused({[&] { CKOrinUtil::ReadSingleParameter(text, "TD", path); }, path, 98,
                       "CKOrinUtil::ReadSingleParameter: not a regular file"});
        ExpectRefused(
            {[&] { CKOrinUtil::ReadParameter(map, path); }, path, 98, "CKOrinUtil::ReadParameter: not a regular file"});
    }

    // In a spectrum directory: the type detection names the file itself.
    const std::string mpars = (dir.Path() / "mpars").string();
    std::filesystem::remove(mpars);
    ASSERT_EQ(::mkfifo(mpars.c_str(), 0600), 0);
    ExpectRefused({[&] { CKOrinUtil::DetectAnalysisType(dir.PathText()); }, mpars, 98,
                   "CKOrinUtil::ReadSingleParameter: not a regular file"});
}

TEST_F(KorinInputFilesTest, FilesLargerThanTheirBoundAreRefusedBeforeAnythingIsRead)
{
    // Sparse files: a 2 GB marker and a 100 MB parameter file cost no disk space and no memory.
    KorinSpectrumDirectory dir(m_root.Path() / "1");
    WriteSpectrum(dir);
    const std::filesystem::path mvtag = dir.Path() / "mvtag";
    std::filesystem::resize_file(mvtag, 2ULL * 1024 * 1024 * 1024);
    std::string text;
    ExpectRefused({[&] { CKOrinUtil::DetectAnalysisType(dir.PathText()); }, mvtag.string(), 126,
                   "CKOrinUtil::ReadFirstLine: larger than 1024 bytes"});

    WriteSpectrum(dir);
    const std::filesystem::path mpars = dir.Path() / "mpars";
    std::filesystem::resize_file(mpars, 100ULL * 1024 * 1024);
    ParameterMap map;
    const std::string bound = "larger than " + std::to_string(kMaxParameterFileBytes) + " bytes";
    ExpectRefused({[&] { CKOrinUtil::DetectAnalysisType(dir.PathText()); }, mpars.string(), 126,
                   "CKOrinUtil::ReadSingleParameter: " + bound});
    ExpectRefused({[&] { CKOrinUtil::ReadParameter(map, mpars.string()); }, mpars.string(), 126,
                   "CKOrinUtil::ReadParameter: " + bound});
    EXPECT_TRUE(map.empty());

    // A marker and a parameter file just at their bounds still read.
    WriteSpectrum(dir).WriteText("mvtag", "TOF\n" + std::string(kMaxMarkerFileBytes - 5, ' '));
    ASSERT_EQ(std::filesystem::file_size(mvtag), kMaxMarkerFileBytes);
    EXPECT_EQ(CKOrinUtil::DetectAnalysisType(dir.PathText()), kAnalysisTypeMS);
    std::filesystem::resize_file(mpars, kMaxParameterFileBytes);
    EXPECT_NO_THROW(CKOrinUtil::ReadParameter(map, mpars.string()));
}

TEST_F(KorinInputFilesTest, CalibrationFilesNamedByASpectrumAreBounded)
{
    // The two kinds of file a "DRIMCal" parameter names, each 2 GB (sparse): refused before anything is read.
    const std::string psd = m_root.File("calibration.psd");
    const std::string xml = m_root.File("calibration.xml");
    for (const std::string& path : {psd, xml}) {
        m_root.Write(std::filesystem::path(path).filename().string(), "");
        std::filesystem::resize_file(path, 2ULL * 1024 * 1024 * 1024);
    }
    const std::string bound = ": larger than " + std::to_string(kMaxCalibrationFileBytes) + " bytes";
    std::vector<double> coefficients;
    std::vector<double> ocp;
    double parent = 0.0;
    ExpectRefused({[&] { CKOrinUtil::ReadPSDCalibFile(coefficients, psd, 20000.0, 15000.0); }, psd, 126,
                   "CKOrinUtil::ReadPSDCalibFile" + bound});
    ExpectRefused({[&] { CKOrinUtil::ReadDRIMCalibXML(coefficients, ocp, parent, 20000.0, xml); }, xml, 126,
                   "CKOrinUtil::ReadDRIMCalibXML" + bound});
    EXPECT_TRUE(coefficients.empty());

    // One just at the bound still reads.
    m_root.Write("calibration.psd", "PSD 20000\n3 1 2 3 0.5 7 15000\n");
    std::filesystem::resize_file(psd, kMaxCalibrationFileBytes);
    EXPECT_TRUE(CKOrinUtil::ReadPSDCalibFile(coefficients, psd, 20000.0, 15000.0));
    EXPECT_EQ(coefficients, (std::vector<double>{1.0, 2.0, 3.0}));
}

TEST_F(KorinInputFilesTest, ACalibrationFileThatCannotBeOpenedForWantOfDescriptorsIsNoFaultOfTheFile)
{
    // The process's descriptors used up: the open fails with EMFILE, which ends the conversion (the error raises)
    // instead of costing the spectrum as a file that does not read would.
    const std::string xml = m_root.Write("drim.xml", testsupport::DrimCalibrationDocument());
    EXPECT_EQ(CKOrinUtil::ReadNamedFile(xml).problem, "");
    rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const int lowest = ::dup(0);
    ASSERT_GE(lowest, 0);
    ::close(lowest);
    rlimit tight = limit;
    tight.rlim_cur = static_cast<rlim_t>(lowest);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    NamedFileRead read;
    std::string message;
    try {
        read = CKOrinUtil::ReadNamedFile(xml);
    } catch (const CQADOFileException& e) {
        message = e.GetMessage();
        EXPECT_EQ(e.GetCode(), 98);
        EXPECT_EQ(e.GetFileName(), xml);
        EXPECT_EQ(e.GetSystemError(), EMFILE);  // what tells the making of the spectrum that the machine ran short
    }
    ::setrlimit(RLIMIT_NOFILE, &limit);
    EXPECT_EQ(message, "CKOrinUtil::ReadNamedFile: " + xml + " cannot be opened: Too many open files");
    EXPECT_EQ(read.problem, "");
}

TEST_F(KorinInputFilesTest, ListingAndReadingASpectrumOpenEachFileOnce)
{
    KorinSpectrumDirectory dir(m_root.Path() / "1");
    WriteSpectrum(dir);
    OpenCounter opens;

    // The type is known after every type parameter of "mpars" and "zpars" was looked for.
    const auto reader = CKorinReadAcquisitionData::Create(dir.PathText());
    const std::map<std::string, int> once = {{"mpars", 1}, {"mvtag", 1}, {"zpars", 1}};
    EXPECT_EQ(opens.Take(), once);

    // Describing the tree, listing its spectra again and again, reading a spectrum (made anew once nobody holds
    // it) and mapping GUIDs read what the opening read.
    const auto meta = reader->GetMetaInfo();
    std::string text;
    meta->GetOperatorName(text);
    meta->GetAcquisitionSoftware(text);
    meta->GetInstrumentType(text);
    for (int round = 0; round < 3; ++round) {
        READ::SpectrumList spectra;
        ASSERT_EQ(reader->GetSpectra(spectra), Available::Yes);
        ASSERT_EQ(spectra.size(), 1u);
        const auto parameters = spectra.front()->GetSpectrumParameter();
        ASSERT_NE(parameters, nullptr);
        ParameterValuesReal64 values;
        parameters->GetParameterValues(values);
        spectra.front()->GetSpectrumRawData();
    }
    READ::SpectrumGuidMap byGuid;
    EXPECT_EQ(reader->GetSpectrumByGuid(byGuid), Available::Yes);
    EXPECT_EQ(opens.Take(), (std::map<std::string, int>{}));

    // A reader of its own reads the files again.
    READ::SpectrumList spectra;
    CKorinReadAcquisitionData::Create(dir.PathText())->GetSpectra(spectra);
    EXPECT_EQ(opens.Take(), once);
}

TEST_F(KorinInputFilesTest, ASpectrumMadeAgainFromWhatTheTreeKeptAnswersAsItsFiles)
{
    // A tree that keeps the texts of no directory but the one in use keeps what each spectrum was made of: made
    // again after its files were let go, a spectrum reads none of them and answers as the first one did; only the
    // parameter values, which need the texts, read them again.
    std::vector<std::string> directories;
    for (const char* name : {"1", "2"}) {
        KorinSpectrumDirectory dir(m_root.Path() / name);
        WriteSpectrum(dir);
        dir.Mpars({{"SPType", "1"}, {"TD", "2"}, {"BYTORDA", "0"}, {"NC", "1"}, {"DELAY", "10"}, {"DW", "2"},
                   {"ML1", "5"}, {"ML2", "6"}, {"ML3", "7"}, {"POLARI", "1"}, {"Parent", "1234.5"}, {"AQOP_m", "1"},
                   {"ID_raw", "{6B29FC40-CA47-1067-B31D-00DD010662DA}"}});
        directories.push_back(dir.PathText());
    }
    struct Answers {
        Available polarityStatus;
        std::int32_t polarity = 0;
        std::vector<double> parents;
        std::int32_t acquisitionMode = 0;
        CGuid guid;
        std::vector<double> masses;
        std::vector<double> intensities;
        ParameterValuesReal64 values;

        bool operator==(const Answers& other) const
        {
            return polarityStatus == other.polarityStatus && polarity == other.polarity && parents == other.parents &&
                   acquisitionMode == other.acquisitionMode && guid == other.guid && masses == other.masses &&
                   intensities == other.intensities && values.size() == other.values.size();
        }
    };
    const auto ask = [](const READ::IMSSpectrumPtr& spectrum, bool withValues) {
        Answers answers;
        const auto parameters = spectrum->GetSpectrumParameter();
        answers.polarityStatus = parameters->GetPolarity(answers.polarity);
        parameters->GetParentMasses(answers.parents);
        parameters->GetAcquisitionMode(answers.acquisitionMode);
        const auto data = spectrum->GetSpectrumRawData();
        data->GetMasses(answers.masses);
        data->GetIntensities(answers.intensities);
        if (withValues) {
            parameters->GetSpectrumGuid(answers.guid);
            parameters->GetParameterValues(answers.values);
        }
        return answers;
    };

    SetTreeFilesBound(0);
    const auto reader = CKorinReadAcquisitionData::Create(m_root.Path().string());
    SetTreeFilesBound(KorinInputsCache::kDefaultBound);
    READ::SpectrumList spectra;
    ASSERT_EQ(reader->GetSpectra(spectra), Available::Yes);
    ASSERT_EQ(spectra.size(), 2u);
    OpenCounter opens;
    const Answers first = ask(spectra[0], true);
    EXPECT_EQ(first.polarityStatus, Available::Yes);
    EXPECT_EQ(first.polarity, 0);
    EXPECT_EQ(first.parents, std::vector<double>{1234.5});
    EXPECT_EQ(first.guid, CGuid("6B29FC40-CA47-1067-B31D-00DD010662DA"));
    EXPECT_EQ(first.intensities, (std::vector<double>{2.0, 4.0}));
    EXPECT_FALSE(first.values.empty());
    ask(spectra[1], false);
    EXPECT_EQ(opens.Take(), (std::map<std::string, int>{{"mpars", 2}, {"mvtag", 2}, {"trn", 2}, {"zpars", 2}}));

    // Both spectra were let go, and the first directory's texts with them.
    Answers again = ask(spectra[0], false);
    EXPECT_EQ(opens.Take(), (std::map<std::string, int>{{"trn", 1}}));
    again.guid = first.guid;
    again.values = first.values;
    EXPECT_TRUE(again == first);
    again = ask(spectra[0], true);
    EXPECT_EQ(opens.Take(), (std::map<std::string, int>{{"mpars", 1}, {"trn", 1}, {"zpars", 1}}));
    EXPECT_TRUE(again == first);
}

TEST_F(KorinInputFilesTest, ASpectrumMadeAgainFromWhatTheTreeKeptNamesTheFileOfAWrongValue)
{
    // A value that reading the data takes and that is missing or no number (or a point count below one) leaves the
    // spectrum out where it is made, named with the parameter file that holds the value and what it holds; the
    // spectrum hands out no data to fail later.
    struct Case {
        const char* name;
        Records mpars;  ///< changes to the acquisition parameters; an empty value leaves the parameter out
        Records zpars;  ///< records added to the processing parameters
        int code;
        std::string file;  ///< below the spectrum directory
        std::string said;
    };
    const std::vector<Case> cases{
        {"byte-order", {{"BYTORDA", "big"}}, {}, 17, "mpars",
         "holds the byte order BYTORDA= big, which is no whole number"},
        {"count-no-number", {{"TD", "inf"}}, {}, 17, "mpars", "holds the point count TD= inf, which is no whole number"},
        {"no-points", {{"TD", "-1"}}, {}, 288, "mpars",
         "holds the point count TD= -1: a spectrum needs at least one point"},
        {"no-exponent", {{"NC", ""}}, {}, 17, "mpars", "holds no scaling exponent NC"},
        {"exponent-of-zpars", {{"NC", ""}}, {{"NC", "x"}}, 17, "wdat/1/zpars",
         "holds the scaling exponent NC= x, which is no whole number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path root = m_root.Path() / c.name;
        KorinSpectrumDirectory dir(root / "1");
        WriteSpectrum(dir);
        Records mpars{{"DRIMON", "no"}, {"TD", "2"}, {"BYTORDA", "0"}, {"NC", "1"}, {"DELAY", "10"},
                      {"DW", "2"},       {"ML1", "5"}, {"ML2", "6"},      {"ML3", "7"}};
        for (const auto& change : c.mpars) {
            const auto found = std::find_if(mpars.begin(), mpars.end(),
                                            [&](const auto& record) { return record.first == change.first; });
            ASSERT_NE(found, mpars.end());
            if (change.second.empty()) {
                mpars.erase(found);
            } else {
                found->second = change.second;
            }
        }
        dir.Mpars(mpars);
        Records zpars{{"SI", "2"}, {"BYTORDP", "0"}};
        zpars.insert(zpars.end(), c.zpars.begin(), c.zpars.end());
        dir.Zpars(zpars);

        SetTreeFilesBound(0);
        const auto reader = CKorinReadAcquisitionData::Create(root.string());
        SetTreeFilesBound(KorinInputsCache::kDefaultBound);
        READ::SpectrumList spectra;
        ASSERT_EQ(reader->GetSpectra(spectra), Available::Yes);
        ASSERT_EQ(spectra.size(), 1u);
        const auto expectNamed = [&] {
            std::vector<READ::LeftOutSpectra> reasons;
            ASSERT_EQ(reader->GetLeftOutSpectraByReason(reasons), Available::Yes);
            ASSERT_EQ(reasons.size(), 1u);
            EXPECT_EQ(reasons.front().file, dir.PathText());
            EXPECT_EQ(reasons.front().why, " whose files do not read as a spectrum (" + dir.PathText() + "/" + c.file +
                                               " " + c.said + "): not converted");
            EXPECT_EQ(reasons.front().positions, std::vector<std::uint32_t>{0});
        };
        EXPECT_EQ(spectra[0]->GetSpectrumRawData(), nullptr);
        expectNamed();

        // Asked for again, after the tree let its texts go, the spectrum is left out for the same reason, and nothing
        // is read for it.
        OpenCounter opens;
        EXPECT_EQ(spectra[0]->GetSpectrumParameter(), nullptr);
        EXPECT_EQ(spectra[0]->GetSpectrumRawData(), nullptr);
        EXPECT_EQ(opens.Take(), (std::map<std::string, int>{}));
        expectNamed();
    }
}

TEST_F(KorinInputFilesTest, TheTreeKeepsTheFilesOfEarlierDirectoriesUpToItsBound)
{
    std::vector<std::string> directories;
    for (const char* name : {"1", "2", "3"}) {
        KorinSpectrumDirectory dir(m_root.Path() / name);
        WriteSpectrum(dir);
        directories.push_back(dir.PathText());
    }
    const auto readAll = [&](KorinInputsCache& cache) {
        for (const std::string& directory : directories) {
            std::string value;
            cache.Inputs(directory)->ReadSingleParameter(value, "TD", CKOrinUtil::GetMParsPath(directory));
            EXPECT_EQ(value, " 2 ");
        }
    };
    OpenCounter opens;
    KorinInputsCache generous;
    readAll(generous);
    readAll(generous);
    EXPECT_EQ(opens.Take(), (std::map<std::string, int>{{"mpars", 3}}));

    // Without room for earlier directories only the directory in use keeps its files, however large they are.
    KorinInputsCache none(0);
    readAll(none);
    readAll(none);
    EXPECT_EQ(opens.Take(), (std::map<std::string, int>{{"mpars", 6}}));
    const std::string first = directories.front();
    const auto inputs = none.Inputs(first);
    std::string value;
    inputs->ReadSingleParameter(value, "TD", CKOrinUtil::GetMParsPath(first));
    inputs->ReadSingleParameter(value, "DW", CKOrinUtil::GetMParsPath(first));
    EXPECT_EQ(none.AnalysisType(first), kAnalysisTypeMS);
    EXPECT_EQ(opens.Take(), (std::map<std::string, int>{{"mpars", 1}, {"mvtag", 1}, {"zpars", 1}}));

    // The type of a directory is kept once detected, also when its files are not.
    readAll(none);
    opens.Take();
    EXPECT_EQ(none.AnalysisType(first), kAnalysisTypeMS);
    EXPECT_EQ(opens.Take(), (std::map<std::string, int>{}));
}

/// Writes `count` spectrum directories ("1", "2", ...) below `root` whose "mpars" hold a long comment (`bytes` of
/// it) and differ in their "ID_raw"; where `sameLines` is false, directory n holds n records more than the first.
void WriteSpectra(const std::filesystem::path& root, int count, std::size_t bytes, bool sameLines)
{
    for (int n = 1; n <= count; ++n) {
        KorinSpectrumDirectory dir(root / std::to_string(n));
        WriteSpectrum(dir);
        Records mpars{{"DRIMON", "no"}, {"TD", "2"},  {"BYTORDA", "0"}, {"NC", "0"},
                      {"DELAY", "10"},  {"DW", "2"},  {"ML1", "5"},     {"ML2", "6"},
                      {"ML3", "7"},     {"COMMENT", "<" + std::string(bytes, 'c') + ">"},
                      {"ID_raw", "<6B29FC40-CA47-1067-B31D-00DD0106620" + std::to_string(n % 10) + ">"}};
        for (int extra = 1; !sameLines && extra < n; ++extra) {
            mpars.emplace_back("EXTRA" + std::to_string(extra), std::to_string(extra));
        }
        dir.Mpars(mpars);
    }
}

/// Opens the tree below `root` with the bound `bound`, lists its spectra and makes each in turn, as a conversion
/// does; the opens of "mpars" by spectrum directory name.
std::map<std::string, int> ListAndMakeEach(const std::filesystem::path& root, std::size_t bound)
{
    std::map<std::string, int> opens;
    SetInputOpenObserver([&](const std::string& path) {
        const std::filesystem::path file(path);
        if (file.filename() == "mpars") {
            ++opens[file.parent_path().filename().string()];
        }
    });
    SetTreeFilesBound(bound);
    const auto reader = CKorinReadAcquisitionData::Create(root.string());
    SetTreeFilesBound(KorinInputsCache::kDefaultBound);
    READ::SpectrumList spectra;
    EXPECT_EQ(reader->GetSpectra(spectra), Available::Yes);
    for (const READ::IMSSpectrumPtr& spectrum : spectra) {
        EXPECT_NE(spectrum->GetSpectrumRawData(), nullptr);
    }
    SetInputOpenObserver({});
    return opens;
}

TEST_F(KorinInputFilesTest, ListingATreeAndMakingItsSpectraReadEachParameterFileOnceWhereTheFilesSayMuchTheSame)
{
    // Eight spectra of some kilobytes of acquisition parameters each, too many to keep whole in the bound, that
    // differ in one line: kept as that line, every file is still there when its spectrum is made. The bound leaves
    // room for the names of the files kept, however long the path of the tree's folder.
    WriteSpectra(m_root.Path(), 8, 8000, true);
    std::map<std::string, int> once;
    for (int n = 1; n <= 8; ++n) {
        once[std::to_string(n)] = 1;
    }
    EXPECT_EQ(ListAndMakeEach(m_root.Path(), 32 * 1024 + 32 * m_root.Path().string().size()), once);
}

TEST_F(KorinInputFilesTest, ATreeWhoseFilesDoNotFitKeepsThoseOfItsEarliestDirectories)
{
    // Each directory's parameters differ from the first's in their number of lines, so they are kept whole: the first
    // (kept as the text the others are compared with) and the second fit in the bound, the third not. The spectra are
    // made in the order listed: the earliest find their files; each later one reads its file again.
    WriteSpectra(m_root.Path(), 5, 20000, false);
    EXPECT_EQ(ListAndMakeEach(m_root.Path(), 50000),
              (std::map<std::string, int>{{"1", 1}, {"2", 1}, {"3", 2}, {"4", 2}, {"5", 2}}));
}

TEST_F(KorinInputFilesTest, AFileKeptAsTheLinesItDiffersInReadsAsItsWholeText)
{
    // The first file of a name is the text the others are compared with, line by line (a line ends behind its LF,
    // the last one at the end of the text).
    const std::string first = "##TITLE= a\n##$A= 1 \n##$B= (0..1) \n2 3 \n##$C= <x> \n##END=";
    struct Case {
        const char* name;
        std::string text;
        bool asDifferences;
    };
    const std::vector<Case> cases{
        {"same", first, true},
        {"first-line", "##TITLE= other\n##$A= 1 \n##$B= (0..1) \n2 3 \n##$C= <x> \n##END=", true},
        {"inner-line", "##TITLE= a\n##$A= 1 \n##$B= (0..1) \n2 4 \n##$C= <x> \n##END=", true},
        {"last-line", "##TITLE= a\n##$A= 1 \n##$B= (0..1) \n2 3 \n##$C= <x> \n##END= ", true},
        {"line-end-at-the-end", first + "\n", false},
        {"more-lines", "##TITLE= a\n##$A= 1 \n##$B= (0..1) \n2 3 \n##$C= <x> \n##$D= 4 \n##END=", false},
        {"fewer-lines", "##TITLE= a\n##$A= 1 \n##$C= <x> \n##END=", false},
        {"half-differs", "##TITLE= b\n##$A= 2 \n##$B= (0..1) \n5 6 \n##$C= <y> \n##END=", false},
    };
    const auto write = [&](const std::string& directory, const std::string& text) {
        KorinSpectrumDirectory(m_root.Path() / directory, "\n").WriteText("mpars", text);
        return (m_root.Path() / directory / "mpars").string();
    };
    KorinSpectrumInputs::TextBases bases;
    KorinSpectrumInputs firstInputs;
    std::string value;
    const std::string firstPath = write("first", first);
    firstInputs.FindParameter(value, "A", firstPath);
    EXPECT_GT(firstInputs.KeepAsDifferences(bases, first.size()), 0u);
    ASSERT_EQ(bases.count("mpars"), 1u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.name, c.text);
        KorinSpectrumInputs inputs;
        inputs.FindParameter(value, "A", path);
        const std::size_t whole = inputs.Footprint();
        EXPECT_EQ(inputs.KeepAsDifferences(bases, first.size()), 0u);
        EXPECT_EQ(inputs.Footprint() < whole, c.asDifferences);

        OpenCounter opens;
        ParameterMap kept;
        ASSERT_TRUE(inputs.ReadParameter(kept, path));
        EXPECT_EQ(opens.Take(), (std::map<std::string, int>{}));
        ParameterMap read;
        ASSERT_TRUE(KorinParameterFiles::ReadParameter(read, path));
        EXPECT_EQ(kept, read);
    }
    // The first text too, and a text whose name has no base (and no room for one) stays whole.
    ParameterMap kept;
    ASSERT_TRUE(firstInputs.ReadParameter(kept, firstPath));
    EXPECT_EQ(kept.at("B"), " (0..1) \n2 3 ");
    KorinSpectrumInputs other;
    const std::string zpars = (KorinSpectrumDirectory(m_root.Path() / "z", "\n").WriteText("zpars", first).Path() /
                               "zpars").string();
    other.FindParameter(value, "A", zpars);
    const std::size_t whole = other.Footprint();
    EXPECT_EQ(other.KeepAsDifferences(bases, first.size() - 1), 0u);
    EXPECT_EQ(other.Footprint(), whole);
    EXPECT_EQ(bases.count("zpars"), 0u);
}

TEST_F(KorinInputFilesTest, EveryLoadedValueKnowsTheLastFileThatWroteIt)
{
    // What a value says is judged by the file it came from, as that file was read: the last file read that holds it
    // ("mpars" over "zpars" for an acquired spectrum, "zpars" over "mpars" for a processed one, whose masses ML1 to
    // ML3 stay those of "mpars"; "TILT" of an ICR spectrum from "zpar" where that file sets it), with the owner and
    // type its descriptor showed. A value no file gave (the buffer type, from the path) names none.
    KorinSpectrumDirectory dir(m_root.Path() / "1");
    WriteSpectrum(dir)
        .Mpars({{"TD", "2"}, {"ML1", "5"}, {"SHARED", "m"}, {"ONLYM", "1"}})
        .Zpars({{"SI", "2"}, {"ML1", "50"}, {"SHARED", "z"}, {"ONLYZ", "1"}})
        .WriteText("wdat/1/zpar", testsupport::KorinParameterText({{"TILT", "YES"}}));
    const std::string mpars = dir.PathText() + "/mpars";
    const std::string zpars = dir.PathText() + "/wdat/1/zpars";
    const std::string zpar = dir.PathText() + "/wdat/1/zpar";
    struct Case {
        int kind;
        bool icr;
        std::map<std::string, std::string> files;  ///< key -> the file its value came from ("": none)
    };
    const std::vector<Case> cases{
        {kSpectrumKindAcquired, false,
         {{"SHARED", mpars}, {"ML1", mpars}, {"ONLYM", mpars}, {"ONLYZ", zpars}, {"SI", zpars}, {"BufType", ""},
          {"TILT", ""}, {"MISSING", ""}}},
        {kSpectrumKindAcquired, true, {{"SHARED", mpars}, {"TILT", zpar}}},
        {kSpectrumKindProcessed, false,
         {{"SHARED", zpars}, {"ML1", mpars}, {"ONLYM", mpars}, {"ONLYZ", zpars}, {"TD", mpars}, {"BufType", ""}}},
        {kSpectrumKindProcessed, true, {{"SHARED", zpars}, {"ML1", mpars}, {"TILT", zpar}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + (c.icr ? " ICR" : ""));
        KorinSpectrumInputs inputs;
        const auto loaded = LoadSpectrumParameters(CKorinWriteSpectrum(dir.PathText(), c.kind, c.icr), inputs);
        EXPECT_EQ(loaded->map.at("ML1"), " 5 ");  // a processed spectrum's masses are those of "mpars"
        for (const auto& [key, file] : c.files) {
            SCOPED_TRACE(key);
            const ParameterFileRead* source = loaded->sources.Of(key);
            ASSERT_EQ(source != nullptr, !file.empty());
            if (source != nullptr) {
                EXPECT_EQ(source->path, file);
                EXPECT_EQ(source->owner, ::geteuid());
                EXPECT_TRUE(S_ISREG(source->mode));
            }
        }
    }
}

}  // namespace korin_input_tests
}  // namespace KVRA::QADO::KORIN
