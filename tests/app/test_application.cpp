// The application object: the look every window shares (style, control sizes, fonts with
// Chinese, light or dark palette), its one main window, and the end of the program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <string_view>

#include "app/app.h"
#include "app/main_panel.h"
#include "app/theme.h"
#include "core/texts.h"

namespace corvane::test {
namespace {

TEST(Theme, FusionWithTheToolsSizes) {
    // dynamic_cast yields null when the application's style is not the tool's own wrapper. The
    // assert turns that into a failure before baseStyle is called on it.
    auto* style = dynamic_cast<CorvaneStyle*>(QApplication::style());
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->baseStyle()->name(), QStringLiteral("fusion"));
}

TEST(Theme, ButtonsTextBoxesAndComboBoxesAreAtLeast32High) {
    QPushButton button(QStringLiteral("OK"));
    QLineEdit line;
    QComboBox combo;
    // An item is added so that the combo box's size hint is measured with text in it.
    combo.addItem(QStringLiteral("/dev/ttyUSB0"));
    // The casts give the braced list a single element type, QWidget*, so it can be iterated.
    for (QWidget* w : {static_cast<QWidget*>(&button), static_cast<QWidget*>(&line),
                       static_cast<QWidget*>(&combo)}) {
        EXPECT_GE(w->sizeHint().height(), 32) << w->metaObject()->className();
    }
    // Check boxes get the font but keep their natural height.
    QCheckBox box(QStringLiteral("Mainboard"));
    EXPECT_LT(box.sizeHint().height(), 32);
}

TEST(Theme, ButtonsKeepTwelveAndSixAroundTheirLabel) {
    QPushButton button(QStringLiteral("A rather long button label"));
    const QFontMetrics metrics(button.font());
    const int text = metrics.horizontalAdvance(button.text());
    // Twelve pixels on each side horizontally and six on each side vertically: a label 150 wide
    // needs a width hint of at least 174.
    EXPECT_GE(button.sizeHint().width(), text + 2 * 12);
    EXPECT_GE(button.sizeHint().height(), metrics.height() + 2 * 6);
}

TEST(Theme, EveryControlUsesTheToolsFontList) {
    const QStringList families = UiFontFamilies();
    ASSERT_FALSE(families.isEmpty());
    EXPECT_EQ(families.first(), QStringLiteral("Segoe UI"));
    // These widgets have no parent, so each one is deleted here once its font has been checked.
    for (const QWidget* w : std::initializer_list<QWidget*>{
             new QLabel, new QPushButton, new QLineEdit, new QComboBox, new QCheckBox}) {
        EXPECT_EQ(w->font().families(), families) << w->metaObject()->className();
        delete w;
    }
}

// Every character of the Chinese window texts is drawn by one of the fonts in the list, so
// none shows as an empty box.
TEST(Theme, TheFontListCoversTheChineseTexts) {
    QString chinese;
    // Every text id from zero up to Count is collected in its Chinese form, plus the language's
    // own name. This covers each character the window can show in Chinese.
    for (int id = 0; id < static_cast<int>(TextId::Count); ++id) {
        const std::string_view text = Tr(static_cast<TextId>(id), kLanguageChinese);
        chinese += QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    chinese += QStringLiteral("简体中文");
    QString missing;
    for (const QChar ch : chinese) {
        // ASCII and whitespace are skipped; only the other characters need a font with CJK glyphs.
        if (ch.unicode() < 0x80 || ch.isSpace()) {
            continue;
        }
        bool covered = false;
        for (const QString& family : UiFontFamilies()) {
            QFont font(family);
            // NoFontMerging stops Qt from drawing a missing glyph with another font. Comparing
            // QFontInfo's family rules out a substitute chosen when the family is not installed.
            // Only with both does inFont speak for that family.
            font.setStyleStrategy(QFont::NoFontMerging);
            if (QFontInfo(font).family() == family && QFontMetrics(font).inFont(ch)) {
                covered = true;
                break;
            }
        }
        // Each uncovered character is listed once, however often it occurs in the texts.
        if (!covered && !missing.contains(ch)) {
            missing += ch;
        }
    }
    EXPECT_TRUE(missing.isEmpty()) << "no font of the list draws: " << missing.toStdString();
}

TEST(Theme, DarkIsToldByTheWindowAgainstItsText) {
    QPalette light;
    // A light grey (240) window with black text must read as light; a 32 window with 230 text must
    // read as dark.
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    light.setColor(QPalette::WindowText, Qt::black);
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(32, 32, 32));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    EXPECT_FALSE(IsDarkPalette(light));
    EXPECT_TRUE(IsDarkPalette(dark));
    // The application followed what the platform said.
    auto* app = static_cast<App*>(QApplication::instance());
    EXPECT_EQ(app->DarkTheme(), IsDarkPalette(QApplication::palette()));
}

TEST(Application, ShowsOneMainWindowAndEndsCleanlyWhenItCloses) {
    auto* app = static_cast<App*>(QApplication::instance());
    // This call creates and shows the main window and registers its port in the program state.
    // Once exec returns, both the active flag and the port pointer must be cleared again.
    app->OnFrameworkInitializationCompleted();
    MainPanel* window = app->MainWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_TRUE(TheProgramState().app.appActive);
    EXPECT_EQ(TheProgramState().link.serialPort, &window->Port());

    // singleShot with a 0 delay queues the close to run once exec's event loop has started, so
    // exec returns only after the window is closed.
    QTimer::singleShot(0, window, [window] { window->close(); });
    EXPECT_EQ(App::exec(), 0);
    EXPECT_FALSE(TheProgramState().app.appActive);
    EXPECT_EQ(TheProgramState().link.serialPort, nullptr);
}

}  // namespace
}  // namespace corvane::test
