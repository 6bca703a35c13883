// JCAMP-DX document and CSV files written from in-memory test analyses.

#include "ConverterTestSupport.h"
#include "DriverTestSupport.h"

#include "marovex/LogMessage.h"
#include "marovex/WriterCommon.h"
#include "marovex/Writers.h"
#include "qadotesting/TestAnalysis.h"
#include "testsupport/Affinity.h"
#include "testsupport/FailingAllocation.h"
#include "testsupport/ScopedEnv.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace text_writers_test {

using namespace KVRA::MRV;
using namespace KVRA::QADO;
using KVRA::MRV::TEST::RecordingLog;
using KVRA::MRV::TEST::TempDir;

namespace {

std::shared_ptr<kvra::io::CalibratorCbxReader> Recalibration()
{
    return TESTING::CreateTestRecalibration();
}

/// Id of the error of a document that would hold no spectrum.
constexpr int kNoSpectrumToWrite = 9;

// A spectrum's parameter that does not know the retention time; everything else comes from the wrapped one.
class NoRetentionTimeParameter final : public READ::IMSSpectrumParameter {
public:
    explicit NoRetentionTimeParameter(READ::IMSSpectrumParameterPtr inner) : m_inner(std::move(inner)) {}

    Available GetParameterValues(ParameterValuesVecString& v) override { return m_inner->GetParameterValues(v); }
    Available GetParameterValues(ParameterValuesVecReal64& v) override { return m_inner->GetParameterValues(v); }
    Available GetParameterValues(ParameterValuesVecInt32& v) override { return m_inner->GetParameterValues(v); }
    Available GetParameterValues(ParameterValuesString& v) override { return m_inner->GetParameterValues(v); }
    Available GetParameterValues(ParameterValuesReal64& v) override { return m_inner->GetParameterValues(v); }
    Available GetParameterValues(ParameterValuesInt32& v) override { return m_inner->GetParameterValues(v); }
    Available GetCalibration(kvra::calibration::ICalibrationTransformatorPtr& c) override
    {
        return m_inner->GetCalibration(c);
    }
    Available GetParentMasses(std::vector<double>& m) override { return m_inner->GetParentMasses(m); }
    Available GetRetentionTime(double& seconds) override
    {
        seconds = 12345.0;  // a value the writer must not use
        return Available::No;
    }
    Available GetSpectrumGuid(CGuid& g) override { return m_inner->GetSpectrumGuid(g); }
    Available GetPolarity(std::int32_t& p) override { return m_inner->GetPolarity(p); }
    Available GetScanMode(std::int32_t& s) override { return m_inner->GetScanMode(s); }
    Available GetAcquisitionMode(std::int32_t& a) override { return m_inner->GetAcquisitionMode(a); }
    Available GetSpectrumKey(SpectrumTypeKey& k) override { return m_inner->GetSpectrumKey(k); }
    Available GetSpectrumValues(std::int32_t id, std::vector<double>& v) override
    {
        return m_inner->GetSpectrumValues(id, v);
    }
    Available GetSpectrumValues(std::int32_t id, double& v) override { return m_inner->GetSpectrumValues(id, v); }
    Available GetSpectrumValues(std::int32_t id, std::int32_t& v) override
    {
        return m_inner->GetSpectrumValues(id, v);
    }

private:
    READ::IMSSpectrumParameterPtr m_inner;
};

class NoRetentionTimeSpectrum final : public READ::IMSSpectrum {
public:
    explicit NoRetentionTimeSpectrum(READ::IMSSpectrumPtr inner) : m_inner(std::move(inner)) {}

