// SPDX-License-Identifier: LGPL-2.1-or-later
// One archive class per format and purpose. The read-only classes add nothing
// to the handler-backed archive but their class-level answers: masks,
// description, compound extensions and the format byte of the library's
// handler. The creating and updating classes are filed in the registry only;
// they stay abstract, so their class values construct nothing.
#pragma once

#include <string>
#include <vector>

#include "archive/archive_class_of.h"
#include "archive/compress_archive.h"
#include "archive/libarchive_decompress_archive.h"
#include "archive/sevenzip_decompress_archive.h"
#include "sevenzip/sevenzip_codecs.h"
#include "sevenzip/sevenzip_handler_table.h"

// A format class with its class-level answers; IdExpression gives the
// handler's class id, and anything after it is added to the class body.
#define DZ_FORMAT_CLASS_WITH_ID(Name, Base, Description, Masks, Compound, IdExpression, ...) \
    class Name : public Base {                                                               \
        DZ_ARCHIVE_CLASS(Name)                                                               \
        using Base::Base;                                                                    \
        static std::string ExtensionMask() { return Masks; }                                 \
        static std::string FormatDescription() { return Description; }                      \
        static std::string CompoundExtensions() { return Compound; }                         \
        static ::dz::sevenzip::GUID HandlerClassId() { return IdExpression; }                \
        __VA_ARGS__                                                                          \
    };

// A format class whose handler is named by its format byte.
#define DZ_FORMAT_CLASS(Name, Base, Description, Masks, Compound, Format, ...) \
    DZ_FORMAT_CLASS_WITH_ID(Name, Base, Description, Masks, Compound, ::dz::sevenzip::HandlerId(Format), __VA_ARGS__)

// A format class whose handler is found by its name in the library's own
// handler table.
#define DZ_NAMED_FORMAT_CLASS(Name, Base, Description, Masks, Compound, HandlerName, ...)                  \
    DZ_FORMAT_CLASS_WITH_ID(Name, Base, Description, Masks, Compound,                                       \
                            ::dz::sevenzip::HandlerClassIdNamed(HandlerName), __VA_ARGS__)

// In a format class body: the class is read through libarchive's Format when
// the codec library offers no decoder under one of the method names given.
#define DZ_SECOND_DECODER(Format, ...)                                            \
    static constexpr ::dz::libarchive::TReadFormat SecondDecoderFormat = Format; \
    static bool FirstDecoderPresent() { return ::dz::sevenzip::SevenzipHasDecoders({__VA_ARGS__}); }

// In a format class body: how its items may be spread over threads
// (TItemSpread), where not None.
#define DZ_ITEM_SPREAD(Spread) \
    static ::dz::TItemSpread ItemSpread() { return ::dz::TItemSpread::Spread; }

