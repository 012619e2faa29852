#include "update/updater.h"

#include <span>
#include <string_view>

#include "base/json.h"
#include "update/http.h"
#include "update/install.h"
#include "update/minisign.h"

namespace update {

namespace {

bool has_header(const Headers& headers, std::string_view name) {
    for (const auto& [n, v] : headers) {
        if (n.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < n.size() && same; ++i) same = (n[i] | 0x20) == (name[i] | 0x20);
        if (same) return true;
    }
    return false;
}

CheckError other(std::string text) { return CheckError{CheckError::Kind::Other, std::move(text)}; }

}  // namespace

Headers with_accept(Headers headers, std::string_view value) {
    if (!has_header(headers, "Accept")) headers.emplace_back("Accept", std::string(value));
    return headers;
}

base::Result<Updater> Updater::build(Settings settings, std::optional<std::filesystem::path> bundle) {
    if (!bundle) return base::fail("Failed to determine updater package extract path.");
    return Updater(std::move(settings), std::move(*bundle));
}

std::expected<std::optional<UpdateInfo>, CheckError> Updater::check() const {
    if (settings_.endpoints.empty())
        return std::unexpected(other("Updater does not have any endpoints set."));
    std::optional<std::string> remembered;
    std::optional<Catalog> catalog;
    const Headers headers = with_accept(settings_.headers, "application/json");
    for (const auto& endpoint : settings_.endpoints) {
        const std::string url = substitute_url(endpoint, settings_.current_version);
        if (auto ok = check_absolute_url(url); !ok) return std::unexpected(other(ok.error().text));
        if (!is_https_url(url)) return std::unexpected(other("the update endpoint is not https: " + url));

        HttpRequest request{url, headers, settings_.user_agent, settings_.timeouts, settings_.ca_file, {}};
        auto response = http_get(request, kMaxCatalogueBytes, "the release catalogue is larger than 1 MiB");
        // Too large is no transport failure: the check ends here.
        if (!response && response.error().text == "the release catalogue is larger than 1 MiB")
            return std::unexpected(other(response.error().text));
        if (!response) {
            remembered = response.error().text;
            continue;
        }
        if (response->status < 200 || response->status > 299) continue;
        if (response->status == 204) return std::optional<UpdateInfo>();
        const std::string_view body(reinterpret_cast<const char*>(response->body.data()),
                                    response->body.size());
        auto json = base::json::parse(body);
        if (!json) return std::unexpected(other("error decoding response body: " + json.error().text));
        auto read = Catalog::read(*json);
        if (!read) {
            remembered = read.error().text;
            continue;
        }
        remembered.reset();
        catalog = std::move(*read);
        break;
    }
    if (remembered) return std::unexpected(other(*remembered));
    if (!catalog) return std::unexpected(other("Could not fetch a valid release JSON from the remote"));

    return offer_from(std::move(*catalog), settings_);
}

std::expected<std::optional<UpdateInfo>, CheckError> offer_from(Catalog catalog, const Settings& settings) {
    // The entry is looked up before the versions are compared, and a version
    // that is not newer means no update whatever its URL.
    auto entry = choose_entry(catalog, platform_keys());
    if (!entry) return std::unexpected(entry.error());

    auto current = Version::parse(settings.current_version);
    if (!current) return std::unexpected(other(current.error().text));
    if (!(catalog.version > *current)) return std::optional<UpdateInfo>();
    if (!is_https_url(entry->url))
        return std::unexpected(other("the update URL is not https: " + entry->url));

    UpdateInfo info;
    info.version = catalog.version.to_string();
    info.current_version = settings.current_version;
    info.download_url = std::move(entry->url);
    info.signature = std::move(entry->signature);
    info.notes = std::move(catalog.notes);
    info.pub_date = std::move(catalog.pub_date);
    info.headers = settings.headers;
    info.timeouts = settings.timeouts;
    return std::optional<UpdateInfo>(std::move(info));
}

base::Result<ArchiveFile> Updater::download(const UpdateInfo& info, const Progress& on_progress,
                                            const Finished& on_finished) const {
    if (!is_https_url(info.download_url))
        return base::fail("the update URL is not https: " + info.download_url);
    auto file = create_download_file(bundle_);
    if (!file) return std::unexpected(file.error());
    // The prehashed form is hashed as the bytes arrive, so the file is read
    // only once; an unreadable signature is reported after the download, as
    // any other verification failure.
    std::optional<Blake2b> hash;
    if (auto sig = decode_signature(info.signature); sig && is_prehashed(*sig)) {
        auto started = Blake2b::start();
        if (!started) return std::unexpected(started.error());
        hash = std::move(*started);
    }
    HttpRequest request{info.download_url,    with_accept(info.headers, "application/octet-stream"),
                        settings_.user_agent, info.timeouts,
                        settings_.ca_file,    on_progress};
    auto status = http_get(request, [&](std::span<const std::uint8_t> chunk) -> base::Result<void> {
        if (chunk.size() > kMaxArchiveBytes - file->size())
            return base::fail("the update archive is too large: more than 8 GiB to download");
        if (auto ok = file->append(chunk); !ok) return ok;
        if (hash) hash->update(chunk);
        return {};
    });
    if (!status) return std::unexpected(status.error());
    if (*status < 200 || *status > 299)
        return base::fail("`Download request failed with status: " + std::to_string(*status) + " " +
                          std::string(reason_phrase(*status)) + "`");
    if (on_finished) on_finished();
    const std::optional<Digest> digest = hash ? std::optional<Digest>(hash->finish()) : std::nullopt;
    if (auto ok = verify_archive(*file, digest, info.signature, info.version, settings_.pubkey,
                                 settings_.require_signed_version);
        !ok)
        return std::unexpected(ok.error());
    return std::move(*file);
}

base::Result<void> Updater::install(const UpdateInfo& info, const ArchiveFile& archive) const {
    (void)info;
    return install_archive(bundle_, archive);
}

}  // namespace update
