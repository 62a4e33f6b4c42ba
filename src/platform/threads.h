#pragma once

#include <system_error>
#include <thread>
#include <utility>

namespace morvane {

// Starts `work` on a new thread held by `thread`. False, with nothing run, when the system refuses
// another thread (too many of them, or no memory for one more stack): every caller has a way to go on
// or end its operation cleanly instead of ending the program.
template <class Work> [[nodiscard]] bool TryStartThread(std::thread& thread, Work&& work) {
    try {
        thread = std::thread(std::forward<Work>(work));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// The same for a thread nobody joins.
template <class Work> [[nodiscard]] bool TryStartDetachedThread(Work&& work) {
    std::thread thread;
    if (!TryStartThread(thread, std::forward<Work>(work)))
        return false;
    thread.detach();
    return true;
}

} // namespace morvane
