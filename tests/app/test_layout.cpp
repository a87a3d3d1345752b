// The main window as it opens: its named controls, their kinds and starting states, the grid's
// sizes and gaps, and the window that follows its content.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "window_rig.h"

namespace corvane::test {
namespace {

// Each test gets a fresh rig that offers two ports and builds the window in SetUp. The window
// stays hidden until ShowAndSettle, so any test that checks sizes or positions must call it first.
class LayoutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The ports are set before Create because the window reads the list while it is being
        // built. TheWindowOpensIdleAndEmpty expects exactly one read, with the first entry,
        // /dev/ttyS0, chosen.
        rig.ports = {"/dev/ttyS0", "/dev/ttyUSB0"};
        rig.Create();
    }
    MainPanel& Panel() { return rig.Panel(); }
    // The layout gives the widgets their final geometry only once the window is shown and exposed.
    // Checks of widths, heights and positions need this wait first.
    void ShowAndSettle() {
        Panel().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Panel()));
    }
    // The grid is reached through the status box's parent widget, so the status box must sit
    // directly in the grid's widget. qobject_cast gives null for any other layout type, and
    // callers assert on that.
    QGridLayout* Grid() {
        return qobject_cast<QGridLayout*>(Panel().textBoxStatus->parentWidget()->layout());
    }

    WindowRig rig;
};

// Every listed control must exist, carry its name as objectName, be of the listed class and be the
// only child of the window with that name.
TEST_F(LayoutTest, TheTwentyTwoControlsHaveTheirNamesAndKinds) {
    MainPanel& p = Panel();
    struct Named {
        const char* name;
        QWidget* widget;
        const char* kind;
    };
    const std::vector<Named> controls = {
        {"labelFileName", p.labelFileName, "QLabel"},
        {"textBoxFileName", p.textBoxFileName, "QLineEdit"},
        {"buttonBrowse", p.buttonBrowse, "QPushButton"},
        {"labelPort", p.labelPort, "QLabel"},
        {"comboBoxCOM", p.comboBoxCOM, "QComboBox"},
        {"comboBoxLanguage", p.comboBoxLanguage, "QComboBox"},
        {"legacyPanel", p.legacyPanel, "QWidget"},
        {"panelFileType", p.panelFileType, "QWidget"},
        {"labelFileType", p.labelFileType, "QLabel"},
        {"textBoxFileType", p.textBoxFileType, "QLineEdit"},
        {"panelSelect", p.panelSelect, "QWidget"},
        {"groupBoxManually", p.groupBoxManually, "QFrame"},
        {"labelManually", p.labelManually, "QLabel"},
        {"checkBoxMain", p.checkBoxMain, "QCheckBox"},
        {"checkBoxRA", p.checkBoxRA, "QCheckBox"},
        {"checkBoxDec", p.checkBoxDec, "QCheckBox"},
        {"checkBoxHC", p.checkBoxHC, "QCheckBox"},
        {"checkBoxIntelligent", p.checkBoxIntelligent, "QCheckBox"},
        {"labelStatus", p.labelStatus, "QLabel"},
        {"textBoxStatus", p.textBoxStatus, "QPlainTextEdit"},
        {"progressBarUpgrade", p.progressBarUpgrade, "QProgressBar"},
        {"buttonUpgrade", p.buttonUpgrade, "QPushButton"},
    };
    // The count check catches an entry dropped from or added to the list above.
    ASSERT_EQ(controls.size(), 22u);
    for (const Named& c : controls) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.widget, nullptr);
        EXPECT_EQ(c.widget->objectName(), QString::fromLatin1(c.name));
        // inherits() follows the class chain, so a kind such as "QWidget" or "QFrame" also accepts
        // subclasses. Entries with those kinds only require some widget or frame.
        EXPECT_TRUE(c.widget->inherits(c.kind));
        // Each name belongs to exactly one control of the window.
        EXPECT_EQ(p.findChildren<QWidget*>(QString::fromLatin1(c.name)).size(), 1);
        // findChild searches recursively, so controls nested inside the panels are found as well.
        EXPECT_EQ(p.findChild<QWidget*>(QString::fromLatin1(c.name)), c.widget);
    }
}

