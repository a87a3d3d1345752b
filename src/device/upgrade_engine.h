// The device link and the upgrade runs. One engine per window; it works on the process-wide
// ProgramState and reports to the window through an UpgradeReportSink. Everything here runs on
// the upgrade worker's thread, except ClosePort, which the window may call when it closes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/program_state.h"
#include "core/texts.h"
#include "device/planned_boards.h"
#include "device/report_sink.h"

namespace corvane {

class UpgradeEngine {
  public:
    UpgradeEngine(ProgramState& state, UpgradeReportSink& sink) : state_(state), sink_(sink) {}

    // ---- Serial link. Only OpenSelectedPort reports through its result; the others set
    // `linkError` on failure and never raise.
    bool OpenSelectedPort();
    void ClosePort();
    void SendCommand(const std::string& text);
    void SendTxBuffer(int32_t n);
    void Receive(int32_t n, bool emptyTimeoutIsOk);
    // Receive(1, false) for a boot loader's answer to a frame. The boot loader sends "C" until it
    // is spoken to, and one may already be on its way when the frame goes out: "C" bytes that
    // come first are dropped, but only within one read time-out from the start of the wait.
    void ReceiveAnswerSkippingC();

    // ---- Reporting (posts to the window and returns at once).
    void AppendStatus(std::string text);
    // The text in the language applied at this moment.
    void AppendStatus(TextId id);
    void SetProgressValue(int32_t value);
    void SetProgressMaximum(int32_t value);
    void UiBeginUpgrade();
    // Closes the file and the port, then posts the idle look. Safe to call more than once.
    void EndUpgrade();

    // ---- Device commands and detection.
    void DetectDeviceType();
    bool ParseFirmwareDatesReply(int32_t n);
    bool IsDigitsHash(int32_t n) const;
    int32_t QueryBootCode();
    int32_t QueryLegacyBootCode();
    void ReportFailed();
    int32_t ReportUndetectedDevice();

    // ---- YMODEM-1K frames shared by the package and the old-file senders. Each builds its
    // frame in txBuf and sends it with SendTxBuffer; none waits for the answer.
    uint16_t Crc16(int32_t n) const;
    bool WaitAck();
    bool WaitAckThenC();
    // Block 0: file name "0", NUL, `imageSize` in decimal, CRC-16 (133 bytes).
    void SendBlock0();
    // Data block n (its number goes out mod 256): `count` (0..1024) image bytes read from
    // `firmwareStream` straight into the frame, padded with 0x1A, CRC-16 (1029 bytes). Throws
    // FileError, before anything is sent, when the file cannot deliver them.
    void SendDataBlock(int32_t n, int32_t count);
    void SendEndOfTransfer();  // EOT (1 byte)
    void SendEndBlock();       // SOH 00 FF and 130 zero bytes (133 bytes)

    // ---- The steps both senders share. Each returns false after it has reported the failure
    // (or the user's cancel) and ended the run.
    // Asks the running firmware to start the boot loader with `enterCommand`, then waits for
    // the boot loader's "C" (five tries).
    bool EnterBootLoader(const std::string& enterCommand);
    // Block 0 (five tries for its answer, never sent again), the data blocks, EOT and the end
    // block, with progress after every data block. With `shortLastBlock` the data end only after
    // a block that carried fewer than 1024 image bytes, as the old boot loaders expect;
    // otherwise as soon as no image byte is left.
    bool SendImage(bool shortLastBlock);
    // One board's image as the user sees it sent: progress 0 of `imageSize`, the connected text,
    // SendImage, progress at `imageSize`, then `success` when the board has one. An empty image
    // (an old package's empty section; a package's parts never are) fails before anything is
    // sent.
    bool SendImageWithProgress(bool shortLastBlock, std::optional<TextId> success);

    // ---- The steps both runs share.
    // Opens the chosen port; false after it has reported why not and ended the run.
    bool OpenPortForRun();
    // False after it has reported the user's cancel and ended the run.
    bool StillRunning();
    // Appends `why` and ends the run; false, for the caller to hand on.
    bool EndRun(TextId why);
    // One poll: true when it read a boot loader's "C" cleanly.
    bool BootLoaderWaits();
    // Tells the user and gives a flashed board its polls to restart.
    void WaitForRestart();
    // The running look, then `flashBoard` (UpgradeBoard or UpgradeLegacyBoard) with `code`;
    // false after a board that failed, once the run has ended.
    bool FlashBoard(bool (UpgradeEngine::*flashBoard)(int32_t), int32_t code);
    // Flashes the plan with `flashBoard`, last entry first, waiting for a restart between
    // boards, and ends the run: after the first board that fails, or with "All Done.", which
    // for an empty plan follows `upToDate`.
    void FlashPlannedBoards(const PlannedBoards& plan, bool (UpgradeEngine::*flashBoard)(int32_t),
                            TextId upToDate);

    // ---- The boards and the runs. UpgradeWorker is the whole run that the Upgrade button
    // starts; it hands an old file over to UpgradeLegacyOrManual.
    bool UpgradeBoard(int32_t boardCode);
    void UpgradeWorker();
    void UpgradeLegacyOrManual();
    bool UpgradeLegacyBoard(int32_t requestedCode);
    void ReportBoardMismatch(int32_t selectedCode, int32_t deviceCode);

    ProgramState& State() { return state_; }

  private:
    ProgramState& state_;
    UpgradeReportSink& sink_;
};

}  // namespace corvane