    Available GetSegmentIndex(std::int32_t& index) override { return m_inner->GetSegmentIndex(index); }
    READ::IMSSpectrumParameterPtr GetSpectrumParameter() override
    {
        return std::make_shared<NoRetentionTimeParameter>(m_inner->GetSpectrumParameter());
    }
    READ::IMSSpectrumRawDataPtr GetSpectrumRawData() override { return m_inner->GetSpectrumRawData(); }
    READ::IMSSpectrumReducedDataPtr GetSpectrumReducedData() override { return m_inner->GetSpectrumReducedData(); }

private:
    READ::IMSSpectrumPtr m_inner;
};

/// A spectrum whose m/z values are the given positions (calibration mass = position).
TESTING::TestSpectrum Spectrum(double retentionTime, std::vector<double> mz, std::vector<double> intensities)
{
    TESTING::TestSpectrum s;
    s.retentionTime = retentionTime;
    s.calibrationA = 0.0;
    s.calibrationB = 1.0;
    s.hasLine = !intensities.empty();
    s.lineIndexPositions = mz;
    s.lineIntensities = intensities;
    // Profile points differ from the line points, so a test sees which kind was exported.
    s.hasProfile = true;
    s.profileIndexPositions = {1.0, 2.0};
    s.profileIntensities = {3.0, 4.0};
    return s;
}

/// Conversion state over an analysis with the given spectra, as the driver leaves it for the text writers.
ConversionData MakeData(std::vector<TESTING::TestSpectrum> spectra)
{
    TESTING::TestAnalysisConfig config = TESTING::MakeTestConfig(16);
    config.spectrumCount = static_cast<std::uint32_t>(spectra.size());
    ConversionData data;
    data.analysis = TESTING::CreateTestAnalysis(config, std::move(spectra));
    data.analysis->GetSpectra(data.spectra);
    for (std::size_t i = 0; i < data.spectra.size(); ++i) {
        data.spectrumIndices.push_back(static_cast<std::int32_t>(i));
    }
    data.fileName = "analysis.tqf";
    return data;
}

std::string Lines(std::initializer_list<const char*> lines)
{
    std::string text;
    for (const char* line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

class TextWriters : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetWriterState();
        SetGlobalLogger(log);
    }
    void TearDown() override { ResetWriterState(); }

    /// Runs the JCAMP-DX writer into a fresh file as the driver does; returns what was written.
    std::string WriteJcamp(const ConversionData& data)
    {
        // Beside, not among, the files that the CSV tests look at.
        std::filesystem::create_directories(dir.Path() / "dx");
        const std::filesystem::path path = dir.Path() / "dx" / "out.dx";
        // Read and write, as the driver's output file: a count corrected afterwards is read back.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(fd, 0);
        SetOutputDescriptor(fd);
        try {
            WriteJcampFile(data);
        } catch (...) {
            ::close(fd);
            SetOutputDescriptor(-1);
            throw;
        }
        ::close(fd);
        SetOutputDescriptor(-1);
        return TempDir::Read(path.string());
    }

    /// The files in the test directory by name, as the inodes they are (a file put in place is another one).
    std::map<std::string, ino_t> Placed() const
    {
        std::map<std::string, ino_t> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
            struct stat status {};
            if (entry.is_regular_file() && ::stat(entry.path().c_str(), &status) == 0) {
                files[entry.path().filename().string()] = status.st_ino;
            }
        }
        return files;
    }

    /// The names and contents of the files in the test directory.
    std::map<std::string, std::string> Files() const
    {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
            if (entry.is_regular_file()) {
                files[entry.path().filename().string()] = TempDir::Read(entry.path().string());
            }
        }
        return files;
    }

    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
    TempDir dir;
};

// Three spectra, the second without line data: it gets no page, and VAR_DIM counts the pages.
ConversionData ThreeSpectra()
{
    ConversionData data = MakeData({Spectrum(61.5, {100.5, 200.25}, {20.0, 0.0}), Spectrum(70.0, {}, {}),
                                    Spectrum(90.125, {300.0}, {7.125})});
    data.sampleName = "S1";
    data.sampleDescription = "first sample";
    data.operatorFirstName = "Ann";
    data.operatorLastName = "Smith";
    data.acquisitionDateTime = "2010-05-12T10:20:30+02:00";
    data.fullPath = "/data/run1.d/analysis.tqf";
    data.instrumentModel = "Zuno TOF-1";
    return data;
}

