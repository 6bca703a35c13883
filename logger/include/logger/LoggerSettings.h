#pragma once
// Logger configuration: where the XML document is found, how it is read into sinks and
// per-name settings, and the process-wide registry of loggers built from it.

#include "logger/Logger.h"

#include <pugixml.hpp>

#include <filesystem>
#include <istream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace kvra::logging {

/// The configuration used when no document is found or a found one is unusable.
extern const char* const kDefaultConfiguration;

/// What a new logger receives: its effective level and its sinks.
struct LoggerSetup {
    Level::type level = Level::INFO;
    std::vector<SinkEntry> sinks;
};

/// Configuration providers a host executable may offer. Each fills the string with the XML text
/// (or the UTF-8 path) of a configuration; an empty string offers none.
struct ConfigProviders {
    using Provider = void (*)(std::string*);
    Provider getLogconf = nullptr;      ///< "kvra_logging_get_logconf"
    Provider getLogconfPath = nullptr;  ///< "kvra_logging_get_logconf_path"

    /// The providers exported by the running executable (dynamic symbol lookup; the executable
    /// must export them, e.g. by linking with -rdynamic).
    static ConfigProviders fromExecutable();
};

using XmlDocument = std::unique_ptr<pugi::xml_document>;

/// Reads a well-formed XML document; a malformed one is reported and gives null. Never throws.
XmlDocument tryLoadXml(std::istream& input) noexcept;

/// The first usable document: from the providers, then "<exe>-kvra-logconf.xml", then
/// "kvra-logconf.xml" beside the executable, else the built-in document. Never null.
XmlDocument findConfiguration(const std::filesystem::path& executable, const ConfigProviders& providers);

/// The parsed configuration: root and per-name levels and sink entries.
class LoggerSettings {
public:
    explicit LoggerSettings(std::shared_ptr<std::mutex> consoleMutex) : consoleMutex_(std::move(consoleMutex)) {}

    /// Fills the settings from the document or throws std::runtime_error; a failed attempt leaves
    /// nothing behind.
    void parseConfiguration(const pugi::xml_document& document);

    /// As parseConfiguration, but an unusable document is reported and the built-in one is used.
    /// Returns false when it fell back.
    bool tryParseConfiguration(const pugi::xml_document& document);

    /// Level and sinks for a new logger of that name.
    LoggerSetup lookup(const std::string& name) const;

    const std::shared_ptr<std::mutex>& consoleMutex() const { return consoleMutex_; }

private:
    struct Entry {
        Level::type level = Level::INFO;
        std::vector<SinkEntry> sinks;
        bool nullSink = false;
    };

    std::shared_ptr<std::mutex> consoleMutex_;
    std::map<std::string, Entry> loggers_;
    Entry root_;
};

/// The registry of named loggers with its configuration.
class LoggerRegistry {
public:
    /// Configuration found for the running executable.
    LoggerRegistry();
    /// Configuration from a document (falls back to the built-in one when it is unusable).
    explicit LoggerRegistry(const pugi::xml_document& document);
    /// Configuration from XML text (a malformed or unusable text gives the built-in one).
    explicit LoggerRegistry(const std::string& xmlText);
    ~LoggerRegistry();

    LoggerRegistry(const LoggerRegistry&) = delete;
    LoggerRegistry& operator=(const LoggerRegistry&) = delete;

    /// The logger of that name, created on first request; throws for an invalid name.
    Logger getLogger(const char* name);

    const LoggerSettings& settings() const { return settings_; }
    /// Whether the given configuration was unusable and the built-in one replaced it.
    bool fellBackToDefault() const { return fellBack_; }

    /// The one registry of the process, created with its configuration at the first call.
    /// Throws std::runtime_error after it has been destroyed at process exit.
    static LoggerRegistry& instance();

private:
    void* moduleHandle_ = nullptr;
    std::mutex registryMutex_;
    std::shared_ptr<std::mutex> consoleMutex_ = std::make_shared<std::mutex>();
    LoggerSettings settings_{consoleMutex_};
    std::unordered_map<std::string, std::shared_ptr<const Logger::Impl>> loggers_;
    bool fellBack_ = false;
};

}  // namespace kvra::logging
