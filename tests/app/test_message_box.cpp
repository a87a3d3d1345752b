// The message box: its title, size and controls, the two ways to close it, and the window that
// keeps working while it is open.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <ostream>
#include <string>
#include <thread>

#include "window_rig.h"

namespace corvane::test {
namespace {

// The window is shown and exposed before each test, because the box is window-modal over it and is
// placed against its frame.
class MessageBoxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        rig.Create();
        rig.Panel().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&rig.Panel()));
    }

    // Shows `text` and notes when the awaiting flow has resumed.
    void Show(const QString& text) {
        // The lambda captures nothing and takes its inputs as parameters. A coroutine's parameters
        // are kept in its frame, while a temporary lambda's captures would be gone once it
        // suspends. done refers to the fixture's flag, which lives as long as the test.
        [](MainPanel& panel, QString message, bool& done) -> QCoro::Task<> {
            co_await ShowMessageAsync(&panel, std::move(message));
            done = true;
        }(rig.Panel(), text, finished);
    }

    // Returns null if no box appears within the wait, and callers assert on that. The second
    // lookup fetches the box WaitUntil only tested for.
    QDialog* WaitForBox() {
        WaitUntil([&] { return OpenMessageBox(&rig.Panel()) != nullptr; });
        return OpenMessageBox(&rig.Panel());
    }

    WindowRig rig;
    bool finished = false;
};

struct TitleCase {
    const char* name;
    const char* windowTitle;
    const char* boxTitle;
};

// Names each parameterized case by its name field in gtest output.
void PrintTo(const TitleCase& c, std::ostream* out) {
    *out << c.name;
}

class MessageBoxTitleTest : public MessageBoxTest,
                            public ::testing::WithParamInterface<TitleCase> {};

// An empty window title makes the box fall back to the tool's name. Any other title, Chinese
// included, is copied as is.
TEST_P(MessageBoxTitleTest, TakesTheWindowTitleOrTheToolsName) {
    rig.Panel().setWindowTitle(QString::fromUtf8(GetParam().windowTitle));
    Show(QStringLiteral("File not found!"));
    QDialog* box = WaitForBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle().toStdString(), GetParam().boxTitle);
    box->findChild<QPushButton*>(QStringLiteral("buttonOk"))->click();
    ASSERT_TRUE(WaitUntil([&] { return finished; }));
}

INSTANTIATE_TEST_SUITE_P(Titles, MessageBoxTitleTest,
                         ::testing::Values(TitleCase{"empty", "", "Corvane Upgrade Utility"},
                                           TitleCase{"english", "Some window", "Some window"},
                                           TitleCase{"chinese", "科维升级工具3.40",
                                                     "科维升级工具3.40"}));

