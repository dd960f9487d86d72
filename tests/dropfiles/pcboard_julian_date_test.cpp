// PCBoard's day numbers, checked against values worked out by hand from the
// rule: n = Y x 36525, one less in January and February when n is a
// multiple of 100, then (n - 69397500) / 100 dropping the fraction, plus
// the day and the days before the month.
#include <gtest/gtest.h>

#include <cstdint>

#include "dropfiles/dropfiles.h"
#include "dropfiles/pcboard_internal.h"

namespace wb {
namespace {

TEST(PcbJulianDate, DatesWorkedOutByHand) {
    struct Case {
        int year, month, day;
        int expected;  // the 16 bits read as unsigned
    };
    const Case cases[] = {
        // 69397500 - 1 = 69397499; -1 / 100 = 0; + 1.
        {1900, 1, 1, 1},
        // 73050000 - 1 = 73049999; 3652499 / 100 = 36524; + 1.
        {2000, 1, 1, 36525},
        // 73013475; 3615975 / 100 = 36159; + 31 + 334.
        {1999, 12, 31, 36524},
        // 72903900 - 1; 3506399 / 100 = 35063; + 28 + 31.
        {1996, 2, 28, 35122},
        // the same + 29 + 31.
        {1996, 2, 29, 35123},
        // 72903900; 3506400 / 100 = 35064; + 1 + 59.
        {1996, 3, 1, 35124},
        // 72830850; 3433350 / 100 = 34333; + 17 + 59.
        {1994, 3, 17, 34409},
        // a month outside 1..12 adds nothing: 34333 + 17.
        {1994, 13, 17, 34350},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << test.year << "-" << test.month << "-" << test.day);
        EXPECT_EQ(static_cast<uint16_t>(pcbJulianDate(test.year, test.month, test.day)),
                  test.expected);
    }
}

TEST(PcbJulianDate, ExpiryDatesAreAlways19YY) {
    struct Case {
        const char* yymmdd;
        int expected;
    };
    const Case cases[] = {
        {"000101", 1},                                        // 1 January 1900, not 2000
        {"991231", 36524},                                    // one below 1 January 2000
        {"960229", 35123}, {"960301", 35124}, {"      ", 0},  // no expiry date
        {"", 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.yymmdd);
        EXPECT_EQ(static_cast<uint16_t>(pcb::dayNumberOfYymmdd(test.yymmdd)), test.expected);
    }
}

}  // namespace
}  // namespace wb
