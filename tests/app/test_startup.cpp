/*
 * Tests three parts of start-up. A library step that throws ends Launcher::Main with EXIT_FAILURE
 * and a single error line, before any window opens or any dark-mode request is made.
 * UseInvariantCulture makes C++ streams, printf and QLocale format with a full stop on the calling
 * thread and on threads started later. A widget has no native handle until it is shown, and
 * AttachTitleBar can be called before that.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <QWidget>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <sstream>
#include <string>
#include <thread>

#include "app/launcher_main.h"
#include "app/title_bar_attach.h"
#include "shell/native_libraries.h"
#include "shell/title_bar.h"

namespace corvane {
namespace {

TEST(Startup, AFailingLibraryStepEndsStartUpBeforeAnyWindowWithOneLine) {
    // Counted first, so top-level widgets left by other tests in the same process do not count
    // against this one.
    const auto windowsBefore = QApplication::topLevelWidgets().size();
    std::ostringstream err;
    char name[] = "CorvaneUpgradeUtility";
    char* argv[] = {name, nullptr};

    int code = Launcher::Main(
        1, argv, [] { throw NativeLibraryError("cannot create /tmp/CorvaneUpgradeUtility"); }, err);

    EXPECT_EQ(code, EXIT_FAILURE);
    const std::string text = err.str();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;  // exactly one line
    EXPECT_NE(text.find("cannot create /tmp/CorvaneUpgradeUtility"), std::string::npos) << text;
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore);
    // Nothing after the failing step ran: no dark-mode request was made.
    EXPECT_FALSE(WindowsTitleBarHelper::AppDarkModeApplied());
}

// A numeric facet with a decimal comma, as some regional settings have.
struct CommaDecimal : std::numpunct<char> {
    // Only the decimal point changes, so the classic locale with this facet streams 1.5 as "1,5".
    char do_decimal_point() const override { return ','; }
};

std::string StreamFormat(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

std::string PrintfFormat(double value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", value);
    return buf;
}

TEST(Startup, InvariantCultureFormatsWithAFullStopOnEveryThread) {
    std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // A real regional locale where the machine has one; the C library's own formatting then
    // uses its decimal comma too.
    const bool haveGerman = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    // These preconditions show that the later full-stop results come from UseInvariantCulture, not
    // from a locale that already used a full stop.
    ASSERT_EQ(StreamFormat(1.5), "1,5");
    ASSERT_EQ(QLocale().toString(1.5), QStringLiteral("1,5"));

    UseInvariantCulture();

    EXPECT_EQ(StreamFormat(1.5), "1.5");
    EXPECT_EQ(PrintfFormat(1.5), "1.5");
    EXPECT_EQ(QLocale().toString(1.5), QStringLiteral("1.5"));
    EXPECT_EQ(QLocale().toDouble(QStringLiteral("2.25")), 2.25);
    std::string onWorker;
    std::string printfOnWorker;
    QString qtOnWorker;
    // This thread starts after the switch, so it only formats with a full stop if the setting
    // reaches threads started later.
    std::thread worker([&] {
        onWorker = StreamFormat(2.5);
        printfOnWorker = PrintfFormat(2.5);
        qtOnWorker = QLocale().toString(2.5);
    });
    worker.join();
    EXPECT_EQ(onWorker, "2.5");
    EXPECT_EQ(printfOnWorker, "2.5");
    EXPECT_EQ(qtOnWorker, QStringLiteral("2.5"));
    // Without de_DE, printf already used a full stop before the switch, so its check proves
    // nothing here.
    if (!haveGerman) {
        GTEST_LOG_(INFO) << "no de_DE locale on this machine: printf checked against C only";
    }
}

TEST(Startup, AWindowHasNoNativeHandleUntilShownAndAttachingItIsHarmless) {
    QWidget window;
    EXPECT_EQ(NativeWindowHandle(&window), 0u);
    EXPECT_EQ(NativeWindowHandle(nullptr), 0u);
    // Attached while the handle is still 0; show() must still produce a handle afterwards.
    AttachTitleBar(&window);
    window.show();
    QApplication::processEvents();
    EXPECT_NE(NativeWindowHandle(&window), 0u);
    window.close();
    QApplication::processEvents();
}

}  // namespace
}  // namespace corvane