TEST_F(TextWriters, JcampDocument)
{
    const std::string expected = Lines({
        "##TITLE= S1",
        "##JCAMP-DX= 6.00",
        "##DATA TYPE= MASS SPECTRUM",
        "##DATA CLASS= NTUPLES",
        "##ORIGIN= Ann Smith",
        "##OWNER= ",
        "##LONGDATE= 2010/05/12 10:20:30 +02:00",
        "##SOURCE REFERENCE= /data/run1.d/analysis.tqf",
        "##SAMPLE DESCRIPTION= first sample",
        "##SPECTROMETER/DATA SYSTEM= Zuno TOF-1",
        "##NTUPLES= MASS SPECTRUM",
        "##VAR_NAME= MASS, INTENSITY, RETENTION TIME",
        "##SYMBOL= X, Y, T",
        "##VAR_TYPE= INDEPENDENT, DEPENDENT, INDEPENDENT",
        "##VAR_FORM= AFFN, AFFN, AFFN",
        "##VAR_DIM= , , 2",
        "##UNITS= M/Z, RELATIVE ABUNDANCE, SECONDS",
        "##FIRST= 61.500000",
        "##LAST= 90.125000",
        "##PAGE= T= 61.500000",
        "##NPOINTS= 2",
        "##DATA TABLE= (XY..XY), PEAKS",
        "100.500000,20.000000;200.250000,0.000000;",
        "##PAGE= T= 90.125000",
        "##NPOINTS= 1",
        "##DATA TABLE= (XY..XY), PEAKS",
        "300.000000,7.125000;",
        "##END NTUPLES= MASS SPECTRUM",
        "##END=",
    });
    EXPECT_EQ(WriteJcamp(ThreeSpectra()), expected);
    // Progress counts positions from 0: the first line comes with the second spectrum. The spectrum without a
    // page is said once, as the XML writers say it.
    ASSERT_EQ(log->lines.size(), 2u);
    EXPECT_EQ(log->lines[0].first, " Spectrum 1 - 3");
    EXPECT_EQ(log->lines[1],
              std::make_pair(std::string("WARNING: no line data for spectrum 2 of analysis.tqf: it is not written"),
                             static_cast<int>(LogInfo)));
}

TEST_F(TextWriters, JcampCountsAndTimesAreThoseOfThePagesWritten)
{
    // The first and the last spectrum have no line data: the dimension and the first and last retention time are
    // those of the one page; with every spectrum written, the header is what it says before the pages.
    struct Case {
        std::vector<TESTING::TestSpectrum> spectra;
        const char* dimension;
        const char* first;
        const char* last;
        std::size_t pages;
        std::size_t warnings;
    };
    const std::vector<Case> cases{
        {{Spectrum(1.5, {}, {}), Spectrum(2.75, {100.0}, {5.0}), Spectrum(4.0, {}, {})}, "##VAR_DIM= , , 1",
         "##FIRST= 2.750000", "##LAST= 2.750000", 1, 1},
        {{Spectrum(1.5, {100.0}, {5.0}), Spectrum(2.75, {101.0}, {6.0})}, "##VAR_DIM= , , 2", "##FIRST= 1.500000",
         "##LAST= 2.750000", 2, 0},
    };
    for (const Case& c : cases) {
        log->lines.clear();
        const std::string document = WriteJcamp(MakeData(c.spectra));
        for (const char* line : {c.dimension, c.first, c.last}) {
            EXPECT_NE(document.find(std::string("\r\n") + line + "\r\n"), std::string::npos) << line << document;
        }
        EXPECT_EQ(TEST::CountOf(document, "##PAGE="), c.pages);
        std::size_t warnings = 0;
        for (const auto& [text, type] : log->lines) {
            warnings += text.rfind("WARNING: no line data for spectr", 0) == 0 ? 1 : 0;
        }
        EXPECT_EQ(warnings, c.warnings);
    }
}

