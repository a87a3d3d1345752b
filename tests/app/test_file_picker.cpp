// The system file dialog behind Browse: its title and filter, and what it gives back.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QPointer>
#include <QTest>
#include <optional>
#include <string>

#include "qt_settings_store.h"
#include "support/firmware_fixtures.h"
#include "window_rig.h"

namespace corvane::test {
namespace {

class FilePickerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        rig.Create();
        rig.Panel().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&rig.Panel()));
    }

    // Opens the dialog over the window and returns it once it shows.
    QFileDialog* Open() {
        [](QWidget* owner, std::optional<PickedFile>& out) -> QCoro::Task<> {
            out = co_await PickFirmwareFileAsync(owner);
        }(&rig.Panel(), answer);
        WaitUntil([&] { return Dialog() != nullptr; });
        return Dialog();
    }
    QFileDialog* Dialog() {
        auto* dialog = rig.Panel().findChild<QFileDialog*>(QStringLiteral("filePicker"));
        return dialog != nullptr && dialog->isVisible() ? dialog : nullptr;
    }

    WindowRig rig;
    std::optional<PickedFile> answer;  // empty until the picker has answered
};

TEST_F(FilePickerTest, AsksForOneFirmwareFileOverTheWindow) {
    QFileDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Select Corvane Firmware File"));
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("Corvane Firmware Files (*.bin)")});
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    // The window goes on meanwhile.
    EXPECT_TRUE(rig.WaitLanguage(kLanguageEnglish));
    EXPECT_FALSE(answer.has_value());
    dialog->reject();
    ASSERT_TRUE(WaitUntil([&] { return answer.has_value(); }));
}

TEST_F(FilePickerTest, CancellingGivesNothing) {
    QFileDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    ASSERT_TRUE(WaitUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(answer->has_value());
}

TEST_F(FilePickerTest, APickedFileGivesItsLocalPath) {
    TempDir dir;
    const std::string path = dir.File("firmware.bin");
    WriteFile(path, {0xAA});
    QFileDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    dialog->setDirectory(QString::fromStdString(Utf8FromPath(dir.Path())));
    dialog->selectFile(QString::fromStdString(path));
    static_cast<QDialog*>(dialog)->accept();  // as the Open button does
    ASSERT_TRUE(WaitUntil([&] { return answer.has_value(); }));
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ(answer->value().toStdString(), path);
}

// The tool keeps no settings: a file picked and a picker cancelled leave nothing in Qt's store
// (a file under the config folder on Linux, the registry on Windows), even once the dialog is
// gone, which is when Qt's dialog would save its history.
TEST_F(FilePickerTest, PickingAndCancellingLeaveNoSettingsBehind) {
    const std::string before = QtProjectSettingsSnapshot();
    TempDir dir;
    const std::string path = dir.File("firmware.bin");
    WriteFile(path, {0xAA});

    QPointer<QFileDialog> dialog = Open();
    ASSERT_NE(dialog, nullptr);
    dialog->setDirectory(QString::fromStdString(Utf8FromPath(dir.Path())));
    dialog->selectFile(QString::fromStdString(path));
    static_cast<QDialog*>(dialog.data())->accept();
    ASSERT_TRUE(WaitUntil([&] { return answer.has_value() && dialog.isNull(); }));
    ASSERT_TRUE(answer->has_value());

    answer.reset();
    dialog = Open();
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    ASSERT_TRUE(WaitUntil([&] { return answer.has_value() && dialog.isNull(); }));

    EXPECT_EQ(QtProjectSettingsSnapshot(), before);
}

}  // namespace
}  // namespace corvane::test
