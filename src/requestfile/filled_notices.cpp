// The notices of filled requests after the end marker: their one reader,
// their lines, and the walk every rewrite of them shares.
#include "requestfile/requestfile.h"

#include <algorithm>
#include <map>
#include <utility>

#include "requestfile/rewrite_internal.h"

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

std::string noticeProblem(const FilledNotice& notice) {
    const std::array<std::string, 4> lines = noticeLines(notice);
    for (const std::string& line : lines) {
        if (line.find_first_of("\r\n") != std::string::npos) return "a line holds a line end";
    }
    if (!looksLikeOwnerLine(notice.ownerLine)) {
        return "the owner line \"" + notice.ownerLine + "\" is not of the form [NAME]";
    }
    for (const std::string& line : {notice.ownerLine, notice.request, notice.note}) {
        if (opensNotice(line)) return "\"" + line + "\" reads as the first line of a notice";
    }
    if (notice.note.size() > kNoteWidth) {
        return "the note is " + std::to_string(notice.note.size()) + " characters; at most " +
               std::to_string(kNoteWidth) + " fit on the caller's screen";
    }
    return {};
}

std::optional<int64_t> dayNumberOf(std::string_view date) {
    if (date.size() != 10 || date[2] != '-' || date[5] != '-') return std::nullopt;
    auto number = [&](size_t at, size_t width) -> int64_t {
        int64_t n = 0;
        for (size_t i = at; i < at + width; ++i) {
            if (date[i] < '0' || date[i] > '9') return -1;
            n = n * 10 + (date[i] - '0');
        }
        return n;
    };
    const int64_t m = number(0, 2), d = number(3, 2), y = number(6, 4);
    if (m < 1 || m > 12 || d < 1 || d > 31 || y < 0) return std::nullopt;
    // Days from the civil date (proleptic Gregorian), March-based years.
    const int64_t ys = m <= 2 ? y - 1 : y;
    const int64_t era = ys / 400;
    const int64_t yoe = ys - era * 400;
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
}

void forEachNotice(RequestFileReader& in, const std::function<void(const FilledNotice&)>& take) {
    FilledNoticeReader notices;
    RequestRecord record;
    while (in.next(record)) {
        if (record.part != RequestPart::AfterEnd) continue;
        if (notices.take(record.text).line == FilledNoticeReader::Line::Notice) {
            take(notices.notice());
        }
    }
}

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
    // The lines written so far, read as the next reading of the file will
    // read them. While it holds lines (a broken notice before, notes in
    // the file as it was), a notice taken out would leave them before the
    // lines after it, and notes could run on into a notice: such a notice
    // waits for the next line, and goes only when that line opens a notice
    // or the file ends there.
    FilledNoticeReader written;
    std::optional<FilledNotice> waiting;
    int64_t dropped = 0;
    auto put = [&](std::string_view line) {
        written.take(line);
        out.put(line);
    };
    auto putAll = [&](const auto& lines) {
        for (const auto& line : lines) put(line);
    };
    auto settle = [&](const FilledNotice& notice) {
        if (keepNotice(notice)) {
            putAll(noticeLines(notice));
        } else {
            ++dropped;
        }
    };
    RequestRecord record;
    while (in.next(record)) {
        // A held line's view lasts only until the next record: the reader
        // keeps a copy, and what turns out to be notes goes out as lines.
        const FilledNoticeReader::Taken taken = notices.take(record.text);
        if (waiting) {
            if (taken.line == FilledNoticeReader::Line::Held && opensNotice(record.text)) {
                settle(*waiting);
            } else {
                putAll(noticeLines(*waiting));
            }
            waiting.reset();
        }
        putAll(taken.released);
        switch (taken.line) {
            case FilledNoticeReader::Line::Note:
                written.take(record.text);
                out.keep(record);
                break;
            case FilledNoticeReader::Line::Held:
                out.drop();
                break;
            case FilledNoticeReader::Line::Notice:
                out.drop();
                if (written.holding()) {
                    waiting = notices.notice();
                } else {
                    settle(notices.notice());
                }
                break;
        }
    }
    if (waiting) settle(*waiting);
    putAll(notices.finish());
    return dropped;
}

}  // namespace rewrite

