#include "update/lib_archive.h"

#include "update/shared_library.h"

namespace update {

namespace {

base::Result<ArchiveApi> open_archive() {
    const auto lib = TRY(SharedLibrary::open("libarchive.so.13", "libarchive"));
    ArchiveApi a;
    for (auto r : {lib.resolve("archive_read_new", a.read_new),
                   lib.resolve("archive_read_free", a.read_free),
                   lib.resolve("archive_read_support_filter_gzip", a.read_support_filter_gzip),
                   lib.resolve("archive_read_support_format_tar", a.read_support_format_tar),
                   lib.resolve("archive_read_support_format_gnutar", a.read_support_format_gnutar),
                   lib.resolve("archive_read_open_fd", a.read_open_fd),
                   lib.resolve("archive_read_next_header", a.read_next_header),
                   lib.resolve("archive_read_data_block", a.read_data_block),
                   lib.resolve("archive_filter_code", a.filter_code),
                   lib.resolve("archive_error_string", a.error_string),
                   lib.resolve("archive_errno", a.error_number),
                   lib.resolve("archive_write_disk_new", a.write_disk_new),
                   lib.resolve("archive_write_disk_set_options", a.write_disk_set_options),
                   lib.resolve("archive_write_free", a.write_free),
                   lib.resolve("archive_write_header", a.write_header),
                   lib.resolve("archive_write_data_block", a.write_data_block),
                   lib.resolve("archive_write_finish_entry", a.write_finish_entry),
                   lib.resolve("archive_write_close", a.write_close),
                   lib.resolve("archive_entry_pathname", a.entry_pathname),
                   lib.resolve("archive_entry_set_pathname", a.entry_set_pathname),
                   lib.resolve("archive_entry_filetype", a.entry_filetype),
                   lib.resolve("archive_entry_hardlink", a.entry_hardlink),
                   lib.resolve("archive_entry_set_hardlink", a.entry_set_hardlink),
                   lib.resolve("archive_entry_symlink", a.entry_symlink),
                   lib.resolve("archive_entry_size", a.entry_size),
                   lib.resolve("archive_entry_perm", a.entry_perm),
                   lib.resolve("archive_entry_set_perm", a.entry_set_perm)})
        TRY(r);
    return a;
}

}  // namespace

base::Result<const ArchiveApi*> load_archive() {
    static const base::Result<ArchiveApi> loaded = open_archive();
    return address_of(loaded);
}

}  // namespace update
