/*
 * Turns whole numbers into decimal text, with sign, padding and thousands commas built around the
 * digits.
 */
#include <string>

#include "screen/screen_internal.h"

namespace wb {

std::string trimmedNumber(long long n) { return std::to_string(n); }

std::string plainNumber(long long n) {
    std::string digits = std::to_string(n < 0 ? -n : n);
    return (n < 0 ? "-" : " ") + digits + " ";
}

std::string patternNumber(long long n, int width, bool commas) {
    std::string digits = std::to_string(n < 0 ? -n : n);
    if (commas) {
        // Goes from the right so that the positions still to come stay valid: 1234567 becomes
        // 1234,567 and then 1,234,567.
        for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
            digits.insert(static_cast<size_t>(at), 1, ',');
        }
    }
    if (n < 0) digits.insert(0, 1, '-');
    // A number wider than the field is not cut.
    if (static_cast<int>(digits.size()) < width) {
        digits.insert(0, static_cast<size_t>(width) - digits.size(), ' ');
    }
    return digits;
}

}  // namespace wb
