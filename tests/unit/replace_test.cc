// Replacing a file whole: passing names that are taken, and a rename that fails.
#include "common/replace.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A fresh directory under /tmp, with a name made by mkdtemp, that is removed whole with rm -rf
// when the object goes out of scope.
struct Scratch {
    std::string dir;
    std::string target; // dir/target, which a replacement borrows
    Scratch()
    {
        // mkdtemp rewrites the trailing X's in place, so the template must be a writable array and
        // not a literal.
        char templ[] = "/tmp/qor-replace-XXXXXX";
        dir = mkdtemp(templ);
        target = path("target");
    }
    ~Scratch()
    {
        std::string cmd = "rm -rf " + dir;
        if (system(cmd.c_str()) != 0)
            ADD_FAILURE() << cmd;
    }
    std::string path(const std::string &name) const { return dir + "/" + name; }
    // A failed ASSERT here only returns from put, and the calling test carries on.
    void put(const std::string &name, const std::string &text) const
    {
        int fd = open(path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
    }
    std::string get(const std::string &name) const
    {
        std::string text;
        int fd = open(path(name).c_str(), O_RDONLY);
        // "(missing)" lets a test tell a file that is absent from one that is empty.
        if (fd < 0)
            return "(missing)";
        char buf[256];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
            text.append(buf, static_cast<size_t>(n));
        close(fd);
        return text;
    }
    // The predictable names ".t-<pid>-<n>" that a counter would produce; the first test fills a
    // thousand of them beforehand.
    std::string counted(int n) const { return ".t-" + std::to_string(getpid()) + "-" + std::to_string(n); }
    // Puts "old" into target and opens its replacement, which must be
    // written under a passing name.
    bool replace_old_target(replacement &r) const
    {
        put("target", "old");
        // The target exists, so a successful open must leave a non-null temp name, meaning the new
        // bytes go under a passing name and not into the target.
        return open_replacement(r, target.c_str(), "t", O_TRUNC, 0600, 0) && r.temp != nullptr;
    }
};

// ".t-<pid>-" and twelve random letters or digits.
bool random_passing_name(const std::string &dir, const char *name)
{
    // Accepts only names in dir that have exactly the ".t-<pid>-" prefix followed by exactly
    // twelve ASCII letters or digits.
    std::string start = dir + "/.t-" + std::to_string(getpid()) + "-";
    std::string got = name;
    if (got.compare(0, start.size(), start) != 0 || got.size() != start.size() + 12)
        return false;
    for (size_t i = start.size(); i < got.size(); ++i)
        if (!isalnum(static_cast<unsigned char>(got[i])))
            return false;
    return true;
}

// The name that is chosen must be random, and every write goes to it (path equals temp). The
// target keeps "old" until commit, the thousand files made beforehand keep their contents, and the
// passing name is gone after the commit.
TEST(Replace, NamesMadeInAdvanceAreNotTaken)
{
    Scratch s;
    for (int n = 0; n < 1000; ++n)
        s.put(s.counted(n), "someone else's");
    replacement r;
    ASSERT_TRUE(s.replace_old_target(r));
    EXPECT_TRUE(random_passing_name(s.dir, r.temp)) << r.temp;
    EXPECT_EQ(std::string(r.path), std::string(r.temp));
    std::string passing = r.temp;
    ASSERT_EQ(write(r.fd, "new", 3), 3);
    EXPECT_EQ(s.get("target"), "old");
    ASSERT_TRUE(commit_replacement(r));
    EXPECT_EQ(s.get("target"), "new");
    for (int n = 0; n < 1000; ++n)
        ASSERT_EQ(s.get(s.counted(n)), "someone else's");
    EXPECT_EQ(access(passing.c_str(), F_OK), -1);
}

// Two replacements of the same target that are open at once must not share a passing name; each is
// dropped to remove its own.
TEST(Replace, PassingNamesDiffer)
{
    Scratch s;
    replacement a, b;
    ASSERT_TRUE(s.replace_old_target(a));
    ASSERT_TRUE(s.replace_old_target(b));
    EXPECT_NE(std::string(a.temp), std::string(b.temp));
    drop_replacement(a);
    drop_replacement(b);
}

// Dropping after a partial write leaves the target's old contents untouched and removes the
// passing name.
TEST(Replace, DroppedKeepsTheTarget)
{
    Scratch s;
    replacement r;
    ASSERT_TRUE(s.replace_old_target(r));
    std::string passing = r.temp;
    ASSERT_EQ(write(r.fd, "partial", 7), 7);
    drop_replacement(r);
    EXPECT_EQ(s.get("target"), "old");
    EXPECT_EQ(access(passing.c_str(), F_OK), -1);
}

TEST(Replace, FailedRenameRemovesThePassingName)
{
    Scratch s;
    replacement r;
    ASSERT_TRUE(s.replace_old_target(r));
    std::string passing = r.temp;
    // A directory that takes the target's place meanwhile can't be renamed over.
    ASSERT_EQ(unlink(s.target.c_str()), 0);
    ASSERT_EQ(mkdir(s.target.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((s.target + "/inside").c_str(), 0700), 0);
    // A failed commit still removes the passing name, and the directory stays in place.
    EXPECT_FALSE(commit_replacement(r));
    EXPECT_EQ(access(passing.c_str(), F_OK), -1);
    struct stat st;
    ASSERT_EQ(stat(s.target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(Replace, MissingTargetIsWrittenItself)
{
    Scratch s;
    std::string target = s.path("new");
    replacement r;
    // When the target does not exist, open_replacement writes it directly: no temp name, and path
    // is the target itself.
    ASSERT_TRUE(open_replacement(r, target.c_str(), "t", O_TRUNC, 0600, 0));
    EXPECT_EQ(r.temp, nullptr);
    EXPECT_EQ(std::string(r.path), target);
    ASSERT_EQ(write(r.fd, "x", 1), 1);
    ASSERT_TRUE(commit_replacement(r));
    EXPECT_EQ(s.get("new"), "x");
}

TEST(Replace, LinksFollowedWhenAsked)
{
    Scratch s;
    s.put("real", "old");
    ASSERT_EQ(symlink("real", s.path("link").c_str()), 0);
    std::string link = s.path("link");
    replacement r;
    // With replace_through_links the new contents land in the file the link points to.
    ASSERT_TRUE(open_replacement(r, link.c_str(), "t", O_TRUNC, 0600, replace_through_links));
    ASSERT_EQ(write(r.fd, "new", 3), 3);
    ASSERT_TRUE(commit_replacement(r));
    EXPECT_EQ(s.get("real"), "new");
    char text[16];
    // readlink still gives four bytes, the length of "real", so the link stayed a link and was not
    // replaced by a regular file.
    ASSERT_EQ(readlink(link.c_str(), text, sizeof text), 4);
}

TEST(Replace, DirectoryIsRefused)
{
    Scratch s;
    replacement r;
    // A directory target is refused at open, even with replace_or_truncate, and errno is left at
    // EISDIR.
    EXPECT_FALSE(open_replacement(r, s.dir.c_str(), "t", O_TRUNC, 0600, replace_or_truncate));
    EXPECT_EQ(errno, EISDIR);
}

} // namespace
