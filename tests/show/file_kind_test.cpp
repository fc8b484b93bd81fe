// trelk-show's three verdicts: a D88 image, a damaged one (what is wrong and how much),
// or a file that is not one (what it is, from its first bytes or its size); and paths
// that the outputs must keep apart and let a script reopen.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "tests/show/show_fixture.h"

namespace d88test {
namespace {

// Copies the characters one for one, embedded NULs included, since it goes by the string's length.
// That matters for signatures such as the TD0 ones, whose third byte is 0.
Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// `start`, then bytes of no format up to `size`.
Bytes startingWith(const std::string& start, std::size_t size = 1000) {
    // The filler runs from 0x80 to 0xBC and repeats every 61 bytes. None of these bytes is ASCII,
    // and in UTF-8 none can begin a character, so the filler does not turn a signature case into a
    // text file. A start that is already `size` bytes or longer comes back whole, neither padded
    // nor cut.
    Bytes b = bytesOf(start);
    for (std::size_t i = b.size(); i < size; ++i) {
        b.push_back(static_cast<std::uint8_t>(0x80 + (i * 7) % 61));
    }
    return b;
}

// Takes `a` by value and appends to that copy, so the caller's bytes stay as they were and calls
// can be nested, as the gap case does.
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The two-track image that many cases damage in their own way. It is 10480 bytes long, a number
// that the cases for a size past the end and for a gap rely on: a different builder default would
// change their expected texts.
Bytes small() {
    return buildImage({standardDisk(2)});
}

// Packs the bytes as one complete gzip member, which is why cat() of two results is still a valid
// gzip file of two members.
Bytes gzipped(const Bytes& in) {
    // zlib reads the allocator fields in deflateInit2, and null there selects its own allocator,
    // so the struct has to be zeroed first.
    z_stream z = {};
    // 15 is the largest window, and adding 16 makes zlib write a gzip header and trailer in place
    // of the zlib ones. Without the 16 the output would not begin with the gzip signature that the
    // verdict is read from.
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // The stream is finished by a single deflate() call, so all the output must fit at once. The
    // spare 1024 bytes cover the gzip header and trailer and the slight growth of data that does
    // not compress.
    Bytes out(in.size() + 1024);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    // Cuts the buffer to what was written; otherwise the zero padding would count as bytes after
    // the stream.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// One file and the verdict expected of it. The table serves two tests: one compares these fields
// with the JSON, the other writes each image under its name and compares whole outputs with golden
// files.
struct Case {
    const char* file;
    // A function and not the bytes, so an image is built when a test asks for it and the large raw
    // dumps do not stay in memory with the table.
    std::function<Bytes()> image;
    const char* d88;  // yes, damaged, no
    // The short key of the verdict, null for a sound image. With several reasons it belongs to the
    // first: junk.bin has three sentences and the key of its size field.
    const char* reason;
    // The full sentences in the order they must appear; empty for a sound image.
    std::vector<std::string> reasons;
};

// The raw dump cases are known by length alone, so their sizes must be exact products: 80 x 16 x
// 256 = 327680 and 154 x 8 x 1024 = 1261568. 655360 is both 160 x 16 x 256 and 160 x 8 x 512,
// which is why its reason names two layouts.
const std::vector<Case>& cases() {
    // Built on the first call and then shared, so the returned reference stays valid for the rest
    // of the run. The order of the entries is the order of the files in the golden outputs.
    static const std::vector<Case> all = {
        {"sound.d88", small, "yes", nullptr, {}},
        {"two-disks.d88",
         [] {
             return buildImage({standardDisk(1), standardDisk(1)});
         },
         "yes",
         nullptr,
         {}},
        {"named-like-td0.d88",
         [] {
             Disk d = standardDisk(1);
             // The name stands at the very start of the image, so the file begins with the letters
             // TD as a Teledisk image does. A sound disk must still get the verdict yes.
             d.name = "TD-GAME";
             return buildImage({d});
         },
         "yes",
         nullptr,
         {}},
        {"one-short.d88",
         [] {
             Bytes b = small();
             // The size field was written before the byte is dropped, so it still says 10480 while
             // the file holds 10479: short by 1.
             b.pop_back();
             return b;
         },
         "damaged",
         "truncated",
         {"truncated by 1 byte"}},
        {"cut-in-a-header.d88",
         [] {
             Bytes b = small();
             // Again only the file shrinks, to 10180 bytes, and the size field keeps the full
             // length, so the shortfall reported is 300.
             b.resize(b.size() - 300);
             return b;
         },
         "damaged",
         "truncated",
         {"truncated by 300 bytes"}},
        {"size-past-end.d88",
         [] {
             Disk d = standardDisk(2);
             // 10480 is the true length of this disk, so the field claims 15480 and the excess is
             // the 5000 in the reason. Here the data is complete and only the field is wrong,
             // which gives another key than a truncated file.
             d.sizeField = 10480 + 5000;
             return buildImage({d});
         },
         "damaged",
         "size-past-end",
         {"disk 0's size field runs 5000 bytes past the end of the file"}},
        {"one-trailing-byte.d88",
         [] { return cat(small(), {0x5A}); },
         "damaged",
         "trailing-bytes",
         {"1 byte after the last disk"}},
        {"800-junk-bytes.d88",
         [] { return cat(small(), Bytes(800, 0x5A)); },
         "damaged",
         "trailing-bytes",
         {"800 bytes after the last disk"}},
        {"gap.d88",
         [] { return cat(cat(small(), Bytes(100, 0x5A)), small()); },
         "damaged",
         "gap",
         {"a gap of 100 bytes after the last disk before a further D88 header at 0x2954"}},
        {"chain.d88",
         [] {
             Disk zero = standardDisk(1);
             // A size of 0 does not move on to a next disk, so the same place is read again until
             // 64 disks are counted. The sound disk before it is disk 0 and takes 5584 bytes, so
             // disks 1 to 63 make a chain of 63 at 0x15d0.
             zero.sizeField = 0;
             return buildImage({standardDisk(1), zero});
         },
         "damaged",
         "chain",
         {"a chain of 63 disks at 0x15d0 (disk 1's size field is 0)"}},
        {"chain-from-0.d88",
         [] {
             Disk zero = standardDisk(1);
             // With no sound disk in front, the repeats start at offset 0 and take all 64 places.
             zero.sizeField = 0;
             return buildImage({zero});
         },
         "damaged",
         "chain",
         {"a chain of 64 disks at 0x0 (disk 0's size field is 0)"}},
        {"size-ffffffff.d88",
         [] {
             Disk d = standardDisk(1);
             // Stored as 0xffffffff, which is how the reason prints it. Read as a signed number it
             // is -1 and so below the header size, not a huge disk that runs past the end.
             d.sizeField = -1;
             return buildImage({d});
         },
         "damaged",
         "size-field",
         {"disk 0's size field 0xffffffff is smaller than a disk header"}},
        {"second-media.d88",
         [] {
             Disk b = standardDisk(1);
             // Only the second disk is spoiled. The first is still a good D88 disk, so the file is
             // damaged and not a file of another kind.
             b.mediaType = 0x50;
             return buildImage({standardDisk(1), b});
         },
         "damaged",
         "media-type",
         {"disk 1 has a media type byte that is none of 2D, 2DD, 2HD, 1D, 1DD"}},
        {"png-named.d88",
         [] {
             Bytes b = small();
             // Overwrites only the first 8 bytes, inside the disk's name, and leaves the size
             // field and the tracks intact. The PNG signature must win over a disk that would
             // otherwise read well.
             std::copy_n("\x89PNG\r\n\x1a\n", 8, b.begin());
             return b;
         },
         "no",
         "png",
         {"a PNG image"}},
        {"empty", [] { return Bytes{}; }, "no", "empty", {"an empty file"}},
        {"image.d88.gz", [] { return gzipped(small()); }, "no", "gzip", {"gzip-compressed data"}},
        {"a.zip", [] { return startingWith("PK\x03\x04"); }, "no", "zip", {"a ZIP archive"}},
        {"a.7z",
         [] { return startingWith(std::string("7z\xbc\xaf\x27\x1c", 6)); },
         "no",
         "7z",
         {"a 7-Zip archive"}},
        {"a.xz",
         [] {
             // The literal is in two pieces because a hex escape takes in every hex digit that
             // follows: written as one, the 7 would become part of \xfd. The length 6 is given
             // because the signature ends in a zero byte, which a plain C string would lose.
             return startingWith(
                 std::string("\xfd"
                             "7zXZ\x00",
                             6));
         },
         "no",
         "xz",
         {"xz-compressed data"}},
        {"a.bz2",
         [] { return startingWith("BZh91AY&SY"); },
         "no",
         "bzip2",
         {"bzip2-compressed data"}},
        {"a.lzh", [] { return startingWith("\x2a\x10-lh5-"); }, "no", "lha", {"an LHA archive"}},
        {"a.png", [] { return startingWith("\x89PNG\r\n\x1a\n"); }, "no", "png", {"a PNG image"}},
        {"a.jpg", [] { return startingWith("\xff\xd8\xff\xe0"); }, "no", "jpeg", {"a JPEG image"}},
        {"a.pdf", [] { return startingWith("%PDF-1.4\n"); }, "no", "pdf", {"a PDF document"}},
        {"a.hfe", [] { return startingWith("HXCPICFE"); }, "no", "hfe", {"an HFE disk image"}},
        {"a.imd",
         [] { return startingWith("IMD 1.18: 01/01/2000\r\n"); },
         "no",
         "imd",
         {"an ImageDisk (IMD) disk image"}},
        {"a.td0",
         [] { return startingWith(std::string("TD\0\x15", 4)); },
         "no",
         "td0",
         {"a Teledisk (TD0) disk image"}},
        {"b.td0",
         [] { return startingWith(std::string("td\0\x15", 4)); },
         "no",
         "td0",
         {"a Teledisk (TD0) disk image, compressed"}},
        {"a.dsk",
         [] { return startingWith("MV - CPCEMU Disk-File\r\nDisk-Info\r\n"); },
         "no",
         "dsk",
         {"a CPC DSK disk image"}},
        {"b.dsk",
         [] { return startingWith("EXTENDED CPC DSK File\r\nDisk-Info\r\n"); },
         "no",
         "dsk",
         {"an extended CPC DSK disk image"}},
        {"a.2mg", [] { return startingWith("2IMGWOOF"); }, "no", "2mg", {"a 2MG disk image"}},
        {"a.nfd",
         [] { return startingWith("T98FDDIMAGE.R0"); },
         "no",
         "nfd",
         {"an NFD disk image"}},
        {"a.dim",
         [] {
             Bytes b = startingWith("", 1000);
             // This signature stands at 0xAB and not at the start, so the file must be filler up
             // to there. The 13 bytes include the two spaces at the end.
             std::copy_n("DIFC HEADER  ", 13, b.begin() + 0xAB);
             return b;
         },
         "no",
         "dim",
         {"a DIM disk image"}},
        {"ascii.txt",
         [] { return bytesOf(std::string(40, 'x') + "\nline two\n"); },
         "no",
         "text",
         {"ASCII text"}},
        {"utf8.txt",
         [] { return bytesOf("\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0\n"); },
         "no",
         "text",
         {"UTF-8 text"}},
        {"sjis.txt",
         [] { return bytesOf("\x83\x51\x81\x5b\x83\x80 \xb1\xb2\n"); },
         "no",
         "text",
         {"Shift_JIS text"}},
        {"2d.img",
         [] { return Bytes(327680, 0xE5); },
         "no",
         "raw-dump",
         {"327680 bytes: the size of a raw sector dump of 80 tracks of 16 x 256 bytes (a "
          "guess from the size alone)"}},
        {"2dd.img",
         [] { return Bytes(655360, 0xE5); },
         "no",
         "raw-dump",
         {"655360 bytes: the size of a raw sector dump of 160 tracks of 16 x 256 or of 8 x 512 "
          "bytes (a guess from the size alone)"}},
        {"720k.img",
         [] { return Bytes(737280, 0xE5); },
         "no",
         "raw-dump",
         {"737280 bytes: the size of a raw sector dump of 160 tracks of 9 x 512 bytes (a guess "
          "from the size alone)"}},
        {"2hd.img",
         [] { return Bytes(1261568, 0xE5); },
         "no",
         "raw-dump",
         {"1261568 bytes: the size of a raw sector dump of 154 tracks (77 x 2) of 8 x 1024 "
          "bytes (a guess from the size alone)"}},
        {"1440k.img",
         [] { return Bytes(1474560, 0xE5); },
         "no",
         "raw-dump",
         {"1474560 bytes: the size of a raw sector dump of 160 tracks of 18 x 512 bytes (a "
          "guess from the size alone)"}},
        {"687-zeros",
         [] { return Bytes(687, 0); },
         "no",
         "no-header",
         {"no disk header fits in the file"}},
        {"bare-header",
         [] {
             // 688 bytes is exactly one disk header (0x2B0), one byte more than the 687-zeros
             // case, where no header fits.
             Bytes b(688, 0);
             // Makes the size field agree with the file's length, so that it raises no reason of
             // its own. The track offsets are all 0, which leaves no track to walk, and that is
             // the one reason expected.
             putLe32(b, 0x1C, 688);
             return b;
         },
         "no",
         "no-track",
         {"no track walks to a plausible sector header"}},
        {"junk.bin",
         [] { return startingWith("", 5000); },
         "no",
         "size-field",
         {"disk 0 has a size field smaller than a disk header",
          "disk 0 has a media type byte that is none of 2D, 2DD, 2HD, 1D, 1DD",
          "no track walks to a plausible sector header"}},
    };
    return all;
}

// Checks the verdict through the JSON, one file to a run. A sound image must have a null reason
// and an empty array of reasons: a null in place of the array would fail too.
TEST(ShowFileKind, EachFileGetsItsOwnVerdictAndReason) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.file);
        json v = showJson(c.image(), false)["verdict"];
        EXPECT_EQ(v["d88"], c.d88);
        EXPECT_EQ(v["reason"], c.reason == nullptr ? json() : json(c.reason));
        EXPECT_EQ(v["reasons"], json(c.reasons));
    }
}