// The panels nest in a fixed parent chain: legacyPanel holds the file-type and select panels, and
// the frame holds the caption and the four board boxes.
TEST_F(LayoutTest, TheTreeNestsThePanelsAsDesigned) {
    MainPanel& p = Panel();
    EXPECT_EQ(p.panelFileType->parentWidget(), p.legacyPanel);
    EXPECT_EQ(p.panelSelect->parentWidget(), p.legacyPanel);
    EXPECT_EQ(p.labelFileType->parentWidget(), p.panelFileType);
    EXPECT_EQ(p.textBoxFileType->parentWidget(), p.panelFileType);
    EXPECT_EQ(p.groupBoxManually->parentWidget(), p.panelSelect);
    EXPECT_EQ(p.checkBoxIntelligent->parentWidget(), p.panelSelect);
    for (QWidget* w : {static_cast<QWidget*>(p.labelManually),
                       static_cast<QWidget*>(p.checkBoxMain), static_cast<QWidget*>(p.checkBoxRA),
                       static_cast<QWidget*>(p.checkBoxDec), static_cast<QWidget*>(p.checkBoxHC)}) {
        EXPECT_EQ(w->parentWidget(), p.groupBoxManually) << w->objectName().toStdString();
    }
    // Vertical order inside the panels: the file type above the selection.
    auto* stack = qobject_cast<QBoxLayout*>(p.legacyPanel->layout());
    // qobject_cast gives null when legacyPanel's layout is not a box layout, so the index checks
    // below would be meaningless without this assert.
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->indexOf(p.panelFileType), 0);
    EXPECT_EQ(stack->indexOf(p.panelSelect), 1);
    // This spacing of 10 shows up later as the extra 10 pixels the window grows by when the select
    // panel appears below the file-type panel.
    EXPECT_EQ(stack->spacing(), 10);
}

// No window is shown here: the starting states hold as soon as construction ends.
TEST_F(LayoutTest, TheWindowOpensIdleAndEmpty) {
    MainPanel& p = Panel();
    EXPECT_FALSE(p.buttonUpgrade->isEnabled());
    EXPECT_EQ(p.buttonUpgrade->text(), QStringLiteral("Upgrade"));
    EXPECT_TRUE(p.buttonBrowse->isEnabled());
    EXPECT_TRUE(p.panelFileType->isHidden());
    EXPECT_TRUE(p.panelSelect->isHidden());
    EXPECT_TRUE(p.textBoxFileName->text().isEmpty());
    EXPECT_TRUE(p.textBoxFileType->text().isEmpty());
    EXPECT_TRUE(p.StatusText().isEmpty());
    EXPECT_TRUE(p.textBoxFileName->isReadOnly());
    EXPECT_TRUE(p.textBoxFileType->isReadOnly());
    EXPECT_FALSE(p.textBoxStatus->isReadOnly());
    EXPECT_EQ(p.progressBarUpgrade->minimum(), 0);
    EXPECT_EQ(p.progressBarUpgrade->maximum(), 100);
    EXPECT_EQ(p.progressBarUpgrade->value(), 0);
    // All five selection boxes start unchecked but enabled, even though their panel is hidden.
    for (QCheckBox* box :
         {p.checkBoxMain, p.checkBoxRA, p.checkBoxDec, p.checkBoxHC, p.checkBoxIntelligent}) {
        EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
        EXPECT_TRUE(box->isEnabled()) << box->objectName().toStdString();
    }
    EXPECT_EQ(p.windowTitle().toStdString(),
              "Corvane Upgrade Utility 9.99 for KVR/KVT/LMD/RQN/WSB/Lumaroam Series Mount and "
              "qTRM/qBLN/qKSV");
    ASSERT_EQ(p.comboBoxLanguage->count(), 2);
    EXPECT_EQ(p.comboBoxLanguage->itemText(0), QStringLiteral("English"));
    EXPECT_EQ(p.comboBoxLanguage->itemText(1), QStringLiteral("简体中文"));
    EXPECT_EQ(p.comboBoxLanguage->currentIndex(), 0);
    // The port list is read once and its first port chosen.
    EXPECT_EQ(rig.portCalls, 1);
    ASSERT_EQ(p.comboBoxCOM->count(), 2);
    EXPECT_EQ(p.comboBoxCOM->currentText(), QStringLiteral("/dev/ttyS0"));
}

