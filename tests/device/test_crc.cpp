// CRC-16 of the transfer frames: the CRC of txBuf bytes 3 onward.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "core/program_state.h"
#include "device/upgrade_engine.h"
#include "support/fake_view.h"

namespace corvane {
namespace {

// Written out bit by bit from the definition (polynomial 0x1021, initial value 0, MSB first, no
// reflection, no final XOR), independently of the engine's table.
uint16_t BitwiseCrc(const uint8_t* data, size_t count) {
    uint32_t crc = 0;
    for (size_t i = 0; i < count; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            const uint32_t in = (data[i] >> bit) & 1u;
            const uint32_t top = (crc >> 15) & 1u;
            crc = (crc << 1) & 0xFFFF;
            if (in ^ top) {
                crc ^= 0x1021;
            }
        }
    }
    return static_cast<uint16_t>(crc);
}

class CrcTest : public ::testing::Test {
  protected:
    ProgramState state;
    test::RecordingReportSink sink{&state};
    UpgradeEngine engine{state, sink};

    void Put(const uint8_t* data, size_t count) {
        std::copy(data, data + count, state.link.txBuf.begin() + 3);
    }
};

TEST_F(CrcTest, CheckValueOfTheNineDigits) {
    const char* digits = "123456789";
    // Bytes before the data must not count.
    state.link.txBuf[0] = 0x02;
    state.link.txBuf[1] = 0x07;
    state.link.txBuf[2] = 0xF8;
    Put(reinterpret_cast<const uint8_t*>(digits), std::strlen(digits));
    EXPECT_EQ(engine.Crc16(9), 0x31C3);
    EXPECT_EQ(BitwiseCrc(reinterpret_cast<const uint8_t*>(digits), 9), 0x31C3);
}

TEST_F(CrcTest, ZeroBytesAndNothingGiveZero) {
    // The end block relies on this: 128 zero bytes carry a zero CRC.
    state.link.txBuf.fill(0);
    EXPECT_EQ(engine.Crc16(128), 0);
    EXPECT_EQ(engine.Crc16(1024), 0);
    state.link.txBuf.fill(0xA5);
    EXPECT_EQ(engine.Crc16(0), 0);
}

TEST_F(CrcTest, MatchesBitwiseRoutineOnRandomData) {
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int32_t n : {1, 2, 3, 127, 128, 129, 1000, 1023, 1024}) {
        for (int round = 0; round < 20; ++round) {
            for (auto& b : state.link.txBuf) {
                b = static_cast<uint8_t>(byte(random));
            }
            SCOPED_TRACE(::testing::Message() << "n=" << n << " round=" << round);
            EXPECT_EQ(engine.Crc16(n),
                      BitwiseCrc(state.link.txBuf.data() + 3, static_cast<size_t>(n)));
        }
    }
}

TEST_F(CrcTest, OnlyTheFirstNDataBytesCount) {
    state.link.txBuf.fill(0);
    const uint8_t data[] = {0x01, 0x02, 0x03, 0x04};
    Put(data, 4);
    const uint16_t crcOf3 = engine.Crc16(3);
    state.link.txBuf[6] = 0xFF;  // the fourth data byte
    EXPECT_EQ(engine.Crc16(3), crcOf3);
    EXPECT_NE(engine.Crc16(4), crcOf3);
}

}  // namespace
}  // namespace corvane
