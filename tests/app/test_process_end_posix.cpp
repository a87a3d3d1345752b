// The end of the process: closing the window while the file check or the run is stuck in a file
// read (a stalled network share) ends the process all the same, with the port let go first and
// without destroying what the stuck thread still uses.
#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <ostream>
#include <string>

#include "window_rig.h"

namespace corvane::test {
namespace {

struct EndCase {
    const char* name;
    QStringList arguments;
    std::string output;
};

void PrintTo(const EndCase& c, std::ostream* out) {
    *out << c.name;
}

// The program's exit code when this system cannot stall a read.
constexpr int kCannotStall = 77;

class ProcessEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(ProcessEndTest, ClosingTheWindowDuringAFileReadEndsTheProcess) {
    const EndCase& c = GetParam();
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(STALLED_READ_PROGRAM), c.arguments);
    ASSERT_TRUE(program.waitForStarted(kWaitMs)) << program.errorString().toStdString();

    // Bounded for a busy machine; a closing that waits for the read never gets there.
    const bool ended = program.waitForFinished(static_cast<int>(kHoldBound.count()));
    if (!ended) {
        program.kill();
        program.waitForFinished(kWaitMs);
    }
    ASSERT_TRUE(ended) << "still running after its window closed";
    if (program.exitStatus() == QProcess::NormalExit && program.exitCode() == kCannotStall) {
        GTEST_SKIP() << "a file read cannot be stalled on this system (see its output above)";
    }
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    // It closed the window while the check or the run was inside the read, and another program
    // could open the port at once; the static objects (the program state among them) were
    // destroyed only when no thread was left to use them.
    EXPECT_EQ(program.readAllStandardOutput().toStdString(), c.output);
}

const QString kCheck = QStringLiteral("check");
const QString kRun = QStringLiteral("run");
const QString kReadReturns = QStringLiteral("--read-returns");

INSTANTIATE_TEST_SUITE_P(Reads, ProcessEndTest,
                         ::testing::Values(EndCase{"check_stuck", {kCheck}, "closing\n"},
                                           EndCase{"check_returning",
                                                   {kCheck, kReadReturns},
                                                   "closing\nstatic objects destroyed\n"},
                                           EndCase{"run_stuck", {kRun}, "closing\nport free\n"},
                                           EndCase{
                                               "run_returning",
                                               {kRun, kReadReturns},
                                               "closing\nport free\nstatic objects destroyed\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::test
