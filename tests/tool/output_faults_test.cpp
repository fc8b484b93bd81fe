// Output files whose system calls fail, made to fail by the preloaded recorder: every
// name keeps its older file or gets the whole new one, no temporary file stays, the image
// is never written, and the failure is reported after the lines printed before it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/tool/call_log.h"
#include "tests/tool/tool_fixture.h"

namespace d88test {
namespace {

// Recognised, with three music blocks: DEMO.SYS, FMDRV, MUS00, MUS01, MUS02 in this order.
Bytes fiveFileImage() {
    Disk d = labelledDisk(0);
    markFirstDisk(d);
    putAtBufferOffset(d, 0x100, wholeMusicBlock(1));
    putAtBufferOffset(d, 0x2000, wholeMusicBlock(2));
    putAtBufferOffset(d, 0x4000, wholeMusicBlock(3));
    return buildImage({d});
}

constexpr int kFailingFile = 4;  // MUS01, the fourth file opened for writing
constexpr char kFailingName[] = "MUS01";
const Bytes kOld{'o', 'l', 'd'};

// The output with `line` put after the progress line that names `name`.
std::string withLineAfter(const std::string& out, const std::string& name,
                          const std::string& line) {
    std::size_t at = out.find("cutting ... " + name);
    at = at == std::string::npos ? at : out.find('\n', at);
    return at == std::string::npos ? out + "(no line for " + name + ")"
                                   : out.substr(0, at + 1) + line + out.substr(at + 1);
}

// The image's content and where its name points, to see that nothing wrote it.
struct FileIdentity {
    Bytes bytes;
    ino_t inode = 0;
    long long mtimeNs = 0;
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity identify(const std::string& path) {
    FileIdentity id;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        id.inode = st.st_ino;
        id.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    id.bytes = readFileBytes(path);
    return id;
}

// One call that is made to fail: the nth of its kind for the failing file.
struct Injection {
    const char* kind;
    int nth;                  // 0: every call
    std::string result;       // an errno as a number, "short" or "zero"
    int file = kFailingFile;  // 0: every file
};

std::string faultList(const std::vector<Injection>& injections) {
    std::string list;
    for (const Injection& i : injections) {
        // Appended piece by piece: g++ 12 falsely warns of an overlap in a chain of +.
        if (!list.empty()) {
            list += ';';
        }
        list += i.kind;
        list += ' ';
        list += std::to_string(i.file);
        list += ' ';
        list += std::to_string(i.nth);
        list += ' ';
        list += i.result;
    }
    return list;
}

Injection failing(const char* kind, int nth, int error) {
    return {kind, nth, std::to_string(error)};
}

// Every such call of the run fails, as on a file system or kernel without it.
Injection never(const char* kind, int error) {
    return {kind, 0, std::to_string(error), 0};
}

struct FaultCase {
    const char* what;
    bool older;  // older files stand under every output name
    // The calls that fail with unnamed temporary files and without; none: no such call
    // on that path.
    std::vector<Injection> unnamed, named;
    int error;  // the errno the message gives; 0: the file is written all the same
};

std::vector<FaultCase> faultCases() {
    const Injection shortWrite = {"write", 1, "short"};
    return {
        // An immutable older file (chattr +i) refuses to be replaced.
        {"the rename over an older file fails",
         true,
         {failing("rename", 1, EPERM)},
         {failing("rename", 1, EPERM)},
         EPERM},
        // Named temporaries reach a fresh name by a rename that does not replace.
        {"naming a fresh file fails",
         false,
         {failing("linkat", 1, ENOSPC)},
         {failing("renameat2", 1, ENOSPC)},
         ENOSPC},
        // The first link finds the older file; the second is the temporary name's.
        {"the link under a temporary name fails", true, {failing("linkat", 2, EMLINK)}, {}, EMLINK},
        // As NFS reports a write-back that failed.
        {"close fails, fresh name",
         false,
         {failing("close", 1, EIO)},
         {failing("close", 1, EIO)},
         EIO},
        {"close fails, over an older file",
         true,
         {failing("close", 1, EIO)},
         {failing("close", 1, EIO)},
         EIO},
        {"write fails, fresh name",
         false,
         {failing("write", 1, ENOSPC)},
         {failing("write", 1, ENOSPC)},
         ENOSPC},
        {"write fails, over an older file",
         true,
         {failing("write", 1, ENOSPC)},
         {failing("write", 1, ENOSPC)},
         ENOSPC},
        {"a short write, then the next fails",
         true,
         {shortWrite, failing("write", 2, ENOSPC)},
         {shortWrite, failing("write", 2, ENOSPC)},
         ENOSPC},
        {"a write that writes nothing", true, {{"write", 1, "zero"}}, {{"write", 1, "zero"}}, EIO},
        {"a short write, then the rest", true, {shortWrite}, {shortWrite}, 0},
        // Renaming that refuses to replace is missing: every file is written all the same,
        // a fresh name by a link, and only what may be replaced is.
        {"no rename without replacing (EINVAL), fresh names",
         false,
         {},
         {never("renameat2", EINVAL)},
         0},
        {"no rename without replacing (EINVAL), over older files",
         true,
         {},
         {never("renameat2", EINVAL)},
         0},
        {"no renameat2 (ENOSYS), fresh names", false, {}, {never("renameat2", ENOSYS)}, 0},
        {"no renameat2 (ENOSYS), over older files", true, {}, {never("renameat2", ENOSYS)}, 0},
        {"no rename without replacing and no links, fresh names",
         false,
         {},
         {never("renameat2", EINVAL), never("linkat", EPERM)},
         0},
        {"no rename without replacing and no links, over older files",
         true,
         {},
         {never("renameat2", EINVAL), never("linkat", EPERM)},
         0},
        {"no rename without replacing, and the link fails",
         false,
         {},
         {never("renameat2", ENOSYS), failing("linkat", 1, ENOSPC), failing("rename", 1, ENOSPC)},
         ENOSPC},
    };
}

// Runs every case on both paths, the image in a folder of its own or, with `imageName`,
// in the output folder under that output name.
void runFaultTable(const char* imageName) {
    if (!kCanPreload) {
        GTEST_SKIP() << "the sanitizer runtime must be loaded before any preloaded library";
    }
    const Bytes image = fiveFileImage();
    TrelkSandbox plain;
    const RunResult fresh = plain.runOn(image);
    ASSERT_EQ(fresh.status, 0);
    ASSERT_EQ(names(fresh),
              (std::vector<std::string>{"DEMO.SYS", "FMDRV", "MUS00", "MUS01", "MUS02"}));

    for (const FaultCase& c : faultCases()) {
        for (bool noUnnamedFiles : {false, true}) {
            const std::vector<Injection>& injections = noUnnamedFiles ? c.named : c.unnamed;
            SCOPED_TRACE(std::string(c.what) +
                         (noUnnamedFiles ? ", no unnamed files" : ", unnamed files"));
            if (injections.empty()) {
                continue;
            }
            TrelkSandbox box;
            if (!noUnnamedFiles && !hasUnnamedFiles(box.work())) {
                continue;  // the other path is the system's own, and is run too
            }
            if (c.older) {
                for (const auto& [name, bytes] : fresh.files) {
                    ASSERT_TRUE(writeFile(box.work() + "/" + name, kOld));
                }
            }
            std::string imagePath =
                imageName != nullptr ? box.work() + "/" + imageName : box.image(image);
            ASSERT_TRUE(writeFile(imagePath, image));
            struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, imagePath.c_str(), past, 0), 0);
            const FileIdentity before = identify(imagePath);

            RunOptions options = recorded("", noUnnamedFiles);
            options.environment.push_back({"TRELK_FAIL", faultList(injections)});
            options.joinOutput = true;
            RunResult r = box.run({imageName != nullptr ? imageName : imagePath}, options);

            std::map<std::string, Bytes> want = fresh.files;
            std::string out = fresh.out;
            if (c.error != 0) {
                out = withLineAfter(out, kFailingName,
                                    std::string("trelk: cannot write ") + kFailingName + ": " +
                                        std::strerror(c.error) + "\n");
                if (c.older) {
                    want[kFailingName] = kOld;
                } else {
                    want.erase(kFailingName);
                }
            }
            if (imageName != nullptr) {
                out = withLineAfter(out, imageName,
                                    std::string("trelk: cannot write ") + imageName +
                                        ": it is the image being read\n");
                want[imageName] = image;
            }
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.status, c.error != 0 || imageName != nullptr ? 1 : 0);
            EXPECT_EQ(r.out, out);
            EXPECT_EQ(names(r), [&] {
                std::vector<std::string> n;
                for (const auto& [name, bytes] : want) {
                    n.push_back(name);
                }
                return n;
            }()) << "a temporary file is left, or a name is lost";
            for (const auto& [name, bytes] : want) {
                EXPECT_TRUE(r.files[name] == bytes)
                    << name << " is neither the older file nor whole";
            }
            EXPECT_TRUE(r.others.empty());
            EXPECT_TRUE(identify(imagePath) == before) << "the image was written";
        }
    }
}

