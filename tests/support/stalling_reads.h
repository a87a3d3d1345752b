// Reads of one file that stop answering, as on a network share that has gone away: every
// positional read of that file from a given offset on is held inside the system call until the
// test lets it go. The tool's own code reads it as it reads any file; nothing in it is faked.
//
// Linux only (a seccomp user notification). Once installed, the filter stays with the process
// and its later threads; the supervising thread serves it until the process ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace corvane::test {

class StallingReads {
  public:
    // On the thread that starts the tool's threads, before it starts them. Empty when this
    // system cannot do it, with the reason in `why`.
    static StallingReads* Install(std::string* why);

    // Holds every pread of a descriptor open on `path` that starts at `from` or beyond, from
    // now until Release(), or until `bound` has passed (so that a failing test does not hang).
    void Stall(const std::string& path, int64_t from, std::chrono::milliseconds bound);
    // Any thread: a read is being held now.
    bool Holding() const;
    // The held reads go on, and none is held any more.
    void Release();

  private:
    StallingReads() = default;
    void Serve();
    void Continue(uint64_t id) const;

    int listener_ = -1;
    size_t requestSize_ = 0;
    size_t responseSize_ = 0;

    mutable std::mutex mutex_;
    std::string path_;
    int64_t from_ = 0;
    bool stalling_ = false;
    uint64_t stalls_ = 0;  // counts Stall() calls, so that an old bound lets no new stall go
    std::condition_variable released_;
    std::vector<uint64_t> held_;  // the ids of the reads held
};

}  // namespace corvane::test
