// Helpers shared by the validators; not part of the room's interface.
#pragma once

#include <cstdint>
#include <string>

#include "core/program_state.h"
#include "core/texts.h"
#include "firmware/validation_view.h"

namespace corvane::detail {

// Where a package's first image starts: its header area ends there.
inline constexpr int64_t kPackageImagesOffset = 6144;
// The old package's header, before section 0.
inline constexpr int64_t kLegacyHeaderSize = 1024;

// The texts of one check, all in the language applied when the check began: the user may switch
// while the check runs off the UI thread, and one report must not come out in two languages.
class ReportTexts {
  public:
    explicit ReportTexts(const ProgramState& state) : language_(state.app.appliedLanguage.load()) {}
    std::string operator()(TextId id) const { return std::string(Tr(id, language_)); }

  private:
    int32_t language_;
};

// ValidateLegacyFile with the texts of the check that handed the file over.
bool ValidateLegacyFile(ProgramState& state, ValidationView& view, const ReportTexts& tr);

// An open firmware stream, or FileError when there is none (reading a closed file is a fault of
// the caller, never a crash).
FileReader& Stream(ProgramState& state);

}  // namespace corvane::detail
