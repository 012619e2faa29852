#include "update/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace update {
namespace {

namespace fs = std::filesystem;
using update_test::Entry;
using Tree = std::vector<std::pair<std::string, std::string>>;

ArchiveFile bytes_of(const std::string& s) { return update_test::archive_file(s); }

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// An old bundle in a throwaway folder of its own. Modes only mean something
// to an ordinary user, so every install test builds it inside
// run_unprivileged.
struct Scene {
    test_support::TempDir dir{"talvenix-install"};
    fs::path bundle = dir.path() / "talvenix.app";
    Tree old_tree;

    Scene() {
        update_test::write_file(bundle / "Contents/MacOS/talvenix", "old shell");
        update_test::write_file(bundle / "Contents/Resources/old-only.txt", "only in the old bundle");
        old_tree = update_test::tree_of(bundle);
    }

    // Nothing but the bundle is left beside it.
    void expect_no_leftovers() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"talvenix.app"});
    }
};

TEST(Install, ReplacesTheWholeBundle) {
    test_support::run_unprivileged([] {
        Scene s;
        const std::string archive = update_test::make_tar_gz({
            {"new-name.app/", 'd', "", 0755},
            {"new-name.app/Contents/MacOS/talvenix", 'f', "new shell", 0755},
            {"new-name.app/Contents/Resources/dist/index.html", 'f', "<html>", 0644},
            {"new-name.app/Contents/Resources/current", 'l', "dist", 0777},
            {"new-name.app/Contents/Resources/dist/same.html", 'h',
             "new-name.app/Contents/Resources/dist/index.html", 0644},
        });
        auto r = install_archive(s.bundle, bytes_of(archive));
        ASSERT_TRUE(r) << r.error().text;
        const Tree expected = {
            {"Contents", "/"},
            {"Contents/MacOS", "/"},
            {"Contents/MacOS/talvenix", "new shell"},
            {"Contents/Resources", "/"},
            {"Contents/Resources/current", "->dist"},
            {"Contents/Resources/dist", "/"},
            {"Contents/Resources/dist/index.html", "<html>"},
            {"Contents/Resources/dist/same.html", "<html>"},
        };
        EXPECT_EQ(update_test::tree_of(s.bundle), expected);
        EXPECT_EQ(mode_of(s.bundle / "Contents/MacOS/talvenix"), 0755u);
        s.expect_no_leftovers();
    });
}

TEST(Install, FoldersAlongTheWayAreCreated) {
    test_support::run_unprivileged([] {
        Scene s;
        const std::string archive =
            update_test::make_tar_gz({{"t.app/Contents/MacOS/talvenix", 'f', "new", 0755}});
        ASSERT_TRUE(install_archive(s.bundle, bytes_of(archive)));
        EXPECT_EQ(update_test::read_file(s.bundle / "Contents/MacOS/talvenix"), "new");
        EXPECT_FALSE(fs::exists(s.bundle / "Contents/Resources"));
        EXPECT_EQ(mode_of(s.bundle), 0755u) << "no folder entry: the umask decides";
    });
}

// Read-only folders, special bits and the umask (022 in run_unprivileged).
TEST(Install, ModesLoseSpecialBitsObeyTheUmaskAndFoldersGetTheirsLast) {
    test_support::run_unprivileged([] {
        Scene s;
        const std::string archive = update_test::make_tar_gz({
            {"t.app/", 'd', "", 0750},
            {"t.app/Contents/", 'd', "", 0555},
            {"t.app/Contents/MacOS/", 'd', "", 0555},
            {"t.app/Contents/MacOS/talvenix", 'f', "new", 04777},
            {"t.app/Contents/Resources/", 'd', "", 03777},
            {"t.app/Contents/Resources/tool", 'f', "t", 02755},
            {"t.app/Contents/Resources/data", 'f', "d", 0666},
        });
        auto r = install_archive(s.bundle, bytes_of(archive));
        ASSERT_TRUE(r) << r.error().text;
        EXPECT_EQ(mode_of(s.bundle), 0750u) << "the archive's mode, not the old bundle's";
        EXPECT_EQ(mode_of(s.bundle / "Contents"), 0555u);
        EXPECT_EQ(mode_of(s.bundle / "Contents/MacOS"), 0555u);
        EXPECT_EQ(mode_of(s.bundle / "Contents/MacOS/talvenix"), 0755u);
        EXPECT_EQ(mode_of(s.bundle / "Contents/Resources"), 0755u);
        EXPECT_EQ(mode_of(s.bundle / "Contents/Resources/tool"), 0755u);
        EXPECT_EQ(mode_of(s.bundle / "Contents/Resources/data"), 0644u);
        s.expect_no_leftovers();

        // The next update replaces the read-only tree and leaves no copy of it.
        const std::string next =
            update_test::make_tar_gz({{"t.app/Contents/MacOS/talvenix", 'f', "next", 0755}});
        r = install_archive(s.bundle, bytes_of(next));
        ASSERT_TRUE(r) << r.error().text;
        EXPECT_EQ(update_test::read_file(s.bundle / "Contents/MacOS/talvenix"), "next");
        s.expect_no_leftovers();
    });
}

