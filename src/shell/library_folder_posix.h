// POSIX checks of the library folder, apart so that tests can drive every case.
#pragma once

#include <sys/types.h>

#include <string>

namespace corvane {

// Why a folder with this owner and mode must not hold libraries that this user loads, or "" when
// it may: it must be a folder of `user` that neither group nor others can write.
std::string PrivateFolderProblem(uid_t owner, mode_t mode, uid_t user);

// Why a folder with this owner and mode must not lie above the library folder, or "" when it may:
// its owner could move or replace what is in it, so it must belong to root or `user`; where
// group or others may write it, it must be sticky (then only an entry's owner can move it).
std::string AncestorFolderProblem(uid_t owner, mode_t mode, uid_t user);

}  // namespace corvane
