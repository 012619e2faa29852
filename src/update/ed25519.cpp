#include "update/ed25519.h"

#include <algorithm>

namespace update {

namespace {

// The group order L, little-endian.
constexpr std::array<std::uint8_t, 32> group_order = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};

// S < L: any other encoding of the same scalar would make a second valid
// signature from the first.
bool is_canonical_scalar(std::span<const std::uint8_t, 32> s) {
    for (std::size_t i = 32; i-- > 0;) {
        if (s[i] != group_order[i]) return s[i] < group_order[i];
    }
    return false;
}

}  // namespace

base::Result<Ed25519Verifier> Ed25519Verifier::start(const std::array<std::uint8_t, 64>& signature,
                                                     const std::array<std::uint8_t, 32>& public_key) {
    Ed25519Verifier v(TRY(load_sodium()), signature, public_key);
    // The message hash is SHA-512(R || A || message).
    v.lib_->sha512_init(&v.state_);
    v.lib_->sha512_update(&v.state_, signature.data(), 32);
    v.lib_->sha512_update(&v.state_, public_key.data(), public_key.size());
    return v;
}

void Ed25519Verifier::update(std::span<const std::uint8_t> bytes) {
    lib_->sha512_update(&state_, bytes.data(), bytes.size());
}

bool Ed25519Verifier::finish() {
    std::array<std::uint8_t, 64> hash{};
    lib_->sha512_final(&state_, hash.data());
    const std::span<const std::uint8_t, 32> r(signature_.data(), 32);
    const std::span<const std::uint8_t, 32> s(signature_.data() + 32, 32);
    // As libsodium refuses them: a non-canonical S, and an R of small order
    // (an honest R is a multiple of the base point, so it is a valid point).
    if (!is_canonical_scalar(s) || lib_->ed25519_is_valid_point(r.data()) != 1) return false;
    std::array<std::uint8_t, 32> k{};
    lib_->ed25519_scalar_reduce(k.data(), hash.data());
    // R must equal [S]B - [k]A. The multiplications refuse a public key that
    // is not a valid point of the prime-order group, and a zero scalar.
    std::array<std::uint8_t, 32> sb{}, ka{}, check{};
    if (lib_->ed25519_mul_base_noclamp(sb.data(), s.data()) != 0) return false;
    if (lib_->ed25519_mul_noclamp(ka.data(), k.data(), public_key_.data()) != 0) return false;
    if (lib_->ed25519_sub(check.data(), sb.data(), ka.data()) != 0) return false;
    return std::ranges::equal(check, r);
}

}  // namespace update
