#include "ztl/RegistryHelper.h"

#include "ztl/FileHelper.h"
#include "ztl/ZtlException.h"

#include "ztl/PosixFile.h"

#include "platform/Platform.h"
#include "platform/TemporaryFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace KVRA::ZTL::GENERIC {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kCodeConnect = 33;
constexpr std::uint32_t kCodeCreateKey = 34;
constexpr std::uint32_t kCodeOpenKey = 35;
constexpr std::uint32_t kCodeGetValue = 36;
constexpr std::uint32_t kCodeSetValue = 37;

// A hive file larger than this is not read at all.
constexpr std::size_t kMaxStoreBytes = 16U * 1024U * 1024U;

enum class ValueType { Dword, String, Unreadable };

// One line of a hive file: a value, or any other line kept as it is.
struct Entry {
    bool isValue = false;
    std::string raw;  // the line as read (written back for non-values and unreadable values)
    std::string name;
    ValueType type = ValueType::Unreadable;
    std::uint32_t dword = 0;
    std::string text;
};

struct Section {
    std::string key;
    std::string header;
    std::vector<Entry> entries;
};

struct Store {
    std::vector<Entry> preamble;
    std::vector<Section> sections;
    bool existed = false;
    mode_t mode = 0644;
};

using detail::FileDescriptor;

// Where a hive is stored: the file, and the directory that must exist before the folders between it and
// the file are created (empty when they may always be created).
struct StoreLocation {
    fs::path file;
    fs::path base;
};

StoreLocation UserStoreLocation()
{
    if (auto file = platform::GetEnv("MAROVEX_REGISTRY_USER"); file && !file->empty()) {
        return {fs::path(*file), {}};
    }
    if (auto config = platform::GetEnv("XDG_CONFIG_HOME"); config && !config->empty() && config->front() == '/') {
        return {fs::path(*config) / "marovex" / "registry-user.ini", fs::path(*config)};
    }
    const fs::path home = platform::HomeDirectory();
    if (home.empty()) {
        return {};
    }
    return {home / ".config" / "marovex" / "registry-user.ini", home};
}

StoreLocation MachineStoreLocation()
{
    if (auto file = platform::GetEnv("MAROVEX_REGISTRY_MACHINE"); file && !file->empty()) {
        return {fs::path(*file), {}};
    }
    return {fs::path("/etc/marovex/registry-machine.ini"), {}};
}

// How the error lines name the store of a hive.
std::string StoreName(std::uint32_t hive)
{
    return CRegistryHelper::GetRootKey(hive) == CRegistryHelper::Hive::LocalMachine ? "the machine settings store"
                                                                                      : "the user settings store";
}

// Code 33, the hive cannot be reached. Its message has no place for the store: what is wrong with it (`why`)
// travels as the error it wraps.
[[noreturn]] void RaiseUnreachable(const std::string& why)
{
    try {
        throw CSettingsFileError(why);
    } catch (const CSettingsFileError&) {
        std::throw_with_nested(CZtlSuppException(kCodeConnect, std::string()));
    }
}

StoreLocation LocateStore(std::uint32_t hive)
{
    StoreLocation location;
    switch (CRegistryHelper::GetRootKey(hive)) {
    case CRegistryHelper::Hive::LocalMachine: location = MachineStoreLocation(); break;
    case CRegistryHelper::Hive::CurrentUser: location = UserStoreLocation(); break;
    default: break;
    }
    if (location.file.empty() || !location.file.has_filename()) {
        RaiseUnreachable(CRegistryHelper::GetRootKey(hive) == CRegistryHelper::Hive::CurrentUser
                             ? "the user settings store has no place: neither MAROVEX_REGISTRY_USER, XDG_CONFIG_HOME "
                               "nor a home directory names one"
                             : "no settings store serves the hive " + std::to_string(hive));
    }
    return location;
}

bool BaseExists(const StoreLocation& location)
{
    std::error_code ec;
    return location.base.empty() || fs::is_directory(location.base, ec);
}

std::string Escape(std::string_view text, bool isName)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '=':
        case '[':
        case ';':
        case '#':
            if (isName) {
                out += '\\';
            }
            out += c;
            break;
        default: out += c; break;
        }
    }
    return out;
}

std::string Unescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        switch (next) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case '\\':
        case '=':
        case '[':
        case ';':
        case '#': out += next; break;
        default:
            out += '\\';
            out += next;
            break;
        }
    }
    return out;
}

