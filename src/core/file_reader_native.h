// Platform half of FileReader: an open file handle with unbuffered read, seek and size.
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
    size_t Read(uint8_t* dst, size_t count);  // 0 at end of file
    void Seek(int64_t offset);
    int64_t Size();

    intptr_t handle = -1;
};

}  // namespace corvane
