// The real file picker over a shown main window: opens it and finds its dialog.
#pragma once

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QTest>
#include <optional>

#include "window_rig.h"

namespace corvane::test {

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

}  // namespace corvane::test
