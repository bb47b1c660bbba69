#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""The samples of the conformance tests that are written by hand rather than
by a Debian tool, and the parts of others that only a reader of the format's
layout can work out: one function per format, called by make-format-samples.

    format_sample_writers.py FORMAT ARGUMENT...

Exit 0: done; anything else: failed."""

import base64
import os
import struct
import sys
import time
import unicodedata
import uuid
import zipfile
import zlib

# The property list of a disk image: the "blkx" resource of one partition.
DMG_PROPERTY_LIST = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>resource-fork</key>
	<dict>
		<key>blkx</key>
		<array>
			<dict>
				<key>Attributes</key>
				<string>0x0050</string>
				<key>CFName</key>
				<string>%s</string>
				<key>Data</key>
				<data>%s</data>
				<key>ID</key>
				<string>0</string>
				<key>Name</key>
				<string>%s</string>
			</dict>
		</array>
	</dict>
</dict>
</plist>
"""


def docx(tree, dest):
    """A zip of the tree written by python3's zipfile (a second zip writer),
    folders and files sorted."""
    with zipfile.ZipFile(dest, "w", zipfile.ZIP_DEFLATED) as z:
        for folder, dirs, files in sorted(os.walk(tree)):
            dirs.sort()
            for name in dirs + sorted(files):
                path = os.path.join(folder, name)
                z.write(path, os.path.relpath(path, tree))


def xar(archive, expected, name):
    """What the library lists of a xar beside the tree, into EXPECTED: the table
    of contents as "[TOC].xml", and NAME (non-ASCII) as the writer stored it,
    base64-encoded, undecoded."""
    data = open(archive, "rb").read()
    header_size, = struct.unpack(">H", data[4:6])
    packed, = struct.unpack(">Q", data[8:16])
    open(os.path.join(expected, "[TOC].xml"), "wb").write(zlib.decompress(data[header_size:header_size + packed]))
    os.rename(os.path.join(expected, name), os.path.join(expected, base64.b64encode(name.encode()).decode()))


def hfs(image):
    """Prints the byte offset of the Apple_HFS partition in a hybrid image's
    Apple partition map."""
    data = open(image, "rb").read()
    block, = struct.unpack(">H", data[2:4])
    count, = struct.unpack(">I", data[block + 4:block + 8])
    for i in range(1, count + 1):
        entry = data[i * block:i * block + 512]
        if entry[48:80].split(b"\0")[0] == b"Apple_HFS":
            print(struct.unpack(">I", entry[8:12])[0] * block)


def apm(image, expected):
    """The partitions of an Apple partition map as the library gives them:
    "<name>.<type>", with "hfs" for Apple_HFS."""
    data = open(image, "rb").read()
    block, = struct.unpack(">H", data[2:4])
    count, = struct.unpack(">I", data[block + 4:block + 8])
    for i in range(1, count + 1):
        entry = data[i * block:i * block + 512]
        start, blocks = struct.unpack(">II", entry[8:16])
        name = entry[16:48].split(b"\0")[0].decode()
        kind = entry[48:80].split(b"\0")[0].decode()
        suffix = "hfs" if kind == "Apple_HFS" else kind
        open(os.path.join(expected, name + "." + suffix), "wb").write(data[start * block:(start + blocks) * block])


def dmg(fat_image, dest):
    """An Apple disk image around a FAT image (see make_dmg)."""
    image = open(fat_image, "rb").read()
    SECTOR = 512
    sectors = len(image) // SECTOR
    def zero(sector): return image[sector * SECTOR:(sector + 1) * SECTOR].count(0) == SECTOR
    chunks, data, start = [], b"", 0
    while start < sectors:
        end = start + 1
        while end < sectors and zero(end) == zero(start):
            end += 1
        if zero(start):
            chunks.append((0x00000000, start, end - start, len(data), 0))
        else:
            piece = image[start * SECTOR:end * SECTOR]
            chunks.append((0x00000001, start, end - start, len(data), len(piece)))
            data += piece
        start = end
    chunks.append((0xFFFFFFFF, sectors, 0, len(data), 0))
    def crc32(value): return struct.pack(">III", 2, 32, value).ljust(136, b"\0")  # type, bits, value in 128 bytes
    # First sector, sector count, data offset, buffers needed, block descriptors.
    table = struct.pack(">4sIQQQII24x", b"mish", 1, 0, sectors, 0, 0, 0) + crc32(zlib.crc32(image))
    table += struct.pack(">I", len(chunks)) + b"".join(struct.pack(">IIQQQQ", kind, 0, first, count, offset, length)
                                                      for kind, first, count, offset, length in chunks)
    name = "whole disk (DOS_FAT_12 : 0)"
    plist = DMG_PROPERTY_LIST % (name, base64.b64encode(table).decode(), name)
    plist = plist.encode()
    trailer = struct.pack(">4sIII", b"koly", 4, 512, 1)  # version, size, flags (flattened)
    trailer += struct.pack(">QQQQQ", 0, 0, len(data), 0, 0)  # running offset, data fork, resource fork (none)
    trailer += struct.pack(">II16s", 1, 1, bytes(range(16)))  # segment 1 of 1, segment ID
    trailer += crc32(zlib.crc32(data))
    trailer += struct.pack(">QQ120x", len(data), len(plist))  # the property list follows the data fork
    trailer += struct.pack(">II128x", 0, 0)  # master checksum: none
    trailer += struct.pack(">IQ12x", 1, sectors)  # image variant (device), sector count
    assert len(trailer) == 512
    open(dest, "wb").write(data + plist + trailer)


