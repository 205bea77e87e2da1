// The walk of a tree: order, links, folders swapped or moved meanwhile, depth.
#include "common/walk.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> seen;
std::string base;

const char *kind_name(walk_kind k)
{
    switch (k) {
    case walk_kind::file: return "file";
    case walk_kind::dir: return "dir";
    case walk_kind::dir_done: return "done";
    case walk_kind::unreadable: return "unreadable";
    case walk_kind::lost: return "lost";
    case walk_kind::cycle: return "cycle";
    case walk_kind::no_stat: return "no_stat";
    }
    return "?";
}

std::string line_of(const walk_entry &e)
{
    return std::string(e.path).substr(base.size()) + ":" + kind_name(e.kind);
}

walk_next record(walk_entry &e)
{
    seen.push_back(line_of(e));
    return walk_next::go_on;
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

walk_options following()
{
    walk_options o;
    o.stat_all = true;
    o.follow_top = true;
    o.follow_all = true;
    return o;
}

walk_options physical()
{
    walk_options o;
    o.stat_all = true;
    return o;
}

TEST(Walk, FolderBeforeAndAfterItsContentsInListingOrder)
{
    Tree t;
    t.run("mkdir -p d/e && touch d/f d/e/g");
    ASSERT_TRUE(walk_tree((base + "/d").c_str(), physical(), record));
    // The top first and last; each folder's entries between its two visits.
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen.front(), "/d:dir");
    EXPECT_EQ(seen.back(), "/d:done");
    auto at = [](const std::string &s) { return std::find(seen.begin(), seen.end(), s) - seen.begin(); };
    EXPECT_LT(at("/d/e:dir"), at("/d/e/g:file"));
    EXPECT_LT(at("/d/e/g:file"), at("/d/e:done"));
    EXPECT_NE(at("/d/f:file"), 6);
}

TEST(Walk, FollowingGivesCyclesAndDanglingLinks)
{
    Tree t;
    t.run("mkdir -p d/e && touch d/e/g && ln -s .. d/e/up && ln -s . d/self && ln -s nowhere d/dangling && "
          "ln -s e d/link");
    ASSERT_TRUE(walk_tree((base + "/d").c_str(), following(), record));
    std::sort(seen.begin(), seen.end());
    std::vector<std::string> want = {"/d/dangling:file", "/d/e/g:file", "/d/e/up:cycle", "/d/e:dir",
                                     "/d/e:done",        "/d/link/g:file", "/d/link/up:cycle",
                                     "/d/link:dir",      "/d/link:done", "/d/self:cycle",
                                     "/d:dir",           "/d:done"};
    EXPECT_EQ(seen, want);
}

TEST(Walk, PhysicalGivesLinksUnfollowed)
{
    Tree t;
    t.run("mkdir -p d/e && touch d/e/g && ln -s e d/link");
    ASSERT_TRUE(walk_tree((base + "/d").c_str(), physical(), record));
    std::sort(seen.begin(), seen.end());
    std::vector<std::string> want = {"/d/e/g:file", "/d/e:dir", "/d/e:done", "/d/link:file", "/d:dir", "/d:done"};
    EXPECT_EQ(seen, want);
}

// Each entry below the top can be reached by its one name in the folder
// the walk gives, and walk_open opens the very entry examined.
walk_next check_place(walk_entry &e)
{
    struct stat there;
    const struct stat *st = walk_stat(e);
    bool reached = st && fstatat(e.at, e.name, &there, AT_SYMLINK_NOFOLLOW) == 0 && there.st_ino == st->st_ino &&
                   strchr(e.name, '/') == nullptr;
    if (e.depth == 0)
        reached = e.at == AT_FDCWD;
    if (e.kind == walk_kind::file && st && S_ISREG(st->st_mode)) {
        int fd = walk_open(e, O_RDONLY);
        reached = reached && fd >= 0;
        close(fd);
    }
    seen.push_back(line_of(e) + (reached ? " reached" : " wrong"));
    return walk_next::go_on;
}

TEST(Walk, EntriesAreReachedInTheirFolder)
{
    Tree t;
    t.run("mkdir -p d/e/f && touch d/a d/e/b d/e/f/c && ln -s nowhere d/e/dangling");
    ASSERT_TRUE(walk_tree((base + "/d").c_str(), physical(), check_place));
    for (const std::string &s : seen)
        EXPECT_NE(s.find(" reached"), std::string::npos) << s;
    EXPECT_EQ(seen.size(), 10u);
}

// Swaps d/sub for a link to out as soon as the walk has entered it.
walk_next swap(walk_entry &e)
{
    std::string p(e.path);
    if (p == base + "/d/sub" && e.kind == walk_kind::dir) {
        EXPECT_EQ(rename(e.path, (base + "/d/old").c_str()), 0);
        EXPECT_EQ(symlink("../out", e.path), 0);
    }
    return record(e);
}

