// Opening the validated package afresh on its images, skipping forward, closing, letting it go.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>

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

TEST_F(FileOperations, OpenFailsOnAFileCutShortAndKeepsTheStream) {
    CutHeldFile(path, 6143);
    EXPECT_THROW(OpenFirmwareFile(state), FileError);
    // The stream stays open on the short file.
    ASSERT_NE(state.file.firmwareStream, nullptr);
    EXPECT_EQ(state.file.firmwareStream->Length(), 6143);

    CutHeldFile(path, 6144);
    EXPECT_NO_THROW(OpenFirmwareFile(state));
    EXPECT_THROW(SkipFirmwareBytes(state, 1), FileError);
}

TEST_F(FileOperations, OpenersReadTheValidatedFileWhateverBecameOfTheName) {
    std::vector<PackagePart> longerFirstPart = parts;
    longerFirstPart[0].length += 1000;
    LegacyPackageSpec sections;
    sections.lengths = {10, 20, 30, 40, 50, 60};
    LegacyPackageSpec longerFirstSection = sections;
    longerFirstSection.lengths[0] = 15;
    // Opens the file for a board and reads the first byte of its image.
    using Board = std::function<int(ProgramState&)>;
    const struct Layout {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t imagesOffset;
        std::vector<uint8_t> otherLayout;  // its images start elsewhere
        Board first;
        int firstByte;
        Board second;
        int secondByte;
    } layouts[] = {
        {"package", PackageBytes(parts), kPackageImagesOffset, PackageBytes(longerFirstPart),
         [](ProgramState& s) {
             OpenFirmwareFile(s);
             return s.file.firmwareStream->ReadByte();
         },
         PackageImageByte(0),
         [this](ProgramState& s) {
             OpenFirmwareFile(s);
             SkipFirmwareBytes(s, parts[0].length + parts[1].length);
             return s.file.firmwareStream->ReadByte();
         },
         PackageImageByte(2)},
        {"old multi-board package", LegacyPackageBytes(sections), 1024,
         LegacyPackageBytes(longerFirstSection),
         [](ProgramState& s) {
             OpenLegacySection2(s);
             return s.file.firmwareStream->ReadByte();
         },
         LegacySectionByte(2),
         [](ProgramState& s) {
             OpenLegacySection5(s);
             return s.file.firmwareStream->ReadByte();
         },
         LegacySectionByte(5)},
    };

    for (const Layout& layout : layouts) {
        const std::vector<uint8_t> otherImages = [&layout] {
            std::vector<uint8_t> bytes = layout.bytes;
            std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(layout.imagesOffset), bytes.end(),
                      uint8_t{0xEE});
            return bytes;
        }();
        // Where an open file is locked (Windows) each change is refused; either way the openers
        // must read the file checked.
        for (const NameChange change : {NameChange::RenamedOver, NameChange::Deleted}) {
            for (const std::vector<uint8_t>* replacement : {&otherImages, &layout.otherLayout}) {
                SCOPED_TRACE(::testing::Message()
                             << layout.what << ", change " << static_cast<int>(change) << ", "
                             << replacement->size() << " bytes");
                path = Put(layout.bytes);
                ASSERT_TRUE(Validate().valid);

                // Before the first board, then between two boards.
                ChangeName(path, change, *replacement);
                EXPECT_EQ(layout.first(state), layout.firstByte);
                CloseFirmwareFile(state);
                ChangeName(path, change, *replacement);
                EXPECT_EQ(layout.second(state), layout.secondByte);
                EXPECT_EQ(state.file.firmwareStream->Length(),
                          static_cast<int64_t>(layout.bytes.size()));
            }
        }
    }
}

TEST_F(FileOperations, CloseKeepsTheValidatedFileAndReleaseLetsItGo) {
    ASSERT_NE(state.file.firmwareStream, nullptr);
    ASSERT_NE(state.file.validatedFile, nullptr);
    // Between two boards: the stream goes, the file stays for the next one.
    CloseFirmwareFile(state);
    EXPECT_EQ(state.file.firmwareStream, nullptr);
    EXPECT_NE(state.file.validatedFile, nullptr);
    CloseFirmwareFile(state);
    EXPECT_EQ(state.file.firmwareStream, nullptr);

    OpenFirmwareFile(state);
    ReleaseValidatedFile(state);
    EXPECT_EQ(state.file.firmwareStream, nullptr);
    EXPECT_EQ(state.file.validatedFile, nullptr);
    ReleaseValidatedFile(state);
    EXPECT_EQ(state.file.validatedFile, nullptr);
}

TEST_F(FileOperations, OpenersNeedTheValidatedFileAndNeverFallBackOnTheName) {
    ReleaseValidatedFile(state);
    const std::string other = dir.File("other.bin");
    WriteFile(other, {1, 2, 3});
    const std::function<void(ProgramState&)> openers[] = {OpenFirmwareFile, OpenLegacyPackage,
                                                          OpenLegacySection4};
    for (const auto& open : openers) {
        // The file is still at its name; some other file open at the time is closed all the same.
        state.file.firmwareStream = FileReader::Open(other);
        EXPECT_THROW(open(state), FileError);
        EXPECT_EQ(state.file.firmwareStream, nullptr);
        EXPECT_EQ(state.file.validatedFile, nullptr);
    }
}

}  // namespace
}  // namespace corvane::test
