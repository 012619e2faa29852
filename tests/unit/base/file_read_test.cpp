/*
 * Tests base::read_small_file. A regular file up to the byte limit reads whole, and an empty one
 * reads as "". A file one byte over the limit, a FIFO, a symlink to /dev/zero, a folder and a
 * missing path all fail at once.
 */
#include "base/file_read.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

TEST(ReadSmallFile, ReadsARegularFileUpToTheLimit) {
    test_support::TempDir tmp;
    const fs::path file = tmp / "f.json";
    std::ofstream(file, std::ios::binary) << std::string(1000, 'a');
    auto whole = base::read_small_file(file, 1000);
    ASSERT_TRUE(whole) << whole.error().text;
    EXPECT_EQ(*whole, std::string(1000, 'a'));
    std::ofstream(tmp / "empty");
    // value_or("x") makes a failure show as "x", never as the expected empty text.
    EXPECT_EQ(base::read_small_file(tmp / "empty", 10).value_or("x"), "");
    // 1000 bytes against a limit of 999: one byte over the limit is refused.
    EXPECT_FALSE(base::read_small_file(file, 999));
}

// Each of these used to hang start-up or eat memory without end.
TEST(ReadSmallFile, AnythingButARegularFileIsAnErrorAtOnce) {
    test_support::TempDir tmp;
    ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
    // /dev/zero never reaches its end, so reading through this link must be refused.
    fs::create_symlink("/dev/zero", tmp / "zero");
    fs::create_directory(tmp / "folder");
    for (const char* name : {"fifo", "zero", "folder", "missing"}) {
        EXPECT_FALSE(base::read_small_file(tmp / name)) << name;
    }
}

TEST(ReadSmallFile, AFileJustOverTheDefaultLimitIsRefused) {
    test_support::TempDir tmp;
    // small_file_limit + 1 bytes is refused and small_file_limit bytes reads, which pins the edge
    // of the default limit.
    std::ofstream(tmp / "big", std::ios::binary) << std::string(base::small_file_limit + 1, ' ');
    std::ofstream(tmp / "fits", std::ios::binary) << std::string(base::small_file_limit, ' ');
    EXPECT_FALSE(base::read_small_file(tmp / "big"));
    EXPECT_TRUE(base::read_small_file(tmp / "fits"));
}
