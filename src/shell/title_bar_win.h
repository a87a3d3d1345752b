// Win32 helpers of the title bars, apart so that the Windows tests can reach them.
#pragma once

#include <windows.h>

namespace corvane {

// The export of `module` at `ordinal` when it is exported by ordinal only, else nullptr. The
// dark-mode entries of uxtheme.dll have no names; where another uxtheme.dll (Wine's, for one)
// puts a named function at that ordinal, that function is something else entirely and calling it
// with our arguments could crash, so it counts as missing.
FARPROC FindUnnamedExport(HMODULE module, WORD ordinal);

}  // namespace corvane
