// Which errors met while a spectrum of a tree is made cost that spectrum alone: a fault of its own files leaves it
// out, named with its folder and why, while out of memory, wherever it strikes while the spectrum's constants are
// read, and out of descriptors are raised as they are and never taken for a constant or a file that is not there.

#include "qadodef/QADOException.h"
#include "qadokorin/KorinReadAnalysis.h"
#include "qadokorin/KorinUtil.h"
#include "qadotesting/RecordingTransformatorFactory.h"
#include "qadotesting/TestSerializationFactory.h"
#include "testsupport/FailingAllocation.h"
#include "testsupport/KorinFileSet.h"
#include "testsupport/Sanitizers.h"
#include "testsupport/TempDir.h"

#include "platform/InputFolders.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace KVRA::QADO::KORIN {
namespace spectrum_faults_test {

using testsupport::KorinSpectrumDirectory;
using Records = std::vector<std::pair<std::string, std::string>>;

/// The parameters of a time-of-flight spectrum of two points.
Records TofParameters()
{
    return {{"SPType", "0"}, {"TD", "2"},  {"BYTORDA", "0"}, {"NC", "0"}, {"DELAY", "10"},
            {"DW", "2"},     {"ML1", "5"}, {"ML2", "6"},     {"ML3", "7"}};
}

KorinSpectrumDirectory& WriteSpectrum(KorinSpectrumDirectory& dir, const Records& mpars)
{
    return dir.Marker("TOF")
        .Mpars(mpars)
        .Zpars({{"SI", "2"}, {"BYTORDP", "0"}, {"NC_proc", "0"}})
        .Trn({1, 0, 0, 0, 2, 0, 0, 0})
        .K1({1, 0, 0, 0, 2, 0, 0, 0});
}

/// For n = 1, 2, ...: `prepare` (nothing fails in it), then `read` with the `n`-th allocation failing, then `check`
/// told whether `read` raised std::bad_alloc; until a run no longer reaches the n-th allocation, which must not raise.
/// The number of runs.
std::size_t SweepAllocations(const std::function<void()>& prepare, const std::function<void()>& read,
                             const std::function<void(bool raised)>& check)
{
    for (std::size_t n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        prepare();
        const auto [reached, raised] = testsupport::CallWithFailingAllocation(n, read);
        check(raised);
        if (!reached) {
            EXPECT_FALSE(raised);
            return n;
        }
    }
}

class SpectrumFaultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_factory = TESTING::InstallRecordingTransformatorFactory();
        TESTING::InstallTestSerializationFactory();
    }

    std::shared_ptr<TESTING::RecordingTransformatorFactory> m_factory;
    testsupport::TempDir m_root;
};

// The value readers of the parameter map: out of memory while a number, an array or the constants of a
// calibration are read from their texts is raised, where it used to read as a value that is not there.
TEST_F(SpectrumFaultsTest, OutOfMemoryWhileAValueIsReadIsNoMissingValue)
{
    const ParameterMap map{{"DELAY", " 10 "}, {"DW", " 2 "},   {"ML1", " 5 "},        {"ML2", " 6 "},
                           {"ML3", " 7 "},    {"TD", " 4 "},   {"PSDSPC", " (0..2)\n1 2.5 3e2 "}};
    double number = 0.0;
    std::vector<double> array;
    double delay = 0.0;
    double dw = 0.0;
    double ml2 = 0.0;
    double ml1 = 0.0;
    double ml3 = 0.0;
    const struct {
        const char* name;
        std::function<bool()> read;
        std::function<void()> check;
    } readers[] = {
        {"GetDoubleFromMap", [&] { return CKOrinUtil::GetDoubleFromMap(number, "DW", map); },
         [&] { EXPECT_EQ(number, 2.0); }},
        {"ParseDoubleArray", [&] { return CKOrinUtil::ParseDoubleArray(array, map.at("PSDSPC")); },
         [&] { EXPECT_EQ(array, (std::vector<double>{1.0, 2.5, 300.0})); }},
        {"GetTOFCalib", [&] { return CKOrinUtil::GetTOFCalib(delay, dw, ml2, ml1, ml3, map, false); },
         [&] { EXPECT_EQ((std::vector<double>{delay, dw, ml2, ml1, ml3}), (std::vector<double>{10, 2, 6, 5, 7})); }},
    };
    for (const auto& reader : readers) {
        SCOPED_TRACE(reader.name);
        bool read = false;
        const std::size_t runs = SweepAllocations([] {}, [&] { read = reader.read(); },
                                                  [&](bool raised) {
                                                      if (!raised) {
                                                          EXPECT_TRUE(read);
                                                          reader.check();
                                                      }
                                                  });
        EXPECT_GT(runs, 1u) << "the reader allocates nothing, so nothing was tried";
    }
}

