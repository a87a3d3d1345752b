#include <windows.h>

#include "core/file_call_watch_native.h"

namespace corvane {

// A thread stuck in synchronous I/O keeps its process from ending until the I/O ends: the
// closing cancels it first. The real handle (not the pseudo one) is taken on the thread itself.
std::unique_ptr<FileCallWatch::Native> FileCallWatch::Native::ForThisThread() {
    auto native = std::make_unique<Native>();
    HANDLE process = GetCurrentProcess();
    HANDLE thread = nullptr;
    if (DuplicateHandle(process, GetCurrentThread(), process, &thread, THREAD_TERMINATE, FALSE,
                        0)) {
        native->thread = reinterpret_cast<intptr_t>(thread);
    }
    return native;
}

FileCallWatch::Native::~Native() {
    if (thread != 0) {
        CloseHandle(reinterpret_cast<HANDLE>(thread));
    }
}

void FileCallWatch::Native::CancelFileCall() {
    if (thread != 0) {
        CancelSynchronousIo(reinterpret_cast<HANDLE>(thread));
    }
}

}  // namespace corvane
