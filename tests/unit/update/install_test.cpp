#include "update/install.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>

#include "base/utf8.h"
#include "support.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"
#include "update/staging.h"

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
    fs::path bundle;
    Tree old_tree;

    explicit Scene(const std::string& name = "talvenix.app") : bundle(dir.path() / name) {
        update_test::write_file(bundle / "Contents/MacOS/talvenix", "old shell");
        update_test::write_file(bundle / "Contents/Resources/old-only.txt", "only in the old bundle");
        old_tree = update_test::tree_of(bundle);
    }

    // Nothing but the bundle is left beside it.
    void expect_no_leftovers() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{bundle.filename().string()});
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

// A path of `prefix` and as many folders as make it longer than PATH_MAX.
std::string deep_name(const std::string& prefix) {
    std::string name = prefix;
    while (name.size() <= PATH_MAX) name += "d/";
    return name + "f";
}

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
        HostileCase{"empty", {}, "the update archive is empty"},
        HostileCase{"path_through_a_link",
                    {good_entry, {"t.app/d", 'l', "Contents"}, {"t.app/d/x", 'f', "x"}},
                    "the update archive holds a path that goes through a link: t.app/d/x"},
        // Refused after a part deeper than PATH_MAX was written.
        HostileCase{"deeper_than_path_max",
                    {good_entry, {deep_name("t.app/deep/"), 'f', "x"}, {"/tmp/escape", 'f', "x"}},
                    "the update archive holds an absolute path: /tmp/escape"},
        // A bundle whose shell cannot start never replaces one that can.
        HostileCase{"no_shell",
                    {{"t.app/Contents/Resources/x", 'f', "x"}},
                    "the new bundle cannot start: Contents/MacOS/talvenix is missing"},
        HostileCase{"shell_not_executable",
                    {{"t.app/Contents/MacOS/talvenix", 'f', "new", 0644}},
                    "the new bundle cannot start: Contents/MacOS/talvenix is not executable"},
        HostileCase{"shell_a_folder",
                    {{"t.app/Contents/MacOS/talvenix/", 'd', "", 0755},
                     {"t.app/Contents/MacOS/talvenix/x", 'f', "x"}},
                    "the new bundle cannot start: Contents/MacOS/talvenix is not a regular file"},
        HostileCase{
            "shell_in_a_closed_folder",
            {{"t.app/Contents/MacOS/", 'd', "", 0}, good_entry},
            "the new bundle cannot start: Contents/MacOS/talvenix cannot be reached: Permission denied"},
        HostileCase{
            "shell_in_a_folder_without_search",
            {{"t.app/Contents/", 'd', "", 0644}, good_entry},
            "the new bundle cannot start: Contents/MacOS/talvenix cannot be reached: Permission denied"},
        HostileCase{
            "bundle_folder_closed",
            {{"t.app/", 'd', "", 0}, good_entry},
            "the new bundle cannot start: Contents/MacOS/talvenix cannot be reached: Permission denied"},
        HostileCase{"shell_a_link_to_data",
                    {{"t.app/Contents/Resources/data", 'f', "d", 0644},
                     {"t.app/Contents/MacOS/talvenix", 'l', "../Resources/data"}},
                    "the new bundle cannot start: Contents/MacOS/talvenix is not executable"}),
    [](const auto& info) { return std::string(info.param.what); });

std::string flip(std::string bytes, std::size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
}

const std::vector<Entry> bundle_entries = {
    {"t.app/", 'd', "", 0755},
    good_entry,
    {"t.app/Contents/Resources/", 'd', "", 0755},
    {"t.app/Contents/Resources/server", 'f', "server", 0755},
};