// A set of a TOF spectrum and a DRIM segment spectrum whose calibration file lies beside its "mpars": out of memory
// at any allocation while the spectra are listed and the DRIM spectrum is made (its type told, its parameters read,
// the calibration file named and loaded, its constants read, its data file found) raises std::bad_alloc to the caller, which ends the run; the spectrum is never
// left out for it as one its files cannot make, and where the allocation is not needed it is made as before.
TEST_F(SpectrumFaultsTest, OutOfMemoryWhileASpectrumIsMadeIsRaisedAndLeavesNothingOut)
{
    const std::filesystem::path set = m_root.Path() / "set";
    KorinSpectrumDirectory first(set / "0_A1" / "1Lin");
    WriteSpectrum(first, TofParameters());
    KorinSpectrumDirectory drim(set / "0_A1" / "2Lin");
    Records parameters = TofParameters();
    parameters.front().second = "3";  // SPType: a DRIM segment spectrum
    parameters.insert(parameters.end(),
                      {{"RefFull", "20000"}, {"Urefl", "15000"}, {"Parent", "1500"}, {"DRIMCal", "<drim.xml>"}});
    WriteSpectrum(drim, parameters).WriteText("drim.xml", testsupport::DrimCalibrationDocument());

    READ::IMSSpectrumRawDataPtr data;
    READ::IAcquiredDataPtr reader;
    READ::SpectrumList spectra;
    // The spectra listed (the type of each told from its files) and the DRIM spectrum made.
    const auto make = [&] {
        spectra.clear();
        ASSERT_EQ(reader->GetSpectra(spectra), Available::Yes);
        data = spectra.at(1)->GetSpectrumRawData();
    };
    const auto madeAsBefore = [&] {
        ASSERT_NE(data, nullptr) << "the spectrum was left out";
        std::vector<std::uint32_t> leftOut;
        EXPECT_EQ(reader->GetLeftOutSpectra(leftOut), Available::No);
        std::vector<double> intensities;
        data->GetIntensities(intensities);
        EXPECT_EQ(intensities, (std::vector<double>{1.0, 2.0}));
        // The calibration of the document's constants (SPC 1 to 5, OCP 6 to 10).
        const std::vector<TESTING::RecordedFactoryCall> calls = m_factory->Calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().operation, "Psd");
        EXPECT_EQ(calls.back().vectors,
                  (std::vector<std::vector<double>>{{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}}));
    };
    const std::size_t runs = SweepAllocations(
        [&] {
            // A tree of its own each time: a tree keeps what it made, and what it left out.
            reader = CKorinReadAcquisitionData::Create(set.string());
            data.reset();
            m_factory->ClearCalls();
        },
        make,
        [&](bool raised) {
            if (raised) {
                // Nothing was noted of the spectrum: asked again, it is made.
                std::vector<std::uint32_t> leftOut;
                EXPECT_EQ(reader->GetLeftOutSpectra(leftOut), Available::No);
                make();
            }
            madeAsBefore();
        });
    EXPECT_GT(runs, 50u) << "making the spectrum allocates; the sweep should have met those allocations";
}

