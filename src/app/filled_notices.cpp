// The notices of filled requests after the end marker: their one reader,
// their lines, and the walk every rewrite of them shares.
#include "app/filled_notices.h"

#include <algorithm>

#include "app/request_rewrite_internal.h"

namespace wb {

namespace {

std::string_view withoutBlanksAround(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// An owner line once trimmed: "[", the name and "]" (an empty name too, as
// the list takes it).
bool looksLikeOwnerLine(std::string_view line) {
    const std::string_view trimmed = withoutBlanksAround(line);
    return trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']';
}

}  // namespace

std::array<std::string, 4> noticeLines(const FilledNotice& notice) {
    return {std::string(requestfile::kFilledOpen) + notice.date + "]", notice.ownerLine,
            notice.request, notice.note};
}

bool opensNotice(std::string_view line) {
    return line.size() > requestfile::kFilledOpen.size() && line.back() == ']' &&
           line.starts_with(requestfile::kFilledOpen);
}

bool isOwnersNotice(const FilledNotice& notice, std::string_view ownerTag) {
    const std::string_view trimmed = withoutBlanksAround(notice.ownerLine);
    return trimmed.size() >= 2 && trimmed.substr(1, trimmed.size() - 2) == ownerTag;
}

FilledNoticeReader::Taken FilledNoticeReader::take(std::string_view line) {
    Taken taken;
    const bool opens = opensNotice(line);
    const bool breaks = opens || (held_.size() == 1 && !looksLikeOwnerLine(line));
    if (!held_.empty() && breaks) taken.released = std::exchange(held_, {});
    if (held_.empty()) {
        if (!opens) return taken;
        held_.emplace_back(line);
        taken.line = Line::Held;
        return taken;
    }
    if (held_.size() < 3) {
        held_.emplace_back(line);
        taken.line = Line::Held;
        return taken;
    }
    notice_.date = held_[0].substr(requestfile::kFilledOpen.size(),
                                   held_[0].size() - requestfile::kFilledOpen.size() - 1);
    notice_.ownerLine = std::move(held_[1]);
    notice_.request = std::move(held_[2]);
    notice_.note = std::string(line);
    held_.clear();
    taken.line = Line::Notice;
    return taken;
}

std::vector<std::string> FilledNoticeReader::finish() { return std::exchange(held_, {}); }

std::vector<FilledNotice> ownersNotices(RequestFileReader& in, std::string_view ownerTag) {
    std::vector<FilledNotice> found;
    FilledNoticeReader notices;
    RequestRecord record;
    // The owner's tag lets the reader pass over runs of other entries.
    while (in.nextFor(record, ownerTag)) {
        if (record.part != RequestPart::AfterEnd) continue;
        if (notices.take(record.text).line != FilledNoticeReader::Line::Notice) continue;
        if (isOwnersNotice(notices.notice(), ownerTag)) found.push_back(notices.notice());
    }
    return found;
}

namespace rewrite {

int64_t afterEndWalk(RequestFileReader& in, Copier& out,
                     const std::function<bool(const FilledNotice&)>& keepNotice) {
    FilledNoticeReader notices;
    int64_t dropped = 0;
    auto putAll = [&](const auto& lines) {
        for (const auto& line : lines) out.put(line);
    };
    RequestRecord record;
    while (in.next(record)) {
        // A held line's view lasts only until the next record: the reader
        // keeps a copy, and what turns out to be notes goes out as lines.
        const FilledNoticeReader::Taken taken = notices.take(record.text);
        putAll(taken.released);
        switch (taken.line) {
            case FilledNoticeReader::Line::Note: out.keep(record); break;
            case FilledNoticeReader::Line::Held: out.drop(); break;
            case FilledNoticeReader::Line::Notice:
                if (keepNotice(notices.notice())) {
                    putAll(noticeLines(notices.notice()));
                } else {
                    ++dropped;
                    out.drop();
                }
                break;
        }
    }
    putAll(notices.finish());
    return dropped;
}

}  // namespace rewrite

RewriteOutcome removeShownNotices(const RequestFilePlace& place, std::string_view ownerTag,
                                  const std::vector<FilledNotice>& shown) {
    std::vector<std::array<std::string, 4>> left;
    for (const FilledNotice& notice : shown) left.push_back(noticeLines(notice));
    return rewrite::rewriteUnderLock(place, [&](RequestFileReader& in, rewrite::Copier& out) {
        RequestRecord record;
        while (in.nextFor(record, ownerTag)) {
            if (record.part == RequestPart::Entry && !record.hasRequest) {
                throw RequestFileError(RequestFileError::Step::Content,
                                       "the file ends after an owner line");
            }
            out.keep(record);
            if (record.part == RequestPart::EndMarker) break;
        }
        // The shown notices are all the owner's: a notice with the same four
        // lines has the same owner line.
        const int64_t dropped = rewrite::afterEndWalk(in, out, [&](const FilledNotice& notice) {
            const auto it = std::find(left.begin(), left.end(), noticeLines(notice));
            if (it == left.end()) return true;
            left.erase(it);
            return false;
        });
        return dropped > 0 ? RewriteOutcome::Written : RewriteOutcome::Unchanged;
    });
}

}  // namespace wb
