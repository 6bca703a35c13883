/*
 * Tests how CompressorManager finds plug-in files and keeps its standard and selected GUIDs, then
 * the compressors it hands out from the test plug-in libraries. Most tests build a manager
 * directly from a temporary folder and a Settings reader, so each one decides which folder is
 * scanned and which settings exist; only InstanceReadsTheMachineRegistry goes through the
 * singleton and a real settings store. The compressor tests copy a plug-in library under a
 * "COMPRESSOR_<guid>.so" name and let a manager load it. They then check round trips and, for each
 * failure, the exception's code, line, message and compressor description.
 */
#include "qadocompression/CompressorManager.h"

#include "testsupport/FailingAllocation.h"
#include "testsupport/QADOLogCapture.h"
#include "testsupport/SettingsStores.h"
#include "testsupport/TempDir.h"
#include "qadodef/QADOException.h"
#include "ztl/RegistryHelper.h"
#include "ztl/ZtlException.h"

#include <gtest/gtest.h>

#include <optional>

#include <cstdlib>
#include <new>
#include <set>
#include <stdexcept>

namespace compressor_manager_test {

using testsupport::TempDir;

using namespace KVRA::QADO;
using KVRA::ZTL::GENERIC::CGuid;
namespace fs = std::filesystem;

namespace {

// GUID texts of three test plug-in builds; each is used in a file name, so it must be 36
// characters long for the manager's name rule to accept it.
const std::string kFull = TEST_GUID_FULL;
const std::string kInt32Compress = TEST_GUID_INT32COMPRESS;
const std::string kNoTexts = TEST_GUID_NOTEXTS;

// A settings reader that remembers which values were asked for.
struct Settings {
    std::string standard;
    std::string location;
    // Names in the order the manager asked for them; tests compare this to show that "Location" is
    // read only when the executable folder gave no plug-in.
    std::vector<std::string> asked;

