// Micro-benchmarks of the pieces every visit runs through, each with the
// bytes it handles per second: the positioned colour print, the colour-code
// renderer, the console device, one drop-file read and the request file's
// reader over a long list.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dropfiles/dropfiles.h"
#include "requestfile/requestfile.h"
#include "screen/screen.h"
#include "support/fake_link.h"
#include "support/fake_platform.h"

namespace {

using namespace wb;
using wb::test::FakeLink;
using wb::test::FakePlatform;

// An ANSI caller on an open link with the sysop's local display on, as in
// a remote call.
struct RemoteScreen {
    RemoteScreen() {
        caller.localMode = false;
        caller.localDisplay = true;
        caller.ansiEnabled = true;
        caller.graphicsPreferred = true;
        link.serialOpen({.port = 1});
    }
    FakePlatform fake;
    FakeLink link{fake.clock};
    CallerRecord caller;
    ScreenState state;
    Screen screen{fake.platform(), link, caller, state};
};

// One row of the list view: a coloured request at a position.
void printAtListRow(benchmark::State& st) {
    RemoteScreen r;
    const std::string request = "Request 0000123: the nodelist of zone 2";
    int64_t bytes = 0;
    int row = 6;
    for (auto _ : st) {
        printAt(r.screen, std::string_view(request), {.foreground = 11}, {.row = row, .col = 5});
        row = row == 20 ? 6 : row + 1;
        bytes += static_cast<int64_t>(r.link.sent().size());
        r.link.clearSent();
    }
    st.SetBytesProcessed(bytes);
}
BENCHMARK(printAtListRow);

// A prompt with colour codes (the remove prompt's shape), rendered only.
void renderColorCodesPrompt(benchmark::State& st) {
    RemoteScreen r;
    const std::string text = "}Which Request Do You Want To Remove} *}[1-3,}A*}ll,}N*}one]}";
    for (auto _ : st) {
        ColoredText out = renderColorCodes(r.screen, text, 8, 0, 0);
        benchmark::DoNotOptimize(out);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) *
                         static_cast<int64_t>(text.size()));
}
BENCHMARK(renderColorCodesPrompt);

// The bytes a caller got in a whole visit (list, add), through the console
// device of the sysop's page.
void consoleDeviceVisit(benchmark::State& st) {
    std::ifstream in(std::string(WISHBOARD_SOURCE_DIR) + "/tests/e2e/transcripts/list_and_add.bin",
                     std::ios::binary);
    const std::string visit(std::istreambuf_iterator<char>(in), {});
    if (visit.empty()) {
        st.SkipWithError("no visit transcript");
        return;
    }
    LocalConsole console;
    for (auto _ : st) {
        console.consoleWrite(visit);
        benchmark::DoNotOptimize(console.cells());
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) *
                         static_cast<int64_t>(visit.size()));
}
BENCHMARK(consoleDeviceVisit);

// One DOOR.SYS read from a file, as start-up does it.
void dropFileReadDoorSys(benchmark::State& st) {
    FakePlatform fake;
    std::vector<std::string> lines(52);
    lines[0] = "COM1:";
    lines[1] = lines[4] = "38400";
    lines[2] = "8";
    lines[3] = "1";
    lines[5] = "Y";
    lines[6] = lines[7] = lines[8] = "N";
    lines[9] = "JOHN SMITH";
    lines[10] = "Springfield";
    lines[14] = "100";
    lines[15] = "12";
    lines[16] = "12/20/26";
    lines[17] = "3600";
    lines[18] = "60";
    lines[19] = "GR";
    lines[20] = "24";
    lines[43] = "12:00";
    std::string bytes;
    for (const auto& line : lines) bytes += line + "\r\n";
    fake.writeFile("DOOR.SYS", bytes);
    for (auto _ : st) {
        CallerRecord caller;
        DropFileBytes pcb;
        caller.dropFilePath = fake.path("DOOR.SYS");
        DropFiles files{fake.platform(), caller, pcb};
        caller = readDoorSys(files.source(), caller);
        benchmark::DoNotOptimize(caller.userName);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) *
                         static_cast<int64_t>(bytes.size()));
}
BENCHMARK(dropFileReadDoorSys);

// A list of 100,000 entries of four owners after a sysop section, as the
// whole-process figures have it.
std::string listOf(bool sysopSection) {
    const char* owners[] = {"[MARY SMITH]", "[BOB JONES]", "[ALICE WONG]", "[SAM SYSOP]"};
    std::string out = sysopSection ? "[SYSOP]\r\nDouble credit on uploads this week\r\n" : "";
    for (int i = 0; i < 100000; ++i) {
        out += owners[i % 4];
        out += "\r\nRequest " + std::to_string(1000000 + i).substr(1) +
               ": the nodelist of zone " + std::to_string(1 + i % 4) + "\r\n";
    }
    return out + "[END]\r\n";
}

const std::string& longList() {
    static const std::string list = listOf(true);
    return list;
}

// Every record of the list, as the sysop's tool reads it (with the text
// checks) or the door's rewrites (the shape only).
void requestFileEveryRecord(benchmark::State& st) {
    const auto checks = st.range(0) != 0 ? RequestFileReader::Checks::Text
                                         : RequestFileReader::Checks::Shape;
    int64_t entries = 0;
    for (auto _ : st) {
        RequestFileReader reader(longList(), checks);
        RequestRecord record;
        while (reader.next(record)) entries += record.part == RequestPart::Entry ? 1 : 0;
    }
    benchmark::DoNotOptimize(entries);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * longList().size()));
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * 100000);
}
BENCHMARK(requestFileEveryRecord)->Arg(0)->Arg(1);

// One caller's entries, the others' passed over in runs, as the search.
void requestFileOneOwner(benchmark::State& st) {
    int64_t mine = 0;
    for (auto _ : st) {
        RequestFileReader reader(longList());
        RequestRecord record;
        while (reader.nextFor(record, "JOHN SMITH")) mine += isOwnersEntry(record, "JOHN SMITH");
    }
    benchmark::DoNotOptimize(mine);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * longList().size()));
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * 100000);
}
BENCHMARK(requestFileOneOwner);

// The search from a file without a sysop section, as the door creates it:
// the pass watches for a section start on the way.
void requestFileOneOwnerWatching(benchmark::State& st) {
    FakePlatform fake;
    fake.writeFile("WishBrd.Lst", listOf(st.range(0) != 0));
    const std::string path = fake.path("WishBrd.Lst");
    int64_t mine = 0;
    int64_t records = 0;
    for (auto _ : st) {
        RequestFileReader reader(*fake.files, path, RequestFileReader::Checks::Shape,
                                 RequestFileReader::SysopSearch::OnTheWay);
        RequestRecord record;
        while (reader.nextFor(record, "JOHN SMITH")) { mine += isOwnersEntry(record, "JOHN SMITH"); ++records; }
    }
    st.counters["records"] = static_cast<double>(records) / static_cast<double>(st.iterations());
    benchmark::DoNotOptimize(mine);
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * 100000);
}
BENCHMARK(requestFileOneOwnerWatching)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
