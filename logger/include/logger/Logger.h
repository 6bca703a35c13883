#pragma once
// Named loggers of the process. A logger is obtained once by name ("kvra.<library>.<component>"),
// asked whether a level is enabled and handed texts; each text becomes one formatted line that
// goes to the sinks the logger configuration assigns to that name.

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace boost {
class exception;
}

namespace kvra::logging {

struct Level {
    enum type { TRACE = 0, DEBUG = 1, INFO = 2, WARN = 3, ERROR = 4, FATAL = 5 };
};

namespace impl {

/// What a sink receives: the complete formatted line (ending with a line feed) and its level.
struct LogEvent {
    std::string text;
    Level::type level = Level::INFO;
};

/// A destination of log lines. One sink may serve several loggers; each sink guards itself.
class ISink {
public:
    virtual ~ISink() = default;
    virtual void write(const LogEvent& event) = 0;
};

/// Throws std::runtime_error "Invalid logging level (ordinal value: N)" for a level outside 0..5.
Level::type checkedLevel(int level);

}  // namespace impl

/// A sink with the lowest level it accepts.
struct SinkEntry {
    std::shared_ptr<impl::ISink> sink;
    Level::type threshold = Level::TRACE;
};

class Logger {
public:
    /// Immutable state of one named logger.
    struct Impl {
        std::string name;
        Level::type level = Level::INFO;
        std::vector<SinkEntry> sinks;

        bool isEnabled(int level) const;
        static const char* toLevelName(int level);
    };

    explicit Logger(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}

    /// The process-wide logger of that name, created on first request. Throws std::runtime_error
    /// "Invalid logger name: \"<name>\"" (or "<NULL>") for a name that is not dot-separated
    /// components of a letter followed by letters, digits, '_' and '-'.
    static Logger getLogger(const char* name);

    const std::string& name() const { return impl_->name; }
    Level::type level() const { return impl_->level; }
    bool isEnabled(int level) const { return impl_->isEnabled(level); }

    /// Formats and dispatches without testing the logger's level (callers test it first).
    void log(int level, const std::string& text) const;
    /// Tests the level, then formats and dispatches.
    void log(int level, const char* text) const;
    /// Logs the diagnostic text of a caught exception at ERROR.
    void log(const boost::exception& error) const;
    void log(const std::exception& error) const;
    /// Logs "Unknown exception during logger IO streaming" at ERROR; never throws.
    void logUnknownException() const noexcept;

    const Impl& impl() const { return *impl_; }

private:
    std::shared_ptr<const Impl> impl_;
};

/// Builds one message by insertion and logs it when destroyed, if its level was enabled when
/// the stream was made. Nothing is formatted for a disabled level. The stream keeps its own
/// handle of the logger, so it may be made from a temporary one.
class LogStream {
public:
    LogStream(const Logger& logger, Level::type level) : logger_(logger), level_(level), enabled_(logger.isEnabled(level)) {}
    LogStream(const LogStream&) = delete;
    LogStream& operator=(const LogStream&) = delete;
    ~LogStream();

    template <typename T>
    LogStream& operator<<(const T& value)
    {
        if (enabled_) {
            if (!stream_) {
                stream_ = std::make_unique<std::ostringstream>();
            }
            *stream_ << value;
        }
        return *this;
    }

    bool enabled() const { return enabled_; }
    bool started() const { return stream_ != nullptr; }

private:
    Logger logger_;
    Level::type level_;
    bool enabled_;
    std::unique_ptr<std::ostringstream> stream_;
};

namespace impl {

/// Whether `name` is a valid logger name.
bool isValidLoggerName(const std::string& name);

/// Builds the log line for `name`, `level` and `message`, stamped with the current local time and
/// the calling thread's id: "YYYY-MM-DD HH:MM:SS.ffffff [tid=0x1a2c] [INFO ] name: message\n".
std::string formatLine(const std::string& name, int level, const std::string& message);

/// Handle of the module that holds the logging code when it is not the executable itself (the
/// module then stays loaded until release_handle); null otherwise.
void* aquire_handle();
void release_handle(void* handle);

}  // namespace impl

}  // namespace kvra::logging