TEST(OutputFaults, EachFailingCallKeepsTheOlderFileOrNoneAndLeavesNoTemporary) {
    runFaultTable(nullptr);
}

TEST(OutputFaults, TheSameWithTheImageAsAMusicFileName) {
    runFaultTable("MUS00");
}

TEST(OutputFaults, TheSameWithTheImageAsAFixedFileName) {
    runFaultTable("DEMO.SYS");
}

TEST(OutputFaults, ErrorLinesFollowTheProgressLinesBeforeThem) {
    // Standard output is a file here, so its lines wait in a buffer when the error comes.
    const Bytes image = fiveFileImage();
    TrelkSandbox plain;
    const RunResult fresh = plain.runOn(image);
    ASSERT_EQ(fresh.status, 0);
    for (const char* inTheWay : {"DEMO.SYS", "MUS01", "MUS02"}) {
        SCOPED_TRACE(inTheWay);
        TrelkSandbox box;
        ASSERT_EQ(mkdir((box.work() + "/" + inTheWay).c_str(), 0755), 0);
        RunOptions joined;
        joined.joinOutput = true;
        RunResult r = box.run({box.image(image)}, joined);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, withLineAfter(fresh.out, inTheWay,
                                       std::string("trelk: cannot write ") + inTheWay +
                                           ": Is a directory\n"));
    }
}

}  // namespace
}  // namespace d88test
