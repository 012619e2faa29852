#include "support.h"

#include <archive.h>
#include <archive_entry.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace update_test {

// Missing parent folders are created first; the stream state is checked after the write, so a
// failed open and a short write both throw.
void write_file(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

update::ArchiveFile archive_file(std::string_view bytes) {
    // The archive file is created in the system temporary folder and filled with a single append;
    // the text of either failure becomes the exception message.
    auto file = update::ArchiveFile::create(fs::temp_directory_path());
    if (!file) throw std::runtime_error(file.error().text);
    if (auto ok = file->append({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}); !ok)
        throw std::runtime_error(ok.error().text);
    return std::move(*file);
}

std::string contents(const update::ArchiveFile& file) {
    // pread at offset 0 neither depends on nor moves the descriptor's file position; anything
    // shorter than size() throws.
    std::string out(file.size(), '\0');
    if (::pread(file.fd(), out.data(), out.size(), 0) != static_cast<ssize_t>(out.size()))
        throw std::runtime_error("cannot read an archive file");
    return out;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string base64(std::string_view bytes) {
    // sodium_base64_ENCODED_LEN counts the terminating NUL: 3 input bytes give 4 characters plus
    // the NUL, 5 in all.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

namespace {

void run(const std::string& command) {
    // Runs through the shell with both outputs discarded; any non-zero status throws with the
    // command text.
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

}  // namespace

TestCa make_test_ca(const fs::path& dir) {
    // dir is wrapped in single quotes so a folder name with spaces survives the shell.
    TestCa ca{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
    const std::string d = "'" + dir.string() + "'";
    write_file(dir / "ext.cnf", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
    // Order matters: the self-signed CA key and certificate must exist before the server's request
    // is signed with them; -nodes leaves the keys unencrypted so no passphrase is asked for.
    run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=talvenix-test-ca -keyout " + d +
        "/ca.key -out " + d + "/ca.pem");
    run("openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + d + "/server.key -out " + d +
        "/server.csr");
    run("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
        "/ca.key -CAcreateserial -days 2 -extfile " + d + "/ext.cnf -out " + d + "/server.pem");
    return ca;
}

ReleaseServer::ReleaseServer(const TestCa& ca, const fs::path& root) {
    int fds[2];
    // The pipe carries the server's stdout back so its port can be read.
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const std::string script =
        std::string(TALVENIX_SOURCE_DIR) + "/tests/unit/update/fixtures/release_server.py";
    std::vector<std::string> args = {"python3", script, ca.server_cert.string(), ca.server_key.string(),
                                     root.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child the write end becomes stdout and the read end is closed; the parent closes its
    // write end right after spawning, so the read below ends at end of file if the server exits.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        throw std::runtime_error("cannot start the release server");
    }
    // Reads one byte at a time up to the first newline, so nothing past the port line is taken;
    // "port 43127\n" leaves line as "port 43127".
    std::string line;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(fds[0]);
    // A missing or wrong first line means the server did not start; it is killed and reaped so no
    // child process is left behind.
    if (!line.starts_with("port ")) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        throw std::runtime_error("the release server did not start: " + line);
    }
    // Skips the five characters of "port ": "port 43127" gives 43127.
    port_ = std::stoi(line.substr(5));
}

ReleaseServer::~ReleaseServer() {
    // pid_ stays -1 unless spawning set it; SIGKILL followed by waitpid stops and reaps the
    // server.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::string ReleaseServer::url(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

KeyPair make_key_pair() {
    // sodium_init must succeed before the key generator and random bytes are used; calling it
    // again is harmless.
    if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
    KeyPair k;
    crypto_sign_keypair(k.public_key.data(), k.secret_key.data());
    // The eight-byte key id is random, so each pair gets its own id.
    randombytes_buf(k.key_id.data(), k.key_id.size());
    return k;
}

std::string pubkey_base64(const KeyPair& key) {
    // The raw key is "Ed", the 8-byte key id and the 32-byte public key, 42 bytes in all; it is
    // base64-encoded inside a two-line file, and that file is base64-encoded again.
    std::string raw = "Ed";
    raw.append(reinterpret_cast<const char*>(key.key_id.data()), key.key_id.size());
    raw.append(reinterpret_cast<const char*>(key.public_key.data()), key.public_key.size());
    return base64("untrusted comment: minisign public key\n" + base64(raw) + "\n");
}

std::string sign(const KeyPair& key, std::string_view data, const SignOptions& options) {
    std::array<std::uint8_t, 64> sig{};
    // Prehashed signatures sign the 64-byte BLAKE2b hash of the data (crypto_generichash at its
    // largest output); legacy ones sign the data itself.
    if (options.prehashed) {
        std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
        crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(data.data()),
                           data.size(), nullptr, 0);
        crypto_sign_detached(sig.data(), nullptr, hash.data(), hash.size(), key.secret_key.data());
    } else {
        crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(data.data()),
                             data.size(), key.secret_key.data());
    }
    // The alteration runs before the global signature is made, so the global signature still
    // matches and only the data signature is wrong.
    if (options.alter_signature) options.alter_signature(sig);
    // The global signature covers the 64 signature bytes followed by the trusted comment as
    // signed.
    std::string global_input(reinterpret_cast<const char*>(sig.data()), sig.size());
    global_input += options.trusted_comment;
    std::array<unsigned char, 64> global{};
    crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(global_input.data()),
                         global_input.size(), key.secret_key.data());
    // The signature line is the algorithm tag, the key id and the signature: 2 + 8 + 64 = 74 bytes
    // before base64.
    std::string line = options.prehashed ? "ED" : "Ed";
    line.append(reinterpret_cast<const char*>(key.key_id.data()), key.key_id.size());
    line.append(reinterpret_cast<const char*>(sig.data()), sig.size());
    // A non-empty shown comment changes what the file displays but not what the global signature
    // covered.
    const std::string& shown =
        options.shown_trusted_comment.empty() ? options.trusted_comment : options.shown_trusted_comment;
    // The four-line signature file is itself base64-encoded as a whole.
    std::string file = "untrusted comment: signature from minisign secret key\n" + base64(line) +
                       "\ntrusted comment: " + shown + "\n" +
                       base64(std::string_view(reinterpret_cast<const char*>(global.data()), global.size())) +
                       "\n";
    return base64(file);
}

namespace {

// Writes entries in pax-restricted tar format, optionally through gzip, into a fixed 64 MiB memory
// buffer; used ends up as the count of bytes written.
std::string write_tar(const std::vector<Entry>& entries, bool gzip) {
    std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(), &archive_write_free);
    if (gzip) archive_write_add_filter_gzip(a.get());
    archive_write_set_format_pax_restricted(a.get());
    std::vector<char> buffer(1 << 26);
    size_t used = 0;
    if (archive_write_open_memory(a.get(), buffer.data(), buffer.size(), &used) != ARCHIVE_OK)
        throw std::runtime_error("archive_write_open_memory failed");
    for (const auto& e : entries) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                            &archive_entry_free);
        // Every entry gets the same modification time, so the same list produces the same archive.
        archive_entry_set_pathname(entry.get(), e.path.c_str());
        archive_entry_set_perm(entry.get(), e.mode);
        archive_entry_set_mtime(entry.get(), 1700000000, 0);
        // content is the data for 'f', the symlink target for 'l' and the hard-link target for
        // 'h'; 'd', 'c' and 'p' ignore it, and any other type throws before its header is written.
        switch (e.type) {
            case 'f':
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.content.size()));
                break;
            case 'd':
                archive_entry_set_filetype(entry.get(), AE_IFDIR);
                break;
            case 'l':
                archive_entry_set_filetype(entry.get(), AE_IFLNK);
                archive_entry_set_symlink(entry.get(), e.content.c_str());
                break;
            case 'h':
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                archive_entry_set_hardlink(entry.get(), e.content.c_str());
                break;
            case 'c':
                archive_entry_set_filetype(entry.get(), AE_IFCHR);
                archive_entry_set_rdev(entry.get(), makedev(1, 3));
                break;
            case 'p':
                archive_entry_set_filetype(entry.get(), AE_IFIFO);
                break;
            default:
                throw std::runtime_error("unknown entry type");
        }
        if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK)
            throw std::runtime_error(std::string("archive_write_header: ") + archive_error_string(a.get()));
        // Only regular files carry data; a hard link is written as a header alone.
        if (e.type == 'f' && !e.content.empty())
            archive_write_data(a.get(), e.content.data(), e.content.size());
    }
    // Closing flushes the end of the archive and any pending gzip output into the buffer before
    // used is read.
    archive_write_close(a.get());
    return std::string(buffer.data(), used);
}

}  // namespace

