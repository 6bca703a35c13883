#pragma once
// One fuzz target: a function that hands one input to a reader of outside data and answers with 0.
//
//   MAROVEX_FUZZ_TARGET(name)(const std::uint8_t* data, std::size_t size) { ...; return 0; }
//   MAROVEX_FUZZ_SEEDS(name)() { return {{"seed-name", bytes}, ...}; }      // optional
//
// Built with MAROVEX_FUZZ the first becomes the libFuzzer entry of the executable fuzz_<name>. In the
// normal build the file is compiled into the test suite of the reader's library instead: the function
// registers itself, and the suite replays the committed corpus fuzz/corpus/<name>, every regression
// input in fuzz/regressions/<name> and the seeds written by the project's own writers through it.
// A reader's documented errors are caught inside the target; anything else that escapes (another
// exception, a crash, a sanitizer report, a hang) is a finding.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace marovex::fuzz {

using Bytes = std::vector<std::uint8_t>;
using TargetFunction = int (*)(const std::uint8_t*, std::size_t);

/// An input written by one of the project's writers; `name` becomes its corpus file name.
struct Seed {
    std::string name;
    Bytes bytes;
};
using SeedFunction = std::vector<Seed> (*)();

bool RegisterTarget(const char* name, TargetFunction function);
bool RegisterSeeds(const char* name, SeedFunction function);

/// Takes values from the front of an input; past its end every value is 0 and every range empty.
class InputReader {
public:
    InputReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    std::uint8_t Byte() { return m_position < m_size ? m_data[m_position++] : 0; }
    std::uint32_t U32()
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            value |= static_cast<std::uint32_t>(Byte()) << (8 * i);
        }
        return value;
    }
    /// Up to `count` bytes.
    std::string_view Take(std::size_t count)
    {
        const std::size_t n = std::min(count, Left());
        const std::string_view taken(reinterpret_cast<const char*>(m_data) + m_position, n);
        m_position += n;
        return taken;
    }
    std::string_view Rest() { return Take(Left()); }
    std::size_t Left() const { return m_size - m_position; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_position = 0;
};

/// A private directory of this process for readers that only take files; removed at exit.
const std::filesystem::path& ScratchDirectory();
/// Writes the bytes to ScratchDirectory()/name (replacing it) and returns the path.
std::string WriteScratchFile(const std::string& name, std::string_view bytes);

inline Bytes ToBytes(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

}  // namespace marovex::fuzz

#if defined(MAROVEX_FUZZ_REPLAY)
#define MAROVEX_FUZZ_TARGET(name)                                                                             \
    static int marovexFuzzTarget_##name(const std::uint8_t*, std::size_t);                                    \
    [[maybe_unused]] static const bool marovexFuzzTargetRegistered_##name =                                   \
        ::marovex::fuzz::RegisterTarget(#name, &marovexFuzzTarget_##name);                                    \
    static int marovexFuzzTarget_##name
#define MAROVEX_FUZZ_SEEDS(name)                                                                              \
    static std::vector<::marovex::fuzz::Seed> marovexFuzzSeeds_##name();                                      \
    [[maybe_unused]] static const bool marovexFuzzSeedsRegistered_##name =                                    \
        ::marovex::fuzz::RegisterSeeds(#name, &marovexFuzzSeeds_##name);                                      \
    static std::vector<::marovex::fuzz::Seed> marovexFuzzSeeds_##name
#else
#define MAROVEX_FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput
#define MAROVEX_FUZZ_SEEDS(name) [[maybe_unused]] static std::vector<::marovex::fuzz::Seed> marovexFuzzSeeds_##name
#endif