// More than 64 disks: the rest is not read.
TEST(ShowFileKind, MoreThanSixtyFourDisks) {
    Disk d;
    // One sector of 256 bytes keeps the disk small: 688 for the header, 16 for the sector header
    // and 256 of data make 960 bytes. 64 of them end at 61440, or 0xf000, and the 65th is the 960
    // bytes that are not read.
    d.addSector(0, 0, 0, 1, 1, Bytes(256, 0));
    Bytes image;
    for (int i = 0; i < 65; ++i) {
        image = cat(image, buildImage({d}));
    }
    json v = showJson(image, false)["verdict"];
    EXPECT_EQ(v["d88"], "damaged");
    EXPECT_EQ(v["reasons"], json({"more than 64 disks: 960 bytes from 0xf000 are not read"}));
}

// Replaces every occurrence and goes on after the inserted text, so a `to` that contains `from` is
// not replaced again without end. `from` must not be empty, as an empty string is found at every
// position and the loop would not finish.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Every case in one run of each layout, compared byte for byte; the raw dumps and the
// chain are left out of the text, where the first are the same as the other files that
// are no D88 image and the second is 64 disks long.
TEST(ShowFileKind, ExactOutputOfEveryCase) {
    TrelkSandbox box;
    // The first element of both lists is the layout option. `all` is used for two more runs with
    // that element exchanged, so the paths must stay behind it.
    std::vector<std::string> all = {"--brief"}, text = {"--brief"};
    for (const Case& c : cases()) {
        std::string path = box.image(c.image(), c.file);
        all.push_back(path);
        // The null test has to come first, since a std::string cannot be made from a null pointer
        // and sound images have no reason.
        if (c.reason == nullptr ||
            (std::string(c.reason) != "raw-dump" && std::string(c.reason) != "chain")) {
            text.push_back(path);
        }
    }
    // The sandbox's directory is part of every path shown. It is replaced by IN before comparing,
    // so that the golden files do not depend on where the test runs.
    std::string in = box.inputs();
    RunResult t = runShow(box, text);
    EXPECT_EQ(t.status, 0) << t.err;
    expectGolden(replaced(t.out, in, "IN"), "verdicts.txt");

    all[0] = "--oneline";
    RunResult one = runShow(box, all);
    EXPECT_EQ(one.status, 0) << one.err;
    expectGolden(replaced(one.out, in, "IN"), "verdicts.oneline");

    // The JSON's verdicts, paths and digests, as nlohmann-json reads them.
    all[0] = "--json";
    // all[0] is now --json and --brief goes in right after it, before the first path.
    all.insert(all.begin() + 1, "--brief");
    RunResult j = runShow(box, all);
    EXPECT_EQ(j.status, 0) << j.err;
    json doc = json::parse(j.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded());
    EXPECT_EQ(doc["format"], 3);
    // Keeps five fields of each image, so the golden file pins the verdicts, paths and digests but
    // does not change when other parts of the JSON do.
    json kept = json::array();
    for (const json& image : doc["images"]) {
        kept.push_back({{"path", image["path"]},
                        {"pathBytes", image["pathBytes"]},
                        {"fileSize", image["fileSize"]},
                        {"verdict", image["verdict"]},
                        {"digests", image["digests"]}});
    }
    // The directory occurs twice for each image: as text in `path` and as hex digits in
    // `pathBytes`. Both must be replaced, or the golden file would hold the name of one run's
    // sandbox.
    std::string shown = replaced(replaced(kept.dump(2) + "\n", in, "IN"), hexPath(in), "<IN>");
    expectGolden(shown, "verdicts.json");
}