std::string make_tar_gz(const std::vector<Entry>& entries) { return write_tar(entries, true); }

std::string make_tar(const std::vector<Entry>& entries) { return write_tar(entries, false); }

std::vector<std::size_t> header_offsets(const std::string& tar) {
    // Only the tar format is enabled, with no filters, so the input must be uncompressed, such as
    // make_tar's output.
    std::unique_ptr<archive, decltype(&archive_read_free)> a(archive_read_new(), &archive_read_free);
    archive_read_support_format_tar(a.get());
    if (archive_read_open_memory(a.get(), tar.data(), tar.size()) != ARCHIVE_OK)
        throw std::runtime_error("archive_read_open_memory failed");
    std::vector<std::size_t> out;
    archive_entry* entry = nullptr;
    while (archive_read_next_header(a.get(), &entry) == ARCHIVE_OK)
        out.push_back(static_cast<std::size_t>(archive_read_header_position(a.get())));
    return out;
}

std::string gzip_member(std::string_view bytes) {
    // The raw format writes the bytes with no tar structure, so the output is one gzip member; the
    // buffer leaves 64 KiB beyond the input for gzip's overhead.
    std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(), &archive_write_free);
    archive_write_add_filter_gzip(a.get());
    archive_write_set_format_raw(a.get());
    std::vector<char> buffer(bytes.size() + (1 << 16));
    size_t used = 0;
    archive_write_open_memory(a.get(), buffer.data(), buffer.size(), &used);
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                        &archive_entry_free);
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_write_header(a.get(), entry.get());
    archive_write_data(a.get(), bytes.data(), bytes.size());
    archive_write_close(a.get());
    return std::string(buffer.data(), used);
}

