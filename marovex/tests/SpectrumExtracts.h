#pragma once
// Documents of the built program compared spectrum by spectrum, for the tests of spectra an analysis leaves out: the
// text of each format that belongs to one spectrum, the conversions that give them, and the check that a damaged
// analysis converts to the documents of the healthy one but for the spectra it leaves out.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ConvertedDocuments.h"
#include "ConverterTestSupport.h"
#include "DriverTestSupport.h"
#include "ProgramAnalyses.h"

#ifdef MAROVEX_EXE

namespace KVRA::MRV::TEST {

/// The stretches of a document that belong to one spectrum each, in document order, with a key that names the
/// spectrum in the document (mzXML: its scan's own attributes, precursor and peaks; mzData and mzML: its element,
/// mzML's running index left out; JCAMP-DX: its page, named by nothing; CSV: its file, by its name).
using Extracts = std::vector<std::pair<std::string, std::string>>;

inline std::string TextBetween(const std::string& text, std::size_t from, std::size_t to)
{
    return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

inline Extracts MzXmlExtracts(const std::string& text)
{
    Extracts extracts;
    for (std::size_t at = text.find("<scan num=\""); at != std::string::npos; at = text.find("<scan num=\"", at + 1)) {
        const std::size_t end = std::min(text.find("<scan ", at + 1), text.find("</scan>", at));
        extracts.emplace_back(text.substr(at + 11, text.find('"', at + 11) - at - 11), TextBetween(text, at, end));
    }
    return extracts;
}

inline Extracts ElementExtracts(const std::string& text, const std::string& open, const std::string& key)
{
    Extracts extracts;
    for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
        const std::size_t keyAt = text.find(key, at) + key.size();
        std::string extract = TextBetween(text, at, text.find("</spectrum>", at));
        // The running index of mzML counts the elements written before.
        if (const std::size_t index = extract.find(" index=\""); index != std::string::npos) {
            extract.erase(index, extract.find('"', index + 8) + 1 - index);
        }
        extracts.emplace_back(text.substr(keyAt, text.find('"', keyAt) - keyAt), extract);
    }
    return extracts;
}

inline Extracts JcampExtracts(const std::string& text)
{
    Extracts extracts;
    for (std::size_t at = text.find("##PAGE= "); at != std::string::npos; at = text.find("##PAGE= ", at + 1)) {
        extracts.emplace_back("", TextBetween(text, at, std::min(text.find("##PAGE= ", at + 1), text.find("##END", at))));
    }
    return extracts;
}

/// `healthy` without the extract of spectrum `number` (from 1), which is the extract at `number` - 1: the extracts stand
/// in the order of the spectra here.
inline Extracts Without(Extracts healthy, std::uint32_t number)
{
    EXPECT_LT(number - 1, healthy.size());
    if (number - 1 < healthy.size()) {
        healthy.erase(healthy.begin() + (number - 1));
    }
    return healthy;
}

/// What a document says of the number of spectra it holds, for each place it says it.
inline std::vector<std::string> Counts(const std::string& format, const std::string& text)
{
    std::size_t at = 0;
    if (format == "mzXML") {
        return {Between(text, "<msRun scanCount=\"", "\"", at)};
    }
    if (format == "mzData" || format == "mzML") {
        return {Between(text, "<spectrumList count=\"", "\"", at)};
    }
    return {Between(text, "##VAR_DIM= , , ", "\r", at)};
}

/// One export: its -mode and the document's format.
struct Export {
    const char* mode;
    const char* format;
};
inline const Export kExports[] = {{"0", "mzXML"}, {"1", "mzData"}, {"2", "mzML"}, {"3", "JCAMP-DX"}, {"4", "CSV"}};

/// Conversions by the built program (or `program`, a copy of it), with the settings stores "user.ini" and
/// "machine.ini" of `dir` (which the test writes), and the documents they write in extracts.
class SpectrumExtractRuns {
public:
    explicit SpectrumExtractRuns(const testsupport::TempDir& dir, std::string program = MAROVEX_EXE)
        : m_dir(dir), m_program(std::move(program))
    {
    }

    ProgramRun Run(const std::string& analysis, const std::string& arguments) const
    {
        return RunWithStores("-a '" + analysis + "' " + arguments);
    }

    /// A -multi run over the folder `root`.
    ProgramRun RunMulti(const std::string& root, const std::string& arguments) const
    {
        return RunWithStores("-multi '" + root + "' " + arguments);
    }

