/*
 * Runs a test body in a forked child whose setup, when the suite runs as root, switches to
 * test_user's account. A non-empty text from drop_privileges becomes a setup failure in
 * run_forked. can_drop_privileges tells beforehand whether that switch can happen.
 */
#include "unprivileged.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "forked.h"

namespace test_support {

namespace {

const passwd* test_account() { return ::getpwnam(test_user); }

// In the child: the test account's identity (as root) and the usual umask.
std::string drop_privileges() {
    if (::geteuid() == 0) {
        const passwd* account = test_account();
        if (!account)
            return std::string("the tests run as root and need the account ") + test_user +
                   " to drop to (tools/dev test creates it)";
        // Supplementary groups and the gid are dropped first, while the process is still root. If
        // setuid(0) succeeds afterwards, root could be regained, so that counts as a failure too.
        if (::setgroups(0, nullptr) != 0 || ::setgid(account->pw_gid) != 0 ||
            ::setuid(account->pw_uid) != 0 || ::setuid(0) == 0)
            return std::string("could not drop root to ") + test_user;
    }
    ::umask(022);
    return {};
}

}  // namespace

bool can_drop_privileges(std::string* why) {
    // Without root, file modes already apply, so nothing needs dropping.
    if (::geteuid() != 0) return true;
    if (test_account()) return true;
    if (why) *why = std::string("no account ") + test_user;
    return false;
}

void run_unprivileged(const std::function<void()>& body) { run_forked(body, drop_privileges); }

}  // namespace test_support