TEST_F(TextWriters, JcampHeaderTexts)
{
    struct Case {
        std::function<void(ConversionData&)> change;
        std::size_t line;  // 0-based line of the document
        const char* expected;
    };
    const Case cases[] = {
        {[](ConversionData& d) { d.sampleName.clear(); }, 0, "##TITLE= first sample"},
        {[](ConversionData& d) { d.sampleName.clear(), d.sampleDescription.clear(); }, 0, "##TITLE= analysis.tqf"},
        {[](ConversionData& d) { d.operatorFirstName.clear(), d.operatorLastName.clear(); }, 4, "##ORIGIN=  "},
        {[](ConversionData& d) { d.acquisitionDateTime.clear(); }, 6, "##LONGDATE= "},
        {[](ConversionData& d) { d.acquisitionDateTime = "2010-05-12T10:20:30-05:00"; }, 6,
         "##LONGDATE= 2010/05/12 10:20:30-05:00"},
        {[](ConversionData& d) { d.acquisitionDateTime = "2010-05"; }, 6, "##LONGDATE= 2010/05"},
        {[](ConversionData& d) { d.useRecalibratedSpectra = true, d.calibratorReader = Recalibration(); }, 9,
         "##DATA PROCESSING= RECALIBRATION,  , "},
        {[](ConversionData& d) { d.useRecalibratedSpectra = true, d.calibratorReader = Recalibration(); }, 10,
         "##SPECTROMETER/DATA SYSTEM= Zuno TOF-1"},
        // Asked for, but without a recalibration file nothing is recalibrated: no processing line.
        {[](ConversionData& d) { d.useRecalibratedSpectra = true; }, 9, "##SPECTROMETER/DATA SYSTEM= Zuno TOF-1"},
        // A line break inside a value cannot start a label of its own.
        {[](ConversionData& d) { d.sampleDescription = "two\r\n##END="; }, 8, "##SAMPLE DESCRIPTION= two  ##END="},
        {[](ConversionData& d) { d.profile = true; }, 22, "1.000000,3.000000;2.000000,4.000000;"},
    };
    for (const Case& c : cases) {
        ConversionData data = ThreeSpectra();
        c.change(data);
        std::istringstream document(WriteJcamp(data));
        std::string line;
        for (std::size_t i = 0; i <= c.line; ++i) {
            std::getline(document, line);
        }
        EXPECT_EQ(line, std::string(c.expected) + "\r") << c.expected;
    }
}

TEST_F(TextWriters, CsvFiles)
{
    ConversionData data = MakeData({Spectrum(1.0, {100.5, 200.25}, {20.0, 0.0}), Spectrum(2.0, {}, {}),
                                    Spectrum(3.25, {300.0}, {7.125}), Spectrum(61.499, {1.0}, {2.0})});
    data.spectra[1] = std::make_shared<NoRetentionTimeSpectrum>(data.spectra[1]);
    data.outputPath = dir.File("a");
    // An existing file of the same name is replaced, not appended to.
    dir.Write("a_00002_3.25.csv", std::string(500, 'x'));

    WriteCsvFiles(data);

    // The second spectrum has no line data: no file for it (not one with the header line only), one warning.
    const std::map<std::string, std::string> expected{
        {"a_00000_1.00.csv", Lines({"\"M/Z\", \"Intensity\"", "100.500000,20.000000", "200.250000,0.000000"})},
        {"a_00002_3.25.csv", Lines({"\"M/Z\", \"Intensity\"", "300.000000,7.125000"})},
        {"a_00003_61.50.csv", Lines({"\"M/Z\", \"Intensity\"", "1.000000,2.000000"})},
    };
    EXPECT_EQ(Files(), expected);
    EXPECT_EQ(GetOutputDescriptor(), -1);
    ASSERT_EQ(log->lines.size(), 1u);
    EXPECT_EQ(log->lines[0],
              std::make_pair(std::string("WARNING: no line data for spectrum 2 of analysis.tqf: it is not written"),
                             static_cast<int>(LogInfo)));
}

TEST_F(TextWriters, CsvFileThatCannotBeCreated)
{
    ConversionData data = MakeData({Spectrum(1.0, {100.0}, {1.0}), Spectrum(2.0, {200.0}, {2.0}),
                                    Spectrum(3.0, {300.0}, {3.0})});
    data.outputPath = dir.File("a");
    const std::string blocked = dir.File("a_00001_2.00.csv");
    std::filesystem::create_directory(blocked);

    try {
        WriteCsvFiles(data);
        FAIL() << "no exception";
    } catch (const MZXMLException& e) {
        EXPECT_EQ(e.GetId(), 2);
        EXPECT_EQ(e.what(), blocked);
    }
    EXPECT_TRUE(log->lines.empty());
    // The set is written whole or not at all: the file before is not put in place, and nothing temporary stays.
    EXPECT_TRUE(Files().empty());
    EXPECT_EQ(TEST::DirectoryListing(dir.Path()), (std::map<std::string, std::string>{{"a_00001_2.00.csv/", ""}}));
    EXPECT_EQ(GetOutputDescriptor(), -1);
}

