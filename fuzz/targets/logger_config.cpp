// The logger's XML configuration: parsing the document, building its sinks and resolving loggers.

#include "fuzz/FuzzTarget.h"
#include "logger/InternalError.h"
#include "logger/LoggerSettings.h"
#include "logger/RollingFileSink.h"

#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace {

namespace impl = kvra::logging::impl;

// A rolling file sink writes where its document says; the files of a fuzzed document stay in the scratch
// directory, while the path text itself still goes through the expansion every sink applies.
void KeepLogFilesInScratch(pugi::xml_document& document)
{
    // Only sinks that have a file-path element advance the counter, so the first such sink gets
    // sink-0.log and the second gets sink-1.log, whatever other sinks lie between them.
    int index = 0;
    // Only direct sink children of the root element are visited. A sink nested inside another
    // sink, such as the references inside an async sink, keeps its text.
    for (pugi::xml_node sink : document.document_element().children("sink")) {
        pugi::xml_node path = sink.child("file-path");
        if (!path) {
            continue;
        }
        (void)impl::expandFilePath(path.text().get());
        // The expansion's result is discarded, and the whole path is then replaced by a file in
        // the scratch directory.
        const auto file = marovex::fuzz::ScratchDirectory() / ("sink-" + std::to_string(index++) + ".log");
        // The text is replaced inside the parsed document itself, so the configuration parsed
        // later sees the scratch path rather than the fuzzed one.
        path.text().set(file.string().c_str());
    }
}

}  // namespace

MAROVEX_FUZZ_TARGET(logger_config)(const std::uint8_t* data, std::size_t size)
{
    // The static initializer runs once per process. It installs an observer that drops internal
    // errors, and the comma expression yields true so that the call can sit in a static const
    // initializer.
    static const bool quiet = (impl::setInternalErrorObserver([](int, const std::string&) {}), true);
    (void)quiet;
    // The bytes are copied with an explicit size, so embedded NUL bytes stay in the text.
    std::istringstream text(std::string(reinterpret_cast<const char*>(data), size));
    kvra::logging::XmlDocument document = kvra::logging::tryLoadXml(text);
    // A document that tests false is not parsed further.
    if (!document) {
        return 0;
    }
    // This must come before parseConfiguration, because sinks are built from the document at that
    // point.
    KeepLogFilesInScratch(*document);
    // Each run builds a new settings object with its own mutex.
    kvra::logging::LoggerSettings settings(std::make_shared<std::mutex>());
    try {
        settings.parseConfiguration(*document);
    } catch (const std::runtime_error&) {
        return 0;  // an unusable document: the registry falls back to the built-in one
    }
    // These fixed names ask for loggers the document may or may not declare, including dotted
    // child names. The results are discarded.
    for (const char* name : {"kvra", "kvra.qado.reader", "a.b.c", "x"}) {
        (void)settings.lookup(name);
    }
    return 0;
}

MAROVEX_FUZZ_SEEDS(logger_config)()
{
    using marovex::fuzz::ToBytes;
    // The seeds are the built-in configuration, a document using every sink class, layout rules
    // and nested loggers, and a document that declares a sink after root to cover declaration
    // order.
    return {
        {"built-in.xml", ToBytes(kvra::logging::kDefaultConfiguration)},
        {"every-sink.xml",
         ToBytes("<?xml version=\"1.0\"?>\n<kvra-logconf>\n"
                 "<sink name=\"console\" class=\"kvra.logging.ConsoleSink\" level=\"DEBUG\">"
                 "<layout class=\"kvra.logging.MultiColorLayout\">"
                 "<rule level=\"WARN\" fg-color=\"red\" fg-style=\"bright\" bg-color=\"default\" bg-style=\"none\" "
                 "text-style=\"underline\"/><rule level=\"INFO\" fg-color=\"none\"/></layout></sink>\n"
                 "<sink name=\"out\" class=\"kvra.logging.StdOutSink\"/>\n"
                 "<sink name=\"err\" class=\"kvra.logging.StdErrSink\" level=\"WARN\"/>\n"
                 "<sink name=\"dbg\" class=\"kvra.logging.DebugOutputSink\"/>\n"
                 "<sink name=\"null\" class=\"kvra.logging.NullSink\"/>\n"
                 "<sink name=\"file\" class=\"kvra.logging.RollingFileSink\" level=\"TRACE\">"
                 "<file-path>${user.home}/logs/app-${pid}-${env:HOME}.log</file-path>"
                 "<max-file-size>10MB</max-file-size><max-backups>3</max-backups>"
                 "<rolling-type>steady-rotate</rolling-type></sink>\n"
                 "<sink name=\"async\" class=\"kvra.logging.AsyncSink\"><sink ref=\"file\"/><sink ref=\"err\"/></sink>\n"
                 "<root level=\"INFO\"><sink ref=\"console\"/><sink ref=\"async\"/></root>\n"
                 "<logger name=\"kvra.qado\" level=\"DEBUG\"><sink ref=\"out\"/></logger>\n"
                 "<logger name=\"kvra.qado.reader\" level=\"ERROR\"><sink ref=\"null\"/></logger>\n"
                 "<logger name=\"a\"/>\n"
                 "</kvra-logconf>\n")},
        {"sink-after-root.xml",
         ToBytes("<kvra-logconf><sink name=\"c\" class=\"kvra.logging.ConsoleSink\"/><root level=\"INFO\">"
                 "<sink ref=\"c\"/></root><sink name=\"d\" class=\"kvra.logging.StdErrSink\"/></kvra-logconf>")},
    };
}
