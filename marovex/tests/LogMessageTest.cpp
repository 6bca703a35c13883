#include "marovex/LogMessage.h"

#include "qadodef/QADOException.h"
#include "testsupport/FailingAllocation.h"
#include "ztl/ZtlException.h"

#include <boost/numeric/conversion/cast.hpp>
#include <gtest/gtest.h>

#include <exception>
#include <new>
#include <sstream>
#include <stdexcept>
#include <streambuf>

namespace log_message_test {

using namespace KVRA::MRV;

namespace {

class RecordingLog : public ILogMessage {
public:
    void Log(const std::string& message, int type) override { lines.push_back(std::to_string(type) + message); }
    std::vector<std::string> lines;
};

template <typename Throw>
std::string Reported(Throw&& thrower, const std::string* analysis = nullptr)
{
    auto log = std::make_shared<RecordingLog>();
    try {
        thrower();
    } catch (...) {
        if (analysis != nullptr) {
            ReportConversionError(log, *analysis);
        } else {
            ReportConversionError(log);
        }
    }
    return log->lines.size() == 1 ? log->lines[0] : "<" + std::to_string(log->lines.size()) + " lines>";
}

/// What is written to it goes into a buffer of its own, which holds what it was made with room for: writing
/// allocates nothing.
class FixedBuffer : public std::streambuf {
public:
    FixedBuffer() { setp(m_bytes, m_bytes + sizeof m_bytes); }
    std::string Text() const { return std::string(pbase(), pptr()); }

private:
    char m_bytes[1024];
};

}  // namespace

TEST(LogMessage, LevelsFilterLines)
{
    struct Case {
        int level;
        std::string expected;
    };
    for (const Case& c : {Case{0, ""}, Case{1, "XML conversion error : bad\n"},
                          Case{2, " Exporting line spectra.\nXML conversion error : bad\n"}}) {
        std::ostringstream out;
        MZXMLLogHandler log(c.level, out);
        log.Log(" Exporting line spectra.", LogInfo);
        log.Log("bad", LogError);
        EXPECT_EQ(out.str(), c.expected) << "level " << c.level;
    }
}

TEST(LogMessage, ReportConversionErrorTexts)
{
    EXPECT_EQ(Reported([] { throw MZXMLException(6, "analysis has no spectra"); }),
              "1An error has occured while exporting data. Error ID:  6: the analysis has no spectra");
    EXPECT_EQ(Reported([] { throw KVRA::QADO::CQADOFileException(98, "f", 1, "a", "m"); }),
              "1An error has occured while accessing input data. Error ID:  98: m (file: a)");
    EXPECT_EQ(Reported([] { throw std::runtime_error("disk full"); }),
              "1An error has occured during export: disk full");
    EXPECT_EQ(Reported([] { throw 42; }), "1An unknown error has occurred.");
}

TEST(LogMessage, DataAccessErrorsSayWhatWentWrong)
{
    using KVRA::QADO::CQADOBaseException;
    using KVRA::QADO::CQADOContentException;
    // The text of the error (and of the one it wraps) follows its number; the analysis is named when the text
    // does not name it.
    const std::string analysis = "/data/run 7.d/analysis.tqf";
    EXPECT_EQ(Reported([] { throw CQADOContentException(164, "f", 1, "/data/run 7.d/analysis.tqf_idx"); }, &analysis),
              "1An error has occured while accessing input data. Error ID:  164: /data/run 7.d/analysis.tqf_idx");
    EXPECT_EQ(Reported([] { throw CQADOContentException(131, "f", 1, "container index guid mismatch"); }, &analysis),
              "1An error has occured while accessing input data. Error ID:  131: container index guid mismatch "
              "(analysis: /data/run 7.d/analysis.tqf)");
    EXPECT_EQ(Reported(
                  [] {
                      try {
                          throw boost::numeric::positive_overflow();
                      } catch (...) {
                          std::throw_with_nested(CQADOBaseException(0, "f", 1, "READ::IAcquiredData::Open"));
                      }
                  },
                  &analysis),
              "1An error has occured while accessing input data. Error ID:  0: READ::IAcquiredData::Open: bad "
              "numeric conversion: positive overflow (a count or size stored in the analysis is out of range) "
              "(analysis: /data/run 7.d/analysis.tqf)");
    EXPECT_EQ(Reported(
                  [] {
                      try {
                          throw std::runtime_error("Invalid stream state");
                      } catch (...) {
                          std::throw_with_nested(CQADOBaseException(0, "f", 1, "READ::IAcquiredData::Open"));
                      }
                  },
                  &analysis),
              "1An error has occured while accessing input data. Error ID:  0: READ::IAcquiredData::Open: Invalid "
              "stream state (analysis: /data/run 7.d/analysis.tqf)");
}

TEST(LogMessage, NoPlaceInTheProgramsSourceAndNoRelativeFolderHidesTheAnalysis)
{
    // A foundation-library error is told by its message, without its class or the line of the source it came from.
    const std::string analysis = "/data/run 7.d/analysis.tqf";
    EXPECT_EQ(Reported(
                  [] {
                      throw KVRA::ZTL::GENERIC::CZtlSuppException(12, ZTL_SOURCE_LOCATION, "/data/run 7.d/calib.bin");
                  },
                  &analysis),
              "1An error has occured during export: Cannot get information for file/directory '/data/run "
              "7.d/calib.bin'.");
    // An analysis named relative to the working folder is named unless the text names its folder: "." is in any text.
    const std::string relative = "./run.d/analysis.tqf";
    EXPECT_EQ(Reported([] { throw KVRA::QADO::CQADOContentException(131, "f", 1, "container index guid mismatch"); },
                       &relative),
              "1An error has occured while accessing input data. Error ID:  131: container index guid mismatch "
              "(analysis: ./run.d/analysis.tqf)");
}

TEST(LogMessage, ExportErrorsSayWhatWentWrong)
{
    // The converter's own ids carry file names or internal texts as messages: the line says what the id means,
    // and names the analysis (or the output file) concerned.
    const std::string analysis = "/data/run 7.d/analysis.tqf";
    const std::string prefix = "1An error has occured while exporting data. Error ID:  ";
    const std::string named = " (analysis: /data/run 7.d/analysis.tqf)";
    struct Case {
        int id;
        std::string message;
        std::string expected;
    };
    const Case cases[] = {
        {1, "analysis.tqf", "1: the analysis could not be opened" + named},
        {2, "/out/x.mzML", "2: the output file could not be created (file: /out/x.mzML)" + named},
        {2, "/data/run 7.d/x.mzML", "2: the output file could not be created (file: /data/run 7.d/x.mzML)"},
        {3, "analysis.tqf", "3: no data set found or access denied" + named},
        {4, "analysis has no meta info", "4: the analysis has no meta information" + named},
        {5, "vecMZ.size() != vecIntensities.size()",
         "5: the m/z and intensity arrays of a spectrum differ in length" + named},
        {6, "analysis has no spectra", "6: the analysis has no spectra" + named},
        {8, "analysis.tqf",
         "8: no spectra of the chosen kind can be exported (line spectra by default, profile spectra with -raw 1)" +
             named},
        {9, "ERROR: no spectrum to write to mzML in analysis.tqf", "9: no spectrum could be written" + named},
        {65535, "Unknown", "65535: an unexpected error while reading the precursor masses" + named},
        {77, "what it was", "77: what it was" + named},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Reported([&c] { throw MZXMLException(c.id, c.message); }, &analysis), prefix + c.expected);
    }
    // An analysis left without spectra says why when the analysis gave a reason.
    EXPECT_EQ(Reported([] { throw MZXMLException(6, "analysis has no spectra", "/d/analysis.tqf: spectrum 1 lost"); },
                       &analysis),
              prefix + "6: the analysis has no spectra: /d/analysis.tqf: spectrum 1 lost" + named);
    // An output that cannot be created is named with what is wrong with it.
    EXPECT_EQ(Reported([] { throw MZXMLException(2, "/out/x.mzML", "could not be created: Permission denied"); },
                       &analysis),
              prefix + "2: the output file /out/x.mzML could not be created: Permission denied" + named);