/// The soft limit of open descriptors (RLIMIT_NOFILE) lowered to `count` while the object lives.
class ScopedOpenFileLimit {
public:
    explicit ScopedOpenFileLimit(rlim_t count)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_limit);
        struct rlimit lower = m_limit;
        lower.rlim_cur = std::min(count, m_limit.rlim_cur);
        m_set = ::setrlimit(RLIMIT_NOFILE, &lower) == 0;
    }
    ScopedOpenFileLimit(const ScopedOpenFileLimit&) = delete;
    ScopedOpenFileLimit& operator=(const ScopedOpenFileLimit&) = delete;
    ~ScopedOpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &m_limit); }

    bool Set() const { return m_set; }

private:
    struct rlimit m_limit {};
    bool m_set = false;
};

/// True when `folder` lies on a file system held in memory.
bool InMemory(const std::filesystem::path& folder)
{
    struct statfs status {};
    return ::statfs(folder.c_str(), &status) == 0 &&
           (status.f_type == static_cast<decltype(status.f_type)>(TMPFS_MAGIC) ||
            status.f_type == static_cast<decltype(status.f_type)>(RAMFS_MAGIC));
}

/// `count` spectra of one point each: m/z 100, 200, ... and intensity `intensity`.
ConversionData NumberedSpectra(std::size_t count, double intensity)
{
    std::vector<TESTING::TestSpectrum> spectra;
    for (std::size_t k = 0; k < count; ++k) {
        spectra.push_back(Spectrum(1.0 + static_cast<double>(k), {100.0 * static_cast<double>(k + 1)}, {intensity}));
    }
    return MakeData(std::move(spectra));
}