    /// The analysis file `input` converted by `arguments` into a folder of its own (-mode 100 beside the analysis,
    /// where the documents are taken away again): what the program printed and its exit code, and the extracts of each
    /// document written by format (for CSV the files of the set), the texts in `texts`.
    std::map<std::string, Extracts> Convert(const std::string& input, const std::string& arguments, const Export* only,
                                          ProgramRun& run, std::map<std::string, std::string>* texts = nullptr) const
    {
        const bool beside = arguments.find("-mode 100") != std::string::npos;
        const std::string out =
            beside ? std::filesystem::path(input).parent_path().string() : m_dir.MakeDir("out" + std::to_string(++m_runs));
        const std::map<std::string, std::string> before = DirectoryListing(out);
        run = Run(input, arguments + (beside ? std::string() : " -o '" + out + "/run'"));
        std::map<std::string, Extracts> documents;
        for (const auto& [name, bytes] : DirectoryListing(out)) {
            if (before.count(name) != 0) {
                continue;
            }
            if (beside) {
                std::filesystem::remove(std::filesystem::path(out) / name);
            }
            const std::string format = name.ends_with(".mzXML")   ? "mzXML"
                                       : name.ends_with(".mzData") ? "mzData"
                                       : name.ends_with(".mzML")   ? "mzML"
                                       : name.ends_with(".dx")     ? "JCAMP-DX"
                                       : name.ends_with(".csv")    ? "CSV"
                                                                   : name;
            if (only != nullptr && format != only->format) {
                ADD_FAILURE() << "a document of another format: " << name;
            }
            if (texts != nullptr) {
                (*texts)[format] = bytes;
            }
            Extracts& extracts = documents[format];
            if (format == "mzXML") {
                extracts = MzXmlExtracts(bytes);
            } else if (format == "mzData") {
                extracts = ElementExtracts(bytes, "<spectrum id=\"", "<spectrum id=\"");
            } else if (format == "mzML") {
                extracts = ElementExtracts(bytes, "<spectrum index=\"", " id=\"");
            } else if (format == "JCAMP-DX") {
                extracts = JcampExtracts(bytes);
            } else {
                extracts.emplace_back(name, bytes);
            }
        }
        return documents;
    }

    /// Converts `damaged` by `arguments` (the export `e`, or every document of -mode 100 without one): the program
    /// succeeds and says the warnings `named` checks (given them and all it printed), and the documents hold the extracts of `whole` (the healthy
    /// analysis's) but those of the spectra `numbers` (from 1, ascending), and count what they hold (the mzXML index
    /// and checksum holding).
    void ExpectLeftOut(const std::map<std::string, Extracts>& whole, const std::string& damaged,
                       const std::string& arguments, const Export* e, const std::vector<std::uint32_t>& numbers,
                       const std::function<void(const std::vector<std::string>&, const std::string&)>& named) const
    {
        ProgramRun run;
        std::map<std::string, std::string> texts;
        const auto converted = Convert(damaged, arguments, e, run, &texts);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        named(ConversionWarnings(run.output), run.output);
        ASSERT_EQ(converted.size(), e != nullptr ? 1u : 3u) << run.output;
        for (const auto& [format, extracts] : converted) {
            SCOPED_TRACE(format);
            ASSERT_EQ(whole.count(format), 1u);
            Extracts expected = whole.at(format);
            for (auto number = numbers.rbegin(); number != numbers.rend(); ++number) {
                expected = Without(expected, *number);
            }
            EXPECT_EQ(extracts, expected);
            if (format != "CSV") {
                for (const std::string& count : Counts(format, texts.at(format))) {
                    EXPECT_EQ(count, std::to_string(extracts.size()));
                }
            }
            if (format == "mzXML") {
                ExpectMzXmlIndexHolds(texts.at(format), extracts.size(), m_dir);
            }
        }
    }

    /// Converts `healthy` and `damaged` alike by `arguments`: the program succeeds and says exactly the warnings
    /// `named`, and the documents of `damaged` hold the extracts of those of `healthy` but that of spectrum `number`
    /// (ExpectLeftOut).
    void ExpectOnlyItsSpectrumLeftOut(const std::string& healthy, const std::string& damaged,
                                      const std::string& arguments, const Export* e, std::uint32_t number,
                                      const std::vector<std::string>& named) const
    {
        ProgramRun expected;
        const auto whole = Convert(healthy, arguments, e, expected);
        ASSERT_EQ(expected.exitCode, 0) << expected.output;
        ExpectLeftOut(whole, damaged, arguments, e, {number},
                      [&](const std::vector<std::string>& warnings, const std::string& output) {
                          EXPECT_EQ(warnings, named) << output;
                      });
    }

    /// Converts `analysis` by `arguments` into a folder of its own, every spectrum being left out: the conversion
    /// fails with error 9, whose one line names them (`named`: what follows "no spectrum could be written: "), says
    /// no warning besides and leaves no document.
    void ExpectNothingWritten(const std::string& analysis, const std::string& arguments, const std::string& named) const
    {
        const std::string out = m_dir.MakeDir("nothing" + std::to_string(++m_runs));
        const ProgramRun run = Run(analysis, arguments + " -o '" + out + "/run'");
        EXPECT_EQ(run.exitCode, 255) << run.output;
        EXPECT_EQ(ConversionWarnings(run.output), std::vector<std::string>()) << run.output;
        EXPECT_EQ(CountOf(run.output, kExportError + "9: no spectrum could be written: " + named), 1u) << run.output;
        EXPECT_TRUE(DirectoryListing(out).empty());
    }

private:
    /// The program run with `arguments` and the settings stores of the test's folder.
    ProgramRun RunWithStores(const std::string& arguments) const
    {
        const std::string environment = "MAROVEX_REGISTRY_USER='" + m_dir.File("user.ini") +
                                        "' MAROVEX_REGISTRY_MACHINE='" + m_dir.File("machine.ini") + "'";
        return RunExecutable(environment, arguments, testsupport::kTimeLimitSeconds, m_program);
    }

    const testsupport::TempDir& m_dir;
    std::string m_program;
    mutable int m_runs = 0;
};

}  // namespace KVRA::MRV::TEST

#endif
