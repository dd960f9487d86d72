// A caller record, its drop-file context and a temporary node directory on
// the fake platform, with helpers to lay out and read drop files as lines.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "dropfiles/dropfiles.h"
#include "support/fake_platform.h"

namespace wb::test {

using Lines = std::vector<std::string>;

// The lines as a DOS text file: each ended by CR LF.
inline std::string dosText(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

class DropFileTest : public ::testing::Test {
protected:
    // Writes the drop file and points the record at it.
    void place(std::string_view name, const Lines& lines) {
        fake.writeFile(name, dosText(lines));
        caller.dropFilePath = fake.path(name);
    }
    // The RunTimeError a call throws; fails the test when it throws none.
    template <typename F>
    RunTimeError failureOf(F&& call) {
        try {
            call();
        } catch (const RunTimeError& error) {
            return error;
        }
        ADD_FAILURE() << "no run-time failure";
        return RunTimeError(0, 0);
    }

    // Line n (from 1) of the drop file as the reader kept it to write back.
    const std::string& keptLine(size_t n) const { return kept.lines.at(n - 1); }

    FakePlatform fake;
    CallerRecord caller;
    DropFileBytes kept;
    DropFiles files{fake.platform(), caller, kept};
};

}  // namespace wb::test