// ProgramState is filled in by construction alone. The panel does not need to be shown for these
// checks.
TEST_F(LayoutTest, ConstructionSetsTheRunAndFileState) {
    const ProgramState& s = rig.state;
    EXPECT_TRUE(s.app.appActive);
    EXPECT_FALSE(s.app.running);
    EXPECT_FALSE(s.link.linkError);
    EXPECT_EQ(s.file.hcFlag, 255);
    EXPECT_EQ(s.file.legacyKind, 0);
    EXPECT_FALSE(s.file.legacyMode);
    EXPECT_EQ(s.app.selectedLanguage, 0);
    EXPECT_EQ(s.app.appliedLanguage, kLanguageNotApplied);
    EXPECT_EQ(s.app.appVersionText, "3.40");
    // The link state points at the panel's own port object, which is not opened by construction.
    EXPECT_EQ(s.link.serialPort, &Panel().Port());
    EXPECT_FALSE(Panel().Port().IsOpen());
}

TEST_F(LayoutTest, TheGridHasItsRowsColumnsAndSizes) {
    ShowAndSettle();
    MainPanel& p = Panel();
    // The window's 808 width equals the 780-wide grid widget plus its 14-pixel offset on each
    // side: 14 + 780 + 14.
    EXPECT_EQ(p.width(), 808);
    QGridLayout* grid = Grid();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->parentWidget()->width(), 780);
    EXPECT_EQ(grid->parentWidget()->x(), 14);
    EXPECT_EQ(grid->parentWidget()->y(), 14);
    EXPECT_EQ(grid->rowCount(), 11);
    EXPECT_EQ(grid->columnCount(), 5);

    // The gaps between the rows, and the status box's fixed row.
    struct Row {
        int row;
        int height;
    };
    // Rows 1, 4, 7 and 9 are empty gap rows of 14, 30, 14 and 10 pixels. Row 6 holds the status
    // box, whose 114 height sets the row.
    for (Row r : {Row{1, 14}, Row{4, 30}, Row{6, 114}, Row{7, 14}, Row{9, 10}}) {
        EXPECT_EQ(grid->cellRect(r.row, 0).height(), r.height) << "row " << r.row;
    }
    // Columns 1 and 3 are 12-pixel gaps that separate the three control columns 0, 2 and 4.
    EXPECT_EQ(grid->cellRect(0, 1).width(), 12);
    EXPECT_EQ(grid->cellRect(0, 3).width(), 12);
    // Nothing hidden takes room: the panel row is empty while both panels are hidden.
    EXPECT_EQ(grid->cellRect(3, 0).height(), 0);

    // Where each control sits.
    struct Placed {
        QWidget* widget;
        int row;
        int column;
        int span;
    };
    // Only the row, the column and the column span are compared. Controls with span 5 stretch
    // across all three control columns and both gaps.
    for (Placed c : {Placed{p.labelFileName, 0, 0, 1}, Placed{p.textBoxFileName, 0, 2, 1},
                     Placed{p.buttonBrowse, 0, 4, 1}, Placed{p.labelPort, 2, 0, 1},
                     Placed{p.comboBoxCOM, 2, 2, 1}, Placed{p.comboBoxLanguage, 2, 4, 1},
                     Placed{p.legacyPanel, 3, 0, 5}, Placed{p.labelStatus, 5, 0, 5},
                     Placed{p.textBoxStatus, 6, 0, 5}, Placed{p.progressBarUpgrade, 8, 0, 5},
                     Placed{p.buttonUpgrade, 10, 0, 5}}) {
        // The -1 starts match no real cell, so any position the call leaves unfilled fails the row
        // and column checks.
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(c.widget), &row, &column, &rowSpan, &columnSpan);
        EXPECT_EQ(row, c.row) << c.widget->objectName().toStdString();
        EXPECT_EQ(column, c.column) << c.widget->objectName().toStdString();
        EXPECT_EQ(columnSpan, c.span) << c.widget->objectName().toStdString();
    }

    EXPECT_EQ(p.buttonBrowse->width(), 78);
    EXPECT_EQ(p.comboBoxLanguage->width(), 112);
    EXPECT_EQ(p.buttonUpgrade->width(), 86);
    EXPECT_EQ(p.textBoxStatus->height(), 114);
    EXPECT_EQ(p.textBoxStatus->width(), 780);
    EXPECT_EQ(p.progressBarUpgrade->width(), 780);
    // Only a lower bound is set for the port list, since column 2 takes whatever width the fixed
    // columns leave.
    EXPECT_GE(p.comboBoxCOM->width(), 220);
    for (QWidget* w :
         {static_cast<QWidget*>(p.textBoxFileName), static_cast<QWidget*>(p.buttonBrowse),
          static_cast<QWidget*>(p.comboBoxCOM), static_cast<QWidget*>(p.comboBoxLanguage),
          static_cast<QWidget*>(p.buttonUpgrade)}) {
        EXPECT_GE(w->height(), 32) << w->objectName().toStdString();
    }
    // Upgrade is centred across the whole grid.
    const int centre = p.buttonUpgrade->mapTo(&p, p.buttonUpgrade->rect().center()).x();
    EXPECT_NEAR(centre, 404, 1);
    // The file-name box and the port list share the wide column and end where the buttons begin.
    EXPECT_EQ(p.textBoxFileName->x(), p.comboBoxCOM->x());
    // Positions here are in the grid widget's coordinates, so 780 means the language list ends
    // flush with the grid's right edge.
    EXPECT_EQ(p.comboBoxLanguage->x() + p.comboBoxLanguage->width(), 780);
    // Browse keeps its width and stands in the middle of the language list's column.
    EXPECT_NEAR(p.buttonBrowse->geometry().center().x(),
                p.comboBoxLanguage->geometry().center().x(), 1);
}

