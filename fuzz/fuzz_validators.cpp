// Any bytes as a firmware file: the validators must never crash, leak or leave an inconsistent
// state, and a file they accept must open on every part or section it declares.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "core/program_state.h"
#include "firmware/firmware_files.h"
#include "firmware/validation_view.h"

namespace {

using namespace corvane;

// Aborts instead of returning, so libFuzzer reports the input as a crash; the do/while(0) keeps
// the macro a single statement even after an if without braces.
#define FUZZ_CHECK(cond)                                                                  \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                 \
        }                                                                                 \
    } while (0)

// Records what the validators write, so the checks below can read the status, the type text, the
// select panel and both box arrays after a call.
class QuietView : public ValidationView {
  public:
    std::string fileName;
    std::string status;
    std::string type;
    bool selectPanel = false;
    // All boxes start checked, so a legacy package's check that every box ends unchecked shows the
    // validator cleared each one itself.
    std::array<bool, 5> checked{true, true, true, true, true};
    std::array<bool, 5> enabled{};

    std::string FileNameText() const override { return fileName; }
    void SetStatusText(const std::string& text) override { status = text; }
    void SetFileTypeText(const std::string& text) override { type = text; }
    void SetFileTypePanelVisible(bool) override {}
    void SetSelectPanelVisible(bool visible) override { selectPanel = visible; }
    // Indexes by the id's numeric value, so every CheckBoxId the validators pass must be below 5.
    void SetCheckBoxChecked(CheckBoxId box, bool value) override {
        checked[static_cast<size_t>(box)] = value;
    }
    void SetCheckBoxEnabled(CheckBoxId box, bool value) override {
        enabled[static_cast<size_t>(box)] = value;
    }
};

// CORVANE_FUZZ_DIR names a scratch folder that the caller removes; without it, a folder under
// the temporary folder that stays behind (libFuzzer ends with _Exit, so no exit handler runs).
const std::filesystem::path& InputFolder() {
    // Built once, on first use, and the folder exists before any input is written into it.
    static const std::filesystem::path dir = [] {
        if (const char* given = std::getenv("CORVANE_FUZZ_DIR"); given && *given) {
            std::filesystem::create_directories(given);
            return std::filesystem::path(given);
        }
        // The process id keeps fuzzing processes that run side by side from writing the same input
        // file.
        auto d =
            std::filesystem::temp_directory_path() / ("corvane-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

const std::string& InputPath() {
    // Every run overwrites this one file, so only the latest input is on disk.
    static const std::string path = (InputFolder() / "input.bin").string();
    return path;
}

void WriteInput(const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(InputPath().c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    // An empty input skips fwrite but still leaves an empty file for the validators to open.
    FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, f) == size);
    FUZZ_CHECK(std::fclose(f) == 0);
}

// For an accepted package: the count is in range, validation stopped just past the headers it read
// (256 bytes plus 256 per part, e.g. 768 for two parts), each length is positive and below 16 MiB,
// and 6144 plus all lengths covers the whole file.
void CheckPackage(ProgramState& state, size_t size) {
    const int32_t count = state.parts.partCount;
    FUZZ_CHECK(count >= 1 && count <= kMaxParts);
    FUZZ_CHECK(state.file.firmwareStream->Position() == 256 + 256 * count);
    int64_t total = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t length = state.parts.partLengths[static_cast<size_t>(i)];
        FUZZ_CHECK(length >= 1 && length < (1 << 24));
        total += length;
    }
    FUZZ_CHECK(6144 + total == static_cast<int64_t>(size));

    // The sender's path: reopen after the headers, then skip part by part.
    OpenFirmwareFile(state);
    // Reopening must land on the first image, and each skip must move by exactly that part's
    // length: lengths 5000 and 5240 give 11144, then 16384.
    int64_t position = 6144;
    FUZZ_CHECK(state.file.firmwareStream->Position() == position);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t length = state.parts.partLengths[static_cast<size_t>(i)];
        SkipFirmwareBytes(state, length);
        position += length;
        FUZZ_CHECK(state.file.firmwareStream->Position() == position);
    }
    // A negative byte count must be rejected with an exception.
    bool threw = false;
    try {
        SkipFirmwareBytes(state, -1);
    } catch (const std::exception&) {
        threw = true;
    }
    FUZZ_CHECK(threw);
}

// Each opener must set imageSize to its section's length and put the stream at that section's
// start. The sections follow one another after section 0, so lengths 10, 20, 30 place section 1 at
// 1034 and section 2 at 1054.
void CheckLegacyPackage(ProgramState& state, const QuietView& view) {
    FUZZ_CHECK(state.file.firmwareStream->Position() == 1024);
    FUZZ_CHECK(view.selectPanel);
    for (bool c : view.checked) {
        FUZZ_CHECK(!c);
    }
    // The HC box is enabled exactly when the file's flag is nonzero.
    FUZZ_CHECK(view.enabled[static_cast<size_t>(CheckBoxId::HC)] == (state.file.hcFlag != 0));
    void (*openers[])(ProgramState&) = {OpenLegacySection1, OpenLegacySection2, OpenLegacySection3,
                                        OpenLegacySection4, OpenLegacySection5};
    int64_t position = 1024 + state.file.legacySectionSize[0];
    for (size_t k = 1; k <= 5; ++k) {
        openers[k - 1](state);
        FUZZ_CHECK(state.file.imageSize == state.file.legacySectionSize[k]);
        FUZZ_CHECK(state.file.firmwareStream->Position() == position);
        position += state.file.legacySectionSize[k];
    }
}

}  // namespace

// The validators read the file by name, so each input is written to disk first and then validated
// the way the window validates a file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WriteInput(data, size);
    auto state = std::make_unique<ProgramState>();
    // Every input starts from the state of a newly opened window.
    state->ResetForWindow();
    // Odd lengths in Chinese, even in English: deterministic, and both get their share.
    state->app.appliedLanguage = (size & 1) ? kLanguageChinese : kLanguageEnglish;
    QuietView view;
    view.fileName = InputPath();

    const ValidationOutcome outcome = ValidateFile(*state, view);
    // Every input must leave the outcome's message empty. An invalid one must still leave text in
    // the status or the type box.
    FUZZ_CHECK(outcome.message.empty());
    if (!outcome.valid) {
        // Nothing of an invalid file stays open, so no run can read from it.
        FUZZ_CHECK(state->file.firmwareStream == nullptr);
        FUZZ_CHECK(state->file.validatedFile == nullptr);
        FUZZ_CHECK(!view.status.empty() || !view.type.empty());
        return 0;
    }

    FUZZ_CHECK(state->file.firmwareStream != nullptr);
    FUZZ_CHECK(!view.status.empty());
    if (!state->file.legacyMode) {
        CheckPackage(*state, size);
    } else if (state->file.legacyKind == 0xD0) {
        FUZZ_CHECK(state->file.firmwareStream->Position() == 16);
        FUZZ_CHECK(state->file.imageSize == static_cast<int32_t>(size) - 16);
        FUZZ_CHECK(state->file.hcFlag == 255);
    } else {
        // Any other legacy kind that passes must be 0xF0, checked section by section.
        FUZZ_CHECK(state->file.legacyKind == 0xF0);
        CheckLegacyPackage(*state, view);
    }
    // Releases the file, so the next input is validated with nothing still held open.
    ReleaseValidatedFile(*state);
    return 0;
}