TEST_F(TextWriters, CsvSetStoresItsOwnFilesTogetherBeforeItReplacesAnything)
{
    // A set is stored on disk file by file, each request naming one file of the set (never the whole file
    // system, which would wait for whatever other programs left unwritten there) through the descriptor that
    // wrote it (a failure to write its bytes back is reported there, and may be lost to a descriptor opened
    // anew), all of them made before the first file is put in place. When one request fails, the earlier set
    // stays byte for byte, nothing temporary is left, and the failure is one error naming the set.
    ASSERT_FALSE(InMemory(dir.Path())) << "the test needs its temporary folder (TMPDIR) on a disk";
    struct Request {
        OutputStorage what;
        std::string content;  ///< what the descriptor of the request reads
        off_t position;  ///< where the descriptor stands: at the end of what it wrote, when it wrote the file
        std::optional<std::map<std::string, ino_t>> inPlace;  ///< the outputs at the time of the request
    };
    std::mutex mutex;
    std::vector<Request> requests;
    std::size_t writtenOut = 0;  ///< requests to begin writing a file out
    std::string failing;  ///< a request for the file holding this text fails
    bool watchPlaced = false;  ///< the outputs in place are looked at with each request
    SetOutputStorageObserver([&](OutputStorage what, int descriptor) {
        if (what == OutputStorage::SetWritingOut) {
            const std::lock_guard lock(mutex);
            ++writtenOut;
            return 0;
        }
        std::string content(4096, '\0');
        const ssize_t got = ::pread(descriptor, content.data(), content.size(), 0);
        content.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        const off_t position = ::lseek(descriptor, 0, SEEK_CUR);
        const auto inPlace = watchPlaced ? std::optional(Placed()) : std::nullopt;
        const std::lock_guard lock(mutex);
        requests.push_back({what, content, position, inPlace});
        return !failing.empty() && content.find(failing) != std::string::npos ? EIO : 0;
    });
    struct EndObserving {
        ~EndObserving() { SetOutputStorageObserver({}); }
    } endObserving;
    // The contents of the files the requests named; the outputs were still those of `before` for each, and each
    // descriptor stood at the end of the file it wrote.
    const auto requested = [&](const std::map<std::string, ino_t>& before) {
        std::multiset<std::string> contents;
        for (const Request& request : requests) {
            EXPECT_EQ(request.what, OutputStorage::Set);
            if (request.inPlace) {
                EXPECT_EQ(*request.inPlace, before);
            }
            EXPECT_EQ(request.position, static_cast<off_t>(request.content.size())) << request.content;
            contents.insert(request.content);
        }
        return contents;
    };

    // A set of a few files, and one of more files than the process may hold open (stored in batches as it is
    // written; the outputs in place are looked at with the requests of the small set only, where it costs little);
    // the one that fails is in a later batch; the same set under the smallest limit, in batches of two files.
    // Written out beside the conversion, and (one core to run on) on its thread.
    struct Set {
        std::size_t files;
        rlim_t openFiles;  ///< the limit of open descriptors, 0 for the process's own
        std::string failing;
    };
    const Set sets[] = {{4, 0, "\n300.000000,"}, {300, 256, "\n29100.000000,"}, {300, 18, "\n29100.000000,"}};
    const testsupport::Affinity affinity;
    for (const Set& set : sets) {
        for (const bool oneCore : {false, true}) {
            SCOPED_TRACE(std::to_string(set.files) + (oneCore ? " files, one core" : " files, every core"));
            std::optional<ScopedOpenFileLimit> limit;
            if (set.openFiles != 0) {
                limit.emplace(set.openFiles);
                ASSERT_TRUE(limit->Set());
            }
            if (oneCore) {
                ASSERT_TRUE(affinity.Narrow(1));
            }
            std::filesystem::remove_all(dir.Path());
            std::filesystem::create_directories(dir.Path());
            requests.clear();
            writtenOut = 0;
            failing.clear();
            watchPlaced = set.files < 10;
            ConversionData data = NumberedSpectra(set.files, 1.0);
            data.outputPath = dir.File("a");
            WriteCsvFiles(data);
            const auto earlier = TEST::DirectoryListing(dir.Path());
            ASSERT_EQ(earlier.size(), set.files);
            std::multiset<std::string> written;
            for (const auto& [name, content] : Files()) {
                written.insert(content);
            }
            EXPECT_EQ(requested({}), written);
            EXPECT_EQ(writtenOut, set.files);
            const auto earlierFiles = Placed();

            requests.clear();
            failing = set.failing;
            ConversionData later = NumberedSpectra(set.files, 9.0);
            later.outputPath = dir.File("a");
            try {
                WriteCsvFiles(later);
                FAIL() << "no exception";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), "could not store the output files " + dir.File("a") + "_*: " +
                                                     std::strerror(EIO));
            }
            EXPECT_FALSE(requested(earlierFiles).empty());
            EXPECT_EQ(TEST::DirectoryListing(dir.Path()), earlier);
            EXPECT_EQ(GetOutputDescriptor(), -1);
        }
    }
}

TEST_F(TextWriters, CsvSetWhoseBatchCannotBeStoredBesideFailsWithItsLine)
{
    // A set of more files than a batch stores each full batch on a thread of its own while the next files are
    // written. Where that thread cannot be started (no memory for its state: the allocation right after the last
    // file of the batch began to be written out fails), the set fails with the machine's error line, the earlier set
    // stays byte for byte and nothing temporary is left: never an abort. The first and the second batch of 8 (a limit
    // of 64 descriptors), written out beside the conversion and (one core to run on) on its thread, where the state
    // of the storing thread is that allocation.
    ASSERT_FALSE(InMemory(dir.Path())) << "the test needs its temporary folder (TMPDIR) on a disk";
    const ScopedOpenFileLimit limit(64);
    ASSERT_TRUE(limit.Set());
    std::size_t writtenOut = 0;
    std::size_t failAt = 0;
    std::optional<testsupport::FailingAllocation> failing;
    SetOutputStorageObserver([&](OutputStorage what, int) {
        // Written out on one thread at a time: that of the conversion, or the one beside it.
        if (what == OutputStorage::SetWritingOut && ++writtenOut == failAt) {
            failing.emplace(1);
        }
        return 0;
    });
    struct EndObserving {
        ~EndObserving() { SetOutputStorageObserver({}); }
    } endObserving;
    const std::pair<std::string, int> line{"An error has occured during export: std::bad_alloc (not enough memory)",
                                           LogError};
    const testsupport::Affinity affinity;
    for (const bool oneCore : {false, true}) {
        if (oneCore) {
            ASSERT_TRUE(affinity.Narrow(1));
        }
        std::filesystem::remove_all(dir.Path());
        std::filesystem::create_directories(dir.Path());
        failAt = 0;
        ConversionData data = NumberedSpectra(20, 1.0);
        data.outputPath = dir.File("a");
        WriteCsvFiles(data);
        const auto earlier = TEST::DirectoryListing(dir.Path());
        ASSERT_EQ(earlier.size(), 20u);
        for (const std::size_t batchEnd : {8u, 16u}) {
            SCOPED_TRACE(std::string(oneCore ? "one core" : "every core") + ", the batch ending with file " +
                         std::to_string(batchEnd));
            writtenOut = 0;
            failAt = batchEnd;
            log->lines.clear();
            ConversionData later = NumberedSpectra(20, 9.0);
            later.outputPath = dir.File("a");
            try {
                WriteCsvFiles(later);
                ADD_FAILURE() << "no exception";
            } catch (...) {
                ReportConversionError(log, std::string());
            }
            ASSERT_TRUE(failing.has_value());
            EXPECT_TRUE(failing->Reached());
            failing.reset();
            EXPECT_EQ(log->lines, (std::vector<std::pair<std::string, int>>{line}));
            EXPECT_EQ(TEST::DirectoryListing(dir.Path()), earlier);
            EXPECT_EQ(GetOutputDescriptor(), -1);
        }
    }
}

