// The end of the process: closing the window while the file check is stuck in a read (a stalled
// network share) ends the process all the same, without destroying what the check still uses.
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

class ProcessEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(ProcessEndTest, ClosingTheWindowDuringAFileCheckInAReadEndsTheProcess) {
    const EndCase& c = GetParam();
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(STALLED_CHECK_PROGRAM), c.arguments);
    ASSERT_TRUE(program.waitForStarted(kWaitMs)) << program.errorString().toStdString();

    // Bounded for a busy machine; a closing that waits for the read never gets there.
    const bool ended = program.waitForFinished(static_cast<int>(kHoldBound.count()));
    if (!ended) {
        program.kill();
        program.waitForFinished(kWaitMs);
    }
    ASSERT_TRUE(ended) << "still running after its window closed";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    // It closed the window while the check was inside the read; the static objects (the
    // program state among them) were destroyed only when no check was left to use them.
    EXPECT_EQ(program.readAllStandardOutput().toStdString(), c.output);
}

INSTANTIATE_TEST_SUITE_P(Reads, ProcessEndTest,
                         ::testing::Values(EndCase{"stuck", {}, "closing\n"},
                                           EndCase{"returning",
                                                   {QStringLiteral("--read-returns")},
                                                   "closing\nstatic objects destroyed\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::test
