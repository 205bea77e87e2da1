// The formatter of date: every conversion, flag, width and modifier as
// glibc's strftime prints it, compared with glibc's own, so that a tool
// linked with another C library prints the same.
#include "platform/strftime.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The zones: UTC, rules with summer time, odd offsets both ways, a zone file.
const char *const zones[] = {"UTC", "CET-1CEST,M3.5.0,M10.5.0/3", "<+0545>-5:45", "<-0930>9:30",
                             "Asia/Tokyo"};
// The epoch and just before it, leap days, year ends on every weekday
// around ISO week 53, the ends of 32-bit time, summer and winter times.
const time_t times[] = {0, -5, 951782400, 946684799, 1104537600, 1230768000, 1262304000,
                        2147483647, -2147483648LL, 1700000000, 1719835200, 4102444800LL};

std::vector<std::string> formats()
{
    // Every letter (conversions glibc knows and some it does not), flags in
    // combinations, widths, the modifiers, and a conversion cut short.
    const char *letters = "aAbBcCdDeFgGhHIjklmMnpPrRsStTuUVwWxXyYzZ%qNEO+:fiJKLoQv1 ";
    const char *flags[] = {"", "_", "-", "0", "^", "#", "^#", "_0", "0-"};
    const char *widths[] = {"", "1", "3", "10"};
    const char *modifiers[] = {"", "E", "O"};
    std::vector<std::string> all;
    for (const char *flag : flags)
        for (const char *width : widths)
            for (const char *modifier : modifiers) {
                std::string head = std::string("%") + flag + width + modifier;
                for (const char *l = letters; *l; ++l)
                    all.push_back(head + *l);
                all.push_back("x" + head);
            }
    all.push_back("%a %b %d %H:%M:%S %Z %Y");
    all.push_back("\xc3\xa9%d\xff");
    return all;
}

struct tm time_in(const char *zone, time_t t, bool utc)
{
    setenv("TZ", zone, 1);
    tzset();
    return utc ? *gmtime(&t) : *localtime(&t);
}

// glibc's text for when, or for its_like where glibc differs on purpose:
// its %s reads a time from gmtime back as local time, where ours gives the
// instant's seconds, as glibc's does for the same instant from localtime.
void expect_same(const char *format, const struct tm &when, const std::string &where,
                 const struct tm *its_like = nullptr)
{
    char theirs[201], ours[201];
    size_t n_theirs = strftime(theirs, sizeof theirs, format, its_like ? its_like : &when);
    size_t n_ours = plat_strftime(ours, sizeof ours, format, &when);
    ASSERT_EQ(n_ours, n_theirs) << "format \"" << format << "\" " << where;
    if (n_ours) {
        ASSERT_STREQ(ours, theirs) << "format \"" << format << "\" " << where;
    }
}

TEST(Strftime, EveryConversionAsGlibcPrintsIt)
{
    std::vector<std::string> all = formats();
    for (const char *zone : zones)
        for (time_t t : times)
            for (bool utc : {false, true}) {
                struct tm local = time_in(zone, t, false);
                struct tm when = time_in(zone, t, utc);
                std::string where = std::string("TZ=") + zone + " t=" + std::to_string(t) +
                                    (utc ? " gmtime" : " localtime");
                for (const std::string &format : all) {
                    bool seconds = format.size() > 1 && format.back() == 's';
                    expect_same(format.c_str(), when, where, seconds ? &local : nullptr);
                }
            }
}

TEST(Strftime, WeeksAndYearsOfEveryDay)
{
    // 1960 to 2100, a day and a few seconds at a time.
    for (time_t t = -315619200; t < 4102444800LL; t += 86400 + 3607) {
        struct tm when = time_in("UTC", t, true);
        expect_same("%V %G %g %U %W %j %u %w %C %y %Y %e %k %l %I %p %P %s", when,
                    "t=" + std::to_string(t));
    }
}

TEST(Strftime, TextThatDoesNotFit)
{
    struct tm when = time_in("UTC", 1700000000, true);
    for (const std::string &format :
         {std::string(200, 'x'), std::string(201, 'x'), std::string(199, 'x') + "%",
          std::string(198, 'x') + "%d", std::string(199, 'x') + "%d", std::string(190, 'x') + "%c",
          std::string(190, 'x') + "%30c", std::string("%200d"), std::string("%199d"),
          std::string("%99999999999d"), std::string("%2147483647n")})
        expect_same(format.c_str(), when, "");
    char small[4];
    EXPECT_EQ(plat_strftime(small, sizeof small, "%Y", &when), 0u);
    EXPECT_EQ(plat_strftime(small, sizeof small, "%y", &when), 2u);
    EXPECT_STREQ(small, "23");
}

TEST(Strftime, SecondsOfTheInstantInEveryZone)
{
    for (const char *zone : zones)
        for (time_t t : times)
            for (bool utc : {false, true}) {
                struct tm when = time_in(zone, t, utc);
                char text[32];
                ASSERT_NE(plat_strftime(text, sizeof text, "%s", &when), 0u);
                EXPECT_EQ(std::string(text), std::to_string(t)) << "TZ=" << zone << (utc ? " gmtime" : "");
            }
}

TEST(Strftime, GmtimeIsNamedAsGlibcNamesIt)
{
    time_t t = 0;
    struct tm *when = plat_gmtime(&t);
    ASSERT_NE(when, nullptr);
    EXPECT_STREQ(when->tm_zone, "GMT");
    EXPECT_EQ(when->tm_gmtoff, 0);
    EXPECT_EQ(when->tm_year, 70);
}

} // namespace
