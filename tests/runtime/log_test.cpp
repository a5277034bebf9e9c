// The core's log. Runs inside the sandbox: /tmp and /usr/local/etc are
// private and empty at the start of every test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "src/base/global_apis.h"
#include "src/base/zellogwrite.h"

namespace {

// The file name joins the module name and the scanner name, with the scanner name in lower case
// and without its hyphen: "kvdcore" and "VK-A220" give kvdcore_vka220.
const std::string kTmpLog = "/tmp/kvdcore_vka220.log";
const std::string kTmpSdkLog = "/tmp/kvdcore_vka220.sdk.log";
const std::string kEtcLog = "/usr/local/etc/kvdcore_vka220.log";
const std::string kEtcSdkLog = "/usr/local/etc/kvdcore_vka220.sdk.log";

// One log line "<ctime without newline> [<tag>]<text>" with its line end
// already removed; false when the time or the brackets are malformed.
struct LogLine {
    std::string tag;
    std::string text;
};
// For "Sat Dec 19 04:36:33 2026 [Scan]main" the closing bracket is at index 30, so the tag is the
// 4 characters from index 26 and the text starts at 31.
bool parse_line(const std::string& line, LogLine* parsed) {
    constexpr size_t kTimeLength = 24;  // "Sat Dec 19 04:36:33 2026"
    // The 3 extra characters are the blank and the two brackets, the least a line with an empty
    // tag and no text can have.
    if (line.size() < kTimeLength + 3 || line.compare(kTimeLength, 2, " [") != 0)
        return false;
    const std::string time = line.substr(0, kTimeLength);
    struct tm fields {};
    const char* end = strptime(time.c_str(), "%a %b %e %H:%M:%S %Y", &fields);
    // strptime() must use up the whole 24 characters; leftover text means the time is malformed.
    if (end == nullptr || *end != '\0')
        return false;
    // The first closing bracket ends the tag, so the text itself may contain brackets.
    const size_t close = line.find(']', kTimeLength + 2);
    if (close == std::string::npos)
        return false;
    parsed->tag = line.substr(kTimeLength + 2, close - kTimeLength - 2);
    parsed->text = line.substr(close + 1);
    return true;
}
// The one line of a file ending in "\r\n", parsed.
LogLine only_line(const std::string& content) {
    LogLine parsed;
    // Finding the first line feed at the very last position proves that there is just one line. On
    // failure the check is reported and an unfinished LogLine comes back, so the caller's own
    // comparisons still run.
    const bool well_formed = content.size() >= 2 && content.substr(content.size() - 2) == "\r\n" &&
                             content.find('\n') == content.size() - 1 &&
                             parse_line(content.substr(0, content.size() - 2), &parsed);
    EXPECT_TRUE(well_formed) << content;
    return parsed;
}
// Wants at least one lower-case hexadecimal digit after "0x", the form a thread id has in the log.
bool is_thread_id_tag(const std::string& tag) {
    return tag.size() > 2 && tag.compare(0, 2, "0x") == 0 &&
           tag.find_first_not_of("0123456789abcdef", 2) == std::string::npos;
}

// A missing file gives the same empty string as an empty one. Tests that need to tell the two
// apart use exists().
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
// Opening for output also empties a file that is already there.
void create_file(const std::string& path) { std::ofstream(path, std::ios::binary).flush(); }
bool exists(const std::string& path) {
    struct stat status;
    // lstat() looks at the name itself, so a symlink counts as existing even when its target is
    // missing.
    return lstat(path.c_str(), &status) == 0;
}
// Splits at line feeds only, so the lines keep their trailing carriage return and callers have to
// expect or strip it.
std::vector<std::string> lines_of(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class CoreLog : public testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp() also keeps the test body from running, so outside the sandbox no
        // files are created in the real /tmp.
        if (std::getenv("VKT_SANDBOX") == nullptr)
            GTEST_SKIP() << "needs the private /tmp of tests/harness/sandbox.sh";
        // The names are local arrays because the setters take a pointer to writable characters,
        // which a string literal does not provide.
        char module[] = "kvdcore";
        char model[] = "VK-A220";
        zelsdk_set_module_name(module);
        zelsdk_set_scanner_name(model);
    }
    // Runs WriteLog_init and answers what it printed on stdout and stderr.
    std::pair<std::string, std::string> init_log() {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        WriteLog_init();
        std::string err = testing::internal::GetCapturedStderr();
        // The pair holds stdout first and stderr second, although stderr is fetched first.
        return {testing::internal::GetCapturedStdout(), err};
    }
};

