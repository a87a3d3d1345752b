/*
 * Installs a seccomp filter that hands every native-architecture pread64 of the calling thread,
 * and of threads it starts later, to a listener served by a detached thread running Serve(). For
 * each read, Serve resolves the descriptor's file through /proc and, while a stall is active,
 * parks the request id in held_ when path and offset match; otherwise the call continues at once.
 * Release() ends the stall and continues the parked ids, and a bound thread from Stall() calls it
 * if neither Release() nor a newer Stall() comes first. mutex_ guards the stall state and held_.
 */
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "support/stalling_reads.h"

namespace corvane::test {

namespace {

#if defined(__x86_64__)
constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
// Zero makes Install() refuse, since the filter checks the architecture against this value.
constexpr uint32_t kArch = 0;
#endif

// The file a descriptor of thread `tid` is open on.
std::string OpenFile(uint32_t tid, uint64_t fd) {
    // readlink does not add a terminating NUL, so the string is built from the returned length; on
    // failure an empty string comes back.
    const std::string link = "/proc/" + std::to_string(tid) + "/fd/" + std::to_string(fd);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

}  // namespace

StallingReads* StallingReads::Install(std::string* why) {
    // Never destroyed: a filtered call without its supervisor would fail.
    static StallingReads* installed = nullptr;
    // A second call returns the first instance and installs no second filter.
    if (installed != nullptr) {
        return installed;
    }
    if (kArch == 0) {
        *why = "no seccomp filter for this architecture";
        return nullptr;
    }
    // The kernel's notification structures may be larger than the headers' types, so Serve() and
    // Continue() size their buffers from these values.
    seccomp_notif_sizes sizes{};
    if (::syscall(__NR_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0) {
        *why = std::string("seccomp user notifications: ") + std::strerror(errno);
        return nullptr;
    }
    // A foreign architecture is allowed; otherwise pread64 goes to the listener and every other
    // call is allowed.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pread64, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // Without no_new_privs, an unprivileged process may not install a filter.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        *why = std::string("no_new_privs: ") + std::strerror(errno);
        return nullptr;
    }
    // Without the thread-sync flag only this thread and its later children are filtered; the
    // returned value is the listener descriptor.
    const long listener = ::syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER,
                                    SECCOMP_FILTER_FLAG_NEW_LISTENER, &program);
    if (listener < 0) {
        *why = std::string("seccomp filter: ") + std::strerror(errno);
        return nullptr;
    }
    installed = new StallingReads;
    installed->listener_ = static_cast<int>(listener);
    installed->requestSize_ = sizes.seccomp_notif;
    installed->responseSize_ = sizes.seccomp_notif_resp;
    std::thread([] { installed->Serve(); }).detach();
    return installed;
}

void StallingReads::Serve() {
    std::vector<char> buffer(requestSize_);
    for (;;) {
        // The receive ioctl rejects a buffer that is not zeroed.
        std::memset(buffer.data(), 0, buffer.size());
        auto* request = reinterpret_cast<seccomp_notif*>(buffer.data());
        if (::ioctl(listener_, SECCOMP_IOCTL_NOTIF_RECV, request) != 0) {
            if (errno == EINTR || errno == ENOENT) {
                continue;  // interrupted, or the caller went away meanwhile
            }
            return;
        }
        // For pread64, argument 0 is the descriptor and argument 3 the offset.
        const auto offset = static_cast<int64_t>(request->data.args[3]);
        bool hold = false;
        {
            std::lock_guard lock(mutex_);
            hold = stalling_ && offset >= from_ &&
                   OpenFile(request->pid, request->data.args[0]) == path_;
            if (hold) {
                held_.push_back(request->id);
            }
        }
        if (!hold) {
            // Continuing outside the lock lets Stall() and Release() proceed meanwhile.
            Continue(request->id);
        }
    }
}

void StallingReads::Continue(uint64_t id) const {
    // The zeroed buffer leaves the error and value fields at zero.
    std::vector<char> buffer(responseSize_);
    auto* response = reinterpret_cast<seccomp_notif_resp*>(buffer.data());
    response->id = id;
    response->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    // Fails with ENOENT when the caller has gone meanwhile: nothing to do then.
    ::ioctl(listener_, SECCOMP_IOCTL_NOTIF_SEND, response);
}

void StallingReads::Stall(const std::string& path, int64_t from, std::chrono::milliseconds bound) {
    // The system names an open file by its full path, links resolved.
    char* full = ::realpath(path.c_str(), nullptr);
    uint64_t stall = 0;
    {
        std::lock_guard lock(mutex_);
        path_ = full != nullptr ? full : path;
        from_ = from;
        stalling_ = true;
        // The bound thread keeps this number, so a later Stall() makes it stand down.
        stall = ++stalls_;
    }
    std::free(full);
    std::thread([this, stall, bound] {
        std::unique_lock lock(mutex_);
        // wait_for returns false only when the bound passed with this stall still active; the lock
        // is dropped first because Release() takes it.
        if (!released_.wait_for(lock, bound, [&] { return !stalling_ || stalls_ != stall; })) {
            lock.unlock();
            Release();
        }
    }).detach();
}

bool StallingReads::Holding() const {
    std::lock_guard lock(mutex_);
    return !held_.empty();
}

void StallingReads::Release() {
    std::vector<uint64_t> held;
    {
        std::lock_guard lock(mutex_);
        stalling_ = false;
        // Swapping out the ids lets held reads continue without holding the lock, so Serve() keeps
        // receiving.
        held.swap(held_);
    }
    // Wakes bound threads so they end without calling Release().
    released_.notify_all();
    for (uint64_t id : held) {
        Continue(id);
    }
}

}  // namespace corvane::test
