// `export`: the whole list as JSON, HTML or text, to standard output or to
// a file written in one step.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <string>

#include "admin/admin.h"

namespace wb::admin {

namespace {

class ExportCommand final : public Command {
public:
    void declare(CLI::App& command) override {
        command.add_option("--format", format_, "json, html or text (default: text)")
            ->check(CLI::IsMember({"json", "html", "text"}));
        command.add_option("-o,--output", output_,
                           "Write to FILE in one step (default: standard output)");
        command.add_flag("--with-filled", withFilled_,
                         "Add the notices of filled requests waiting for their owners");
    }

    // The output's directory is written too: its new version is made
    // beside it and renamed over it.
    void confine(Admin& admin) override {
        if (output_.empty()) {
            admin.confine();
            return;
        }
        admin.confine({std::filesystem::path(admin.fromStartDir(output_)).parent_path().string()});
    }

    int run(Admin& admin, const CLI::App&) override {
        ListReader list(admin);
        BookLook look;
        if (format_ == "html") {
            try {
                look = readBookLook(admin.platform(), admin.link(), admin.configPath());
            } catch (const std::runtime_error& e) {
                throw AdminFailure(e.what());
            }
        }
        std::unique_ptr<Output> out = output_.empty()
                                          ? std::make_unique<Output>()
                                          : std::make_unique<Output>(admin, admin.fromStartDir(output_));
        const EntryFilter all;
        if (format_ == "json") {
            writeListJson(list, *out, all, withFilled_);
        } else if (format_ == "text") {
            // A file is for any reader: UTF-8 whatever the locale.
            writeListText(list, *out, output_.empty() ? TextOut() : TextOut(true), all, false,
                          withFilled_);
        } else {
            writeListHtml(list, *out, look, admin.platform().clock, withFilled_);
        }
        out->finish();
        return 0;
    }

private:
    std::string format_ = "text";
    std::string output_;
    bool withFilled_ = false;
};

}  // namespace

std::unique_ptr<Command> makeExportCommand() { return std::make_unique<ExportCommand>(); }

}  // namespace wb::admin
