#pragma once
// Checks made as another user: the body runs in a child process that has become that user (the
// tests run as the superuser, which may), and its failed checks fail the test that runs it.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// Whether this process may become another user.
inline bool CanBecomeAnotherUser()
{
    return ::geteuid() == 0;
}

// Runs Body as the user Uid with the one group Gid, in a child process; its failures are this test's.
inline void AsUser(uid_t uid, gid_t gid, const std::function<void()>& body)
{
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const gid_t groups[] = {gid};
        if (::setgroups(1, groups) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(2);
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the checks made as uid " << uid << " failed (wait status " << status << ")";
}
