// SPDX-License-Identifier: LGPL-2.1-or-later
#include "libarchive/blake2sp.h"

#include <algorithm>
#include <cstring>

namespace dz::libarchive {

namespace {

// SHA-256's initial words, which BLAKE2s starts from.
constexpr uint32_t Iv[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                            0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

// The order in which each of the ten rounds takes the message words.
constexpr unsigned char Sigma[10][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4}, {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13}, {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11}, {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5}, {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
};

constexpr size_t BlockSize = 64;
constexpr unsigned DigestSize = 32;
constexpr unsigned Leaves = 8;

constexpr uint32_t RotateRight(uint32_t Word, unsigned Bits)
{
    return (Word >> Bits) | (Word << (32 - Bits));
}

inline uint32_t LoadLittle(const unsigned char* Bytes)
{
    return static_cast<uint32_t>(Bytes[0]) | (static_cast<uint32_t>(Bytes[1]) << 8) |
           (static_cast<uint32_t>(Bytes[2]) << 16) | (static_cast<uint32_t>(Bytes[3]) << 24);
}

// The mixing function on four words of the working vector.
inline void Mix(uint32_t* V, unsigned A, unsigned B, unsigned C, unsigned D, uint32_t X, uint32_t Y)
{
    V[A] = V[A] + V[B] + X;
    V[D] = RotateRight(V[D] ^ V[A], 16);
    V[C] = V[C] + V[D];
    V[B] = RotateRight(V[B] ^ V[C], 12);
    V[A] = V[A] + V[B] + Y;
    V[D] = RotateRight(V[D] ^ V[A], 8);
    V[C] = V[C] + V[D];
    V[B] = RotateRight(V[B] ^ V[C], 7);
}

}  // namespace

TBlake2s::TBlake2s(const TTreeNode& Node) : FLastNode(Node.LastNode)
{
    // The parameter block, as eight little-endian words: digest length,
    // key length (none), fan-out, depth; leaf length (0: unlimited); node
    // offset over 48 bits, node depth, inner length; salt and personal
    // string (none).
    const uint32_t Parameters[8] = {
        DigestSize | (Node.Fanout & 0xFF) << 16 | (Node.Depth & 0xFF) << 24,
        0,
        static_cast<uint32_t>(Node.NodeOffset),
        static_cast<uint32_t>(Node.NodeOffset >> 32 & 0xFFFF) | (Node.NodeDepth & 0xFF) << 16 |
            (Node.InnerLength & 0xFF) << 24,
        0,
        0,
        0,
        0,
    };
    for (unsigned I = 0; I < 8; ++I)
        FState[I] = Iv[I] ^ Parameters[I];
}

void TBlake2s::Compress(const unsigned char* Block, bool Last)
{
    uint32_t M[16];
    for (unsigned I = 0; I < 16; ++I)
        M[I] = LoadLittle(Block + 4 * I);
    uint32_t V[16];
    for (unsigned I = 0; I < 8; ++I) {
        V[I] = FState[I];
        V[I + 8] = Iv[I];
    }
    V[12] ^= static_cast<uint32_t>(FCount);
    V[13] ^= static_cast<uint32_t>(FCount >> 32);
    if (Last) {
        V[14] = ~V[14];
        if (FLastNode)
            V[15] = ~V[15];
    }
    for (const auto& S : Sigma) {
        Mix(V, 0, 4, 8, 12, M[S[0]], M[S[1]]);
        Mix(V, 1, 5, 9, 13, M[S[2]], M[S[3]]);
        Mix(V, 2, 6, 10, 14, M[S[4]], M[S[5]]);
        Mix(V, 3, 7, 11, 15, M[S[6]], M[S[7]]);
        Mix(V, 0, 5, 10, 15, M[S[8]], M[S[9]]);
        Mix(V, 1, 6, 11, 12, M[S[10]], M[S[11]]);
        Mix(V, 2, 7, 8, 13, M[S[12]], M[S[13]]);
        Mix(V, 3, 4, 9, 14, M[S[14]], M[S[15]]);
    }
    for (unsigned I = 0; I < 8; ++I)
        FState[I] ^= V[I] ^ V[I + 8];
}

void TBlake2s::Update(const void* Data, size_t Size)
{
    const auto* Bytes = static_cast<const unsigned char*>(Data);
    // The last block is held back until more comes: only Final knows it is the last.
    while (Size > 0) {
        if (FBuffered == BlockSize) {
            FCount += BlockSize;
            Compress(FBuffer.data(), false);
            FBuffered = 0;
        }
        if (FBuffered == 0) {
            for (; Size > BlockSize; Bytes += BlockSize, Size -= BlockSize) {
                FCount += BlockSize;
                Compress(Bytes, false);
            }
        }
        const size_t Taken = std::min(Size, BlockSize - FBuffered);
        std::memcpy(FBuffer.data() + FBuffered, Bytes, Taken);
        FBuffered += Taken;
        Bytes += Taken;
        Size -= Taken;
    }
}

TBlake2sDigest TBlake2s::Final()
{
    FCount += FBuffered;
    std::fill(FBuffer.begin() + static_cast<std::ptrdiff_t>(FBuffered), FBuffer.end(), 0);
    Compress(FBuffer.data(), true);
    TBlake2sDigest Digest;
    for (unsigned I = 0; I < DigestSize; ++I)
        Digest[I] = static_cast<unsigned char>(FState[I / 4] >> (8 * (I % 4)));
    return Digest;
}

namespace {

TBlake2s::TTreeNode LeafNode(unsigned Index)
{
    TBlake2s::TTreeNode Node;
    Node.Fanout = Leaves;
    Node.Depth = 2;
    Node.NodeOffset = Index;
    Node.NodeDepth = 0;
    Node.InnerLength = DigestSize;
    Node.LastNode = Index + 1 == Leaves;
    return Node;
}

// Four leaves' words side by side, as the leaves never mix: one vector
// register each on x86-64 and ARM64; elsewhere the compiler splits them.
using TLanes = uint32_t __attribute__((vector_size(16)));
constexpr unsigned LaneCount = 4;

inline void MixLanes(TLanes& A, TLanes& B, TLanes& C, TLanes& D, const TLanes& X, const TLanes& Y)
{
    A = A + B + X;
    D ^= A;
    D = (D >> 16) | (D << 16);
    C = C + D;
    B ^= C;
    B = (B >> 12) | (B << 20);
    A = A + B + Y;
    D ^= A;
    D = (D >> 8) | (D << 24);
    C = C + D;
    B ^= C;
    B = (B >> 7) | (B << 25);
}

// One block, not the last, in each of four leaves that have compressed
// Count bytes before it; Blocks holds the four blocks one after the other.
void CompressLanes(uint32_t* Words, size_t WordStride, uint64_t Count, const unsigned char* Blocks)
{
    TLanes M[16];
    for (unsigned W = 0; W < 16; ++W)
        for (unsigned L = 0; L < LaneCount; ++L)
            M[W][L] = LoadLittle(Blocks + BlockSize * L + 4 * W);
    TLanes V[16];
    for (unsigned W = 0; W < 8; ++W) {
        for (unsigned L = 0; L < LaneCount; ++L)
            V[W][L] = Words[WordStride * W + L];
        V[W + 8] = TLanes{} + Iv[W];
    }
    V[12] ^= static_cast<uint32_t>(Count);
    V[13] ^= static_cast<uint32_t>(Count >> 32);
    for (const auto& S : Sigma) {
        MixLanes(V[0], V[4], V[8], V[12], M[S[0]], M[S[1]]);
        MixLanes(V[1], V[5], V[9], V[13], M[S[2]], M[S[3]]);
        MixLanes(V[2], V[6], V[10], V[14], M[S[4]], M[S[5]]);
        MixLanes(V[3], V[7], V[11], V[15], M[S[6]], M[S[7]]);
        MixLanes(V[0], V[5], V[10], V[15], M[S[8]], M[S[9]]);
        MixLanes(V[1], V[6], V[11], V[12], M[S[10]], M[S[11]]);
        MixLanes(V[2], V[7], V[8], V[13], M[S[12]], M[S[13]]);
        MixLanes(V[3], V[4], V[9], V[14], M[S[14]], M[S[15]]);
    }
    for (unsigned W = 0; W < 8; ++W) {
        const TLanes Out = V[W] ^ V[W + 8];
        for (unsigned L = 0; L < LaneCount; ++L)
            Words[WordStride * W + L] ^= Out[L];
    }
}

}  // namespace

TBlake2sp::TBlake2sp()
{
    for (unsigned L = 0; L < Leaves; ++L) {
        const TBlake2s Leaf(LeafNode(L));
        for (unsigned W = 0; W < 8; ++W)
            FWords[Leaves * W + L] = Leaf.FState[W];
    }
}

void TBlake2sp::Update(const void* Data, size_t Size)
{
    const auto* Bytes = static_cast<const unsigned char*>(Data);
    // A leaf's block may be hashed as not its last once a byte for that
    // leaf follows: for the whole first stripe, once the last leaf's block
    // of the second has begun.
    constexpr size_t Ready = Stripe + (Leaves - 1) * BlockSize + 1;
    while (Size > 0) {
        const size_t Taken = std::min(Size, FBuffer.size() - FBuffered);
        std::memcpy(FBuffer.data() + FBuffered, Bytes, Taken);
        FBuffered += Taken;
        Bytes += Taken;
        Size -= Taken;
        if (FBuffered >= Ready) {
            FLeafCount += BlockSize;
            for (unsigned First = 0; First < Leaves; First += LaneCount)
                CompressLanes(FWords.data() + First, Leaves, FLeafCount, FBuffer.data() + BlockSize * First);
            FBuffered -= Stripe;
            std::memmove(FBuffer.data(), FBuffer.data() + Stripe, FBuffered);
        }
    }
}

TBlake2sDigest TBlake2sp::Final()
{
    TBlake2s::TTreeNode RootNode;
    RootNode.Fanout = Leaves;
    RootNode.Depth = 2;
    RootNode.NodeDepth = 1;
    RootNode.InnerLength = DigestSize;
    RootNode.LastNode = true;
    TBlake2s Root(RootNode);
    // Each leaf ends on its own with its blocks of the stripes still here;
    // every leaf that compressed any block has one here to end with.
    for (unsigned L = 0; L < Leaves; ++L) {
        TBlake2s Leaf(LeafNode(L));
        for (unsigned W = 0; W < 8; ++W)
            Leaf.FState[W] = FWords[Leaves * W + L];
        Leaf.FCount = FLeafCount;
        for (size_t At = BlockSize * L; At < FBuffered; At += Stripe)
            Leaf.Update(FBuffer.data() + At, std::min(BlockSize, FBuffered - At));
        const TBlake2sDigest LeafDigest = Leaf.Final();
        Root.Update(LeafDigest.data(), LeafDigest.size());
    }
    return Root.Final();
}

}  // namespace dz::libarchive
