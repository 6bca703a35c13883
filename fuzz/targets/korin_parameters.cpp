// KORIN parameter files ("mpars", "zpars"): the "##$" records of a file, one key looked up in a stream, and every
// value converted as the module converts them.

#include "fuzz/FuzzTarget.h"
#include "qadodef/QADOException.h"
#include "qadokorin/KorinUtil.h"
#include "testsupport/KorinFileSet.h"

#include <fcntl.h>
#include <unistd.h>

#include <sstream>

namespace {

using KVRA::QADO::KORIN::CKOrinUtil;

// Each of the six converters gets the same value; the results are discarded. Nothing is caught
// here, so an exception from any converter leaves the target.
void ConvertEveryWay(const std::string& value)
{
    double real = 0.0;
    int integer = 0;
    bool flag = false;
    std::vector<double> reals;
    std::vector<std::string> texts;
    std::string stripped;
    CKOrinUtil::ParseDouble(real, value);
    CKOrinUtil::ParseInt(integer, value);
    CKOrinUtil::ParseBool(flag, value);
    CKOrinUtil::ParseDoubleArray(reals, value);
    CKOrinUtil::ParseStringArray(texts, value);
    CKOrinUtil::StripAngleBrackets(stripped, value);
}

}  // namespace

MAROVEX_FUZZ_TARGET(korin_parameters)(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The same bytes are read two ways: first as a stream searched for the single key DTATYPE,
    // then as a file through a descriptor.
    std::istringstream stream(text);
    ConvertEveryWay(CKOrinUtil::ReadParameterFromStream("DTATYPE", stream));

    const std::string path = marovex::fuzz::WriteScratchFile("mpars", text);
    // O_CLOEXEC keeps the descriptor from passing into any child process.
    const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle < 0) {
        // The file was just written, so a failed open is a harness fault and not an answer to the
        // input; the run stops.
        std::abort();
    }
    KVRA::QADO::KORIN::ParameterMap map;
    try {
        CKOrinUtil::ReadParameter(map, handle);
    } catch (const KVRA::QADO::CQADOBaseException&) {
        // an empty file
    }
    ::close(handle);
    // The descriptor is already closed at this point, so a converter that throws cannot leave it
    // open.
    for (const auto& [key, value] : map) {
        ConvertEveryWay(value);
    }
    return 0;
}

MAROVEX_FUZZ_SEEDS(korin_parameters)()
{
    // The values cover the converters: integers, "yes", a real, a range line followed by numbers,
    // angle-bracketed text and a list of bracketed names.
    const std::string mpars = testsupport::KorinParameterText({{"SPType", "3"},
                                                               {"DTATYPE", "0"},
                                                               {"DRIMON", "yes"},
                                                               {"RefFull", "5.0"},
                                                               {"ML1", "(0..3)\n1.5 2.5e3 -7 0.125"},
                                                               {"INSTRUM", "<Zuno TOF>"},
                                                               {"NAMES", "(0..1)\n<a> <b>"},
                                                               {"TD", "16384"}});
    using marovex::fuzz::ToBytes;
    // The CRLF seed is the same text with other line ends. The zpars seed holds an empty pair of
    // angle brackets and a wholly empty value.
    return {
        {"mpars-lf", ToBytes(mpars)},
        {"mpars-crlf", ToBytes(testsupport::WithLineEnds(mpars, "\r\n"))},
        {"zpars-empty-values", ToBytes(testsupport::KorinParameterText({{"DataTyp", "<>"}, {"BYTORDA", ""}}))},
    };
}