// The log file is its own switch: it has to exist before WriteLog_init(). Logging while switched
// off must not create it, or the next init would switch the log on.
TEST_F(CoreLog, without_marker_log_is_off_and_nothing_is_written) {
    init_log();
    EXPECT_FALSE(IsLogMode());
    WriteLog("text %d", 1);
    SDKWriteLog("text %d", 2);
    WriteLog_setname("Scan");
    EXPECT_FALSE(exists(kTmpLog));
    EXPECT_FALSE(exists(kTmpSdkLog));
    EXPECT_FALSE(exists(kEtcLog));
    EXPECT_FALSE(exists(kEtcSdkLog));
}

TEST_F(CoreLog, marker_in_tmp_switches_on_and_says_so_on_stderr) {
    create_file(kTmpLog);
    const auto [out, err] = init_log();
    EXPECT_TRUE(IsLogMode());
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "log mode on:" + kTmpLog + "\r\n");
}

TEST_F(CoreLog, switch_is_decided_at_init_only) {
    init_log();
    // The marker appears after the first init, so the log stays off and the file stays empty until
    // init runs again.
    create_file(kTmpLog);
    WriteLog("before the next init");
    EXPECT_FALSE(IsLogMode());
    EXPECT_EQ(read_file(kTmpLog), "");
    init_log();
    EXPECT_TRUE(IsLogMode());
    WriteLog("after the next init");
    EXPECT_NE(read_file(kTmpLog).find("]after the next init\r\n"), std::string::npos);
}

// Both markers exist here, so the empty second file shows that lines go to one place and are not
// duplicated.
TEST_F(CoreLog, tmp_marker_is_preferred_to_usr_local_etc) {
    create_file(kTmpLog);
    create_file(kEtcLog);
    init_log();
    WriteLog("one");
    EXPECT_NE(read_file(kTmpLog).find("]one\r\n"), std::string::npos);
    EXPECT_EQ(read_file(kEtcLog), "");
}

// The SDK log follows the main log's directory, though just the main log needs a marker; its own
// file is created when it is written.
TEST_F(CoreLog, usr_local_etc_marker_holds_both_logs) {
    create_file(kEtcLog);
    const auto [out, err] = init_log();
    EXPECT_EQ(err, "log mode on:" + kEtcLog + "\r\n");
    WriteLog("main");
    SDKWriteLog("sdk");
    EXPECT_NE(read_file(kEtcLog).find("]main\r\n"), std::string::npos);
    EXPECT_NE(read_file(kEtcSdkLog).find("]sdk\r\n"), std::string::npos);
    EXPECT_FALSE(exists(kTmpLog));
    EXPECT_FALSE(exists(kTmpSdkLog));
}

TEST_F(CoreLog, line_without_thread_name_carries_the_thread_id) {
    create_file(kTmpLog);
    init_log();
    WriteLog("value %d of %s", 7, "x");
    std::ostringstream id;
    // Builds the expected tag from this thread's own id. The call runs on the same thread as
    // WriteLog(), so the two must agree.
    id << "0x" << std::hex << static_cast<unsigned long>(pthread_self());
    const LogLine line = only_line(read_file(kTmpLog));
    EXPECT_EQ(line.tag, id.str());
    EXPECT_EQ(line.text, "value 7 of x");
}

