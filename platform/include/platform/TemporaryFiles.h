#pragma once
// The temporary files a program is writing (an output before it is put in place, a settings store being rewritten),
// in a fixed table that the handler of a terminating signal walks with nothing but system calls: it removes them and
// ends the program with 128 + the signal (InstallTemporaryFileCleanup); an exit of the program removes them as well.
// Each entry names its file by a directory descriptor and a name in that directory, so neither a long path nor a
// directory renamed meanwhile matters.

#include <initializer_list>
#include <string>
#include <vector>

namespace platform {

/// One entry of the table while it lives: a single temporary file, or a temporary directory holding the files of a
/// set, named "0", "1", ... in the order they were begun. Without a free entry (more files open at once than the
/// table holds) nothing is registered and the files are only removed by their owner.
class TemporaryEntry {
public:
    TemporaryEntry() = default;
    ~TemporaryEntry();
    TemporaryEntry(const TemporaryEntry&) = delete;
    TemporaryEntry& operator=(const TemporaryEntry&) = delete;

    /// The file `name` in the directory `directory` (a descriptor that stays open while the entry lives). Set
    /// before the file is created, so it is never missed.
    void SetFile(int directory, const std::string& name);
    /// The set directory `name` in `directory`, without files yet (set before the directory is created).
    void SetSet(int directory, const std::string& name);
    /// The set directory, opened as `setDirectory`, holds the files "0" to count - 1 (raised before the file
    /// count - 1 is created).
    void SetSetFiles(int setDirectory, unsigned count);
    /// The set's files are being moved into `directory` under `names` (one per file, in order; the vector and its
    /// texts must stay unchanged until Release): an interruption now completes the move, so the set is whole.
    void SetCommitting(const std::vector<const char*>& names);
    /// The entry no longer names anything (the file was moved into place or removed by its owner).
    void Release();

private:
    /// A free entry, claimed for `name` in `directory` and not yet visible to the handler.
    bool Claim(int directory, const std::string& name);

    int m_slot = -1;
};

/// A hidden name beside the file `name` for its temporary file: ".", the name (its first 200 bytes), ".", a random
/// number and ".tmp". A new one at every call.
std::string TemporaryNameBeside(const std::string& name);

/// Creates a new file for `name` in the folder `directory` (a descriptor, or AT_FDCWD) under a fresh temporary name
/// (TemporaryNameBeside): never an existing file and never through a symbolic link, further names tried while one is
/// taken. `entry`, when given, names the file before it exists, so an interruption cannot miss it. Returns the new
/// file's descriptor, opened with `access` (O_WRONLY or O_RDWR) and `mode` before the umask, and sets `temporary` to
/// its name; -1 when no file could be created (errno says why; the entry is released). A file created after an
/// interrupting signal arrived is removed at once (-1, EINTR): the handler may have passed it.
int CreateTemporaryBeside(int directory, const std::string& name, int access, unsigned mode, TemporaryEntry* entry,
                          std::string& temporary);

/// True once an interrupting signal was received or the program is ending (exit): a file created meanwhile on
/// another thread must be removed by its creator.
bool InterruptReceived();

/// From here on each of `signals` removes the files of the table and ends the program with 128 + the signal. A
/// signal the program was started to ignore stays ignored. An exit of the program (exit(), where a library gives up)
/// removes them too.
void InstallTemporaryFileCleanup(std::initializer_list<int> signals);

}  // namespace platform
