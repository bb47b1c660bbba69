// SPDX-License-Identifier: LGPL-2.1-or-later
// Archives made at test time by Debian's tools (and, for dialects no tool
// here writes any more, byte for byte as old systems wrote them), each
// unpacked by dozidevo-cli and by bsdtar, and the two trees compared: names,
// bytes, modes, times, symbolic links and which names are hard links of one
// file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

using dz::test::Quoted;
using dz::test::TempDir;
namespace fs = dz::test::fs;

namespace {

struct TFacts {
    char Type = '?';      // f, d, l
    std::string Content;  // a file's bytes, a link's target
    unsigned Mode = 0;    // permission bits, as the umask leaves them
    int64_t Modified = 0;
    bool operator==(const TFacts&) const = default;
};

std::ostream& operator<<(std::ostream& Out, const TFacts& F)
{
    return Out << F.Type << " mode " << std::oct << F.Mode << std::dec << " mtime " << F.Modified << " "
               << (F.Content.size() > 40 ? std::to_string(F.Content.size()) + " bytes" : "\"" + F.Content + "\"");
}

mode_t ProcessUmask()
{
    const mode_t Mask = ::umask(022);
    ::umask(Mask);
    return Mask;
}

// What a tree holds, by relative path (the names as bytes), and the sets of
// names that are one file.
struct TTree {
    std::map<std::string, TFacts> Entries;
    std::set<std::vector<std::string>> HardLinks;
};

// Rename: how a name of the tree reads for the comparison (bsdtar writes
// the stored bytes of a legacy name; the tool, the name decoded).
TTree ReadTree(const std::string& Root, const std::string& FromCodePage = {})
{
    TTree Tree;
    std::map<std::pair<dev_t, ino_t>, std::vector<std::string>> Inodes;
    for (auto It = fs::recursive_directory_iterator(Root); It != fs::recursive_directory_iterator(); ++It) {
        const std::string Path = It->path().string();
        std::string Name = Path.substr(Root.size() + 1);
        if (!FromCodePage.empty())
            Name = dz::test::Capture("printf %s " + Quoted(Name) + " | iconv -f " + FromCodePage + " -t UTF-8");
        struct stat St {};
        ::lstat(Path.c_str(), &St);
        TFacts Facts;
        Facts.Mode = St.st_mode & 07777 & ~ProcessUmask();
        Facts.Modified = St.st_mtime;
        if (S_ISDIR(St.st_mode)) {
            Facts.Type = 'd';
        } else if (S_ISLNK(St.st_mode)) {
            Facts.Type = 'l';
            Facts.Content = fs::read_symlink(Path).string();
            Facts.Mode = 0;
            Facts.Modified = 0;  // a link's own time is not kept by every writer
        } else if (S_ISREG(St.st_mode)) {
            Facts.Type = 'f';
            Facts.Content = dz::test::ReadFile(Path);
            if (St.st_nlink > 1)
                Inodes[{St.st_dev, St.st_ino}].push_back(Name);
        }
        Tree.Entries[Name] = Facts;
    }
    for (auto& [Inode, Names] : Inodes) {
        std::sort(Names.begin(), Names.end());
        Tree.HardLinks.insert(Names);
    }
    return Tree;
}

// The differences between the tool's tree and bsdtar's, one per line.
std::string Differences(const TTree& Tool, const TTree& Reference)
{
    std::string Out;
    for (const auto& [Name, Facts] : Reference.Entries) {
        const auto Found = Tool.Entries.find(Name);
        if (Found == Tool.Entries.end()) {
            Out += "missing: " + Name + "\n";
        } else if (!(Found->second == Facts)) {
            std::ostringstream Line;
            Line << Name << ": " << Found->second << ", bsdtar: " << Facts << "\n";
            Out += Line.str();
        }
    }
    for (const auto& [Name, Facts] : Tool.Entries)
        if (Reference.Entries.count(Name) == 0)
            Out += "not from bsdtar: " + Name + "\n";
    if (Tool.HardLinks != Reference.HardLinks)
        Out += "the hard links differ\n";
    return Out;
}

struct TRun {
    int Exit = -1;
    std::string Err;
    std::string Folder;
};

// Unpacks Archive with the tool (Environment set for it) into a new folder
// of Dir; Folder is where the tree went.
TRun RunTool(const TempDir& Dir, const std::string& Archive, const std::string& Environment = {})
{
    static int Runs = 0;
    const std::string Target = Dir / ("tool" + std::to_string(++Runs));
    fs::create_directories(Target);
    const dz::test::CliResult R = dz::test::RunCli(Dir, "-q -j 1 " + Quoted(Archive) + " " + Quoted(Target), "", "",
                                                   Environment.empty() ? "" : "env " + Environment + " ");
    TRun Run;
    Run.Exit = R.Exit;
    Run.Err = R.Err;
    Run.Folder = R.Out.substr(0, R.Out.find('\n'));
    return Run;
}

std::string RunBsdtar(const TempDir& Dir, const std::string& Archive)
{
    static int Runs = 0;
    const std::string Target = Dir / ("bsdtar" + std::to_string(++Runs));
    fs::create_directories(Target);
    dz::test::MustRun("bsdtar -xf " + Quoted(Archive) + " -C " + Quoted(Target) + " 2>/dev/null || true");
    return Target;
}

// Unpacks Archive both ways and compares; the tool must say nothing.
void ExpectSameAsBsdtar(const TempDir& Dir, const std::string& Archive, const std::string& CodePage = {},
                        const std::string& Environment = {})
{
    SCOPED_TRACE(Archive);
    const TRun Tool = RunTool(Dir, Archive, Environment);
    EXPECT_EQ(Tool.Exit, 0) << Tool.Err;
    EXPECT_EQ(Tool.Err, "");
    ASSERT_FALSE(Tool.Folder.empty());
    const std::string Reference = RunBsdtar(Dir, Archive);
    EXPECT_EQ(Differences(ReadTree(Tool.Folder), ReadTree(Reference, CodePage)), "");
}

// The tree most dialects can hold: folders, files of several modes, an
// empty file, a symbolic link and a hard link, a long name.
void MakeTree(const std::string& Root, bool LongNames)
{
    dz::test::MustRun("mkdir -p " + Quoted(Root) + "/d/e && cd " + Quoted(Root) +
                      " && echo one >d/a.txt && seq 1 3000 >d/e/b.txt && : >empty && printf 'x\\0y' >bin.dat"
                      " && chmod 600 d/a.txt && chmod 750 d/e && chmod 755 bin.dat"
                      " && ln -s d/a.txt link && ln d/e/b.txt hard.txt"
                      " && touch -d @1600000000 d/a.txt d/e/b.txt empty bin.dat");
    if (LongNames)
        dz::test::MustRun("cd " + Quoted(Root) + " && mkdir -p " + std::string(60, 'p') + "/" + std::string(60, 'q') +
                          " && echo deep >" + std::string(60, 'p') + "/" + std::string(60, 'q') + "/" +
                          std::string(110, 'n') + ".txt");
}

}  // namespace

