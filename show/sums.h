// The short layouts for collections: --sums, the lines a checker reads to check the files
// trelk writes, --image-sums, the same lines for the image files themselves, and
// --oneline, one line per image.
#pragma once

#include <string>

#include "show/output.h"

namespace show {

enum class SumsFormat { kSha256, kSha1, kMd5, kSfv, kHashdeep };

// sha256, sha1, md5, sfv or hashdeep; false for any other name.
bool parseSumsFormat(const char* name, SumsFormat* format);

// The format of --sums and --image-sums, and the command line that hashdeep's list names
// (argv as given, for its "##" lines).
void setSumsFormat(SumsFormat format, int argc, char** argv);

extern const ShowWriter kSumsWriter;
// False when --sums met a name that its format cannot write (said on standard error).
bool sumsWritten();
extern const ShowWriter kOnelineWriter;

// --image-sums: one line for each of `count` paths, as given. False when one could not be
// read or named in the format's lines (said on standard error).
bool writeImageSums(char** paths, int count);

}  // namespace show
