/*
 * Keeps one process-wide table that joins each target name to its target function and its seed
 * function, filled by the registration calls. It also keeps a single scratch directory that every
 * target shares for the files an input is written to.
 */
#include "fuzz/FuzzRegistry.h"

#include "testsupport/TempDir.h"

namespace marovex::fuzz {

namespace {

// A function-local static is built on first use, so registrations made from other files' static
// initializers find the map ready, whatever order those files start in.
std::map<std::string, RegisteredTarget>& Registry()
{
    static std::map<std::string, RegisteredTarget> targets;
    return targets;
}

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

namespace {

const testsupport::TempDir& Scratch()
{
    static const testsupport::TempDir scratch;
    return scratch;
}

}  // namespace

const std::filesystem::path& ScratchDirectory()
{
    return Scratch().Path();
}

std::string WriteScratchFile(const std::string& name, std::string_view bytes)
{
    return Scratch().Write(name, std::string(bytes));
}

}  // namespace marovex::fuzz
