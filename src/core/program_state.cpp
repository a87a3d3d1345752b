/*
 * Puts run, link, device and file flags to a new window's starting values, and stops a run with
 * two atomic stores in a fixed order.
 */
#include "core/program_state.h"

namespace corvane {

void ProgramState::ResetForWindow() {
    app.appActive = true;
    app.selectedLanguage = kLanguageEnglish;
    app.appliedLanguage = kLanguageNotApplied;
    link.linkError = false;
    app.running = false;
    device.secondBoardPresent = false;
    device.code55Seen = false;
    file.legacyMode = false;
    device.hcIsNewType = false;
    file.legacyKind = 0;
    file.hcFlag = 255;
}

void ProgramState::StopRun() {
    app.running = false;
    link.linkError = true;
}

}  // namespace corvane
