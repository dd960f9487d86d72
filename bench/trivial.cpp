// The yardstick of a visit's CPU figure: a C++ program that is started, uses
// the standard library's output once and ends.
#include <iostream>

int main() {
    std::cout << std::flush;
    return 0;
}
