#include "update/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support.h"

namespace update {
namespace {

namespace fs = std::filesystem;
using update_test::Entry;

ArchiveFile bytes_of(const std::string& s) { return update_test::archive_file(s); }

class Install : public ::testing::Test {
protected:
    void SetUp() override {
        update_test::write_file(bundle / "Contents/MacOS/talvenix", "old shell");
        update_test::write_file(bundle / "Contents/Resources/old-only.txt", "only in the old bundle");
        old_tree = update_test::tree_of(bundle);
    }

    // Nothing but the bundle is left beside it.
    void expect_no_leftovers() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"talvenix.app"});
    }

    update_test::TempDir dir;
    fs::path bundle = dir.path() / "talvenix.app";
    std::vector<std::pair<std::string, std::string>> old_tree;
};

TEST_F(Install, ReplacesTheWholeBundle) {
    const std::string archive = update_test::make_tar_gz({
        {"new-name.app/", 'd', "", 0755},
        {"new-name.app/Contents/MacOS/talvenix", 'f', "new shell", 0755},
        {"new-name.app/Contents/Resources/dist/index.html", 'f', "<html>", 0644},
        {"new-name.app/Contents/Resources/current", 'l', "dist", 0777},
        {"new-name.app/Contents/Resources/dist/same.html", 'h',
         "new-name.app/Contents/Resources/dist/index.html", 0644},
    });
    auto r = install_archive(bundle, bytes_of(archive));
    ASSERT_TRUE(r) << r.error().text;
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Contents", "/"},
        {"Contents/MacOS", "/"},
        {"Contents/MacOS/talvenix", "new shell"},
        {"Contents/Resources", "/"},
        {"Contents/Resources/current", "->dist"},
        {"Contents/Resources/dist", "/"},
        {"Contents/Resources/dist/index.html", "<html>"},
        {"Contents/Resources/dist/same.html", "<html>"},
    };
    EXPECT_EQ(update_test::tree_of(bundle), expected);
    struct stat st {};
    ASSERT_EQ(::stat((bundle / "Contents/MacOS/talvenix").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    expect_no_leftovers();
}

TEST_F(Install, FoldersAlongTheWayAreCreated) {
    const std::string archive =
        update_test::make_tar_gz({{"t.app/Contents/MacOS/talvenix", 'f', "new", 0755}});
    ASSERT_TRUE(install_archive(bundle, bytes_of(archive)));
    EXPECT_EQ(update_test::read_file(bundle / "Contents/MacOS/talvenix"), "new");
    EXPECT_FALSE(fs::exists(bundle / "Contents/Resources"));
}

struct HostileCase {
    const char* what;
    std::vector<Entry> entries;
    std::string error_start;
};

class InstallRefuses : public Install, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(InstallRefuses, AndLeavesTheOldBundleIntact) {
    const auto& c = GetParam();
    const std::string archive = update_test::make_tar_gz(c.entries);
    auto r = install_archive(bundle, bytes_of(archive));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text.starts_with(c.error_start)) << r.error().text;
    EXPECT_EQ(update_test::tree_of(bundle), old_tree);
    expect_no_leftovers();
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escape"));
}

const Entry kGood{"t.app/Contents/MacOS/talvenix", 'f', "new", 0755};

INSTANTIATE_TEST_SUITE_P(
    Hostile, InstallRefuses,
    ::testing::Values(
        HostileCase{"absolute",
                    {kGood, {"/tmp/escape", 'f', "x"}},
                    "the update archive holds an absolute path: /tmp/escape"},
        HostileCase{"dotdot",
                    {kGood, {"t.app/../../escape", 'f', "x"}},
                    "the update archive holds a path that climbs out of the bundle: "},
        HostileCase{"dotdot_deep",
                    {kGood, {"t.app/Contents/../../../escape", 'f', "x"}},
                    "the update archive holds a path that climbs out of the bundle: "},
        HostileCase{"symlink_out",
                    {kGood, {"t.app/Contents/out", 'l', "../../../escape"}},
                    "the update archive holds a link that points outside the bundle: t.app/Contents/out -> "
                    "../../../escape"},
        HostileCase{"symlink_absolute",
                    {kGood, {"t.app/Contents/out", 'l', "/etc"}},
                    "the update archive holds a link that points outside the bundle: "},
        HostileCase{"symlink_out_then_write",
                    {{"t.app/x", 'l', ".."}, {"t.app/x/escape", 'f', "x"}},
                    "the update archive holds a link that points outside the bundle: "},
        HostileCase{"hardlink_out",
                    {kGood, {"t.app/Contents/passwd", 'h', "/etc/passwd"}},
                    "the update archive holds a link that points outside the bundle: "},
        HostileCase{"hardlink_other_top",
                    {kGood, {"t.app/Contents/x", 'h', "u.app/x"}},
                    "the update archive holds a link that points outside the bundle: "},
        HostileCase{"device",
                    {kGood, {"t.app/Contents/null", 'c', ""}},
                    "the update archive holds a special file (device, pipe or socket): t.app/Contents/null"},
        HostileCase{"fifo",
                    {kGood, {"t.app/Contents/pipe", 'p', ""}},
                    "the update archive holds a special file (device, pipe or socket): "},
        HostileCase{"two_top_folders",
                    {kGood, {"u.app/Contents/x", 'f', "x"}},
                    "the update archive's entries are not all under one top-level folder: t.app and u.app"},
        HostileCase{"top_is_a_file",
                    {{"t.app", 'f', "x"}},
                    "the update archive's top-level entry is not a folder: t.app"},
        HostileCase{"empty", {}, "the update archive is empty"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Install, UnreadableArchivesLeaveTheOldBundleIntact) {
    const std::string good =
        update_test::make_tar_gz({kGood, {"t.app/Contents/big", 'f', std::string(100'000, 'b')}});
    const std::string cases[] = {
        good.substr(0, good.size() / 2),                          // cut short
        "this is not an archive at all",                          // garbage
        good.substr(0, 10) + std::string(good.size() - 10, 'x'),  // corrupted after the gzip header
    };
    for (const auto& archive : cases) {
        auto r = install_archive(bundle, bytes_of(archive));
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().text.starts_with("the update archive could not be read: ")) << r.error().text;
        EXPECT_EQ(update_test::tree_of(bundle), old_tree);
        expect_no_leftovers();
    }
}

TEST_F(Install, MissingBundleIsAnError) {
    auto r = install_archive(dir.path() / "gone.app", bytes_of(update_test::make_tar_gz({kGood})));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "the bundle to replace is not a folder: " + (dir.path() / "gone.app").string());
}

}  // namespace
}  // namespace update
