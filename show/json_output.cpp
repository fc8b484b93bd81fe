#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "show/media.h"
#include "show/output.h"
#include "tool/first_disk.h"

namespace show {

namespace {

using json = nlohmann::ordered_json;

json document = {{"program", "trelk-show"}, {"format", 1}, {"images", json::array()}};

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
    return "?";
}

json originJson(const Origin& o) {
    if (o.pass == 0) {
        return {{"source", "zero"}};
    }
    return {{"source", "read"}, {"pass", o.pass}, {"disk", o.disk}, {"read", readKey(o.what)}};
}

std::string hexBytes(const std::string& bytes) {
    std::string out;
    for (unsigned char b : bytes) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

json trackJson(const TrackEntry& t) {
    json sectors = json::array();
    for (const SectorEntry& s : t.sectors) {
        sectors.push_back({{"offset", s.pos},
                           {"c", s.c},
                           {"h", s.h},
                           {"r", s.r},
                           {"n", s.n},
                           {"count", s.count},
                           {"density", s.density},
                           {"deleted", s.deleted},
                           {"status", s.status},
                           {"dataSize", s.dataSize}});
    }
    return {{"index", t.index},
            {"offset", t.offset},
            {"refused", t.refused},
            {"capped", t.capped},
            {"sectors", sectors}};
}

json diskJson(const DiskEntry& d, bool tracks) {
    const char* media = mediaTypeName(d.mediaType);
    json j = {{"index", d.index},
              {"offset", d.offset},
              {"size", d.size},
              {"name", d.name},
              {"nameBytes", hexBytes(d.nameBytes)},
              {"writeProtected", d.writeProtect == kWriteProtected},
              {"writeProtectByte", d.writeProtect},
              {"mediaType", media != nullptr ? json(media) : json(nullptr)},
              {"mediaTypeByte", d.mediaType},
              {"tracksPresent", d.tracksPresent},
              {"sameAs", d.sameAs >= 0 ? json(d.sameAs) : json(nullptr)}};
    if (tracks) {
        json list = json::array();
        for (const TrackEntry& t : d.tracks) {
            list.push_back(trackJson(t));
        }
        j["tracks"] = list;
    }
    return j;
}

json fileJson(const FileEntry& f) {
    json parts = json::array();
    for (const Span& s : f.parts) {
        json p = s.padding ? json{{"source", "padding"}} : originJson(s.origin);
        p["offset"] = s.offset;
        p["length"] = s.length;
        parts.push_back(p);
    }
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016" PRIx64, f.digest);
    json j = {
        {"name", f.name},     {"pass", f.pass},   {"disk", f.disk}, {"bufferOffset", f.dataStart},
        {"length", f.length}, {"stale", f.stale}, {"parts", parts}, {"fnv1a64", digest}};
    if (f.music) {
        j["kind"] = f.kind == MusicKind::kWhole ? "whole" : "headed";
        j["number"] = f.number;
        j["address"] = f.blockStart;
    } else {
        const FixedFile& x = *f.fixed;
        j["kind"] = "fixed";
        const SectorRun& run = x.run;
        j["start"] = {{"track", run.track}, {"c", run.c}, {"h", run.h}, {"r", run.r}, {"n", run.n}};
        j["sectorRange"] = {run.firstSector, run.lastSector};
        j["skip"] = x.skip;
        j["requested"] = run.length;
        j["got"] = f.readGot;
        j["landed"] = f.readLanded;
    }
    return j;
}

json planJson(const ImageReport& r) {
    json reads = json::array(), ids = json::array(), files = json::array();
    for (const ReadEntry& x : r.reads) {
        reads.push_back({{"pass", x.pass},
                         {"disk", x.disk},
                         {"read", readKey(x.what)},
                         {"bufferOffset", x.offset},
                         {"requested", x.requested},
                         {"got", x.got},
                         {"landed", x.landed}});
    }
    for (const Identification& x : r.identifications) {
        ids.push_back({{"disk", x.disk},
                       {"got", x.got},
                       {"idByte", x.idByte},
                       {"idByteSource", originJson(x.idByteOrigin)},
                       {"recognised", x.recognised}});
    }
    for (const FileEntry& f : r.files) {
        files.push_back(fileJson(f));
    }
    return {{"reads", reads}, {"identification", ids}, {"files", files}};
}

}  // namespace

void addJsonImage(const ImageReport& r, bool tracks) {
    json disks = json::array(), anomalies = json::array();
    for (const DiskEntry& d : r.disks) {
        disks.push_back(diskJson(d, tracks));
    }
    for (const Anomaly& a : r.anomalies) {
        anomalies.push_back({{"kind", a.kind},
                             {"disk", a.disk >= 0 ? json(a.disk) : json(nullptr)},
                             {"track", a.track >= 0 ? json(a.track) : json(nullptr)},
                             {"text", a.text}});
    }
    int music = 0, stale = 0;
    json recognised = json::array();
    for (const FileEntry& f : r.files) {
        music += f.music;
        stale += f.stale;
    }
    for (const Identification& x : r.identifications) {
        if (x.recognised) {
            recognised.push_back(x.disk);
        }
    }
    json summary = {{"disks", r.diskCount},    {"recognisedDisks", recognised},
                    {"files", r.files.size()}, {"musicFiles", music},
                    {"staleFiles", stale},     {"anomalies", r.anomalies.size()}};
    document["images"].push_back({{"path", r.path},
                                  {"fileSize", r.fileSize},
                                  {"diskCount", r.diskCount},
                                  {"disks", disks},
                                  {"anomalies", anomalies},
                                  {"plan", planJson(r)},
                                  {"summary", summary}});
}

void addJsonFailure(const std::string& path, int error) {
    document["images"].push_back({{"path", path}, {"error", std::strerror(error)}});
}

void printJson() {
    // Names are escaped text already; any other byte is replaced rather than refused.
    std::string text = document.dump(2, ' ', false, json::error_handler_t::replace);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

}  // namespace show
