// The parts of an unpack, each on its own: what the archive table cannot
// reach cheaply (sizes near the limits, blocks in any order) or shows only as
// a refused install.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/io.h"
#include "support.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"
#include "update/entry_data.h"
#include "update/entry_limits.h"
#include "update/folder_modes.h"
#include "update/install.h"
#include "update/link_check.h"

namespace update {
namespace {

namespace fs = std::filesystem;

// The error text expected whenever the byte total would pass max_unpacked_bytes.
const std::string too_many_bytes = "the update archive is too large: more than 8 GiB unpacked";

// Opens a folder as the root for FolderTree; a failed open is reported without stopping the test,
// and the empty descriptor is returned.
base::UniqueFd open_root(const fs::path& path) {
    base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_TRUE(fd) << path;
    return fd;
}

// max_unpacked_bytes - 1 and then 1 reach the limit exactly and both are admitted, while the next
// single byte is refused; none() holds only until an entry is admitted.
TEST(EntryLimits, DataUpToTheLimitIsAdmittedAndOneByteMoreIsNot) {
    EntryLimits limits;
    EXPECT_TRUE(limits.none());
    ASSERT_TRUE(limits.admit(max_unpacked_bytes - 1));
    ASSERT_TRUE(limits.admit(1));
    auto over = limits.admit(1);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().text, too_many_bytes);
    // A refused entry is not counted: an empty one still fits.
    EXPECT_TRUE(limits.admit(0));
    EXPECT_FALSE(limits.none());
}

// With 1 byte already counted, adding UINT64_MAX would wrap to 0 in unchecked arithmetic; each
// size must still be refused, max_unpacked_bytes because with the 1 it is one over.
TEST(EntryLimits, AClaimedSizeNearTheTopOfTheRangeCannotWrapTheSum) {
    for (const std::uint64_t size : {std::numeric_limits<std::uint64_t>::max(),
                                     std::numeric_limits<std::uint64_t>::max() - 1, max_unpacked_bytes}) {
        EntryLimits limits;
        ASSERT_TRUE(limits.admit(1));
        auto r = limits.admit(size);
        ASSERT_FALSE(r) << size;
        EXPECT_EQ(r.error().text, too_many_bytes);
    }
}

TEST(EntryLimits, OneEntryMoreThanTheLimitIsRefused) {
    EntryLimits limits;
    // max_entries empty entries fit, and the next one is refused by count alone since no bytes
    // were added.
    for (std::uint64_t i = 0; i < max_entries; ++i) ASSERT_TRUE(limits.admit(0)) << i;
    auto r = limits.admit(0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "the update archive is too large: more than 100000 entries");
}

// Blocks handed out one after the other, then the end or an error.
NextBlock blocks(std::vector<std::pair<std::string, std::uint64_t>> list, const char* error = nullptr) {
    // The list and the cursor live in shared_ptrs so every copy of the returned function walks the
    // same state; each DataBlock points into a string the list keeps alive.
    auto left = std::make_shared<std::vector<std::pair<std::string, std::uint64_t>>>(std::move(list));
    auto next = std::make_shared<std::size_t>(0);
    return [left, next, error]() -> base::Result<std::optional<DataBlock>> {
        // Past the last block the function returns the given error if there is one, otherwise
        // nullopt for the end.
        if (*next == left->size()) {
            if (error) return base::fail(error);
            return std::nullopt;
        }
        const auto& [bytes, offset] = (*left)[(*next)++];
        return DataBlock{bytes.data(), bytes.size(), offset};
    };
}

// Each row goes to a new file; size fixes the final length, so uncovered ranges read back as zero
// bytes, including a trailing hole and a file with no blocks.
TEST(EntryData, BlocksLandAtTheirOffsetsAndAFileEndingInAHoleGetsItsSize) {
    struct Row {
        const char* what;
        std::vector<std::pair<std::string, std::uint64_t>> blocks;
        std::uint64_t size;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"in order", {{"ab", 0}, {"cd", 2}}, 4, "abcd"},
        {"later block first", {{"cd", 2}, {"ab", 0}}, 4, "abcd"},
        {"hole between", {{"ab", 0}, {"cd", 6}}, 8, std::string("ab\0\0\0\0cd", 8)},
        {"hole at the end", {{"ab", 0}}, 5, std::string("ab\0\0\0", 5)},
        {"all hole", {}, 3, std::string(3, '\0')},
        {"empty", {}, 0, ""},
    };
    for (const auto& row : rows) {
        test_support::TempDir dir{"talvenix-entry-data"};
        const fs::path file = dir / "f";
        // O_EXCL in a fresh folder ensures the file starts empty, so every byte read back came
        // from write_data.
        base::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        ASSERT_TRUE(fd);
        auto r = write_data(fd.get(), blocks(row.blocks), row.size);
        ASSERT_TRUE(r) << row.what;
        EXPECT_EQ(update_test::read_file(file), row.expected) << row.what;
    }
}

// The reader's error comes back inside error().read with its text unchanged; a write to a
// descriptor opened read-only fails with EBADF, reported in write_error with read empty.
TEST(EntryData, AReaderErrorPassesOnAsItStandsAndAFailedWriteGivesItsErrno) {
    test_support::TempDir dir{"talvenix-entry-data"};
    const fs::path file = dir / "f";
    {
        base::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        auto r = write_data(fd.get(), blocks({{"ab", 0}}, "the archive is cut short"), 2);
        ASSERT_FALSE(r);
        ASSERT_TRUE(r.error().read);
        EXPECT_EQ(r.error().read->text, "the archive is cut short");
    }
    base::UniqueFd read_only(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    auto r = write_data(read_only.get(), blocks({{"ab", 0}}), 2);
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().read);
    EXPECT_EQ(r.error().write_error, EBADF);
}

