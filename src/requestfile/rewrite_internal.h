// The rewrites' walks over a reader, for the file rewrites and for the
// same rewrites of lines held in memory.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "requestfile/requestfile.h"

namespace wb::rewrite {

// The text without the blanks (spaces) at either end.
std::string_view blanksTrimmed(std::string_view text);

// What goes to the new version: kept records as spans of the old file,
// and lines of the rewrite's own.
class Copier {
public:
    explicit Copier(TextWriter& out) : out_(out) {}
    void keep(const RequestRecord& record);
    // The record is left out: what was gathered before it goes out.
    void drop() { flush(); }
    void put(std::string_view line);
    void putBytes(std::string_view bytes);
    void flush();

private:
    TextWriter& out_;
    std::string_view pending_;
};

RewriteOutcome appendWalk(RequestFileReader& in, Copier& out, std::string_view ownerTag,
                          std::string_view request, double limit, int64_t& ownerEntries);
// removedRequests, when given, gets the request of each entry removed.
RewriteOutcome removeAllWalk(RequestFileReader& in, Copier& out, std::string_view ownerTag,
                             int64_t& removed,
                             std::vector<std::string>* removedRequests = nullptr);
RewriteOutcome removeOneWalk(RequestFileReader& in, Copier& out, std::string_view ownerTag,
                             std::string_view request, int sameTextBefore);
RewriteOutcome removeEntriesWalk(RequestFileReader& in, Copier& out,
                                 const std::vector<ChosenEntry>& chosen,
                                 std::optional<std::string_view> unchangedSince);
// unchangedLines, when given, is set to whether the section's lines,
// trimmed, were already `lines`.
RewriteOutcome sysopSectionWalk(RequestFileReader& in, Copier& out,
                                const std::vector<std::string>& lines,
                                std::optional<std::string_view> unchangedSince,
                                bool* unchangedLines = nullptr, int64_t* seenLines = nullptr);
// The sysop's removals: `chosen` says for each entry whether it goes;
// the version of the whole list is worked out on the way, and of its
// first `count` entries when count >= 0. With a newOwnerLine the chosen
// entries stay, under that owner line.
struct RemovalPass {
    const std::function<bool(const RequestRecord&)>& chosen;
    int64_t count = -1;
    std::string_view newOwnerLine;
    std::string firstVersion;  // of the first `count` entries
    bool endsAfterOwner = false;
    SysopRemoval result;
};
void sysopRemovalWalk(RequestFileReader& in, Copier& out, RemovalPass& pass);

}  // namespace wb::rewrite
