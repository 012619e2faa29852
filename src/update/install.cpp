/*
 * Replaces a bundle folder with an unpacked archive. install_archive opens the bundle's parent
 * once and does every later step relative to that descriptor. It sweeps leftovers, creates a
 * staging folder beside the bundle, unpacks into it and runs check_runnable on the result. It then
 * swaps the staging folder in, by one RENAME_EXCHANGE where that is supported and otherwise by two
 * renames with the old bundle parked under a second, locked staging name.
 */
#include "update/install.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/io.h"
#include "update/folder_tree.h"
#include "update/staging.h"

namespace update {

namespace fs = std::filesystem;

base::Result<void> check_runnable(int bundle) {
    const std::string shell = std::string("the new bundle cannot start: ") + bundle_shell;
    struct stat st {};
    // Flag 0 follows links, so a link to a regular file passes this check.
    if (::fstatat(bundle, bundle_shell, &st, 0) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return base::fail(shell + " is missing");
        return base::fail(shell + " cannot be reached: " + base::os_message(errno));
    }
    if (!S_ISREG(st.st_mode)) return base::fail(shell + " is not a regular file");
    // AT_EACCESS checks with the effective user and group ids rather than the real ones.
    if (::faccessat(bundle, bundle_shell, X_OK, AT_EACCESS) != 0) {
        if (errno == EACCES) return base::fail(shell + " is not executable");
        return base::fail(shell + " cannot be reached: " + base::os_message(errno));
    }
    return {};
}

base::Result<void> install_archive(const fs::path& bundle_in, const ArchiveFile& archive) {
    // A trailing slash leaves an empty filename after normalising, so /a/App/ becomes /a/App
    // before its name is taken.
    fs::path bundle = fs::absolute(bundle_in).lexically_normal();
    if (bundle.filename().empty()) bundle = bundle.parent_path();
    struct stat st {};
    // lstat does not follow links, so a symbolic link to a folder is refused as well.
    if (::lstat(bundle.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return base::fail("the bundle to replace is not a folder: " + bundle.string());
    const fs::path parent_path = bundle.parent_path().empty() ? fs::path(".") : bundle.parent_path();
    const std::string name = bundle.filename().string();
    auto cannot_write = [&](const std::string& why) {
        return base::fail("cannot write beside the bundle in " + parent_path.string() + ": " + why);
    };
    const base::UniqueFd parent(::open(parent_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent) return cannot_write(base::os_message(errno));

    sweep_leftovers(parent.get(), name);
    auto made = Staging::create(parent.get(), name, "update");
    if (!made) return cannot_write(made.error().text);
    Staging staging = std::move(*made);

    TRY(unpack_archive(archive, staging.fd(), parent_path));
    TRY(check_runnable(staging.fd()));

    // The exchange swaps both names in one step, so name never stands empty.
    if (::renameat2(parent.get(), staging.name().c_str(), parent.get(), name.c_str(), RENAME_EXCHANGE) == 0) {
        // The staging name now holds the old bundle, which goes with it.
        return {};
    }
    const int exchange_error = errno;
    // These three codes mean the kernel or filesystem cannot exchange names. Any other error stops
    // here, and nothing has been renamed yet.
    if (exchange_error != EINVAL && exchange_error != ENOSYS && exchange_error != EOPNOTSUPP)
        return base::fail("the new bundle could not be moved into place at " + bundle.string() + ": " +
                          base::os_message(exchange_error));
    // No atomic exchange here: move the old bundle aside (under a lock, as a
    // leftover of a running install), then the new one in, and put the old
    // one back when the second step fails.
    auto reserved = Staging::create(parent.get(), name, "old");
    if (!reserved) return cannot_write(reserved.error().text);
    Staging aside = std::move(*reserved);
    base::UniqueFd old(open_folder(parent.get(), name));
    if (!old) return base::fail("the old bundle could not be moved aside: " + base::os_message(errno));
    lock(old.get());
    if (::renameat(parent.get(), name.c_str(), parent.get(), aside.name().c_str()) != 0)
        return base::fail("the old bundle could not be moved aside: " + base::os_message(errno));
    // The aside staging takes over the locked descriptor once the old bundle sits under its name.
    aside.hold(std::move(old));
    if (::renameat(parent.get(), staging.name().c_str(), parent.get(), name.c_str()) != 0) {
        // errno is saved first because the restoring rename below may overwrite it.
        const int err = errno;
        ::renameat(parent.get(), aside.name().c_str(), parent.get(), name.c_str());
        aside.keep();
        return base::fail("the new bundle could not be moved into place at " + bundle.string() + ": " +
                          base::os_message(err));
    }
    staging.keep();
    return {};
}

}  // namespace update