    CompressorManager::SettingReader Reader()
    {
        // The lambda captures this, so the Settings object must outlive every constructor call
        // that uses the reader; any name other than the two known ones reads as empty, which the
        // manager treats as unset.
        return [this](const std::string& name) {
            asked.push_back(name);
            return name == "Standard" ? standard : name == "Location" ? location : std::string();
        };
    }
};

void Install(const TempDir& dir, const char* plugin, const std::string& fileName)
{
    // copy_file with default options throws when the target already exists, so each call needs a
    // name not yet in the folder.
    fs::copy_file(plugin, dir.Path() / fileName);
}

// A set makes the comparison independent of the manager's map order.
std::set<std::string> FoundGuids(const CompressorManager& manager)
{
    std::set<std::string> guids;
    for (const auto& [guid, path] : manager.GetPlugins()) {
        guids.insert(guid.ToString());
    }
    return guids;
}

// The TempDir and the manager are destroyed on return, so the caller works only through what
// GetCompressor built; a library that fails to load makes GetCompressor throw straight out of this
// helper.
ICompressorPtr Load(const char* plugin, const std::string& guid)
{
    TempDir dir;
    Install(dir, plugin, "COMPRESSOR_" + guid + ".so");
    Settings settings;
    CompressorManager manager(dir.Path(), settings.Reader());
    return manager.GetCompressor(CGuid(guid));  // the library stays loaded after the file is gone
}

// Any exception other than CQADOCompressionException passes through and fails the test; the fields
// are compared one by one so that a failure names the one that differs.
void ExpectCompressionError(const std::function<void()>& call, std::int32_t code, std::int32_t line,
                            const std::string& message, const std::string& compressor)
{
    try {
        call();
        ADD_FAILURE() << "no error for " << message;
    } catch (const CQADOCompressionException& e) {
        EXPECT_EQ(e.GetCode(), code) << message;
        EXPECT_EQ(e.GetLine(), line) << message;
        EXPECT_EQ(e.GetMessage(), message);
        EXPECT_EQ(e.GetCompressorDescription(), compressor) << message;
    }
}

}  // namespace

TEST(CompressorManager, PluginNameRules)
{
    TempDir dir;
    const std::string a = "0a000000-0000-4000-8000-000000000001";
    const std::string b = "0b000000-0000-4000-8000-000000000002";
    const std::string c = "0c000000-0000-4000-8000-000000000003";
    dir.Write("compressor_" + a + ".so", "");                 // letter case is free
    // Upper-casing and deleting ".SO" leaves "COMPRESSOR__" plus the GUID; the empty piece between
    // the two underscores is skipped, so exactly two segments remain.
    dir.Write("COMPRESSOR__" + b + ".SO", "");                // empty segments are dropped
    dir.Write("COMPRESSOR_" + c + "_EXTRA.so", "");           // a third segment
    dir.Write("COMPRESSOR.so", "");                           // no GUID
    dir.Write("PLUGIN_" + c + ".so", "");                     // another prefix
    dir.Write("COMPRESSOR_" + c + ".dll", "");                // not a shared library here
    // The extension here is ".1", so the file is dropped before the name rule runs and logs no
    // warning.
    dir.Write("COMPRESSOR_{" + c + "}.so.1", "");             // versioned name: other extension
    // A folder with a plug-in name passes the extension check, but fstatat shows it is no regular
    // file.
    fs::create_directory(dir.Path() / ("COMPRESSOR_" + c + ".so"));
    Settings settings;
    const CompressorManager manager(dir.Path(), settings.Reader());
    EXPECT_EQ(FoundGuids(manager), (std::set<std::string>{a, b}));
    // The stored path keeps the file's own letter case; upper-casing is used only for comparing.
    EXPECT_EQ(manager.GetPlugins().at(CGuid(a)), dir.Path() / ("compressor_" + a + ".so"));
    EXPECT_EQ(settings.asked, (std::vector<std::string>{"Standard"}));  // Location is never read
}

TEST(CompressorManager, AMisnamedPluginIsNamedAndTheOthersServe)
{
    // A "COMPRESSOR" name whose GUID does not read costs that file alone, named in one warning each; the plug-in
    // beside it serves, so "Location" is not read.
    TempDir exeDir;
    TempDir location;
    Install(exeDir, TEST_PLUGIN_FULL, "COMPRESSOR_" + kFull + ".so");
    // Neither name reaches the plug-in map: "not-a-guid" is not 36 characters, and the braces make
    // the second segment 38 characters.
    const std::vector<std::string> misnamed = {"COMPRESSOR_not-a-guid.so", "COMPRESSOR_{" + kNoTexts + "}.so"};
    for (const std::string& name : misnamed) {
        exeDir.Write(name, "");
    }
    // The location holds a plug-in with another GUID, so finding only kFull shows the location was
    // never scanned.
    Install(location, TEST_PLUGIN_FULL, "COMPRESSOR_" + kNoTexts + ".so");
    Settings settings;
    settings.standard = kFull;
    settings.location = location.Path().string();
    {
        const testsupport::QADOLogCapture log(kQADOLogWarning);
        const CompressorManager manager(exeDir.Path(), settings.Reader());
        EXPECT_EQ(FoundGuids(manager), std::set<std::string>{kFull});
        EXPECT_EQ(settings.asked, (std::vector<std::string>{"Standard"}));
        CGuid standard;
        // The standard survives the constructor only because the executable folder's scan found a
        // plug-in for kFull.
        EXPECT_TRUE(manager.GetStandardGuid(standard));
        EXPECT_NE(manager.GetCompressor(standard), nullptr);
        // One warning per misnamed file and none for the valid plug-in, so the count equals the
        // number of misnamed names.
        EXPECT_EQ(log.Lines().Count(" is not used as a compressor plug-in: its name holds no GUID of 36 characters "
                                    "after \"COMPRESSOR_\"",
                                    kQADOLogWarning),
                  misnamed.size());
        for (const std::string& name : misnamed) {
            EXPECT_EQ(log.Lines().Count((exeDir.Path() / name).string() + " is not used", kQADOLogWarning), 1u)
                << name;
        }
    }

    // Where nothing else is found there, "Location" is searched next.
    TempDir onlyMisnamed;
    // With only a misnamed file the plug-in map is empty after the first scan, so the constructor
    // reads "Location" and scans it.
    onlyMisnamed.Write(misnamed[0], "");
    Settings other;
    other.location = location.Path().string();
    const testsupport::QADOLogCapture quiet(kQADOLogWarning);
    const CompressorManager manager(onlyMisnamed.Path(), other.Reader());
    EXPECT_EQ(FoundGuids(manager), std::set<std::string>{kNoTexts});
    // The location is stored only on the path where the first scan found nothing.
    EXPECT_EQ(manager.GetLocation(), location.Path().string());
}

TEST(CompressorManager, OnlyAbsoluteDirectoriesAreSearched)
{
    TempDir dir;
    dir.Write("COMPRESSOR_" + kFull + ".so", "");
    const fs::path previous = fs::current_path();
    // The current directory is switched so that "." would name the plug-in folder if relative
    // paths were followed; it is restored before the checks.
    fs::current_path(dir.Path());
    Settings settings;
    settings.location = ".";
    const CompressorManager fromCurrent(fs::path(), settings.Reader());
    fs::current_path(previous);
    EXPECT_TRUE(fromCurrent.GetPlugins().empty());

    Settings relative;
    relative.location = "plugins";
    // Both the executable directory and the location are relative, so ScanDirectory returns before
    // opening either.
    EXPECT_TRUE(CompressorManager(fs::path("relative"), relative.Reader()).GetPlugins().empty());
}

TEST(CompressorManager, StandardAndSelection)
{
    TempDir dir;
    dir.Write("COMPRESSOR_" + kFull + ".so", "");
    const CGuid full(kFull);
    const CGuid unknown("12345678-1234-4234-8234-123456789abc");

    Settings noPlugin;
    noPlugin.standard = unknown.ToString();
    CompressorManager manager(dir.Path(), noPlugin.Reader());
    CGuid guid = unknown;
    // No file exists for this GUID, so the constructor resets the standard to nil; GetStandardGuid
    // still assigns it, which is why guid becomes nil.
    EXPECT_FALSE(manager.GetStandardGuid(guid));  // named, but no file of it
    EXPECT_TRUE(guid.IsNil());
    EXPECT_FALSE(manager.GetSelectedGuid(guid));
    EXPECT_FALSE(manager.IsCompressionEnabled());
    // EnableCompression stores the flag before it checks the GUID, so even a failing call changes
    // it; enabled still reads false because no selection or standard exists.
    EXPECT_FALSE(manager.EnableCompression(CGuid(), true));
    EXPECT_FALSE(manager.IsCompressionEnabled());  // no standard, nothing selected
    EXPECT_FALSE(manager.EnableCompression(unknown, true));
    EXPECT_FALSE(manager.GetSelectedGuid(guid));
    // The selection is accepted and stored, but the flag passed is false.
    EXPECT_TRUE(manager.EnableCompression(full, false));
    EXPECT_TRUE(manager.GetSelectedGuid(guid));
    EXPECT_EQ(guid, full);
    EXPECT_FALSE(manager.IsCompressionEnabled());
    EXPECT_FALSE(manager.EnableCompression(CGuid(), true));  // the flag changes, the selection stays
    // The flag is now true and a selection exists, so compression reads as enabled.
    EXPECT_TRUE(manager.IsCompressionEnabled());
    EXPECT_TRUE(manager.GetSelectedGuid(guid));

    Settings withStandard;
    withStandard.standard = kFull;
    CompressorManager standard(dir.Path(), withStandard.Reader());
    EXPECT_FALSE(standard.EnableCompression(CGuid(), true));
    // IsCompressionEnabled accepts a standard as well as a selection, so a failed enable call with
    // true is enough.
    EXPECT_TRUE(standard.IsCompressionEnabled());

    Settings broken;
    broken.standard = "not a guid";
    // The CGuid constructor throws on text it cannot parse; the manager does not catch this, so
    // construction fails before any scan.
    EXPECT_THROW(CompressorManager(dir.Path(), broken.Reader()), KVRA::ZTL::GENERIC::GuidGenerationException);
}

TEST(CompressorManager, EmptyWhenNoPluginExists)
{
    TempDir empty;
    Settings settings;
    // The executable folder is empty, so the constructor reads "Location"; opening the missing
    // subfolder fails with ENOENT, and the problem text is the path, " cannot be opened: " and
    // strerror's text, with no "; " because it is the only problem.
    settings.location = (empty.Path() / "missing").string();
    CompressorManager manager(empty.Path(), settings.Reader());
    EXPECT_TRUE(manager.GetPlugins().empty());
    // A folder that could not be read is said, for the line of a compressor that is not found.
    EXPECT_EQ(manager.GetFolderProblem(), settings.location + " cannot be opened: No such file or directory");
    EXPECT_FALSE(manager.HasCompressor(CGuid(kFull)));
    EXPECT_EQ(manager.GetCompressor(CGuid(kFull)), nullptr);
    // A nil GUID gives no compressor whatever the map holds.
    EXPECT_EQ(manager.GetCompressor(CGuid()), nullptr);
    EXPECT_FALSE(manager.IsCompressionEnabled());
}

// Out of memory while the plug-ins are listed raises std::bad_alloc, wherever it happens (inside the standard
// library's directory iterator it used to end the program); a listing that meets no failure finds every plug-in.
TEST(CompressorManager, OutOfMemoryWhileThePluginsAreListedRaises)
{
    TempDir dir;
    const std::string a = "0a000000-0000-4000-8000-000000000001";
    const std::string b = "0b000000-0000-4000-8000-000000000002";
    dir.Write("compressor_" + a + ".so", "");
    dir.Write("COMPRESSOR_" + b + ".SO", "");
    // notes.txt fails the extension check and folder.so fails the regular-file check, so a run
    // that completes finds only a and b.
    dir.Write("notes.txt", "");
    fs::create_directory(dir.Path() / "folder.so");
    Settings settings;
    // The n-th allocation is made to fail, for n = 1, 2, and so on; each run must raise exactly
    // when that allocation was reached, and the first run that never reaches it ends the loop.
    for (std::size_t n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        std::set<std::string> found;
        const auto [reached, raised] = testsupport::CallWithFailingAllocation(
            n, [&] { found = FoundGuids(CompressorManager(dir.Path(), settings.Reader())); });
        EXPECT_EQ(reached, raised);
        if (!reached) {
            EXPECT_EQ(found, (std::set<std::string>{a, b}));
            break;
        }
    }
}

TEST(CompressorManager, InstanceReadsTheMachineRegistry)
{
    // Kept in an optional so the store can be removed once Instance has run.
    std::optional<testsupport::SettingsStores> stores(std::in_place);
    const TempDir& hives = stores->Dir();
    using KVRA::ZTL::GENERIC::CRegistryHelper;
    const std::string key = "SOFTWARE\\Tarvel Fennorak\\QADO\\Compression";
    const std::string pluginDir = fs::path(TEST_PLUGIN_FULL).parent_path().string();
    CRegistryHelper::WriteString(CRegistryHelper::kHiveLocalMachine, key, "Location", pluginDir);
    CRegistryHelper::WriteString(CRegistryHelper::kHiveLocalMachine, key, "Standard", kFull);
    // The user's own settings name another directory; they are not consulted.
    CRegistryHelper::WriteString(CRegistryHelper::kHiveCurrentUser, key, "Location", hives.Path().string());

    const CompressorManager& manager = CompressorManager::Instance();
    // After the store is gone the same object still holds the values read, so the settings are
    // read only once, when the singleton is built.
    stores.reset();
    EXPECT_EQ(&manager, &CompressorManager::Instance());
    // The location is stored only when the test binary's own folder gave no plug-in.
    EXPECT_EQ(manager.GetLocation(), pluginDir);
    CGuid standard;
    EXPECT_TRUE(manager.GetStandardGuid(standard));
    EXPECT_EQ(standard.ToString(), kFull);
    EXPECT_NE(manager.GetCompressor(standard), nullptr);
}

TEST(Compressor, RoundTripOfEveryType)
{
    const ICompressorPtr compressor = Load(TEST_PLUGIN_FULL, kFull);
    ASSERT_NE(compressor, nullptr);
    std::string text;
    EXPECT_TRUE(compressor->GetGuid(text));
    EXPECT_EQ(text, kFull);
    EXPECT_TRUE(compressor->GetDescription(text));
    EXPECT_EQ(text, "test compressor " + kFull);
    for (const std::uint32_t type : {5u, 6u, 7u, 9u, 10u}) {
        EXPECT_TRUE(compressor->IsSupported(type)) << type;
    }
    for (const std::uint32_t type : {0u, 8u, 11u, 255u}) {
        EXPECT_FALSE(compressor->IsSupported(type)) << type;
    }

    // The byte count equals the element count times the element size because the test plug-in only
    // XORs each byte; output starts as {99}, so a passing comparison shows Decompress replaces the
    // list instead of appending to it.
    const auto roundTrip = [&](const auto& input) {
        using T = typename std::decay_t<decltype(input)>::value_type;
        const std::uint8_t* bytes = nullptr;
        std::uint32_t byteCount = 0;
        ASSERT_TRUE(compressor->Compress(input.data(), static_cast<std::uint32_t>(input.size()), bytes, byteCount));
        ASSERT_EQ(byteCount, input.size() * sizeof(T));
        const std::vector<std::uint8_t> stored(bytes, bytes + byteCount);
        std::vector<T> output = {T(99)};
        compressor->Decompress(stored, output);
        EXPECT_EQ(output, input);
    };
    roundTrip(std::vector<std::int32_t>{-5, 0, 2147483647});
    roundTrip(std::vector<std::uint32_t>{0u, 4000000000u});
    roundTrip(std::vector<std::int64_t>{-1, 1LL << 40});
    roundTrip(std::vector<float>{1.5f, -0.25f});
    roundTrip(std::vector<double>{1e300, -2.5, 0.0});

    std::vector<double> values = {1.0};
    compressor->Decompress(std::vector<std::uint8_t>{}, values);  // nothing decoded: an empty list
    EXPECT_TRUE(values.empty());
}

TEST(Compressor, FailuresCarryThePluginsText)
{
    const ICompressorPtr full = Load(TEST_PLUGIN_FULL, kFull);
    std::vector<std::int32_t> ints;
    // Three bytes are no multiple of four, so the plug-in's data error is raised with its own text
    // and its GUID as the description.
    ExpectCompressionError([&] { full->Decompress(std::vector<std::uint8_t>{1, 2, 3}, ints); }, 1799, 212,
                           "compressed size is no multiple of the element size", kFull);

    // Compress only: unsupported, and a decompress call finds no function and no error text.
    const ICompressorPtr int32Only = Load(TEST_PLUGIN_INT32COMPRESS, kInt32Compress);
    EXPECT_FALSE(int32Only->IsSupported(5));
    const std::int32_t one = 1;
    const std::uint8_t* bytes = nullptr;
    std::uint32_t byteCount = 0;
    EXPECT_TRUE(int32Only->Compress(&one, 1, bytes, byteCount));
    EXPECT_EQ(byteCount, 4u);
    ExpectCompressionError([&] { int32Only->Decompress(std::vector<std::uint8_t>(4), ints); }, 1793, 208,
                           "Compress / Decompress", kInt32Compress);
    const double d = 1.0;
    // Compressing a double looks for a typed function that this build lacks and raises the same
    // error as the missing decompress.
    ExpectCompressionError([&] { int32Only->Compress(&d, 1, bytes, byteCount); }, 1793, 208,
                           "Compress / Decompress", kInt32Compress);

    // Without its texts a plug-in still works, but cannot name itself or its errors.
    const ICompressorPtr mute = Load(TEST_PLUGIN_NOTEXTS, kNoTexts);
    std::string text;
    // Without GetGUID and Description, the calls raise with the manager's method name as the
    // message and an empty compressor description.
    ExpectCompressionError([&] { mute->GetGuid(text); }, 1793, 20, "CompressionImpl::GetGuid", "");
    ExpectCompressionError([&] { mute->GetDescription(text); }, 1793, 31, "CompressionImpl::GetDescription", "");
    // Five bytes are no multiple of four, but with no GetLastError the exception carries the
    // generic text instead of the plug-in's.
    ExpectCompressionError([&] { mute->Decompress(std::vector<std::uint8_t>(5), ints); }, 1793, 208,
                           "Compress / Decompress", "");
    // Eight bytes decode into two int32 values, so the texts are not needed for the transform
    // itself.
    mute->Decompress(std::vector<std::uint8_t>(8), ints);
    EXPECT_EQ(ints.size(), 2u);
}

// A plug-in that speaks the error codes tells its shortage apart: the machine's, raised as std::bad_alloc with its text.
// One built before the codes gives its text alone, taken as before (bytes that do not decode).
TEST(Compressor, APluginsShortageIsTheMachinesWhereItsCodeSaysSo)
{
    const struct {
        const char* name;
        const char* plugin;
        bool shortage;
    } cases[] = {{"error codes", TEST_PLUGIN_SHORTAGE, true}, {"text only", TEST_PLUGIN_TEXTONLYSHORTAGE, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ICompressorPtr compressor = Load(c.plugin, kFull);
        std::vector<float> values;
        const std::vector<std::uint8_t> bytes(8);
        compressor->Decompress(bytes, values);  // the first two calls find their memory
        compressor->Decompress(bytes, values);
        EXPECT_EQ(values.size(), 2u);
        if (c.shortage) {
            try {
                compressor->Decompress(bytes, values);
                ADD_FAILURE() << "no error";
            } catch (const std::bad_alloc& e) {
                // The exception caught as std::bad_alloc is a CompressorOutOfMemory, whose text
                // names the plug-in.
                EXPECT_NE(dynamic_cast<const CompressorOutOfMemory*>(&e), nullptr);
                EXPECT_EQ(std::string(e.what()), "the compressor plug-in " + kFull + ": out of memory");
            }
        } else {
            // The code and line match the size error of the full plug-in above, so without an
            // error code a shortage cannot be told apart from undecodable bytes.
            ExpectCompressionError([&] { compressor->Decompress(bytes, values); }, 1799, 212, "out of memory", kFull);
        }
        compressor->Decompress(bytes, values);  // and the plug-in goes on
        EXPECT_EQ(values.size(), 2u);
    }
}

TEST(Compressor, LoadFailures)
{
    const std::string noCreate = TEST_GUID_NOCREATE;
    const std::string nullHandle = TEST_GUID_NULLHANDLE;
    try {
        // This build has no Create export, so loading raises std::invalid_argument naming the
        // GUID.
        Load(TEST_PLUGIN_NOCREATE, noCreate);
        ADD_FAILURE() << "loaded without Create";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "invalid compression dll (missing functions): " + noCreate);
    }
    try {
        Load(TEST_PLUGIN_NULLHANDLE, nullHandle);
        ADD_FAILURE() << "loaded with a null handle";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "invalid compressor handle for: " + nullHandle);
    }

    TempDir dir;
    // The scan only checks names and file type, so a text file under a valid name is listed; the
    // failure appears only when GetCompressor loads it.
    const std::string path = dir.Write("COMPRESSOR_" + kFull + ".so", "not a library");
    Settings settings;
    const CompressorManager manager(dir.Path(), settings.Reader());
    try {
        manager.GetCompressor(CGuid(kFull));
        ADD_FAILURE() << "loaded a text file";
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        // rfind with position 0 tests for a prefix, since the system error text that follows
        // varies.
        EXPECT_EQ(what.rfind("could not load compression dll: \nLoading dll " + path + " failed with system error ", 0),
                  0u)
            << what;
    }
}

}  // namespace compressor_manager_test
