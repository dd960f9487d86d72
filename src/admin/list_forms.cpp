// The list in the forms the sysop takes it away in: JSON, plain text and a
// web page drawn in the door's colours, each written as the entries come.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "admin/admin.h"
#include "admin/plain_runs.h"

namespace wb::admin {

namespace {

// The PC's sixteen colours as a VGA card shows them.
constexpr const char* kPcColors[16] = {"#000000", "#0000aa", "#00aa00", "#00aaaa",
                                       "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
                                       "#555555", "#5555ff", "#55ff55", "#55ffff",
                                       "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};

// Which code page 437 bytes cannot go onto the page as they are: all but
// printable ASCII, and the five that mean something in HTML.
struct CareTable {
    bool care[256] = {};
};

constexpr CareTable makeCareTable() {
    CareTable table;
    for (int c = 0; c < 256; ++c) table.care[c] = c < 0x20 || c >= 0x7F;
    for (unsigned char c : {'&', '<', '>', '"', '\''}) table.care[c] = true;
    return table;
}

constexpr CareTable kCare = makeCareTable();

// Appends text for HTML: code page 437 as Unicode, the five characters
// that mean something in HTML as their references; `upper`: its letters
// a to z in upper case.
void appendEscaped(std::string& out, std::string_view cp437, bool upper = false) {
    const auto appendPlain = [&out, upper](std::string_view plain) {
        const size_t from = out.size();
        out.append(plain);
        if (!upper) return;
        for (size_t i = from; i < out.size(); ++i) {
            if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 'a' + 'A');
        }
    };
    size_t from = 0;
    for (size_t at = 0; at < cp437.size(); ++at) {
        const char c = cp437[at];
        if (!kCare.care[static_cast<unsigned char>(c)]) continue;
        appendPlain(cp437.substr(from, at - from));
        from = at + 1;
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: appendUtf8(out, LocalConsole::glyph(static_cast<unsigned char>(c)));
        }
    }
    appendPlain(cp437.substr(from));
}

std::string escaped(std::string_view cp437) {
    std::string out;
    appendEscaped(out, cp437);
    return out;
}

std::string colorOf(const BookLook& look, int setting) {
    const int pc = look.colors[static_cast<size_t>(setting - 1)];
    return kPcColors[pc & 15];
}

struct Rgb {
    int r, g, b;
};

Rgb rgbOf(std::string_view hex) {
    const auto channel = [&](size_t at) { return std::stoi(std::string(hex.substr(at, 2)), nullptr, 16); };
    return {channel(1), channel(3), channel(5)};
}

// Relative luminance as WCAG defines it, from 0 (black) to 1 (white).
double luminanceOf(Rgb c) {
    const auto linear = [](int channel) {
        const double v = channel / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

// The page's background: the door's black.
constexpr Rgb kPageBlack = {0, 0, 0};
// What WCAG AA asks of body text against its background.
constexpr double kReadableContrast = 4.5;

double contrastOnPage(Rgb c) {
    return (luminanceOf(c) + 0.05) / (luminanceOf(kPageBlack) + 0.05);
}

// A colour setting as text on the page: the PC colour itself where it
// stands out from the black enough, else that colour mixed toward white
// only as far as it takes, so its hue stays the door's.
std::string textColorOf(const BookLook& look, int setting) {
    const Rgb pc = rgbOf(colorOf(look, setting));
    Rgb mixed = pc;
    for (int step = 0; step <= 255 && contrastOnPage(mixed) < kReadableContrast; ++step) {
        const auto toward = [&](int channel) { return channel + ((255 - channel) * step + 127) / 255; };
        mixed = {toward(pc.r), toward(pc.g), toward(pc.b)};
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", mixed.r, mixed.g, mixed.b);
    return hex;
}

std::string span(int setting, std::string_view cp437) {
    return "<span class=\"c" + std::to_string(setting) + "\">" + escaped(cp437) + "</span>";
}

// The JSON library's text of a value, in its indented form, each line
// but the first indented `depth` levels more, as it stands inside the
// whole object.
std::string jsonText(const nlohmann::json& value, int depth) {
    const std::string text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    const std::string indent(static_cast<size_t>(2 * depth), ' ');
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '\n') out += indent;
    }
    return out;
}

// Room for a decimal number of 64 bits, in whole words.
constexpr size_t kNumberRoom = 24;

// The numbers of one column, entry after entry, in decimal: a number one
// or two past the last is a step of its last digit (and of the nines
// before it) in the word that holds it, and the digits are kept and copied
// a word at a time, so that no copy waits for a byte just stored.
class Decimal {
public:
    // Writes the number, with blanks before it to at least `width`
    // characters, at `to` (room for width and kNumberRoom bytes); the end.
    char* put(char* to, int64_t number, size_t width) {
        if (value_ >= 0 && number > value_ && number - value_ <= 2) {
            for (int64_t i = value_; i < number; ++i) {
                if (!step()) set(i + 1);
            }
        } else if (number != value_ || value_ < 0) {
            set(number);
        }
        value_ = number;
        if (size_ < width) {
            std::memset(to, ' ', width - size_);
            to += width - size_;
        }
        // All the words, whatever the number's length: copies of a known size.
        for (size_t i = 0; i < kWords; ++i) std::memcpy(to + 8 * i, &words_[i], 8);
        return to + size_;
    }

private:
    static constexpr size_t kWords = kNumberRoom / 8;

    void set(int64_t number) {
        char digits[kNumberRoom] = {};
        size_ = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, number).ptr - digits);
        std::memcpy(words_, digits, sizeof digits);
    }
    // The next number up within the word of the last digit; false where
    // the carry leaves that word.
    bool step() {
        const size_t last = size_ - 1;
        uint64_t word = words_[last / 8];
        for (auto at = static_cast<int>(last % 8); at >= 0; --at) {
            const unsigned shift = 8 * static_cast<unsigned>(at);
            if (((word >> shift) & 0xFF) != '9') {
                words_[last / 8] = word + (uint64_t{1} << shift);
                return true;
            }
            word = (word & ~(uint64_t{0xFF} << shift)) | (uint64_t{'0'} << shift);
        }
        return false;
    }

