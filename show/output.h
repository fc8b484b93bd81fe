// The two ways trelk-show writes what it found: text for a terminal, and JSON.
#pragma once

#include <string>

#include "show/report.h"

namespace show {

// Text goes out image by image; `tracks` is off with --brief.
void printText(const ImageReport& report, bool tracks);

// JSON is one document for the whole run: each image is added, then printed at the end.
void addJsonImage(const ImageReport& report, bool tracks);
void addJsonFailure(const std::string& path, int error);
void printJson();

}  // namespace show
