// The updater's install of an archive file into a bundle, as the exit step
// runs it. Prints {"install_ms": ..., "peak_growth_kb": ...} on standard output.
//
//   bench_update_install ARCHIVE BUNDLE

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "update/install.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_update_install ARCHIVE BUNDLE\n");
        return 2;
    }
    const std::filesystem::path bundle(argv[2]);
    // The archive waits in an unnamed file beside the bundle, as a download does.
    auto archive = update::create_download_file(bundle);
    if (!archive) {
        std::fprintf(stderr, "%s\n", archive.error().text.c_str());
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<char> block(1 << 20);
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
        const auto got = static_cast<std::size_t>(in.gcount());
        if (!archive->append({reinterpret_cast<const std::uint8_t*>(block.data()), got})) return 2;
    }
    block = {};
    const long before = peak_kb();
    const auto start = std::chrono::steady_clock::now();
    auto installed = update::install_archive(bundle, *archive);
    const auto ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!installed) {
        std::fprintf(stderr, "install: %s\n", installed.error().text.c_str());
        return 2;
    }
    std::printf("{\"install_ms\": %.1f, \"peak_growth_kb\": %ld}\n", ms, peak_kb() - before);
    return 0;
}
