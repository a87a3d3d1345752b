#include "core/file_call_watch_native.h"

namespace corvane {

// A blocked read of a network file system gives way to the end of the process (its waits are
// killable), so there is nothing to cancel beforehand.
std::unique_ptr<FileCallWatch::Native> FileCallWatch::Native::ForThisThread() {
    return std::make_unique<Native>();
}

FileCallWatch::Native::~Native() = default;

void FileCallWatch::Native::CancelFileCall() {}

}  // namespace corvane
