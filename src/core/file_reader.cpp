#include "core/file_reader.h"

#include <algorithm>
#include <cstring>

#include "core/file_call_watch.h"
#include "core/file_reader_native.h"

namespace corvane {

// Every call that reaches the file system runs in a FileCallWatch::Scope: on a share that has
// stopped answering, any of them may wait for good.

std::unique_ptr<FileReader> FileReader::Open(const std::string& utf8Path) {
    FileCallWatch::Scope call;
    return std::unique_ptr<FileReader>(new FileReader(Native::Open(utf8Path)));
}

bool FileReader::FileExists(const std::string& utf8Path) {
    FileCallWatch::Scope call;
    return Native::Exists(utf8Path);
}

std::unique_ptr<FileReader> FileReader::Duplicate() const {
    return std::unique_ptr<FileReader>(new FileReader(native_->Duplicate()));
}

FileReader::FileReader(std::unique_ptr<Native> native)
    : native_(std::move(native)), buffer_(new uint8_t[kBufferSize]) {}

FileReader::~FileReader() {
    FileCallWatch::Scope call;
    native_.reset();
}

int64_t FileReader::Length() {
    FileCallWatch::Scope call;
    return native_->Size();
}

void FileReader::SetPosition(int64_t position) {
    if (position < 0) {
        throw FileError("negative file position");
    }
    // Reads say where they start, so moving is only forgetting the buffer.
    bufferPos_ = bufferLen_ = 0;
    position_ = position;
}

size_t FileReader::ReadSome(uint8_t* dst, size_t count) {
    if (count == 0) {
        return 0;
    }
    if (bufferPos_ == bufferLen_) {
        FileCallWatch::Scope call;
        // Large reads bypass the buffer; small ones refill it.
        if (count >= kBufferSize) {
            size_t got = native_->ReadAt(dst, count, position_);
            position_ += static_cast<int64_t>(got);
            return got;
        }
        bufferPos_ = 0;
        bufferLen_ = native_->ReadAt(buffer_.get(), kBufferSize, position_);
        if (bufferLen_ == 0) {
            return 0;
        }
    }
    size_t n = std::min(count, bufferLen_ - bufferPos_);
    std::memcpy(dst, buffer_.get() + bufferPos_, n);
    bufferPos_ += n;
    position_ += static_cast<int64_t>(n);
    return n;
}

int FileReader::ReadByte() {
    uint8_t b = 0;
    return ReadSome(&b, 1) == 1 ? b : -1;
}

void FileReader::ReadExact(uint8_t* dst, size_t count) {
    size_t done = 0;
    while (done < count) {
        size_t got = ReadSome(dst + done, count - done);
        if (got == 0) {
            throw FileError("unexpected end of file");
        }
        done += got;
    }
}

}  // namespace corvane
