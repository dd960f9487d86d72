// What the confinement asks of the kernel, on a kernel that records the
// rules instead of enforcing them: which directories and files get which
// rights, and what a kernel lacking a feature is told as.
#include "platform/confinement.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/landlock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace wb {
namespace {

namespace fs = std::filesystem;

class RecordingCalls final : public ConfinementCalls {
public:
    int landlockAbi() override { return abi; }
    int landlockRuleset(uint64_t fsRights, uint64_t netRights) override {
        handledFs = fsRights;
        handledNet = netRights;
        return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    int landlockAllowBeneath(int, int pathFd, uint64_t fsRights) override {
        char target[PATH_MAX] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(pathFd);
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        rules[n > 0 ? std::string(target, static_cast<size_t>(n)) : "?"] = fsRights;
        return 0;
    }
    int landlockRestrictSelf(int) override { return restrictResult; }
    int noNewPrivileges() override { return noNewPrivsResult; }
    int seccompFilter(const sock_fprog&) override {
        ++filters;
        return seccompResult;
    }

    int abi = 6;
    int restrictResult = 0;
    int noNewPrivsResult = 0;
    int seccompResult = 0;
    uint64_t handledFs = 0;
    uint64_t handledNet = 0;
    std::map<std::string, uint64_t> rules;
    int filters = 0;
};

constexpr uint64_t kDirectory = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_MAKE_REG |
                                LANDLOCK_ACCESS_FS_REMOVE_FILE | (1ULL << 14);
constexpr uint64_t kFile = LANDLOCK_ACCESS_FS_WRITE_FILE | (1ULL << 14);

class Scratch {
public:
    Scratch() {
        char name[] = "/tmp/wb-confine-XXXXXX";
        root_ = fs::canonical(::mkdtemp(name)).string();
    }
    ~Scratch() { fs::remove_all(root_); }
    std::string path(const std::string& name) const { return root_ + "/" + name; }
    void file(const std::string& name) const {
        fs::create_directories(fs::path(path(name)).parent_path());
        ::close(::open(path(name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    }

private:
    std::string root_;
};

// Each kind of path the door names becomes the rules it needs, and no more.
TEST(Confinement, EachPathGetsTheRightsItNeeds) {
    Scratch s;
    s.file("door/WishBrd.Lst");
    s.file("shared/list");
    fs::create_directories(s.path("node"));
    fs::create_symlink(s.path("shared/list"), s.path("node/DOOR.SYS"));
    s.file("users/USERS");
    s.file("logs/kept.log");
    fs::create_directories(s.path("new"));
    fs::create_symlink(s.path("elsewhere"), s.path("logs/link.log"));
    RecordingCalls calls;
    ConfinementRequest request;
    request.writableDirectories = {s.path("door"), s.path("absent")};
    request.writableFiles = {s.path("users/USERS"), s.path("door"), s.path("absent/file")};
    request.replacedFiles = {s.path("node/DOOR.SYS")};
    request.appendedFiles = {s.path("logs/kept.log"), s.path("new/made.log"),
                             s.path("logs/link.log")};
    EXPECT_TRUE(confineProcess(calls, request).empty());

    const std::map<std::string, uint64_t> expected = {
        {s.path("door"), kDirectory},
        // The replaced file's directory and, through its link, its target's.
        {s.path("node"), kDirectory},
        {s.path("shared"), kDirectory},
        {s.path("users/USERS"), kFile},
        // A log that is there is granted alone; for a missing one, files
        // may be made and written in its directory, never removed; a log
        // that is a link is neither followed nor granted.
        {s.path("logs/kept.log"), kFile},
        {s.path("new"), LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_WRITE_FILE},
    };
    EXPECT_EQ(calls.rules, expected);
    EXPECT_FALSE(fs::exists(s.path("new/made.log")));
    EXPECT_FALSE(fs::exists(s.path("elsewhere")));
    // Every right that changes the file system is handled; reading is not.
    EXPECT_NE(calls.handledFs & LANDLOCK_ACCESS_FS_MAKE_SYM, 0u);
    EXPECT_NE(calls.handledFs & LANDLOCK_ACCESS_FS_REMOVE_DIR, 0u);
    EXPECT_EQ(calls.handledFs & (LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR |
                                 LANDLOCK_ACCESS_FS_EXECUTE),
              0u);
    EXPECT_EQ(calls.handledNet, 3u);  // TCP bind and connect, with no rule for either
    EXPECT_EQ(calls.filters, 1);
}

// A kernel without a feature (or refusing it) is named once per feature,
// with the system's words, and the other features are still applied.
TEST(Confinement, WhatTheKernelLacksIsNamedAndTheRestApplied) {
    struct Case {
        const char* name;
        int abi, restrict, noNewPrivs, seccomp;
        std::vector<std::string> missing;
        bool landlockRules;  // rules were handed to the kernel
    };
    const Case cases[] = {
        {"everything there", 6, 0, 0, 0, {}, true},
        {"no Landlock", -ENOSYS, 0, 0, 0, {"Landlock (Function not implemented)"}, false},
        {"Landlock turned off", -EOPNOTSUPP, 0, 0, 0, {"Landlock (Operation not supported)"},
         false},
        {"restriction refused", 6, -EPERM, 0, 0, {"Landlock (Operation not permitted)"}, true},
        {"no seccomp", 6, 0, 0, -EINVAL, {"seccomp (Invalid argument)"}, true},
        {"all refused", -ENOSYS, 0, -EINVAL, -EINVAL,
         {"no_new_privs (Invalid argument)", "Landlock (Function not implemented)",
          "seccomp (Invalid argument)"},
         false},
    };
    Scratch s;
    s.file("door/PORVAN.ERR");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingCalls calls;
        calls.abi = c.abi;
        calls.restrictResult = c.restrict;
        calls.noNewPrivsResult = c.noNewPrivs;
        calls.seccompResult = c.seccomp;
        ConfinementRequest request;
        request.writableDirectories = {s.path("door")};
        EXPECT_EQ(confineProcess(calls, request), c.missing);
        EXPECT_EQ(!calls.rules.empty(), c.landlockRules);
        EXPECT_EQ(calls.filters, 1);
    }
}

// An older kernel is not asked for rights its ABI does not know.
TEST(Confinement, AnOlderAbiIsAskedOnlyForWhatItKnows) {
    Scratch s;
    s.file("door/PORVAN.ERR");
    RecordingCalls calls;
    calls.abi = 1;
    ConfinementRequest request;
    request.writableDirectories = {s.path("door")};
    EXPECT_TRUE(confineProcess(calls, request).empty());
    EXPECT_EQ(calls.handledNet, 0u);
    EXPECT_EQ(calls.handledFs & (LANDLOCK_ACCESS_FS_REFER | (1ULL << 14)), 0u);
    EXPECT_EQ(calls.rules[s.path("door")], kDirectory & ~(1ULL << 14));
}

}  // namespace
}  // namespace wb