def te(blob_file, dest, text_dest):
    """A Terse Executable holding the blob (see make_te); its three-byte .text
    section goes to TEXT_DEST as well."""
    blob = open(blob_file, "rb").read()
    code = b"\x31\xc0\xc3"  # xor eax, eax; ret
    def align(n, a): return (n + a - 1) // a * a
    stripped = 0x80 + 4 + 20 + 240  # DOS header and stub, "PE\0\0", file header, PE32+ optional header
    sections = [(b".text", code, 0x60000020), (b".blob", blob, 0xC0000040)]
    headers, body = b"", b""
    raw, virtual = 0x200, 0x1000  # PE offsets: headers take one file block, one page
    for name, data, flags in sections:
        size = align(len(data), 0x200)
        headers += struct.pack("<8sIIIIIIHHI", name, len(data), virtual, size, raw, 0, 0, 0, 0, flags)
        body += data.ljust(size, b"\0")
        raw += size
        virtual += align(len(data), 0x1000)
    # Signature, machine (x64), section count, subsystem (EFI application),
    # StrippedSize, entry point, base of code, image base, and the relocation
    # and debug directories (empty).
    te = struct.pack("<2sHBBHIIQIIII", b"VZ", 0x8664, len(sections), 10, stripped, 0x1000, 0x1000, 0, 0, 0, 0, 0)
    open(dest, "wb").write((te + headers).ljust(0x200 - stripped + 40, b"\0") + body)
    open(text_dest, "wb").write(code)


def swf(movie, expected):
    """The tags of an uncompressed movie as the library lists them, into
    EXPECTED: "<index>.<tag code>" holding the tag's body, the end tag left out."""
    data = open(movie, "rb").read()
    assert data[:3] == b"FWS"
    bits = data[8] >> 3
    pos = 8 + (5 + 4 * bits + 7) // 8 + 4  # frame rectangle, frame rate, frame count
    index = 0
    while pos < len(data):
        word, = struct.unpack("<H", data[pos:pos + 2])
        code, size = word >> 6, word & 0x3F
        pos += 2
        if size == 0x3F:
            size, = struct.unpack("<I", data[pos:pos + 4])
            pos += 4
        if code == 0:
            break
        open(os.path.join(expected, "%d.%d" % (index, code)), "wb").write(data[pos:pos + size])
        pos += size
        index += 1


def swfc(movie, dest):
    """A compressed movie (CWS): the uncompressed one deflated behind its
    first 8 bytes."""
    data = open(movie, "rb").read()
    open(dest, "wb").write(b"CWS" + data[3:8] + zlib.compress(data[8:], 9))


