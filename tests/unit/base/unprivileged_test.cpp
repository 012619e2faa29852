// The switch to an ordinary user that tests about file modes rely on.

#include "support/unprivileged.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/temp_dir.h"

TEST(Unprivileged, ModesHoldInsideTheBody) {
    test_support::run_unprivileged([] {
        test_support::TempDir dir;
        auto locked = dir / "locked";
        ASSERT_EQ(::mkdir(locked.c_str(), 0555), 0);
        int fd = ::open((locked / "file").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        int err = errno;
        if (fd >= 0) ::close(fd);
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(err, EACCES);
        EXPECT_NE(::geteuid(), 0u);
    });
}
