#pragma once

// Shared helpers for the updater tests: a test CA with a server certificate
// for 127.0.0.1, the fixture HTTPS release server, minisign keys and
// signatures made with libsodium, and tar.gz archives.

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "update/archive_file.h"

namespace update_test {

namespace fs = std::filesystem;

void write_file(const fs::path& path, std::string_view content);
// An unnamed archive file in the temporary folder holding `bytes`.
update::ArchiveFile archive_file(std::string_view bytes);
// What an archive file holds.
std::string contents(const update::ArchiveFile& file);
std::string read_file(const fs::path& path);
std::string base64(std::string_view bytes);

// ca.pem, server.pem and server.key in `dir`, made with the openssl command.
struct TestCa {
    fs::path ca_cert, server_cert, server_key;
};
TestCa make_test_ca(const fs::path& dir);

// The fixture server, serving files from `root`; stopped on destruction.
class ReleaseServer {
public:
    ReleaseServer(const TestCa& ca, const fs::path& root);
    ~ReleaseServer();
    ReleaseServer(const ReleaseServer&) = delete;
    ReleaseServer& operator=(const ReleaseServer&) = delete;
    std::string url(std::string_view path) const;

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

struct KeyPair {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> public_key{};
    std::array<std::uint8_t, 64> secret_key{};
};
KeyPair make_key_pair();
// Base64 of the public-key file.
std::string pubkey_base64(const KeyPair& key);

struct SignOptions {
    bool prehashed = true;  // "ED"; false gives the legacy "Ed"
    std::string trusted_comment = "timestamp:1700000000\tfile:talvenix.app.tar.gz\tversion:1.7.0";
    // Applied after signing, to tamper with what the signature covers.
    std::string shown_trusted_comment;  // empty: the signed one
    // Changes the signature over the data before the global signature is
    // made over it, so that only the data's signature is at fault.
    std::function<void(std::array<std::uint8_t, 64>&)> alter_signature;
};
// Base64 of the signature file.
std::string sign(const KeyPair& key, std::string_view data, const SignOptions& options = {});

// One archive entry; `type` is 'f' file, 'd' folder, 'l' symbolic link,
// 'h' hard link, 'c' character device, 'p' pipe.
struct Entry {
    std::string path;
    char type = 'f';
    std::string content;  // file content, or the link target
    unsigned mode = 0644;
};
std::string make_tar_gz(const std::vector<Entry>& entries);
// The same tar archive without compression, and where each entry's header
// starts in it.
std::string make_tar(const std::vector<Entry>& entries);
std::vector<std::size_t> header_offsets(const std::string& tar);
// One gzip member holding `bytes`; members one after the other make one
// gzip stream.
std::string gzip_member(std::string_view bytes);
// Tar made by hand, for what archive writers refuse to make: one ustar header
// block (`type` '0' file, '1' hard link, 'x' pax records), a header with its
// data padded to whole blocks, and a pax member holding one record.
std::string ustar_header(const std::string& path, char type, std::uint64_t size, const std::string& link = "",
                         unsigned mode = 0644);
std::string tar_member(const std::string& header, std::string_view data);
std::string pax_member(const std::string& key, const std::string& value);
// A gzip-compressed tar archive cut short after one file header that claims
// `size` bytes.
std::string tar_gz_claiming(const std::string& path, std::uint64_t size);

// Every file below `root` as "relative path" -> content ("->target" for links, "/" for folders).
std::vector<std::pair<std::string, std::string>> tree_of(const fs::path& root);

}  // namespace update_test
