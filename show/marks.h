// Names of a sector header's marks: the density, the deleted data mark and the status
// byte, which records the disk BIOS result of reading the sector.
#pragma once

namespace show {

// nullptr for a value of no known meaning.
inline const char* densityName(int density) {
    return density == 0x00 ? "MFM" : density == 0x40 ? "FM" : nullptr;
}

inline const char* deletedName(int deleted) {
    return deleted == 0x00 ? "normal" : deleted == 0x10 ? "deleted data" : nullptr;
}

inline const char* statusName(int status) {
    static const char* const kNames[16] = {"normal",
                                           "control mark / deleted",
                                           "DMA boundary",
                                           "end of cylinder",
                                           "equipment check",
                                           "overrun",
                                           "not ready",
                                           "not writable",
                                           "error",
                                           "time-out",
                                           "ID CRC error",
                                           "data CRC error",
                                           "no data",
                                           "bad cylinder",
                                           "no ID address mark",
                                           "no data address mark"};
    return status >= 0 && status <= 0xF0 && (status & 0x0F) == 0 ? kNames[status >> 4] : nullptr;
}

inline bool crcError(int status) {
    return status == 0xA0 || status == 0xB0;
}

inline bool missingMark(int status) {
    return status == 0xE0 || status == 0xF0;
}

// The deleted data mark, or the status a read of such a sector records.
inline bool deletedData(int deleted, int status) {
    return deleted == 0x10 || status == 0x10;
}

inline bool unknownMarks(int density, int deleted, int status) {
    return densityName(density) == nullptr || deletedName(deleted) == nullptr ||
           statusName(status) == nullptr;
}

}  // namespace show