TEST_F(TextWriters, CsvSetHoldsAQuarterOfTheOpenFileLimitAtMost)
{
    // A set holds its files open until they are stored, within a quarter of the descriptors the process may have
    // open; everything it holds counts: its folders, the file being written, the files handed over to the thread
    // that writes them out and not yet processed (waiting for it, or taken by it) and the batches held until they are
    // stored. Storing is slowed down, so that the files handed over pile up behind it. Counted at each request of
    // the set, a set of 300 files under limits of 128 and 18 on two cores (one where the process has no more) and of
    // 64, 32 and 18 on one: the set is written, and never holds more than the quarter, down to the smallest limits,
    // where its two folders leave room for two files.
    ASSERT_FALSE(InMemory(dir.Path())) << "the test needs its temporary folder (TMPDIR) on a disk";
    std::mutex mutex;
    std::size_t most = 0;
    std::size_t requests = 0;
    SetOutputStorageObserver([&](OutputStorage what, int) {
        const std::size_t held = TEST::DescriptorsOpenBelow(dir.Path());
        {
            const std::lock_guard lock(mutex);
            most = std::max(most, held);
            ++requests;
        }
        if (what == OutputStorage::Set) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return 0;
    });
    struct EndObserving {
        ~EndObserving() { SetOutputStorageObserver({}); }
    } endObserving;
    const testsupport::Affinity affinity;
    const std::size_t processors = affinity.Allowed().size();
    ASSERT_GE(processors, 1u);
    const struct {
        rlim_t openFiles;
        std::size_t cores;
    } cases[] = {{128, 2}, {64, 1}, {32, 1}, {18, 1}, {18, 2}};
    for (const auto& c : cases) {
        const std::size_t cores = std::min(c.cores, processors);
        SCOPED_TRACE("a limit of " + std::to_string(c.openFiles) + ", " + std::to_string(cores) + " core(s)");
        const ScopedOpenFileLimit limit(c.openFiles);
        ASSERT_TRUE(limit.Set());
        ASSERT_TRUE(affinity.Narrow(cores));
        std::filesystem::remove_all(dir.Path());
        std::filesystem::create_directories(dir.Path());
        most = 0;
        requests = 0;
        ConversionData data = NumberedSpectra(300, 1.0);
        data.outputPath = dir.File("a");
        WriteCsvFiles(data);
        EXPECT_EQ(TEST::DirectoryListing(dir.Path()).size(), 300u);
        // Each file written out and stored.
        EXPECT_EQ(requests, 600u);
        EXPECT_GT(most, 0u);
        EXPECT_LE(most, c.openFiles / 4);
    }
}

