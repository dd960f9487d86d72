#include "dropfiles/dropfiles.h"

namespace wb {

int16_t pcbJulianDate(int year, int month, int day) {
    // Days before each month of a common year; index 0 is unused so that a
    // month outside 1..12 adds nothing.
    constexpr int32_t kDaysBefore[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    int32_t n = static_cast<int32_t>(year) * 36525;
    // A leap year's January and February count one day less.
    if (n % 100 == 0 && month < 3) {
        n -= 1;
    }
    n = (n - 69397500) / 100;
    n += day;
    if (month >= 1 && month <= 12) {
        n += kDaysBefore[month];
    }
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(n) & 0xFFFFu));
}

}  // namespace wb