// GNU tar's formats, with the options each takes, plain and in every
// compressor; cpio's formats likewise.
TEST(Differential, TarAndCpioFormatsInEveryCompressor)
{
    TempDir Dir;
    MakeTree(Dir / "src", false);
    MakeTree(Dir / "long", true);
    dz::test::MustRun("cd src && python3 -c \"f=open('sparse.bin','wb'); f.seek(3<<20); f.write(b'mid'*300);"
                      " f.truncate(5<<20)\"",
                      Dir.Path().string());
    const struct {
        const char* Label;
        const char* Command;  // run in the tree's folder, writes to standard output
        bool LongNames;
    } Makers[] = {
        {"v7", "tar --format=v7 -cf - .", false},
        {"oldgnu", "tar --format=oldgnu --sparse -cf - .", true},
        {"gnu", "tar --format=gnu --sparse -cf - .", true},
        {"ustar", "tar --format=ustar -cf - .", true},
        {"posix", "tar --format=posix --sparse --xattrs --acls -cf - .", true},
        {"bin", "find . -mindepth 1 | cpio -o -H bin --quiet", true},
        {"odc", "find . -mindepth 1 | cpio -o -H odc --quiet", true},
        {"newc", "find . -mindepth 1 | cpio -o -H newc --quiet", true},
        {"crc", "find . -mindepth 1 | cpio -o -H crc --quiet", true},
    };
    const struct {
        const char* Extension;
        const char* Compress;
    } Compressors[] = {{"", "cat"},           {".gz", "gzip -c"}, {".xz", "xz -c"},
                       {".zst", "zstd -qc"}, {".lz", "lzip -c"}, {".lz4", "lz4 -qc"},
                       {".lzma", "lzma -c"}};
    for (const auto& Maker : Makers) {
        const bool Cpio = std::string(Maker.Command).find("cpio") != std::string::npos;
        for (const auto& Compressor : Compressors) {
            const std::string Archive =
                Dir / (std::string(Maker.Label) + (Cpio ? ".cpio" : ".tar") + Compressor.Extension);
            dz::test::MustRun(std::string(Maker.Command) + " | " + Compressor.Compress + " >" + Quoted(Archive),
                              Dir / (Maker.LongNames ? "long" : "src"));
            ExpectSameAsBsdtar(Dir, Archive);
        }
    }
}