// A file that is not a D88 image shows no disk table, tracks or notes unless asked.
TEST(ShowFileKind, NoDiskTableUnlessAsked) {
    TrelkSandbox box;
    // 20000 bytes leave ample room for a disk header, so with --as-d88 there is something to list
    // as a disk even though the bytes are no disk.
    std::string path = box.image(startingWith("PK\x03\x04", 20000), "a.zip");
    RunResult plain = runShow(box, {path});
    RunResult asked = runShow(box, {"--as-d88", path});
    // Headings of the four parts that depend on the option. The same strings are sought in both
    // outputs, so a reworded heading fails the second check and does not let the first pass
    // unnoticed.
    for (const char* part : {"  disk  offset", "\ngeometry\n", " tracks\n", "\nanomalies\n"}) {
        EXPECT_EQ(plain.out.find(part), std::string::npos) << part;
        EXPECT_NE(asked.out.find(part), std::string::npos) << part;
    }
    for (const RunResult* r : {&plain, &asked}) {
        EXPECT_NE(r->out.find("verdict " + path + ": not a D88 image: a ZIP archive\n"),
                  std::string::npos);
        EXPECT_NE(r->out.find("\nplan: what trelk would do\n"), std::string::npos);
    }
    EXPECT_NE(plain.out.find("\n  sha256 " + sha256Hex(startingWith("PK\x03\x04", 20000))),
              std::string::npos);
    // The plan is the same: what trelk does does not depend on the verdict.
    EXPECT_EQ(plain.out.substr(plain.out.find("\nplan:")),
              asked.out.substr(asked.out.find("\nplan:")));
}

