// SPDX-License-Identifier: LGPL-2.1-or-later
// BLAKE2s (RFC 7693) and BLAKE2sp, its tree of eight leaves under one root:
// the hash a RAR 5 file header may give in place of a CRC32. libarchive 3.6
// checks neither for the stored data it hands out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace dz::libarchive {

using TBlake2sDigest = std::array<unsigned char, 32>;

// One BLAKE2s hash, unkeyed, 32 bytes out, with the tree fields of its
// parameter block.
class TBlake2s {
public:
    struct TTreeNode {
        unsigned Fanout = 1;
        unsigned Depth = 1;
        uint64_t NodeOffset = 0;  // 48 bits
        unsigned NodeDepth = 0;
        unsigned InnerLength = 0;
        bool LastNode = false;  // the last node of its layer
    };

    TBlake2s() : TBlake2s(TTreeNode{}) {}
    explicit TBlake2s(const TTreeNode& Node);
    void Update(const void* Data, size_t Size);
    // Once, after the last Update.
    TBlake2sDigest Final();

private:
    friend class TBlake2sp;  // which hashes its leaves side by side, then ends each here
    void Compress(const unsigned char* Block, bool Last);

    std::array<uint32_t, 8> FState{};
    uint64_t FCount = 0;  // bytes compressed so far, the block being compressed included
    std::array<unsigned char, 64> FBuffer{};
    size_t FBuffered = 0;
    bool FLastNode = false;
};

// BLAKE2sp: the input dealt out in 64-byte blocks to eight leaves in turn,
// their digests hashed by the root. A whole stripe of eight blocks is
// hashed in all leaves at once.
class TBlake2sp {
public:
    TBlake2sp();
    void Update(const void* Data, size_t Size);
    // Once, after the last Update.
    TBlake2sDigest Final();

private:
    static constexpr size_t Stripe = 8 * 64;

    // The leaves' chain words, word by word: word W of leaf L at 8 * W + L.
    std::array<uint32_t, 64> FWords{};
    uint64_t FLeafCount = 0;  // bytes each leaf compressed so far
    // Up to two stripes from a stripe's start: a stripe is hashed once every
    // leaf has data behind it, since each leaf's last block ends differently.
    std::array<unsigned char, 2 * Stripe> FBuffer{};
    size_t FBuffered = 0;
};

}  // namespace dz::libarchive
