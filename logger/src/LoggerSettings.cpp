/*
 * Turns a kvra-logconf XML document into logger setups and hands them out through a process-wide
 * registry. findConfiguration picks the document from provider functions found by symbol lookup,
 * files next to the executable, or the built-in default. parseConfiguration reads <sink>, <root>
 * and <logger> elements and builds each referenced sink once through MapSinkContext. lookup
 * resolves a logger name to its nearest configured dotted prefix. LoggerRegistry caches one
 * immutable Logger::Impl per name under a mutex and falls back to the default configuration
 * whenever parsing fails.
 */
#include "logger/LoggerSettings.h"

#include "logger/AsyncSink.h"
#include "logger/ConsoleSinks.h"
#include "logger/InternalError.h"
#include "logger/RollingFileSink.h"
#include "sysutils/SysUtils.h"

#include <boost/throw_exception.hpp>

#include <dlfcn.h>

#include <atomic>
#include <exception>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace kvra::logging {

// This is the last resort of findConfiguration and of every parse failure: one console sink and an
// INFO root that refers to it.
const char* const kDefaultConfiguration =
    "<kvra-logconf><sink name=\"console\" class=\"kvra.logging.ConsoleSink\"/><root level=\"INFO\"><sink "
    "ref=\"console\"/></root></kvra-logconf>";

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& text)
{
    throw std::runtime_error(text);
}

std::string requiredAttribute(const pugi::xml_node& element, const char* name)
{
    const pugi::xml_attribute attribute = element.attribute(name);
    if (!attribute) {
        fail(std::string("<") + element.name() + "> element with missing attribute '" + name + "'");
    }
    return attribute.value();
}

// Matches the unpadded names exactly and case-sensitively, so "WARN" works while "warn" or "WARN "
// fails the whole parse.
Level::type toLevel(const std::string& text)
{
    for (int i = Level::TRACE; i <= Level::FATAL; ++i) {
        if (text == Logger::Impl::toLevelName(i)) {
            return static_cast<Level::type>(i);
        }
    }
    fail("conversion of data to type \"kvra::logging::Level::type\" failed: '" + text + "'");
}

// Unlike a logger name, a sink name may start with a digit and may contain ':'. Only an empty name
// or a character outside this set is rejected.
bool isValidSinkName(const std::string& name)
{
    if (name.empty()) {
        return false;
    }
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ':' ||
                        c == '.' || c == '-' || c == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

std::vector<pugi::xml_node> childElements(const pugi::xml_node& parent, const char* name)
{
    std::vector<pugi::xml_node> children;
    for (const pugi::xml_node& child : parent.children(name)) {
        if (child.type() == pugi::node_element) {
            children.push_back(child);
        }
    }
    return children;
}

std::optional<std::string> optionalAttribute(const pugi::xml_node& element, const char* name)
{
    const pugi::xml_attribute attribute = element.attribute(name);
    return attribute ? std::optional<std::string>(attribute.value()) : std::nullopt;
}

std::optional<std::string> optionalChildText(const pugi::xml_node& element, const char* name)
{
    const pugi::xml_node child = element.child(name);
    return child ? std::optional<std::string>(child.text().get()) : std::nullopt;
}

// The default text has no further fallback, so a failure to parse it ends the process.
XmlDocument loadBuiltIn()
{
    std::istringstream text(kDefaultConfiguration);
    XmlDocument document = tryLoadXml(text);
    if (!document) {
        KVRA_LOG_INTERNAL(impl::INTERNAL_ERROR, "Default configuration could not be loaded - program terminate\n");
        std::terminate();
    }
    return document;
}

// A sink declared by the document being read; built at its first reference.
struct SinkRecord {
    std::string name;
    std::string className;
    // The element is kept so the sink can be built from it when it is first referenced.
    pugi::xml_node element;
    std::shared_ptr<impl::ISink> sink;
    // This threshold is handed to every entry that refers to the sink; the sink only receives
    // events at or above it.
    Level::type level = Level::TRACE;
    bool created = false;
    // True only while this sink's creator runs; a reference to the sink during that time is a
    // cycle.
    bool building = false;
};

}  // namespace