TEST_F(MessageBoxTest, ASmallFixedWindowModalBoxWithTheTextAndOk) {
    Show(QStringLiteral("Cannot open file!"));
    QDialog* box = WaitForBox();
    ASSERT_NE(box, nullptr);
    // The box is fixed at 340 by 150, whatever the length of the message.
    EXPECT_EQ(box->size(), QSize(340, 150));
    EXPECT_EQ(box->minimumSize(), box->maximumSize());
    EXPECT_EQ(box->parentWidget(), &rig.Panel());
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    // Over the middle of the main window.
    const QPoint middle = rig.Panel().frameGeometry().center();
    // An 8-pixel Manhattan tolerance allows for small frame differences between the box and the
    // window.
    EXPECT_LE((box->frameGeometry().center() - middle).manhattanLength(), 8)
        << box->frameGeometry().center().x() << "," << box->frameGeometry().center().y() << " vs "
        << middle.x() << "," << middle.y();
    EXPECT_EQ(MessageBoxText(box), QStringLiteral("Cannot open file!"));
    EXPECT_TRUE(box->findChild<QLabel*>(QStringLiteral("messageText"))->wordWrap());
    auto* ok = box->findChild<QPushButton*>(QStringLiteral("buttonOk"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_EQ(ok->width(), 82);
    EXPECT_GE(ok->height(), 32);
    // 170 is half of the 340-pixel box width, so OK is centred horizontally.
    EXPECT_NEAR(ok->geometry().center().x(), 170, 1);
    // The label stays inside the box and above the button.
    auto* label = box->findChild<QLabel*>(QStringLiteral("messageText"));
    EXPECT_GE(label->x(), 18);
    // An 18-pixel margin is kept on each side of the label.
    EXPECT_LE(label->geometry().right(), 340 - 18);
    EXPECT_LT(label->geometry().bottom(), ok->y());
    ok->click();
    ASSERT_TRUE(WaitUntil([&] { return finished; }));
}

TEST_F(MessageBoxTest, ALongMessageWrapsInsideTheBox) {
    const QString text = QStringLiteral(
        "Firmware of main board for this mount could only be upgraded by Corvane Upgrade "
        "Utility 1.xx.");
    Show(text);
    QDialog* box = WaitForBox();
    ASSERT_NE(box, nullptr);
    auto* label = box->findChild<QLabel*>(QStringLiteral("messageText"));
    // A height above twice the line height minus one means the label takes at least two lines, so
    // the text wrapped.
    EXPECT_GT(label->height(), 2 * label->fontMetrics().height() - 1);
    EXPECT_LE(label->geometry().right(), 340 - 18);
    EXPECT_EQ(box->size(), QSize(340, 150));
    box->findChild<QPushButton*>(QStringLiteral("buttonOk"))->click();
    ASSERT_TRUE(WaitUntil([&] { return finished; }));
}

TEST_F(MessageBoxTest, TheCloseButtonEndsTheWaitLikeOk) {
    Show(QStringLiteral("File not found!"));
    QDialog* box = WaitForBox();
    ASSERT_NE(box, nullptr);
    // After 50 ms the flow must still be waiting, which shows it does not resume on its own.
    // close() then counts as an answer, the same as OK.
    QTest::qWait(50);
    EXPECT_FALSE(finished);
    box->close();
    ASSERT_TRUE(WaitUntil([&] { return finished; }));
    // The box is gone afterwards.
    ASSERT_TRUE(WaitUntil([&] { return rig.Panel().findChildren<QDialog*>().isEmpty(); }));
}

TEST_F(MessageBoxTest, WorkerReportsAndTheLanguageRefreshGoOnWhileItIsOpen) {
    Show(QStringLiteral("File not found!"));
    ASSERT_NE(WaitForBox(), nullptr);
    // The worker's post is applied while the window-modal box is open, and "\r\n" arrives as "\n".
    std::thread worker([&] { rig.Panel().PostAppendStatus("Connected.\r\n"); });
    worker.join();
    ASSERT_TRUE(
        WaitUntil([&] { return rig.Panel().StatusText() == QStringLiteral("Connected.\n"); }));
    EXPECT_TRUE(rig.WaitLanguage(kLanguageEnglish));
    EXPECT_NE(OpenMessageBox(&rig.Panel()), nullptr);
    EXPECT_FALSE(finished);
    // TakeMessageBox returns the box's text and answers it, which releases the waiting flow.
    EXPECT_EQ(TakeMessageBox(&rig.Panel()), QStringLiteral("File not found!"));
    ASSERT_TRUE(WaitUntil([&] { return finished; }));
}

TEST_F(MessageBoxTest, AFlowWaitingOnTheBoxEndsWhenTheWindowGoes) {
    Show(QStringLiteral("File not found!"));
    ASSERT_NE(WaitForBox(), nullptr);
    // Destroying the window must still resume the waiting flow, even though the box was never
    // answered.
    rig.Destroy();  // the box goes with its window, unanswered
    EXPECT_TRUE(WaitUntil([&] { return finished; }));
}

}  // namespace
}  // namespace corvane::test
