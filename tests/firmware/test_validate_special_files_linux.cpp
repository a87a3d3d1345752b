// Files that exist but cannot be opened or read.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "validation_harness.h"

namespace corvane::test {
namespace {

using Calls = std::vector<std::string>;

class SpecialFiles : public ValidationHarness {};

// A bound Unix socket is a real entry on disk, so validation finds the file, but opening it fails.
// The test expects validation to stop after hiding both panels, to leave the status text as it
// was, to hold no stream, and still to record the file name.
TEST_F(SpecialFiles, SocketCannotBeOpened) {
    const std::string path = dir.File("port.sock");
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminating zero; the memcpy below copies size() + 1
    // bytes, so a longer temporary path stops the test here.
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    view.fileName = path;
    view.statusText = "before";
    ValidationOutcome outcome = Validate();
    ::close(fd);

    EXPECT_FALSE(outcome.valid);
    EXPECT_EQ(outcome.message, "Cannot open file!");
    EXPECT_EQ(view.calls, (Calls{"typePanel:0", "selectPanel:0"}));
    EXPECT_EQ(view.statusText, "before");
    EXPECT_EQ(state.file.firmwareStream, nullptr);
    EXPECT_EQ(state.file.firmwareFileName, path);
}

TEST_F(SpecialFiles, FileWithoutReadPermission) {
    // The superuser passes permission checks, so the file would open and the case would prove
    // nothing.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads any file";
    }
    const std::string path = Put(PackageBytes(MinimalPackage()));
    // perms::none clears every read bit, so the open inside Validate fails the same way as for the
    // socket.
    std::filesystem::permissions(PathFromUtf8(path), std::filesystem::perms::none);
    ValidationOutcome outcome = Validate();
    EXPECT_FALSE(outcome.valid);
    EXPECT_EQ(outcome.message, "Cannot open file!");
    EXPECT_EQ(state.file.firmwareStream, nullptr);
}

// /proc/self/mem opens, but reading at offset 0 (an unmapped address) fails.
bool FirstByteUnreadable(const std::string& path) {
    // Returns true when FileError is thrown, whether by the open or by the first read. It returns
    // false only when a byte comes back, so the caller's FileExists check is what separates "opens
    // but cannot be read" from "cannot open".
    try {
        auto reader = FileReader::Open(path);
        reader->ReadByte();
        return false;
    } catch (const FileError&) {
        return true;
    }
}

// A file that opens but whose first byte cannot be read is reported differently from an open
// failure: the message is empty and only the status line says the file is invalid, in the applied
// language.
TEST_F(SpecialFiles, FirstByteReadErrorIsAnInvalidFile) {
    const std::string path = "/proc/self/mem";
    if (!FileReader::FileExists(path) || !FirstByteUnreadable(path)) {
        GTEST_SKIP() << "no file here that opens but cannot be read";
    }
    for (bool chinese : {false, true}) {
        SetChinese(chinese);
        view.fileName = path;
        ValidationOutcome outcome = Validate();
        EXPECT_FALSE(outcome.valid);
        EXPECT_EQ(outcome.message, "");
        EXPECT_EQ(view.calls,
                  (Calls{"typePanel:0", "selectPanel:0",
                         chinese ? "status:不能识别的文件！" : "status:Invalid file!"}));
        EXPECT_EQ(state.file.firmwareStream, nullptr);
    }

    // The old-file stage on its own treats an unreadable type byte as no byte at all.
    state.file.firmwareStream = FileReader::Open(path);
    SetChinese(false);
    view.calls.clear();
    // Called directly with a stream already open, the legacy stage shows the panel, sets the type
    // to Unknown and lets the stream go. It records legacyKind as -1.
    EXPECT_FALSE(ValidateLegacyFile(state, view));
    EXPECT_EQ(view.calls,
              (Calls{"selectPanel:0", "type:Unknown", "status:Invalid file!", "typePanel:1"}));
    EXPECT_EQ(state.file.legacyKind, -1);
    EXPECT_EQ(state.file.firmwareStream, nullptr);
}

// With no stream at all, the legacy stage returns false and fills in the same texts instead of
// dereferencing a null stream.
TEST_F(SpecialFiles, OldFileStageWithoutAnOpenFileNeverThrows) {
    state.file.firmwareStream.reset();
    EXPECT_FALSE(ValidateLegacyFile(state, view));
    EXPECT_EQ(view.fileTypeText, "Unknown");
    EXPECT_EQ(view.statusText, "Invalid file!");
}

}  // namespace
}  // namespace corvane::test
