#include "fuzz/FuzzRegistry.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace marovex::fuzz {

namespace {

std::map<std::string, RegisteredTarget>& Registry()
{
    static std::map<std::string, RegisteredTarget> targets;
    return targets;
}

class Scratch {
public:
    Scratch()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "marovex-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create the fuzz scratch directory " + pattern);
        }
        m_path = pattern;
    }
    ~Scratch()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}  // namespace

bool RegisterTarget(const char* name, TargetFunction function)
{
    Registry()[name].function = function;
    return true;
}

bool RegisterSeeds(const char* name, SeedFunction function)
{
    Registry()[name].seeds = function;
    return true;
}

const std::map<std::string, RegisteredTarget>& RegisteredTargets()
{
    return Registry();
}

const std::filesystem::path& ScratchDirectory()
{
    static const Scratch scratch;
    return scratch.Path();
}

std::string WriteScratchFile(const std::string& name, std::string_view bytes)
{
    const std::filesystem::path path = ScratchDirectory() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write the fuzz input " + path.string());
    }
    return path.string();
}

}  // namespace marovex::fuzz
