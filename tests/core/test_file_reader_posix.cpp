// Whatever stands at a firmware file's name, opening it answers at once: a pipe without a writer, a
// device or a socket is refused as a file that cannot be opened, and nothing waits on it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>

#include "core/file_reader.h"
#include "support/firmware_fixtures.h"

namespace corvane::test {
namespace {

// Far beyond any open on a busy machine; reached only when the open blocks.
constexpr auto kBound = std::chrono::seconds(60);

// Closes a descriptor at the end of the scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

TEST(FileReaderPosix, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
    TempDir dir("特殊");
    Descriptor socketFd;
    struct Case {
        const char* what;
        std::function<std::string()> make;
        // Frees an open that blocked, so that a failing test still ends.
        std::function<void(const std::string&)> release;
    } cases[] = {
        {"pipe with no writer",
         [&dir] {
             std::string path = dir.File("管道.bin");
             EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
             return path;
         },
         [](const std::string& path) {
             // A reader blocked in open() lets a writer in at once; its close is the end of file.
             int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
             if (writer >= 0) {
                 ::close(writer);
             }
         }},
        {"device", [] { return std::string("/dev/null"); }, [](const std::string&) {}},
        {"socket",
         [&dir, &socketFd] {
             std::string path = dir.File("s.sock");
             socketFd.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             EXPECT_LT(path.size(), sizeof address.sun_path);
             std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
             EXPECT_EQ(::bind(socketFd.fd, reinterpret_cast<sockaddr*>(&address), sizeof address),
                       0)
                 << std::strerror(errno);
             EXPECT_EQ(::listen(socketFd.fd, 1), 0);
             return path;
         },
         [](const std::string&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.make();
        ASSERT_TRUE(FileReader::FileExists(path)) << "the validator would not even try it";
        std::future<std::string> outcome = std::async(std::launch::async, [path] {
            try {
                FileReader::Open(path);
                return std::string("opened");
            } catch (const FileError& e) {
                return std::string("refused: ") + e.what();
            }
        });
        if (outcome.wait_for(kBound) != std::future_status::ready) {
            ADD_FAILURE() << "the open is still waiting";
            c.release(path);
        }
        const std::string result = outcome.get();
        EXPECT_EQ(result.rfind("refused", 0), 0u) << result;
    }
}

TEST(FileReaderPosix, LinkToAFileOpensTheFile) {
    TempDir dir;
    const std::string target = dir.File("firmware.bin");
    WriteFile(target, {0xAA, 5, 1});
    const std::string link = dir.File("link.bin");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    auto reader = FileReader::Open(link);
    EXPECT_EQ(reader->Length(), 3);
    EXPECT_EQ(reader->ReadByte(), 0xAA);
}

}  // namespace
}  // namespace corvane::test