namespace impl {

/// What a sink receives from the sink that refers to it.
struct SinkInfo {
    std::shared_ptr<ISink> sink;  ///< empty for a null sink
    Level::type level = Level::TRACE;
};

/// Resolves references to other sinks of the same document while a sink is built.
class SinkContext {
public:
    virtual ~SinkContext() = default;
    virtual SinkInfo get_sink_info(const std::string& name) = 0;
};

}  // namespace impl

namespace {

using SinkCreator =
    std::function<std::shared_ptr<impl::ISink>(const pugi::xml_node&, impl::SinkContext&, const std::shared_ptr<std::mutex>&)>;

// Returns nothing when the sink has no <layout>. A present layout must name
// kvra.logging.MultiColorLayout. Each <rule> contributes its six optional attributes, and
// fromRules combines them.
std::optional<ConsoleColorFormatter> readFormatter(const pugi::xml_node& sinkElement)
{
    const pugi::xml_node layout = sinkElement.child("layout");
    if (!layout) {
        return std::nullopt;
    }
    const pugi::xml_attribute layoutClass = layout.attribute("class");
    if (!layoutClass) {
        fail("<layout> element with missing attribute 'class'");
    }
    if (std::string(layoutClass.value()) != "kvra.logging.MultiColorLayout") {
        fail(std::string("<layout> element with unknown class attribute: '") + layoutClass.value() + "'");
    }
    std::vector<ConsoleColorFormatter::Rule> rules;
    for (const pugi::xml_node& rule : childElements(layout, "rule")) {
        rules.push_back({optionalAttribute(rule, "level"), optionalAttribute(rule, "fg-color"),
                         optionalAttribute(rule, "fg-style"), optionalAttribute(rule, "bg-color"),
                         optionalAttribute(rule, "bg-style"), optionalAttribute(rule, "text-style")});
    }
    return ConsoleColorFormatter::fromRules(rules);
}

std::shared_ptr<impl::ISink> createRollingFileSink(const pugi::xml_node& element)
{
    const auto filePath = optionalChildText(element, "file-path");
    if (!filePath) {
        fail("<sink> element with missing element 'file-path'");
    }
    sys::widen(*filePath);  // the path must be valid UTF-8
    impl::RollingFileSettings settings;
    settings.filePath = fs::path(impl::expandFilePath(*filePath));
    if (const auto size = optionalChildText(element, "max-file-size")) {
        settings.maxFileSize = impl::parseMaxFileSize(*size).value_or(settings.maxFileSize);
    }
    if (const auto backups = optionalChildText(element, "max-backups")) {
        settings.maxBackups = impl::parseMaxBackups(*backups).value_or(settings.maxBackups);
    }
    // Only "steady-rotate" changes the setting. "reset-oldest" and unknown values keep the
    // default, and unknown values also produce a warning.
    if (const auto type = optionalChildText(element, "rolling-type")) {
        if (*type == "steady-rotate") {
            settings.rollingType = impl::RollingType::SteadyRotate;
        } else if (*type != "reset-oldest") {
            const std::string report = "Invalid rolling-type provided: " + *type + "\n";
            KVRA_LOG_INTERNAL(impl::INTERNAL_WARN, report.c_str());
        }
    }
    return std::make_shared<impl::RollingFileSink>(std::move(settings));
}

// A direct self-reference is caught here; longer cycles such as A to B to A are caught by the
// context's building flag. References to null sinks are dropped, so an async sink may end up with
// no targets. A sink with no references at all is an error.
std::shared_ptr<impl::ISink> createAsyncSink(const pugi::xml_node& element, impl::SinkContext& context)
{
    const std::string name = requiredAttribute(element, "name");
    std::vector<SinkEntry> targets;
    const auto references = childElements(element, "sink");
    for (const pugi::xml_node& reference : references) {
        const std::string ref = requiredAttribute(reference, "ref");
        if (ref == name) {
            fail("Invalid self-reference within <sink> reference of sink '" + name + "'");
        }
        impl::SinkInfo info = context.get_sink_info(ref);
        if (info.sink) {
            targets.push_back({std::move(info.sink), info.level});
        }
    }
    if (references.empty()) {
        fail("No <sink> reference within sink '" + name + "' element");
    }
    return std::make_shared<impl::AsyncSink>(std::move(targets));
}

// The map is built once, on first use. Its keys are the class attribute values that
// parseConfiguration accepts. The console, stdout and stderr sinks share the mutex passed in; the
// other creators ignore it.
const std::map<std::string, SinkCreator>& sinkCreators()
{
    static const std::map<std::string, SinkCreator> creators = {
        {"kvra.logging.NullSink",
         [](const pugi::xml_node&, impl::SinkContext&, const std::shared_ptr<std::mutex>&) {
             // An empty pointer is what marks a null sink to every caller.
             return std::shared_ptr<impl::ISink>();
         }},
        {"kvra.logging.ConsoleSink",
         [](const pugi::xml_node& e, impl::SinkContext&, const std::shared_ptr<std::mutex>& m) {
             return std::shared_ptr<impl::ISink>(std::make_shared<impl::ConsoleSink>(m, readFormatter(e)));
         }},
        {"kvra.logging.StdOutSink",
         [](const pugi::xml_node& e, impl::SinkContext&, const std::shared_ptr<std::mutex>& m) {
             return std::shared_ptr<impl::ISink>(std::make_shared<impl::StdOutSink>(m, readFormatter(e)));
         }},
        {"kvra.logging.StdErrSink",
         [](const pugi::xml_node& e, impl::SinkContext&, const std::shared_ptr<std::mutex>& m) {
             return std::shared_ptr<impl::ISink>(std::make_shared<impl::StdErrSink>(m, readFormatter(e)));
         }},
        {"kvra.logging.DebugOutputSink",
         [](const pugi::xml_node&, impl::SinkContext&, const std::shared_ptr<std::mutex>&) {
             return std::shared_ptr<impl::ISink>(std::make_shared<impl::DebugOutputSink>());
         }},
        {"kvra.logging.RollingFileSink",
         [](const pugi::xml_node& e, impl::SinkContext&, const std::shared_ptr<std::mutex>&) {
             return createRollingFileSink(e);
         }},
        {"kvra.logging.AsyncSink",
         [](const pugi::xml_node& e, impl::SinkContext& c, const std::shared_ptr<std::mutex>&) {
             return createAsyncSink(e, c);
         }},
    };
    return creators;
}

/// The sink records of one document; builds each sink once, at its first reference, and rejects
/// references that lead back to a sink still being built.
class MapSinkContext : public impl::SinkContext {
public:
    explicit MapSinkContext(std::shared_ptr<std::mutex> consoleMutex) : consoleMutex_(std::move(consoleMutex)) {}

