// `add`: a request filed for a caller, stripped and appended as the door
// strips and appends what a caller types, under the per-caller limit.
#include <CLI/CLI.hpp>
#include <limits>
#include <string>
#include <vector>

#include "admin/admin.h"

namespace wb::admin {

namespace {

// Checks and strips the sysop's text, then appends it to the request list as one entry under the
// caller's owner tag. The option parser fills the fields that declare binds, so run must come
// after parsing. run settles everything about the text first, and append then finds the list,
// reads the limit, has the entry written, logs it and prints it. Refusals of the text end with
// status 2, a caller at the limit with refuse's default of 1.
class AddCommand final : public Command {
public:
    void declare(CLI::App& command) override {
        command.add_option("--owner", owner_, "The caller's name, as the BBS has it")
            ->required()
            ->option_text("NAME");
        command.add_option("text", words_, "The request (words are joined by one blank)")->required();
        command.add_flag("--over-limit", overLimit_,
                         "Add even when the caller has as many requests as the door allows");
        declareDryRun(command, dryRun_);
    }

    int run(Admin& admin, const CLI::App&) override {
        const std::optional<std::string> name = sysopText(owner_, "--owner");
        std::string joined;
        // The blank goes in only once something has been gathered: "Blue" and "Moon" give "Blue
        // Moon", and an empty first word adds no leading blank.
        for (const std::string& word : words_) joined += (joined.empty() ? "" : " ") + word;
        const std::optional<std::string> typed = sysopText(joined, "the request");
        // Tested only after both conversions, so one run reports a bad character in the name and
        // in the request.
        if (!name || !typed) return 2;
        if (hasControlCharacter(*name) || hasControlCharacter(*typed)) {
            return refuse("a name or request may not hold a control character (a tab, a line end)", 2);
        }
        const std::string tag = ownerTagOf(withoutBrackets(*name));
        if (trimBlanks(tag).empty()) return refuse("--owner names nobody", 2);
        // Measured in code page 437, where a character is one byte, and before stripping: colour
        // codes count towards the length even though they are not kept.
        if (typed->size() > static_cast<size_t>(kMaxRequestLength)) {
            return refuse("the request is " + std::to_string(typed->size()) +
                              " characters long; the door takes at most " +
                              std::to_string(kMaxRequestLength),
                          2);
        }
        const StrippedRequest kept = stripRequest(*typed);
        const std::string& request = kept.request;
        const int stripped = kept.strippedCount;
        if (trimBlanks(request).empty()) {
            return refuse("nothing is left of the request once the door's colour codes and a "
                          "leading \"[\" are taken out",
                          2);
        }
        if (stripped > 0) {
            warn(std::to_string(stripped) + (stripped == 1 ? " character" : " characters") +
                 " left out, as the door leaves colour codes and a leading \"[\" out of a request");
        }
        return append(admin, tag, request);
    }

private:
    int append(Admin& admin, const std::string& tag, const std::string& request) {
        // Called only for its check: without a request file it throws before the configuration is
        // read.
        listPath(admin);
        // Infinity stands for no limit. With --over-limit the configuration is not read at all, so
        // a failure to read it cannot stop the command.
        double limit = std::numeric_limits<double>::infinity();
        if (!overLimit_) {
            try {
                limit = readBookLook(admin.platform(), admin.link(), admin.configPath()).requestLimit;
            } catch (const std::runtime_error& e) {
                throw AdminFailure(e.what());
            }
        }
        AppendResult done{};
        try {
            done = appendRequest(placeOf(admin, dryRun_), tag, request, limit);
        } catch (const RequestFileError& e) {
            rewriteFailed(e);
        }
        const std::string entry = entryText(tag, request);
        const TextOut text;
        if (done.outcome != RewriteOutcome::Written) {
            return refuse(text("[" + tag + "]") + " has " + std::to_string(done.ownerEntries) +
                          " requests on the list, as many as the door allows a caller; nothing "
                          "added (add --over-limit adds it all the same)");
        }
        // The entry is already on the list here, so it is logged before anything is printed;
        // trouble with standard output then cannot keep it out of the log.
        if (!dryRun_) admin.logChange("added", entry);
        Output out;
        out((dryRun_ ? "would add: " : "added: ") + text(entry) + "\n");
        out.finish();
        return 0;
    }

    std::string owner_;
    std::vector<std::string> words_;
    bool overLimit_ = false;
    bool dryRun_ = false;
};

}  // namespace

std::unique_ptr<Command> makeAddCommand() { return std::make_unique<AddCommand>(); }

}  // namespace wb::admin