def uefic(blob_file, text_file, dest):
    """A UEFI capsule around a firmware volume of two FFS files (see make_uefic)."""
    blob, text = (open(name, "rb").read() for name in (blob_file, text_file))
    def guid(text): return uuid.UUID(text).bytes_le
    def align(n, a): return (n + a - 1) // a * a
    def ffs_file(name, kind, body):
        size = 24 + len(body)
        header = bytearray(guid(name) + bytes([0, 0, kind, 0]) + size.to_bytes(3, "little") + b"\0")
        header[16] = -sum(header) & 0xFF  # the header sums to zero with the file checksum and state at zero
        header[17] = 0xAA  # no file checksum
        header[23] = 0xF8  # constructed, header valid, data valid; inverted by the erase polarity
        return bytes(header) + body
    def section(kind, body):
        return (4 + len(body)).to_bytes(3, "little") + bytes([kind]) + body
    raw = section(0x19, text)
    named = raw.ljust(align(len(raw), 4), b"\0") + section(0x15, "top".encode("utf-16-le") + b"\0\0")
    files = [ffs_file("5A1E0B1B-0000-4C0D-9E5A-000000000001", 0x01, blob),
             ffs_file("5A1E0B1B-0000-4C0D-9E5A-000000000002", 0x02, named)]
    header_size, block = 56 + 16, 0x1000  # the fixed header, one block map entry and its terminator
    body = b""
    for f in files:  # files start on 8 bytes in the volume; free space is erased (0xFF)
        body = body.ljust(align(header_size + len(body), 8) - header_size, b"\xFF") + f
    length = align(header_size + len(body), block)
    attributes = 0x0004FEFF  # read, write and lock capabilities and states, erase polarity 1
    header = bytearray(b"\0" * 16 + guid("8C8CE578-8A3D-4F1C-9935-896185C32DD3")
                       + struct.pack("<Q4sIHHHBB", length, b"_FVH", attributes, header_size, 0, 0, 0, 2)
                       + struct.pack("<IIII", length // block, block, 0, 0))
    struct.pack_into("<H", header, 50, -sum(struct.unpack("<36H", header)) & 0xFFFF)  # the header sums to zero
    volume = (bytes(header) + body).ljust(length, b"\xFF")
    capsule = 80
    open(dest, "wb").write(guid("3B6686BD-0D76-4030-B70E-B5519E2FC5A0")
        + struct.pack("<IIII16sII6I", capsule, 0, capsule + len(volume), 0, bytes(16), 0, capsule, 0, 0, 0, 0, 0, 0) + volume)


def rar(root, target):
    """A RAR 4 archive of TREE with every item stored (see make_rar)."""
    def block(kind, flags, body, data=b""):
        head = struct.pack("<BHH", kind, flags, 7 + len(body)) + body
        return struct.pack("<H", zlib.crc32(head) & 0xFFFF) + head + data
    def dos_time(seconds):
        t = time.gmtime(seconds)
        return ((t.tm_year - 1980) << 25) | (t.tm_mon << 21) | (t.tm_mday << 16) | (t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec // 2)
    out = b"Rar!\x1a\x07\x00" + block(0x73, 0, struct.pack("<HI", 0, 0))
    for folder, folders, files in os.walk(root):
        folders.sort()
        for name in sorted(folders) + sorted(files):
            path = os.path.join(folder, name)
            stored = os.path.relpath(path, root).replace("/", "\\").encode()
            is_folder = os.path.isdir(path)
            data = b"" if is_folder else open(path, "rb").read()
            flags = 0x8000 | (0x00E0 if is_folder else 0) | (0x0200 if not stored.isascii() else 0)
            body = struct.pack("<IIBIIBBHI", len(data), len(data), 2, zlib.crc32(data), dos_time(os.stat(path).st_mtime),
                               20, 0x30, len(stored), 0x10 if is_folder else 0x20) + stored
            out += block(0x74, flags, body, data)
    open(target, "wb").write(out + block(0x7B, 0x4000, b""))


def ppmd(carrier_zip, dest):
    """A .pmd file: the PPMd stream of a zip entry behind the format's own
    header (see make_ppmd)."""
    carrier = open(carrier_zip, "rb").read()
    entry = zipfile.ZipFile(carrier_zip).infolist()[0]
    assert entry.compress_type == 98, "not a PPMd entry"
    name_length, extra_length = struct.unpack_from("<HH", carrier, entry.header_offset + 26)
    start = entry.header_offset + 30 + name_length + extra_length
    data = carrier[start:start + entry.compress_size]
    (word,) = struct.unpack_from("<H", data)
    order, memory_mb, restore = (word & 0xF) + 1, ((word >> 4) & 0xFF) + 1, word >> 12
    variant = ord("I") - ord("A")
    name = b"blob.txt"
    header = struct.pack("<IIHHI", 0x84ACAF8F, 0x20, (order - 1) | ((memory_mb - 1) << 4) | (variant << 12),
                         len(name) | (restore << 14), 0)
    open(dest, "wb").write(header + name + data[2:])


def hfs_name(name):
    """Prints the name as HFS+ keeps it, decomposed (NFD)."""
    print(unicodedata.normalize("NFD", name))


def gpt(image, dest):
    """The one partition of the GPT sample as the library gives it: 1024
    sectors from sector 2048."""
    data = open(image, "rb").read()
    open(dest, "wb").write(data[2048 * 512:3072 * 512])


WRITERS = {writer.__name__: writer for writer in (
    docx, xar, hfs, hfs_name, apm, dmg, te, swf, swfc, uefic, rar, ppmd, gpt)}


def main():
    if len(sys.argv) < 2 or sys.argv[1] not in WRITERS:
        sys.exit("usage: format_sample_writers.py FORMAT ARGUMENT... (FORMAT: " + ", ".join(WRITERS) + ")")
    WRITERS[sys.argv[1]](*sys.argv[2:])


if __name__ == "__main__":
    main()