    std::map<std::string, SinkRecord>& records() { return records_; }

    // Builds the sink on the first request and returns the cached pointer afterwards, so a sink
    // referenced by several entries is one shared object, and sinks never referenced are never
    // built. Example: A is async over B, and B over A. Building A marks A, asks for B; B marks
    // itself and asks for A, whose building flag raises the cycle error. A creator that throws
    // leaves its flag set, but the exception aborts the whole parse along with this context.
    impl::SinkInfo get_sink_info(const std::string& name) override
    {
        auto found = records_.find(name);
        if (found == records_.end()) {
            fail("Unknown <sink> reference '" + name + "'");
        }
        SinkRecord& record = found->second;
        if (!record.created) {
            if (record.building) {
                fail("Cyclic <sink> reference '" + name + "'");
            }
            record.building = true;
            // at() cannot miss here: parseConfiguration only stores records whose class is a key
            // of sinkCreators.
            record.sink = sinkCreators().at(record.className)(record.element, *this, consoleMutex_);
            record.building = false;
            record.created = true;
        }
        return {record.sink, record.level};
    }

private:
    std::shared_ptr<std::mutex> consoleMutex_;
    std::map<std::string, SinkRecord> records_;
};

}  // namespace

// RTLD_DEFAULT searches the global symbol scope. An absent symbol leaves its pointer null, and
// findConfiguration then skips that provider.
ConfigProviders ConfigProviders::fromExecutable()
{
    ConfigProviders providers;
    providers.getLogconf = reinterpret_cast<Provider>(::dlsym(RTLD_DEFAULT, "kvra_logging_get_logconf"));
    providers.getLogconfPath = reinterpret_cast<Provider>(::dlsym(RTLD_DEFAULT, "kvra_logging_get_logconf_path"));
    return providers;
}

