// The list's forms take runs of entries apart themselves, where the reader
// passes over them without handing out each entry. Over lists of entries of
// every shape the format allows, in any order and across the reader's read
// blocks, the entries `list --json` prints are the ones the reader hands
// out one by one: the same lines, numbers, owners and requests.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "admin_tool.h"
#include "requestfile/requestfile.h"
#include "support/e2e.h"

namespace wb::e2e {
namespace {

// Owner lines of each shape the reader reads as an owner line, and some
// it reads otherwise; NAME is filled in.
const char* const kOwnerShapes[] = {
    "[NAME]", " [NAME]", "[NAME] ", "  [NAME]  ", "NAME", "[NAME", "NAME]", "[]", "[", "",
    " ", "[ NAME ]", "[SYSOPS]", "[ENDING]", "[e]", "[end]", "[NAME]x",
};

std::string nameOf(std::mt19937& random) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefgh0123456789.'-";
    std::string name;
    const size_t size = 1 + random() % 20;
    for (size_t i = 0; i < size; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    return name;
}

std::string ownerLineOf(std::mt19937& random) {
    std::string line = kOwnerShapes[random() % std::size(kOwnerShapes)];
    if (const size_t at = line.find("NAME"); at != std::string::npos) line.replace(at, 4, nameOf(random));
    return line;
}

std::string requestOf(std::mt19937& random) {
    switch (random() % 8) {
        case 0: return "";
        case 1: return std::string(1000 + random() % 9000, 'r');  // long: lines across read blocks
        case 2: return " " + nameOf(random) + " ";
        default: return "Request " + std::to_string(random() % 100000) + " " + nameOf(random);
    }
}

// A list of entries of random shapes, most ended by CR LF and some by LF
// alone, after a sysop section or none.
std::string randomList(unsigned seed) {
    std::mt19937 random(seed);
    std::string list = seed % 2 == 0 ? "[SYSOP]\r\nA notice\r\n" : "";
    const int entries = 500 + static_cast<int>(random() % 2500);
    for (int i = 0; i < entries; ++i) {
        const char* end = random() % 40 == 0 ? "\n" : "\r\n";
        list += ownerLineOf(random) + end + requestOf(random) + end;
    }
    return list + (seed % 3 == 0 ? "" : "[END]\r\nafter the end\r\n");
}

TEST(ListShapes, TheJsonEntriesAreTheReadersOneByOne) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::string list = randomList(seed);
        nlohmann::json expected = nlohmann::json::array();
        RequestFileReader reader(list);
        RequestRecord record;
        while (reader.next(record)) {
            if (record.part != RequestPart::Entry) continue;
            expected.push_back({{"line", record.line},
                                {"number", record.entry},
                                {"owner", std::string(shownOwner(record))},
                                {"request", std::string(record.request)}});
        }
        ASSERT_GT(expected.size(), 100u);
        NodeDir node;
        node.write("WishBrd.Lst", list);
        const ToolRun run = runAdmin({"-d", node.path(), "list", "--json"});
        ASSERT_EQ(run.status, 0) << run.both();
        const nlohmann::json printed = nlohmann::json::parse(run.out)["entries"];
        ASSERT_EQ(printed.size(), expected.size());
        for (size_t i = 0; i < printed.size(); ++i) {
            ASSERT_EQ(printed[i], expected[i]) << "entry " << i + 1;
        }
    }
}

}  // namespace
}  // namespace wb::e2e
