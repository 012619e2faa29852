#pragma once

// The updater facility: the catalogue check, the verified download and the
// install, for one bundle and one set of settings.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"
#include "update/archive_file.h"
#include "update/catalog.h"
#include "update/check_error.h"
#include "update/settings.h"
#include "update/update_info.h"

namespace update {

// The largest catalogue body read; the catalogue is a few hundred bytes.
inline constexpr std::size_t max_catalogue_bytes = 1 << 20;

class Updater {
public:
    // Fails with "Failed to determine updater package extract path." without a bundle.
    static base::Result<Updater> build(Settings settings, std::optional<std::filesystem::path> bundle);

    const Settings& settings() const { return settings_; }
    const std::filesystem::path& bundle() const { return bundle_; }

    // An update record when the catalogue offers a newer version, nullopt when
    // it does not.
    CheckResult<std::optional<UpdateInfo>> check() const;

    // The archive, streamed to a file without a name (beside the bundle, else
    // in the user's cache folder), returned only once its signature is verified.
    base::Result<ArchiveFile> download(const UpdateInfo& info) const;

    // Replaces the bundle with the one in the verified archive.
    base::Result<void> install(const ArchiveFile& archive) const;

private:
    Updater(Settings s, std::filesystem::path b) : settings_(std::move(s)), bundle_(std::move(b)) {}
    Settings settings_;
    std::filesystem::path bundle_;
};

// What a catalogue offers a shell with these settings: the update record for a
// newer version, nullopt, or an error (platform entry not found among them).
CheckResult<std::optional<UpdateInfo>> offer_from(Catalog catalog, const Settings& settings);

// Adds `Accept: value` unless the headers already hold an Accept header.
Headers with_accept(Headers headers, std::string_view value);

}  // namespace update
