// The special functions against reference values, user and group entries against the C
// library's own look-ups, and pipes to commands against what the commands do.
#include <foundation/portability/TcommandPipe.h>
#include <foundation/portability/Tmath.h>
#include <foundation/portability/Tthread.h>
#include <foundation/portability/Tusers.h>

#include "tests/testing/tempDirectory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

TEST(Tmath, SpecialFunctionsMatchReferenceValues) {
    struct Case {
        const char* name;
        double (*f)(double);
        double x;
        double expected;
    };
    const double kPi = 3.141592653589793;
    const Case cases[] = {
        {"erf(1)", Tmath::erf, 1.0, 0.8427007929497149},
        {"erf(-0.5)", Tmath::erf, -0.5, -0.5204998778130465},
        {"erfc(3)", Tmath::erfc, 3.0, 2.209049699858544e-05},
        {"gamma(5)", Tmath::gamma, 5.0, 24.0},
        {"gamma(0.5)", Tmath::gamma, 0.5, std::sqrt(kPi)},
        {"gamma(-0.5)", Tmath::gamma, -0.5, -2 * std::sqrt(kPi)},
        {"asinh(1)", Tmath::asinh, 1.0, 0.881373587019543},
        {"acosh(2)", Tmath::acosh, 2.0, 1.3169578969248166},
        {"atanh(0.5)", Tmath::atanh, 0.5, 0.5493061443340549},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tolerance is 1e-15 relative to the expected value and never below 1e-15 absolute:
        // gamma(5) = 24 allows 2.4e-14, and erfc(3), near 2.2e-5, allows 1e-15.
        EXPECT_NEAR(c.f(c.x), c.expected, 1e-15 * std::fmax(1.0, std::fabs(c.expected)));
    }
    // Outside their domains, acosh below 1 gives NaN and atanh at 1 gives infinity.
    EXPECT_TRUE(std::isnan(Tmath::acosh(0.5)));
    EXPECT_TRUE(std::isinf(Tmath::atanh(1.0)));
}

TEST(Tmath, LogGammaGivesTheSignToItsCaller) {
    struct Case {
        double x;
        double expected;
        int sign;
    };
    const double kLogSqrtPi = 0.5723649429247001;
    const Case cases[] = {
        {5.0, std::log(24.0), 1},
        {0.5, kLogSqrtPi, 1},
        {-0.5, std::log(2.0) + kLogSqrtPi, -1},        // gamma(-0.5) = -2 sqrt(pi)
        {-1.5, std::log(4.0 / 3.0) + kLogSqrtPi, 1},   // gamma(-1.5) = 4/3 sqrt(pi)
        {-2.5, std::log(8.0 / 15.0) + kLogSqrtPi, -1}, // gamma(-2.5) = -8/15 sqrt(pi)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        // sign starts at 0, so a call that did not write it fails the check against +1 or -1.
        int sign = 0;
        // logGamma returns log|gamma(x)| and writes gamma's sign separately: for -0.5 the value is
        // log(2 sqrt(pi)) and the sign is -1.
        EXPECT_NEAR(Tmath::logGamma(c.x, &sign), c.expected, 1e-14);
        EXPECT_EQ(sign, c.sign);
        // This call passes no sign pointer and must give the same value.
        EXPECT_NEAR(Tmath::logGamma(c.x), c.expected, 1e-14) << "without a sign";
    }
    // Two threads asking at once each get their own sign (the C library's signgam is shared).
    std::atomic<int> wrong{0};
    // The inner lambda copies x and expected because they are parameters of ask and end when ask
    // returns; only wrong is shared by reference.
    auto ask = [&](double x, int expected) {
        return [&wrong, x, expected] {
            for (int i = 0; i < 20000; ++i) {
                int sign = 0;
                Tmath::logGamma(x, &sign);
                if (sign != expected)
                    ++wrong;
            }
        };
    };
    // The gammas of -0.5 and -1.5 have opposite signs, so a sign taken from the other thread's
    // call is counted as wrong.
    Tthread negative(ask(-0.5, -1));
    Tthread positive(ask(-1.5, 1));
    ASSERT_EQ(negative.start(), 0);
    ASSERT_EQ(positive.start(), 0);
    ASSERT_EQ(negative.join(), 0);
    ASSERT_EQ(positive.join(), 0);
    EXPECT_EQ(wrong.load(), 0);
}

TEST(TuserEntry, AgreesWithTheCLibrarysLookUps) {
    // The reference is the C library's entry for the effective user, so current is expected to
    // describe the effective user too.
    const passwd* me = getpwuid(geteuid());
    ASSERT_NE(me, nullptr);
    TuserEntry current;
    ASSERT_EQ(TuserEntry::current(current), 0);
    EXPECT_STREQ(*current.fName, me->pw_name);
    EXPECT_EQ(current.fUid, uint32_t(me->pw_uid));
    EXPECT_EQ(current.fGid, uint32_t(me->pw_gid));
    EXPECT_STREQ(*current.fHome, me->pw_dir);
    EXPECT_STREQ(*current.fShell, me->pw_shell);

    TuserEntry byName;
    ASSERT_EQ(TuserEntry::find(me->pw_name, byName), 0);
    EXPECT_EQ(byName.fUid, current.fUid);
    TuserEntry root;
    // uid 0 must be found and must be named root.
    ASSERT_EQ(TuserEntry::find(0u, root), 0);
    EXPECT_STREQ(*root.fName, "root");
}

