// One update cycle's network half with the updater facility the shell uses:
// the catalogue check, then the download and verification of the archive.
// Prints {"download_ms": ..., "peak_growth_kb": ...} on standard output.
//
//   bench_update_download CATALOGUE_URL CA_FILE PUBKEY BUNDLE

#include <chrono>
#include <cstdio>
#include <string>

#include "bench_stats.h"
#include "update/updater.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: bench_update_download CATALOGUE_URL CA_FILE PUBKEY BUNDLE\n");
        return 2;
    }
    const long before = peak_kb();
    update::Settings settings;
    settings.endpoints = {argv[1]};
    settings.ca_file = argv[2];
    settings.pubkey = argv[3];
    settings.require_signed_version = true;
    settings.current_version = "1.6.1";
    settings.timeouts.request = std::chrono::seconds(300);
    auto updater = update::Updater::build(settings, std::filesystem::path(argv[4]));
    auto found = updater->check();
    if (!found || !*found) {
        std::fprintf(stderr, "check: %s\n", found ? "no update" : found.error().text.c_str());
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    auto archive = updater->download(**found);
    const auto ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!archive) {
        std::fprintf(stderr, "download: %s\n", archive.error().text.c_str());
        return 2;
    }
    std::printf("{\"download_ms\": %.1f, \"peak_growth_kb\": %ld, \"bytes\": %llu}\n", ms, peak_kb() - before,
                static_cast<unsigned long long>(archive->size()));
    return 0;
}
