/*
 * Creates a uniquely named folder with mkdtemp. On destruction it removes the whole tree after
 * adding owner rights to every folder in it, and any errors during removal are ignored.
 */
#include "temp_dir.h"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace test_support {

TempDir::TempDir(const std::string& prefix) {
    std::string templ = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp rewrites the XXXXXX in place, so templ then holds the created path.
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed for " + templ);
    path_ = templ;
}

TempDir::~TempDir() { remove_tree(path_); }

void remove_tree(const fs::path& root) {
    std::error_code ec;
    auto status = fs::symlink_status(root, ec);
    // A symlink, or anything that is not a folder, is removed itself and never followed.
    if (ec || !fs::is_directory(status)) {
        fs::remove(root, ec);
        return;
    }
    // Folders first get owner rights back, so that nothing below them is kept.
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code e;
        // Symlinks to folders are passed over, so folders outside the tree keep their modes.
        if (it->is_directory(e) && !it->is_symlink(e))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, e);
    }
    fs::remove_all(root, ec);
}

}  // namespace test_support
