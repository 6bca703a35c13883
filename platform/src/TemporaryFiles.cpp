#include "platform/TemporaryFiles.h"

#include "platform/ThreadOwn.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <random>

namespace platform {

namespace {

// Files open at one time: one output of the XML and JCAMP-DX writers or one CSV set, and a settings store.
constexpr int kSlots = 4;
constexpr std::size_t kNameSize = 256;

enum SlotState : int { Free = 0, Claimed = 1, File = 2, Set = 3, Committing = 4 };

// The handler reads an entry by its state: the fields a state needs are written before the state is stored, and
// the release/acquire pairs order them for a handler on any thread. A set's directory is written once, before the
// count first says that files are in it.
struct Slot {
    std::atomic<int> state{Free};
    int directory = -1;
    char name[kNameSize] = {};
    int setDirectory = -1;
    std::atomic<unsigned> count{0};
    const char* const* finalNames = nullptr;
};

Slot g_slots[kSlots];
std::atomic<bool> g_interrupted{false};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "the table is read by a signal handler");

// The decimal text of `value` into `text` (at least 11 bytes).
void NumberName(unsigned value, char* text)
{
    char digits[12];
    int length = 0;
    do {
        digits[length++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = 0; i < length; ++i) {
        text[i] = digits[length - 1 - i];
    }
    text[length] = '\0';
}

// Async-signal-safe: system calls on the fields of the slot only.
void CleanUp(Slot& slot)
{
    const int state = slot.state.load(std::memory_order_acquire);
    if (state == File) {
        ::unlinkat(slot.directory, slot.name, 0);
        return;
    }
    if (state != Set && state != Committing) {
        return;
    }
    const unsigned count = slot.count.load(std::memory_order_acquire);
    char number[12];
    for (unsigned k = 0; k < count; ++k) {
        NumberName(k, number);
        if (state == Committing) {
            // Files already moved are gone from the set directory; the others follow them.
            ::renameat(slot.setDirectory, number, slot.directory, slot.finalNames[k]);
        } else {
            ::unlinkat(slot.setDirectory, number, 0);
        }
    }
    ::unlinkat(slot.directory, slot.name, AT_REMOVEDIR);
}

// The program ends: every file of the table goes, and one created meanwhile on another thread is removed by its
// creator (InterruptReceived).
void CleanUpAll()
{
    g_interrupted.store(true);
    for (Slot& slot : g_slots) {
        CleanUp(slot);
    }
}

void OnInterrupt(int signal)
{
    CleanUpAll();
    ::_exit(128 + signal);
}

}  // namespace

TemporaryEntry::~TemporaryEntry()
{
    Release();
}

bool TemporaryEntry::Claim(int directory, const std::string& name)
{
    Release();
    if (name.size() >= kNameSize) {
        return false;
    }
    for (int i = 0; i < kSlots; ++i) {
        int expected = Free;
        if (g_slots[i].state.compare_exchange_strong(expected, Claimed)) {
            Slot& slot = g_slots[i];
            slot.directory = directory;
            std::memcpy(slot.name, name.c_str(), name.size() + 1);
            slot.setDirectory = -1;
            slot.count.store(0);
            slot.finalNames = nullptr;
            m_slot = i;
            return true;
        }
    }
    return false;
}

void TemporaryEntry::SetFile(int directory, const std::string& name)
{
    if (Claim(directory, name)) {
        g_slots[m_slot].state.store(File, std::memory_order_release);
    }
}

void TemporaryEntry::SetSet(int directory, const std::string& name)
{
    if (Claim(directory, name)) {
        g_slots[m_slot].state.store(Set, std::memory_order_release);
    }
}

void TemporaryEntry::SetSetFiles(int setDirectory, unsigned count)
{
    if (m_slot >= 0) {
        // The handler reads the set directory only once the count says there are files in it.
        if (g_slots[m_slot].setDirectory != setDirectory) {
            g_slots[m_slot].setDirectory = setDirectory;
        }
        g_slots[m_slot].count.store(count, std::memory_order_release);
    }
}

void TemporaryEntry::SetCommitting(const std::vector<const char*>& names)
{
    if (m_slot < 0) {
        return;
    }
    Slot& slot = g_slots[m_slot];
    slot.finalNames = names.data();
    slot.state.store(Committing, std::memory_order_release);
}

void TemporaryEntry::Release()
{
    if (m_slot < 0) {
        return;
    }
    g_slots[m_slot].state.store(Free, std::memory_order_release);
    m_slot = -1;
}

std::string TemporaryNameBeside(const std::string& name)
{
    // Within NAME_MAX however long the name is.
    constexpr std::size_t kMaxNamePart = 200;
    std::string temporary = ".";
    temporary.append(name, 0, kMaxNamePart);
    temporary += '.';
    temporary += std::to_string(ThreadOwn<std::random_device>()());
    temporary += ".tmp";
    return temporary;
}

int CreateTemporaryBeside(int directory, const std::string& name, int access, unsigned mode, TemporaryEntry* entry,
                          std::string& temporary)
{
    constexpr int kNameAttempts = 64;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        temporary = TemporaryNameBeside(name);
        if (entry != nullptr) {
            entry->SetFile(directory, temporary);
        }
        const int descriptor =
            ::openat(directory, temporary.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (descriptor >= 0 && InterruptReceived()) {
            ::unlinkat(directory, temporary.c_str(), 0);
            ::close(descriptor);
            errno = EINTR;
        } else if (descriptor >= 0) {
            return descriptor;
        }
        const int error = errno;
        if (entry != nullptr) {
            entry->Release();
        }
        temporary.clear();
        errno = error;
        if (error != EEXIST) {
            break;
        }
    }
    return -1;
}

bool InterruptReceived()
{
    return g_interrupted.load();
}

void InstallTemporaryFileCleanup(std::initializer_list<int> signals)
{
    // The program ended by exit() (a library that gives up) while files are being written: they go as well. A
    // conversion that ends as it should has released every entry by then.
    std::atexit(&CleanUpAll);
    struct sigaction action {};
    action.sa_handler = &OnInterrupt;
    ::sigemptyset(&action.sa_mask);
    for (const int signal : signals) {
        // The handler runs once: the others wait while it removes the files.
        ::sigaddset(&action.sa_mask, signal);
    }
    for (const int signal : signals) {
        // A signal the program was started to ignore (nohup, a background job) stays ignored.
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
            ::sigaction(signal, &action, nullptr);
        }
    }
}

}  // namespace platform