    uint64_t words_[kWords] = {};
    size_t size_ = 0;
    int64_t value_ = -1;  // none yet
};

// TextOut::put, with its plain ASCII copied here.
char* putText(const TextOut& text, char* to, std::string_view cp437) {
    const size_t plain = copyPrintableRun(to, cp437);
    if (plain == cp437.size()) return to + plain;
    return text.put(to + plain, cp437.substr(plain));
}

char* putBytes(char* to, std::string_view bytes) {
    std::memcpy(to, bytes.data(), bytes.size());
    return to + bytes.size();
}

// The bytes a JSON string holds as they are: printable ASCII but the
// quote and the backslash.
struct JsonPlainBytes {
    static bool byte(char c) { return printableByte(c) && c != '"' && c != '\\'; }
    static bool word(uint64_t word) {
        return allPrintableAscii(word) && !holdsByte(word, '"') && !holdsByte(word, '\\');
    }
#if defined(__SSE2__)
    static __m128i lanes(__m128i bytes) {
        return lanesWithout(lanesWithout(printableLanes(bytes), bytes, '"'), bytes, '\\');
    }
#endif
};

// What a JSON string takes at most for a byte of its code page 437 text:
// its UTF-8.
constexpr size_t kJsonRoomPerByte = TextOut::kRoomPerByte;

// Writes a code page 437 text as a JSON string, in UTF-8, at `to` (room
// for two quotes and kJsonRoomPerByte bytes a byte of it); the end, with
// room for roomAfter bytes after it. The library escapes it; a text with
// no quote, backslash or NUL, which is all of them but a few, needs none
// (NUL is the one control character the UTF-8 form keeps), and goes over
// as the library would write it.
char* putJsonString(Output& out, char* to, std::string_view cp437, size_t roomAfter) {
    *to++ = '"';
    const size_t plain = copyPlainRun<JsonPlainBytes>(to, cp437);
    if (plain == cp437.size()) {
        to[plain] = '"';
        return to + plain + 1;
    }
    const std::string_view rest = cp437.substr(plain);
    // Quote, backslash and NUL are the same bytes in both character sets,
    // and UTF-8 writes no other character with them.
    if (rest.find('"') == std::string_view::npos && rest.find('\\') == std::string_view::npos &&
        rest.find('\0') == std::string_view::npos) {
        to = TextOut(true).put(to + plain, rest);
        *to++ = '"';
        return to;
    }
    out.used(to - 1);
    out(jsonText(jsonStringOf(cp437), 0));
    return out.room(roomAfter);
}