// A gzip'd image: the file's own verdict, digests and plan (trelk does not unpack), then
// the D88 image inside, with its own digests, as the image itself gives them.
TEST(ShowFileKind, AGzippedImageIsListedWithTheImageInsideIt) {
    Disk a = labelledDisk(0);
    markFirstDisk(a);
    Bytes image = buildImage({a, labelledDisk(1, 3)});
    Bytes packed = gzipped(image);
    // Half of the packed bytes: the gzip header is there, but the stream breaks off and its
    // trailer is missing.
    Bytes cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2));
    struct Case {
        const char* what;
        Bytes file;
        // -1 where the length is not checked: how much comes out of a cut stream depends on how
        // the data was compressed.
        std::int64_t size;  // unpacked
        bool whole;
        const char* note;
        const char* d88;  // the content's verdict
    };
    const Case cases[] = {
        {"one member", packed, static_cast<std::int64_t>(image.size()), true, nullptr, "yes"},
        // A D88 image followed by another is one of four disks.
        {"two members", cat(packed, packed), 2 * static_cast<std::int64_t>(image.size()), true,
         nullptr, "yes"},
        {"bytes after the stream", cat(packed, bytesOf("trailing")),
         static_cast<std::int64_t>(image.size()), true,
         "bytes that are no gzip member follow its stream and are not unpacked", "yes"},
        {"cut off", cut, -1, false, "the file ends inside its gzip stream", "damaged"},
    };
    TrelkSandbox box;
    // The unpacked image shown by itself, against which the content of the gzip file is compared
    // below.
    json alone = showJson(image, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = box.image(c.file, "image.d88.gz");
        // A lambda that returns a value cannot use ASSERT, so output that does not parse becomes
        // an empty object, and the first check on the verdict then fails.
        json outer = [&] {
            RunResult r = runShow(box, {"--json", "--brief", path});
            EXPECT_EQ(r.status, 0) << r.err;
            json doc = json::parse(r.out, nullptr, false);
            return doc.is_discarded() ? json::object() : doc["images"][0];
        }();
        EXPECT_EQ(outer["verdict"]["reason"], "gzip");
        // The outer digest is that of the packed file, not of the image in it.
        EXPECT_EQ(outer["digests"]["sha256"], sha256Hex(c.file));
        EXPECT_EQ(outer["summary"]["files"], 0);  // what trelk does with the file as given
        const json& content = outer["gzipContent"];
        // The cap on unpacked bytes, 1073741824 or 1 GiB, is part of the output, so changing it in
        // the program means changing it here.
        EXPECT_EQ(content["limit"], std::int64_t{1} << 30);
        EXPECT_EQ(content["whole"], c.whole);
        EXPECT_EQ(content["note"], c.note == nullptr ? json() : json(c.note));
        const json& inner = content["image"];
        EXPECT_EQ(inner["path"], path);
        if (c.size >= 0) {
            EXPECT_EQ(content["size"], c.size);
            EXPECT_EQ(inner["fileSize"], c.size);
        }
        // True for one member and for the file with trailing bytes, where the content is exactly
        // the image. Two members unpack to twice the size and four disks, so digests, summary and
        // plan differ from those of the image alone.
        if (c.size == static_cast<std::int64_t>(image.size())) {
            EXPECT_EQ(inner["digests"], alone["digests"]);
            EXPECT_EQ(inner["verdict"], alone["verdict"]);
            EXPECT_EQ(inner["summary"], alone["summary"]);
            EXPECT_EQ(inner["plan"], alone["plan"]);
        }
        EXPECT_EQ(inner["verdict"]["d88"], c.d88);
        // The text names both, the file first.
        RunResult t = runShow(box, {"--brief", path});
        std::size_t gz = t.out.find("\ngzip content of " + path + ": ");
        std::size_t in = t.out.find("\nimage " + path + " (gzip content): ");
        EXPECT_NE(gz, std::string::npos) << t.out;
        EXPECT_LT(gz, in);
        EXPECT_NE(t.out.find("  trelk does not unpack: it needs the unpacked image, listed here\n"),
                  std::string::npos);
        // The text sought starts with a newline and must be found at the first newline of the
        // output, so the verdict on the packed file has to be the second line, ahead of anything
        // about the content.
        EXPECT_EQ(t.out.find("\nverdict " + path + ": not a D88 image: gzip-compressed data\n"),
                  t.out.find('\n'));
    }
    // And trelk itself cuts nothing from the file as given.
    RunResult trelk = box.run({box.image(packed, "image.d88.gz")});
    EXPECT_TRUE(trelk.files.empty());
    // --sums must agree with the run of trelk above: no file cut, so no line printed.
    EXPECT_EQ(runShow(box, {"--sums", box.image(packed, "image.d88.gz")}).out, "");
}