// The dialects of old systems and other makers: Solaris ACL entries, a GNU
// volume label, hard links whose header gives the file's size (with and
// without the data after it), pax records of binary extended attributes and
// of times out of any range, binary cpio of either byte order whose last
// block holds what the maker's buffer held.
TEST(Differential, OldTarAndCpioDialects)
{
    TempDir Dir;
    static constexpr const char* Script = R"(import io, struct, sys, tarfile
def add(t, name, data=b'', typ=tarfile.REGTYPE, **kw):
    ti = tarfile.TarInfo(name); ti.type = typ; ti.size = len(data); ti.mode = 0o644; ti.mtime = 1600000000
    for k, v in kw.items(): setattr(ti, k, v)
    t.addfile(ti, io.BytesIO(data) if data else None)
with tarfile.open('acl.tar', 'w', format=tarfile.USTAR_FORMAT) as t:
    for name, acl in (('dir', b'user::rwx,group::r-x,mask:r-x,other:r-x'), ('dir/f.txt', b'user::rw-,group::r--,mask:r--,other:r--')):
        entry = b'01000000\0' + acl + b'\0'
        ti = tarfile.TarInfo(name); ti.type = b'A'; ti.size = len(entry); t.addfile(ti, io.BytesIO(entry))
        if name == 'dir': add(t, 'dir', typ=tarfile.DIRTYPE, mode=0o755)
        else: add(t, name, b'in dir\n')
    add(t, 'top.txt', b'top\n')
with tarfile.open('paxtime.tar', 'w', format=tarfile.PAX_FORMAT) as t:
    add(t, 'far.txt', b'far\n', pax_headers={'mtime': '99999999999999999999.5'})
    add(t, 'neg.txt', b'neg\n', pax_headers={'mtime': '-99999999999999999999'})
    add(t, 'ok.txt', b'ok\n')
with tarfile.open('hardpax.tar', 'w', format=tarfile.PAX_FORMAT) as t:
    add(t, 'a.txt', b'first\n')
    add(t, 'b.txt', b'first\n', typ=tarfile.LNKTYPE, linkname='a.txt', pax_headers={'comment': 'data kept'})
    add(t, 'c.txt', b'after\n')
def header(name, typ, size, link=''):
    ti = tarfile.TarInfo(name); ti.type = typ; ti.size = size; ti.linkname = link; ti.mode = 0o644; ti.mtime = 1600000000
    return ti.tobuf(tarfile.USTAR_FORMAT, 'utf-8', 'surrogateescape')
out = io.BytesIO()
out.write(header('a.txt', tarfile.REGTYPE, 6) + b'first\n'.ljust(512, b'\0'))
out.write(header('b.txt', tarfile.LNKTYPE, 6, 'a.txt'))
out.write(header('c.txt', tarfile.REGTYPE, 6) + b'after\n'.ljust(512, b'\0') + b'\0' * 1024)
open('hardsize.tar', 'wb').write(out.getvalue().ljust(10240, b'\0'))
def cpio_bin(name, order):
    o = io.BytesIO()
    def entry(n, data, mode, ino, nlink=1):
        nb = n.encode() + b'\0'
        o.write(struct.pack(order + '13H', 0o70707, 1, ino, mode, 0, 0, nlink, 0, 0x5f5e, 0x1000, len(nb),
                            len(data) >> 16, len(data) & 0xffff) + nb + b'\0' * (len(nb) % 2) + data + b'\0' * (len(data) % 2))
    entry('dir', b'', 0o40755, 1, 2); entry('dir/x.txt', b'hello cpio\n', 0o100640, 2)
    entry('y.txt', b'odd', 0o100600, 3); entry('TRAILER!!!', b'', 0, 0)
    b = o.getvalue()
    open(name, 'wb').write(b + bytes((i * 7 + 1) % 256 for i in range(512 - len(b))))
cpio_bin('big.cpio', '>'); cpio_bin('little.cpio', '<')
)";
    dz::test::MustRun("python3 -c " + Quoted(Script), Dir.Path().string());
    dz::test::MustRun("mkdir -p x && cd x && echo label >v.txt && echo w >w.txt && tar -V MyLabel -cf ../label.tar *"
                      " && setfattr -n user.bin -v 0x00ff0a3d10fe v.txt && tar --format=posix --xattrs -cf ../xattr.tar *",
                      Dir.Path().string());
    for (const char* Archive : {"acl.tar", "label.tar", "hardsize.tar", "hardpax.tar", "paxtime.tar", "xattr.tar",
                                "big.cpio", "little.cpio"})
        ExpectSameAsBsdtar(Dir, Dir / Archive);
    // Past the last block of a cpio, bytes other than zeros are no padding.
    std::string Bytes = dz::test::ReadFile(Dir / "big.cpio");
    dz::test::WriteFile(Dir / "tail.cpio", Bytes + "more");
    const TRun Tail = RunTool(Dir, Dir / "tail.cpio");
    EXPECT_EQ(Tail.Exit, 4);
    EXPECT_EQ(Tail.Err, "dozidevo-cli: There is data after the end of the archive\n");
}

