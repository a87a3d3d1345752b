// What every firmware test needs: a program state, a fake window and a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/program_state.h"
#include "firmware/firmware_files.h"
#include "support/fake_view.h"
#include "support/firmware_fixtures.h"

namespace corvane::test {

class ValidationHarness : public ::testing::Test {
  protected:
    TempDir dir;  // first in, last out: every file is closed before the folder goes
    ProgramState state;
    FakeValidationView view;

    ValidationHarness() { state.ResetForWindow(); }

    void SetChinese(bool chinese) {
        state.app.appliedLanguage = chinese ? kLanguageChinese : kLanguageEnglish;
    }

    // Writes the file and puts its path into the file-name box. Lets the validated file go first,
    // as Browse does, so the file can be rewritten where an open file is locked (Windows).
    std::string Put(const std::vector<uint8_t>& bytes, uint64_t totalLength = UINT64_MAX,
                    const std::string& name = "fw.bin") {
        ReleaseValidatedFile(state);
        std::string path = dir.File(name);
        WriteFile(path, bytes, totalLength);
        view.fileName = path;
        return path;
    }

    ValidationOutcome Validate() {
        view.calls.clear();
        return ValidateFile(state, view);
    }

    // The validated file at `path` as it is when another program has cut it to `length` in
    // place (which only Windows would have refused): held again, with the part table kept.
    void CutHeldFile(const std::string& path, uint64_t length) {
        ReleaseValidatedFile(state);
        std::filesystem::resize_file(PathFromUtf8(path), length);
        state.file.validatedFile = FileReader::Open(path);
    }

    int64_t StreamPosition() const {
        return state.file.firmwareStream ? state.file.firmwareStream->Position() : -1;
    }
};

}  // namespace corvane::test