TEST(Walk, FolderSwappedForALinkIsNotFollowed)
{
    for (bool follow : {false, true}) {
        Tree t;
        t.run("mkdir -p d/sub out && touch d/sub/f out/g");
        ASSERT_TRUE(walk_tree((base + "/d").c_str(), follow ? following() : physical(), swap));
        // The entries of the folder entered, not of the link's target.
        std::sort(seen.begin(), seen.end());
        std::vector<std::string> want = {"/d/sub/f:file", "/d/sub:dir", "/d/sub:done", "/d:dir", "/d:done"};
        EXPECT_EQ(seen, want) << follow;
    }
}

// A file swapped for a link between the walk's look and the tool's open is
// not opened.
walk_next swap_file(walk_entry &e)
{
    if (e.kind == walk_kind::file) {
        EXPECT_EQ(unlink(e.path), 0);
        EXPECT_EQ(symlink("../out/g", e.path), 0);
        int fd = walk_open(e, O_RDONLY);
        seen.push_back(fd < 0 && errno == ESTALE ? "refused" : "opened");
        if (fd >= 0)
            close(fd);
    }
    return walk_next::go_on;
}

TEST(Walk, FileSwappedForALinkIsNotOpened)
{
    for (bool follow : {false, true}) {
        Tree t;
        t.run("mkdir -p d out && touch d/f out/g");
        ASSERT_TRUE(walk_tree((base + "/d").c_str(), follow ? following() : physical(), swap_file));
        EXPECT_EQ(seen, std::vector<std::string>{"refused"}) << follow;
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

walk_next count_open(walk_entry &e)
{
    most_open = std::max(most_open, open_count());
    return record(e);
}

// A chain of folders named n, each with a file f, this deep below base/d,
// made step by step as no path may reach that far; the deepest is left
// open on the result.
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
    std::string n(30, 'n'); // deeper than a path may be long
    t.run("mkdir d");
    int deep = chain(300, n);
    ASSERT_GE(deep, 0);
    close(deep);
    most_open = 0;
    int before_walk = open_count();
    ASSERT_TRUE(walk_tree((base + "/d").c_str(), physical(), count_open));
    EXPECT_EQ(seen.size(), 902u); // each folder twice, each file once
    EXPECT_LE(most_open - before_walk, 24);
    EXPECT_EQ(open_count(), before_walk);
    std::string deepest = "/d";
    for (int i = 0; i < 300; ++i)
        deepest += "/" + n;
    EXPECT_NE(std::find(seen.begin(), seen.end(), deepest + "/f:file"), seen.end());
}

// Deep in a chain: the level 35 holds two folders, x and y, each with a
// file; the first of them met is moved out of the tree as it is entered,
// with the level itself renamed too when lose is set.
bool lose;
std::string moved;

walk_next move_deep(walk_entry &e)
{
    std::string level = base + "/d";
    for (int i = 0; i < 35; ++i)
        level += "/n";
    std::string p(e.path);
    if (p == level && e.kind == walk_kind::lost)
        seen.push_back("n:lost");
    if (!p.starts_with(level + "/"))
        return walk_next::go_on; // the chain above
    std::string below = p.substr(level.size() + 1);
    if (moved.empty() && e.kind == walk_kind::dir) {
        moved = below;
        EXPECT_EQ(rename(e.path, (base + "/moved").c_str()), 0);
        if (lose) {
            EXPECT_EQ(rename(level.c_str(), (level + "2").c_str()), 0);
        }
    }
    if (below != "f")
        seen.push_back(line_of(e).substr(line_of(e).find(below)));
    return walk_next::go_on;
}

TEST(Walk, DeepFolderMovedMeanwhile)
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
        ASSERT_TRUE(walk_tree((base + "/d").c_str(), physical(), move_deep));
        std::string other = moved == "x" ? "y" : "x";
        std::vector<std::string> want = {moved + ":dir", moved + "/f:file"};
        if (lost) {
            // The level can't be found again: the rest of it is not walked,
            // and the folder done is no longer reached by its name.
            want.push_back(moved + ":lost");
            want.push_back("n:lost");
        } else {
            // Found again by its name: the rest of it is walked.
            want.push_back(moved + ":done");
            want.push_back(other + ":dir");
            want.push_back(other + "/f:file");
            want.push_back(other + ":done");
        }
        EXPECT_EQ(seen, want) << lost;
    }
}

walk_next stop_at_f(walk_entry &e)
{
    record(e);
    return std::string(e.path).ends_with("/f") ? walk_next::stop : walk_next::go_on;
}

TEST(Walk, StopEndsTheWalkAndMissingTopIsSaid)
{
    Tree t;
    t.run("mkdir -p d/e && touch d/f d/e/f");
    EXPECT_FALSE(walk_tree((base + "/d").c_str(), physical(), stop_at_f));
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const std::string &s) { return s.ends_with("/f:file"); }),
              1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "/d:done"), 0);
    seen.clear();
    EXPECT_TRUE(walk_tree((base + "/missing").c_str(), physical(), record));
    EXPECT_EQ(seen, std::vector<std::string>{"/missing:no_stat"});
}