TEST_F(TextWriters, CsvSetInMemoryAsksNothingOfADisk)
{
    // A set on a file system held in memory is where it will be read from: none of its files is written out to
    // a disk or stored on one (each request would cost its calls and nothing else), and the set is put in place
    // as on a disk.
    const testsupport::ScopedEnv temporary("TMPDIR", std::string("/dev/shm"));
    const TempDir memory;
    ASSERT_TRUE(InMemory(memory.Path())) << "/dev/shm is no file system held in memory";
    std::atomic<int> requests{0};
    SetOutputStorageObserver([&](OutputStorage, int) {
        ++requests;
        return 0;
    });
    struct EndObserving {
        ~EndObserving() { SetOutputStorageObserver({}); }
    } endObserving;
    const testsupport::Affinity affinity;
    for (const bool oneCore : {false, true}) {
        SCOPED_TRACE(oneCore ? "one core" : "every core");
        if (oneCore) {
            ASSERT_TRUE(affinity.Narrow(1));
        }
        ConversionData data = NumberedSpectra(3, oneCore ? 2.0 : 1.0);
        data.outputPath = memory.File("a");
        WriteCsvFiles(data);
        const std::string intensity = oneCore ? "2.000000" : "1.000000";
        EXPECT_EQ(TEST::DirectoryListing(memory.Path()),
                  (std::map<std::string, std::string>{
                      {"a_00000_1.00.csv", Lines({"\"M/Z\", \"Intensity\"", ("100.000000," + intensity).c_str()})},
                      {"a_00001_2.00.csv", Lines({"\"M/Z\", \"Intensity\"", ("200.000000," + intensity).c_str()})},
                      {"a_00002_3.00.csv", Lines({"\"M/Z\", \"Intensity\"", ("300.000000," + intensity).c_str()})}}));
        EXPECT_EQ(requests.load(), 0);
    }
}

// Faults of the input that would otherwise give an invalid or silently missing output.
TEST_F(TextWriters, RejectedInputs)
{
    struct Case {
        const char* name;
        std::function<void(ConversionData&)> change;
        int id;
    };
    const Case cases[] = {
        {"no spectrum", [](ConversionData& d) { d.spectra.clear(), d.spectrumIndices.clear(); }, kNoSpectrumToWrite},
        {"fewer m/z values than intensities",
         [](ConversionData& d) { d = MakeData({Spectrum(1.0, {100.0}, {1.0, 2.0})}); }, 5},
        {"recalibrated, fewer m/z values than intensities",
         [](ConversionData& d) {
             d = MakeData({Spectrum(1.0, {100.0}, {1.0, 2.0})});
             d.useRecalibratedSpectra = true;
         },
         5},
    };
    for (const Case& c : cases) {
        for (const bool csv : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (csv ? " (CSV)" : " (JCAMP-DX)"));
            ConversionData data = MakeData({Spectrum(1.0, {100.0}, {1.0})});
            c.change(data);
            data.outputPath = dir.File("r");
            try {
                if (csv) {
                    WriteCsvFiles(data);
                } else {
                    WriteJcamp(data);
                }
                ADD_FAILURE() << "no exception";
            } catch (const MZXMLException& e) {
                EXPECT_EQ(e.GetId(), c.id);
            }
            // The error line the exception becomes is the one line of the fault.
            EXPECT_TRUE(log->lines.empty());
            log->lines.clear();
            if (csv) {
                // The file being written when the fault shows is closed and no longer the output.
                EXPECT_EQ(GetOutputDescriptor(), -1);
            }
        }
    }
}

TEST_F(TextWriters, NothingToWrite)
{
    // JCAMP-DX: no spectrum has data of the exported kind, so no page could be written.
    ConversionData data = MakeData({Spectrum(1.0, {}, {}), Spectrum(2.0, {}, {})});
    try {
        WriteJcamp(data);
        FAIL() << "no exception";
    } catch (const MZXMLException& e) {
        EXPECT_EQ(e.GetId(), kNoSpectrumToWrite);
    }
    // CSV: without an output path no file could be named.
    data = MakeData({Spectrum(1.0, {100.0}, {1.0})});
    try {
        WriteCsvFiles(data);
        FAIL() << "no exception";
    } catch (const MZXMLException& e) {
        EXPECT_EQ(e.GetId(), 2);
    }
    EXPECT_TRUE(Files().empty());
}

}  // namespace

}  // namespace text_writers_test
