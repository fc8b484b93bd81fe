#include "tool/first_disk.h"

#include "tool/console.h"
#include "tool/output_file.h"
#include "tool/tool_state.h"

namespace {

// "ディスク1を認識しました." in Shift_JIS
constexpr char kRecognisedMessage[] =
    "\x83\x66\x83\x42\x83\x58\x83\x4e"
    "1"
    "\x82\xf0\x94\x46\x8e\xaf\x82\xb5\x82\xdc\x82\xb5\x82\xbd"
    ".\n";

constexpr int kIdByte = 15;
constexpr std::uint8_t kFirstDiskMark = '1';

}  // namespace

void extractFile(const char* name, int track, int c, int h, int r, int n, int skip, int length) {
    // A short read is not checked: the rest of the file is what diskBuffer held.
    theImage.readSectors(track, c, h, r, n, diskBuffer, skip + length);
    say("cutting ... %s\n", name);
    writeOutputFile(name, diskBuffer + skip, static_cast<std::size_t>(length));
}

void recognizeDisk(int disk) {
    theImage.selectDisk(disk);
    theImage.setSectorRange(1, 16);
    // A missing identification sector leaves the byte tested below as it was.
    theImage.readSector(0, 0, 0, 17, 1, diskBuffer, 256);
    if (diskBuffer[kIdByte] != kFirstDiskMark) {
        return;
    }
    say("%s", kRecognisedMessage);
    extractFile("DEMO.SYS", 3, 1, 1, 9, 1, 6, 2610);
    theImage.setSectorRange(17, 18);
    extractFile("FMDRV", 1, 0, 1, 17, 1, 0, 3840);
}