/// The soft limit of open descriptors lowered, while the object lives, to the descriptors the process has open: the
/// next open fails with EMFILE ("Too many open files").
class NoDescriptorLeft {
public:
    NoDescriptorLeft()
    {
        EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &m_limit), 0);
        const int next = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        EXPECT_GE(next, 0);
        ::close(next);
        struct rlimit lowered = m_limit;
        lowered.rlim_cur = static_cast<rlim_t>(next);
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    }
    ~NoDescriptorLeft() { ::setrlimit(RLIMIT_NOFILE, &m_limit); }
    NoDescriptorLeft(const NoDescriptorLeft&) = delete;
    NoDescriptorLeft& operator=(const NoDescriptorLeft&) = delete;

private:
    struct rlimit m_limit {};
};

// A process out of descriptors while the spectra are listed (the second spectrum's type told from its files) or while
// a spectrum is made (its processing parameters read): the error is raised, naming the file and why, and nothing is
// left out for it; with descriptors again, the same tree lists and makes the spectrum.
TEST_F(SpectrumFaultsTest, OutOfDescriptorsIsRaisedAndLeavesNothingOut)
{
    if (testsupport::kAddressSanitizer) {
        GTEST_SKIP() << "the sanitizers' checks need descriptors of their own, which the lowered limit denies them";
    }
    const std::filesystem::path set = m_root.Path() / "set";
    for (const char* name : {"1Lin", "2Lin"}) {
        KorinSpectrumDirectory dir(set / "0_A1" / name);
        WriteSpectrum(dir, TofParameters());
    }
    // What is raised says why (a file's error names the file, a folder's the folder).
    const auto expectNoDescriptor = [&](const std::function<void()>& read) {
        try {
            const NoDescriptorLeft limit;
            read();
            ADD_FAILURE() << "nothing raised";
        } catch (const CQADOFileException& error) {
            EXPECT_EQ(error.GetSystemError(), EMFILE);
            EXPECT_NE(std::string(error.what()).find(set.string()), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find("Too many open files"), std::string::npos) << error.what();
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code().value(), EMFILE);
            EXPECT_NE(std::string(error.what()).find(set.string()), std::string::npos) << error.what();
        }
    };
    const auto reader = CKorinReadAcquisitionData::Create(set.string());
    READ::SpectrumList spectra;
    expectNoDescriptor([&] { reader->GetSpectra(spectra); });
    ASSERT_EQ(reader->GetSpectra(spectra), Available::Yes);
    expectNoDescriptor([&] { spectra.at(1)->GetSpectrumRawData(); });
    EXPECT_NE(spectra.at(1)->GetSpectrumRawData(), nullptr);
    std::vector<std::uint32_t> leftOut;
    EXPECT_EQ(reader->GetLeftOutSpectra(leftOut), Available::No);

    // The descriptors run out just as the second spectrum's "zpars" is opened, while the spectrum is made: the file's
    // own error, which carries the system's, is the machine's all the same.
    const auto again = CKorinReadAcquisitionData::Create(set.string());
    ASSERT_EQ(again->GetSpectra(spectra), Available::Yes);
    std::optional<NoDescriptorLeft> none;
    bool ranOut = false;
    SetInputOpenObserver([&none, &ranOut](const std::string& path) {
        if (!ranOut && std::filesystem::path(path).filename() == "zpars") {
            ranOut = true;
            none.emplace();
        }
    });
    const std::unique_ptr<void, void (*)(void*)> observed(&none, [](void*) { SetInputOpenObserver({}); });
    try {
        spectra.at(1)->GetSpectrumRawData();
        ADD_FAILURE() << "nothing raised";
    } catch (const CQADOFileException& error) {
        EXPECT_EQ(error.GetSystemError(), EMFILE) << error.what();
        EXPECT_NE(std::string(error.what()).find("zpars cannot be opened: Too many open files"), std::string::npos)
            << error.what();
    }
    none.reset();
    EXPECT_NE(spectra.at(1)->GetSpectrumRawData(), nullptr);
    EXPECT_EQ(again->GetLeftOutSpectra(leftOut), Available::No);
}