std::optional<std::uint32_t> ParseDword(std::string_view text)
{
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty() || text.size() > 10) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    }
    if (value > 0xFFFF'FFFFULL) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// `raw` is the line exactly as read (written back as it is unless it parses as a value); `line` is what
// is parsed: the line without the carriage return of a CR LF line end.
Entry ParseLine(const std::string& raw, const std::string& line)
{
    Entry entry;
    entry.raw = raw;
    if (line.empty() || line[0] == ';' || line[0] == '#') {
        return entry;
    }
    std::size_t equals = std::string::npos;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\') {
            ++i;
        } else if (line[i] == '=') {
            equals = i;
            break;
        }
    }
    if (equals == std::string::npos) {
        return entry;
    }
    entry.isValue = true;
    entry.name = Unescape(std::string_view(line).substr(0, equals));
    const std::string_view data = std::string_view(line).substr(equals + 1);
    if (data.substr(0, 6) == "dword:") {
        if (const auto value = ParseDword(data.substr(6))) {
            entry.type = ValueType::Dword;
            entry.dword = *value;
        }
    } else if (data.substr(0, 3) == "sz:") {
        entry.type = ValueType::String;
        entry.text = Unescape(data.substr(3));
    }
    return entry;
}

bool KeyEquals(const std::string& a, const std::string& b)
{
    return EqualsNoCase(a, b);
}

Section* FindSection(Store& store, const std::string& key)
{
    for (Section& section : store.sections) {
        if (KeyEquals(section.key, key)) {
            return &section;
        }
    }
    return nullptr;
}

// A key exists when it has a section of its own or a key below it has one; the empty path is
// the hive itself.
bool KeyExists(const Store& store, const std::string& key)
{
    if (key.empty()) {
        return true;
    }
    for (const Section& section : store.sections) {
        if (KeyEquals(section.key, key)) {
            return true;
        }
        if (section.key.size() > key.size() && section.key[key.size()] == '\\' &&
            KeyEquals(section.key.substr(0, key.size()), key)) {
            return true;
        }
    }
    return false;
}

// Section keys folded the way KeyEquals compares them, so that a store with many sections parses in one pass.
std::string FoldedKey(const std::string& key)
{
    std::string folded = key;
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return folded;
}

void ParseStore(const std::string& content, Store& store)
{
    Section* current = nullptr;
    std::unordered_map<std::string, std::size_t> sectionOfKey;  // folded key -> its first section
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos) {
            end = content.size();
        }
        const std::string raw = content.substr(start, end - start);
        start = end + 1;
        std::string line = raw;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            const std::string key = line.substr(1, line.size() - 2);
            // A repeated section joins the first one.
            const auto [found, added] = sectionOfKey.emplace(FoldedKey(key), store.sections.size());
            if (added) {
                store.sections.push_back(Section{key, line, {}});
            }
            current = &store.sections[found->second];
            continue;
        }
        Entry entry = ParseLine(raw, line);
        if (current == nullptr) {
            entry.isValue = false;  // values outside every section belong to no key
            store.preamble.push_back(std::move(entry));
        } else {
            current->entries.push_back(std::move(entry));
        }
    }
}

// Reads a hive file; a missing file is an empty store. False when the file cannot be read; `problem` then says
// why, after the file's name.
bool LoadStore(const fs::path& path, Store& store, std::string& problem)
{
    // A FIFO or device in place of the store is refused at once instead of being waited on.
    detail::BoundedFile file = detail::ReadFileBounded(path.string(), kMaxStoreBytes);
    switch (file.end) {
    case detail::BoundedReadEnd::Read:
        break;
    case detail::BoundedReadEnd::NotOpened:
    case detail::BoundedReadEnd::NotRegular:
        if (file.end == detail::BoundedReadEnd::NotOpened && (file.error == ENOENT || file.error == ENOTDIR)) {
            return true;  // nothing stored yet
        }
        problem = DescribeNotARegularFile(path.string());
        if (problem.empty()) {
            problem = std::string("cannot be opened: ") + std::strerror(file.error);
        }
        return false;
    case detail::BoundedReadEnd::TooLarge:
        problem = "is larger than " + std::to_string(kMaxStoreBytes) + " bytes, far more than any settings store";
        return false;
    case detail::BoundedReadEnd::GrewTooLarge:
        problem = "grew beyond " + std::to_string(kMaxStoreBytes) + " bytes while it was read";
        return false;
    case detail::BoundedReadEnd::ReadFailed:
        problem = std::string("cannot be read: ") + std::strerror(file.error);
        return false;
    }
    store.existed = true;
    store.mode = file.mode & 07777;
    ParseStore(file.bytes, store);
    return true;
}

