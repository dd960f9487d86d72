/*
 * Wraps the real confinement calls so that chosen ones answer with a negative errno value instead
 * of reaching the kernel, while the rest are forwarded unchanged. Environment variables steer it:
 * one list is read at construction, the others when the tries run. The tries hang on the seccomp
 * call, so a caller that never gets that far sees no "try" lines.
 */
#include "hooks/kernel_hooks.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace wb::test {
namespace {

// Commas around both sides make only whole names match: "landlock,seccomp" becomes
// ",landlock,seccomp,", which holds ",seccomp," but not ",sec,". Blanks after a comma would spoil
// the match, and an empty list refuses nothing.
bool refused(const std::string& names, const std::string& name) {
    return ("," + names + ",").find("," + name + ",") != std::string::npos;
}

void report(const std::string& what, int error) {
    const std::string outcome =
        error == 0 ? "done" : std::string(strerrorname_np(error)) + " " + std::strerror(error);
    std::fprintf(stderr, "try %s: %s\n", what.c_str(), outcome.c_str());
}

// What the confined process must not be able to do, each tried once.
void tryWhatIsRefused() {
    if (const char* path = std::getenv("WISHBOARD_TEST_TRY_WRITE")) {
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        report(std::string("write ") + path, fd < 0 ? errno : 0);
        if (fd >= 0) {
            if (::write(fd, "written\n", 8) < 0) report("write's bytes", errno);
            ::close(fd);
        }
    }
    if (std::getenv("WISHBOARD_TEST_TRY_EXEC") != nullptr) {
        // A successful exec replaces the process, so the try needs a child. The child's exit
        // status carries the outcome: 0 from the program itself, or execv's errno, so EACCES comes
        // back as 13.
        const pid_t pid = ::fork();
        if (pid == 0) {
            char* const argv[] = {const_cast<char*>("true"), nullptr};
            ::execv("/bin/true", argv);
            ::_exit(errno);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        report("exec /bin/true", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    if (std::getenv("WISHBOARD_TEST_TRY_SOCKET") != nullptr) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        report("socket", fd < 0 ? errno : 0);
        if (fd >= 0) ::close(fd);
    }
    std::fflush(stderr);
}

class TestConfinementCalls final : public ConfinementCalls {
public:
    TestConfinementCalls() : real_(makeRealConfinementCalls()) {
        if (const char* names = std::getenv("WISHBOARD_TEST_KERNEL")) refused_ = names;
    }
    int landlockAbi() override {
        return refused(refused_, "landlock") ? -ENOSYS : real_->landlockAbi();
    }
    int landlockRuleset(uint64_t fsRights, uint64_t netRights) override {
        return real_->landlockRuleset(fsRights, netRights);
    }
    int landlockAllowBeneath(int ruleset, int pathFd, uint64_t fsRights) override {
        return real_->landlockAllowBeneath(ruleset, pathFd, fsRights);
    }
    int landlockRestrictSelf(int ruleset) override { return real_->landlockRestrictSelf(ruleset); }
    int noNewPrivileges() override {
        return refused(refused_, "no_new_privs") ? -EINVAL : real_->noNewPrivileges();
    }
    // The last step: the tries follow it.
    int seccompFilter(const sock_fprog& program) override {
        // The result is kept before the tries and returned whatever they find; they run even when
        // the filter was refused.
        const int r = refused(refused_, "seccomp") ? -EINVAL : real_->seccompFilter(program);
        tryWhatIsRefused();
        return r;
    }

private:
    std::unique_ptr<ConfinementCalls> real_;
    std::string refused_;
};

}  // namespace

std::unique_ptr<ConfinementCalls> makeTestConfinementCalls() {
    return std::make_unique<TestConfinementCalls>();
}

}  // namespace wb::test