// Below the top, an entry the listing calls a file has no status until the
// tool asks for it; then it is the entry's own.
walk_next ask_status(walk_entry &e)
{
    if (e.kind == walk_kind::file) {
        bool none = e.st == nullptr;
        const struct stat *st = walk_stat(e);
        struct stat there;
        bool own = st && lstat(e.path, &there) == 0 && there.st_ino == st->st_ino && walk_stat(e) == st;
        seen.push_back(line_of(e) + (none ? " none" : " given") + (own ? " own" : " wrong"));
    }
    return walk_next::go_on;
}

TEST(Walk, StatusIsTakenWhenAsked)
{
    Tree t;
    t.run("mkdir d && touch d/f && ln -s nowhere d/l");
    ASSERT_TRUE(walk_tree((base + "/d").c_str(), walk_options{}, ask_status));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"/d/f:file none own", "/d/l:file none own"}));
}

// Each entry asks to be visited again once; the second visit is marked.
walk_next twice(walk_entry &e)
{
    seen.push_back(line_of(e) + (e.again ? " again" : ""));
    return e.kind == walk_kind::file ? walk_next::again : walk_next::go_on;
}

TEST(Walk, AgainVisitsOnceMoreMarked)
{
    Tree t;
    t.run("mkdir d && touch d/f");
    ASSERT_TRUE(walk_tree((base + "/d").c_str(), physical(), twice));
    EXPECT_EQ(seen, (std::vector<std::string>{"/d:dir", "/d/f:file", "/d/f:file again", "/d:done"}));
}

// The data a tool leaves at a folder's first visit is given back at its
// last, and to the entries in it.
walk_next carry(walk_entry &e)
{
    if (e.kind == walk_kind::dir) {
        EXPECT_EQ(e.data, nullptr);
        e.data = strdup(e.path);
    }
    std::string up = e.up ? static_cast<const char *>(e.up) : "-";
    seen.push_back(line_of(e) + " in " + (e.up ? up.substr(base.size()) : up));
    if (e.kind == walk_kind::dir_done) {
        EXPECT_STREQ(static_cast<const char *>(e.data), e.path);
        free(e.data);
    }
    return walk_next::go_on;
}

TEST(Walk, EachFolderHasASlotForTheTool)
{
    Tree t;
    t.run("mkdir -p d/e && touch d/e/g");
    ASSERT_TRUE(walk_tree((base + "/d").c_str(), physical(), carry));
    EXPECT_EQ(seen, (std::vector<std::string>{"/d:dir in -", "/d/e:dir in /d", "/d/e/g:file in /d/e",
                                              "/d/e:done in /d", "/d:done in -"}));
}

TEST(Walk, OperandWithASlashIsWhatItNames)
{
    Tree t;
    t.run("mkdir -p d && touch d/f && ln -s d l && touch file");
    ASSERT_TRUE(walk_tree((base + "/l/").c_str(), physical(), record));
    EXPECT_EQ(seen, (std::vector<std::string>{"/l/:dir", "/l/f:file", "/l/:done"}));
    seen.clear();
    ASSERT_TRUE(walk_tree((base + "/file/").c_str(), physical(), record));
    EXPECT_EQ(seen, std::vector<std::string>{"/file/:no_stat"});
    seen.clear();
    walk_options bare = physical();
    bare.bare_top = true;
    ASSERT_TRUE(walk_tree((base + "/l/").c_str(), bare, record));
    EXPECT_EQ(seen, std::vector<std::string>{"/l/:file"}); // the link itself
}

// A folder moved away before its last visit: lost, not done, when the walk
// is to check.
walk_next move_away(walk_entry &e)
{
    if (e.kind == walk_kind::file) {
        EXPECT_EQ(rename((base + "/d/e").c_str(), (base + "/e2").c_str()), 0);
    }
    return record(e);
}

TEST(Walk, StillThereMakesAMovedFolderLost)
{
    for (bool check : {false, true}) {
        Tree t;
        t.run("mkdir -p d/e && touch d/e/g");
        walk_options o = physical();
        o.still_there = check;
        ASSERT_TRUE(walk_tree((base + "/d").c_str(), o, move_away));
        EXPECT_EQ(seen[3], check ? "/d/e:lost" : "/d/e:done");
    }
}

TEST(Walk, OpenLevelsFollowTheDescriptorLimit)
{
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit low = {12, 12};
        walk_options one;
        walk_options two;
        two.fds_per_level = 2;
        bool ok = setrlimit(RLIMIT_NOFILE, &low) == 0 && walk_open_levels(one) == 2 && walk_open_levels(two) == 1;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(walk_open_levels(walk_options{}), 16u); // as many as may be, with many to spare
}

}
