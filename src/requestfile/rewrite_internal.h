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
// and lines of the rewrite's own. Kept records that follow one another in
// the old file are gathered into one span. A long span that stands at the
// same place within a page in both files is copied from the old file by
// the writer (file to file in the kernel where it can, sharing the blocks
// where the file system can); any other span is written from the reader's
// buffer: the kernel copies bytes that move within their page no faster.
class Copier {
public:
    explicit Copier(TextWriter& out, RecordFile* source = nullptr) : out_(out), source_(source) {}
    void keep(const RequestRecord& record);
    // The record is left out: what was gathered before it goes out.
    void drop() { flush(); }
    void put(std::string_view line);
    void putBytes(std::string_view bytes);
    void flush();
    // Before the reader reuses its buffer: a span that will be written goes
    // out from it; one that will be copied stays gathered as a range.
    void beforeRefill();

private:
    TextWriter& out_;
    RecordFile* source_;
    int64_t from_ = 0;  // the gathered span of the old file; none when from_ == to_
    int64_t to_ = 0;
    std::string_view held_;  // its bytes while they are in the reader's buffer
    bool inStep_ = false;    // it stands where it stood within a page
    int64_t written_ = 0;    // bytes given to out_ so far
};

// One read-modify-write of the request file under the lock, as every
// rewrite makes it; the walk decides what is kept and whether the new
// version goes in place (Written). The walk may be run again from the top
// (a sysop section met after entries): it starts its own tallies afresh.
RewriteOutcome rewriteUnderLock(
    const RequestFilePlace& place,
    const std::function<RewriteOutcome(RequestFileReader& in, Copier& out)>& walk);

AppendResult appendWalk(RequestFileReader& in, Copier& out, std::string_view ownerTag,
                        std::string_view request, double limit);
// The walk that drops every entry of an owner, and the requests it dropped.
struct RemoveAllResult {
    RewriteOutcome outcome;
    std::vector<std::string> removedRequests;
};
RemoveAllResult removeAllWalk(RequestFileReader& in, Copier& out, std::string_view ownerTag);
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
    std::string firstVersion;  // of the first `count` entries
    bool endsAfterOwner = false;
    SysopRemoval result;
    std::string_view newOwnerLine = {};
};
void sysopRemovalWalk(RequestFileReader& in, Copier& out, RemovalPass& pass);

// Copies what is left of the file after the end marker, record by record,
// keeping each notice only when keepNotice says so; the sysop's notes go
// over as they are. Returns how many notices were left out.
int64_t afterEndWalk(RequestFileReader& in, Copier& out,
                     const std::function<bool(const FilledNotice&)>& keepNotice);

}  // namespace wb::rewrite
