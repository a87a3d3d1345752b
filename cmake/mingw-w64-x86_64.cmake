# Cross build for 64-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-x86-64-posix); the tests run
# under Wine through CMAKE_CROSSCOMPILING_EMULATOR. scripts/build-cross-qt.sh builds Qt with it,
# and Qt's generated toolchain file loads it again for the program:
#   cmake -S . -B build/win -G Ninja -DCMAKE_TOOLCHAIN_FILE=<cross Qt>/lib/cmake/Qt6/qt.toolchain.cmake
# Without that Qt, only the Qt-free library and its tests: add -DCORVANE_BUILD_APP=OFF and name
# this file as the toolchain.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
# The posix flavour: std::thread, std::mutex and std::condition_variable need it.
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything static (libgcc, libstdc++, winpthread), so Wine finds no DLL missing.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(CORVANE_WINE NAMES wine wine64 wine-stable PATHS /usr/lib/wine)
if(CORVANE_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CORVANE_WINE})
endif()
