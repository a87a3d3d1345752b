// Platform half of FileCallWatch: a hold on the watched thread, and cancelling its file call.
#pragma once

#include <cstdint>
#include <memory>

#include "core/file_call_watch.h"

namespace corvane {

struct FileCallWatch::Native {
    // On the thread to watch.
    static std::unique_ptr<Native> ForThisThread();
    ~Native();
    // Any thread: ends the watched thread's blocking file call with an error, where the system
    // can; nothing where it cannot.
    void CancelFileCall();

    intptr_t thread = 0;
};

}  // namespace corvane
