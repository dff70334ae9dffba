/*
 * Runs the store against real files in a temporary folder and checks what remains on disk, what is
 * logged and which thread does the syncing. SlowDisk replaces the sync step, so a test can hold a
 * write open or make it fail, and setThroughTask makes a change through the coroutine interface.
 * Most checks on the file use a second store, because the first answers from memory. Stores are
 * closed by leaving their block, which waits for the writer.
 */
#include "app/platform/file_preferences.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "app/platform/file_io.h"
#include "app/platform/log.h"
#include "app/platform/task.h"
#include "app/platform/testing/manual_executor.h"

namespace orvia {
namespace {

// Each test gets a folder of its own, removed before and after, so what a crashed run left behind
// cannot disturb the next. SetUp does not create it: the store must manage that itself.
class FilePreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("orvia-prefs-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Binary, so the bytes compare exactly; a missing file reads as empty text.
  static std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  std::filesystem::path dir_;
};

TEST_F(FilePreferencesTest, ValuesSurviveANewStoreAndNoTemporaryFileIsLeft) {
  const auto file = dir_ / "ORVIA" / "preferences.json";
  {
    FilePreferences prefs(file);
    // There is no file or folder yet: the read succeeds with no value.
    EXPECT_FALSE(prefs.get("device_id").value().has_value());
    ASSERT_TRUE(prefs.set("device_id", "vantix_1_abcdefgh").ok());
    ASSERT_TRUE(prefs.set("ultima_url", "https://app.example/x").ok());
  }
  // A new store has to read the file; the old one would answer from its own map.
  FilePreferences again(file);
  EXPECT_EQ(again.get("device_id").value(), "vantix_1_abcdefgh");
  EXPECT_EQ(again.get("ultima_url").value(), "https://app.example/x");
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(file.parent_path())) {
    (void)e;
    ++entries;
  }
  // The one entry is preferences.json; a temporary file left over would make it two.
  EXPECT_EQ(entries, 1);
}

// A file that cannot be parsed used to make every later read and write fail
// for good: no device id on any run, the last page never stored again.
TEST_F(FilePreferencesTest, AnUnreadableFileIsSetAsideAndTheStoreStartsAgain) {
  // The truncated, empty and non-text cases fail in the parser; the list, number and null parse
  // well but are not objects. The values are std::string so that the last one can hold a NUL, with
  // its length of 4 given.
  const std::pair<const char*, std::string> cases[] = {
      {"truncated", "{\"device_id\": \"vantix_"},
      {"empty", ""},
      {"list", "[\"a\"]"},
      {"number", "42"},
      {"null", "null"},
      {"not text", std::string("\xff\xfe\x00{", 4)},
  };
  for (const auto& [name, text] : cases) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    const auto file = dir_ / "preferences.json";
    std::ofstream(file, std::ios::binary) << text;
    std::vector<std::string> log;
    // The sink writes to a vector local to this round, so it is taken away again before the round
    // ends.
    setLogSink([&log](std::string_view line) { log.emplace_back(line); });

    FilePreferences prefs(file);
    const auto first = prefs.get("device_id");
    ASSERT_TRUE(first.ok()) << name << ": " << first.error();
    EXPECT_FALSE(first.value().has_value()) << name;
    ASSERT_TRUE(prefs.set("ultima_url", "https://x").ok()) << name;
    // set() has waited for the disk, so a second store can read the file while the first is still
    // open.
    EXPECT_EQ(FilePreferences(file).get("ultima_url").value(), "https://x") << name;
    setLogSink(nullptr);

    std::vector<std::filesystem::path> asides;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      if (e.path().filename().string().starts_with("preferences.json.corrupt-")) asides.push_back(e.path());
    ASSERT_EQ(asides.size(), 1u) << name;
    EXPECT_EQ(readFile(asides[0]), text) << name << ": kept as it was";
    // One line although the store was used twice: after the first load the values are in memory
    // and the file is not parsed again.
    ASSERT_EQ(log.size(), 1u) << name;
    EXPECT_NE(log[0].find(asides[0].filename().string()), std::string::npos) << log[0];
  }
}

// Both files are normally set aside within the same second, so their names would clash without the
// numbered suffix.
TEST_F(FilePreferencesTest, ASecondCorruptFileDoesNotReplaceTheFirstSetAside) {
  std::filesystem::create_directories(dir_);
  const auto file = dir_ / "preferences.json";
  for (const char* text : {"{broken", "[also broken"}) {
    std::ofstream(file, std::ios::binary) << text;
    // A temporary store for each file, since a store reads its file only once.
    ASSERT_TRUE(FilePreferences(file).get("device_id").ok());
  }
  std::set<std::string> kept;
  for (const auto& e : std::filesystem::directory_iterator(dir_))
    if (e.path().filename().string().starts_with("preferences.json.corrupt-")) kept.insert(readFile(e.path()));
  // Compared by content, because the names depend on the clock.
  EXPECT_EQ(kept, (std::set<std::string>{"{broken", "[also broken"}));
}

