/*
 * Announces each file that a pass hands over, then writes its bytes under the name just shown.
 */
#include "tool/trelk_sink.h"

#include <cstddef>

#include "tool/console.h"
#include "tool/output_file.h"

namespace {

// "ディスク1を認識しました." in Shift_JIS
constexpr char kRecognisedMessage[] =
    "\x83\x66\x83\x42\x83\x58\x83\x4e"
    "1"
    "\x82\xf0\x94\x46\x8e\xaf\x82\xb5\x82\xdc\x82\xb5\x82\xbd"
    ".\n";

void identified(int, bool recognised) {
    if (recognised) {
        say("%s", kRecognisedMessage);
    }
}

void fixedFile(int, const FixedFile& file, const std::uint8_t* data) {
    say("cutting ... %s\n", file.name);
    writeOutputFile(file.name, data, static_cast<std::size_t>(file.length));
}

void musicFile(int, const MusicFile& music, const std::uint8_t* data) {
    // Names under five characters are padded on the left, and a blockStart of 0x1a00 prints as
    // 001a00.
    say("cutting ... %5s  adr=%06x\n", music.name, static_cast<unsigned>(music.blockStart));
    writeOutputFile(music.name, data, static_cast<std::size_t>(music.length));
}

}  // namespace

// The initialisers are positional, so their order must follow the members of CutSink.
const CutSink kTrelkSink = {nullptr, identified, fixedFile, musicFile};
