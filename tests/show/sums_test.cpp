// trelk-show's digests, --sums, --oneline and --disk.
#include <cstdlib>
#include <fstream>

#include "tests/show/show_fixture.h"

namespace d88test {
namespace {

// The hex digest a coreutils tool prints for a file.
std::string toolDigest(const char* tool, const std::string& path) {
    // The path goes between single quotes, so it may hold spaces but not a single quote.
    std::string out = shell(std::string(tool) + " '" + path + "'");
    // The tools print the digest, a space and then the file name, so the cut at the first space
    // leaves the hex. An error message cut this way cannot equal a digest, so a tool that fails
    // makes the comparison fail too.
    return out.substr(0, out.find(' '));
}

// Ties the image's own digests to fixed constants. The inputs are plain bytes and not disk images,
// so the digests must be reported whatever the file holds.
TEST(ShowDigests, KnownVectorsOfTheImage) {
    struct Case {
        std::string bytes;
        const char *crc32, *md5, *sha1, *sha256;
    };
    // The short inputs fit in a single 64-byte hash block. The million bytes fill exactly 15625
    // blocks, so they also exercise hashing carried on from block to block.
    const Case cases[] = {
        {"", "00000000", "d41d8cd98f00b204e9800998ecf8427e",
         "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "352441c2", "900150983cd24fb0d6963f7d28e17f72",
         "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"123456789", "cbf43926", "25f9e794323b453885f5181f1b624d0b",
         "f7c3bc1d808e04732adf679965ccc34ca7ae3441",
         "15e2b0d3c33891ebb0f1ef609ec419420c20e320ce94c65fbc8c3312448eb225"},
        {std::string(1000000, 'a'), "dc25bfbc", "7707d6ae4e027c70eea2a935c2296f21",
         "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        // Nine characters show "123456789" whole and keep the million-byte case from flooding a
        // failure message.
        SCOPED_TRACE(c.bytes.substr(0, 9));
        json r = showJson(Bytes(c.bytes.begin(), c.bytes.end()), false);
        // Compares the whole object, so a missing or an extra digest fails as well as a wrong one.
        EXPECT_EQ(
            r["digests"],
            json({{"crc32", c.crc32}, {"md5", c.md5}, {"sha1", c.sha1}, {"sha256", c.sha256}}));
    }
}

// The CRC32 gzip keeps in its trailer, as a CRC32 tool would print it.
std::string gzipCrc32(const std::string& path) {
    // A gzip file ends with the CRC32 and then the length, four bytes each, low byte first. tail
    // takes both and od reads the first four as one word in the host's byte order, so the text
    // comes out right on a little-endian host: for "123456789" the bytes 26 39 f4 cb print as
    // cbf43926.
    std::string out = shell("gzip -c '" + path + "' | tail -c 8 | od -An -tx4 -N4");
    // od puts spaces before the word and a newline after it; taking 8 characters from the first
    // non-space drops both.
    std::size_t first = out.find_first_not_of(' ');
    return first == std::string::npos ? "" : out.substr(first, 8);
}

// Each disk from its offset over its size field, cut at the end of the file, and each
// file, as the coreutils tools hash the same bytes.
TEST(ShowDigests, DisksAndFilesAgreeWithTheCoreutilsTools) {
    if (!haveProgram("sha256sum") || !haveProgram("md5sum") || !haveProgram("sha1sum") ||
        !haveProgram("gzip") || !haveProgram("od")) {
        GTEST_SKIP() << "no coreutils digest tools";
    }
    Disk a = musicDisk(0, true), b = musicDisk(1, false), c = musicDisk(2, false);
    b.sizeField = 5000;  // the next disk starts inside this one's tracks
    Bytes image = buildImage({a, b, c});
    image.resize(image.size() - 1000);  // the last disk is cut off
    TrelkSandbox box;
    std::string path = box.image(image);
    RunResult shown = runShow(box, {"--json", "--brief", path});
    json r = json::parse(shown.out)["images"][0];
    // The loop below checks just the disks that are reported, so without this floor a report that
    // lost one would still pass.
    ASSERT_GE(r["disks"].size(), 3u);
    for (const json& d : r["disks"]) {
        SCOPED_TRACE(d["index"].get<int>());
        std::size_t offset = d["offset"].get<std::size_t>();
        std::size_t size = d["sizeUsed"].get<std::size_t>();
        // Repeats the cut at the end of the file: in an image of 10000 bytes, a disk at 9500 of
        // size 5000 gives 500 bytes. An offset at or past the end gives 0, which also keeps the
        // unsigned subtraction from wrapping.
        std::size_t length = offset >= image.size() ? 0 : std::min(size, image.size() - offset);
        // The offset is clamped again here so that both iterators stay within the image; for a
        // disk starting past the end they meet at its end and the range is empty.
        Bytes bytes(
            image.begin() + static_cast<std::ptrdiff_t>(std::min(offset, image.size())),
            image.begin() + static_cast<std::ptrdiff_t>(std::min(offset, image.size()) + length));
        // One scratch file serves all the disks in turn, so it must be rewritten before the tools
        // read it. It lies among the inputs, apart from work(), where trelk puts its own files.
        std::string part = box.inputs() + "/disk.bin";
        ASSERT_TRUE(writeFile(part, bytes));
        EXPECT_EQ(d["digests"]["sha256"], toolDigest("sha256sum", part));
        EXPECT_EQ(d["digests"]["md5"], toolDigest("md5sum", part));
        EXPECT_EQ(d["digests"]["sha1"], toolDigest("sha1sum", part));
        // The CRC32 is checked by two routes: zlib over the bytes in memory, and gzip over the
        // file just written.
        EXPECT_EQ(d["digests"]["crc32"], crc32Hex(bytes));
        EXPECT_EQ(d["digests"]["crc32"], gzipCrc32(part));
    }
    EXPECT_EQ(r["digests"]["sha256"], toolDigest("sha256sum", path));
    EXPECT_EQ(r["digests"]["md5"], toolDigest("md5sum", path));

    // The plan gives digests of files that trelk-show itself does not write. trelk has to run here
    // first, so that the real files exist in work() for the tools to hash.
    RunResult t = box.run({path});
    ASSERT_EQ(t.status, 0);
    for (const json& f : r["plan"]["files"]) {
        SCOPED_TRACE(f["name"].get<std::string>());
        std::string file = box.work() + "/" + f["name"].get<std::string>();
        EXPECT_EQ(f["digests"]["sha256"], toolDigest("sha256sum", file));
        EXPECT_EQ(f["digests"]["md5"], toolDigest("md5sum", file));
        EXPECT_EQ(f["digests"]["sha1"], toolDigest("sha1sum", file));
        EXPECT_EQ(f["digests"]["crc32"], crc32Hex(t.files[f["name"].get<std::string>()]));
        EXPECT_EQ(f["digests"]["crc32"], gzipCrc32(file));
    }
}

// The text and --oneline show the digests the JSON gives (held to the tools above) in
// full: the image's under its line, each disk's CRC32 and SHA-1, each file's under its
// line; --all-digests adds the MD5 and SHA-256 of disks and files.
TEST(ShowDigests, TheTextAndTheOnelineShowThemInFull) {
    Disk a = musicDisk(0, true), b = musicDisk(1, false), c = musicDisk(2, false);
    b.sizeField = 5000;
    TrelkSandbox box;
    std::string path = box.image(buildImage({a, b, c}));
    // The JSON serves as the reference for the text below, so both must come from the same image
    // at the same path.
    json r = json::parse(runShow(box, {"--json", "--brief", path}).out)["images"][0];
    const json& whole = r["digests"];
    // A null digest makes get() throw and so fails the test; this suits an image whose disks are
    // all hashed.
    auto digest = [](const json& d, const char* key) { return d[key].get<std::string>(); };
    for (bool all : {false, true}) {
        SCOPED_TRACE(all ? "--all-digests" : "CRC32 and SHA-1");
        std::vector<std::string> args = {"--brief", path};
        if (all) {
            args.insert(args.begin(), "--all-digests");
        }
        std::string text = runShow(box, args).out;
        // Under the image's line (and its verdict, when it has one).
        std::size_t block = text.find("\n  size   " + std::to_string(r["fileSize"].get<long>()) +
                                      "\n  crc32  " + digest(whole, "crc32") + "\n  md5    " +
                                      digest(whole, "md5") + "\n  sha1   " + digest(whole, "sha1") +
                                      "\n  sha256 " + digest(whole, "sha256") + "\n\n");
        EXPECT_NE(block, std::string::npos) << text;
        // Position 0 means that the output has to open with this line, not merely contain it.
        EXPECT_EQ(text.find("image " + path + ": " + std::to_string(r["fileSize"].get<long>()) +
                            " bytes, 3 disks\n"),
                  0u)
            << text;
        // The match begins at the newline that ends the line before the block, and that newline is
        // not counted. No newline before it means the block follows the image's line directly; one
        // means a single line, the verdict, stands between them.
        EXPECT_LE(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(block), '\n'),
                  1)
            << text;
        for (const json& d : r["disks"]) {
            const json& x = d["digests"];
            std::string more =
                all ? "    md5 " + digest(x, "md5") + "\n    sha256 " + digest(x, "sha256") + "\n"
                    : "";
            EXPECT_NE(text.find("\n  disk " + std::to_string(d["index"].get<int>()) + ": crc32 " +
                                digest(x, "crc32") + " sha1 " + digest(x, "sha1") + "\n" + more),
                      std::string::npos)
                << text;
        }
        for (const json& f : r["plan"]["files"]) {
            const json& x = f["digests"];
            std::string more = all ? "        md5 " + digest(x, "md5") + "\n        sha256 " +
                                         digest(x, "sha256") + "\n"
                                   : "";
            // Starts from the last word of the file's row, so the digests must come on the line
            // right after a row of that state. The name is looked for separately, since other
            // columns lie between the two.
            std::string lines = std::string(f["stale"].get<bool>() ? " STALE" : " fresh") +
                                "\n        crc32 " + digest(x, "crc32") + " sha1 " +
                                digest(x, "sha1") + "\n" + more;
            EXPECT_NE(text.find(f["name"].get<std::string>()), std::string::npos);
            EXPECT_NE(text.find(lines), std::string::npos) << lines << text;
        }
        // Walks the text line by line and allows 80 bytes, newline not counted. Lines starting
        // with "image " are exempt because they carry the sandbox's path, whose length the test
        // does not choose; "verdict " lines are exempt too.
        for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos;
             at = end + 1) {
            if (text.compare(at, 6, "image ") != 0 && text.compare(at, 8, "verdict ") != 0) {
                EXPECT_LE(end - at, 80u) << text.substr(at, end - at);
            }
        }
    }
    std::string row = runShow(box, {"--oneline", path}).out;
    // The newline closing the pattern makes these three the last fields of the row.
    EXPECT_NE(row.find(" size=" + std::to_string(r["fileSize"].get<long>()) + " crc32=" +
                       digest(whole, "crc32") + " sha1=" + digest(whole, "sha1") + "\n"),
              std::string::npos)
        << row;
}

#ifdef BENCH_GENERATOR_PATH
// Disks whose size fields overlap: those hashed agree with the tools; the others, past
// twice the file, are null with the disk they overlap, in the JSON and in the text.
TEST(ShowDigests, OverlappingDisksWithinTwiceTheFile) {
    TrelkSandbox box;
    std::string path = box.inputs() + "/overlapping.d88";
    ASSERT_EQ(std::system((std::string(BENCH_GENERATOR_PATH) + " overlapping-disks " + path +
                           " 200000 >/dev/null")
                              .c_str()),
              0);
    Bytes image = readFileBytes(path);
    json r = json::parse(runShow(box, {"--json", "--brief", path}).out)["images"][0];
    std::string text = runShow(box, {"--brief", "--as-d88", path}).out;
    int hashed = 0, overlapping = 0;
    for (const json& d : r["disks"]) {
        int index = d["index"].get<int>();
        SCOPED_TRACE(index);
        std::string lead = "\n  disk " + std::to_string(index) + ": ";
        if (d["digests"].is_null()) {
            std::string why = d["digestsReason"].get<std::string>();
            // Adds 1 only for this exact reason. A disk left out for another reason is not
            // counted, but its text must still match the JSON.
            overlapping += why == "overlaps disk 0";
            EXPECT_NE(text.find(lead + "not hashed: " + why + "\n"), std::string::npos) << text;
            continue;
        }
        std::size_t offset = d["offset"].get<std::size_t>();
        std::int64_t size = d["sizeUsed"].get<std::int64_t>();
        // A size that reaches past the end of the file counts only up to the end, as for the
        // digests of a cut disk.
        std::size_t length =
            std::min<std::size_t>(static_cast<std::size_t>(size), image.size() - offset);
        Bytes bytes(image.begin() + static_cast<std::ptrdiff_t>(offset),
                    image.begin() + static_cast<std::ptrdiff_t>(offset + length));
        EXPECT_EQ(d["digests"]["sha1"], evpHex(EVP_sha1(), bytes));
        EXPECT_EQ(d["digests"]["sha256"], sha256Hex(bytes));
        EXPECT_NE(text.find(lead + "crc32 " + crc32Hex(bytes) + " sha1 " +
                            evpHex(EVP_sha1(), bytes) + "\n"),
                  std::string::npos);
        // Only long disks count towards the total; a short one that is hashed has its digests
        // checked but leaves the count alone.
        hashed += length > 100000;
    }
    // The exact counts pin where hashing stops. The loop alone would accept a report that hashed
    // nothing, as long as the text gave the same reasons.
    EXPECT_EQ(hashed, 3);        // disk 0 with the whole file's pass, and two more
    EXPECT_EQ(overlapping, 14);  // the other long ones, and the last, short one
}
#endif

// The disk with a whole music block from track 0, sector 2 on (where N is 1).
Bytes plantedMusic(Disk d) {
    // The disk is this function's own copy, so the caller's stays as it was. If the sector is
    // missing or too short, the image is built unplanted, and a case expecting MUS00 then fails.
    Sector* s = d.sector(0, 2);
    if (s != nullptr && s->data.size() >= 2) {
        s->data[0] = 0x12;
        s->data[1] = 0x00;
    }
    return buildImage({d});
}

// Takes the --sums output first and runs trelk on the same image afterwards, so the lines are a
// forecast that the written files must then bear out, in names, order and content.
TEST(ShowSums, ShaSumLinesThatCheckWhatTrelkWrites) {
    struct Case {
        const char* what;
        Bytes image;
        std::vector<std::string> names;  // in the order trelk first writes them
    };
    // A name written by both disks is listed once, at the place of its first writing. The
    // single-sided shape uses a step of 2: tracks 0, 2, up to 78, so H stays 0 and there are 40
    // tracks of 16 sectors of 128 << 1 = 256 bytes.
    const Case cases[] = {
        {"two disks, the first recognised",
         buildImage({musicDisk(0, true), musicDisk(1, false)}),
         {"DEMO.SYS", "FMDRV", "MUS00", "MUS01", "MUS02", "MUS03"}},
        {"the first disk recognised twice",
         buildImage({musicDisk(0, true), musicDisk(1, true)}),
         {"DEMO.SYS", "FMDRV", "MUS00", "MUS01", "MUS02", "MUS03"}},
        {"nothing to cut", buildImage({standardDisk(80)}), {}},
        {"a 2D disk with a music block planted",
         plantedMusic(shapedDisk(0x00, 80, 16, 1)),
         {"MUS00"}},
        {"a 2DD disk with a music block planted",
         plantedMusic(shapedDisk(0x10, 160, 16, 1)),
         {"MUS00"}},
        {"a single-sided disk with a music block planted",
         plantedMusic(shapedDisk(0x30, 80, 16, 1, 2)),
         {"MUS00"}},
        {"a 2HD disk of 8 x 1024, which trelk does not read",
         plantedMusic(shapedDisk(0x20, 154, 8, 3)),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new sandbox for each case keeps the files of one case out of the file count of the
        // next.
        TrelkSandbox box;
        std::string path = box.image(c.image);
        RunResult sums = runShow(box, {"--sums", path});
        EXPECT_EQ(sums.status, 0);
        // Having nothing to list is not an error: the status stays 0 and the notice goes to
        // standard error, which leaves standard output fit for sha256sum.
        EXPECT_EQ(sums.err,
                  c.names.empty() ? "trelk-show: " + path + ": trelk would write no file\n" : "");
        EXPECT_TRUE(sums.files.empty());
        RunResult t = box.run({path});
        ASSERT_EQ(t.status, 0);
        std::string want;
        for (const std::string& name : c.names) {
            // Digest, two spaces and name is the form that sha256sum -c reads back.
            want += sha256Hex(t.files[name]) + "  " + name + "\n";
        }
        EXPECT_EQ(sums.out, want);
        // The lines above cover only the expected names; this makes sure trelk wrote no other
        // file.
        EXPECT_EQ(t.files.size(), c.names.size());
        // sha256sum -c fails on a list without any checksum line, so the cases with no files are
        // left out.
        if (haveProgram("sha256sum") && !c.names.empty()) {
            // The stream is a temporary, closed and flushed at the end of this statement, before
            // the shell command reads the file.
            std::ofstream(box.inputs() + "/SUMS") << sums.out;
            int status = -1;
            // The listed names have no folder, so the check has to run from within work().
            std::string check = shell(
                "cd '" + box.work() + "' && sha256sum -c '" + box.inputs() + "/SUMS'", &status);
            EXPECT_EQ(status, 0) << check;
            EXPECT_EQ(check.find("FAILED"), std::string::npos) << check;
        }
    }
    // Recognised twice: the second disk's DEMO.SYS is the one left, and it differs.
    Disk first = musicDisk(0, true), second = musicDisk(1, true);
    TrelkSandbox box;
    RunResult once = runShow(box, {"--sums", box.image(buildImage({first}))});
    RunResult twice = runShow(box, {"--sums", box.image(buildImage({first, second}))});
    // DEMO.SYS is on the first line and a SHA-256 is 64 hex digits, so the first 64 characters are
    // its digest.
    EXPECT_NE(once.out.substr(0, 64), twice.out.substr(0, 64));
    EXPECT_EQ(sha256Hex(demoRun(second)).size(), 64u);
    Bytes demo = demoRun(second);
    // The digest is that of demoRun's bytes without the first 6, so the file starts at offset 6 of
    // that run.
    EXPECT_EQ(twice.out.substr(0, 64), sha256Hex(Bytes(demo.begin() + 6, demo.end())));

    // One image only, and no other layout with it.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--sums", "a.d88", "b.d88"},
          std::vector<std::string>{"--sums", "--json", "a.d88"},
          std::vector<std::string>{"--oneline", "--json", "a.d88"}}) {
        // No a.d88 or b.d88 is made here. A missing file gives status 1, as ShowOneline expects,
        // so status 2 shows that the arguments themselves were refused.
        RunResult r = runShow(box, args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
    }
}

// A small 2HD disk: 4 tracks of 8 sectors of 128 << 3 = 1024 bytes. Track 3, for instance, gets C
// = 1 and H = 1.
Disk shapedTwoHd() {
    Disk d;
    d.mediaType = 0x20;
    for (int t = 0; t < 4; ++t) {
        for (int r = 1; r <= 8; ++r) {
            d.addSector(t, t / 2, t % 2, r, 3, Bytes(1024, 0));
        }
    }
    return d;
}

// The catalogue's row of an image: its size, CRC32 and SHA-1.
std::string row(const Bytes& image) {
    // Computed from the bytes with the libraries, not taken from trelk-show. It starts with a
    // space and ends the line, so it can be appended straight to the other fields.
    return " size=" + std::to_string(image.size()) + " crc32=" + crc32Hex(image) +
           " sha1=" + evpHex(EVP_sha1(), image) + "\n";
}

TEST(ShowOneline, OneLinePerImage) {
    Disk twoHd = shapedTwoHd();
    TrelkSandbox box;
    Bytes a = buildImage({musicDisk(0, true), musicDisk(1, false)});
    // The 2HD disk stands between two 2D ones, and the row must say media=2D,2HD: a repeated
    // medium is named once, in the order first met.
    Bytes b = buildImage({standardDisk(2), twoHd, standardDisk(1)});
    std::string sample = box.image(a, "a.d88");
    // The space in this name must come out as \x20, since spaces separate the fields of a row; the
    // newline in the next one must come out as \x0a, or one image would take two lines.
    std::string mixed = box.image(b, "b c.D77");
    std::string empty = box.image({}, "empty\n.d88");
    std::string missing = box.inputs() + "/missing.d88";
    RunResult r = runShow(box, {"--oneline", sample, mixed, empty, missing});
    // One unreadable file sets the status and gets a message but no row; the other images are
    // still listed.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "trelk-show: " + missing + ": No such file or directory\n");
    // In recognised=0 the 0 is the index of the recognised disk, not a count; an image without one
    // says none.
    EXPECT_EQ(r.out,
              sample +
                  " d88=yes reason=- disks=2 media=2D recognised=0 files=6 music=4 stale=0 "
                  "anomalies=0" +
                  row(a) + box.inputs() +
                  "/b\\x20c.D77 d88=yes reason=- disks=3 media=2D,2HD recognised=none files=0 "
                  "music=0 stale=0 anomalies=0" +
                  row(b) + box.inputs() +
                  "/empty\\x0a.d88 d88=no reason=empty disks=0 media=- recognised=none files=0 "
                  "music=0 stale=0 anomalies=0" +
                  row({}));
}

TEST(ShowDisk, ListsOneDisk) {
    TrelkSandbox box;
    Disk b = standardDisk(3);
    b.name = "SECOND";
    std::string path = box.image(buildImage({standardDisk(2), b, standardDisk(1)}));
    RunResult r = runShow(box, {"--disk", "1", path});
    EXPECT_EQ(r.status, 0);
    // Disk 0 has a 688-byte header and 2 tracks of 18 sectors of 16 + 256 bytes, 10480 in all, so
    // disk 1 starts at 0x28f0. Its own 3 tracks make 688 + 54 * 272 = 15376, or 0x3c10. The blank
    // line after the row shows that no other disk is listed.
    EXPECT_NE(r.out.find("  disk  offset      size        protect  media  tracks  name\n"
                         "     1  0x000028f0  0x00003c10  no       2D          3  \"SECOND\"\n\n"
                         "geometry\n  disk 1: "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\ndisk 1 tracks\n"), std::string::npos);
    EXPECT_EQ(r.out.find("\ndisk 0 tracks\n"), std::string::npos);
    EXPECT_EQ(r.out.find("\n  disk 0: "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\n  disk 2: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  disk 1: 54 sectors"), std::string::npos) << r.out;
    // The short form -d must select the same disk. The array then holds just that one, at position
    // 0, while diskCount still gives the disks of the whole image.
    json j = json::parse(runShow(box, {"--json", "-d", "1", path}).out)["images"][0];
    ASSERT_EQ(j["disks"].size(), 1u);
    EXPECT_EQ(j["disks"][0]["name"], "SECOND");
    EXPECT_EQ(j["diskCount"], 3);

    // Indexes run from 0, so 3 is the first one past the end of three disks. The path is given
    // twice to show that the run goes on to the next image after the first failure.
    RunResult none = runShow(box, {"--disk", "3", path, path});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "\n");
    EXPECT_EQ(none.err, "trelk-show: " + path + ": no disk 3 (it holds 3)\ntrelk-show: " + path +
                            ": no disk 3 (it holds 3)\n");
    // A value that is not a plain index is a usage error, status 2, unlike an index the image
    // lacks, status 1. "1x" must not be read as 1, and the last value is too large for a 32-bit
    // integer.
    for (const char* bad : {"x", "-1", "", "1x", "99999999999"}) {
        SCOPED_TRACE(bad);
        RunResult r2 = runShow(box, {"--disk", bad, path});
        EXPECT_EQ(r2.status, 2);
        EXPECT_EQ(r2.out, "");
    }
}

}  // namespace
}  // namespace d88test
