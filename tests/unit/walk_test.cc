// The directory walk: order, link cycles and the physical mode.
#include "platform/walk.h"
#include "platform/tempfile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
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

// The walk of d, in a tree that the shell commands setup made, with these
// options gives want: each entry with its flag, the top first, the rest in
// the order of their names.
void expect_walk(const char *setup, walk_option options, const std::vector<std::string> &want)
{
    Tree t;
    t.run(setup);
    ASSERT_EQ(walk_tree((base + "/d").c_str(), record, options), 0);
    std::sort(seen.begin() + 1, seen.end());
    EXPECT_EQ(seen, want);
}

TEST(Walk, DirectoryBeforeContentsAndCycleSkipped)
{
    expect_walk("mkdir -p d/e && touch d/f d/e/g && ln -s .. d/e/up && ln -s nowhere d/dangling", walk_follow,
                {"/d:1", "/d/dangling:5", "/d/e/g:0", "/d/e:1", "/d/f:0"});
}

TEST(Walk, CycleReportedWhenAsked)
{
    expect_walk("mkdir -p d/e && ln -s .. d/e/up && ln -s . d/self", walk_report_cycles,
                {"/d:1", "/d/e/up:6", "/d/e:1", "/d/self:6"});
}

TEST(Walk, PhysicalGivesLinksUnfollowed)
{
    expect_walk("mkdir -p d/e && touch d/e/g && ln -s e d/link", walk_physical,
                {"/d:1", "/d/e/g:0", "/d/e:1", "/d/link:5"});
}

// Each entry below the top, a directory too, can be reached by its name in
// the directory that the walk gives; the top gets none.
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

TEST(Walk, EntriesAreReachedInTheirDirectory)
{
    Tree t;
    t.run("mkdir -p d/e/f && touch d/a d/e/b d/e/f/c d/z && ln -s nowhere d/e/dangling");
    ASSERT_EQ(walk_tree((base + "/d").c_str(), check_parent), 0);
    std::sort(seen.begin(), seen.end());
    std::vector<std::string> want = {"/d/a:0 reached",        "/d/e/b:0 reached",
                                     "/d/e/dangling:5 reached", "/d/e/f/c:0 reached",
                                     "/d/e/f:1 reached",       "/d/e:1 reached",
                                     "/d/z:0 reached",         "/d:1 none"};
    EXPECT_EQ(seen, want);
    const char *name;
    EXPECT_EQ(walk_parent(&name), -1);
}

// Swaps d/sub for a link to out as soon as the walk has entered it.
int swap_entered(const char *path, const struct stat *st, int flag)
{
    if (std::string(path) == base + "/d/sub" && flag == walk_dir) {
        EXPECT_EQ(rename(path, (base + "/d/old").c_str()), 0);
        EXPECT_EQ(symlink("../out", path), 0);
    }
    return record(path, st, flag);
}

TEST(Walk, DirectorySwappedForALinkIsNotFollowed)
{
    for (walk_option option : {walk_physical, walk_follow}) {
        Tree t;
        t.run("mkdir -p d/sub out && touch d/sub/f out/g");
        ASSERT_EQ(walk_tree((base + "/d").c_str(), swap_entered, option), 0);
        std::sort(seen.begin() + 1, seen.end());
        // The entries of the directory entered, not of the link's target.
        std::vector<std::string> want = {"/d:1", "/d/sub/f:0", "/d/sub:1"};
        EXPECT_EQ(seen, want) << option;
    }
}

// The descriptors open now.
int open_count()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

int most_open;

int count_open(const char *path, const struct stat *st, int flag)
{
    most_open = std::max(most_open, open_count());
    return record(path, st, flag);
}

// A chain of directories named n, each with a file f, this deep below
// base/d, made step by step as no path may reach that far; the deepest is
// left open on the result.
int chain(int depth, const std::string &n)
{
    int at = open((base + "/d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < depth && at >= 0; ++i) {
        int next = -1;
        if (mkdirat(at, n.c_str(), 0755) == 0)
            next = openat(at, n.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(at);
        at = next;
        int f = at >= 0 ? openat(at, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644) : -1;
        if (f < 0) {
            ADD_FAILURE() << "no chain";
            close(at);
            return -1;
        }
        close(f);
    }
    return at;
}

TEST(Walk, DeepTreesNeedFewDescriptors)
{
    Tree t;
    // Deeper than a path may be long.
    std::string n(30, 'n');
    t.run("mkdir d");
    int deep = chain(200, n);
    ASSERT_GE(deep, 0);
    close(deep);
    most_open = 0;
    int before = open_count();
    ASSERT_EQ(walk_tree((base + "/d").c_str(), count_open, walk_physical), 0);
    EXPECT_EQ(seen.size(), 401u);
    EXPECT_LE(most_open - before, 40);
    EXPECT_EQ(open_count(), before);
    std::string deepest = "/d";
    for (int i = 0; i < 200; ++i)
        deepest += "/" + n;
    EXPECT_NE(std::find(seen.begin(), seen.end(), deepest + "/f:0"), seen.end());
}

// Deep in a chain: the level 35 holds two directories, x and y, each with
// a file; the first of them met is moved out of the tree as it is entered,
// with the level itself renamed too when lose is set.
bool lose;
std::string moved;

int move_deep(const char *path, const struct stat *, int flag)
{
    std::string level = base + "/d";
    for (int i = 0; i < 35; ++i)
        level += "/n";
    std::string p(path);
    if (p == level && flag == walk_lost)
        seen.push_back("n:7");
    if (!p.starts_with(level + "/"))
        return 0; // the chain above
    std::string below = p.substr(level.size() + 1);
    if (moved.empty() && flag == walk_dir) {
        moved = below;
        EXPECT_EQ(rename(path, (base + "/moved").c_str()), 0);
        if (lose) {
            EXPECT_EQ(rename(level.c_str(), (level + "2").c_str()), 0);
        }
    }
    if (below != "f")
        seen.push_back(below + ":" + std::to_string(flag));
    return 0;
}

TEST(Walk, DeepDirectoryMovedMeanwhile)
{
    for (bool lost : {false, true}) {
        Tree t;
        t.run("mkdir d");
        int deep = chain(35, "n");
        ASSERT_GE(deep, 0);
        for (const char *sub : {"x", "y"}) {
            ASSERT_EQ(mkdirat(deep, sub, 0755), 0);
            int f = openat(deep, (std::string(sub) + "/f").c_str(), O_WRONLY | O_CREAT, 0644);
            ASSERT_GE(f, 0);
            close(f);
        }
        close(deep);
        lose = lost;
        moved.clear();
        ASSERT_EQ(walk_tree((base + "/d").c_str(), move_deep, walk_physical), 0);
        std::string other = moved == "x" ? "y" : "x";
        std::vector<std::string> want = {moved + ":1", moved + "/f:0"};
        if (lost) {
            // The level can't be found again: the rest of it is not walked.
            want.push_back("n:7");
        } else {
            // Found again by its name: the rest of it is walked.
            want.push_back(other + ":1");
            want.push_back(other + "/f:0");
        }
        EXPECT_EQ(seen, want) << lost;
    }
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
