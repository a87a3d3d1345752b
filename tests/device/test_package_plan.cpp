// The upgrade plan of a package run: for every model, the boards it needs as stored, and the
// second board that some models add when ":FW1#" shows one. The expected rows are the product's
// table, written out here on their own, so that a slipped row in the code shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "device/package_plan.h"

namespace corvane {
namespace {

using Codes = std::vector<int32_t>;

struct PlanRow {
    Codes models;
    Codes stored;
    int32_t second = 0;  // appended when a second board answers; 0 for none
};

// clang-format off
const std::vector<PlanRow> kTable = {
    {{9}, {66}},
    {{10, 11}, {20}, 4},
    {{12, 13}, {58, 59, 54}},
    {{14, 22}, {63, 64, 54}},
    {{15}, {22, 24, 21}},
    {{16}, {23, 24, 21}},
    {{17, 19}, {40, 56, 54}},
    {{18, 20}, {41, 56, 54}},
    {{21}, {21}},
    {{25}, {26, 28, 21}},
    {{30}, {27, 28, 21}},
    {{31, 33}, {40, 42, 21}},
    {{32, 34}, {41, 42, 21}},
    {{35}, {38, 21}},
    {{36, 38}, {40, 42, 54}},
    {{37, 39}, {41, 42, 54}},
    {{42}, {30, 32, 21}},
    {{45}, {31, 32, 21}},
    {{46}, {34, 36, 21}},
    {{47}, {35, 36, 21}},
    {{48, 50}, {44, 46, 21}},
    {{49, 51}, {45, 46, 21}},
    {{52}, {39, 21}},
    {{53, 55}, {44, 46, 54}},
    {{54, 56}, {45, 46, 54}},
    {{57, 59}, {44, 56, 54}},
    {{58, 60}, {45, 56, 54}},
    {{62, 64}, {48, 50, 21}},
    {{63, 65}, {49, 50, 21}},
    {{66, 68}, {48, 50, 54}},
    {{67, 69}, {49, 50, 54}},
    {{73}, {53, 21}},
    {{123}, {60}, 55},
    {{124, 125}, {54, 69, 70}},
    {{126}, {55, 71}},
    {{9998}, {55}},
    {{9999}, {21}},
    {{10002}, {52}},
    {{10003}, {61}},
    {{10004}, {67}},
    {{10005}, {67, 68}},
    {{10098}, {65}},
    {{10099}, {62}},
};
// clang-format on

// One model looked up: its planned codes in order, or nothing when it has no plan.
struct LookedUp {
    bool found = false;
    Codes codes;
};

LookedUp LookUp(int32_t model, bool secondBoardPresent) {
    PlannedBoards plan;
    // Left over from an earlier look-up: a plan starts empty.
    plan.Add(99);
    plan.Add(98);
    LookedUp out;
    out.found = LookUpPlan(model, secondBoardPresent, &plan);
    if (out.found) {
        out.codes.assign(plan.codes.begin(),
                         plan.codes.begin() + static_cast<std::ptrdiff_t>(plan.count));
    }
    return out;
}

std::string Describe(int32_t model, bool second) {
    return "model " + std::to_string(model) + (second ? " with" : " without") + " a second board";
}

TEST(PackagePlan, EveryModelOfTheTableGetsItsBoardsAndTheSecondBoardOnlyWhenOneAnswers) {
    for (const PlanRow& row : kTable) {
        for (int32_t model : row.models) {
            for (bool second : {false, true}) {
                Codes expected = row.stored;
                if (second && row.second != 0) {
                    expected.push_back(row.second);
                }
                const LookedUp got = LookUp(model, second);
                EXPECT_TRUE(got.found) << Describe(model, second);
                EXPECT_EQ(got.codes, expected) << Describe(model, second);
            }
        }
    }
}

TEST(PackagePlan, EveryOtherModelHasNoPlan) {
    Codes known;
    for (const PlanRow& row : kTable) {
        known.insert(known.end(), row.models.begin(), row.models.end());
    }
    // Every number that detection can give (mounts below 10000, accessories from 10000 on; among
    // them the accepted models 26 to 29, 40, 41, 43, 44, 70 to 72 and 120 to 122, and 0 for none
    // detected), a little past the end, -1 (no model at all) and the extremes.
    Codes others = {std::numeric_limits<int32_t>::min(), -1, std::numeric_limits<int32_t>::max()};
    for (int32_t model = 0; model <= 10200; ++model) {
        if (std::find(known.begin(), known.end(), model) == known.end()) {
            others.push_back(model);
        }
    }
    for (int32_t model : others) {
        for (bool second : {false, true}) {
            EXPECT_FALSE(LookUp(model, second).found) << Describe(model, second);
        }
    }
}

}  // namespace
}  // namespace corvane
