// The settings store (the text file that stands in for the registry hives): reading values from any file, and
// writing one value into it. Byte 0 is the length (at most 63) of the text written; that text follows, the rest
// is the store file. After the write, the value reads back exactly and the values read before are unchanged.

#include "fuzz/FuzzTarget.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"
#include "ztl/RegistryHelper.h"
#include "ztl/ZtlException.h"

#include <cstdlib>
#include <optional>
#include <variant>

namespace {

using KVRA::ZTL::GENERIC::CRegistryHelper;
using KVRA::ZTL::GENERIC::CZtlSuppException;

constexpr std::uint32_t kUser = CRegistryHelper::kHiveCurrentUser;
const std::string kKey = "SOFTWARE\\Tarvel Fennorak\\Marovex";

// A value as read: the number, the text, or nothing when it is refused (the code may change from "no such key"
// to "no such value" once the write has created the key).
using Read = std::variant<std::uint32_t, std::string, std::monostate>;

Read ReadDword(const std::string& name)
{
    try {
        return CRegistryHelper::ReadDWORD(kUser, kKey, name);
    } catch (const CZtlSuppException&) {
        return std::monostate();
    }
}

Read ReadText(const std::string& key, const std::string& name)
{
    try {
        return CRegistryHelper::ReadString(kUser, key, name);
    } catch (const CZtlSuppException&) {
        return std::monostate();
    }
}

std::vector<Read> ReadKnownValues()
{
    return {ReadDword("DefaultTargetFormat"), ReadDword("UseEnhancedMSMS"), ReadDword("ExportPrecision64Bit"),
            ReadText(kKey, "Comment"), ReadText(kKey + "\\CV", "MS"), ReadText("", "x")};
}

}  // namespace

MAROVEX_FUZZ_TARGET(settings_store)(const std::uint8_t* data, std::size_t size)
{
    marovex::fuzz::InputReader input(data, size);
    const std::string value(input.Take(input.Byte() % 64));
    const std::string path = marovex::fuzz::WriteScratchFile("registry-user.ini", input.Rest());
    const testsupport::ScopedEnv store("MAROVEX_REGISTRY_USER", path);

    const std::vector<Read> before = ReadKnownValues();
    try {
        CRegistryHelper::WriteString(kUser, kKey, "FuzzValue", value);
    } catch (const CZtlSuppException&) {
        return 0;  // a store that cannot be written
    }
    if (ReadText(kKey, "FuzzValue") != Read(value) || ReadKnownValues() != before) {
        std::abort();
    }
    return 0;
}

MAROVEX_FUZZ_SEEDS(settings_store)()
{
    const auto path = (marovex::fuzz::ScratchDirectory() / "seed-registry.ini").string();
    std::filesystem::remove(path);
    {
        const testsupport::ScopedEnv store("MAROVEX_REGISTRY_USER", path);
        CRegistryHelper::WriteDWORD(kUser, kKey, "DefaultTargetFormat", 2);
        CRegistryHelper::WriteDWORD(kUser, kKey, "UseEnhancedMSMS", 0xFFFFFFFFu);
        CRegistryHelper::WriteString(kUser, kKey, "Comment", "line one\nline two; [x] = #y \\ end");
        CRegistryHelper::WriteString(kUser, kKey + "\\CV", "MS", "/usr/share/openms/CV");
        CRegistryHelper::WriteString(kUser, "SOFTWARE\\Other", "Name=With[Specials]", "");
    }
    const std::string written = testsupport::TempDir::Read(path);
    std::string withValue = std::string(1, '\x05') + "hello" + written;
    std::string crlf;
    for (const char c : written) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    using marovex::fuzz::ToBytes;
    return {{"written", ToBytes(withValue)},
            {"written-crlf", ToBytes(std::string(1, '\x02') + "\\n" + crlf)},
            {"empty", ToBytes(std::string(1, '\0'))}};
}