TEST(Install, ArchivesThatAreTooLargeOrUnreadableLeaveTheOldBundleIntact) {
    const std::string good =
        update_test::make_tar_gz({good_entry, {"t.app/Contents/big", 'f', std::string(100'000, 'b')}});
    // The same tar in two gzip members, split where the Resources folder
    // starts: the first member alone is a whole gzip stream of half a bundle.
    const std::string tar = update_test::make_tar(bundle_entries);
    const std::size_t cut = update_test::header_offsets(tar).at(2);
    const std::string members =
        update_test::gzip_member(tar.substr(0, cut)) + update_test::gzip_member(tar.substr(cut));
    const std::size_t first_member = update_test::gzip_member(tar.substr(0, cut)).size();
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
        {"wrong CRC-32 in the gzip trailer", flip(good, good.size() - 8),
         "the update archive could not be read: incorrect data check"},
        {"wrong length in the gzip trailer", flip(good, good.size() - 4),
         "the update archive could not be read: incorrect length check"},
        {"cut at a gzip member boundary", members.substr(0, first_member),
         "the update archive is cut short: the tar archive has no end marker"},
        {"cut at a tar header, no end marker", update_test::gzip_member(tar.substr(0, cut)),
         "the update archive is cut short: the tar archive has no end marker"},
        {"one end block of two", update_test::gzip_member(tar.substr(0, cut + 512)),
         "the update archive is cut short: the tar archive has no end marker"},
        {"bytes after the last gzip member", good + std::string(4, '\0'),
         "the update archive could not be read: "},
        {"not gzip at all", tar, "the update archive could not be read: it is not gzip-compressed"},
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

TEST(Install, AGzipStreamOfSeveralMembersInstallsWhole) {
    const std::string tar = update_test::make_tar(bundle_entries);
    const std::size_t cut = update_test::header_offsets(tar).at(2);
    const std::string archive =
        update_test::gzip_member(tar.substr(0, cut)) + update_test::gzip_member(tar.substr(cut));
    test_support::run_unprivileged([&] {
        Scene s;
        auto r = install_archive(s.bundle, bytes_of(archive));
        ASSERT_TRUE(r) << r.error().text;
        EXPECT_EQ(update_test::read_file(s.bundle / "Contents/Resources/server"), "server");
        s.expect_no_leftovers();
    });
}

// A pax archive (its hard link has a pax header, so the link's size counts)
// whose hard link to the shell carries 16 bytes of data.
std::string hard_link_with_data(const std::string& shell) {
    using update_test::ustar_header, update_test::tar_member;
    const std::string alias = "t.app/Contents/MacOS/talvenix-alias";
    return update_test::gzip_member(
        tar_member(ustar_header("t.app/Contents/MacOS/talvenix", '0', shell.size(), "", 0755), shell) +
        update_test::pax_member("path", alias) +
        tar_member(ustar_header(alias, '1', 16, "t.app/Contents/MacOS/talvenix", 0755),
                   std::string(16, '\0')) +
        std::string(1024, '\0'));
}

// An earlier entry's file is never truncated or rewritten through a later
// entry: not by a hard link that carries data (pax allows it), not by a
// file entry that takes the place of a hard link.
TEST(Install, HardLinksNeverChangeTheFileTheyNameEarlier) {
    const std::string shell = "#!/bin/sh\nexec the new shell\n";
    const struct {
        const char* what;
        std::string archive;
        Tree expected;
    } cases[] = {
        {"a hard link with data",
         hard_link_with_data(shell),
         {{"Contents", "/"},
          {"Contents/MacOS", "/"},
          {"Contents/MacOS/talvenix", shell},
          {"Contents/MacOS/talvenix-alias", shell}}},
        {"a file in the place of a hard link",
         update_test::make_tar_gz({good_entry,
                                   {"t.app/a", 'f', "first", 0644},
                                   {"t.app/b", 'h', "t.app/a"},
                                   {"t.app/b", 'f', "second", 0644}}),
         {{"Contents", "/"},
          {"Contents/MacOS", "/"},
          {"Contents/MacOS/talvenix", "new"},
          {"a", "first"},
          {"b", "second"}}},
    };
    for (const auto& c : cases) {
        const std::string& archive = c.archive;
        test_support::run_unprivileged([&] {
            Scene s;
            auto r = install_archive(s.bundle, bytes_of(archive));
            ASSERT_TRUE(r) << c.what << ": " << r.error().text;
            EXPECT_EQ(update_test::tree_of(s.bundle), c.expected) << c.what;
            s.expect_no_leftovers();
        });
    }
}

// As tar does: a later entry takes the place of an earlier one of the same
// name (an empty folder included), and nothing is written through it.
TEST(Install, ALaterEntryTakesThePlaceOfAnEarlierOne) {
    const struct {
        const char* what;
        std::vector<Entry> entries;
        Tree expected_x;
    } cases[] = {
        {"a file for an empty folder",
         {{"t.app/a/x/", 'd', "", 0755}, {"t.app/a/x", 'f', "file", 0644}},
         {{"a/x", "file"}}},
        {"a folder for a file",
         {{"t.app/a/x", 'f', "file", 0644}, {"t.app/a/x/y", 'f', "inside", 0644}},
         {{"a/x", "/"}, {"a/x/y", "inside"}}},
        {"a link for a file",
         {{"t.app/a/x", 'f', "file", 0644}, {"t.app/a/x", 'l', "../Contents"}},
         {{"a/x", "->../Contents"}}},
        {"a file for a link",
         {{"t.app/a/x", 'l', "../Contents"}, {"t.app/a/x", 'f', "file", 0644}},
         {{"a/x", "file"}}},
    };
    for (const auto& c : cases) {
        std::vector<Entry> entries = {good_entry};
        entries.insert(entries.end(), c.entries.begin(), c.entries.end());
        const std::string archive = update_test::make_tar_gz(entries);
        test_support::run_unprivileged([&] {
            Scene s;
            auto r = install_archive(s.bundle, bytes_of(archive));
            ASSERT_TRUE(r) << c.what << ": " << r.error().text;
            Tree x;
            for (const auto& item : update_test::tree_of(s.bundle))
                if (item.first.starts_with("a/x")) x.push_back(item);
            EXPECT_EQ(x, c.expected_x) << c.what;
            s.expect_no_leftovers();
        });
    }
}

// More folders than the install keeps open, visited in turn.
TEST(Install, EntriesOfManyFoldersInAnyOrderLandInTheirOwn) {
    std::vector<Entry> entries = {good_entry};
    Tree expected = {{"Contents", "/"}, {"Contents/MacOS", "/"}, {"Contents/MacOS/talvenix", "new"}};
    for (int round = 0; round < 3; ++round) {
        for (int folder = 0; folder < 300; ++folder) {
            const std::string rel = "d" + std::to_string(folder) + "/sub/f" + std::to_string(round);
            entries.push_back({"t.app/" + rel, 'f', rel, 0644});
            expected.emplace_back(rel, rel);
            if (round == 0) {
                expected.emplace_back("d" + std::to_string(folder), "/");
                expected.emplace_back("d" + std::to_string(folder) + "/sub", "/");
            }
        }
    }
    std::ranges::sort(expected);
    const std::string archive = update_test::make_tar_gz(entries);
    test_support::run_unprivileged([&] {
        Scene s;
        auto r = install_archive(s.bundle, bytes_of(archive));
        ASSERT_TRUE(r) << r.error().text;
        EXPECT_EQ(update_test::tree_of(s.bundle), expected);
    });
}

// Makes `depth` nested folders "d" below `at`, by descriptor, and a file at the bottom.
void make_deep(const fs::path& at, std::size_t depth) {
    int fd = ::open(at.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (std::size_t i = 0; i < depth; ++i) {
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    const int file = ::openat(fd, "f", O_WRONLY | O_CREAT, 0644);
    EXPECT_GE(file, 0);
    ::close(file);
    ::close(fd);
}

TEST(Install, AnOldBundleWithAPartDeeperThanPathMaxGoesWhole) {
    test_support::run_unprivileged([] {
        Scene s;
        make_deep(s.bundle / "Contents/Resources", PATH_MAX / 2 + 10);
        auto r = install_archive(s.bundle, bytes_of(update_test::make_tar_gz({good_entry})));
        ASSERT_TRUE(r) << r.error().text;
        EXPECT_EQ(update_test::read_file(s.bundle / "Contents/MacOS/talvenix"), "new");
        s.expect_no_leftovers();
    });
}

TEST(Install, ABundleWhoseNameFillsTheNameLimitIsUpdated) {
    std::string umlauts;
    while (umlauts.size() < 250) umlauts += "\xC3\xA4";
    for (const std::string& name : {std::string(236, 'n') + ".app", std::string(237, 'n') + ".app",
                                    std::string(251, 'n') + ".app", umlauts + ".app"}) {
        test_support::run_unprivileged([&] {
            Scene s(name);
            auto r = install_archive(s.bundle, bytes_of(update_test::make_tar_gz({good_entry})));
            ASSERT_TRUE(r) << name.size() << " bytes: " << r.error().text;
            EXPECT_EQ(update_test::read_file(s.bundle / "Contents/MacOS/talvenix"), "new");
            s.expect_no_leftovers();
        });
    }
}

TEST(Staging, NamesFitTheLimitAndNeverCutACharacter) {
    const std::string odd = "n" + [] {
        std::string s;
        while (s.size() < 250) s += "\xC3\xA4";
        return s;
    }() + ".app";
    for (const std::string& name : {std::string("talvenix.app"), std::string(255, 'n'), odd}) {
        for (const char* kind : {"update", "old"}) {
            const std::string prefix = leftover_prefix(name, kind, 255);
            EXPECT_LE(prefix.size() + 6, 255u) << name.size();
            EXPECT_TRUE(base::utf8::valid(prefix)) << prefix;
            EXPECT_TRUE(prefix.ends_with("." + std::string(kind) + "-")) << prefix;
        }
    }
    EXPECT_EQ(leftover_prefix("talvenix.app", "update", 255), ".talvenix.app.update-");
    EXPECT_EQ(leftover_prefix("talvenix.app", "old", 20), ".talvenix.old-");
}

// A child process that holds a lock on the folder `path` until it is killed,
// as an install that still runs does.
pid_t hold_lock_on(const fs::path& path) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) std::_Exit(1);
        (void)!::write(ready[1], "x", 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    const bool locked = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    return locked ? pid : -1;
}

void end(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::ranges::sort(names);
    return names;
}

TEST(Install, LeftoversOfInstallsThatNoLongerRunAreSweptAndThoseOfRunningOnesKept) {
    test_support::run_unprivileged([] {
        Scene s;
        const auto& dir = s.dir.path();
        // What killed installs of this bundle left: a staging folder with a
        // read-only part and a part deeper than PATH_MAX, and an old copy.
        update_test::write_file(dir / ".talvenix.app.update-AbC123/Contents/MacOS/talvenix", "half");
        ASSERT_EQ(::chmod((dir / ".talvenix.app.update-AbC123/Contents/MacOS").c_str(), 0555), 0);
        make_deep(dir / ".talvenix.app.update-AbC123", PATH_MAX / 2 + 10);
        update_test::write_file(dir / ".talvenix.app.old-XyZ789/Contents/MacOS/talvenix", "older");
        ASSERT_EQ(::chmod((dir / ".talvenix.app.old-XyZ789").c_str(), 0), 0);
        // A running install's folder, and names that are not this bundle's.
        const std::vector<std::string> kept = {".other.app.update-AbC123", ".talvenix.app.update-Live01",
                                               ".talvenix.app.update-toolong", "talvenix.app.update-AbC123"};
        for (const auto& name : kept) fs::create_directory(dir / name);
        const pid_t running = hold_lock_on(dir / ".talvenix.app.update-Live01");
        ASSERT_GT(running, 0);

        auto r = install_archive(s.bundle, bytes_of(update_test::make_tar_gz({good_entry})));
        ASSERT_TRUE(r) << r.error().text;
        std::vector<std::string> expected = kept;
        expected.push_back("talvenix.app");
        std::ranges::sort(expected);
        EXPECT_EQ(names_in(dir), expected);

        // Once that install is gone, the next one sweeps its folder too.
        end(running);
        r = install_archive(s.bundle, bytes_of(update_test::make_tar_gz({good_entry})));
        ASSERT_TRUE(r) << r.error().text;
        std::erase(expected, ".talvenix.app.update-Live01");
        EXPECT_EQ(names_in(dir), expected);
    });
}

TEST(Install, AnInstallKilledPartWayIsSweptByTheNext) {
    std::vector<Entry> big = {{"t.app/", 'd', "", 0755}, good_entry};
    for (int i = 0; i < 64; ++i)
        big.push_back({"t.app/Contents/Resources/blob" + std::to_string(i), 'f', std::string(1 << 20, 'z')});
    const std::string archive = update_test::make_tar_gz(big);
    test_support::run_unprivileged([&] {
        Scene s;
        const pid_t installer = ::fork();
        if (installer == 0) {
            (void)install_archive(s.bundle, bytes_of(archive));
            std::_Exit(0);
        }
        // Killed as soon as its staging folder holds something.
        bool caught = false;
        for (int i = 0; i < 20'000 && !caught; ++i) {
            for (const auto& e : fs::directory_iterator(s.dir.path()))
                if (e.path().filename().string().starts_with(".talvenix.app.update-") &&
                    fs::exists(e.path() / "Contents"))
                    caught = true;
            if (!caught) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        end(installer);
        ASSERT_TRUE(caught) << "the install was not caught part way";
        ASSERT_GT(names_in(s.dir.path()).size(), 1u) << "the killed install left nothing to sweep";

        auto r = install_archive(s.bundle, bytes_of(update_test::make_tar_gz({good_entry})));
        ASSERT_TRUE(r) << r.error().text;
        EXPECT_EQ(update_test::read_file(s.bundle / "Contents/MacOS/talvenix"), "new");
        s.expect_no_leftovers();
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
