/*
 * Builds the archive library's function table. It opens the shared library by soname, fills each
 * field of ArchiveApi from its symbol, and hands open_archive to load_once so the work runs on
 * first use.
 */
#include "update/lib_archive.h"

#include "update/shared_library.h"

namespace update {

namespace {

base::Result<ArchiveApi> open_archive() {
    // A library that cannot be opened fails before any symbol is looked up.
    const auto lib = TRY(SharedLibrary::open("libarchive.so.13", "libarchive"));
    ArchiveApi a;
    // Every resolve call in the braced list runs before the loop checks any result, so TRY reports
    // the first missing symbol in list order.
    for (auto r :
         {lib.resolve("archive_read_new", a.read_new), lib.resolve("archive_read_free", a.read_free),
          lib.resolve("archive_read_support_format_tar", a.read_support_format_tar),
          lib.resolve("archive_read_open", a.read_open),
          lib.resolve("archive_read_next_header", a.read_next_header),
          lib.resolve("archive_read_data_block", a.read_data_block),
          lib.resolve("archive_read_header_position", a.read_header_position),
          lib.resolve("archive_error_string", a.error_string),
          lib.resolve("archive_entry_pathname", a.entry_pathname),
          lib.resolve("archive_entry_filetype", a.entry_filetype),
          lib.resolve("archive_entry_hardlink", a.entry_hardlink),
          lib.resolve("archive_entry_symlink", a.entry_symlink),
          lib.resolve("archive_entry_size", a.entry_size), lib.resolve("archive_entry_perm", a.entry_perm),
          lib.resolve("archive_entry_mtime_is_set", a.entry_mtime_is_set),
          lib.resolve("archive_entry_mtime", a.entry_mtime),
          lib.resolve("archive_entry_mtime_nsec", a.entry_mtime_nsec)})
        TRY(r);
    return a;
}

}  // namespace

base::Result<const ArchiveApi*> load_archive() { return load_once<open_archive>(); }

}  // namespace update
