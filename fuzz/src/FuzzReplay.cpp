// Replays, in the normal test suites, what the fuzz targets compiled into this suite have seen: the
// committed corpus, the inputs of fixed findings and the seeds the project's writers produce now.
// With MAROVEX_FUZZ_WRITE_SEEDS=<dir> the seeds are also written to <dir>/<target>/<seed name>
// (scripts/fuzz.sh seeds refreshes the committed corpus that way).

#include "fuzz/FuzzRegistry.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using marovex::fuzz::Bytes;
using marovex::fuzz::RegisteredTargets;

// Lists the regular files directly inside a directory, sorted so that replay order is the same on
// every run. The error_code overload turns a missing or unreadable directory into an empty list
// instead of an exception.
std::vector<fs::path> FilesIn(const fs::path& directory)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(directory, ec)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

Bytes ReadAll(const fs::path& path)
{
    return marovex::fuzz::ToBytes(testsupport::TempDir::Read(path.string()));
}

// Holds corpus/<target> and regressions/<target> for every target; the path comes from the
// MAROVEX_FUZZ_DIR macro.
const fs::path kFuzzDirectory = MAROVEX_FUZZ_DIR;

TEST(FuzzReplay, CommittedCorpusAndFixedFindingsAreReadWithoutFault)
{
    // Without this check an empty registry would let the loop pass with nothing replayed.
    ASSERT_FALSE(RegisteredTargets().empty());
    for (const auto& [name, target] : RegisteredTargets()) {
        // RegisterSeeds alone also creates an entry, so seeds registered under a name with no
        // target show up here as a null function.
        ASSERT_NE(target.function, nullptr) << name << " has seeds but no target";
        const auto corpus = FilesIn(kFuzzDirectory / "corpus" / name);
        // EXPECT rather than ASSERT, so a missing corpus is reported while that target's fixed
        // findings are still replayed.
        EXPECT_FALSE(corpus.empty()) << "no committed corpus for " << name;
        auto inputs = corpus;
        const auto findings = FilesIn(kFuzzDirectory / "regressions" / name);
        inputs.insert(inputs.end(), findings.begin(), findings.end());
        for (const fs::path& input : inputs) {
            SCOPED_TRACE(input.string());
            const Bytes bytes = ReadAll(input);
            // The targets shown abort on a broken invariant, so reaching this check is most of the
            // test; the return value itself is always 0.
            EXPECT_EQ(target.function(bytes.data(), bytes.size()), 0);
        }
    }
}

TEST(FuzzReplay, SeedsOfTheWritersAreReadWithoutFault)
{
    // Read once; when it is unset or empty, seeds are only replayed and never written.
    const char* outDirectory = std::getenv("MAROVEX_FUZZ_WRITE_SEEDS");
    for (const auto& [name, target] : RegisteredTargets()) {
        // A target without a seed function is skipped; its inputs come only from the committed
        // corpus.
        if (target.seeds == nullptr) {
            continue;
        }
        const auto seeds = target.seeds();
        EXPECT_FALSE(seeds.empty()) << name;
        for (const auto& seed : seeds) {
            SCOPED_TRACE(name + "/" + seed.name);
            EXPECT_EQ(target.function(seed.bytes.data(), seed.bytes.size()), 0);
            if (outDirectory != nullptr && *outDirectory != '\0') {
                const fs::path directory = fs::path(outDirectory) / name;
                fs::create_directories(directory);
                // Binary mode writes the bytes unchanged, and trunc replaces a seed file written
                // earlier under the same name.
                std::ofstream out(directory / seed.name, std::ios::binary | std::ios::trunc);
                out.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
                EXPECT_TRUE(out.good()) << "writing " << (directory / seed.name);
            }
        }
    }
}

}  // namespace