TEST_F(FilePreferencesTest, AFileThatCannotBeOpenedIsAFailureAndStaysWhereItIs) {
  const auto file = dir_ / "preferences.json";
  // A folder in the file's place cannot be read as a file, whatever the user's rights, so this
  // also works for root, whom permission bits would not stop.
  std::filesystem::create_directories(file);
  FilePreferences prefs(file);
  EXPECT_FALSE(prefs.get("device_id").ok());
  // The load fails before the change is recorded, so no writer starts and nothing is renamed over
  // the folder.
  EXPECT_FALSE(prefs.set("device_id", "x").ok());
  EXPECT_TRUE(std::filesystem::is_directory(file));
}

TEST_F(FilePreferencesTest, TemporaryFilesACrashLeftBehindAreRemoved) {
  std::filesystem::create_directories(dir_);
  const auto file = dir_ / "preferences.json";
  const auto stale = dir_ / "preferences.json.Ab12Cd";
  // Just written, so it is younger than the one-minute limit.
  const auto inUse = dir_ / "preferences.json.Xy34Zw";  // another instance writing now
  // Old and with a fitting suffix, but it belongs to another file name and must stay.
  const auto other = dir_ / "notes.json.Ab12Cd";
  for (const auto& p : {stale, inUse, other}) std::ofstream(p) << "{";
  // Ten minutes is well past the limit of one, so the age test does not hang on timing.
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(10);
  std::filesystem::last_write_time(stale, old);
  std::filesystem::last_write_time(other, old);
  FilePreferences prefs(file);
  // The removal is part of the first load, not of the constructor.
  ASSERT_TRUE(prefs.get("device_id").ok());
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(inUse));
  EXPECT_TRUE(std::filesystem::exists(other));
}

// A disk that takes its time: each sync waits until the test opens the
// gate, and tells which thread it ran on and whether it was a file (a
// write) or the folder after it.
class SlowDisk {
 public:
  // The function returned holds a pointer to this object, so the disk must outlive every store
  // that uses it. In the tests it is declared first and therefore destroyed last.
  FilePreferences::SyncFile sync() {
    return [this](int fd) {
      struct stat st {};
      ::fstat(fd, &st);
      std::unique_lock lock(mutex_);
      threads_.insert(std::this_thread::get_id());
      // A successful write syncs twice, the file and then its folder; counting only regular files
      // makes that one write.
      if (S_ISREG(st.st_mode)) ++writes_;
      // Only a guard against a hang: a store that waits for its disk is
      // let through once, and found out.
      if (!opened_.wait_for(lock, std::chrono::seconds(5), [this] { return open_; })) timedOut_ = open_ = true;
      // The comma sets errno before -1 is returned, just as a failed fsync would. With no error
      // set the real sync runs.
      return failWith_ != 0 ? (errno = failWith_, -1) : syncFile(fd);
    };
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    // Wakes every waiting sync; the gate then stays open for later ones.
    opened_.notify_all();
  }
  void failWith(int error) {
    // The getters and setters lock because syncs run on the store's writer thread while the test
    // calls these from its own.
    std::lock_guard lock(mutex_);
    failWith_ = error;
  }
  int writes() {
    std::lock_guard lock(mutex_);
    return writes_;
  }
  bool timedOut() {
    std::lock_guard lock(mutex_);
    return timedOut_;
  }
  std::set<std::thread::id> threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
  // Set when a sync gave up waiting; the test reads it to learn that the store had blocked on the
  // disk.
  bool timedOut_ = false;
  int failWith_ = 0;
  int writes_ = 0;
  std::set<std::thread::id> threads_;
};

// What the UI does with the store: a change through the task it awaits.
Status setThroughTask(FilePreferences& prefs, std::string key, std::string value) {
  // Its own executor for each call, run by hand on the test's thread, so the change completes here
  // or not at all.
  testing::ManualExecutor executor;
  std::optional<Status> answer;
  {
    TaskScope scope(executor);
    // The lambda captures nothing and takes parameters instead: those are kept in the coroutine's
    // frame, while captures would live only as long as the lambda object. The two references point
    // to objects that outlive the scope.
    scope.spawn(
        [](FilePreferences& p, std::string k, std::string v, std::optional<Status>& out) -> Task<void> {
          auto setting = p.setString(std::move(k), std::move(v));
          out = co_await std::move(setting);
        }(prefs, std::move(key), std::move(value), answer),
        "setString");
    executor.runUntilIdle();
  }
  // An empty answer means the coroutine never got past its co_await, and it is turned into a
  // failure with a message.
  return answer.value_or(Error{"the change never completed"});
}

