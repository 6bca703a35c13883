#pragma once
// The TQF container library waits for an acquisition that may still append (polls, retries). While the fuzz
// targets read one input those waits return at once; the system's sleep is back when the input is done.

#include <chrono>

#include "tqflib/TqfFileHelper.h"

namespace marovex::fuzz {

struct NoTqfWaits {
    NoTqfWaits() { KVRA::QADO::TQF::SetSleepFunction([](std::chrono::milliseconds) {}); }
    ~NoTqfWaits() { KVRA::QADO::TQF::SetSleepFunction({}); }
    NoTqfWaits(const NoTqfWaits&) = delete;
    NoTqfWaits& operator=(const NoTqfWaits&) = delete;
};

}  // namespace marovex::fuzz