namespace {

struct TNameSet {
    const char* CodePage;  // as Python and iconv name it
    const char* Language;  // the user's, for names met one at a time
    std::vector<std::string> Names;  // UTF-8; a folder ends in '/'
};

const TNameSet NameSets[] = {
    {"CP866", "ru_RU.UTF-8", {"Документы/", "Документы/Отчёт-за-январь.txt", "привет.txt"}},
    {"KOI8-R", "ru_RU.UTF-8", {"Папка/", "Папка/ПРИВЕТ.txt", "привет мир.txt"}},
    {"CP1251", "ru_RU.UTF-8", {"Договор/", "Договор/Счёт-фактура.txt", "Заметки.txt"}},
    // The second bytes of 表 and ソ are 0x5C, a backslash in ASCII.
    {"SHIFT_JIS", "ja_JP.UTF-8", {"表示/", "表示/ソース.txt", "漢字.txt"}},
    {"EUC-JP", "ja_JP.UTF-8", {"写真/", "写真/東京.txt", "日本語.txt"}},
    {"GBK", "zh_CN.UTF-8", {"文档/", "文档/报告.txt", "中文名称.txt"}},
};

// Writes the names of Set below Root in their code page, byte for byte; each
// file holds its name in UTF-8.
void MakeLegacyTree(const std::string& Root, const TNameSet& Set)
{
    std::string Line = "python3 -c " +
                       Quoted("import os, sys\n"
                              "root, codepage = sys.argv[1].encode(), sys.argv[2]\n"
                              "for name in sys.argv[3:]:\n"
                              "    path = os.path.join(root, name.rstrip('/').encode(codepage))\n"
                              "    if name.endswith('/'): os.makedirs(path, exist_ok=True)\n"
                              "    else: open(path, 'wb').write(name.encode())\n") +
                       " " + Quoted(Root) + " " + Quoted(Set.CodePage);
    for (const std::string& Name : Set.Names)
        Line += " " + Quoted(Name);
    dz::test::MustRun("mkdir -p " + Quoted(Root) + " && " + Line);
}

// The tree the names should give: each folder, each file holding its name.
std::map<std::string, std::string> NamedTree(const TNameSet& Set)
{
    std::map<std::string, std::string> Tree;
    for (const std::string& Name : Set.Names)
        Tree[Name.back() == '/' ? Name.substr(0, Name.size() - 1) : Name] =
            Name.back() == '/' ? "<dir>" : Name;
    return Tree;
}

}  // namespace

