/*
 * Checks a release catalogue over HTTPS, turns a newer version into an UpdateInfo, streams that
 * archive to a file and installs a verified archive. check tries each endpoint in turn until one
 * gives a readable catalogue, then hands it to offer_from. download takes the UpdateInfo from
 * check and runs a FileHasher thread beside the HTTP stream, so the signature check sees the bytes
 * as they land. install takes the ArchiveFile that download returned.
 */
#include "update/updater.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>

#include "base/io.h"
#include "base/json.h"
#include "base/panic.h"
#include "base/text.h"
#include "update/http.h"
#include "update/install.h"
#include "update/minisign.h"

namespace update {

namespace {

// Both sides are lowered before comparing, so a configured "accept" counts as an Accept header.
bool has_header(const Headers& headers, std::string_view name) {
    const std::string wanted = base::ascii_lower(name);
    for (const auto& [n, v] : headers)
        if (base::ascii_lower(n) == wanted) return true;
    return false;
}

const std::string catalogue_too_large = "the release catalogue is larger than 1 MiB";

// Feeds the signature check with the download file on a thread of its own
// while the file is being written, reading back what has reached it, so that
// either signature form costs no time after the last byte and no memory
// beyond one buffer.
class FileHasher {
public:
    // The thread starts only in the constructor body, after every member, including mutex_ and
    // cv_, is constructed; file_ is a reference, so the ArchiveFile must outlive the hasher.
    FileHasher(const ArchiveFile& file, DataCheck&& check) : file_(file), check_(std::move(check)) {
        thread_ = std::thread([this] {
            base::set_thread_name("file-hasher");
            run();
        });
    }
    ~FileHasher() { stop(); }
    FileHasher(const FileHasher&) = delete;
    FileHasher& operator=(const FileHasher&) = delete;

    // Called after each append with the file's total size, so size_ only grows and never runs
    // ahead of the bytes written.
    void written(std::uint64_t size) {
        {
            std::lock_guard lock(mutex_);
            size_ = size;
        }
        cv_.notify_one();
    }

    // Once the last byte is written: the check, which has seen the whole file.
    base::Result<DataCheck*> finish() {
        // The join comes first, so the thread no longer touches error_ or check_ when they are
        // read here.
        stop();
        if (error_) return base::fail(*error_);
        return &check_;
    }

private:
    // Can run twice, from finish and then from the destructor: the second join is skipped because
    // the thread is no longer joinable.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_one();
        if (thread_.joinable()) thread_.join();
    }

    // The size and the done flag are copied under the lock and the file is read outside it, so
    // written() never waits on a read. For example, after written(3 MiB) this reads three 1 MiB
    // chunks and leaves at at 3 MiB.
    void run() {
        std::vector<std::uint8_t> buffer(1 << 20);
        std::uint64_t at = 0;
        for (;;) {
            std::uint64_t until = 0;
            bool done = false;
            {
                std::unique_lock lock(mutex_);
                // The predicate covers a notify that came before the wait, so no wakeup is lost.
                cv_.wait(lock, [&] { return size_ > at || done_; });
                until = size_;
                done = done_;
            }
            while (at < until) {
                const std::size_t want =
                    static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), until - at));
                const ssize_t n = ::pread(file_.fd(), buffer.data(), want, static_cast<off_t>(at));
                if (n < 0 && errno == EINTR) continue;
                // Zero bytes before until means the file is shorter than the size reported to
                // written().
                if (n <= 0) {
                    error_ = "cannot read the downloaded update: " +
                             (n < 0 ? base::os_message(errno) : std::string("it is cut short"));
                    return;
                }
                check_.update({buffer.data(), static_cast<std::size_t>(n)});
                at += static_cast<std::uint64_t>(n);
            }
            // done was read together with until, so every byte up to the final size has been fed
            // before the thread returns.
            if (done) return;
        }
    }

    const ArchiveFile& file_;
    DataCheck check_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::uint64_t size_ = 0;
    bool done_ = false;
    std::optional<std::string> error_;  // written by the thread, read after the join
    std::thread thread_;
};

}  // namespace

// The list is taken by value, so the caller's headers stay unchanged.
Headers with_accept(Headers headers, std::string_view value) {
    if (!has_header(headers, "Accept")) headers.emplace_back("Accept", std::string(value));
    return headers;
}

base::Result<Updater> Updater::build(Settings settings, std::optional<std::filesystem::path> bundle) {
    if (!bundle) return base::fail("Failed to determine updater package extract path.");
    return Updater(std::move(settings), std::move(*bundle));
}