std::string ustar_header(const std::string& path, char type, std::uint64_t size, const std::string& link,
                         unsigned mode) {
    // Fields sit at the fixed ustar offsets: name 0, mode 100, uid 108, gid 116, size 124, mtime
    // 136, checksum 148, type 156, link name 157, magic 257, version 263; the rest stays zero.
    std::string h(512, '\0');
    // copy takes at most 100 characters, so a longer path is cut short and one of exactly 100 has
    // no terminating NUL.
    path.copy(h.data(), 100);
    char field[16];
    std::snprintf(field, sizeof field, "%07o", mode);
    std::string(field, 7).copy(h.data() + 100, 7);
    std::string("0000000").copy(h.data() + 108, 7);
    std::string("0000000").copy(h.data() + 116, 7);
    // Eleven octal digits hold sizes below 8^11 = 2^33; from 2^33 up the base-256 form is used
    // instead.
    if (size < (1ull << 33)) {
        std::snprintf(field, sizeof field, "%011llo", static_cast<unsigned long long>(size));
        std::string(field, 11).copy(h.data() + 124, 11);
    } else {
        // Base-256, as GNU tar writes large sizes.
        h[124] = static_cast<char>(0x80);
        // The eight low-order bytes of size go big-endian into bytes 128 to 135: 2^33 puts 0x02 in
        // byte 131 and zero in the others after the marker.
        for (int i = 0; i < 8; ++i) h[135 - i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    }
    std::string("00000000000").copy(h.data() + 136, 11);
    h[156] = type;
    link.copy(h.data() + 157, 100);
    std::string("ustar").copy(h.data() + 257, 5);
    std::string("00").copy(h.data() + 263, 2);
    // The checksum is summed with its own field as eight spaces, then written as six octal digits
    // and a NUL, leaving the eighth byte a space.
    std::string(8, ' ').copy(h.data() + 148, 8);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    std::snprintf(field, sizeof field, "%06o", sum);
    std::string(field, 7).copy(h.data() + 148, 7);
    return h;
}

std::string tar_member(const std::string& header, std::string_view data) {
    std::string out = header;
    out += data;
    // Pads the data to whole 512-byte blocks: 700 bytes gain 324, and a multiple of 512 gains none
    // because of the outer % 512.
    out.resize(out.size() + (512 - data.size() % 512) % 512, '\0');
    return out;
}

std::string pax_member(const std::string& key, const std::string& value) {
    // A pax record starts with its total length in decimal, and that length counts its own digits,
    // so it is iterated to a fixed point: " path=a\n" is 8 characters, 8 gives 9, 9 stays 9,
    // giving "9 path=a\n".
    std::string record = " " + key + "=" + value + "\n";
    std::size_t length = record.size();
    while (std::to_string(length).size() + record.size() != length)
        length = std::to_string(length).size() + record.size();
    record = std::to_string(length) + record;
    // The record becomes the data of an 'x' header named PaxHeader.
    return tar_member(ustar_header("PaxHeader", 'x', record.size()), record);
}

std::string tar_gz_claiming(const std::string& path, std::uint64_t size) {
    // A little of the claimed data.
    return gzip_member(ustar_header(path, '0', size) + std::string(512, 'x'));
}

std::vector<std::pair<std::string, std::string>> tree_of(const fs::path& root) {
    std::vector<std::pair<std::string, std::string>> out;
    // The iterator does not follow symbolic links, so a link to a folder is listed but not
    // entered.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const auto rel = it->path().lexically_relative(root).string();
        // Links are tested first because is_directory follows a link and would report a link to a
        // folder as a folder.
        if (it->is_symlink()) {
            out.emplace_back(rel, "->" + fs::read_symlink(it->path()).string());
        } else if (it->is_directory()) {
            out.emplace_back(rel, "/");
        } else {
            out.emplace_back(rel, read_file(it->path()));
        }
    }
    // Sorting by relative path makes the result independent of directory iteration order.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace update_test