// Bytes of a file, read again from its path.
Bytes reread(const std::string& path) {
    // Binary mode and stream buffer iterators give the bytes unchanged, with no white space
    // skipped. A path that does not open gives no bytes, so a wrongly decoded path shows up as a
    // wrong digest.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Turns pairs of hex digits into bytes: "2f" gives 47, a slash. An odd digit at the end is
// ignored, and a pair that does not begin with a hex digit makes std::stoi throw.
Bytes unhex(const std::string& hex) {
    Bytes b;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        b.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return b;
}

// Undoes --oneline's escapes: \\ and \xNN.
std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The doubled backslash must be tested first and consumed whole. \\xff is then a backslash
        // and the letters xff, whereas \xff is the single byte 255. Taking the second backslash as
        // the start of an escape would confuse the two names.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            // With the loop's own step this passes the four characters of \xNN.
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Names that are not UTF-8, or that hold what an escape writes, each reopened from the
// JSON by its bytes and from --oneline by its first field; no two give the same string.
TEST(ShowFileKind, PathsSurviveJsonAndOneline) {
    TrelkSandbox box;
    const std::vector<std::string> names = {"ex\xff.d88", "ex\\xff.d88", "ex\xef\xbf\xbd.d88",
                                            "two words\n.d88", "ゲーム.d88"};
    std::vector<std::string> paths;
    std::vector<Bytes> images;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Each image gets a different number of tracks and so a different digest. Opening the
        // wrong file of the set is therefore noticed.
        images.push_back(buildImage({standardDisk(static_cast<int>(i) + 1)}));
        paths.push_back(box.image(images.back(), names[i]));
    }
    std::vector<std::string> args = {"--json", "--brief"};
    args.insert(args.end(), paths.begin(), paths.end());
    RunResult j = runShow(box, args);
    json doc = json::parse(j.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << j.out;
    ASSERT_EQ(doc["images"].size(), names.size());
    std::vector<std::string> shown, bytes;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const json& image = doc["images"][i];
        Bytes raw = unhex(image["pathBytes"].get<std::string>());
        std::string reopened(raw.begin(), raw.end());
        EXPECT_EQ(reopened, paths[i]);
        EXPECT_EQ(sha256Hex(reread(reopened)), image["digests"]["sha256"]);
        // `pathBytes` is what tells the files apart, so it must differ for each pair of names,
        // even where `path` does not.
        for (const std::string& other : bytes) {
            EXPECT_NE(other, image["pathBytes"].get<std::string>());
        }
        bytes.push_back(image["pathBytes"]);
        shown.push_back(image["path"]);
    }
    // A UTF-8 name is the path itself; the others are escaped where they are not.
    EXPECT_EQ(shown[2], paths[2]);
    EXPECT_EQ(shown[4], paths[4]);
    // The raw byte 0xff is shown as the four characters \xff, and the next name really contains
    // those characters and is shown unchanged. Both have the same `path`, so a script that reopens
    // files must use `pathBytes`.
    EXPECT_EQ(shown[0], box.inputs() + "/ex\\xff.d88");
    EXPECT_EQ(shown[1], paths[1]);

    args[0] = "--oneline";
    // Removes --brief, which stood at index 1, so that --oneline is followed directly by the
    // paths.
    args.erase(args.begin() + 1);
    RunResult one = runShow(box, args);
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = one.out.find('\n', at)) != std::string::npos;
         at = end + 1) {
        lines.push_back(one.out.substr(at, end - at));
    }
    // One of the names holds a newline. The count is right only if that newline is escaped, and
    // the loop below relies on one line per name.
    ASSERT_EQ(lines.size(), names.size()) << one.out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The path ends at the first space, which works for the name with a space in it only
        // because --oneline escapes that space.
        std::string first = lines[i].substr(0, lines[i].find(' '));
        EXPECT_EQ(unescape(first), paths[i]);
        // rfind() with position 0 can match only at the start, so this tests for a prefix. It
        // stops at size= because the images differ in length.
        EXPECT_EQ(
            lines[i].rfind(first + " d88=yes reason=- disks=1 media=2D recognised=none files=0 "
                                   "music=0 stale=0 anomalies=0 size=",
                           0),
            0u)
            << lines[i];
    }
}

