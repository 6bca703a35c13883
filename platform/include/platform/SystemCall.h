#pragma once
// The system calls of the platform layer: a call that a signal interrupts is made again. The bottom of the layer,
// which every other part of it uses.

#include <cerrno>

namespace platform {

/// Runs `call` (a system call that answers -1 with errno on failure) again for as long as a signal interrupts it
/// (EINTR); its result.
template <class Call>
int RetryInterrupted(Call call)
{
    int result = -1;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

}  // namespace platform