// The set's description (its operator, date, instrument, ...) is read from the first spectrum whose parameter files
// read, a spectrum whose files do not read being passed over for it. The machine out of descriptors as the first
// spectrum's processing parameters are opened, or out of memory at any allocation while the description is read, is
// no fault of those files: it is raised, and the description is never taken from the next spectrum's folder.
TEST_F(SpectrumFaultsTest, OutOfDescriptorsOrMemoryWhileTheSetIsDescribedIsRaisedNeverPassedOver)
{
    const std::filesystem::path set = m_root.Path() / "set";
    for (const char* name : {"1Lin", "2Lin"}) {
        Records parameters = TofParameters();
        parameters.emplace_back("OpId", std::string("<operator of ") + name + ">");
        KorinSpectrumDirectory dir(set / "0_A1" / name);
        WriteSpectrum(dir, parameters);
    }
    const std::string first = "operator of 1Lin";
    const auto operatorOf = [](const READ::IAcquiredDataPtr& reader) {
        std::string name;
        reader->GetMetaInfo()->GetOperatorName(name);
        return name;
    };
    ASSERT_EQ(operatorOf(CKorinReadAcquisitionData::Create(set.string())), first);

    if (!testsupport::kAddressSanitizer) {
        const auto reader = CKorinReadAcquisitionData::Create(set.string());
        std::optional<NoDescriptorLeft> none;
        bool ranOut = false;
        SetInputOpenObserver([&none, &ranOut](const std::string& path) {
            if (!ranOut && path.find("1Lin") != std::string::npos &&
                std::filesystem::path(path).filename() == "zpars") {
                ranOut = true;
                none.emplace();
            }
        });
        const std::unique_ptr<void, void (*)(void*)> observed(&none, [](void*) { SetInputOpenObserver({}); });
        try {
            const std::string described = operatorOf(reader);
            ADD_FAILURE() << "nothing raised; described by " << described;
        } catch (const std::exception& error) {
            // The open that ran short, named with the file and why, and nothing the description read after it.
            const auto* file = dynamic_cast<const CQADOFileException*>(&error);
            EXPECT_TRUE(file != nullptr && file->GetSystemError() == EMFILE) << error.what();
            EXPECT_NE(std::string(error.what()).find("1Lin/wdat/1/zpars cannot be opened: Too many open files"),
                      std::string::npos)
                << error.what();
        }
        none.reset();
        EXPECT_TRUE(ranOut);
        EXPECT_EQ(operatorOf(reader), first);
    }

    READ::IAcquiredDataPtr reader;
    std::string described;
    const std::size_t runs = SweepAllocations(
        [&] {
            reader = CKorinReadAcquisitionData::Create(set.string());
            described.clear();
        },
        [&] { described = operatorOf(reader); },
        [&](bool raised) {
            if (!raised) {
                EXPECT_EQ(described, first);
            }
        });
    EXPECT_GT(runs, 10u) << "describing the set allocates; the sweep should have met those allocations";
}