// The JSON's path keeps each UTF-8 character and escapes each byte that is not part of
// one: overlong forms, surrogates, values past U+10FFFF and a character cut short.
TEST(ShowFileKind, JsonPathsKeepExactlyTheUtf8Characters) {
    struct Case {
        const char* name;
        const char* shown;
    };
    // The values sit on both sides of each limit: U+D7FF and U+E000 around the surrogates,
    // U+10FFFF and the value after it, and U+0800 and U+10000 as the smallest that need three and
    // four bytes. Escaping is per byte: in c3 c3 a9 only the first byte is escaped and the other
    // two remain a character.
    const Case cases[] = {
        {"\xf0\x9f\x8e\xb5.d88", "\xf0\x9f\x8e\xb5.d88"},      // U+1F3B5
        {"\xed\x9f\xbf.d88", "\xed\x9f\xbf.d88"},              // U+D7FF
        {"\xed\xa0\x80.d88", "\\xed\\xa0\\x80.d88"},           // U+D800
        {"\xee\x80\x80.d88", "\xee\x80\x80.d88"},              // U+E000
        {"\xf4\x8f\xbf\xbf.d88", "\xf4\x8f\xbf\xbf.d88"},      // U+10FFFF
        {"\xf4\x90\x80\x80.d88", "\\xf4\\x90\\x80\\x80.d88"},  // past it
        {"\xc0\xaf.d88", "\\xc0\\xaf.d88"},                    // '/' in two bytes
        {"\xe0\x80\xaf.d88", "\\xe0\\x80\\xaf.d88"},           // in three
        {"\xf0\x80\x80\xaf.d88", "\\xf0\\x80\\x80\\xaf.d88"},  // in four
        {"\xe0\xa0\x80.d88", "\xe0\xa0\x80.d88"},              // U+0800, not overlong
        {"\xf0\x90\x80\x80.d88", "\xf0\x90\x80\x80.d88"},      // U+10000
        {"\xe3\x82.d88", "\\xe3\\x82.d88"},                    // cut short
        {"\xc3\xc3\xa9.d88", "\\xc3\xc3\xa9.d88"},             // a lead byte, then U+00E9
        {"\xf5\x80\x80\x80.d88", "\\xf5\\x80\\x80\\x80.d88"},  // no lead byte
        {"\xe3\x82\xb2\x82.d88", "\xe3\x82\xb2\\x82.d88"},     // and a stray one after
    };
    TrelkSandbox box;
    std::vector<std::string> args = {"--json", "--brief"};
    for (const Case& c : cases) {
        // The images are identical, as only the names matter here. All go into one run, and the
        // results are matched to the cases by position.
        args.push_back(box.image(buildImage({standardDisk(1)}), c.name));
    }
    RunResult r = runShow(box, args);
    json doc = json::parse(r.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << r.out;
    ASSERT_EQ(doc["images"].size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The index marks a failure, since several of these names are not valid text to print.
        SCOPED_TRACE(i);
        EXPECT_EQ(doc["images"][i]["path"], box.inputs() + "/" + cases[i].shown);
    }
}

}  // namespace
}  // namespace d88test