    // Other errors name the analysis too; a numeric conversion that overflowed is explained.
    EXPECT_EQ(Reported([] { throw std::runtime_error("disk full"); }, &analysis),
              "1An error has occured during export: disk full" + named);
    EXPECT_EQ(Reported([] { throw boost::numeric::positive_overflow(); }, &analysis),
              "1An error has occured during export: bad numeric conversion: positive overflow (a count or size "
              "stored in the analysis is out of range)" +
                  named);
    EXPECT_EQ(Reported([] { throw 42; }, &analysis), "1An unknown error has occurred." + named);
    const std::string folder = "/data/set/";
    EXPECT_EQ(Reported([] { throw MZXMLException(3, ""); }, &folder), prefix + "3: no data set found or access "
                                                                              "denied (analysis: /data/set/)");
}

// Memory running short while an error line is made, one allocation failing at a time: the line is said whole, or
// the shortage is raised and nothing is said, never a line cut short where the shortage met it (a data-access error
// with the errors it wraps, the converter's own error, another error; each naming the analysis).
TEST(LogMessage, AnErrorLineIsWholeOrNotSaidWhereMemoryRunsShort)
{
    using KVRA::QADO::CQADOContentException;
    const std::string analysis = "/data/a folder whose name is longer than a short text holds/run 7.d/analysis.tqf";
    const auto nested = [] {
        try {
            throw std::runtime_error("the record at offset 3506 ends inside its 8 bytes of length");
        } catch (...) {
            try {
                std::throw_with_nested(CQADOContentException(100, "f", 1, "reading incomplete"));
            } catch (...) {
                return std::current_exception();
            }
        }
    };
    const std::exception_ptr errors[] = {
        nested(),
        std::make_exception_ptr(MZXMLException(2, "/data/out/run.mzXML", "could not be created: No space left")),
        std::make_exception_ptr(std::runtime_error("an error of the writers, whose text is long enough to grow")),
    };
    for (const std::exception_ptr& error : errors) {
        const auto report = [&](RecordingLog& log) {
            try {
                std::rethrow_exception(error);
            } catch (...) {
                ReportConversionError(std::shared_ptr<RecordingLog>(&log, [](RecordingLog*) {}), analysis);
            }
        };
        RecordingLog whole;
        report(whole);
        ASSERT_EQ(whole.lines.size(), 1u);
        SCOPED_TRACE(whole.lines[0]);
        for (std::size_t n = 1;; ++n) {
            RecordingLog log;
            log.lines.reserve(2);
            const auto [reached, raised] = testsupport::CallWithFailingAllocation(n, [&] { report(log); });
            if (!reached) {
                EXPECT_EQ(log.lines, whole.lines);
                break;
            }
            EXPECT_TRUE(raised) << "allocation " << n;
            EXPECT_TRUE(log.lines.empty()) << "allocation " << n << ": " << log.lines[0];
        }
    }
}

