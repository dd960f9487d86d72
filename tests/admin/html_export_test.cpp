// The HTML export opened in a real browser: headless Chromium loads the
// page, its DOM holds every entry and notice line with hostile text as
// text, and its screenshot shows the door's colours where the page puts
// them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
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

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

std::string hexOf(Rgb c) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", c.r, c.g, c.b);
    return text;
}

// The sixteen PC colours as a VGA card shows them, which the page starts from.
constexpr Rgb kVga[16] = {{0, 0, 0},      {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
                          {170, 0, 0},    {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
                          {85, 85, 85},   {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
                          {255, 85, 85},  {255, 85, 255},  {255, 255, 85},  {255, 255, 255}};

// WCAG's contrast ratio of two colours, from 1 to 21.
double contrast(Rgb a, Rgb b) {
    const auto luminance = [](Rgb c) {
        const auto linear = [](int channel) {
            const double v = channel / 255.0;
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Whether shown is the PC colour itself or that colour mixed toward white
// (every channel the same share of the way), as a lighter shade of the
// door's own colour is.
bool sameHueLighter(Rgb pc, Rgb shown) {
    const int pcs[3] = {pc.r, pc.g, pc.b}, got[3] = {shown.r, shown.g, shown.b};
    int widest = 0;
    for (int i = 1; i < 3; ++i) {
        if (255 - pcs[i] > 255 - pcs[widest]) widest = i;
    }
    if (pcs[widest] == 255) return shown == pc;
    const double share = double(got[widest] - pcs[widest]) / (255 - pcs[widest]);
    if (share < 0) return false;
    for (int i = 0; i < 3; ++i) {
        if (std::abs(pcs[i] + share * (255 - pcs[i]) - got[i]) > 2) return false;
    }
    return true;
}

// A script added to a copy of the page: for every element that holds text
// of its own, the colour setting it is drawn in (its class cN, or 0), its
// computed colour and the background it stands on, one line each in a
// <pre id="probe"> that --dump-dom then shows.
constexpr const char* kStyleProbe = R"(<script>
(function () {
  const lines = [];
  const ground = (e) => {
    for (; e; e = e.parentElement) {
      const b = getComputedStyle(e).backgroundColor;
      if (b !== 'rgba(0, 0, 0, 0)' && b !== 'transparent') return b;
    }
    return 'rgb(255, 255, 255)';
  };
  for (const el of document.body.querySelectorAll('*')) {
    if (![...el.childNodes].some(n => n.nodeType === 3 && n.textContent.trim() !== '')) continue;
    let setting = 0;
    for (let e = el; e && !setting; e = e.parentElement) {
      for (const c of e.classList) { const m = /^c(\d+)$/.exec(c); if (m) setting = +m[1]; }
    }
    lines.push(setting + ' ' + getComputedStyle(el).color + ' ' + ground(el) + ' ' +
               el.textContent.trim().slice(0, 24));
  }
  const pre = document.createElement('pre');
  pre.id = 'probe';
  pre.textContent = lines.join('\n');
  document.body.appendChild(pre);
})();
</script>
)";

struct TextStyle {
    int setting = 0;
    Rgb color, background;
    std::string text;  // its start, for messages
};

std::vector<TextStyle> probedStyles(const std::string& dom) {
    std::vector<TextStyle> styles;
    const size_t start = dom.find("<pre id=\"probe\">");
    if (start == std::string::npos) return styles;
    std::istringstream lines(dom.substr(start + 16, dom.find("</pre>", start) - start - 16));
    std::string line;
    while (std::getline(lines, line)) {
        TextStyle style;
        int used = 0;
        if (std::sscanf(line.c_str(), "%d rgb(%d, %d, %d) rgb(%d, %d, %d) %n", &style.setting,
                        &style.color.r, &style.color.g, &style.color.b, &style.background.r,
                        &style.background.g, &style.background.b, &used) == 7) {
            style.text = line.substr(static_cast<size_t>(used));
            styles.push_back(style);
        }
    }
    return styles;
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
    // 11 (requests, PC 3) and 13 (owners, PC 5, made lighter to be read on
    // the black: the page says which shade); the page's black.
    const std::string page = node.read("www/requests.html");
    const size_t rule = page.find(".c13{color:#");
    ASSERT_NE(rule, std::string::npos) << page;
    const std::string ownerColor = page.substr(rule + 12, 6);
    const auto found = colorsIn(shot, {"ff55ff", "5555ff", "00aaaa", ownerColor, "000000"});
    const ColorSpan title = found.at("ff55ff"), frame = found.at("5555ff"),
                    requests = found.at("00aaaa"), owners = found.at(ownerColor);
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

// An owner shows in upper case (letters a to z only), a request as it
// stands, each escaped wherever a special character or a glyph stands:
// first, last, between plain runs.
TEST(AdminHtmlExport, OwnersInUpperCaseAndEveryTextEscaped) {
    struct Case {
        std::string ownerLine, request, owner, requestShown;
    };
    const std::vector<Case> cases = {
        {"[mary <&> caf\x82]", "a<b", "MARY &lt;&amp;&gt; CAF\u00e9", "a&lt;b"},
        {"[o'brien \"zz\"]", "'quoted' & \"double\"", "O&#39;BRIEN &quot;ZZ&quot;",
         "&#39;quoted&#39; &amp; &quot;double&quot;"},
        {"[\xB3" "abc\xB3]", "\xC4" "plain run between glyphs\xC4", "\u2502ABC\u2502",
         "\u2500plain run between glyphs\u2500"},
        {"[Bob]", "nothing to escape at all", "BOB", "nothing to escape at all"},
    };
    Lines list;
    for (const Case& c : cases) {
        list.push_back(c.ownerLine);
        list.push_back(c.request);
    }
    list.push_back("[END]");
    NodeDir node;
    node.write("door.cfg", bookConfig());
    node.write("WishBrd.Lst", dosLines(list));
    const ToolRun run = runAdmin({"-d", node.path(), "export", "--format", "html"});
    ASSERT_EQ(run.status, 0) << run.both();
    for (const Case& c : cases) {
        EXPECT_NE(run.out.find("<span class=\"c13\">" + c.owner + "</span>"), std::string::npos)
            << c.ownerLine << "\n" << run.out;
        EXPECT_NE(run.out.find("<span class=\"request c11\">" + c.requestShown + "</span>"),
                  std::string::npos)
            << c.request << "\n" << run.out;
    }
}

struct LookCase {
    std::string title;
    Lines book;  // the request book's lines of door.cfg
};

// Every text of the page, in each case's colours, is read by the browser's
// own styles: at least 4.5:1 against what it stands on, and drawn in its
// colour setting's PC colour or a lighter shade of it. The page says when
// it was made, by the clock it was made with.
TEST(AdminHtmlExport, EveryTextIsReadableInAShadeOfItsDoorColour) {
    const std::string chromium = findChromium();
    if (chromium.empty()) GTEST_SKIP() << "no Chromium installed (scripts/setup-deps installs it)";
    const std::vector<LookCase> cases = {
        {"the standard colours", bookLines()},
        {"a different colour for every setting", distinctColors()},
    };
    for (const LookCase& c : cases) {
        SCOPED_TRACE(c.title);
        NodeDir node;
        node.write("door.cfg", dosLines(coreLines()) + dosLines(c.book));
        node.write("WishBrd.Lst", dosLines({"[SYSOP]", "Double credit today", "[JOHN SMITH]",
                                            "Doom II shareware", "[END]"}));
        const ToolRun run = runAdmin({"-d", node.path(), "export", "--format", "html"},
                                     {.cwd = {}, .env = {{"WISHBOARD_TEST_CLOCK", "2026-12-23T21:04:17"}},
                                      .input = {}});
        ASSERT_EQ(run.status, 0) << run.both();
        EXPECT_NE(run.out.find("<p id=\"made\">This page was made on <time "
                               "datetime=\"2026-12-23T21:04:17\">12-23-2026 at 21:04:17</time>.</p>"),
                  std::string::npos)
            << run.out;
        std::string probed = run.out;
        probed.insert(probed.rfind("</body>"), kStyleProbe);
        node.write("probe.html", probed);
        const std::string dom = commandOutput(chromiumCommand(chromium, node) + " --dump-dom 'file://" +
                                              node.pathOf("probe.html") + "' 2>/dev/null");
        const std::vector<TextStyle> styles = probedStyles(dom);
        ASSERT_FALSE(styles.empty()) << "the probe found no text:\n" << dom;
        std::vector<int> settingsSeen;
        for (const TextStyle& style : styles) {
            SCOPED_TRACE("\"" + style.text + "\" in " + hexOf(style.color) + " on " + hexOf(style.background));
            EXPECT_GE(contrast(style.color, style.background), 4.5);
            if (style.setting == 0) continue;
            settingsSeen.push_back(style.setting);
            const int pc = std::stoi(c.book[static_cast<size_t>(style.setting - 1)]);
            EXPECT_TRUE(sameHueLighter(kVga[pc & 15], style.color)) << "colour setting " << style.setting;
        }
        // Owners (13) and requests (11) are among what was looked at.
        for (int setting : {11, 13}) {
            EXPECT_NE(std::find(settingsSeen.begin(), settingsSeen.end(), setting), settingsSeen.end())
                << "no text in colour setting " << setting;
        }
    }
}

}  // namespace
}  // namespace wb::e2e