namespace {

// Copies the file up to its end marker as it is, then its notices as
// keepNotice chooses.
int64_t noticesChosen(RequestFileReader& in, rewrite::Copier& out, std::string_view ownerTag,
                      const std::function<bool(const FilledNotice&)>& keepNotice) {
    RequestRecord record;
    while (in.nextFor(record, ownerTag)) {
        if (record.part == RequestPart::Entry && !record.hasRequest) {
            throw RequestFileError(RequestFileError::Step::Content,
                                   requestfile::kEndsAfterOwnerLine);
        }
        out.keep(record);
        if (record.part == RequestPart::EndMarker) break;
    }
    return rewrite::afterEndWalk(in, out, keepNotice);
}

}  // namespace

std::vector<FilledNotice> dropNotices(const RequestFilePlace& place,
                                      const std::function<bool(const FilledNotice&)>& drop) {
    std::vector<FilledNotice> dropped;
    rewrite::rewriteUnderLock(place, [&](RequestFileReader& in, rewrite::Copier& out) {
        // A walk may start over (a sysop section met after entries).
        dropped.clear();
        noticesChosen(in, out, {}, [&](const FilledNotice& notice) {
            if (!drop(notice)) return true;
            dropped.push_back(notice);
            return false;
        });
        return dropped.empty() ? RewriteOutcome::Unchanged : RewriteOutcome::Written;
    });
    return dropped;
}

namespace {

bool endMarkerMissing(const RequestFileReader& in) {
    const auto& odd = in.oddShapes();
    return std::any_of(odd.begin(), odd.end(), [](const RequestOddShape& shape) {
        return shape.what == RequestOddity::MissingEndMarker;
    });
}

// The notices of the entries a fill took out, in entry order; what the
// owner lines were is kept on the way, as the removal hands out only the
// owner's name.
std::vector<FilledNotice> noticesFor(const std::vector<RemovedEntry>& removed,
                                     const std::map<int64_t, std::string>& ownerLines,
                                     std::string_view date, std::string_view note) {
    std::vector<FilledNotice> filed;
    for (const RemovedEntry& entry : removed) {
        filed.push_back({std::string(date), ownerLines.at(entry.number), entry.request,
                         std::string(note)});
        if (const std::string why = noticeProblem(filed.back()); !why.empty()) {
            throw std::invalid_argument("entry " + std::to_string(entry.number) + ": " + why);
        }
    }
    return filed;
}

}  // namespace

SysopRemoval fillNumberedEntries(const RequestFilePlace& place, const std::set<int64_t>& numbers,
                                 std::string_view expected, int64_t count, std::string_view date,
                                 std::string_view note) {
    std::map<int64_t, std::string> ownerLines;
    const std::function<bool(const RequestRecord&)> chosen = [&](const RequestRecord& entry) {
        if (!numbers.contains(entry.entry)) return false;
        ownerLines[entry.entry] = std::string(entry.text);
        return true;
    };
    rewrite::RemovalPass pass{chosen, count, {}, false, {}};
    pass.result.outcome =
        rewrite::rewriteUnderLock(place, [&](RequestFileReader& in, rewrite::Copier& out) {
            ownerLines.clear();
            rewrite::sysopRemovalWalk(in, out, pass);
            if (pass.firstVersion != expected) return RewriteOutcome::Changed;
            if (pass.endsAfterOwner) {
                throw RequestFileError(RequestFileError::Step::Content,
                                       requestfile::kEndsAfterOwnerLine);
            }
            if (pass.result.removed.empty()) return RewriteOutcome::Unchanged;
            const std::vector<FilledNotice> filed =
                noticesFor(pass.result.removed, ownerLines, date, note);
            if (endMarkerMissing(in)) out.put(requestfile::kEndMarker);
            for (const FilledNotice& notice : filed) {
                for (const std::string& line : noticeLines(notice)) out.put(line);
            }
            return RewriteOutcome::Written;
        });
    return pass.result;
}

RewriteOutcome removeShownNotices(const RequestFilePlace& place, std::string_view ownerTag,
                                  const std::vector<FilledNotice>& shown) {
    std::vector<std::array<std::string, 4>> left;
    return rewrite::rewriteUnderLock(place, [&](RequestFileReader& in, rewrite::Copier& out) {
        // A walk may start over (a sysop section met after entries).
        left.clear();
        for (const FilledNotice& notice : shown) left.push_back(noticeLines(notice));
        // The shown notices are all the owner's: a notice with the same four
        // lines has the same owner line.
        const int64_t dropped = noticesChosen(in, out, ownerTag, [&](const FilledNotice& notice) {
            const auto it = std::find(left.begin(), left.end(), noticeLines(notice));
            if (it == left.end()) return true;
            left.erase(it);
            return false;
        });
        return dropped > 0 ? RewriteOutcome::Written : RewriteOutcome::Unchanged;
    });
}

}  // namespace wb
