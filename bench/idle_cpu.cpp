// Measures what a caller who sits at a prompt costs: the CPU time the door
// uses while it waits at the first question, per minute of waiting.
//   bench_idle_cpu [seconds]   (default 10)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace {

std::string dosLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += line + "\r\n";
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace wb::e2e;
    // Text that is no number gives 0 from atoi, and zero or less is raised to 1, so the per-minute
    // division below never divides by zero.
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    NodeDir node;
    node.write("door.cfg",
               dosLines({"DOOR.SYS", "Bench BBS", "Sam", "Sysop", "7", "15", "8", "4", "8", "7",
                         "15", "7", "15", "4", "7", "4", "8", "15", "0", "3", "one", "two",
                         "three"}));
    std::vector<std::string> drop(52);
    drop[0] = "COM1:";
    drop[1] = "38400";
    drop[9] = "JOHN SMITH";
    drop[18] = "60";
    drop[19] = "GR";
    node.write("DOOR.SYS", dosLines(drop));
    node.write("WishBrd.Lst", dosLines({"[MARY]", "Nodelist", "[END]"}));

    DoorOptions options;
    options.args = {"door.cfg"};
    DoorRun run(node, options);
    if (!run.waitFor("[N/y]")) {
        std::fprintf(stderr, "the door never reached its first question\n%s",
                     run.diagnostics().c_str());
        return 1;
    }
    // The first reading is taken once the question is on screen, so the CPU time of start-up and
    // listing stays out of the difference.
    const int64_t before = run.cpuTimeMs();
    run.pumpFor(seconds * 1000);
    const int64_t used = run.cpuTimeMs() - before;
    // Scaled to a minute: 5 ms used in 10 s prints as 30.0 ms per minute.
    std::printf("idle at the first question: %lld ms CPU in %d s (%.1f ms per minute)\n",
                static_cast<long long>(used), seconds, used * 60.0 / seconds);
    run.hangUp();
    run.waitExit(5000);
    return 0;
}
