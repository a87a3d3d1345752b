// Where Qt would keep the user's "QtProject" settings on this system, seen from outside Qt: the
// tests compare it before and after a use of the file dialog.
#pragma once

#include <string>

namespace corvane::test {

// A description of the store's current state ("absent", or what identifies its contents and
// last change). Two equal snapshots mean nothing was written in between.
std::string QtProjectSettingsSnapshot();

}  // namespace corvane::test
