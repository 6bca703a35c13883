#pragma once
// Registry values with defaults, kept in small text files ("hives").
//
// Two hives exist:
//   current user   file named by $MAROVEX_REGISTRY_USER, else
//                  $XDG_CONFIG_HOME/marovex/registry-user.ini, else
//                  ~/.config/marovex/registry-user.ini
//   local machine  file named by $MAROVEX_REGISTRY_MACHINE, else
//                  /etc/marovex/registry-machine.ini (a system file; ordinary users read it only)
//
// File format (UTF-8 text, one entry per line, LF or CR LF):
//
//   ; comment lines start with ";" or "#"
//   [SOFTWARE\Tarvel Fennorak\Marovex]
//   DefaultTargetFormat=dword:2
//   Location=sz:/opt/marovex/plugins
//   =sz:the key's unnamed value
//
// A section header holds a key path exactly as the program spells it (Windows style, "\"
// between the parts). Key paths and value names are compared ignoring letter case; the first
// spelling written is kept. A value line is "name=type:data" with the types "dword" (unsigned
// 32-bit, decimal or 0x-hexadecimal) and "sz" (text up to the end of the line). In names a
// backslash escapes "\", "=", "[", ";", "#"; in names and texts "\\" is a backslash, "\n" a
// line feed and "\r" a carriage return. A key exists when it has a section or when a key below
// it has one. When the file is rewritten, lines the reader does not understand are written back
// exactly as read (every byte up to the line feed) and every value it understood in its own form,
// so reading and rewriting a store never changes what it holds. A value line of an unknown type, or
// with malformed data, counts as unreadable.
//
// A store named by its variable gets its folder created when a value is first written; the default user
// store gets its folder (".config/marovex" or "marovex") only below an existing home directory or
// $XDG_CONFIG_HOME. A store that is a symbolic link stays one: the file it leads to is replaced.
//
// Every write reads the file again under an exclusive lock (flock on "<file>.lock" beside it),
// changes the one value and replaces the file atomically (temporary file in the same
// directory, fsync, rename), so concurrent writers never lose each other's keys or values.

#include <cstdint>
#include <filesystem>
#include <string>

namespace KVRA::ZTL::GENERIC {

class CRegistryHelper {
public:
    /// Hive indices; any index without a hive of its own addresses the local machine.
    static constexpr std::uint32_t kHiveLocalMachine = 0;
    static constexpr std::uint32_t kHiveCurrentUser = 1;

    /// The hives behind the indices 0 to 6. Only the local machine and the current user have
    /// a store; connecting to any other hive fails (code 33).
    enum class Hive : std::uint32_t {
        LocalMachine = 0,
        CurrentUser = 1,
        ClassesRoot = 2,
        PerformanceData = 3,
        Users = 4,
        CurrentConfig = 5,
        DynData = 6,
    };

    /// Code 33 when the hive cannot be reached, 35 (key) when the key does not exist, 36
    /// (key\name) when the value is missing, of another type or unreadable.
    static std::uint32_t ReadDWORD(std::uint32_t hive, const std::string& key, const std::string& name);
    static std::string ReadString(std::uint32_t hive, const std::string& key, const std::string& name);

    /// The stored value, or the default when the key or value is missing or unreadable; with
    /// `writeBack` the default is then stored (when CanStoreValues allows it). Code 33 when the
    /// hive cannot be reached; a failed write back is ignored.
    static std::uint32_t ReadDWORDWithDefault(std::uint32_t hive, const std::string& key, const std::string& name,
                                              std::uint32_t defaultValue, bool writeBack);
    /// As ReadDWORDWithDefault, but a failed write back throws (codes 33, 34, 35, 37).
    static std::string ReadStringWithDefault(std::uint32_t hive, const std::string& key, const std::string& name,
                                             const std::string& defaultValue, bool writeBack);

    /// Creates the key when needed. Code 33 when the hive cannot be reached, 34 (key) when the
    /// key cannot be created, 37 (key\name=value) when the value cannot be stored.
    static void WriteDWORD(std::uint32_t hive, const std::string& key, const std::string& name, std::uint32_t value);
    static void WriteString(std::uint32_t hive, const std::string& key, const std::string& name,
                            const std::string& value);

    static Hive GetRootKey(std::uint32_t hive) noexcept;
    /// "SOFTWARE\Tarvel Fennorak"
    static std::string GetBaseKeyPath();
    /// The file that holds the hive; code 33 when the hive has no store or its location is unknown.
    static std::filesystem::path GetStorePath(std::uint32_t hive);
    /// False when values cannot be stored because the user store's default place lies below a home
    /// directory (or $XDG_CONFIG_HOME) that does not exist: nothing is created there, and the reads with
    /// a default then return the default without writing it back. Code 33 as GetStorePath.
    static bool CanStoreValues(std::uint32_t hive);
};

}  // namespace KVRA::ZTL::GENERIC