TEST_F(CoreLog, named_thread_line_carries_its_name_and_sdk_line_its_id) {
    create_file(kTmpLog);
    init_log();
    WriteLog_setname("Scan");
    WriteLog("main");
    SDKWriteLog("sdk");
    const LogLine main_line = only_line(read_file(kTmpLog));
    EXPECT_EQ(main_line.tag, "Scan");
    EXPECT_EQ(main_line.text, "main");
    const LogLine sdk_line = only_line(read_file(kTmpSdkLog));
    // A thread name applies to the main log alone: the SDK line written by the same named thread
    // still shows the id.
    EXPECT_TRUE(is_thread_id_tag(sdk_line.tag)) << sdk_line.tag;
    EXPECT_EQ(sdk_line.text, "sdk");
}

TEST_F(CoreLog, sdk_log_is_created_private_and_appended) {
    create_file(kTmpLog);
    init_log();
    SDKWriteLog("first");
    SDKWriteLog("second");
    struct stat status;
    ASSERT_EQ(stat(kTmpSdkLog.c_str(), &status), 0);
    // The mask 07777 covers the special bits as well as the nine permission bits, so the file must
    // be readable and writable by its owner and have nothing else set.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    const auto lines = lines_of(kTmpSdkLog);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("]first\r"), std::string::npos);
    EXPECT_NE(lines[1].find("]second\r"), std::string::npos);
}

TEST_F(CoreLog, text_is_cut_to_2047_characters) {
    create_file(kTmpLog);
    init_log();
    WriteLog("%s", std::string(3000, 'x').c_str());
    const std::string text = read_file(kTmpLog);
    // The first closing bracket ends the tag, so the text starts right after it. The line end is
    // added on top of the 2047 characters and is not lost in the cut.
    const size_t start = text.find("]") + 1;
    EXPECT_EQ(text.substr(start), std::string(2047, 'x') + "\r\n");
}

TEST_F(CoreLog, thread_name_is_cut_to_33_characters) {
    create_file(kTmpLog);
    init_log();
    WriteLog_setname(std::string(40, 'n').c_str());
    WriteLog("t");
    EXPECT_NE(read_file(kTmpLog).find("[" + std::string(33, 'n') + "]t\r\n"), std::string::npos);
}

TEST_F(CoreLog, removed_name_and_new_init_fall_back_to_the_thread_id) {
    create_file(kTmpLog);
    init_log();
    WriteLog_setname("IP");
    // A null name removes the entry again, so the line that follows carries the id although "IP"
    // was set just before.
    WriteLog_setname(nullptr);
    WriteLog("after removal");
    WriteLog_setname("CMP");
    init_log();  // clears the table
    WriteLog("after init");
    const auto lines = lines_of(kTmpLog);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("[0x"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("[0x"), std::string::npos) << lines[1];
}

