// The engine's side of the reports: each one posts to the window and returns at once.
#include "core/texts.h"
#include "device/upgrade_engine.h"
#include "firmware/firmware_files.h"

namespace corvane {

void UpgradeEngine::AppendStatus(std::string text) {
    sink_.PostAppendStatus(std::move(text));
}

void UpgradeEngine::AppendStatus(TextId id) {
    AppendStatus(std::string(Tr(id, state_.app.appliedLanguage)));
}

void UpgradeEngine::SetProgressValue(int32_t value) {
    sink_.PostProgressValue(value);
}

void UpgradeEngine::SetProgressMaximum(int32_t value) {
    sink_.PostProgressMaximum(value);
}

void UpgradeEngine::UiBeginUpgrade() {
    sink_.PostRunningUi();
}

void UpgradeEngine::EndUpgrade() {
    // The run is over: the file it was validated for is let go as well.
    ReleaseValidatedFile(state_);
    ClosePort();
    sink_.PostIdleUi();
}

}  // namespace corvane
