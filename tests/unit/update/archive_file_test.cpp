#include "update/archive_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "support.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace update {
namespace {

namespace fs = std::filesystem;

std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(ArchiveFile, LeavesNothingInItsFolder) {
    test_support::run_unprivileged([] {
        test_support::TempDir dir;
        {
            auto file = ArchiveFile::create(dir.path());
            ASSERT_TRUE(file) << file.error().text;
            ASSERT_TRUE(file->append(bytes("archive bytes")));
            EXPECT_EQ(update_test::contents(*file), "archive bytes");
            EXPECT_TRUE(fs::is_empty(dir.path())) << "the file has no name";
        }
        EXPECT_TRUE(fs::is_empty(dir.path()));
    });
}

// A small file system of its own, mounted in a user and mount namespace of
// the test's child, so that no privilege is needed.
void write_id_map(const char* file, const std::string& line) {
    std::ofstream out(file);
    out << line;
    ASSERT_TRUE(out.flush()) << "cannot write " << file;
}

TEST(ArchiveFile, AFullDiskNamesTheFolder) {
    test_support::run_unprivileged([] {
        test_support::TempDir dir;
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        // A process that dropped root is not dumpable, and then its /proc
        // files, the id maps among them, belong to root.
        ::prctl(PR_SET_DUMPABLE, 1);
        ASSERT_EQ(::unshare(CLONE_NEWUSER | CLONE_NEWNS), 0)
            << "this test needs user namespaces to mount a small file system: " << std::strerror(errno);
        write_id_map("/proc/self/setgroups", "deny");
        write_id_map("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
        write_id_map("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
        ASSERT_EQ(::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);

        auto file = ArchiveFile::create(dir.path());
        ASSERT_TRUE(file) << file.error().text;
        auto written = file->append(bytes(std::string(1 << 20, 'x')));
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().text, "not enough disk space for the update in " + dir.path().string());
        ::umount2(dir.path().c_str(), MNT_DETACH);
    });
}

}  // namespace
}  // namespace update