TEST_F(LayoutTest, TheWindowCannotBeResizedAndFollowsThePanels) {
    ShowAndSettle();
    MainPanel& p = Panel();
    const QSize idle = p.size();
    // Equal minimum and maximum sizes fix the window's size at each state. With no maximize hint
    // the user cannot enlarge it either.
    EXPECT_EQ(p.minimumSize(), p.maximumSize());
    EXPECT_FALSE(p.windowFlags() & Qt::WindowMaximizeButtonHint);

    p.SetFileTypePanelVisible(true);
    // WaitUntil is used because the layout resizes the window through the event loop, not during
    // the call itself.
    ASSERT_TRUE(WaitUntil([&] { return p.height() > idle.height(); }));
    const int withType = p.height();
    // The window grows by exactly the panel's height. This holds because the 12-pixel gap above
    // the file-type row lives inside that panel's top margin, checked next.
    EXPECT_EQ(withType - idle.height(), p.panelFileType->height());
    // The file-type panel keeps 12 above its row.
    EXPECT_EQ(p.labelFileType->parentWidget()->layout()->contentsMargins().top(), 12);

    p.SetSelectPanelVisible(true);
    ASSERT_TRUE(WaitUntil([&] { return p.height() > withType; }));
    // The extra 10 is legacyPanel's stack spacing, which now separates the two visible panels.
    EXPECT_EQ(p.height() - withType, 10 + p.panelSelect->height());
    EXPECT_EQ(p.width(), 808);
    EXPECT_EQ(p.minimumSize(), p.maximumSize());

    // Hiding both panels must shrink the window back to the exact idle size, not just stop it from
    // growing.
    p.SetFileTypePanelVisible(false);
    p.SetSelectPanelVisible(false);
    ASSERT_TRUE(WaitUntil([&] { return p.height() == idle.height(); }));
    EXPECT_EQ(p.size(), idle);
}

