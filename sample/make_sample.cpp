// Writes a small sample image: two disks, the first one recognised as the first disk of
// the set, with music blocks of both kinds. Everything in it is made here.
#include <cstdio>
#include <string>

#include "tests/builder/d88_builder.h"

using namespace d88test;

namespace {

void putText(Disk& disk, int track, int r, const std::string& text) {
    Sector* s = disk.sector(track, r);
    for (std::size_t i = 0; i < text.size() && i < s->data.size(); ++i) {
        s->data[i] = static_cast<std::uint8_t>(text[i]);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-sample OUTPUT.d88\n");
        return 1;
    }
    Disk first = standardDisk();
    first.name = "SAMPLE DISK 1";
    putText(first, 0, 17, "TRELK SAMPLE   1");  // byte 15 is '1'
    putText(first, 3, 9, "\x01\x02\x03\x04\x05\x06This is DEMO.SYS of the sample image.\n");
    putText(first, 1, 17, "This is FMDRV of the sample image.\n");
    putAtBufferOffset(first, 0x8000, wholeMusicBlock(1));
    putAtBufferOffset(first, 0x20000, headedMusicBlock(700, 700, 2));

    Disk second = standardDisk();
    second.name = "SAMPLE DISK 2";
    putText(second, 0, 17, "TRELK SAMPLE   2");
    putAtBufferOffset(second, 0x4000, headedMusicBlock(300, 300, 3));
    putAtBufferOffset(second, 0x50400, wholeMusicBlock(4));  // in the sectors 17 and 18 region

    if (!writeFile(argv[1], buildImage({first, second}))) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