TEST(TuserEntry, UnknownUsersAndGroupsLeaveTheEntryAlone) {
    TuserEntry entry;
    entry.fName = Tstring("kept");
    // Each failed look-up returns -1 and leaves the fields already in the entry as they were. A
    // null name is refused in the same way.
    EXPECT_EQ(TuserEntry::find("no-such-user-of-this-test", entry), -1);
    EXPECT_EQ(TuserEntry::find(static_cast<const char*>(nullptr), entry), -1);
    EXPECT_EQ(TuserEntry::find(0xFFFFFFF0u, entry), -1);
    EXPECT_STREQ(*entry.fName, "kept");
    TgroupEntry group;
    group.fGid = 77;
    EXPECT_EQ(TgroupEntry::find("no-such-group-of-this-test", group), -1);
    EXPECT_EQ(group.fGid, 77u);
}

TEST(TgroupEntry, AgreesWithTheCLibrarysLookUps) {
    const group* mine = getgrgid(getegid());
    ASSERT_NE(mine, nullptr);
    // getgrgid's result may be overwritten by the next group look-up, so the name and members are
    // copied out before TgroupEntry runs its own look-up.
    std::string name = mine->gr_name;
    std::vector<std::string> members;
    // gr_mem is a null-terminated list; the m check also covers a null list.
    for (char** m = mine->gr_mem; m && *m; ++m)
        members.emplace_back(*m);
    TgroupEntry current;
    ASSERT_EQ(TgroupEntry::current(current), 0);
    EXPECT_EQ(std::string(*current.fName), name);
    // The counts must match before indexing, and the members must keep the C library's order.
    ASSERT_EQ(current.fMembers.length(), members.size());
    for (unsigned i = 0; i < members.size(); ++i)
        EXPECT_EQ(std::string(*current.fMembers[i]), members[i]);
    TgroupEntry byName;
    ASSERT_EQ(TgroupEntry::find(name.c_str(), byName), 0);
    EXPECT_EQ(byName.fGid, current.fGid);
}

std::string readAll(std::FILE* stream) {
    std::string text;
    char buffer[256];
    size_t n = 0;
    // Reads until fread returns 0, which happens at the end of the output or on an error.
    while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
        text.append(buffer, n);
    return text;
}

TEST(TcommandPipe, ReadsACommandsOutputAndGivesItsExitStatus) {
    TcommandPipe pipe;
    // The shell prints two lines and exits with 3; close returns that exit status.
    ASSERT_EQ(pipe.open("printf 'one\\ntwo\\n'; exit 3", "r"), 0);
    EXPECT_TRUE(pipe.isOpen());
    EXPECT_EQ(readAll(pipe.stream()), "one\ntwo\n");
    EXPECT_EQ(pipe.close(), 3);
    EXPECT_FALSE(pipe.isOpen());
    EXPECT_EQ(pipe.close(), -1) << "closed twice";
}

TEST(TcommandPipe, WritesACommandsInput) {
    foundation::testing::TempDirectory dir("commandPipe");
    const std::string out = dir.file("out.txt");
    TcommandPipe pipe;
    ASSERT_EQ(pipe.open(("tr a-z A-Z > '" + out + "'").c_str(), "w"), 0);
    std::fputs("shout\n", pipe.stream());
    // close returns the exit status, so tr has finished and the file is complete by the time it is
    // read.
    EXPECT_EQ(pipe.close(), 0);
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "SHOUT");
}

TEST(TcommandPipe, ACommandThatStopsReadingFailsTheWritesNotTheProcess) {
    TcommandPipe pipe;
    ASSERT_EQ(pipe.open("exit 0", "w"), 0);
    // 64 writes of 64 KiB each, 4 MiB in all, far more than a pipe normally buffers once the
    // command has exited without reading. The loop stops at the first failed write or flush. The
    // test process must survive this, and close still returns the command's status 0.
    const std::string block(1 << 16, 'x');
    bool failed = false;
    for (int i = 0; i < 64 && !failed; ++i)
        failed = std::fwrite(block.data(), 1, block.size(), pipe.stream()) != block.size() ||
                 std::fflush(pipe.stream()) != 0;
    EXPECT_TRUE(failed);
    EXPECT_EQ(pipe.close(), 0);
}

TEST(TcommandPipe, RefusesWhatItCannotRun) {
    struct Case {
        const char* name;
        const char* command;
        const char* mode;
    };
    const Case cases[] = {
        {"null command", nullptr, "r"}, {"empty command", "", "r"},
        {"null mode", "true", nullptr}, {"read and write", "true", "r+"},
        {"append", "true", "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TcommandPipe pipe;
        EXPECT_EQ(pipe.open(c.command, c.mode), -1);
        EXPECT_FALSE(pipe.isOpen());
    }
    TcommandPipe pipe;
    // rb is accepted like r. A second open while one command is open is refused.
    ASSERT_EQ(pipe.open("true", "rb"), 0);
    EXPECT_EQ(pipe.open("true", "r"), -1) << "one command at a time";
    EXPECT_EQ(pipe.close(), 0);
    // A command the shell cannot find, and one a signal ends: their statuses come back.
    ASSERT_EQ(pipe.open("no-such-command-of-this-test 2>/dev/null", "r"), 0);
    // 127 is the shell's status for a command it cannot find.
    EXPECT_EQ(pipe.close(), 127);
    ASSERT_EQ(pipe.open("kill -9 $$", "r"), 0);
    // kill -9 $$ ends the shell itself, and close reports a death by signal 9 as 128 + 9 = 137.
    EXPECT_EQ(pipe.close(), 128 + 9);
}

} // namespace