// Threads that each name themselves and log on request, one at a time.
class NamedThreads {
public:
    explicit NamedThreads(int count) {
        // The threads keep a pointer to this object, so it has to stay at its address until the
        // destructor has joined them.
        for (int i = 0; i < count; ++i)
            threads_.emplace_back([this, i] { run(i); });
    }
    ~NamedThreads() {
        // A task that returns true ends the thread that ran it. post() gives it to all the
        // threads, so the joins below can finish.
        post([](int) { return true; });
        for (auto& thread : threads_)
            thread.join();
    }
    // Runs `step` on thread `index` and waits for it.
    void on(int index, std::function<void()> step) {
        // The task goes to every thread, but the step runs on the chosen one alone; the others
        // just report back. Returning false keeps the threads alive for the next call.
        post([index, step](int self) {
            if (self == index)
                step();
            return false;
        });
    }

private:
    // Publishes one task and blocks until the last thread has finished it. That is what makes
    // successive on() calls run strictly one after another.
    void post(std::function<bool(int)> task) {
        std::unique_lock<std::mutex> lock(mutex_);
        task_ = std::move(task);
        pending_ = static_cast<int>(threads_.size());
        // The number tells a thread that a new task is there. The task itself would not do, as it
        // stays stored after it has run.
        ++generation_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return pending_ == 0; });
    }
    void run(int self) {
        // Starts equal to generation_, so a thread that gets going only after the first post()
        // still sees 1 against 0 and does not miss that task.
        unsigned seen = 0;
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return generation_ != seen; });
            seen = generation_;
            auto task = task_;
            // The task runs without the lock, so a step that takes long does not keep the other
            // threads from finishing theirs.
            lock.unlock();
            const bool stop = task(self);
            lock.lock();
            // The last thread to finish wakes post(). Other workers may wake as well, but they go
            // back to waiting because the generation has not changed.
            if (--pending_ == 0)
                changed_.notify_all();
            if (stop)
                return;
        }
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<bool(int)> task_;
    int pending_ = 0;
    unsigned generation_ = 0;
    std::vector<std::thread> threads_;
};

TEST_F(CoreLog, four_thread_names_at_most_and_a_freed_entry_is_reused) {
    create_file(kTmpLog);
    init_log();
    {
        // Five threads stay alive together and compete for four names. T0 to T3 take them, so T4's
        // first line shows its id.
        NamedThreads threads(5);
        for (int i = 0; i < 5; ++i) {
            threads.on(i, [i] {
                const std::string name = "T" + std::to_string(i);
                WriteLog_setname(name.c_str());
                WriteLog("line of %s", name.c_str());
            });
        }
        // Frees one entry of the full table. T4 has to set its name again to get it, since the
        // earlier refusal is not made good by itself, and T1 is back to its id.
        threads.on(1, [] { WriteLog_setname(nullptr); });
        threads.on(4, [] {
            WriteLog_setname("T4");
            WriteLog("retry of T4");
        });
        threads.on(1, [] { WriteLog("T1 unnamed"); });
    }
    const auto lines = lines_of(kTmpLog);
    // Five first lines, the retry of T4 and the last line of T1 make seven.
    ASSERT_EQ(lines.size(), 7u);
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(lines[i].find("[T" + std::to_string(i) + "]line of T"), std::string::npos) << lines[i];
    EXPECT_NE(lines[4].find("[0x"), std::string::npos) << lines[4];  // table full
    EXPECT_NE(lines[5].find("[T4]retry of T4"), std::string::npos) << lines[5];
    EXPECT_NE(lines[6].find("[0x"), std::string::npos) << lines[6];
}

TEST_F(CoreLog, concurrent_writers_keep_every_line_whole) {
    create_file(kTmpLog);
    init_log();
    constexpr int kThreads = 6;
    constexpr int kLines = 50;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t] {
            const std::string name = "W" + std::to_string(t);
            WriteLog_setname(name.c_str());
            for (int i = 0; i < kLines; ++i) {
                // Each writer fills its lines with 100 copies of its own letter, so a piece of
                // another writer's line in between would show up in the comparison below.
                WriteLog("writer %d line %d %s", t, i, std::string(100, 'a' + t).c_str());
                SDKWriteLog("sdk %d", i);
            }
            WriteLog_setname(nullptr);
        });
    }
    for (auto& writer : writers)
        writer.join();
    const auto lines = lines_of(kTmpLog);
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    std::vector<int> per_writer(kThreads, 0);
    for (const auto& line : lines) {
        LogLine parsed;
        ASSERT_TRUE(line.size() > 1 && line.back() == '\r' &&
                    parse_line(line.substr(0, line.size() - 1), &parsed))
            << line;
        int writer = -1, index = -1;
        // The width 127 in the sscanf() format leaves room for the null byte. The expected 100
        // letters fit, and a longer run would still fail the comparison.
        char tail[128] = "";
        ASSERT_EQ(std::sscanf(parsed.text.c_str(), "writer %d line %d %127s", &writer, &index, tail), 3)
            << line;
        ASSERT_TRUE(writer >= 0 && writer < kThreads) << line;
        // Six writers share four names: the others log with their id.
        EXPECT_TRUE(parsed.tag == "W" + std::to_string(writer) || is_thread_id_tag(parsed.tag)) << line;
        EXPECT_EQ(std::string(tail), std::string(100, static_cast<char>('a' + writer))) << line;
        ++per_writer[writer];
    }
    // Six writers with 50 lines make 300 in total; counting per writer also catches one line lost
    // and another written twice.
    for (int count : per_writer)
        EXPECT_EQ(count, kLines);
    EXPECT_EQ(lines_of(kTmpSdkLog).size(), static_cast<size_t>(kThreads * kLines));
}

