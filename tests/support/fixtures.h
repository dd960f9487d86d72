// The files a BBS leaves in a node directory for the whole-visit tests: the
// door configuration with the request book's lines, and the DOOR.SYS of a
// remote caller. A test that needs another limit, colour, text or name says
// so through the parameters; everything else is the same in every test.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wb::e2e {

using Lines = std::vector<std::string>;

// The lines as a DOS text file: each one ends in CR LF.
inline std::string dosLines(const Lines& lines) {
    std::string out;
    for (const auto& line : lines) out += line + "\r\n";
    return out;
}

// The credit warning's three lines in the standard wording.
inline Lines standardCreditTexts() {
    return {"Do You Have The Required File Points/File Credit",
            "To Download The Request When It Is Uploaded?",
            "NOTE: Requesting Files With NO Credit/File Points WILL Get You Deleted!"};
}

// Three short credit warning lines, easy to find on a screen.
inline Lines shortCreditTexts() { return {"Credit line one", "Credit line two", "Credit note"}; }

// The request book's nineteen lines: the standard colours 1 to 14, the
// credit warning switch, the per-caller limit and the warning's three lines.
inline Lines bookLines(std::string_view creditWarning = "1", int limit = 3,
                       const Lines& creditTexts = standardCreditTexts()) {
    Lines lines = {"7", "15", "8", "4", "8", "7", "15", "7", "15", "4", "7", "4", "8", "15"};
    lines.emplace_back(creditWarning);
    lines.push_back(std::to_string(limit));
    lines.insert(lines.end(), creditTexts.begin(), creditTexts.end());
    return lines;
}

// The door core's four lines: the drop file, the BBS's name and the
// sysop's first and last names.
inline Lines coreLines(std::string_view dropFile = "DOOR.SYS",
                       std::string_view bbsName = "Test BBS") {
    return {std::string(dropFile), std::string(bbsName), "Sam", "Sysop"};
}

// A whole door.cfg: the door core's four lines, then the request book's.
inline std::string bookConfig(const Lines& book = bookLines()) {
    return dosLines(coreLines()) + dosLines(book);
}

// A remote caller's DOOR.SYS (52 lines): COM1 at 38400 8N1, colour
// graphics, 60 minutes left, 24 lines on the screen, on at 12:00. An empty
// city leaves that line blank.
inline Lines remoteDoorSysLines(const std::string& userName = "JOHN SMITH",
                                const std::string& city = "Springfield") {
    Lines l(52);
    l[0] = "COM1:";
    l[1] = "38400";
    l[2] = "8";
    l[3] = "1";
    l[4] = "38400";
    l[5] = "Y";
    l[6] = "N";
    l[7] = "N";
    l[8] = "N";
    l[9] = userName;
    l[10] = city;
    l[14] = "100";
    l[15] = "12";
    l[16] = "12/20/26";
    l[17] = "3600";
    l[18] = "60";
    l[19] = "GR";
    l[20] = "24";
    l[43] = "12:00";
    return l;
}

inline std::string remoteDoorSys(const std::string& userName = "JOHN SMITH",
                                 const std::string& city = "Springfield") {
    return dosLines(remoteDoorSysLines(userName, city));
}

}  // namespace wb::e2e