CheckResult<std::optional<UpdateInfo>> Updater::check() const {
    if (settings_.endpoints.empty()) return base::fail("Updater does not have any endpoints set.");
    std::optional<std::string> remembered;
    std::optional<Catalog> catalog;
    const Headers headers = with_accept(settings_.headers, "application/json");
    // A transport error or an unreadable catalogue is remembered before the next endpoint is
    // tried; any other non-2xx status moves on silently; 204, bad JSON, a non-https URL or a
    // too-large body end the whole check.
    for (const auto& endpoint : settings_.endpoints) {
        const std::string url = substitute_url(endpoint, settings_.current_version);
        TRY(check_absolute_url(url));
        if (!is_https_url(url)) return base::fail("the update endpoint is not https: " + url);

        HttpRequest request{url, headers, settings_.user_agent, settings_.timeouts, settings_.ca_file};
        auto response = http_get(request, max_catalogue_bytes, catalogue_too_large);
        // Too large is no transport failure: the check ends here.
        if (!response && response.error().kind == CheckError::Kind::TooLarge)
            return std::unexpected(response.error());
        if (!response) {
            remembered = response.error().text;
            continue;
        }
        // A 404, for instance, leaves any error remembered from an earlier endpoint in place.
        if (response->status < 200 || response->status > 299) continue;
        if (response->status == 204) return std::optional<UpdateInfo>();
        const std::string_view body(reinterpret_cast<const char*>(response->body.data()),
                                    response->body.size());
        auto json = base::json::parse(body);
        if (!json) return base::fail("error decoding response body: " + json.error().text);
        auto read = Catalog::read(*json);
        if (!read) {
            remembered = read.error().text;
            continue;
        }
        // Cleared so that an earlier endpoint's failure is not reported once a later one succeeds.
        remembered.reset();
        catalog = std::move(*read);
        break;
    }
    if (remembered) return base::fail(*remembered);
    // Reached when every endpoint answered with a non-2xx status other than 204 and none left an
    // error.
    if (!catalog) return base::fail("Could not fetch a valid release JSON from the remote");

    return offer_from(std::move(*catalog), settings_);
}

CheckResult<std::optional<UpdateInfo>> offer_from(Catalog catalog, const Settings& settings) {
    // The entry is looked up before the versions are compared, and a version
    // that is not newer means no update whatever its URL.
    PlatformEntry entry = TRY(choose_entry(catalog, platform_keys()));

    const Version current = TRY(Version::parse(settings.current_version));
    // An equal or older catalogue version gives nullopt, and only then is the entry's URL required
    // to be https.
    if (!(catalog.version > current)) return std::optional<UpdateInfo>();
    if (!is_https_url(entry.url)) return base::fail("the update URL is not https: " + entry.url);

    UpdateInfo info;
    info.version = catalog.version.to_string();
    info.current_version = settings.current_version;
    info.download_url = std::move(entry.url);
    info.signature = std::move(entry.signature);
    info.notes = std::move(catalog.notes);
    info.pub_date = std::move(catalog.pub_date);
    // The plain configured headers are copied, without the JSON Accept that check added; download
    // adds its own Accept.
    info.headers = settings.headers;
    info.timeouts = settings.timeouts;
    return std::optional<UpdateInfo>(std::move(info));
}

base::Result<ArchiveFile> Updater::download(const UpdateInfo& info) const {
    // download takes any UpdateInfo, so the scheme is checked again here.
    if (!is_https_url(info.download_url))
        return base::fail("the update URL is not https: " + info.download_url);
    ArchiveFile file = TRY(create_download_file(bundle_));
    // The signature is checked as the bytes arrive, so the file is read only
    // once; an unreadable key or signature is reported after the download,
    // as any other verification failure.
    std::optional<FileHasher> hash;
    if (auto key = decode_public_key(settings_.pubkey)) {
        if (auto sig = decode_signature(info.signature)) {
            if (auto check = DataCheck::start(*key, *sig)) hash.emplace(file, std::move(*check));
        }
    }
    HttpRequest request{info.download_url, with_accept(info.headers, "application/octet-stream"),
                        settings_.user_agent, info.timeouts, settings_.ca_file};
    const long status = TRY(http_get(request, [&](std::span<const std::uint8_t> chunk) -> base::Result<void> {
        // Written as a subtraction so that file.size() plus the chunk cannot overflow. With 8 GiB
        // - 10 bytes already written, an 11-byte chunk fails.
        if (chunk.size() > max_archive_bytes - file.size())
            return base::fail("the update archive is too large: more than 8 GiB to download");
        TRY(file.append(chunk));
        // Reported after the append, so the hasher is never told of bytes not yet in the file.
        if (hash) hash->written(file.size());
        return {};
    }));
    if (status < 200 || status > 299)
        return base::fail("`Download request failed with status: " + std::to_string(status) + " " +
                          std::string(reason_phrase(status)) + "`");
    DataCheck* fed = nullptr;
    // A read failure in the hasher fails the download even when the status was fine.
    if (hash) fed = TRY(hash->finish());
    TRY(verify_archive(file, fed, info.signature, info.version, settings_.pubkey,
                       settings_.require_signed_version));
    return file;
}

base::Result<void> Updater::install(const ArchiveFile& archive) const {
    return install_archive(bundle_, archive);
}

}  // namespace update
