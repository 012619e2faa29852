// Makes minisign keys and signatures for the update tests, with libsodium, so
// that the tests need nothing beyond Python's standard library.
//
//   update_signer pubkey SEED KEYID                 the pubkey setting
//   update_signer sign SEED KEYID FILE COMMENT       the signature setting (prehashed)
//   update_signer sign-legacy SEED KEYID FILE COMMENT
//
// SEED is 32 bytes and KEYID 8 bytes, both in hex; the settings are Base64 of
// the minisign key or signature file. FILE is read piece by piece.

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Exit status 2 separates tool failures from any status the signed data could cause.
[[noreturn]] void die(const std::string& text) {
    std::fprintf(stderr, "update_signer: %s\n", text.c_str());
    std::exit(2);
}

std::vector<unsigned char> from_hex(const char* text, std::size_t size) {
    std::vector<unsigned char> out(size);
    std::size_t len = 0;
    // Hex characters must be contiguous, since no ignore set is given. The length check also
    // refuses input that decodes to fewer bytes, such as 63 hex digits for a 32-byte seed.
    if (sodium_hex2bin(out.data(), out.size(), text, std::strlen(text), nullptr, &len, nullptr) != 0 ||
        len != size)
        die(std::string("expected ") + std::to_string(size) + " bytes in hex: " + text);
    return out;
}

std::string base64(const void* data, std::size_t size) {
    std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), static_cast<const unsigned char*>(data), size,
                      sodium_base64_VARIANT_ORIGINAL);
    // The encoded-length macro counts the terminating NUL that sodium_bin2base64 writes, and this
    // drops it from the string.
    out.resize(out.size() - 1);
    return out;
}

std::string base64(const std::string& s) { return base64(s.data(), s.size()); }

}  // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0) die("sodium_init failed");
    if (argc < 4) die("usage: update_signer pubkey|sign|sign-legacy SEED KEYID [FILE COMMENT]");
    const std::string command = argv[1];
    const auto seed = from_hex(argv[2], crypto_sign_SEEDBYTES);
    const auto key_id = from_hex(argv[3], 8);
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    // The same seed always yields the same key pair, so keys and signatures are reproducible
    // across runs.
    crypto_sign_seed_keypair(pk, sk, seed.data());
    // The 8 key-id bytes are kept raw and copied verbatim into both the key and the signature
    // blobs.
    const std::string id(key_id.begin(), key_id.end());

    if (command == "pubkey") {
        // The raw key is the two-character prefix, 8 id bytes and 32 public-key bytes, 42 bytes in
        // all. It is encoded inside the file text, and that whole text is encoded again for
        // output.
        const std::string raw = "Ed" + id + std::string(reinterpret_cast<char*>(pk), sizeof pk);
        std::printf("%s\n", base64("untrusted comment: minisign public key\n" + base64(raw) + "\n").c_str());
        return 0;
    }
    // Signing needs exactly six arguments, so extra trailing arguments are refused.
    if ((command != "sign" && command != "sign-legacy") || argc != 6)
        die("usage: update_signer sign SEED KEYID FILE COMMENT");
    const bool prehashed = command == "sign";
    const std::string comment = argv[5];
    std::ifstream in(argv[4], std::ios::binary);
    if (!in) die(std::string("cannot read ") + argv[4]);
    unsigned char sig[crypto_sign_BYTES];
    std::vector<char> buffer(1 << 20);
    if (prehashed) {
        crypto_generichash_state state;
        crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
        // A short final read fails but still sets gcount, so the last partial chunk is hashed too.
        // A 2.5 MiB file is fed as 1, 1 and 0.5 MiB, and the loop ends when a read yields nothing.
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
            crypto_generichash_update(&state, reinterpret_cast<unsigned char*>(buffer.data()),
                                      static_cast<unsigned long long>(in.gcount()));
        unsigned char hash[crypto_generichash_BYTES_MAX];
        crypto_generichash_final(&state, hash, sizeof hash);
        // In this mode only the 64-byte hash is signed, never the file bytes themselves.
        crypto_sign_detached(sig, nullptr, hash, sizeof hash, sk);
    } else {
        const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                             sk);
    }
    // The second signature covers the first signature followed by the comment, so the comment
    // cannot be changed without breaking it.
    const std::string global_input = std::string(reinterpret_cast<char*>(sig), sizeof sig) + comment;
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_input.data()),
                         global_input.size(), sk);
    const std::string line =
        std::string(prehashed ? "ED" : "Ed") + id + std::string(reinterpret_cast<char*>(sig), sizeof sig);
    // The decoded result is four lines: an untrusted comment, the signature blob, the trusted
    // comment, and the signature over that comment.
    const std::string file = "untrusted comment: signature from minisign secret key\n" + base64(line) +
                             "\ntrusted comment: " + comment + "\n" + base64(global, sizeof global) + "\n";
    std::printf("%s\n", base64(file).c_str());
    return 0;
}
