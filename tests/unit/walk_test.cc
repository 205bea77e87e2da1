// The directory walk: order, link cycles and the physical mode.
#include "platform/walk.h"
#include "platform/tempfile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> seen;
std::string base;

int record(const char *path, const struct stat *, int flag)
{
    seen.push_back(std::string(path).substr(base.size()) + ":" + std::to_string(flag));
    return 0;
}

struct Tree {
    Tree()
    {
        char templ[] = "/tmp/qor-walk-XXXXXX";
        base = mkdtemp(templ);
        seen.clear();
    }
    ~Tree()
    {
        std::string cmd = "rm -rf " + base;
        if (system(cmd.c_str()) != 0)
            ADD_FAILURE() << cmd;
    }
    void run(const std::string &sh)
    {
        std::string cmd = "cd " + base + " && " + sh;
        ASSERT_EQ(system(cmd.c_str()), 0) << sh;
    }
};

TEST(Walk, DirectoryBeforeContentsAndCycleSkipped)
{
    Tree t;
    t.run("mkdir -p d/e && touch d/f d/e/g && ln -s .. d/e/up && ln -s nowhere d/dangling");
    ASSERT_EQ(walk_tree((base + "/d").c_str(), record), 0);
    std::sort(seen.begin() + 1, seen.end());
    std::vector<std::string> want = {"/d:1", "/d/dangling:5", "/d/e/g:0", "/d/e:1", "/d/f:0"};
    EXPECT_EQ(seen, want);
}

TEST(Walk, CycleReportedWhenAsked)
{
    Tree t;
    t.run("mkdir -p d/e && ln -s .. d/e/up && ln -s . d/self");
    ASSERT_EQ(walk_tree((base + "/d").c_str(), record, walk_report_cycles), 0);
    std::sort(seen.begin() + 1, seen.end());
    std::vector<std::string> want = {"/d:1", "/d/e/up:6", "/d/e:1", "/d/self:6"};
    EXPECT_EQ(seen, want);
}

TEST(Walk, PhysicalGivesLinksUnfollowed)
{
    Tree t;
    t.run("mkdir -p d/e && touch d/e/g && ln -s e d/link");
    ASSERT_EQ(walk_tree((base + "/d").c_str(), record, walk_physical), 0);
    std::sort(seen.begin() + 1, seen.end());
    std::vector<std::string> want = {"/d:1", "/d/e/g:0", "/d/e:1", "/d/link:5"};
    EXPECT_EQ(seen, want);
}

// Each file below the top can be reached by its name in the directory
// that the walk gives; directories get none.
int check_parent(const char *path, const struct stat *st, int flag)
{
    const char *name = nullptr;
    int dir = walk_parent(&name);
    struct stat there;
    bool reached = dir >= 0 && fstatat(dir, name, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                   there.st_ino == st->st_ino && strcmp(strrchr(path, '/') + 1, name) == 0;
    seen.push_back(std::string(path).substr(base.size()) + ":" + std::to_string(flag) +
                   (reached ? " reached" : dir < 0 ? " none" : " wrong"));
    return 0;
}

TEST(Walk, FilesAreReachedInTheirDirectory)
{
    Tree t;
    t.run("mkdir -p d/e/f && touch d/a d/e/b d/e/f/c d/z && ln -s nowhere d/e/dangling");
    ASSERT_EQ(walk_tree((base + "/d").c_str(), check_parent), 0);
    std::sort(seen.begin(), seen.end());
    std::vector<std::string> want = {"/d/a:0 reached",        "/d/e/b:0 reached",
                                     "/d/e/dangling:5 reached", "/d/e/f/c:0 reached",
                                     "/d/e/f:1 none",          "/d/e:1 none",
                                     "/d/z:0 reached",         "/d:1 none"};
    EXPECT_EQ(seen, want);
    const char *name;
    EXPECT_EQ(walk_parent(&name), -1);
}

TEST(Walk, MissingTopFails)
{
    EXPECT_EQ(walk_tree("/nonexistent/qor", record), -1);
}

TEST(TempFile, EveryTrailingXIsReplaced)
{
    char templ[] = "/tmp/qor-XXXXXXXXXX";
    int fd = plat_mkstemp(templ);
    ASSERT_GE(fd, 0);
    close(fd);
    // Not only the last six: the first four of the run change as well.
    EXPECT_NE(std::string(templ + 9, 4), "XXXX") << templ;
    EXPECT_EQ(access(templ, F_OK), 0);
    unlink(templ);
    char few[] = "/tmp/qor-XXXXX";
    EXPECT_EQ(plat_mkstemp(few), -1);
    EXPECT_EQ(errno, EINVAL);
}

}
