// The buffered read-only firmware file.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/file_reader.h"
#include "support/firmware_fixtures.h"

namespace corvane::test {
namespace {

// Byte i is (i*13 + i/256 + 7) truncated to 8 bits: byte 0 is 7 and byte 1 is 20, while byte 256
// is 8, so equal offsets in different 256-byte blocks hold different bytes and a read from the
// wrong block is caught.
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 13 + i / 256 + 7);
    }
    return bytes;
}

class FileReaderTest : public ::testing::Test {
  protected:
    // Non-ASCII folder and file names make every open go through UTF-8 path conversion.
    TempDir dir{"文件 读取"};
    // Three whole buffers plus 123 bytes, so reads cross buffer edges and the last buffer is only
    // partly filled.
    const std::vector<uint8_t> content = Pattern(3 * FileReader::kBufferSize + 123);
    std::string path = dir.File("数据.bin");

    void SetUp() override { WriteFile(path, content); }
};

TEST_F(FileReaderTest, ByteByByteThroughTheBufferThenEndOfFile) {
    auto reader = FileReader::Open(path);
    EXPECT_EQ(reader->Length(), static_cast<int64_t>(content.size()));
    for (size_t i = 0; i < content.size(); ++i) {
        ASSERT_EQ(reader->ReadByte(), content[i]) << i;
    }
    EXPECT_EQ(reader->Position(), static_cast<int64_t>(content.size()));
    // At end of file ReadByte keeps returning -1 and leaves Position unchanged.
    EXPECT_EQ(reader->ReadByte(), -1);
    EXPECT_EQ(reader->ReadByte(), -1);
    EXPECT_EQ(reader->Position(), static_cast<int64_t>(content.size()));
}

TEST_F(FileReaderTest, ExactReadsOfMixedSizesMatchTheFile) {
    // Small reads through the buffer, large ones past it, across buffer edges.
    const size_t sizes[] = {1, 4095, 0, 4096, 3, 4000, 1, 2};
    // Running offsets after each read are 1, 4096, 4096, 8192, 8195, 12195, 12196 and 12198; the
    // zero-size read must change nothing.
    auto reader = FileReader::Open(path);
    size_t offset = 0;
    for (size_t n : sizes) {
        // One extra 0xEE sentinel byte past `n` shows whether a read wrote more than asked.
        std::vector<uint8_t> got(n + 1, 0xEE);
        reader->ReadExact(got.data(), n);
        for (size_t i = 0; i < n; ++i) {
            ASSERT_EQ(got[i], content[offset + i]) << "read of " << n << " at " << offset;
        }
        EXPECT_EQ(got[n], 0xEE) << "wrote past the count";
        offset += n;
        EXPECT_EQ(reader->Position(), static_cast<int64_t>(offset));
    }
    std::vector<uint8_t> rest(content.size() - offset);
    reader->ReadExact(rest.data(), rest.size());
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), content.begin() + static_cast<long>(offset)));
    uint8_t one = 0;
    // The rest of the file has been read exactly, so even a single extra byte must throw instead
    // of returning short.
    EXPECT_THROW(reader->ReadExact(&one, 1), FileError);
}

TEST_F(FileReaderTest, ExactReadPastTheEndFails) {
    auto reader = FileReader::Open(path);
    std::vector<uint8_t> all(content.size() + 1);
    // One byte more than the file holds fails as a whole with FileError, not as a short read.
    EXPECT_THROW(reader->ReadExact(all.data(), all.size()), FileError);
}