// The notices of filled requests a pass meets after the end marker, when
// they are asked for; they are few, and come after every entry.
struct FilledCollector {
    explicit FilledCollector(bool asked) : wanted(asked) {}
    void take(const RequestRecord& record) {
        if (!wanted || record.part != RequestPart::AfterEnd) return;
        if (reader.take(record.text).line == FilledNoticeReader::Line::Notice) {
            notices.push_back(reader.notice());
        }
    }
    bool wanted;
    FilledNoticeReader reader;
    std::vector<FilledNotice> notices;
};

// Whole-list figures gathered on a pass.
struct Tally {
    int64_t entries = 0;
    int64_t shown = 0;
    ListVersion version;
};

// The line ends of a run of whole lines, 64 bytes looked at in one go.
class LineEnds {
public:
    explicit LineEnds(std::string_view bytes) : bytes_(bytes) { load(0); }
    // Where the next line end stands; the run must hold one.
    size_t next() {
        while (bits_ == 0) load(base_ + 64);
        const size_t at = base_ + static_cast<size_t>(__builtin_ctzll(bits_));
        bits_ &= bits_ - 1;
        return at;
    }

private:
    void load(size_t from) {
        base_ = from;
        if (from + 64 <= bytes_.size()) {
            bits_ = lineEndsIn(bytes_.data() + from);
            return;
        }
        bits_ = 0;
        for (size_t at = from; at < bytes_.size(); ++at) {
            bits_ |= static_cast<uint64_t>(bytes_[at] == '\n') << (at - from);
        }
    }

    std::string_view bytes_;
    size_t base_ = 0;
    uint64_t bits_ = 0;
};

// The owner of an owner line as shownOwner gives it.
std::string_view ownerOfLine(std::string_view line) {
    const std::string_view trimmed = trimmedOfBlanks(line);
    return trimmed.size() >= 2 ? trimmed.substr(1, trimmed.size() - 2) : trimmed;
}

// Each entry of a run the reader passed over as one record: every line of
// it ends in CR LF, an owner line and its request line after another.
template <class Take>
void forEachEntryIn(const RequestRecord& run, Take& take) {
    const std::string_view bytes = run.bytes;
    LineEnds ends(bytes);
    size_t start = 0;
    for (int64_t k = 0; k < run.entries; ++k) {
        const size_t ownerEnd = ends.next();
        const size_t requestEnd = ends.next();
        take(ListEntry{run.entry + k, ownerOfLine(bytes.substr(start, ownerEnd - 1 - start)),
                       bytes.substr(ownerEnd + 1, requestEnd - ownerEnd - 2), run.line + 2 * k});
        start = requestEnd + 1;
    }
}

// Every record of the list in order: each entry to takeEntry (those of a
// run the reader passes over too, taken apart here), every other record
// to takeOther.
template <class TakeEntry, class TakeOther>
void forEachRecord(ListReader& list, TakeEntry&& takeEntry, TakeOther&& takeOther) {
    RequestRecord record;
    while (list.nextRun(record)) {
        if (record.part == RequestPart::OtherEntries) {
            forEachEntryIn(record, takeEntry);
        } else if (record.part == RequestPart::Entry) {
            takeEntry(entryOf(record));
        } else {
            takeOther(record);
        }
    }
}

}  // namespace

