// The system file dialog behind Browse: its title and filter, and what it gives back.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QPointer>
#include <string>

#include "file_picker_rig.h"
#include "qt_settings_store.h"
#include "support/firmware_fixtures.h"

namespace corvane::test {
namespace {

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

// The tool keeps no settings: a file picked and a picker cancelled leave Qt's "QtProject"
// settings in the user's store (a file under the config folder on Linux, a registry key on
// Windows) as they were, absent or another Qt program's, even once the dialog is gone, which is
// when Qt's dialog would save its history.
class FilePickerSettingsTest : public FilePickerTest, public ::testing::WithParamInterface<bool> {
  protected:
    bool AnotherProgramsSettings() const { return GetParam(); }
};

TEST_P(FilePickerSettingsTest, PickingAndCancellingLeaveTheSettingsAsTheyWere) {
    const OwnUserSettings store;
    ASSERT_TRUE(store.Ready());
    if (AnotherProgramsSettings()) {
        PutAnotherProgramsQtProjectSettings();
    }
    const std::string before = QtProjectSettingsSnapshot();
    ASSERT_EQ(before == "absent", !AnotherProgramsSettings()) << before;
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
    EXPECT_EQ(QtProjectSettingsSnapshot(), before) << "after a pick";

    answer.reset();
    dialog = Open();
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    ASSERT_TRUE(WaitUntil([&] { return answer.has_value() && dialog.isNull(); }));
    EXPECT_EQ(QtProjectSettingsSnapshot(), before) << "after a cancel";
}

INSTANTIATE_TEST_SUITE_P(Stores, FilePickerSettingsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "WithAnotherProgramsSettings"
                                                           : "Empty");
                         });

}  // namespace
}  // namespace corvane::test