TEST(Install, AReadOnlyBundleFolderIsUpdated) {
    test_support::run_unprivileged([] {
        Scene s;
        ASSERT_EQ(::chmod((s.bundle / "Contents").c_str(), 0555), 0);
        ASSERT_EQ(::chmod(s.bundle.c_str(), 0555), 0);
        const std::string archive = update_test::make_tar_gz({
            {"t.app/", 'd', "", 0755},
            {"t.app/Contents/MacOS/talvenix", 'f', "new", 0755},
        });
        auto r = install_archive(s.bundle, bytes_of(archive));
        ASSERT_TRUE(r) << r.error().text;
        EXPECT_EQ(update_test::read_file(s.bundle / "Contents/MacOS/talvenix"), "new");
        EXPECT_EQ(mode_of(s.bundle), 0755u);
        s.expect_no_leftovers();
    });
}

struct HostileCase {
    const char* what;
    std::vector<Entry> entries;
    std::string error_start;
};

class InstallRefuses : public ::testing::TestWithParam<HostileCase> {};

TEST_P(InstallRefuses, AndLeavesTheOldBundleIntactWithNothingBesideIt) {
    const auto& c = GetParam();
    const std::string archive = update_test::make_tar_gz(c.entries);
    test_support::run_unprivileged([&] {
        Scene s;
        auto r = install_archive(s.bundle, bytes_of(archive));
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().text.starts_with(c.error_start)) << r.error().text;
        EXPECT_EQ(update_test::tree_of(s.bundle), s.old_tree);
        s.expect_no_leftovers();
    });
}

const Entry good_entry{"t.app/Contents/MacOS/talvenix", 'f', "new", 0755};