void writeListJson(ListReader& list, Output& out, const EntryFilter& shown, bool withFilled) {
    nlohmann::json notice = nlohmann::json::array();
    ListVersion version;
    FilledCollector filled(withFilled);
    bool first = true;
    Decimal lines;
    Decimal numbers;
    out("{\n  \"entries\": [");
    const auto entry = [&](const ListEntry& e) {
        version.add(e.owner, e.request);
        if (!shown.shows(e.owner)) return;
        // The object as the library prints it indented (its keys in order),
        // written in place.
        const size_t room = 128 + 2 * kNumberRoom + kJsonRoomPerByte * (e.owner.size() + e.request.size());
        char* to = out.room(room);
        to = putBytes(to, first ? std::string_view("\n    {\n      \"line\": ")
                                : std::string_view(",\n    {\n      \"line\": "));
        to = lines.put(to, e.line, 0);
        to = putBytes(to, ",\n      \"number\": ");
        to = numbers.put(to, e.number, 0);
        to = putBytes(to, ",\n      \"owner\": ");
        to = putJsonString(out, to, e.owner, room);
        to = putBytes(to, ",\n      \"request\": ");
        to = putJsonString(out, to, e.request, room);
        to = putBytes(to, "\n    }");
        out.used(to);
        first = false;
    };
    forEachRecord(list, entry, [&](const RequestRecord& record) {
        filled.take(record);
        if (record.part == RequestPart::SysopLine) notice.push_back(jsonStringOf(noticeLineOf(record)));
    });
    out(first ? "]" : "\n  ]");
    out(",\n  \"file\": " + jsonText(list.path(), 1));
    if (withFilled) {
        out(",\n  \"filled\": [");
        for (size_t i = 0; i < filled.notices.size(); ++i) {
            out((i == 0 ? "\n    " : ",\n    ") + filledJson(filled.notices[i]));
        }
        out(filled.notices.empty() ? "]" : "\n  ]");
    }
    out(",\n  \"notice\": " + jsonText(notice, 1));
    out(",\n  \"version\": " + jsonText(version.text(), 1) + "\n}\n");
}

void writeListText(ListReader& list, Output& out, const TextOut& text, const EntryFilter& shown,
                   bool part, bool withFilled) {
    // The owners' column is as wide as the widest owner shown: known only
    // once every entry has been seen, on a pass that looks at owners alone.
    size_t ownerWidth = 5;
    forEachRecord(
        list,
        [&](const ListEntry& e) {
            if (shown.shows(e.owner)) ownerWidth = std::max(ownerWidth, e.owner.size() + 2);
        },
        [](const RequestRecord&) {});
    list.rewind();
    Tally tally;
    bool inNotice = false;
    Decimal numbers;
    FilledCollector filled(withFilled);
    const auto entry = [&](const ListEntry& e) {
        if (inNotice) out("\n");
        inNotice = false;
        ++tally.entries;
        tally.version.add(e.owner, e.request);
        if (!shown.shows(e.owner)) return;
        ++tally.shown;
        // "%4lld  [%s]" and the rest written in place, without printf's
        // cost per line.
        const size_t pad = ownerWidth - e.owner.size() - 2;
        char* to = out.room(kNumberRoom + 7 + pad + TextOut::kRoomPerByte * (e.owner.size() + e.request.size()));
        to = numbers.put(to, e.number, 4);
        to = putBytes(to, "  [");
        to = putText(text, to, e.owner);
        *to++ = ']';
        std::memset(to, ' ', pad);
        to = putBytes(to + pad, "  ");
        to = putText(text, to, e.request);
        *to++ = '\n';
        out.used(to);
    };
    forEachRecord(list, entry, [&](const RequestRecord& record) {
        filled.take(record);
        if (record.part != RequestPart::SysopLine) return;
        if (!inNotice) out("Notice:\n");
        inNotice = true;
        out("  " + text(noticeLineOf(record)) + "\n");
    });
    if (inNotice) out("\n");
    if (tally.shown == 0) out("No requests.\n");
    const std::string count = part ? std::to_string(tally.shown) + " of " + std::to_string(tally.entries)
                                   : std::to_string(tally.entries);
    const int64_t counted = part ? tally.shown : tally.entries;
    out("\n" + count + (counted == 1 && !part ? " request" : " requests") + "; version " +
        tally.version.text() + "\n");
    if (!withFilled) return;
    out("\nFilled, waiting for their owners:\n");
    for (const FilledNotice& notice : filled.notices) out(filledText(notice, text));
    out(std::to_string(filled.notices.size()) + " notice(s) waiting\n");
}

