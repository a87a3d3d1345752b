// Platform half of FileReader: an open file handle with unbuffered positional reads and size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/file_reader.h"

namespace corvane {

struct FileReader::Native {
    // Each throws FileError on failure.
    static std::unique_ptr<Native> Open(const std::string& utf8Path);
    static bool Exists(const std::string& utf8Path);
    ~Native();
    // Another handle of the same open file.
    std::unique_ptr<Native> Duplicate() const;
    // Reads at `offset`, never at a position the handle shares with its duplicates; 0 at end of
    // file.
    size_t ReadAt(uint8_t* dst, size_t count, int64_t offset);
    int64_t Size();

    intptr_t handle = -1;
};

}  // namespace corvane