// Every finished page load stores the last URL; two fsyncs on the UI
// thread for each stalled the whole window on a slow disk.
TEST_F(FilePreferencesTest, AChangeIsReadAtOnceAndReachesTheDiskFromAnotherThreadInOneWrite) {
  const auto file = dir_ / "ORVIA" / "preferences.json";
  // Declared before the block, with its gate shut: the first write stays stuck in its sync while
  // the changes below come in.
  SlowDisk disk;
  {
    FilePreferences prefs(file, disk.sync());
    ASSERT_TRUE(setThroughTask(prefs, "device_id", "vantix_1_abcdefgh").ok());
    for (int i = 0; i < 10; ++i) {
      const std::string url = "https://app.example/curso/" + std::to_string(i);
      ASSERT_TRUE(setThroughTask(prefs, "ultima_url", url).ok()) << i;
      // get() answers from memory, so it must neither wait for the blocked write nor see an older
      // value.
      EXPECT_EQ(prefs.get("ultima_url").value(), url) << "read back before any write ended";
    }
    // Had any change waited for the disk, the five-second guard would have opened the gate and set
    // this.
    EXPECT_FALSE(disk.timedOut()) << "a change waited for the disk";
    // Opened before the block ends, because the destructor waits for the writer.
    disk.open();
  }
  EXPECT_FALSE(disk.threads().contains(std::this_thread::get_id())) << "synced on the caller's thread";
  EXPECT_GE(disk.writes(), 1);
  // The first write covers whatever had arrived when it took its copy, the second the rest. A
  // writer that starts late may find all eleven and need only one.
  EXPECT_LE(disk.writes(), 2) << "eleven changes during one slow write make one more write, not ten";
  FilePreferences again(file);
  EXPECT_EQ(again.get("device_id").value(), "vantix_1_abcdefgh");
  EXPECT_EQ(again.get("ultima_url").value(), "https://app.example/curso/9") << "the last change was flushed";
  const std::filesystem::directory_iterator entries(file.parent_path());
  EXPECT_EQ(std::distance(begin(entries), end(entries)), 1) << "no temporary file is left";
}

TEST_F(FilePreferencesTest, TheStoreDoesNotGoBeforeItsLastChangeIsOnDisk) {
  const auto file = dir_ / "preferences.json";
  SlowDisk disk;
  // Open from the start: here the syncs need not be slow, only counted.
  disk.open();
  // Repeated because a store that left too early would lose its change only on some runs,
  // depending on how the threads were scheduled.
  for (int run = 0; run < 20; ++run) {
    const std::string value = "https://app.example/" + std::to_string(run);
    {
      FilePreferences prefs(file, disk.sync());
      ASSERT_TRUE(setThroughTask(prefs, "ultima_url", value).ok());
    }
    // Read as soon as the block has ended, so only the wait in the destructor can have put the
    // value there.
    ASSERT_EQ(FilePreferences(file).get("ultima_url").value(), value) << run;
  }
  FilePreferences prefs(file, disk.sync());
  // Counted after the new store is made; the 20 runs above have already written.
  const int before = disk.writes();
  ASSERT_TRUE(setThroughTask(prefs, "ultima_url", "https://app.example/19").ok());
  // Nothing was changed in this store, so both counters are 0 and set() returns at once with the
  // initial success.
  EXPECT_TRUE(prefs.set("ultima_url", "https://app.example/19").ok());
  EXPECT_EQ(disk.writes(), before) << "a value the file already holds is not written again";
}

TEST_F(FilePreferencesTest, AWriteThatFailsIsToldToTheCallerOrLoggedOnItsThread) {
  const auto file = dir_ / "preferences.json";
  SlowDisk disk;
  disk.open();
  // Each sync now fails with EIO, first of all that of the temporary file, so the rename is never
  // reached.
  disk.failWith(EIO);
  std::vector<std::string> log;
  setLogSink([&log](std::string_view line) { log.emplace_back(line); });
  {
    FilePreferences prefs(file, disk.sync());
    const auto waited = prefs.set("device_id", "x");
    ASSERT_FALSE(waited.ok());
    EXPECT_NE(waited.error().find(std::strerror(EIO)), std::string::npos) << waited.error();
    // set() clears the stored failure because it returns it to its caller; otherwise it would be
    // logged later as well.
    EXPECT_TRUE(log.empty()) << "told once, to the caller that waited";
    EXPECT_TRUE(setThroughTask(prefs, "ultima_url", "https://x").ok()) << "the write comes later";
    // The new value stays readable in memory even though it cannot be saved.
    EXPECT_EQ(prefs.get("ultima_url").value(), "https://x");
  }
  // Only after the block: the destructor logs the failure of the last write, and the sink must
  // still be there to receive it.
  setLogSink(nullptr);
  // Just the failure of the setString change; the one from set() is not repeated.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("No se pudieron guardar las preferencias"), std::string::npos) << log[0];
  // The target is created only by the rename, so after failed syncs there is none.
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace orvia
