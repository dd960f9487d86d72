// The commands that read the list: list, show and export.
#include <cstdio>
#include <optional>
#include <string>

#include "admin/admin.h"

namespace wb::admin {

namespace {

void writeOut(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        throw AdminFailure("cannot write to standard output");
    }
}

RequestList onlyOwner(RequestList list, const std::string& owner) {
    if (owner.empty()) return list;
    const std::string key = ownerKey(owner);
    std::erase_if(list.entries, [&](const ListEntry& e) { return upperCase(trimBlanks(e.owner)) != key; });
    return list;
}

}  // namespace

int runList(Admin& admin, const std::string& owner, bool json) {
    const ListFile file = readListFile(admin);
    const RequestList whole = requestListOf(file);
    RequestList shown = onlyOwner(whole, owner);
    if (json) {
        nlohmann::json doc = listJson(shown);
        // The version always names the whole list: numbers are the whole list's.
        doc["version"] = versionOf(whole.entries);
        writeOut(doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
        return 0;
    }
    std::string text = listText(shown, TextOut());
    if (!owner.empty()) {
        // The version line of a part names the whole list, as remove checks it.
        const size_t at = text.rfind("\n", text.size() - 2);
        text = text.substr(0, at + 1) + std::to_string(shown.entries.size()) + " of " +
               std::to_string(whole.entries.size()) + " requests; version " +
               versionOf(whole.entries) + "\n";
    }
    writeOut(text);
    return 0;
}

int runShow(Admin& admin) {
    // Read first: a list the door cannot show is reported as such, and a
    // missing one is not created by looking at it.
    readListFile(admin);
    admin.real().attachConsoleTerminal(true, false);
    if (!admin.platform().console.hasTerminal()) {
        throw AdminFailure("show draws the list in a terminal, and standard input is none");
    }
    std::optional<Ending> ended;
    try {
        ended = showListOnConsole(admin.platform(), admin.link(), admin.configPath());
    } catch (const std::runtime_error& e) {
        throw AdminFailure(e.what());
    }
    if (ended) throw AdminFailure("ended: " + ended->reason);
    return 0;
}

int runExport(Admin& admin, const std::string& format, const std::string& output) {
    const RequestList list = requestListOf(readListFile(admin));
    std::string bytes;
    if (format == "json") {
        bytes = listJson(list).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    } else if (format == "text") {
        // A file is for any reader: UTF-8 whatever the locale.
        bytes = output.empty() ? listText(list, TextOut()) : listText(list, TextOut(true));
    } else {
        BookLook look;
        try {
            look = readBookLook(admin.platform(), admin.link(), admin.configPath());
        } catch (const std::runtime_error& e) {
            throw AdminFailure(e.what());
        }
        bytes = listHtml(list, look, admin.platform().clock);
    }
    if (output.empty()) {
        writeOut(bytes);
        return 0;
    }
    writeFileAtomically(admin, admin.fromStartDir(output), bytes);
    return 0;
}

}  // namespace wb::admin
