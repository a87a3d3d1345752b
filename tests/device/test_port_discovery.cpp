// The port list's pure rules: the case-blind Bluetooth exclusion and the case-exact reselection.
#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "device/port_discovery.h"

namespace corvane {
namespace {

using Names = std::vector<std::string>;

struct ExclusionCase {
    const char* what;
    Names system;
    Names bluetooth;
    Names offered;
};
// Test names in the output, not the bytes of the case.
void PrintTo(const ExclusionCase& c, std::ostream* os) {
    *os << c.what;
}

class ExcludeBluetooth : public testing::TestWithParam<ExclusionCase> {};

TEST_P(ExcludeBluetooth, OffersSystemPortsThatAreNotBluetooth) {
    const ExclusionCase& c = GetParam();
    PortNameSet bluetooth(c.bluetooth.begin(), c.bluetooth.end());
    EXPECT_EQ(ExcludeBluetoothPorts(c.system, bluetooth), c.offered);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExcludeBluetooth,
    testing::Values(
        ExclusionCase{
            "OrderAndDuplicatesKept", {"COM3", "COM1", "COM3"}, {}, {"COM3", "COM1", "COM3"}},
        ExclusionCase{"CaseIgnored", {"COM4", "COM5", "COM6"}, {"com5"}, {"COM4", "COM6"}},
        ExclusionCase{"EveryDuplicateOfABluetoothPortGoes",
                      {"COM7", "COM2", "com7", "COM7"},
                      {"COM7"},
                      {"COM2"}},
        ExclusionCase{
            "OnlyWholeNamesMatch", {"COM1", "COM10", "COM1 "}, {"COM1"}, {"COM10", "COM1 "}},
        ExclusionCase{"AllBluetooth", {"COM8", "COM9"}, {"com9", "COM8", "COM20"}, {}},
        ExclusionCase{"NoSystemPorts", {}, {"COM3"}, {}},
        ExclusionCase{
            "LinuxPaths", {"/dev/ttyUSB0", "/dev/rfcomm0"}, {"/dev/rfcomm0"}, {"/dev/ttyUSB0"}},
        // Only ASCII letters fold; other bytes must match exactly.
        ExclusionCase{"NonAsciiExact", {"\xC3\xA9", "COM1"}, {"\xC3\x89"}, {"\xC3\xA9", "COM1"}}),
    [](const testing::TestParamInfo<ExclusionCase>& info) { return std::string(info.param.what); });

TEST(PortNameSet, HoldsOneEntryPerNameWhateverItsCase) {
    PortNameSet set;
    EXPECT_TRUE(set.insert("com5").second);
    EXPECT_FALSE(set.insert("COM5").second);
    EXPECT_TRUE(set.insert("COM6").second);
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(set.count("Com5"), 1u);
    EXPECT_EQ(*set.begin(), "com5");  // the first spelling stays
    // Folding must not merge names that differ by more than case (e.g. '[' and '{' are not
    // the upper and lower case of anything).
    EXPECT_TRUE(set.insert("COM[").second);
    EXPECT_TRUE(set.insert("COM{").second);
}

struct ContainsCase {
    const char* what;
    Names list;
    std::string name;
    bool contained;
};
// Test names in the output, not the bytes of the case.
void PrintTo(const ContainsCase& c, std::ostream* os) {
    *os << c.what;
}

class ContainsPort : public testing::TestWithParam<ContainsCase> {};

TEST_P(ContainsPort, MatchesExactlyAndNeverAnEmptyName) {
    const ContainsCase& c = GetParam();
    EXPECT_EQ(ContainsPortName(c.list, c.name), c.contained);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContainsPort,
    testing::Values(ContainsCase{"Exact", {"COM1", "COM3"}, "COM3", true},
                    ContainsCase{"CaseCounts", {"COM3"}, "com3", false},
                    ContainsCase{"EmptyName", {"COM3", ""}, "", false},
                    ContainsCase{"EmptyList", {}, "COM3", false},
                    ContainsCase{"PrefixIsNotEqual", {"COM10"}, "COM1", false},
                    ContainsCase{"LongerIsNotEqual", {"COM1"}, "COM10", false},
                    ContainsCase{"Duplicates", {"COM2", "COM2"}, "COM2", true}),
    [](const testing::TestParamInfo<ContainsCase>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace corvane
