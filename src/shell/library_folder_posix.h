// POSIX checks of the library folder, apart so that tests can drive every case.
#pragma once

#include <sys/types.h>

#include <string>

namespace corvane {

// Why a folder with this owner and mode must not hold libraries that this user loads, or "" when
// it may: it must be a folder of `user` that neither group nor others can write.
std::string PrivateFolderProblem(uid_t owner, mode_t mode, uid_t user);

}  // namespace corvane
