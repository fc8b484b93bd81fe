// The two ways trelk-show writes what it finds: text for a terminal, and JSON. Both are
// written as they are found; the driver hands on the same things in the same order.
#pragma once

#include <string>

#include "show/report.h"

namespace show {

struct ShowWriter {
    void (*imageStart)(const ImageListing& listing);
    // `tracks` is off with --brief; then no track comes between these two.
    void (*diskStart)(const DiskEntry& disk, bool tracks);
    void (*track)(const TrackView& track);
    void (*diskEnd)(const DiskEntry& disk, bool tracks);
    void (*anomaliesStart)();
    void (*anomaly)(const Anomaly& anomaly);
    void (*anomaliesEnd)(int count);
    // Makes the plan (as often as the layout needs) and writes it.
    void (*plan)(const ImageListing& listing, PlanTotals& totals);
    void (*imageEnd)(const ImageListing& listing, const PlanTotals& totals, int anomalies);
};

extern const ShowWriter kTextWriter;
// Text: every digest of each disk and file, not only CRC32 and SHA-1.
void textAllDigests(bool all);
extern const ShowWriter kJsonWriter;

// JSON is one document for the whole run, around the images and the failures.
void jsonBegin();
void jsonFailure(const std::string& path, int error);
void jsonError(const std::string& path, const std::string& error);
void jsonEnd();

// A gzip'd file's content, listed as an image of its own after the file (text) or inside
// its entry as "gzipContent" (JSON); `listed` says whether an image follows.
struct GzipContent;
void textContentStart(const std::string& path, const GzipContent& content, bool listed);
void jsonContentStart(const GzipContent& content, bool listed);
void jsonContentEnd(bool listed);

}  // namespace show