struct UntrustedMarker {
    const char* behaviour;
    std::function<void()> make;  // lays out /tmp/kvdcore_vka220.log
};

// GoogleTest finds this function by its name and argument type and prints the row's label in
// failure messages instead of its raw bytes.
void PrintTo(const UntrustedMarker& c, std::ostream* os) { *os << c.behaviour; }

// Inherits the sandbox check and the names from CoreLog, so a row differs from the other tests
// only in how the marker is laid out.
class UntrustedMarkerTable : public CoreLog, public testing::WithParamInterface<UntrustedMarker> {};

TEST_P(UntrustedMarkerTable, switches_nothing_on_and_writes_nothing) {
    // An ASSERT that fails inside make() leaves that function alone; the failure is recorded and
    // this body goes on.
    GetParam().make();
    init_log();
    EXPECT_FALSE(IsLogMode());
    WriteLog("text");
    SDKWriteLog("text");
    // Rows that create no target pass this check trivially, since a missing file reads as empty.
    // For them the switched-off mode is the check that counts.
    EXPECT_EQ(read_file("/tmp/target"), "");
    EXPECT_FALSE(exists(kTmpSdkLog));
}

// A marker must be a regular file with a single name. The FIFO row also guards against hanging,
// because opening a FIFO for writing normally waits for a reader.
const UntrustedMarker kUntrustedMarkers[] = {
    {"symlinked_marker",
     [] {
         create_file("/tmp/target");
         ASSERT_EQ(symlink("/tmp/target", kTmpLog.c_str()), 0);
     }},
    {"directory_marker", [] { ASSERT_EQ(mkdir(kTmpLog.c_str(), 0700), 0); }},
    {"fifo_marker", [] { ASSERT_EQ(mkfifo(kTmpLog.c_str(), 0600), 0); }},
    {"hard_linked_marker",
     [] {
         create_file("/tmp/target");
         // Both names now lead to the same file, which looks like an ordinary regular file; the
         // link count of 2 is what gives it away.
         ASSERT_EQ(link("/tmp/target", kTmpLog.c_str()), 0);
     }},
};

INSTANTIATE_TEST_SUITE_P(Markers, UntrustedMarkerTable, testing::ValuesIn(kUntrustedMarkers),
                         [](const testing::TestParamInfo<UntrustedMarker>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so a new row's label has to keep to them.
                             return std::string(info.param.behaviour);
                         });

TEST_F(CoreLog, symlinked_tmp_marker_falls_through_to_usr_local_etc) {
    create_file("/tmp/target");
    ASSERT_EQ(symlink("/tmp/target", kTmpLog.c_str()), 0);
    create_file(kEtcLog);
    init_log();
    WriteLog("text");
    EXPECT_EQ(read_file("/tmp/target"), "");
    EXPECT_NE(read_file(kEtcLog).find("]text\r\n"), std::string::npos);
}

