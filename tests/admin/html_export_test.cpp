// The HTML export opened in a real browser: headless Chromium loads the
// page, its DOM holds every entry and notice line with hostile text as
// text, and its screenshot shows the door's colours where the page puts
// them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "admin_tool.h"
#include "support/e2e.h"
#include "support/fixtures.h"

namespace wb::e2e {
namespace {

std::string findChromium() {
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
        for (const char* dir : {"/usr/bin", "/usr/local/bin", "/snap/bin"}) {
            const std::string path = std::string(dir) + "/" + name;
            if (access(path.c_str(), X_OK) == 0) return path;
        }
    }
    return {};
}

// Standard output of a shell command.
std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

std::string chromiumCommand(const std::string& chromium, const NodeDir& dir) {
    // A profile of its own, so runs side by side never share one; as root
    // Chromium runs only without its sandbox.
    return chromium + " --headless --no-sandbox --disable-gpu --hide-scrollbars --no-first-run" +
           " --user-data-dir=" + dir.pathOf("profile") + " --window-size=900,800";
}

struct ColorSpan {
    int count = 0;
    int top = -1;
    int bottom = -1;
};

std::map<std::string, ColorSpan> colorsIn(const std::string& png, const std::vector<std::string>& colors) {
    std::string command = "python3 " WISHBOARD_SOURCE_DIR "/tests/admin/png_colors.py " + png;
    for (const std::string& c : colors) command += " " + c;
    std::istringstream out(commandOutput(command));
    std::map<std::string, ColorSpan> found;
    std::string color;
    ColorSpan span;
    while (out >> color >> span.count >> span.top >> span.bottom) found[color] = span;
    return found;
}

// The door's colour settings 1 to 14, each a different PC colour, so every
// part of the page shows whose colour it is.
Lines distinctColors() {
    Lines app = bookLines();
    const Lines colors = {"9", "14", "12", "10", "13", "11", "15", "7", "6", "2", "3", "4", "5", "1"};
    for (size_t i = 0; i < colors.size(); ++i) app[i] = colors[i];
    return app;
}

TEST(AdminHtmlExport, ABrowserShowsEveryEntryEscapedInTheDoorsColours) {
    const std::string chromium = findChromium();
    if (chromium.empty()) GTEST_SKIP() << "no Chromium installed (scripts/setup-deps installs it)";

    NodeDir node;
    node.write("door.cfg", dosLines(coreLines("DOOR.SYS", "The <Hostile> & BBS")) +
                               dosLines(distinctColors()));
    const Lines list = {"[SYSOP]",
                        "Uploads count double <b>today</b>",
                        "Caf\x82 & \"friends\"",
                        "[JOHN SMITH]",
                        "<img src=x onerror=\"document.title='owned'\">",
                        "[<SCRIPT>]",
                        "</li></ul><h1>injected</h1>",
                        "[MARY]",
                        "Quake \x81" "ber \xB3 \xC4\xC4",
                        "[END]"};
    node.write("WishBrd.Lst", dosLines(list));
    const ToolRun run = runAdmin({"-d", node.path(), "export", "--format", "html", "-o",
                                  node.pathOf("www/requests.html")},
                                 {});
    ASSERT_EQ(run.status, 1) << "the directory www is not there yet: " << run.both();
    std::filesystem::create_directory(node.pathOf("www"));
    const ToolRun ok = runAdmin({"-d", node.path(), "export", "--format", "html", "-o",
                                 node.pathOf("www/requests.html")});
    ASSERT_EQ(ok.status, 0) << ok.both();

    const std::string url = "file://" + node.pathOf("www/requests.html");
    const std::string dom =
        commandOutput(chromiumCommand(chromium, node) + " --dump-dom '" + url + "' 2>/dev/null");
    ASSERT_NE(dom.find("<main>"), std::string::npos) << "Chromium loaded no page:\n" << dom;
    // Every notice line and entry is there, as text: no element of the
    // file's making, no script that ran.
    for (const std::string& text :
         {std::string("Uploads count double &lt;b&gt;today&lt;/b&gt;"),
          std::string("Caf\u00e9 &amp; \"friends\""),
          std::string("&lt;img src=x onerror=\"document.title='owned'\"&gt;"),
          std::string("&lt;/li&gt;&lt;/ul&gt;&lt;h1&gt;injected&lt;/h1&gt;"),
          std::string("Quake \u00fcber \u2502 \u2500\u2500"), std::string("JOHN SMITH"),
          std::string("&lt;SCRIPT&gt;"), std::string("MARY"), std::string("DOUBLE CREDIT"),
          std::string("The &lt;Hostile&gt; &amp; BBS - Wishboard v2.3")}) {
        EXPECT_NE(dom.find(text), std::string::npos) << "DOM lacks: " << text << "\n" << dom;
    }
    EXPECT_EQ(dom.find("<img"), std::string::npos) << dom;
    EXPECT_EQ(dom.find("<h1>"), std::string::npos) << dom;
    // No script of the file's ran: the title is still the page's own.
    EXPECT_NE(dom.find("<title>The &lt;Hostile&gt; &amp; BBS - Wishboard v2.3</title>"),
              std::string::npos)
        << dom;
    size_t items = 0;
    for (size_t at = dom.find("<li>"); at != std::string::npos; at = dom.find("<li>", at + 1)) ++items;
    EXPECT_EQ(items, 3u);

    const std::string shot = node.pathOf("shot.png");
    commandOutput(chromiumCommand(chromium, node) + " --screenshot=" + shot + " '" + url +
                  "' 2>/dev/null");
    ASSERT_TRUE(std::filesystem::exists(shot)) << "no screenshot";
    // Colour settings 5 (title frame, PC 13), 1 (notice frame, PC 9),
    // 11 (requests, PC 3) and 13 (owners, PC 5); the page's black.
    const auto found = colorsIn(shot, {"ff55ff", "5555ff", "00aaaa", "aa00aa", "000000"});
    const ColorSpan title = found.at("ff55ff"), frame = found.at("5555ff"),
                    requests = found.at("00aaaa"), owners = found.at("aa00aa");
    EXPECT_GT(found.at("000000").count, 100000) << "a black page";
    EXPECT_GT(title.count, 500) << "the title box's frame";
    EXPECT_GT(frame.count, 500) << "the notice box's frame";
    EXPECT_GT(requests.count, 20) << "request text";
    EXPECT_GT(owners.count, 20) << "owner names";
    // Top to bottom as the door draws them: title box, notice box, entries.
    EXPECT_LT(title.bottom, frame.top);
    EXPECT_LT(frame.bottom, requests.top);
    EXPECT_LT(frame.bottom, owners.top);
}

}  // namespace
}  // namespace wb::e2e
