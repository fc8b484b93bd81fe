// How a run ends when its standard output goes away or a signal stops it.
#include <csignal>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/tool/call_log.h"
#include "tests/tool/tool_fixture.h"

namespace d88test {
namespace {

constexpr int kBlocksPerDisk = 1439;  // every 256-byte block the scan examines

// Disks on which every examined block (or every `every`th) starts a whole music block.
Bytes manyBlockImage(int disks, int every = 1) {
    Disk d = labelledDisk(0);
    for (int b = 0; b < kBlocksPerDisk; b += every) {
        putAtBufferOffset(d, b * 256, Bytes{0x12, 0x00});
    }
    return buildImage(std::vector<Disk>(static_cast<std::size_t>(disks), d));
}

Bytes oneBlockImage() {
    Disk d = labelledDisk(0);
    markFirstDisk(d);
    putAtBufferOffset(d, 0x300, wholeMusicBlock(4));
    return buildImage({d});
}

TEST(RunEndings, ClosedPipeIsLostStandardOutput) {
    const Bytes one = oneBlockImage();
    const Bytes many = manyBlockImage(1);
    struct Case {
        const char* what;
        const Bytes& image;
        long readerBytes;
    } cases[] = {
        {"one block, no reader from the start", one, 0},
        {"1,439 blocks, no reader from the start", many, 0},
        {"1,439 blocks, the reader goes after one byte", many, 1},
        {"1,439 blocks, the reader goes in the middle", many, 20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrelkSandbox plain;
        RunResult want = plain.runOn(c.image);
        ASSERT_EQ(want.status, 0);
        ASSERT_GT(want.out.size(), static_cast<std::size_t>(c.readerBytes));

        TrelkSandbox box;
        RunOptions piped;
        piped.pipeReaderBytes = c.readerBytes;
        // So small that trelk cannot put all its lines in it before the reader goes.
        piped.pipeSize = 4096;
        RunResult r = box.run({box.image(c.image)}, piped);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "trelk: cannot write standard output: Broken pipe\n");
        EXPECT_TRUE(r.out == want.out.substr(0, static_cast<std::size_t>(c.readerBytes)));
        // Every file is written all the same.
        EXPECT_EQ(names(r), names(want));
        EXPECT_TRUE(r.files == want.files);
        EXPECT_TRUE(r.others.empty());
    }
}

// The name of the file that a progress line names.
std::string lineName(const std::string& line) {
    std::string rest = line.substr(std::string("cutting ... ").size());
    return rest.substr(0, rest.find(' '));
}

// Every signal whose default ends the process and that comes from outside it.
std::vector<std::pair<int, std::string>> endingSignals() {
    std::vector<std::pair<int, std::string>> out = {
        {SIGHUP, "SIGHUP"},           {SIGINT, "SIGINT"},       {SIGQUIT, "SIGQUIT"},
        {SIGTERM, "SIGTERM"},         {SIGUSR1, "SIGUSR1"},     {SIGUSR2, "SIGUSR2"},
        {SIGALRM, "SIGALRM"},         {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},
        {SIGXCPU, "SIGXCPU"},         {SIGXFSZ, "SIGXFSZ"},     {SIGIO, "SIGIO"},
        {SIGPWR, "SIGPWR"},           {SIGSTKFLT, "SIGSTKFLT"}, {SIGRTMIN, "SIGRTMIN"},
        {SIGRTMIN + 7, "SIGRTMIN+7"}, {SIGRTMAX, "SIGRTMAX"}};
    return out;
}

// Sends each signal at random moments to trelk replacing files, with or without unnamed
// temporary files.
void stopReplacingRuns(bool noUnnamedFiles) {
    // A disk of blocks over an older file under every name: every file replaces one.
    const Bytes image = manyBlockImage(1, 3);
    TrelkSandbox plain;
    const RunResult fresh = plain.runOn(image);
    ASSERT_EQ(fresh.status, 0);
    ASSERT_EQ(fresh.files.size(), static_cast<std::size_t>(kBlocksPerDisk / 3 + 1));
    const Bytes old{'o', 'l', 'd'};
    std::random_device device;
    const unsigned seed = device();
    std::mt19937 random(seed);
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    // Sent once this much of the output has come, anywhere in the run.
    std::uniform_int_distribution<long> moment(1, static_cast<long>(fresh.out.size() * 9 / 10));

    {
        for (const auto& [sig, signalName] : endingSignals()) {
            SCOPED_TRACE(signalName + (noUnnamedFiles ? ", no unnamed files" : ""));
            int stopped = 0;
            for (int attempt = 0; attempt < 10 && stopped < 3; ++attempt) {
                TrelkSandbox box;
                for (const auto& [name, bytes] : fresh.files) {
                    ASSERT_TRUE(writeFile(box.work() + "/" + name, old));
                }
                RunOptions options = noUnnamedFiles ? recorded("", true) : RunOptions{};
                options.signalNumber = sig;
                options.signalAfterBytes = moment(random);
                options.pipeSize = 4096;  // keeps trelk close behind the reader
                RunResult r = box.run({box.image(image)}, options);
                if (r.signal == 0 && r.status == 0) {
                    continue;  // it ended before the signal came
                }
                ++stopped;
                SCOPED_TRACE(testing::Message()
                             << "after " << options.signalAfterBytes << " bytes");
                EXPECT_EQ(r.signal, sig);
                EXPECT_EQ(r.err, "");
                EXPECT_TRUE(r.others.empty());
                // Nothing but the old names; each old or whole new.
                int replaced = 0;
                for (const auto& [name, bytes] : r.files) {
                    auto it = fresh.files.find(name);
                    if (it == fresh.files.end()) {
                        ADD_FAILURE() << "left behind: " << name;
                    } else if (bytes != old) {
                        EXPECT_TRUE(bytes == it->second) << name << " is neither old nor new";
                        ++replaced;
                    }
                }
                EXPECT_EQ(r.files.size(), fresh.files.size());
                // A line comes before its file is written; the file of every line but the
                // last complete one read is done.
                std::vector<std::string> lines;
                for (std::size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos;
                     at = end + 1) {
                    lines.push_back(r.out.substr(at, end - at));
                }
                ASSERT_FALSE(lines.empty());
                EXPECT_EQ(r.out.compare(0, r.out.size(), fresh.out, 0, r.out.size()), 0);
                for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
                    EXPECT_TRUE(r.files[lineName(lines[i])] == fresh.files.at(lineName(lines[i])))
                        << lines[i];
                }
                EXPECT_GE(replaced, static_cast<int>(lines.size()) - 1);
            }
            EXPECT_EQ(stopped, 3);
        }
    }
}

TEST(RunEndings, EveryEndingSignalLeavesOldOrNewFilesAndNoTemporary) {
    stopReplacingRuns(false);
}

TEST(RunEndings, WithoutUnnamedFilesEveryEndingSignalRemovesTheTemporary) {
    if (!kCanPreload) {
        GTEST_SKIP() << "the sanitizer runtime must be loaded before any preloaded library";
    }
    if (kSanitized) {
        // Half a minute there, the longest of the sanitized suite; the plain build runs it.
        GTEST_SKIP() << "too slow under the sanitizer";
    }
    stopReplacingRuns(true);
}

TEST(RunEndings, SignalAtTheWorstMomentLeavesNoTemporary) {
    if (!kCanPreload) {
        GTEST_SKIP() << "the sanitizer runtime must be loaded before any preloaded library";
    }
    const Bytes image = oneBlockImage();
    TrelkSandbox plain;
    const RunResult fresh = plain.runOn(image);
    ASSERT_EQ(fresh.status, 0);
    const Bytes old{'o', 'l', 'd'};
    // Between linking a whole file under a temporary name and renaming it, any signal but
    // SIGKILL waits, the faults' too; while data goes into a named temporary file, the
    // ending signals remove it.
    std::vector<std::pair<int, std::string>> heldSignals = endingSignals();
    heldSignals.insert(heldSignals.end(), {{SIGSEGV, "SIGSEGV"},
                                           {SIGBUS, "SIGBUS"},
                                           {SIGILL, "SIGILL"},
                                           {SIGFPE, "SIGFPE"},
                                           {SIGABRT, "SIGABRT"},
                                           {SIGTRAP, "SIGTRAP"},
                                           {SIGSYS, "SIGSYS"}});
    struct Moment {
        const char* variable;
        bool noUnnamedFiles;
        const std::vector<std::pair<int, std::string>> signals;
    } moments[] = {{"TRELK_RAISE_AFTER_LINK", false, heldSignals},
                   {"TRELK_RAISE_IN_WRITE", true, endingSignals()}};
    for (const Moment& m : moments) {
        for (const auto& [sig, signalName] : m.signals) {
            SCOPED_TRACE(std::string(m.variable) + " " + signalName);
            if (sanitizerTakes(sig)) {
                continue;
            }
            TrelkSandbox box;
            for (const auto& [name, bytes] : fresh.files) {
                ASSERT_TRUE(writeFile(box.work() + "/" + name, old));
            }
            RunOptions options = recorded("", m.noUnnamedFiles);
            options.environment.push_back({m.variable, std::to_string(sig)});
            RunResult r = box.run({box.image(image)}, options);
            EXPECT_EQ(r.signal, sig);
            EXPECT_TRUE(r.others.empty());
            std::vector<std::string> left;
            for (const auto& [name, bytes] : r.files) {
                if (fresh.files.count(name) == 0) {
                    left.push_back(name);
                } else {
                    EXPECT_TRUE(bytes == old || bytes == fresh.files.at(name)) << name;
                }
            }
            EXPECT_TRUE(left.empty()) << "left behind: " << left[0];
        }
    }
}

TEST(RunEndings, CallersMaskAndIgnoredSignalsHoldAndALateSignalWaitsForTheRename) {
    if (!kCanPreload) {
        GTEST_SKIP() << "the sanitizer runtime must be loaded before any preloaded library";
    }
    const Bytes image = oneBlockImage();
    TrelkSandbox plain;
    const RunResult fresh = plain.runOn(image);
    ASSERT_EQ(fresh.status, 0);
    ASSERT_EQ(names(fresh), (std::vector<std::string>{"DEMO.SYS", "FMDRV", "MUS00"}));
    const Bytes old{'o', 'l', 'd'};
    struct Case {
        std::string what;
        bool noUnnamedFiles;
        int blocked;        // blocked and pending from the start
        int ignored;        // ignored from the start, as under nohup
        int atPause;        // sent between the link under a temporary name and the rename
        int raisedInWrite;  // raised just before a file's data is written
        int endsBy;         // 0: the run completes
    };
    std::vector<Case> cases = {
        {"SIGTERM blocked and pending", false, SIGTERM, 0, 0, 0, 0},
        {"SIGTERM blocked and pending, no unnamed files", true, SIGTERM, 0, 0, 0, 0},
        {"SIGINT ignored, sent between link and rename", false, 0, SIGINT, SIGINT, 0, 0},
        {"SIGINT ignored, raised in a write, no unnamed files", true, 0, SIGINT, 0, SIGINT, 0},
        {"SIGINT blocked, sent between link and rename", false, SIGINT, 0, SIGINT, 0, 0},
    };
    // Any signal but SIGKILL that comes between the two calls waits for the rename, the
    // faults' too; the first file then has its new content and the others their old.
    std::vector<std::pair<int, std::string>> held = endingSignals();
    held.insert(held.end(), {{SIGSEGV, "SIGSEGV"}, {SIGABRT, "SIGABRT"}, {SIGSYS, "SIGSYS"}});
    for (const auto& [sig, signalName] : held) {
        if (sanitizerTakes(sig)) {
            continue;
        }
        cases.push_back({signalName + " between link and rename", false, 0, 0, sig, 0, sig});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrelkSandbox box;
        if (!c.noUnnamedFiles && !hasUnnamedFiles(box.work())) {
            continue;  // no link to pause after; the other path is the system's own
        }
        for (const auto& [name, bytes] : fresh.files) {
            ASSERT_TRUE(writeFile(box.work() + "/" + name, old));
        }
        RunOptions options = recorded("", c.noUnnamedFiles);
        options.blockedSignal = c.blocked;
        options.ignoredSignal = c.ignored;
        options.signalAtPause = c.atPause;
        if (c.raisedInWrite != 0) {
            options.environment.push_back(
                {"TRELK_RAISE_IN_WRITE", std::to_string(c.raisedInWrite)});
        }
        RunResult r = box.run({box.image(image)}, options);
        EXPECT_EQ(r.paused, c.atPause != 0);
        EXPECT_EQ(r.signal, c.endsBy);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.others.empty());
        EXPECT_EQ(names(r), names(fresh)) << "a temporary file is left, or a name is lost";
        if (c.endsBy == 0) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, fresh.out);
            EXPECT_TRUE(r.files == fresh.files);
        } else {
            EXPECT_TRUE(r.files["DEMO.SYS"] == fresh.files.at("DEMO.SYS")) << "not renamed";
            EXPECT_EQ(r.files["FMDRV"], old);
            EXPECT_EQ(r.files["MUS00"], old);
        }
    }
}

TEST(RunEndings, SignalIgnoredAtStartStaysIgnored) {
    const Bytes image = manyBlockImage(1);
    TrelkSandbox plain;
    RunResult want = plain.runOn(image);
    ASSERT_EQ(want.status, 0);

    TrelkSandbox box;
    RunOptions options;
    options.ignoredSignal = SIGHUP;
    options.signalNumber = SIGHUP;
    // With one page of pipe, trelk waits for this reader after its first page of lines:
    // the signal comes while it runs.
    options.pipeSize = 4096;
    options.signalAfterBytes = 1;
    RunResult r = box.run({box.image(image)}, options);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out == want.out);
    EXPECT_TRUE(r.files == want.files);
}

}  // namespace
}  // namespace d88test