// Names stored in a legacy code page by the Unix formats, which say nothing
// of it: the tool decodes them (bsdtar writes their bytes, which the
// comparison decodes with the code page they were made in). A whole archive
// read by the codec library tells its code page from all its names; one read
// in one pass meets them one at a time, and the user's language decides
// where they read as names in more than one code page.
TEST(Differential, LegacyNamesInTheUnixFormats)
{
    TempDir Dir;
    const struct {
        const char* Label;
        const char* Command;
        bool OnePass;
    } Makers[] = {
        {"gnu.tar", "tar --format=gnu -cf - *", false},
        {"ustar.tar", "tar --format=ustar -cf - *", false},
        {"newc.cpio", "find * | cpio -o -H newc --quiet", false},
        {"posix.tar.gz", "tar --format=posix -cf - * | gzip", true},
        {"gnu.tar.lz", "tar --format=gnu -cf - * | lzip", true},
        {"odc.cpio.xz", "find * | cpio -o -H odc --quiet | xz", true},
    };
    for (const TNameSet& Set : NameSets) {
        const std::string Source = Dir / (std::string(Set.CodePage) + "/src");
        MakeLegacyTree(Source, Set);
        for (const auto& Maker : Makers) {
            const std::string Archive = Dir / (std::string(Set.CodePage) + "/" + Maker.Label);
            dz::test::MustRun("LC_ALL=C " + std::string(Maker.Command) + " >" + Quoted(Archive), Source);
            const std::string Environment = std::string("LC_ALL= LC_CTYPE= LANG=") +
                                            (Maker.OnePass ? Set.Language : "C.UTF-8");
            ExpectSameAsBsdtar(Dir, Archive, Set.CodePage, Environment);
            const TRun Tool = RunTool(Dir, Archive, Environment);
            EXPECT_EQ(dz::test::Snapshot(Tool.Folder), NamedTree(Set)) << Archive;
        }
    }
}

// The formats made on Windows keep names in the maker's code page too, and
// their readers take every byte 0x5C for a separator: the second byte of a
// double-byte character is found again after decoding. (bsdtar splits such
// names, and reads no ARJ: the names themselves are the reference.)
TEST(Differential, LegacyNamesOfTheWindowsFormats)
{
    TempDir Dir;
    static constexpr const char* Lha = R"(import struct, sys
def crc16(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc
arc = b''
for n in sys.argv[3:]:
    if n.endswith('/'): continue
    name, data = n.replace('/', '\\').encode(sys.argv[2]), n.encode()
    body = b'-lh0-' + struct.pack('<IIIBBB', len(data), len(data), 0x51A06000, 0x20, 0, len(name)) + name + struct.pack('<H', crc16(data))
    arc += bytes([len(body), sum(body) & 0xFF]) + body + data
open(sys.argv[1], 'wb').write(arc + b'\0')
)";
    for (const TNameSet& Set : NameSets) {
        const bool Japanese = std::string(Set.CodePage) == "SHIFT_JIS";
        // arj refuses names it cannot map to its own DOS code page.
        if (!Japanese && std::string(Set.CodePage) != "CP866")
            continue;
        SCOPED_TRACE(Set.CodePage);
        const std::string Folder = Dir / Set.CodePage;
        MakeLegacyTree(Folder + "/src", Set);
        std::string Names;
        for (const std::string& Name : Set.Names)
            Names += " " + Quoted(Name);
        dz::test::MustRun("python3 -c " + Quoted(Lha) + " " + Quoted(Folder + "/x.lzh") + " " + Set.CodePage + Names);
        // (The names hold no spaces: the shell splits what find gives.)
        dz::test::MustRun("cd src && LC_ALL=C gcab -c ../x.cab $(find * -type f)", Folder);
        if (Japanese)
            dz::test::MustRun("cd src && LC_ALL=C arj a -r ../x.arj * >/dev/null", Folder);
        for (const char* Archive : {"x.lzh", "x.cab", "x.arj"}) {
            if (!Japanese && std::string(Archive) == "x.arj")
                continue;
            const TRun Tool = RunTool(Dir, Folder + "/" + Archive, "LC_ALL= LC_CTYPE= LANG=C.UTF-8");
            EXPECT_EQ(Tool.Exit, 0) << Archive << ": " << Tool.Err;
            EXPECT_EQ(dz::test::Snapshot(Tool.Folder), NamedTree(Set)) << Archive;
        }
    }
}