// The line of the machine out of memory is written as it stands, without allocating: at every level of the console
// logger (nothing at 0), with the analysis and what follows it when given; another logger joins its pieces.
TEST(LogMessage, TheLineOfAShortageIsWrittenWithoutAllocating)
{
    const std::string start = "An error has occured during export: std::bad_alloc (not enough memory)";
    const struct {
        int level;
        const char* analysis;
        const char* outcome;
        const char* after;
        std::string expected;
    } cases[] = {
        {0, "/data/b.d/analysis.tqf", "", "", ""},
        {1, "/data/b.d/analysis.tqf", "", "the analyses after it are not converted",
         "XML conversion error : " + start +
             " (analysis: /data/b.d/analysis.tqf); the analyses after it are not converted\n"},
        {2, "/data/c.d/analysis.tqf", "the mzXML document is written, the mzData and mzML documents are not", "",
         "XML conversion error : " + start +
             " (analysis: /data/c.d/analysis.tqf); the mzXML document is written, the mzData and mzML documents are "
             "not\n"},
        {2, "", "", "", "XML conversion error : " + start + "\n"},
    };
    for (const auto& c : cases) {
        FixedBuffer buffer;
        std::ostream out(&buffer);
        MZXMLLogHandler log(c.level, out);
        bool reached = false;
        {
            const testsupport::FailingAllocation failing(1);
            ReportShortage(log, c.analysis, c.outcome, c.after);
            reached = failing.Reached();
        }
        EXPECT_FALSE(reached) << c.expected;
        EXPECT_EQ(buffer.Text(), c.expected);
    }
    RecordingLog joined;
    ReportShortage(joined, "/data/b.d/analysis.tqf");
    EXPECT_EQ(joined.lines, std::vector<std::string>{"1" + start + " (analysis: /data/b.d/analysis.tqf)"});
}

TEST(LogMessage, ProgressLines)
{
    auto log = std::make_shared<RecordingLog>();
    for (int n = 0; n <= 250; ++n) {
        LogSpectrumProgress(log, n, 250);
    }
    EXPECT_EQ(log->lines, (std::vector<std::string>{"0 Spectrum 1 - 100", "0 Spectrum 101 - 200",
                                                    "0 Spectrum 201 - 250"}));
    log->lines.clear();
    for (int raw : {0, 1, 2}) {
        LogRawExportMode(log, raw);
    }
    EXPECT_EQ(log->lines, (std::vector<std::string>{"0 Exporting profile spectra.", "0 Exporting line spectra."}));
    CreateTrivialLog()->Log("dropped", LogError);
    EXPECT_STREQ(MZXMLException(1, "").what(), "");
}

}  // namespace log_message_test