TEST_F(LayoutTest, TheSelectionSitsInAFrameWithIntelligentSelectBesideIt) {
    MainPanel& p = Panel();
    // The panel is made visible before showing, so the first layout pass already includes the
    // frame.
    p.SetSelectPanelVisible(true);
    ShowAndSettle();
    // The four boards in one row, left to right, under the caption.
    const int rowY = p.checkBoxMain->y();
    int lastRight = -1;
    for (QCheckBox* box : {p.checkBoxMain, p.checkBoxRA, p.checkBoxDec, p.checkBoxHC}) {
        EXPECT_EQ(box->y(), rowY) << box->objectName().toStdString();
        if (lastRight >= 0) {
            // lastRight starts at -1 so the first box has no gap to check. Each later box must
            // start 16 pixels after the previous one ends.
            EXPECT_EQ(box->x() - lastRight, 16) << box->objectName().toStdString();
        }
        lastRight = box->x() + box->width();
        EXPECT_GT(box->y(), p.labelManually->y());
    }
    // Intelligent Select to the right of the frame, centred on it.
    EXPECT_GE(p.checkBoxIntelligent->x(),
              p.groupBoxManually->x() + p.groupBoxManually->width() + 12);
    const int frameMiddle = p.groupBoxManually->y() + p.groupBoxManually->height() / 2;
    const int boxMiddle = p.checkBoxIntelligent->y() + p.checkBoxIntelligent->height() / 2;
    EXPECT_NEAR(boxMiddle, frameMiddle, 1);
    // The box's right edge at 780 puts it flush with the full grid width, in panelSelect's
    // coordinates.
    EXPECT_EQ(p.checkBoxIntelligent->x() + p.checkBoxIntelligent->width(), 780);
}

TEST_F(LayoutTest, LongStatusLinesScrollInsteadOfWrapping) {
    ShowAndSettle();
    MainPanel& p = Panel();
    EXPECT_EQ(p.textBoxStatus->lineWrapMode(), QPlainTextEdit::NoWrap);
    // One 400-character line is wider than the box, so only the horizontal bar shows when wrapping
    // is off.
    p.SetStatusText(std::string(400, 'x'));
    ASSERT_TRUE(WaitUntil([&] { return p.textBoxStatus->horizontalScrollBar()->isVisible(); }));
    EXPECT_FALSE(p.textBoxStatus->verticalScrollBar()->isVisible());

    std::string lines;
    for (int i = 0; i < 20; ++i) {
        lines += "line\r\n";
    }
    // SetStatusText replaces the long line, since the horizontal bar must disappear. Twenty short
    // lines then need only the vertical bar.
    p.SetStatusText(lines);
    ASSERT_TRUE(WaitUntil([&] { return p.textBoxStatus->verticalScrollBar()->isVisible(); }));
    EXPECT_FALSE(p.textBoxStatus->horizontalScrollBar()->isVisible());
}

TEST_F(LayoutTest, TheWindowOpensCentredWithItsIcon) {
    ShowAndSettle();
    MainPanel& p = Panel();
    const QRect available = p.screen()->availableGeometry();
    // The frame's own border may only be known once the window is up: allow for it.
    const int frame =
        std::max(p.frameGeometry().width() - p.width(), p.frameGeometry().height() - p.height());
    EXPECT_LE(std::abs(p.frameGeometry().center().x() - available.center().x()), frame / 2 + 1);
    EXPECT_LE(std::abs(p.frameGeometry().center().y() - available.center().y()), frame / 2 + 1);

    const QList<QSize> sizes = p.windowIcon().availableSizes();
    // The icon must carry each of these square sizes.
    for (int side : {16, 32, 48, 256}) {
        EXPECT_TRUE(sizes.contains(QSize(side, side))) << side;
    }
}

}  // namespace
}  // namespace corvane::test