// LHA makers of Windows declare names in UTF-16 in extended headers (0x44
// the file's, 0x45 its folder's, parts ended by U+FFFF), leaving '_' for
// every character the code-page name (0x01, 0x02) cannot hold: the declared
// names are the ones written, in level 1 and level 2 headers alike.
TEST(Differential, LhaNamesDeclaredInUtf16)
{
    TempDir Dir;
    static constexpr const char* Lha = R"(import struct, sys
def crc16(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc
def chain(exts):
    out = b''
    for i, (t, d) in enumerate(exts):
        out += bytes([t]) + d + struct.pack('<H', 3 + len(exts[i + 1][1]) if i + 1 < len(exts) else 0)
    return out, 3 + len(exts[0][1]) if exts else 0
def level2(method, data, exts):
    ext, first = chain([(0x00, b'\0\0')] + exts)
    total = 26 + len(ext)
    pad = b'\0' if total & 0xFF == 0 else b''
    h = bytearray(struct.pack('<H', total + len(pad)) + method + struct.pack('<IIIBBHBH', len(data), len(data),
                  1600000000, 0x20, 2, crc16(data), ord('U'), first) + ext + pad)
    h[27:29] = struct.pack('<H', crc16(bytes(h)))
    return bytes(h) + data
def level1(name, data, exts):
    ext, first = chain(exts)
    body = b'-lh0-' + struct.pack('<IIIBBB', len(ext) + len(data), len(data), 0x512D6354, 0x20, 1, len(name)) + name
    body += struct.pack('<HBH', crc16(data), ord('U'), first)
    return bytes([len(body), sum(body) & 0xFF]) + body + ext + data
u16 = lambda s: s.encode('utf-16-le')
arc = level2(b'-lhd-', b'', [(0x02, b'____\xff'), (0x45, u16('\u30d5\u30a9\u30eb\u30c0\uffff'))])
arc += level2(b'-lh0-', b'umlauts\n', [(0x01, b'______.txt'), (0x44, u16('\xe4\xf6\xfc\xc4\xd6\xdc.txt'))])
arc += level2(b'-lh0-', b'katakana\n', [(0x01, b'___.txt'), (0x02, b'____\xff'), (0x44, u16('\u30c6\u30b9\u30c8.txt')),
                                       (0x45, u16('\u30d5\u30a9\u30eb\u30c0\uffff'))])
arc += level1(b'_.txt', b'level one\n', [(0x44, u16('\u03a9.txt'))])
open(sys.argv[1], 'wb').write(arc + b'\0')
)";
    const std::string Archive = Dir / "utf16.lzh";
    dz::test::MustRun("python3 -c " + Quoted(Lha) + " " + Quoted(Archive));
    ExpectSameAsBsdtar(Dir, Archive);
    const TRun Tool = RunTool(Dir, Archive);
    EXPECT_EQ(dz::test::Snapshot(Tool.Folder), (std::map<std::string, std::string>{
                                                   {"äöüÄÖÜ.txt", "umlauts\n"},
                                                   {"フォルダ", "<dir>"},
                                                   {"フォルダ/テスト.txt", "katakana\n"},
                                                   {"Ω.txt", "level one\n"},
                                               }));
}
