// Window texts that exist in English only, and the version text of the title.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

// The title the window carries until its texts are first applied.
inline constexpr std::string_view kDesignTitle =
    "Corvane Upgrade Utility 9.99 for KVR/KVT/LMD/RQN/WSB/Lumaroam Series Mount and "
    "qTRM/qBLN/qKSV";
// Message-box title when the main window has none.
inline constexpr std::string_view kFallbackTitle = "Corvane Upgrade Utility";
inline constexpr std::string_view kOkButton = "OK";
inline constexpr std::string_view kPickerTitle = "Select Corvane Firmware File";
inline constexpr std::string_view kPickerFilterName = "Corvane Firmware Files";
inline constexpr std::string_view kPickerPattern = "*.bin";
inline constexpr std::string_view kLanguageNameEnglish = "English";
inline constexpr std::string_view kLanguageNameChinese = "简体中文";
// Shown when something fails that has no message of its own.
inline constexpr std::string_view kUnexpectedError = "Unexpected error.";
inline constexpr std::string_view kIconResource = ":/Corvane Upgrade Utility.ico";

// The version text of this build of the program ("3.40" for 3.4.0.0), as the build worked it out
// (cmake/CorvaneVersion.cmake).
std::string ProgramVersionText();

}  // namespace corvane