std::string FormatEntry(const Entry& entry)
{
    if (!entry.isValue || entry.type == ValueType::Unreadable) {
        return entry.raw;
    }
    std::string line = Escape(entry.name, true) + "=";
    if (entry.type == ValueType::Dword) {
        line += "dword:" + std::to_string(entry.dword);
    } else {
        line += "sz:" + Escape(entry.text, false);
    }
    return line;
}

std::string Serialize(const Store& store)
{
    std::string out;
    if (!store.existed) {
        out += "; Marovex registry values. Lines: [key path], name=dword:<number>, name=sz:<text>\n";
    }
    for (const Entry& entry : store.preamble) {
        out += entry.raw + "\n";
    }
    for (const Section& section : store.sections) {
        out += section.header + "\n";
        for (const Entry& entry : section.entries) {
            out += FormatEntry(entry) + "\n";
        }
    }
    return out;
}

bool WriteAll(int fd, const std::string& content)
{
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t wrote = ::write(fd, content.data() + done, content.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// Replaces the file by a new one written beside it; the old content stays when anything fails. A store
// reached through a symbolic link is replaced at the link's target, so the link stays. The new file is removed on
// every failure, and by the program's handler of terminating signals (a write beyond the file size limit raises
// one) while it exists.
bool ReplaceAtomically(const fs::path& store, const std::string& content, mode_t mode)
{
    const fs::path path = platform::FinalLinkTarget(store);
    const fs::path parent = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    // Read access to the folder lets its entry be stored to disk too; without it the folder is only searched.
    FileDescriptor directory(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const bool readable = directory.Get() >= 0;
    if (!readable) {
        directory = FileDescriptor(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    if (directory.Get() < 0) {
        return false;
    }
    const std::string name = path.filename().string();
    platform::TemporaryEntry entry;
    std::string temporary;
    FileDescriptor fd(platform::CreateTemporaryBeside(directory.Get(), name, O_WRONLY, 0600, &entry, temporary));
    if (fd.Get() < 0) {
        return false;
    }
    const bool written = WriteAll(fd.Get(), content) && ::fchmod(fd.Get(), mode) == 0 && ::fsync(fd.Get()) == 0 &&
                         ::close(fd.Release()) == 0 &&
                         ::renameat(directory.Get(), temporary.c_str(), directory.Get(), name.c_str()) == 0;
    if (!written) {
        ::unlinkat(directory.Get(), temporary.c_str(), 0);
        return false;
    }
    entry.Release();
    if (readable) {
        ::fsync(directory.Get());
    }
    return true;
}

// Reads the store of a hive; code 33 when the hive cannot be reached (RaiseUnreachable).
Store LoadHive(std::uint32_t hive)
{
    Store store;
    const fs::path path = CRegistryHelper::GetStorePath(hive);
    std::string problem;
    if (!LoadStore(path, store, problem)) {
        RaiseUnreachable(StoreName(hive) + " " + path.string() + " " + problem);
    }
    return store;
}

// The value when the key exists and holds it; nothing otherwise. `keyExists` tells which.
const Entry* FindValue(Store& store, const std::string& key, const std::string& name, bool& keyExists)
{
    keyExists = KeyExists(store, key);
    Section* section = keyExists ? FindSection(store, key) : nullptr;
    if (section == nullptr) {
        return nullptr;
    }
    for (const Entry& entry : section->entries) {
        if (entry.isValue && EqualsNoCase(entry.name, name)) {
            return &entry;
        }
    }
    return nullptr;
}

const Entry& RequireValue(Store& store, const std::string& key, const std::string& name, ValueType type)
{
    bool keyExists = false;
    const Entry* entry = FindValue(store, key, name, keyExists);
    if (!keyExists) {
        throw CZtlSuppException(kCodeOpenKey, key);
    }
    if (entry == nullptr || entry->type != type) {
        throw CZtlSuppException(kCodeGetValue, key + "\\" + name);
    }
    return *entry;
}

// Stores one value: read-modify-write of the hive file under its lock.
void WriteValue(std::uint32_t hive, const std::string& key, const std::string& name, const Entry& value,
                const std::string& valueText)
{
    const StoreLocation location = LocateStore(hive);
    const fs::path& path = location.file;
    const std::string setArgument = key + "\\" + name + "=" + valueText;

    if (BaseExists(location)) {
        // Below a home directory that does not exist nothing is created: the write then fails.
        std::error_code ignored;
        fs::create_directories(path.parent_path(), ignored);
    }
    // The lock guards the file that is replaced: for a store reached through a symbolic link that is the
    // link's target, which another process may reach by another path.
    const fs::path lockPath = platform::FinalLinkTarget(path).string() + ".lock";
    FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    int locked = -1;
    if (lock.Get() >= 0) {
        do {
            locked = ::flock(lock.Get(), LOCK_EX);
        } while (locked != 0 && errno == EINTR);
    }

    Store store = LoadHive(hive);
    const bool keyExisted = KeyExists(store, key);
    const bool keyUsable = key.find_first_of("\r\n") == std::string::npos;
    if (locked != 0 || !keyUsable) {
        // Without the lock nothing may be written: the hive is read-only for this process.
        throw keyExisted ? CZtlSuppException(kCodeSetValue, setArgument) : CZtlSuppException(kCodeCreateKey, key);
    }

    Section* section = FindSection(store, key);
    if (section == nullptr) {
        store.sections.push_back(Section{key, "[" + key + "]", {}});
        section = &store.sections.back();
    }
    Entry* target = nullptr;
    for (Entry& entry : section->entries) {
        if (entry.isValue && EqualsNoCase(entry.name, name)) {
            target = &entry;
            break;
        }
    }
    if (target == nullptr) {
        section->entries.push_back(value);
    } else {
        const std::string storedName = target->name;  // the first spelling stays
        *target = value;
        target->name = storedName;
    }

    if (!ReplaceAtomically(path, Serialize(store), store.mode)) {
        throw keyExisted ? CZtlSuppException(kCodeSetValue, setArgument) : CZtlSuppException(kCodeCreateKey, key);
    }
}

}  // namespace

CRegistryHelper::Hive CRegistryHelper::GetRootKey(std::uint32_t hive) noexcept
{
    return hive <= static_cast<std::uint32_t>(Hive::DynData) ? static_cast<Hive>(hive) : Hive::LocalMachine;
}

std::string CRegistryHelper::GetBaseKeyPath()
{
    return "SOFTWARE\\Tarvel Fennorak";
}

fs::path CRegistryHelper::GetStorePath(std::uint32_t hive)
{
    return LocateStore(hive).file;
}

bool CRegistryHelper::CanStoreValues(std::uint32_t hive)
{
    return BaseExists(LocateStore(hive));
}

std::uint32_t CRegistryHelper::ReadDWORD(std::uint32_t hive, const std::string& key, const std::string& name)
{
    Store store = LoadHive(hive);
    return RequireValue(store, key, name, ValueType::Dword).dword;
}

std::string CRegistryHelper::ReadString(std::uint32_t hive, const std::string& key, const std::string& name)
{
    Store store = LoadHive(hive);
    return RequireValue(store, key, name, ValueType::String).text;
}

std::uint32_t CRegistryHelper::ReadDWORDWithDefault(std::uint32_t hive, const std::string& key,
                                                    const std::string& name, std::uint32_t defaultValue,
                                                    bool writeBack)
{
    Store store = LoadHive(hive);
    bool keyExists = false;
    if (const Entry* entry = FindValue(store, key, name, keyExists); entry != nullptr && entry->type == ValueType::Dword) {
        return entry->dword;
    }
    if (writeBack && CanStoreValues(hive)) {
        try {
            WriteDWORD(hive, key, name, defaultValue);
        } catch (const std::exception&) {
            // The default serves even when it cannot be stored.
        }
    }
    return defaultValue;
}

std::string CRegistryHelper::ReadStringWithDefault(std::uint32_t hive, const std::string& key,
                                                   const std::string& name, const std::string& defaultValue,
                                                   bool writeBack)
{
    Store store = LoadHive(hive);
    bool keyExists = false;
    if (const Entry* entry = FindValue(store, key, name, keyExists);
        entry != nullptr && entry->type == ValueType::String) {
        return entry->text;
    }
    if (writeBack && CanStoreValues(hive)) {
        WriteString(hive, key, name, defaultValue);
    }
    return defaultValue;
}

void CRegistryHelper::WriteDWORD(std::uint32_t hive, const std::string& key, const std::string& name,
                                 std::uint32_t value)
{
    Entry entry;
    entry.isValue = true;
    entry.name = name;
    entry.type = ValueType::Dword;
    entry.dword = value;
    WriteValue(hive, key, name, entry, std::to_string(value));
}

void CRegistryHelper::WriteString(std::uint32_t hive, const std::string& key, const std::string& name,
                                  const std::string& value)
{
    Entry entry;
    entry.isValue = true;
    entry.name = name;
    entry.type = ValueType::String;
    entry.text = value;
    WriteValue(hive, key, name, entry, value);
}

}  // namespace KVRA::ZTL::GENERIC
