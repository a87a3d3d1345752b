// Read-only firmware file with a 4096-byte buffer. Paths are UTF-8 on every platform.
//
// Each reader keeps its own position: a duplicate reads the same open file (whatever has become
// of its name since) without disturbing the reader it came from. Only a regular file opens: a pipe,
// device or socket at the name is refused at once, so that nothing waits on a writer that may never
// come. While the file is open, Windows lets others read it but not write or delete it; elsewhere
// nothing stops another program from changing it (POSIX has no mandatory sharing, and an advisory
// lock binds only programs that ask for one), and a read that then comes up short fails as any
// other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace corvane {

// Raised by every failing file operation: open, end of file inside an exact read, I/O error.
class FileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class FileReader {
  public:
    static constexpr size_t kBufferSize = 4096;

    // Opens an existing regular file for reading; throws FileError when it cannot, without
    // blocking, whatever is at the name.
    static std::unique_ptr<FileReader> Open(const std::string& utf8Path);
    // True when something other than a folder exists at that name (Open may still refuse it).
    static bool FileExists(const std::string& utf8Path);

    // A second reader of this very open file, not of its name, at offset 0 with its own buffer
    // and position. The file stays open, with its sharing, while either reader lives.
    std::unique_ptr<FileReader> Duplicate() const;

    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    int64_t Length();
    int64_t Position() const { return position_; }
    void SetPosition(int64_t position);
    // The next byte, or -1 at the end of the file.
    int ReadByte();
    // Exactly `count` bytes, or FileError (end of file or I/O error).
    void ReadExact(uint8_t* dst, size_t count);

  private:
    struct Native;
    explicit FileReader(std::unique_ptr<Native> native);
    // Reads up to `count` bytes through the buffer; 0 only at the end of the file.
    size_t ReadSome(uint8_t* dst, size_t count);

    std::unique_ptr<Native> native_;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t bufferPos_ = 0;
    size_t bufferLen_ = 0;
    int64_t position_ = 0;
};

}  // namespace corvane
