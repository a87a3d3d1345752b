// Reopening a package on its images, skipping forward, closing.
#include <gtest/gtest.h>

#include <filesystem>

#include "validation_harness.h"

namespace corvane::test {
namespace {

class FileOperations : public ValidationHarness {
  protected:
    const std::vector<PackagePart> parts = {{20, 5000, 1}, {21, 3000, 2}, {4, 2300, 3}};
    std::string path;

    void SetUp() override {
        path = Put(PackageBytes(parts));
        ASSERT_TRUE(Validate().valid);
    }
};

TEST_F(FileOperations, OpenStopsOnTheFirstImageAndSkipsReachEveryPart) {
    state.link.rxBuf.fill(0);
    OpenFirmwareFile(state);
    EXPECT_EQ(StreamPosition(), 6144);
    // The header area went through the receive buffer: its last bytes are in there.
    EXPECT_EQ(state.link.rxBuf[1023], 0xCD);

    SkipFirmwareBytes(state, parts[0].length);
    EXPECT_EQ(StreamPosition(), 6144 + 5000);
    EXPECT_EQ(state.link.rxBuf[0], PackageImageByte(0));
    SkipFirmwareBytes(state, 0);
    EXPECT_EQ(StreamPosition(), 6144 + 5000);
    SkipFirmwareBytes(state, parts[1].length);
    EXPECT_EQ(state.file.firmwareStream->ReadByte(), PackageImageByte(2));
}

TEST_F(FileOperations, SkipSizesAroundTheChunk) {
    for (int32_t n : {1, 1023, 1024, 1025, 2048, 4097, 10300}) {
        OpenFirmwareFile(state);
        SkipFirmwareBytes(state, n);
        EXPECT_EQ(StreamPosition(), 6144 + n) << n;
    }
}

TEST_F(FileOperations, SkipErrors) {
    OpenFirmwareFile(state);
    EXPECT_THROW(SkipFirmwareBytes(state, -1), FileError);
    EXPECT_THROW(SkipFirmwareBytes(state, INT32_MIN), FileError);
    EXPECT_EQ(StreamPosition(), 6144);
    // Past the end of the file.
    EXPECT_THROW(SkipFirmwareBytes(state, 10301), FileError);
    // No file open at all.
    CloseFirmwareFile(state);
    EXPECT_THROW(SkipFirmwareBytes(state, 1), FileError);
}

TEST_F(FileOperations, OpenClosesTheOpenFileAndFailsOnAShortFile) {
    CloseFirmwareFile(state);  // an open file cannot be cut everywhere
    std::filesystem::resize_file(PathFromUtf8(path), 6143);
    EXPECT_THROW(OpenFirmwareFile(state), FileError);
    // The stream stays open on the short file.
    ASSERT_NE(state.file.firmwareStream, nullptr);
    EXPECT_EQ(state.file.firmwareStream->Length(), 6143);

    CloseFirmwareFile(state);
    std::filesystem::resize_file(PathFromUtf8(path), 6144);
    EXPECT_NO_THROW(OpenFirmwareFile(state));
    EXPECT_THROW(SkipFirmwareBytes(state, 1), FileError);
}

TEST_F(FileOperations, OpenFailsWhenTheFileIsGone) {
    CloseFirmwareFile(state);
    std::filesystem::remove(PathFromUtf8(path));
    const std::string other = dir.File("other.bin");
    WriteFile(other, {1, 2, 3});
    state.file.firmwareStream = FileReader::Open(other);
    EXPECT_THROW(OpenFirmwareFile(state), FileError);
    EXPECT_EQ(state.file.firmwareStream, nullptr);
}

TEST_F(FileOperations, CloseTwiceIsHarmless) {
    ASSERT_NE(state.file.firmwareStream, nullptr);
    CloseFirmwareFile(state);
    EXPECT_EQ(state.file.firmwareStream, nullptr);
    CloseFirmwareFile(state);
    EXPECT_EQ(state.file.firmwareStream, nullptr);
}

}  // namespace
}  // namespace corvane::test