namespace {

std::string htmlHead(const BookLook& look) {
    std::string css =
        "body{background:#000000;color:#aaaaaa;margin:16px;"
        "font-family:'DejaVu Sans Mono','Liberation Mono',monospace;font-size:16px}\n"
        "main{max-width:80ch}\n"
        "#title{border:6px double " + colorOf(look, 5) + ";padding:6px 12px;display:flex;"
        "justify-content:space-between;gap:2ch;flex-wrap:wrap}\n"
        "#notice{border:6px solid " + colorOf(look, 1) + ";margin:16px 0;padding:0 12px 8px}\n"
        "#notice h2{font-size:inherit;margin:0 -12px 8px;padding:6px 12px;border-bottom:6px solid " +
        colorOf(look, 1) + "}\n"
        "#notice p{margin:0;white-space:pre-wrap;overflow-wrap:anywhere}\n"
        "#note{margin:16px 0}\n"
        "#entries{list-style:none;padding:0;margin:0}\n"
        "#entries li{display:flex;gap:2ch;padding:2px 0}\n"
        "#entries .request{flex:1;white-space:pre-wrap;overflow-wrap:anywhere}\n"
        "#entries .owner{white-space:pre}\n"
        "#count{margin-top:16px}\n"
        "#made{margin-top:16px}\n";
    for (int n = 1; n <= 14; ++n) {
        css += ".c" + std::to_string(n) + "{color:" + textColorOf(look, n) + "}\n";
    }

    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    page += "<title>" + escaped(look.bbsProgramName.empty() ? look.title
                                                            : look.bbsProgramName + " - " + look.title) +
            "</title>\n";
    page += "<style>\n" + css + "</style>\n</head>\n<body>\n<main>\n";
    return page;
}

std::string htmlTop(const BookLook& look, const std::vector<std::string>& notice) {
    std::string page;
    page += "<header id=\"title\">" + span(7, look.title);
    if (!look.bbsProgramName.empty()) page += span(6, look.bbsProgramName.substr(0, 30));
    page += span(7, trimBlanks(look.titleLine.substr(std::min(look.titleLine.size(), look.title.size())))) +
            "</header>\n";
    if (!notice.empty()) {
        page += "<section id=\"notice\">\n<h2>" + span(3, "\xFE") + " " + span(4, "DOUBLE CREDIT") +
                " " + span(3, "\xFE") + "</h2>\n";
        for (const std::string& line : notice) page += "<p class=\"c2\">" + escaped(line) + "</p>\n";
        page += "</section>\n";
    }
    page += "<p id=\"note\">";
    for (const NotePiece& piece : look.noteLine) page += span(piece.colorEntry, piece.text);
    page += "</p>\n<ul id=\"entries\">\n";
    return page;
}

// The notices of filled requests, each request with its owner, the day it
// was filled and the note, as the door shows them to their owners.
std::string htmlFilled(const std::vector<FilledNotice>& notices) {
    std::string part = "<section id=\"filled\">\n<h2>" + span(4, "Filled Requests") +
                       "</h2>\n<ul>\n";
    for (const FilledNotice& n : notices) {
        part += "<li>" + span(10, "\xFE") + " <span class=\"c11\">" + escaped(n.request) +
                "</span> " + span(12, "[") + span(13, n.date) + span(12, "]") + " " +
                span(12, "[") + span(13, upperCase(filledOwner(n))) + span(12, "]");
        if (!n.note.empty()) part += "<br>" + span(2, n.note);
        part += "</li>\n";
    }
    return part + "</ul>\n</section>\n";
}

// The bytes a page holds as they are: printable ASCII but the five that
// mean something in HTML.
struct HtmlPlainBytes {
    static bool byte(char c) { return !kCare.care[static_cast<unsigned char>(c)]; }
    static bool word(uint64_t word) {
        return allPrintableAscii(word) && !holdsByte(word, '&') && !holdsByte(word, '<') &&
               !holdsByte(word, '>') && !holdsByte(word, '"') && !holdsByte(word, '\'');
    }
#if defined(__SSE2__)
    static __m128i lanes(__m128i bytes) {
        __m128i lanes = printableLanes(bytes);
        for (const char c : {'&', '<', '>', '"', '\''}) lanes = lanesWithout(lanes, bytes, c);
        return lanes;
    }
#endif
};

// The most a byte of code page 437 takes on the page: "&quot;".
constexpr size_t kHtmlRoomPerByte = 6;

// A text as appendEscaped writes it, at `to` (room for kHtmlRoomPerByte
// bytes a byte of it); the end. What is not plain goes through `scratch`.
char* putEscaped(char* to, std::string_view cp437, bool upper, std::string& scratch) {
    const size_t plain = copyPlainRun<HtmlPlainBytes>(to, cp437);
    if (upper) {
        for (size_t i = 0; i < plain; ++i) {
            if (to[i] >= 'a' && to[i] <= 'z') to[i] = static_cast<char>(to[i] - 'a' + 'A');
        }
    }
    to += plain;
    if (plain == cp437.size()) return to;
    scratch.clear();
    appendEscaped(scratch, cp437.substr(plain), upper);
    return putBytes(to, scratch);
}

// One entry of the page's list; `mark` the page's text of what stands
// before each request.
void putHtmlEntry(Output& out, const ListEntry& e, std::string_view mark, std::string& scratch) {
    constexpr std::string_view kMiddle =
        "</span><span class=\"owner\"><span class=\"c12\">[</span><span class=\"c13\">";
    constexpr std::string_view kEnd = "</span><span class=\"c12\">]</span></span></li>\n";
    char* to = out.room(mark.size() + kMiddle.size() + kEnd.size() +
                        kHtmlRoomPerByte * (e.request.size() + e.owner.size()));
    to = putBytes(to, mark);
    to = putEscaped(to, e.request, false, scratch);
    to = putBytes(to, kMiddle);
    to = putEscaped(to, e.owner, true, scratch);
    out.used(putBytes(to, kEnd));
}

// When the page was made, by the door's clock, in the door's own date form.
std::string madeLine(Clock& clock) {
    const std::string date = clock.dateText();  // mm-dd-yyyy
    const std::string time = clock.timeText();  // hh:mm:ss
    const std::string iso = date.substr(6, 4) + "-" + date.substr(0, 2) + "-" + date.substr(3, 2) + "T" + time;
    return "<p id=\"made\">This page was made on <time datetime=\"" + iso + "\">" + date + " at " +
           time + "</time>.</p>\n";
}

}  // namespace

void writeListHtml(ListReader& list, Output& out, const BookLook& look, Clock& clock,
                   bool withFilled) {
    out(htmlHead(look));
    // The notice comes before every entry in the file, and before the
    // entries on the page.
    const std::string mark = "<li><span class=\"c10\">" + escaped("\xFE") +
                             "</span><span class=\"request c11\">";
    std::string scratch;
    std::vector<std::string> notice;
    bool top = false;
    int64_t entries = 0;
    FilledCollector filled(withFilled);
    forEachRecord(
        list,
        [&](const ListEntry& e) {
            if (!top) out(htmlTop(look, notice));
            top = true;
            ++entries;
            putHtmlEntry(out, e, mark, scratch);
        },
        [&](const RequestRecord& record) {
            filled.take(record);
            if (record.part == RequestPart::SysopLine) notice.push_back(noticeLineOf(record));
        });
    if (!top) out(htmlTop(look, notice));
    out("</ul>\n<p id=\"count\">" + span(8, std::to_string(entries) + " Requests On This List") +
        "</p>\n");
    if (withFilled) out(htmlFilled(filled.notices));
    out(madeLine(clock) + "</main>\n</body>\n</html>\n");
}

}  // namespace wb::admin