TEST_F(CoreLog, marker_of_another_user_writes_nothing) {
    create_file(kTmpLog);
    // Changing the owner needs privileges that the process may lack, hence the skip instead of a
    // failure.
    if (chown(kTmpLog.c_str(), 4242, 4242) != 0)
        GTEST_SKIP() << "cannot give the marker to another user here";
    init_log();
    EXPECT_FALSE(IsLogMode());
}

TEST_F(CoreLog, marker_replaced_by_symlink_after_init_writes_nothing_through_it) {
    create_file(kTmpLog);
    init_log();
    create_file("/tmp/target");
    // The log is already switched on when the file is swapped, so the check made at init no longer
    // helps: the write itself has to refuse the symlink.
    ASSERT_EQ(unlink(kTmpLog.c_str()), 0);
    ASSERT_EQ(symlink("/tmp/target", kTmpLog.c_str()), 0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    WriteLog("text");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(read_file("/tmp/target"), "");
    // Just the start of the message is compared, since the reason after "error " depends on the
    // system.
    EXPECT_EQ(err.rfind("fopen(" + kTmpLog + ") error ", 0), 0u) << err;
}

TEST_F(CoreLog, symlinked_sdk_log_is_not_followed) {
    create_file(kTmpLog);
    init_log();
    create_file("/tmp/target");
    ASSERT_EQ(symlink("/tmp/target", kTmpSdkLog.c_str()), 0);
    testing::internal::CaptureStderr();
    SDKWriteLog("text");
    // Ends the capture; the text is dropped because this test looks at the target file alone.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_file("/tmp/target"), "");
}

TEST_F(CoreLog, removed_marker_loses_the_line_without_recreating_it) {
    create_file(kTmpLog);
    init_log();
    ASSERT_EQ(unlink(kTmpLog.c_str()), 0);
    // The capture starts after init, so the "log mode on" message cannot end up in err.
    testing::internal::CaptureStderr();
    WriteLog("lost");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(exists(kTmpLog));
    EXPECT_EQ(err.rfind("fopen(" + kTmpLog + ") error ", 0), 0u) << err;
}

}  // namespace

// Uses no fixture because CoreLog would set the scanner name. It also needs a process in which no
// earlier test has set one.
TEST(CoreLogModule, without_scanner_name_log_stays_off) {
    if (std::getenv("VKT_SANDBOX") == nullptr)
        GTEST_SKIP() << "needs the private /tmp of tests/harness/sandbox.sh";
    char module[] = "kvdcore";
    zelsdk_set_module_name(module);
    // This is the name that an empty scanner part would produce. With it and the usual marker both
    // present, a log that stays off must have been refused for the missing name and not for a
    // missing file.
    create_file("/tmp/kvdcore_.log");
    create_file(kTmpLog);
    WriteLog_init();
    EXPECT_FALSE(IsLogMode());
    WriteLog("text");
    EXPECT_EQ(read_file("/tmp/kvdcore_.log"), "");
    EXPECT_EQ(read_file(kTmpLog), "");
}

TEST(CoreLogModule, base_name_uses_the_first_module_name) {
    if (std::getenv("VKT_SANDBOX") == nullptr)
        GTEST_SKIP() << "needs the private /tmp of tests/harness/sandbox.sh";
    char module[] = "vs";
    char other[] = "kvdcore";
    char model[] = "VK-A220";
    zelsdk_set_module_name(module);
    // The first module name stays in force and this second call has no effect, so the test depends
    // on a process in which none was set before.
    zelsdk_set_module_name(other);
    zelsdk_set_scanner_name(model);
    create_file("/tmp/vs_vka220.log");
    // The marker for the second name exists too, so its staying empty shows that the name was
    // really ignored.
    create_file(kTmpLog);
    testing::internal::CaptureStderr();
    WriteLog_init();
    testing::internal::GetCapturedStderr();
    WriteLog("vs line");
    EXPECT_NE(read_file("/tmp/vs_vka220.log").find("]vs line\r\n"), std::string::npos);
    EXPECT_EQ(read_file(kTmpLog), "");
}