// A tree of links, each harmless by its text alone except where it says:
//   a/           up -> ..        (a/up is the root)
//   via -> a/up                  (the root again, through a link)
//   loop1 -> loop2, loop2 -> loop1
struct LinkTree {
    test_support::TempDir dir{"talvenix-links"};
    LinkTree() {
        fs::create_directory(dir / "a");
        fs::create_symlink("..", dir / "a/up");
        fs::create_symlink("a/up", dir / "via");
        fs::create_symlink("loop2", dir / "loop1");
        fs::create_symlink("loop1", dir / "loop2");
    }
};

TEST(LinkCheck, TargetsResolveThroughTheLinksOfTheTree) {
    struct Row {
        Parts at;
        const char* target;
        bool inside;
    };
    // at gives the folder, as parts below the root, where the link sits, and target its text; from
    // a, "up/x" goes through up to the root and then to x, which is inside.
    const std::vector<Row>
        rows =
            {
                {{"a"}, "up/x", true},
                {{}, "via/a", true},
                {{}, "via/..", false},          // the text stays inside; the link it goes through does not
                {{"a"}, "up/via/../b", false},  // two links deep
                {{"a"}, "../a/up/a/up/a", true},
                {{"a"}, "../..", false},
                {{}, "/etc", false},
                {{}, "", false},
                {{}, "loop1/x", true},  // the system gives up on it: it leads nowhere
            };
    LinkTree t;
    // One FolderTree on the root serves every row, so all targets resolve against the same links.
    FolderTree tree(open_root(t.dir.path()));
    for (const auto& row : rows)
        EXPECT_EQ(resolves_inside(tree, row.at, row.target), row.inside)
            << join(row.at) << " : " << row.target;
}

TEST(LinkCheck, TheFirstLinkLeadingOutIsNamedAsTheArchiveNamesIt) {
    LinkTree t;
    fs::create_symlink("via/..", t.dir / "out");
    // Replaced by a file after the archive made it: nothing to follow.
    update_test::write_file(t.dir / "gone", "a file now");
    FolderTree tree(open_root(t.dir.path()));

    // Each pair gives a link's path in the tree and its name in the archive; gone is a plain file,
    // so there is nothing to follow and it passes.
    EXPECT_TRUE(check_links(tree, {{"a/up", "app/a/up"}, {"via", "app/via"}, {"gone", "app/gone"}}));
    auto r = check_links(tree, {{"a/up", "app/a/up"}, {"out", "app/out"}});
    ASSERT_FALSE(r);
    // The error names the link by its archive name and quotes its text, in the form link_outside
    // builds.
    EXPECT_EQ(r.error().text, link_outside("app/out", "via/.."));
}

// lstat describes a link itself, not its target; the mask keeps the permission bits and the
// setuid, setgid and sticky bits.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

TEST(FolderModes, AFolderThatMayNotBeSearchedStillGetsTheModesBelowItAndTheBundleFolderComesLast) {
    test_support::run_unprivileged([] {
        test_support::TempDir dir{"talvenix-folder-modes"};
        fs::create_directories(dir / "a/b/c");
        FolderModes modes;
        // Recorded shallow first, as an archive lists them.
        modes.record({"a"}, 0000, Times{});
        modes.record({"a", "b"}, 0500, Times{});
        modes.record({"a", "b", "c"}, 0750, Times{});
        modes.record_top(0555);
        FolderTree tree(open_root(dir.path()));
        // a is 0000, yet b and c below it still get their modes, and the root gets record_top's
        // 0555 rather than the 0700 fallback.
        ASSERT_TRUE(modes.apply(tree, 0700));

        EXPECT_EQ(mode_of(dir.path()), 0555u);
        EXPECT_EQ(mode_of(dir / "a"), 0000u);
        // Search permission is given back to a before b is checked, because lstat of a/b needs it,
        // and to b and the root afterwards so the temporary folder can be removed.
        fs::permissions(dir / "a", fs::perms::owner_all);
        EXPECT_EQ(mode_of(dir / "a/b"), 0500u);
        EXPECT_EQ(mode_of(dir / "a/b/c"), 0750u);
        fs::permissions(dir / "a/b", fs::perms::owner_all);
        fs::permissions(dir.path(), fs::perms::owner_all);
    });
}

// There is no record_top here, so the root takes the fallback 0750, and a's recorded modification
// time is applied along with its mode.
TEST(FolderModes, WithoutATopLevelEntryTheBundleFolderTakesTheFallbackAndTimesAreKept) {
    test_support::run_unprivileged([] {
        test_support::TempDir dir{"talvenix-folder-modes"};
        fs::create_directories(dir / "a");
        Times times;
        times.set = true;
        times.mtime.tv_sec = 1'000'000'000;
        FolderModes modes;
        modes.record({"a"}, 0711, times);
        FolderTree tree(open_root(dir.path()));
        ASSERT_TRUE(modes.apply(tree, 0750));
        EXPECT_EQ(mode_of(dir.path()), 0750u);
        EXPECT_EQ(mode_of(dir / "a"), 0711u);
        struct stat st {};
        ASSERT_EQ(::lstat((dir / "a").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, 1'000'000'000);
    });
}

}  // namespace
}  // namespace update
