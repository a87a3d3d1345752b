// Qt's own file dialog (the one used here) lists a folder without opening the files in it: a file
// on a stalled share would otherwise hold the window still while its type is worked out.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QFileSystemModel>
#include <array>
#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "file_picker_rig.h"
#include "support/firmware_fixtures.h"

namespace corvane::test {
namespace {

// The files in one folder that anyone opened since the watch began, as the kernel reports them.
class FileOpenWatch {
  public:
    explicit FileOpenWatch(const std::filesystem::path& folder)
        : fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd >= 0 && inotify_add_watch(fd, folder.c_str(), IN_OPEN) < 0) {
            close(fd);
            fd = -1;
        }
    }
    ~FileOpenWatch() {
        if (fd >= 0) {
            close(fd);
        }
    }
    FileOpenWatch(const FileOpenWatch&) = delete;
    FileOpenWatch& operator=(const FileOpenWatch&) = delete;

    bool Watching() const { return fd >= 0; }

    // Names of the files opened so far (folders, the watched one included, do not count).
    std::set<std::string> Opened() {
        alignas(inotify_event) std::array<char, 4096> buffer{};
        for (;;) {
            const ssize_t got = read(fd, buffer.data(), buffer.size());
            if (got <= 0) {
                break;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                if ((event->mask & IN_ISDIR) == 0 && event->len > 0) {
                    opened.insert(event->name);
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return opened;
    }

  private:
    int fd;
    std::set<std::string> opened;
};

TEST_F(FilePickerTest, ListingAFolderOpensNoFileInIt) {
    TempDir dir;
    // Firmware files (whose names say nothing of their contents), files the filter hides, and a
    // folder.
    for (const char* name : {"firmware.bin", "other.bin", "notes.txt", "README"}) {
        WriteFile(dir.File(name), {0x7F, 'E', 'L', 'F', 0x02, 0x01});
    }
    std::filesystem::create_directory(dir.Path() / "older");
    FileOpenWatch watch(dir.Path());
    ASSERT_TRUE(watch.Watching()) << "inotify: errno " << errno;

    QFileDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    auto* model = dialog->findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    const QString folder = QString::fromStdString(Utf8FromPath(dir.Path()));
    dialog->setDirectory(folder);

    // The two firmware files and the folder are listed, each with its type worked out: working
    // out the types is what read the files.
    const QModelIndex listed = model->index(folder);
    ASSERT_TRUE(WaitUntil([&] {
        if (model->rowCount(listed) != 3) {
            return false;
        }
        for (int row = 0; row < 3; ++row) {
            if (model->index(row, 2, listed).data().toString().isEmpty()) {
                return false;
            }
        }
        return true;
    }));
    EXPECT_EQ(watch.Opened(), std::set<std::string>{});

    dialog->reject();
    ASSERT_TRUE(WaitUntil([&] { return answer.has_value(); }));
}

}  // namespace
}  // namespace corvane::test