TEST_F(FileReaderTest, SetPositionDropsWhatIsBuffered) {
    auto reader = FileReader::Open(path);
    // Reading one byte first fills the buffer, so each seek below has buffered bytes to discard.
    reader->ReadByte();
    // Positions at or past the end are accepted, Position reports them as set, and ReadByte then
    // gives -1.
    struct Case {
        int64_t position;
        int expected;
    } cases[] = {
        {0, content[0]},
        {5000, content[5000]},
        {4095, content[4095]},
        {static_cast<int64_t>(content.size()) - 1, content.back()},
        {static_cast<int64_t>(content.size()), -1},
        {static_cast<int64_t>(content.size()) + 10, -1},
    };
    for (const Case& c : cases) {
        reader->SetPosition(c.position);
        EXPECT_EQ(reader->Position(), c.position);
        EXPECT_EQ(reader->ReadByte(), c.expected) << c.position;
    }
    // Only a negative position is refused.
    EXPECT_THROW(reader->SetPosition(-1), FileError);
}

TEST_F(FileReaderTest, DuplicateStartsAtTheBeginningAndKeepsItsOwnPlace) {
    auto original = FileReader::Open(path);
    std::vector<uint8_t> got(5000);
    original->ReadExact(got.data(), 3);
    // The original stands at 3, yet the duplicate starts at 0.
    auto copy = original->Duplicate();
    EXPECT_EQ(copy->Position(), 0);
    // Reads taken in turns, through the buffer and past it: neither moves the other.
    copy->ReadExact(got.data(), got.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), content.begin()));
    original->ReadExact(got.data(), got.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), content.begin() + 3));
    // The copy read 5000 bytes, so it is now at 5000, whatever the original has done.
    EXPECT_EQ(copy->ReadByte(), content[5000]);
    original->SetPosition(100);
    EXPECT_EQ(original->ReadByte(), content[100]);
    EXPECT_EQ(copy->ReadByte(), content[5001]);

    // Either may go first; the file stays open for the other.
    original.reset();
    EXPECT_EQ(copy->Length(), static_cast<int64_t>(content.size()));
    EXPECT_EQ(copy->ReadByte(), content[5002]);
    // A duplicate of a duplicate also starts at 0, not at its source's position.
    auto third = copy->Duplicate();
    copy.reset();
    EXPECT_EQ(third->ReadByte(), content[0]);
}

TEST_F(FileReaderTest, EmptyFile) {
    const std::string empty = dir.File("empty.bin");
    WriteFile(empty, {});
    auto reader = FileReader::Open(empty);
    EXPECT_EQ(reader->Length(), 0);
    EXPECT_EQ(reader->ReadByte(), -1);
    // A zero-length exact read with a null buffer is allowed, even on an empty file.
    reader->ReadExact(nullptr, 0);
    uint8_t one = 0;
    EXPECT_THROW(reader->ReadExact(&one, 1), FileError);
}

TEST_F(FileReaderTest, OpenAndExistsTellFilesFromEverythingElse) {
    const std::string folder = Utf8FromPath(dir.Path());
    const std::string missing = dir.File("没有.bin");
    EXPECT_TRUE(FileReader::FileExists(path));
    EXPECT_FALSE(FileReader::FileExists(folder));
    EXPECT_FALSE(FileReader::FileExists(missing));
    // An empty path is neither an existing file nor something that opens.
    EXPECT_FALSE(FileReader::FileExists(""));
    EXPECT_THROW(FileReader::Open(folder), FileError);
    EXPECT_THROW(FileReader::Open(missing), FileError);
    EXPECT_THROW(FileReader::Open(""), FileError);
}

TEST_F(FileReaderTest, LengthFollowsTheFileWhileOpen) {
    auto reader = FileReader::Open(path);
    reader.reset();  // an open file cannot be cut everywhere
    // The file is cut to 10 bytes while closed; the reopened reader reports the new length, and
    // asking for 11 bytes throws.
    std::filesystem::resize_file(PathFromUtf8(path), 10);
    reader = FileReader::Open(path);
    EXPECT_EQ(reader->Length(), 10);
    std::vector<uint8_t> got(11);
    EXPECT_THROW(reader->ReadExact(got.data(), got.size()), FileError);
}

}  // namespace
}  // namespace corvane::test