// A DRIM segment spectrum's calibration file is opened, through the analysis folder its set was opened by, as another
// account swaps a folder on the way to it for a link to that folder moved aside. Where the set is made of that folder
// (the spectrum's own folder, its "wdat", another spectrum's folder, the folder that holds the spectra) the link is
// the set's: the analysis folder notes it, which ends the conversion, whichever open meets it first. Where the set is
// not (a folder of its own beside the spectrum's files) the link decides for the spectrum alone: it is left out, named
// with the file and the link, and the analysis folder notes nothing. Nothing is read through the link.
TEST_F(SpectrumFaultsTest, ALinkWhereAFolderOfTheSetStoodIsTheSetsWhicheverOpenMeetsIt)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "another account's links are made by root";
    }
    const struct {
        const char* named;    ///< "DRIMCal" of the spectrum in 0_A1/2Lin
        const char* swapped;  ///< the folder swapped for a link, in the set
        bool sets;            ///< whether the set is made of it
    } cases[] = {
        {"drim.xml", "0_A1/2Lin", true},
        {"wdat/1/drim.xml", "0_A1/2Lin/wdat", true},
        {"../3Lin/drim.xml", "0_A1/3Lin", true},
        {"../drim.xml", "0_A1", true},
        {"cal/drim.xml", "0_A1/2Lin/cal", false},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        const std::filesystem::path set = m_root.Path() / ("set" + std::to_string(++number));
        for (const char* name : {"1Lin", "2Lin", "3Lin"}) {
            Records parameters = TofParameters();
            if (std::string(name) == "2Lin") {
                parameters.front().second = "3";  // SPType: a DRIM segment spectrum
                parameters.insert(parameters.end(), {{"RefFull", "20000"},
                                                     {"Urefl", "15000"},
                                                     {"Parent", "1500"},
                                                     {"DRIMCal", std::string("<") + c.named + ">"}});
            }
            KorinSpectrumDirectory dir(set / "0_A1" / name);
            WriteSpectrum(dir, parameters);
        }
        std::filesystem::create_directories((set / "0_A1" / "2Lin" / c.named).parent_path());
        KorinSpectrumDirectory(set / "0_A1" / "2Lin").WriteText(c.named, testsupport::DrimCalibrationDocument());
        const int descriptor = ::open(set.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        const std::unique_ptr<const int, void (*)(const int*)> closing(&descriptor,
                                                                        [](const int* fd) { ::close(*fd); });
        const platform::InputFolder folder(descriptor, platform::FolderLinks::Follow, "set", set.string());
        const auto reader = CKorinReadAcquisitionData::Create(folder.Prefix());
        READ::SpectrumList spectra;
        ASSERT_EQ(reader->GetSpectra(spectra), Available::Yes);

        const std::filesystem::path swapped = set / c.swapped;
        const std::filesystem::path away = m_root.Path() / ("away" + std::to_string(number));
        SetInputOpenObserver([&](const std::string& path) {
            if (std::filesystem::path(path).filename() == "drim.xml" && !std::filesystem::exists(away)) {
                std::filesystem::rename(swapped, away);
                std::filesystem::create_directory_symlink(away, swapped);
                EXPECT_EQ(::lchown(swapped.c_str(), 65534, 65534), 0);
            }
        });
        const std::unique_ptr<void, void (*)(void*)> observed(&spectra, [](void*) { SetInputOpenObserver({}); });
        EXPECT_EQ(spectra.at(1)->GetSpectrumRawData(), nullptr);
        ASSERT_TRUE(std::filesystem::exists(away));
        const std::string link = folder.Prefix() + "/" + c.swapped;
        EXPECT_EQ(folder.RefusedLink(), c.sets ? link : std::string());
        std::vector<READ::LeftOutSpectra> reasons;
        reader->GetLeftOutSpectraByReason(reasons);
        if (!c.sets) {
            ASSERT_EQ(reasons.size(), 1u);
            EXPECT_EQ(reasons.front().why,
                      " whose calibration file " + folder.Prefix() + "/0_A1/2Lin/" + c.named + ", which " +
                          folder.Prefix() + "/0_A1/2Lin/mpars names (DRIMCal), is not read: " + link +
                          " is a symbolic link, which is not followed where it or a folder on the way to it belongs "
                          "to another account: not converted");
        }
    }
}

}  // namespace spectrum_faults_test
}  // namespace KVRA::QADO::KORIN