namespace dz {

inline constexpr const char* ZipMasks =
    "*.zip;*.jar;*.ear;*.war;*.cbz;*.apk;*.wsz;*.wal;*.xpi;*.crx;*.dfsz;*.pcv;*.bsz;*.mskin;*.wmz;*.ipa;"
    "*.docx;*.xlsx;*.pptx;*.sxw;*.sxi;*.sxt;*.sxd;*.sxc;*.sxm;*.sxg;*.stw;*.sti;*.std;*.stc;*.odh;*.odd;"
    "*.odt;*.odm;*.ods;*.ots;*.odg;*.otg;*.odp;*.otp;*.odf;*.odb";
inline constexpr const char* BZ2Masks = "*.bz2;*.bzip2;*.tbz2;*.tbz";
inline constexpr const char* BZ2Compound = ".tbz2=.tar;.tbz=.tar";
inline constexpr const char* GZipMasks = "*.gz;*.gzip;*.tgz;*.tpz";
inline constexpr const char* GZipCompound = ".tgz=.tar;.tpz=.tar";
// The mask of names without any dot (executables and images without extension).
inline constexpr const char* NoExtensionMask = "*.";

// Creating archives.
DZ_FORMAT_CLASS(TDzZipCompressArchive, TDzCompressArchive, "Zip archive", ZipMasks, "", 0x01)
DZ_FORMAT_CLASS(TDzBZ2CompressArchive, TDzCompressArchive, "BZip2 archive", BZ2Masks, BZ2Compound, 0x02)
DZ_FORMAT_CLASS(TDz7zCompressArchive, TDzCompressArchive, "7z archive", "*.7z", "", 0x07)
DZ_FORMAT_CLASS(TDzTarCompressArchive, TDzCompressArchive, "Tar archive", "*.tar", "", 0xEE)
DZ_FORMAT_CLASS(TDzGZipCompressArchive, TDzCompressArchive, "GZip archive", GZipMasks, GZipCompound, 0xEF)
DZ_FORMAT_CLASS(TDzXzCompressArchive, TDzCompressArchive, "Xz archive", "*.xz;*.txz", ".txz=.tar", 0x0C)
DZ_FORMAT_CLASS(TDzSwfcCompressArchive, TDzCompressArchive, "Swf archive", "*.swf", "", 0xD8)
DZ_FORMAT_CLASS(TDzWimCompressArchive, TDzCompressArchive, "Wim archive", "*.wim;*.swm", "", 0xE6)

// Reading archives, in trial order.
// Uncompressed containers read each item at its own place in the file; a 7z
// decodes a solid block from its start.
DZ_FORMAT_CLASS(TDzZipDecompressArchive, TDzSevenzipThreadedDecompressArchive, "Zip archive", ZipMasks, "", 0x01,
                DZ_ITEM_SPREAD(EachItem))
DZ_FORMAT_CLASS(TDzBZ2DecompressArchive, TDzSevenzipThreadedDecompressArchive, "BZip2 archive", BZ2Masks,
                BZ2Compound, 0x02)
DZ_FORMAT_CLASS(TDzRarDecompressArchive, TDzSevenzipDecompressArchive, "Rar archive", "*.rar;*.r00;*.cbr", "", 0x03,
                DZ_SECOND_DECODER(::dz::libarchive::TReadFormat::Rar4, L"Rar1", L"Rar2", L"Rar3"))
DZ_FORMAT_CLASS(TDzArjDecompressArchive, TDzSevenzipDecompressArchive, "Arj archive", "*.arj", "", 0x04)
DZ_FORMAT_CLASS(TDzZDecompressArchive, TDzSevenzipDecompressArchive, "Z archive", "*.z;*.taz", ".taz=.tar", 0x05)
DZ_FORMAT_CLASS(TDzLzhDecompressArchive, TDzSevenzipDecompressArchive, "Lzh archive", "*.lzh;*.lha", "", 0x06)
DZ_FORMAT_CLASS(TDz7zDecompressArchive, TDzSevenzipThreadedDecompressArchive, "7z archive", "*.7z", "", 0x07,
                DZ_ITEM_SPREAD(BySolidBlock))
DZ_FORMAT_CLASS(TDzCabDecompressArchive, TDzSevenzipDecompressArchive, "Cab archive", "*.cab;*.fwp", "", 0x08)
DZ_FORMAT_CLASS(TDzNsisDecompressArchive, TDzSevenzipDecompressArchive, "Nsis archive", "*.nsis", "", 0x09)
DZ_FORMAT_CLASS(TDzLzmaDecompressArchive, TDzSevenzipDecompressArchive, "Lzma archive", "*.lzma", "", 0x0A,
                static bool HoldsManyItems() { return false; })
DZ_FORMAT_CLASS(TDzLzma86DecompressArchive, TDzSevenzipDecompressArchive, "Lzma86 archive", "*.lzma86", "", 0x0B,
                static bool HoldsManyItems() { return false; })
DZ_FORMAT_CLASS(TDzPeDecompressArchive, TDzSevenzipDecompressArchive, "Pe archive", "*.exe;*.dll;*.sys;*.bpl", "",
                0xDD)
DZ_FORMAT_CLASS(TDzElfDecompressArchive, TDzSevenzipDecompressArchive, "Elf archive", NoExtensionMask, "", 0xDE)
DZ_FORMAT_CLASS(TDzMachoDecompressArchive, TDzSevenzipDecompressArchive, "Mach-O archive", NoExtensionMask, "", 0xDF)
DZ_FORMAT_CLASS(TDzUdfDecompressArchive, TDzSevenzipDecompressArchive, "Udf archive", "*.iso;*.img", "", 0xE0,
                DZ_ITEM_SPREAD(EachItem))
DZ_FORMAT_CLASS(TDzXarDecompressArchive, TDzSevenzipDecompressArchive, "Xar archive", "*.xar;*.safariextz", "", 0xE1)
DZ_FORMAT_CLASS(TDzMubDecompressArchive, TDzSevenzipDecompressArchive, "Mub archive", NoExtensionMask, "", 0xE2)
DZ_FORMAT_CLASS(TDzHfsDecompressArchive, TDzSevenzipDecompressArchive, "Hfs archive", "*.hfs", "", 0xE3)
DZ_FORMAT_CLASS(TDzDmgDecompressArchive, TDzSevenzipDecompressArchive, "Dmg archive", "*.dmg", "", 0xE4)
DZ_FORMAT_CLASS(TDzCompoundDecompressArchive, TDzSevenzipDecompressArchive, "Compound archive",
                "*.msi;*.msp;*.doc;*.xls;*.ppt", "", 0xE5)
// Each file of a WIM is a resource of its own, read at its own place (unless
// the archive keeps them in solid resources, which the spread declines).
DZ_FORMAT_CLASS(TDzWimDecompressArchive, TDzSevenzipDecompressArchive, "Wim archive", "*.wim;*.swm", "", 0xE6,
                DZ_ITEM_SPREAD(EachItem))
DZ_FORMAT_CLASS(TDzIsoDecompressArchive, TDzSevenzipDecompressArchive, "Iso archive", "*.iso;*.img", "", 0xE7,
                DZ_ITEM_SPREAD(EachItem))
DZ_FORMAT_CLASS(TDzChmDecompressArchive, TDzSevenzipDecompressArchive, "Chm archive",
                "*.chm;*.chi;*.chq;*.chw;*.hxs;*.hxi;*.hxr;*.hxq;*.hxw;*.lit", "", 0xE9)
DZ_FORMAT_CLASS(TDzSplitDecompressArchive, TDzSevenzipDecompressArchive, "Split archive", "*.001", "", 0xEA,
                bool CountsVolumesByAsking() const override { return true; })
DZ_FORMAT_CLASS(TDzRpmDecompressArchive, TDzSevenzipDecompressArchive, "Rpm archive", "*.rpm", "", 0xEB)
DZ_FORMAT_CLASS(TDzDebDecompressArchive, TDzSevenzipDecompressArchive, "Deb archive", "*.deb", "", 0xEC)
DZ_FORMAT_CLASS(TDzCpioDecompressArchive, TDzSevenzipDecompressArchive, "Cpio archive", "*.cpio", "", 0xED,
                DZ_ITEM_SPREAD(EachItem))
DZ_FORMAT_CLASS(TDzTarDecompressArchive, TDzSevenzipDecompressArchive, "Tar archive", "*.tar", "", 0xEE,
                DZ_ITEM_SPREAD(EachItem))
DZ_FORMAT_CLASS(TDzGZipDecompressArchive, TDzSevenzipDecompressArchive, "GZip archive", GZipMasks, GZipCompound, 0xEF)
DZ_FORMAT_CLASS(TDzNtfsDecompressArchive, TDzSevenzipDecompressArchive, "Ntfs archive", "*.ntfs;*.img", "", 0xD9)
DZ_FORMAT_CLASS(TDzFatDecompressArchive, TDzSevenzipDecompressArchive, "Fat archive", "*.fat;*.img", "", 0xDA)
DZ_FORMAT_CLASS(TDzMbrDecompressArchive, TDzSevenzipDecompressArchive, "Mbr archive", "*.mbr", "", 0xDB)
DZ_FORMAT_CLASS(TDzVhdDecompressArchive, TDzSevenzipDecompressArchive, "Vhd archive", "*.vhd", ".vhd=.mbr", 0xDC)
DZ_FORMAT_CLASS(TDzMslzDecompressArchive, TDzSevenzipDecompressArchive, "MsLZ archive", NoExtensionMask, "", 0xD5)
DZ_FORMAT_CLASS(TDzFlvDecompressArchive, TDzSevenzipDecompressArchive, "Flv archive", "*.flv", "", 0xD6)
DZ_FORMAT_CLASS(TDzSwfDecompressArchive, TDzSevenzipDecompressArchive, "Swf archive", "*.swf", "", 0xD7)
DZ_FORMAT_CLASS(TDzSwfcDecompressArchive, TDzSevenzipDecompressArchive, "Swf archive", "*.swf", "", 0xD8)
DZ_FORMAT_CLASS(TDzAPMDecompressArchive, TDzSevenzipDecompressArchive, "APM archive", NoExtensionMask, "", 0xD4)
DZ_FORMAT_CLASS(TDzPpmdDecompressArchive, TDzSevenzipDecompressArchive, "PPMD archive", "*.pmd", "", 0x0D)
DZ_FORMAT_CLASS(TDzTEDecompressArchive, TDzSevenzipDecompressArchive, "Terse Executable", "*.te", "", 0xCF)
DZ_FORMAT_CLASS(TDzUEFIcDecompressArchive, TDzSevenzipDecompressArchive, "UEFIc archive", "*.scap", "", 0xD0)
DZ_FORMAT_CLASS(TDzUEFIsDecompressArchive, TDzSevenzipDecompressArchive, "UEFIs archive", NoExtensionMask, "", 0xD1)
// A SquashFS file's blocks are compressed each on its own: threads decode
// their files' blocks apart, the costly part of such an image.
DZ_FORMAT_CLASS(TDzSquashFSDecompressArchive, TDzSevenzipDecompressArchive, "SquashFS archive", "*.squashfs", "",
                0xD2, DZ_ITEM_SPREAD(EachItem))
DZ_FORMAT_CLASS(TDzCramFSDecompressArchive, TDzSevenzipDecompressArchive, "CramFS archive", "*.cramfs", "", 0xD3)

// Reading archives of the library's further formats, tried after the ones
// above so that their trial order stays as it was.
DZ_NAMED_FORMAT_CLASS(TDzXzDecompressArchive, TDzSevenzipDecompressArchive, "Xz archive", "*.xz;*.txz", ".txz=.tar",
                      "xz", static bool HoldsManyItems() { return false; })
DZ_NAMED_FORMAT_CLASS(TDzZstdDecompressArchive, TDzSevenzipDecompressArchive, "Zstd archive", "*.zst;*.tzst",
                      ".tzst=.tar", "zstd", static bool HoldsManyItems() { return false; })
DZ_NAMED_FORMAT_CLASS(TDzArDecompressArchive, TDzSevenzipDecompressArchive, "Ar archive", "*.a;*.ar;*.lib", "", "Ar")
DZ_NAMED_FORMAT_CLASS(TDzExtDecompressArchive, TDzSevenzipDecompressArchive, "Ext archive",
                      "*.ext;*.ext2;*.ext3;*.ext4;*.img", "", "Ext")
DZ_NAMED_FORMAT_CLASS(TDzGptDecompressArchive, TDzSevenzipDecompressArchive, "Gpt archive", "*.gpt;*.img", "", "GPT")
DZ_NAMED_FORMAT_CLASS(TDzApfsDecompressArchive, TDzSevenzipDecompressArchive, "Apfs archive", "*.apfs;*.img", "",
                      "APFS")
DZ_NAMED_FORMAT_CLASS(TDzQcowDecompressArchive, TDzSevenzipDecompressArchive, "Qcow archive",
                      "*.qcow;*.qcow2;*.qcow2c", "", "QCOW")
DZ_NAMED_FORMAT_CLASS(TDzVdiDecompressArchive, TDzSevenzipDecompressArchive, "Vdi archive", "*.vdi", "", "VDI")
DZ_NAMED_FORMAT_CLASS(TDzVhdxDecompressArchive, TDzSevenzipDecompressArchive, "Vhdx archive", "*.vhdx;*.avhdx", "",
                      "VHDX")
DZ_NAMED_FORMAT_CLASS(TDzVmdkDecompressArchive, TDzSevenzipDecompressArchive, "Vmdk archive", "*.vmdk", "", "VMDK")
DZ_NAMED_FORMAT_CLASS(TDzRar5DecompressArchive, TDzSevenzipDecompressArchive, "Rar5 archive", "*.rar;*.r00", "",
                      "Rar5", DZ_SECOND_DECODER(::dz::libarchive::TReadFormat::Rar5, L"Rar5"))
DZ_NAMED_FORMAT_CLASS(TDzLpDecompressArchive, TDzSevenzipDecompressArchive, "Lp archive", "*.lpimg;*.img", "", "LP")
DZ_NAMED_FORMAT_CLASS(TDzSparseDecompressArchive, TDzSevenzipDecompressArchive, "Sparse archive", "*.simg;*.img", "",
                      "Sparse")
DZ_NAMED_FORMAT_CLASS(TDzBase64DecompressArchive, TDzSevenzipDecompressArchive, "Base64 archive", "*.b64", "",
                      "Base64", static bool HoldsManyItems() { return false; })
DZ_NAMED_FORMAT_CLASS(TDzIHexDecompressArchive, TDzSevenzipDecompressArchive, "IHex archive", "*.ihex;*.hex", "",
                      "IHex")
DZ_NAMED_FORMAT_CLASS(TDzCoffDecompressArchive, TDzSevenzipDecompressArchive, "Coff archive", "*.obj", "", "COFF")
DZ_NAMED_FORMAT_CLASS(TDzHxsDecompressArchive, TDzSevenzipDecompressArchive, "Hxs archive",
                      "*.hxs;*.hxi;*.hxr;*.hxq;*.hxw;*.lit", "", "Hxs")
DZ_NAMED_FORMAT_CLASS(TDzUEFIfDecompressArchive, TDzSevenzipDecompressArchive, "UEFIf archive", "*.uefif", "",
                      "UEFIf")

// Updating archives.
DZ_FORMAT_CLASS(TDzZipUpdateArchive, TDzUpdateArchive, "Zip archive", ZipMasks, "", 0x01)
DZ_FORMAT_CLASS(TDzBZ2UpdateArchive, TDzUpdateArchive, "BZip2 archive", BZ2Masks, BZ2Compound, 0x02)
DZ_FORMAT_CLASS(TDz7zUpdateArchive, TDzUpdateArchive, "7z archive", "*.7z", "", 0x07)
DZ_FORMAT_CLASS(TDzTarUpdateArchive, TDzUpdateArchive, "Tar archive", "*.tar", "", 0xEE)
DZ_FORMAT_CLASS(TDzGZipUpdateArchive, TDzUpdateArchive, "GZip archive", GZipMasks, GZipCompound, 0xEF)
DZ_FORMAT_CLASS(TDzSwfcUpdateArchive, TDzUpdateArchive, "Swf archive", "*.swf", "", 0xD8)

// Every class above in registration order: the 8 creating classes, the 64
// reading classes in trial order (the 44 first, the two read by libarchive's
// filters last), then the 6 updating classes.
std::vector<const TDzArchiveClass*> FormatClassesInRegistrationOrder();

}  // namespace dz
