/*
 * Writes the listing as one JSON document, piece by piece through jw, so the order of the calls is
 * the layout of the document. jsonBegin opens the list of images and jsonEnd closes it; between
 * them come error entries and images, the latter through the functions in kJsonWriter. Several of
 * these leave an object or array open for a later one to close: imageStart opens the image and its
 * disks, anomaliesStart ends the disks, and imageEnd ends the image. imageStart and diskStart also
 * leave the listing, the digests and the disk's index in file-level variables, which the later
 * calls read.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "image/image_source.h"
#include "show/digests.h"
#include "show/disk_facts.h"
#include "show/gzip_content.h"
#include "show/image_digests.h"
#include "show/json_writer.h"
#include "show/marks.h"
#include "show/media.h"
#include "show/out.h"
#include "show/output.h"
#include "show/path_text.h"
#include "show/plan.h"
#include "show/verdict.h"
#include "tool/first_disk.h"

namespace show {

namespace {

const char* readKey(BufferRead what) {
    switch (what) {
        case BufferRead::kIdentification:
            return "identification";
        case BufferRead::kDemoSys:
            return "demo-sys";
        case BufferRead::kFmdrv:
            return "fmdrv";
        case BufferRead::kMainRegion:
            return "main-region";
        case BufferRead::kExtraRegion:
            return "extra-region";
    }
    // The switch has no default, so a compiler can warn of an enumerator without a case; such a
    // value would be written as "?".
    return "?";
}

// The fields of an origin, inside an object already begun.
void originFields(const Origin& o) {
    // Pass 0 marks bytes that came from no read: the object then gets its source alone, without
    // pass, disk or read.
    if (o.pass == 0) {
        jw::fieldString("source", "zero");
        return;
    }
    jw::fieldString("source", "read");
    jw::field("pass", o.pass);
    jw::field("disk", o.disk);
    jw::fieldString("read", readKey(o.what));
}

// Every byte as two lowercase hexadecimal digits: a name's own bytes, to reopen or match.
std::string hexBytes(const std::string& bytes) {
    std::string out;
    // Taken as unsigned char: where char is signed, byte 0xE9 would be passed on as a negative int
    // and print as ffffffe9, cut to "ff" by the size of two, instead of "e9".
    for (unsigned char b : bytes) {
        // Two digits and the zero that snprintf adds.
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

void digestFields(const Digests& d) {
    jw::key("digests");
    jw::beginObject();
    jw::fieldString("crc32", d.crc32);
    jw::fieldString("md5", d.md5);
    jw::fieldString("sha1", d.sha1);
    jw::fieldString("sha256", d.sha256);
    jw::endObject();
}

// The path to read, and its bytes to reopen the file by.
void pathFields(const std::string& path) {
    jw::fieldString("path", pathForJson(path));
    jw::fieldString("pathBytes", hexBytes(path));
}

// The image being written, set by imageStart and read by diskStart, track and plan. It points at
// the caller's own object, which must stay in place until plan has returned.
const ImageListing* listing = nullptr;
// The image's digests, then each disk's.
std::vector<ShownDigests> imageDigests;

// Leaves two levels open: the image's object, which imageEnd closes, and the disks array, which
// anomaliesStart closes. The disks' digests are made here too, in one go with the file's, so that
// diskStart has only to look them up.
void imageStart(const ImageListing& r) {
    listing = &r;
    // All the kinds are asked for, since digestFields writes all four keys.
    imageDigests = digestImageAndDisks(r, kAllDigests);
    jw::beginObject();
    pathFields(r.path);
    jw::field("fileSize", r.fileSize);
    jw::key("verdict");
    jw::beginObject();
    jw::fieldString("d88", verdictWord(r.verdict));
    // The first reason's key stands for the verdict as a whole, null when there is no reason; the
    // array after it holds the text of each one.
    jw::fieldOrNull("reason", r.verdict.reasons.empty() ? nullptr : r.verdict.reasons[0].key);
    jw::key("reasons");
    jw::beginArray();
    for (const VerdictReason& x : r.verdict.reasons) {
        jw::string(x.text);
    }
    jw::endArray();
    jw::endObject();
    digestFields(imageDigests[0].digests);
    jw::field("diskCount", r.diskCount);
    jw::key("disks");
    jw::beginArray();
}

void geometryFields(const DiskFacts& f) {
    jw::key("geometry");
    jw::beginArray();
    for (const GeometryGroup& g : f.geometry) {
        jw::beginObject();
        jw::key("tracks");
        jw::beginArray();
        jw::number(g.firstTrack);
        jw::number(g.lastTrack);
        jw::endArray();
        jw::field("trackCount", g.tracks);
        jw::field("sectors", g.sectors);
        // A size of 0 or less goes out as null, so that a reader does not take it for a real
        // sector size.
        jw::fieldOrNull("sectorSize", g.sectorSize > 0, g.sectorSize);
        // A group without sectors has no encoding to name, whatever its encoding field holds.
        jw::fieldOrNull("encoding", g.sectors > 0 ? encodingName(g.encoding) : nullptr);
        jw::endObject();
    }
    jw::endArray();
    // These counts are the disk's, over its geometry groups together, not those of the last group
    // written.
    jw::key("marks");
    jw::beginObject();
    jw::field("sectors", f.sectors);
    jw::field("crcErrors", f.crcErrors);
    jw::field("missingMarks", f.missingMarks);
    jw::field("deletedData", f.deleted);
    jw::field("unknownMarks", f.unknownMarks);
    jw::endObject();
    jw::fieldBool("trelkLayout", f.trelkLayout);
}

// The disk whose tracks are being written: a TrackView does not carry its disk's index, so
// diskStart leaves it here for track.
int diskIndex = -1;

// Opens the disk's object and, when tracks is set, an array for its tracks. diskEnd must get the
// same flag, or the brackets will not match.
void diskStart(const DiskEntry& d, bool tracks) {
    diskIndex = d.index;
    const char* media = mediaTypeName(d.mediaType);
    jw::beginObject();
    jw::field("index", d.index);
    jw::field("offset", d.offset);
    // The size is given twice: the field's bits as sizeFieldBits returns them, and d.size, the
    // number that the track boundaries and the digest's range are worked out from.
    jw::field("sizeField", static_cast<std::int64_t>(sizeFieldBits(d)));
    jw::field("sizeUsed", d.size);
    jw::field("tableEntries", d.tableLength);
    jw::fieldString("name", d.name);
    jw::fieldString("nameBytes", hexBytes(d.nameBytes));
    jw::key("writeProtected");
    // Two byte values have a plain meaning: 0 is false and kWriteProtected is true. For another
    // value the answer is null, and writeProtectByte shows the byte itself.
    if (d.writeProtect == 0 || d.writeProtect == kWriteProtected) {
        jw::boolean(d.writeProtect == kWriteProtected);
    } else {
        jw::null();
    }
    jw::field("writeProtectByte", d.writeProtect);
    jw::fieldOrNull("mediaType", media);
    jw::field("mediaTypeByte", d.mediaType);
    jw::field("tracksPresent", d.tracksPresent);
    jw::fieldOrNull("sameAs", d.sameAs >= 0, d.sameAs);
    // Element 0 is the whole file's, so disk 0 has element 1.
    const ShownDigests& digests = imageDigests[static_cast<std::size_t>(d.index) + 1];
    // Both keys are written either way, one of them null: a disk has its digests or the reason why
    // not.
    if (digests.hashed) {
        digestFields(digests.digests);
        jw::key("digestsReason");
        jw::null();
    } else {
        jw::key("digests");
        jw::null();
        jw::fieldString("digestsReason", digests.note);
    }
    geometryFields(listing->facts[static_cast<std::size_t>(d.index)]);
    if (tracks) {
        jw::key("tracks");
        jw::beginArray();
    }
}

// Writes one track as a complete object. diskStart must have run for its disk with tracks set, so
// that the array is open and diskIndex is right.
void track(const TrackView& t) {
    jw::beginObject();
    jw::field("index", t.index);
    jw::field("offset", t.offset);
    jw::fieldBool("refused", t.refused);
    int inside = listing->disks[static_cast<std::size_t>(diskIndex)].strayIn[t.index];
    jw::fieldOrNull("insideTrack", inside >= 0, inside);
    bool joins = t.join.disk >= 0;
    // A joined track is not called capped even when its walk went past the cap: joins already says
    // where its records go on.
    jw::fieldBool("capped", !joins && t.pastCap);
    jw::key("joins");
    if (joins) {
        jw::beginObject();
        jw::field("disk", t.join.disk);
        jw::field("track", t.join.track);
        jw::field("record", t.join.record);
        jw::field("step", t.join.step);
        jw::endObject();
    } else {
        jw::null();
    }
    jw::key("sectors");
    jw::beginArray();
    // Goes up to listed, not walked: a track of 12 walked records that joins another at step 5
    // writes records 0 to 4, and joins points to where the others are found.
    for (int i = 0; i < t.listed; ++i) {
        const SectorEntry& s = t.sectors[i];
        jw::beginObject();
        jw::field("offset", s.pos);
        jw::field("c", s.c);
        jw::field("h", s.h);
        jw::field("r", s.r);
        jw::field("n", s.n);
        jw::field("count", s.count);
        jw::field("density", s.density);
        jw::field("deleted", s.deleted);
        jw::field("status", s.status);
        jw::field("dataSize", s.dataSize);
        // The names come on top of the raw bytes above and are null for a byte that has none.
        jw::fieldOrNull("densityName", densityName(s.density));
        jw::fieldOrNull("deletedName", deletedName(s.deleted));
        jw::fieldOrNull("statusName", statusName(s.status));
        jw::endObject();
    }
    jw::endArray();
    jw::endObject();
}

void diskEnd(const DiskEntry&, bool tracks) {
    if (tracks) {
        jw::endArray();
    }
    jw::endObject();
}

void anomaliesStart() {
    jw::endArray();  // the disks
    jw::key("anomalies");
    jw::beginArray();
}

// A negative disk or firstTrack means that the anomaly is tied to none, and the keys that depend
// on it become null.
void anomaly(const Anomaly& a) {
    jw::beginObject();
    jw::fieldString("kind", a.kind);
    jw::fieldOrNull("disk", a.disk >= 0, a.disk);
    // A lastDisk below disk counts as not set: disk 3 with lastDisk -1 gives 3, a range of one
    // disk.
    jw::fieldOrNull("lastDisk", a.disk >= 0, std::max(a.disk, a.lastDisk));
    jw::fieldOrNull("track", a.firstTrack >= 0, a.firstTrack);
    jw::key("tracks");
    if (a.firstTrack >= 0) {
        jw::beginArray();
        // The range is written out number by number: tracks 4 to 6 become [4, 5, 6], while the key
        // "track" holds just the 4.
        for (int t = a.firstTrack; t <= a.lastTrack; ++t) {
            jw::number(t);
        }
        jw::endArray();
    } else {
        jw::null();
    }
    jw::fieldString("text", a.text);
    jw::endObject();
}

void anomaliesEnd(int) {
    jw::endArray();
}

// The reads and the identifications come before the files; the passes are run once for
// them, kept (a few hundred at most), and run again on the same plan of lookups for the
// files, which are written as they come (kept, tens of thousands of them could take more
// memory than the whole run).
std::vector<ReadEntry> reads;
std::vector<Identification> identifications;

void keepRead(const ReadEntry& x) {
    reads.push_back(x);
}

void keepIdentification(const Identification& x) {
    identifications.push_back(x);
}

// A PlanListener has a function for each kind of entry; these three fill the places of the kinds
// that a run does not want.
void ignoreFile(const FileEntry&) {}
void ignoreRead(const ReadEntry&) {}
void ignoreIdentification(const Identification&) {}

// How many files of pass 2 each disk has, counted by writeFile and read by plan for the layout
// notes.
std::vector<int> pass2Files;  // by disk

// Called by makePlan during the second run, with the files array open. Writes the keys common to
// all files first, then those of a music file or of a fixed one, told apart by "kind".
void writeFile(const FileEntry& f) {
    jw::beginObject();
    jw::fieldString("name", f.name);
    jw::field("pass", f.pass);
    jw::field("disk", f.disk);
    jw::field("bufferOffset", f.dataStart);
    jw::field("length", f.length);
    jw::fieldBool("stale", f.stale);
    jw::key("parts");
    jw::beginArray();
    for (const Span& s : f.parts) {
        jw::beginObject();
        // Padding has no origin, so its source is written here and originFields is left out.
        if (s.padding) {
            jw::fieldString("source", "padding");
        } else {
            originFields(s.origin);
        }
        jw::field("offset", s.offset);
        jw::field("length", s.length);
        jw::endObject();
    }
    jw::endArray();
    digestFields(digestsOf(f.data, static_cast<std::size_t>(f.length)));
    // The comparison adds 1 for a file of pass 2 and 0 for another.
    pass2Files[static_cast<std::size_t>(f.disk)] += f.pass == 2;
    if (f.music) {
        jw::fieldString("kind", f.kind == MusicKind::kWhole ? "whole" : "headed");
        jw::field("number", f.number);
        jw::field("address", f.blockStart);
    } else {
        // A file that is not music must come with f.fixed set: the keys from here on are taken
        // from it.
        const FixedFile& x = *f.fixed;
        const SectorRun& run = x.run;
        jw::fieldString("kind", "fixed");
        jw::key("start");
        jw::beginObject();
        jw::field("track", run.track);
        jw::field("c", run.c);
        jw::field("h", run.h);
        jw::field("r", run.r);
        jw::field("n", run.n);
        jw::endObject();
        jw::key("sectorRange");
        jw::beginArray();
        jw::number(run.firstSector);
        jw::number(run.lastSector);
        jw::endArray();
        jw::field("skip", x.skip);
        // requested is the length that the planned run asks for; got and landed tell what became
        // of the read.
        jw::field("requested", run.length);
        jw::field("got", f.readGot);
        jw::field("landed", f.readLanded);
    }
    jw::endObject();
}

constexpr PlanListener kKeepPlan = {keepRead, keepIdentification, ignoreFile};
constexpr PlanListener kFilesPlan = {ignoreRead, ignoreIdentification, writeFile};

// Runs makePlan twice: first to collect the reads and identifications, which are then written, and
// again to write the files as they are found.
void plan(const ImageListing&, PlanTotals& totals) {
    reads.clear();
    identifications.clear();
    makePlan(kKeepPlan, totals);
    jw::key("plan");
    jw::beginObject();
    jw::key("reads");
    jw::beginArray();
    for (const ReadEntry& x : reads) {
        jw::beginObject();
        jw::field("pass", x.pass);
        jw::field("disk", x.disk);
        jw::fieldString("read", readKey(x.what));
        jw::field("bufferOffset", x.offset);
        jw::field("requested", x.requested);
        jw::field("got", x.got);
        jw::field("landed", x.landed);
        jw::endObject();
    }
    jw::endArray();
    jw::key("identification");
    jw::beginArray();
    for (const Identification& x : identifications) {
        jw::beginObject();
        jw::field("disk", x.disk);
        jw::field("got", x.got);
        jw::field("idByte", x.idByte);
        jw::key("idByteSource");
        jw::beginObject();
        originFields(x.idByteOrigin);
        jw::endObject();
        jw::fieldBool("recognised", x.recognised);
        jw::endObject();
    }
    jw::endArray();
    jw::key("files");
    jw::beginArray();
    // One counter for each disk, back at 0 for this image. writeFile indexes them directly, so
    // they must be in place before the second run.
    pass2Files.assign(listing->disks.size(), 0);
    makePlan(kFilesPlan, totals, true);
    jw::endArray();
    jw::key("layoutNotes");
    jw::beginArray();
    for (const DiskEntry& d : listing->disks) {
        const DiskFacts& f = listing->facts[static_cast<std::size_t>(d.index)];
        // Comes after the files because the note's text depends on whether pass 2 found a file on
        // the disk, which is known only once the second run is over.
        if (!f.trelkLayout) {
            jw::beginObject();
            jw::field("disk", d.index);
            jw::fieldString("text",
                            layoutNote(f, pass2Files[static_cast<std::size_t>(d.index)] > 0));
            jw::endObject();
        }
    }
    jw::endArray();
    jw::endObject();
    // Drops the entries as soon as they are written; the vectors keep their room for the next
    // image.
    reads.clear();
    identifications.clear();
}

// A scope of 0 or more narrows the summary to that disk: with scope 2 and disks 0, 2 and 5
// recognised, it gives disk 2, a disk count of 1, recognisedDisks [2] and the scope's own file
// counts. Below 0, disk is null and the totals are the image's.
void imageEnd(const ImageListing& r, const PlanTotals& totals, int anomalies) {
    bool scoped = totals.scope >= 0;
    jw::key("summary");
    jw::beginObject();
    jw::fieldOrNull("disk", scoped, totals.scope);
    jw::field("disks", scoped ? 1 : r.diskCount);
    jw::key("recognisedDisks");
    jw::beginArray();
    for (int d : totals.recognised) {
        if (!scoped || d == totals.scope) {
            jw::number(d);
        }
    }
    jw::endArray();
    jw::field("files", scoped ? totals.scopeFiles : totals.files);
    jw::field("musicFiles", scoped ? totals.scopeMusic : totals.music);
    jw::field("staleFiles", scoped ? totals.scopeStale : totals.stale);
    jw::field("anomalies", anomalies);
    jw::endObject();
    // Closes the image's object, open since imageStart.
    jw::endObject();
}

}  // namespace

const ShowWriter kJsonWriter = {imageStart, diskStart,    track, diskEnd, anomaliesStart,
                                anomaly,    anomaliesEnd, plan,  imageEnd};

// Must come before anything else is written: it resets jw, which drops what its buffer still
// holds. The root object and the images array stay open until jsonEnd.
void jsonBegin() {
    jw::reset();
    jw::beginObject();
    jw::fieldString("program", "trelk-show");
    jw::field("format", 3);
    jw::key("images");
    jw::beginArray();
}

// error is an errno value, which the caller must take before another call can change it.
void jsonFailure(const std::string& path, int error) {
    jsonError(path, std::strerror(error));
}

// A complete entry in the place of an image: it has the path and an "error" key, but no verdict or
// disks.
void jsonError(const std::string& path, const std::string& error) {
    jw::beginObject();
    pathFields(path);
    jw::fieldString("error", error);
    jw::endObject();
}

// Needs an object open around it, since it begins with a key, and leaves the gzipContent object
// open for jsonContentEnd. Listing the content goes through imageStart again, which replaces
// listing and imageDigests, so diskStart, track and plan can no longer be called for the outer
// image afterwards.
void jsonContentStart(const GzipContent& content, bool listed) {
    jw::key("gzipContent");
    jw::beginObject();
    jw::field("size", content.size);
    jw::field("limit", image_source::kMaxStreamBytes);
    jw::fieldBool("whole", content.whole);
    jw::fieldOrNull("note", content.note.empty() ? nullptr : content.note.c_str());
    // When listed is true the key is left without its value: the next thing written must be the
    // content's image or an error entry, as jw puts no comma after a key.
    jw::key("image");
    if (!listed) {
        jw::null();
    }
}

// The flag changes nothing: whether the image was listed or null, its value is complete by now and
// one object is left to close.
void jsonContentEnd(bool) {
    jw::endObject();
}

void jsonEnd() {
    jw::endArray();
    jw::endObject();
    // jw keeps text in a buffer of its own, so it must be emptied before the newline goes straight
    // to outBytes, or the newline would land ahead of the document's last part.
    jw::flush();
    outBytes("\n", 1);
}

}  // namespace show