// The whole stream is read first and then parsed as one buffer. A parse error is reported with
// pugixml's description and byte offset. Both that case and any exception give a null document
// instead of propagating.
XmlDocument tryLoadXml(std::istream& input) noexcept
{
    try {
        const std::string text((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
        auto document = std::make_unique<pugi::xml_document>();
        const pugi::xml_parse_result result = document->load_buffer(text.data(), text.size(), pugi::parse_default);
        if (!result) {
            const std::string report = std::string("kvra-logconf configuration could not be parsed:\n") +
                                       result.description() + " at offset " + std::to_string(result.offset) + "\n";
            KVRA_LOG_INTERNAL(impl::INTERNAL_ERROR, report.c_str());
            return nullptr;
        }
        return document;
    } catch (...) {
        KVRA_LOG_INTERNAL_EXCEPTION("kvra-logconf configuration could not be parsed");
        return nullptr;
    }
}

namespace {

// A missing, non-regular or unopenable file yields null without any report, so findConfiguration
// moves on to its next candidate. The error_code overload keeps is_regular_file from throwing.
XmlDocument loadFile(const fs::path& path)
{
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        return nullptr;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return nullptr;
    }
    return tryLoadXml(file);
}

}  // namespace

// Tries sources in order and returns the first that parses: the text from
// kvra_logging_get_logconf, then the file named by kvra_logging_get_logconf_path. Next, for an
// executable path P, come "P-kvra-logconf.xml" and kvra-logconf.xml in P's directory, and finally
// the built-in default. An empty provider string, a throwing provider or an unparsable document
// moves on to the next source.
XmlDocument findConfiguration(const fs::path& executable, const ConfigProviders& providers)
{
    if (providers.getLogconf != nullptr) {
        try {
            std::string text;
            providers.getLogconf(&text);
            if (!text.empty()) {
                std::istringstream input(text);
                if (XmlDocument document = tryLoadXml(input)) {
                    return document;
                }
            }
        } catch (...) {
            KVRA_LOG_INTERNAL_EXCEPTION("kvra_logging_get_logconf failure");
        }
    }
    if (providers.getLogconfPath != nullptr) {
        try {
            std::string path;
            providers.getLogconfPath(&path);
            if (!path.empty()) {
                std::ifstream file(fs::path(path), std::ios::binary);
                if (!file) {
                    const std::string report =
                        "kvra_logging_get_logconf_path returned a file path that cannot be opened: " + path + "\n";
                    KVRA_LOG_INTERNAL(impl::INTERNAL_ERROR, report.c_str());
                } else if (XmlDocument document = tryLoadXml(file)) {
                    return document;
                }
            }
        } catch (...) {
            KVRA_LOG_INTERNAL_EXCEPTION("kvra_logging_get_logconf_path failure");
        }
    }
    // runningExecutable gives an empty path when the executable cannot be determined, which skips
    // both file candidates.
    if (!executable.empty()) {
        if (XmlDocument document = loadFile(fs::path(executable.string() + "-kvra-logconf.xml"))) {
            return document;
        }
        if (XmlDocument document = loadFile(executable.parent_path() / "kvra-logconf.xml")) {
            return document;
        }
    }
    return loadBuiltIn();
}

// Elements must come in order: every <sink> before <root> and <logger>, exactly one <root>, and
// each <logger> after it. Other element names are ignored. root_ and loggers_ are assigned only at
// the end, so a parse that throws leaves the previous settings as they were.
void LoggerSettings::parseConfiguration(const pugi::xml_document& document)
{
    const pugi::xml_node top = document.document_element();
    if (std::string(top.name()) != "kvra-logconf") {
        fail("No <kvra-logconf> document element found");
    }
    MapSinkContext context(consoleMutex_);
    auto& records = context.records();
    Entry root;
    root.level = Level::INFO;
    std::map<std::string, Entry> loggers;
    bool rootSeen = false;
    bool loggerSeen = false;

    // Adds each referenced non-null sink with its threshold. A null sink adds nothing but sets
    // nullSink, which lets a logger referring only to a null sink keep its own empty list instead
    // of inheriting the root's. Returns whether any reference was present.
    auto resolveReferences = [&context](const pugi::xml_node& parent, Entry& entry) {
        const auto references = childElements(parent, "sink");
        for (const pugi::xml_node& reference : references) {
            impl::SinkInfo info = context.get_sink_info(requiredAttribute(reference, "ref"));
            if (info.sink) {
                entry.sinks.push_back({std::move(info.sink), info.level});
            } else {
                entry.nullSink = true;
            }
        }
        return !references.empty();
    };

    for (const pugi::xml_node& child : top.children()) {
        if (child.type() != pugi::node_element) {
            continue;
        }
        const std::string element = child.name();
        if (element == "sink") {
            if (rootSeen) {
                fail("<root> element before <sink> element");
            }
            if (loggerSeen) {
                fail("<logger> element before <sink> element");
            }
            SinkRecord record;
            record.name = requiredAttribute(child, "name");
            if (!isValidSinkName(record.name)) {
                fail("Invalid sink name provided: '" + record.name + "'");
            }
            if (const auto level = optionalAttribute(child, "level")) {
                record.level = toLevel(*level);
            }
            if (records.count(record.name) != 0) {
                fail("<sink> element with duplicate name '" + record.name + "' found");
            }
            record.className = requiredAttribute(child, "class");
            if (sinkCreators().count(record.className) == 0) {
                fail("<sink> element with unknown class attribute '" + record.className + "'");
            }
            record.element = child;
            // The key is copied first because the same call moves the record, and unspecified
            // argument evaluation order could otherwise read a moved-from name.
            std::string name = record.name;
            records.emplace(std::move(name), std::move(record));
        } else if (element == "root") {
            if (rootSeen) {
                fail("Duplicate <root> element found");
            }
            if (records.empty()) {
                fail("No <sink> element before <root> element");
            }
            rootSeen = true;
            root.level = toLevel(requiredAttribute(child, "level"));
            if (!resolveReferences(child, root)) {
                fail("No <sink> reference within <root> element");
            }
        } else if (element == "logger") {
            if (!rootSeen) {
                fail("No <root> element before <logger> element");
            }
            if (records.empty()) {
                fail("No <sink> element before <logger> element");
            }
            loggerSeen = true;
            const std::string name = requiredAttribute(child, "name");
            if (loggers.count(name) != 0) {
                fail("<logger> element with duplicate name '" + name + "' found");
            }
            Entry entry;
            const auto level = optionalAttribute(child, "level");
            // A logger without its own level takes the root's, which is always set by now because
            // <root> must precede <logger>.
            entry.level = level ? toLevel(*level) : root.level;
            // A logger without sink references is allowed; its empty list makes lookup use the
            // root's sinks.
            resolveReferences(child, entry);
            loggers.emplace(name, std::move(entry));
        }
    }
    if (records.empty()) {
        fail("No <sink> element found");
    }
    if (!rootSeen) {
        fail("No <root> element found");
    }
    root_ = std::move(root);
    loggers_ = std::move(loggers);
}

// Returns false when the document was rejected and the built-in default was parsed in its place.
// If that default fails too, the process ends.
bool LoggerSettings::tryParseConfiguration(const pugi::xml_document& document)
{
    try {
        parseConfiguration(document);
        return true;
    } catch (...) {
        KVRA_LOG_INTERNAL_EXCEPTION(
            "XML analysis error: The resulting configuration is unusable - Falling back to default configuration");
    }
    try {
        parseConfiguration(*loadBuiltIn());
    } catch (...) {
        KVRA_LOG_INTERNAL(impl::INTERNAL_ERROR, "Default configuration could not be loaded - program terminate\n");
        std::terminate();
    }
    return false;
}

// Uses the longest configured dotted prefix of the name: "net.io.tcp" tries "net.io.tcp", then
// "net.io", then "net", and falls back to the root when none exists. A matched logger's level
// applies even when its sinks come from the root. The level is then raised to the lowest sink
// threshold, since no sink would take anything below it. Level DEBUG with sinks at WARN and ERROR
// gives WARN, and no sinks at all gives FATAL.
LoggerSetup LoggerSettings::lookup(const std::string& name) const
{
    const Entry* found = nullptr;
    if (!loggers_.empty()) {
        std::string candidate = name;
        while (true) {
            if (auto it = loggers_.find(candidate); it != loggers_.end()) {
                found = &it->second;
                break;
            }
            const std::size_t dot = candidate.rfind('.');
            if (dot == std::string::npos) {
                break;
            }
            candidate.resize(dot);
        }
    }
    LoggerSetup setup;
    setup.level = found != nullptr ? found->level : root_.level;
    const bool ownSinks = found != nullptr && (!found->sinks.empty() || found->nullSink);
    setup.sinks = ownSinks ? found->sinks : root_.sinks;
    Level::type lowest = Level::FATAL;
    for (const auto& entry : setup.sinks) {
        lowest = std::min(lowest, entry.threshold);
    }
    setup.level = std::max(setup.level, lowest);
    return setup;
}

namespace {

fs::path runningExecutable()
{
    try {
        return sys::executablePath();
    } catch (const std::exception&) {
        return {};
    }
}

// Set by ProcessRegistry's destructor so that instance() can detect a call after static
// destruction.
std::atomic<bool> processRegistryDestroyed{false};

struct ProcessRegistry {
    LoggerRegistry registry;
    ~ProcessRegistry() { processRegistryDestroyed = true; }
};

}  // namespace

// The module handle is taken before any configuration is parsed and is kept until the destructor.
// fellBack_ records whether the default configuration replaced the chosen one.
LoggerRegistry::LoggerRegistry() : moduleHandle_(impl::aquire_handle())
{
    fellBack_ = !settings_.tryParseConfiguration(*findConfiguration(runningExecutable(), ConfigProviders::fromExecutable()));
}

LoggerRegistry::LoggerRegistry(const pugi::xml_document& document) : moduleHandle_(impl::aquire_handle())
{
    fellBack_ = !settings_.tryParseConfiguration(document);
}

// When the text itself does not parse, short-circuit evaluation skips tryParseConfiguration, so
// the default has to be parsed explicitly here. fellBack_ is true in both failure cases.
LoggerRegistry::LoggerRegistry(const std::string& xmlText) : moduleHandle_(impl::aquire_handle())
{
    std::istringstream input(xmlText);
    XmlDocument document = tryLoadXml(input);
    fellBack_ = !document || !settings_.tryParseConfiguration(*document);
    if (!document) {
        settings_.tryParseConfiguration(*loadBuiltIn());
    }
}

// Drops the registry's own references to logger impls and sinks before releasing the module
// handle. Sinks still held through Logger copies elsewhere stay alive.
LoggerRegistry::~LoggerRegistry()
{
    loggers_.clear();
    settings_ = LoggerSettings(consoleMutex_);
    impl::release_handle(moduleHandle_);
}

// A cached name returns the same shared impl without rechecking. Only a cache miss validates the
// name and builds a new impl from lookup, so invalid names are never cached. The mutex makes
// concurrent first requests for one name produce a single impl.
Logger LoggerRegistry::getLogger(const char* name)
{
    if (name == nullptr) {
        BOOST_THROW_EXCEPTION(std::runtime_error("Invalid logger name: <NULL>"));
    }
    std::lock_guard<std::mutex> lock(registryMutex_);
    if (auto found = loggers_.find(name); found != loggers_.end()) {
        return Logger(found->second);
    }
    const std::string text(name);
    if (!impl::isValidLoggerName(text)) {
        BOOST_THROW_EXCEPTION(std::runtime_error("Invalid logger name: \"" + text + "\""));
    }
    LoggerSetup setup = settings_.lookup(text);
    auto impl = std::make_shared<const Logger::Impl>(Logger::Impl{text, setup.level, std::move(setup.sinks)});
    loggers_.emplace(text, impl);
    return Logger(std::move(impl));
}

// The function-local static is constructed on the first call, once even under concurrent callers.
// After its destruction at exit, the flag turns further calls into an exception rather than a
// dangling reference.
LoggerRegistry& LoggerRegistry::instance()
{
    if (processRegistryDestroyed) {
        BOOST_THROW_EXCEPTION(std::runtime_error("Dead reference on the logger registry of the process"));
    }
    static ProcessRegistry process;
    return process.registry;
}

}  // namespace kvra::logging
