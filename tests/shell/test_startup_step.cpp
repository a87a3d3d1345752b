/*
 * Checks RunStartupStep against one case per outcome. A step that returns yields true and leaves
 * the stream empty. A step that throws yields false and exactly one line: the program name,
 * "start-up failed:" and the exception's what(). In "error 193 (bad image.\r\n)\r\n" the inner CR
 * and LF each become a space, giving "image.  )", and the trailing pair is dropped before the
 * single "\n".
 */
#include "shell/startup_step.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <sstream>
#include <string>

#include "shell/native_libraries.h"

namespace corvane {
namespace {

TEST(StartupStep, FailureBecomesOneLineOnStandardError) {
    struct Case {
        const char* what;
        std::function<void()> step;
        bool ok;
        std::string line;
    } cases[] = {
        {"success", [] {}, true, ""},
        {"library error", [] { throw NativeLibraryError("cannot load x.dll: error 193"); }, false,
         "CorvaneUpgradeUtility: start-up failed: cannot load x.dll: error 193\n"},
        {"reason over several lines",
         [] { throw NativeLibraryError("cannot load x.dll: error 193 (bad image.\r\n)\r\n"); },
         false,
         "CorvaneUpgradeUtility: start-up failed: cannot load x.dll: error 193 (bad image.  )\n"},
        {"other exception", [] { throw std::bad_alloc(); }, false,
         "CorvaneUpgradeUtility: start-up failed: std::bad_alloc\n"},
    };
    for (const Case& c : cases) {
        std::ostringstream err;
        EXPECT_EQ(RunStartupStep(c.step, err), c.ok) << c.what;
        EXPECT_EQ(err.str(), c.line) << c.what;
    }
}

}  // namespace
}  // namespace corvane