std::vector<Entry> many_entries(std::size_t n) {
    std::vector<Entry> out = {{"t.app/", 'd', "", 0755}, {"t.app/f/", 'd', "", 0755}};
    while (out.size() < n) out.push_back({"t.app/f/" + std::to_string(out.size()), 'f', "", 0644});
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, InstallRefuses,
    ::testing::Values(
        HostileCase{"absolute",
                    {good_entry, {"/tmp/escape", 'f', "x"}},
                    "the update archive holds an absolute path: /tmp/escape"},
        HostileCase{"dotdot",
                    {good_entry, {"t.app/../../escape", 'f', "x"}},
                    "the update archive holds a path that climbs out of the bundle: "},
        HostileCase{"dotdot_deep",
                    {good_entry, {"t.app/Contents/../../../escape", 'f', "x"}},
                    "the update archive holds a path that climbs out of the bundle: "},
        HostileCase{"symlink_out",
                    {good_entry, {"t.app/Contents/out", 'l', "../../../escape"}},
                    "the update archive holds a link that points outside the bundle: t.app/Contents/out -> "
                    "../../../escape"},
        HostileCase{"symlink_absolute",
                    {good_entry, {"t.app/Contents/out", 'l', "/etc"}},
                    "the update archive holds a link that points outside the bundle: "},
        HostileCase{"symlink_out_then_write",
                    {{"t.app/x", 'l', ".."}, {"t.app/x/escape", 'f', "x"}},
                    "the update archive holds a link that points outside the bundle: "},
        // Each text alone stays inside; through the tree they end beside it.
        HostileCase{"chain_through_dot",
                    {good_entry, {"t.app/x", 'l', "."}, {"t.app/y", 'l', "x/.."}},
                    "the update archive holds a link that points outside the bundle: t.app/y -> x/.."},
        HostileCase{"relaunch_target_through_chain",
                    {{"t.app/x", 'l', "."}, {"t.app/Contents/MacOS/talvenix", 'l', "../../x/../victim"}},
                    "the update archive holds a link that points outside the bundle: "
                    "t.app/Contents/MacOS/talvenix -> ../../x/../victim"},
        HostileCase{"chain_made_later",
                    {good_entry,
                     {"t.app/a/b", 'l', "../../c/.."},
                     {"t.app/c", 'l', "a"},
                     {"t.app/a/", 'd', "", 0755}},
                    "the update archive holds a link that points outside the bundle: "},
        HostileCase{
            "chain_in_read_only_folder",
            {{"t.app/Contents/", 'd', "", 0555},
             {"t.app/Contents/x", 'l', "."},
             {"t.app/Contents/y", 'l', "x/../.."}},
            "the update archive holds a link that points outside the bundle: t.app/Contents/y -> x/../.."},
        HostileCase{
            "hardlink_through_symlink",
            {good_entry, {"t.app/up", 'l', "."}, {"t.app/h", 'h', "t.app/up/Contents/MacOS/talvenix"}},
            "the update archive holds a link that points outside the bundle: t.app/h -> "},
        HostileCase{"hardlink_out",
                    {good_entry, {"t.app/Contents/passwd", 'h', "/etc/passwd"}},
                    "the update archive holds a link that points outside the bundle: "},
        HostileCase{"hardlink_other_top",
                    {good_entry, {"t.app/Contents/x", 'h', "u.app/x"}},
                    "the update archive holds a link that points outside the bundle: "},
        HostileCase{"device",
                    {good_entry, {"t.app/Contents/null", 'c', ""}},
                    "the update archive holds a special file (device, pipe or socket): t.app/Contents/null"},
        HostileCase{"fifo",
                    {good_entry, {"t.app/Contents/pipe", 'p', ""}},
                    "the update archive holds a special file (device, pipe or socket): "},
        HostileCase{"two_top_folders",
                    {good_entry, {"u.app/Contents/x", 'f', "x"}},
                    "the update archive's entries are not all under one top-level folder: t.app and u.app"},
        HostileCase{"top_is_a_file",
                    {{"t.app", 'f', "x"}},
                    "the update archive's top-level entry is not a folder: t.app"},
        HostileCase{"too_many_entries", many_entries(100'001),
                    "the update archive is too large: more than 100000 entries"},
        HostileCase{"empty", {}, "the update archive is empty"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(Install, ArchivesThatAreTooLargeOrUnreadableLeaveTheOldBundleIntact) {
    const std::string good =
        update_test::make_tar_gz({good_entry, {"t.app/Contents/big", 'f', std::string(100'000, 'b')}});
    const struct {
        const char* what;
        std::string archive;
        std::string error_start;
    } cases[] = {
        {"claims 9 GiB", update_test::tar_gz_claiming("t.app/huge", 9ull << 30),
         "the update archive is too large: more than 8 GiB unpacked"},
        {"cut short", good.substr(0, good.size() / 2), "the update archive could not be read: "},
        {"garbage", "this is not an archive at all", "the update archive could not be read: "},
        {"corrupted after the gzip header", good.substr(0, 10) + std::string(good.size() - 10, 'x'),
         "the update archive could not be read: "},
    };
    test_support::run_unprivileged([&] {
        Scene s;
        for (const auto& c : cases) {
            auto r = install_archive(s.bundle, bytes_of(c.archive));
            ASSERT_FALSE(r) << c.what;
            EXPECT_TRUE(r.error().text.starts_with(c.error_start)) << c.what << ": " << r.error().text;
            EXPECT_EQ(update_test::tree_of(s.bundle), s.old_tree) << c.what;
            s.expect_no_leftovers();
        }
    });
}

TEST(Install, MissingBundleIsAnError) {
    test_support::run_unprivileged([] {
        Scene s;
        auto r = install_archive(s.dir.path() / "gone.app", bytes_of(update_test::make_tar_gz({good_entry})));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text,
                  "the bundle to replace is not a folder: " + (s.dir.path() / "gone.app").string());
    });
}

}  // namespace
}  // namespace update
