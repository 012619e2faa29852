#include "update/install.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "update/lib_archive.h"

namespace update {

namespace fs = std::filesystem;

namespace {

using ReadArchive = std::unique_ptr<archive, decltype(ArchiveApi::read_free)>;
using WriteArchive = std::unique_ptr<archive, decltype(ArchiveApi::write_free)>;

std::string archive_error(const ArchiveApi& lib, archive* a) {
    const char* text = lib.error_string(a);
    return text ? text : "unknown error";
}

// Splits a relative path into its components; "." and empty ones vanish.
std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        std::string_view part =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!part.empty() && part != ".") out.emplace_back(part);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return out;
}

std::string join(const std::vector<std::string>& parts, std::size_t from = 0) {
    std::string out;
    for (std::size_t i = from; i < parts.size(); ++i) {
        if (!out.empty()) out += '/';
        out += parts[i];
    }
    return out;
}

// Where an entry lands below the new bundle folder: its path without the top
// folder. Refuses what could land elsewhere.
struct EntryPath {
    std::string top;
    std::vector<std::string> rest;
};

base::Result<EntryPath> entry_path(std::string_view raw) {
    const std::string shown(raw);
    if (raw.empty()) return base::fail("the update archive holds an entry without a name");
    if (raw.front() == '/') return base::fail("the update archive holds an absolute path: " + shown);
    auto parts = components(raw);
    for (const auto& p : parts)
        if (p == "..")
            return base::fail("the update archive holds a path that climbs out of the bundle: " + shown);
    if (parts.empty()) return base::fail("the update archive holds an entry without a name");
    EntryPath e;
    e.top = parts.front();
    e.rest.assign(parts.begin() + 1, parts.end());
    return e;
}

// A symbolic link's target, resolved by name from the link's folder, must stay
// inside the bundle.
bool link_stays_inside(const std::vector<std::string>& link_rest, std::string_view target) {
    if (target.empty() || target.front() == '/') return false;
    std::vector<std::string> at(link_rest.begin(), link_rest.end());
    if (!at.empty()) at.pop_back();  // the link's own name
    for (const auto& part : components(target)) {
        if (part == "..") {
            if (at.empty()) return false;
            at.pop_back();
        } else {
            at.push_back(part);
        }
    }
    return true;
}

}  // namespace

base::Result<void> unpack_archive(std::span<const std::uint8_t> bytes, const fs::path& dest_in) {
    // Entries are written by absolute name below a link-free prefix, so that
    // the symbolic-link guard looks only at what the archive made.
    std::error_code ec;
    const fs::path dest = fs::canonical(dest_in, ec);
    if (ec) return base::fail("the update could not be unpacked: " + dest_in.string() + ": " + ec.message());
    auto loaded = load_archive();
    if (!loaded) return base::fail("the update could not be unpacked: " + loaded.error().text);
    const ArchiveApi& lib = **loaded;
    ReadArchive in(lib.read_new(), lib.read_free);
    WriteArchive out(lib.write_disk_new(), lib.write_free);
    if (!in || !out) return base::fail("the update archive could not be read: out of memory");
    lib.read_support_filter_gzip(in.get());
    lib.read_support_format_tar(in.get());
    lib.read_support_format_gnutar(in.get());
    lib.write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                              ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                              ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    if (lib.read_open_memory(in.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        return base::fail("the update archive could not be read: " + archive_error(lib, in.get()));
    // Only a gzip-compressed archive is accepted.
    std::optional<std::string> top;
    std::size_t count = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        int rc = lib.read_next_header(in.get(), &entry);
        if (rc == ARCHIVE_EOF) break;
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN)
            return base::fail("the update archive could not be read: " + archive_error(lib, in.get()));
        if (count == 0 && lib.filter_code(in.get(), 0) != ARCHIVE_FILTER_GZIP)
            return base::fail("the update archive is not gzip-compressed");
        ++count;
        const char* name = lib.entry_pathname(entry);
        auto path = entry_path(name ? name : "");
        if (!path) return std::unexpected(path.error());
        if (!top) top = path->top;
        if (*top != path->top)
            return base::fail("the update archive's entries are not all under one top-level folder: " + *top +
                              " and " + path->top);

        const mode_t type = lib.entry_filetype(entry);
        const char* hardlink = lib.entry_hardlink(entry);
        const std::string shown(name);
        if (hardlink) {
            auto target = entry_path(hardlink);
            if (!target || target->top != *top || target->rest.empty())
                return base::fail("the update archive holds a link that points outside the bundle: " + shown);
            lib.entry_set_hardlink(entry, (dest / join(target->rest)).c_str());
        } else if (type == AE_IFLNK) {
            const char* target = lib.entry_symlink(entry);
            if (!target || !link_stays_inside(path->rest, target))
                return base::fail("the update archive holds a link that points outside the bundle: " + shown +
                                  " -> " + (target ? target : ""));
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return base::fail("the update archive holds a special file (device, pipe or socket): " + shown);
        }
        // The top folder itself is the new bundle folder, which already exists.
        if (path->rest.empty()) {
            if (type != AE_IFDIR)
                return base::fail("the update archive's top-level entry is not a folder: " + shown);
            continue;
        }
        lib.entry_set_pathname(entry, (dest / join(path->rest)).c_str());
        if (lib.write_header(out.get(), entry) != ARCHIVE_OK)
            return base::fail("the update could not be unpacked: " + archive_error(lib, out.get()));
        if (lib.entry_size(entry) > 0 && !hardlink) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                int r = lib.read_data_block(in.get(), &block, &size, &offset);
                if (r == ARCHIVE_EOF) break;
                if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
                    return base::fail("the update archive could not be read: " +
                                      archive_error(lib, in.get()));
                if (lib.write_data_block(out.get(), block, size, offset) != ARCHIVE_OK)
                    return base::fail("the update could not be unpacked: " + archive_error(lib, out.get()));
            }
        }
        if (lib.write_finish_entry(out.get()) != ARCHIVE_OK)
            return base::fail("the update could not be unpacked: " + archive_error(lib, out.get()));
    }
    if (count == 0) return base::fail("the update archive is empty");
    // Folder times and modes are set at close.
    if (lib.write_close(out.get()) != ARCHIVE_OK)
        return base::fail("the update could not be unpacked: " + archive_error(lib, out.get()));
    return {};
}

namespace {

// Removes a staging folder on every early return.
struct Staging {
    fs::path path;
    ~Staging() {
        if (path.empty()) return;
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::string errno_text(int err) { return std::system_category().message(err); }

}  // namespace

base::Result<void> install_archive(const fs::path& bundle_in, std::span<const std::uint8_t> bytes) {
    fs::path bundle = fs::absolute(bundle_in).lexically_normal();
    if (bundle.filename().empty()) bundle = bundle.parent_path();
    struct stat st {};
    if (::lstat(bundle.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return base::fail("the bundle to replace is not a folder: " + bundle.string());
    const fs::path parent = bundle.parent_path().empty() ? fs::path(".") : bundle.parent_path();
    std::string templ = (parent / ("." + bundle.filename().string() + ".update-XXXXXX")).string();
    if (!::mkdtemp(templ.data()))
        return base::fail("cannot write beside the bundle in " + parent.string() + ": " + errno_text(errno));
    Staging staging{templ};
    // The new bundle gets the old one's folder mode; mkdtemp made it 0700.
    ::chmod(staging.path.c_str(), st.st_mode & 07777);

    if (auto ok = unpack_archive(bytes, staging.path); !ok) return ok;

    if (::renameat2(AT_FDCWD, staging.path.c_str(), AT_FDCWD, bundle.c_str(), RENAME_EXCHANGE) == 0) {
        // The staging name now holds the old bundle; Staging removes it.
        return {};
    }
    const int exchange_error = errno;
    if (exchange_error != EINVAL && exchange_error != ENOSYS && exchange_error != EOPNOTSUPP)
        return base::fail("the new bundle could not be moved into place at " + bundle.string() + ": " +
                          errno_text(exchange_error));
    // No atomic exchange here: move the old bundle aside, then the new one in,
    // and put the old one back when the second step fails.
    std::string aside = (parent / ("." + bundle.filename().string() + ".old-XXXXXX")).string();
    if (!::mkdtemp(aside.data()))
        return base::fail("cannot write beside the bundle in " + parent.string() + ": " + errno_text(errno));
    ::rmdir(aside.c_str());
    if (::rename(bundle.c_str(), aside.c_str()) != 0)
        return base::fail("the old bundle could not be moved aside: " + errno_text(errno));
    if (::rename(staging.path.c_str(), bundle.c_str()) != 0) {
        const int err = errno;
        ::rename(aside.c_str(), bundle.c_str());
        return base::fail("the new bundle could not be moved into place at " + bundle.string() + ": " +
                          errno_text(err));
    }
    staging.path = aside;
    return {};
}

}  // namespace update
