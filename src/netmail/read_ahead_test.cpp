#include "netmail/read_ahead.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <optional>
#include <utility>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/test_platform.h"

namespace fs = std::filesystem;

namespace {

// Room for a Via line behind each message, as the scan asks.
constexpr std::size_t kRoom = 60;

class tReadDir {
 public:
  // The file's full name, added to the list; written unless bytes is null.
  void add(const std::string& name, const std::string* bytes) {
    const std::string full = (path_ / name).string();
    if (bytes != nullptr) {
      std::ofstream out(full, std::ios::binary);
      out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
      if (!out) throw std::runtime_error("cannot write " + full);
    }
    names.add(full);
  }
  void addDirectory(const std::string& name) {
    fs::create_directory(path_ / name);
    names.add((path_ / name).string());
  }

  platform::tNameList names;

 private:
  platform::testing::tScratchDirectory scratch_{"read_ahead_test."};
  const fs::path& path_ = scratch_.path();
};

// A message of size bytes whose every byte tells it apart from the others;
// a NUL ends its text at textEnd when that is inside it.
std::string messageBytes(std::size_t number, std::size_t size, std::size_t textEnd) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('A' + (number * 7 + i) % 26);
  if (textEnd < size) bytes[textEnd] = '\0';
  return bytes;
}

struct tExpected {
  tMessageOutcome outcome;
  std::string bytes;  // the message's, when counted
  std::size_t textEnd = 0;
  std::int64_t modified = 0;
};

// What reading each file by itself gives.
std::vector<tExpected> readEachAlone(const platform::tNameList& names) {
  std::vector<tExpected> expected;
  bool leaveAccessTime = true;
  tByteBuffer buffer;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const tMessageRead read = readMessageFile(names.name(i), kRoom, buffer, leaveAccessTime);
    tExpected each{read.outcome, {}, read.message.textEnd, read.modifiedNanoseconds};
    if (read.outcome == tMessageOutcome::counted) each.bytes.assign(read.message.bytes, read.message.size);
    expected.push_back(each);
  }
  return expected;
}

void expectSame(const tExpected& expected, const tMessageRead& read, std::size_t index) {
  SCOPED_TRACE("file " + std::to_string(index));
  ASSERT_EQ(expected.outcome, read.outcome);
  if (read.outcome != tMessageOutcome::counted) return;
  ASSERT_EQ(expected.bytes.size(), read.message.size);
  EXPECT_EQ(expected.bytes, std::string(read.message.bytes, read.message.size));
  EXPECT_EQ(expected.textEnd, read.message.textEnd);
  EXPECT_EQ(expected.modified, read.modifiedNanoseconds);
}

class ReadAheadModes : public ::testing::TestWithParam<tReadAhead::tMode> {};

TEST_P(ReadAheadModes, GiveEveryFileInListOrderAsReadingItAloneDoes) {
  tReadDir dir;
  std::size_t number = 0;
  // More files than wait at a time, among them every kind of read: many
  // small messages, ones without a NUL, runs of large ones that fill the
  // bytes allowed to wait, ones too large to wait, and files that are no
  // message or cannot be opened.
  for (std::size_t i = 0; i < 300; ++i) {
    std::size_t size = 190 + (i * 37) % 3000;
    if (i % 50 == 7) size = 900'000;
    if (i >= 120 && i < 130) size = 1'000'000;
    if (i % 100 == 33) size = 3u << 20;
    const std::string bytes = messageBytes(number++, size, i % 9 == 4 ? size : 190 + (i * 13) % (size - 189));
    dir.add(std::to_string(i) + ".msg", &bytes);
    if (i % 40 == 11) {
      const std::string shortFile = messageBytes(number++, 100, 100);
      dir.add(std::to_string(i) + "s.msg", &shortFile);
    }
    if (i % 60 == 13) dir.add(std::to_string(i) + "missing.msg", nullptr);
    if (i % 70 == 17) dir.addDirectory(std::to_string(i) + "d.msg");
  }
  const std::vector<tExpected> expected = readEachAlone(dir.names);

  // The caller keeps its last few buffers, as the merges do: a message's
  // bytes must stay as read until the caller reuses that buffer.
  constexpr std::size_t kept = 4;
  // Before the buffers that trade memory with its blocks: it outlives them.
  tBufferPool pool;
  std::array<tByteBuffer, kept> buffers;
  std::array<tMessageRead, kept> held{};
  tReadAhead reads(dir.names, kRoom, pool, GetParam());
  for (std::size_t i = 0; i < dir.names.size(); ++i) {
    tMessageRead read = reads.next(buffers[i % kept]);
    expectSame(expected[i], read, i);
    // The room behind the bytes is the caller's to write.
    if (read.outcome == tMessageOutcome::counted) read.message.bytes[read.message.size + kRoom - 1] = '\0';
    held[i % kept] = std::move(read);
    for (std::size_t age = 1; age < kept && age <= i; ++age) {
      expectSame(expected[i - age], held[(i - age) % kept], i - age);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ReadAhead, ReadAheadModes,
                         ::testing::Values(tReadAhead::tMode::ahead, tReadAhead::tMode::whenAsked),
                         [](const ::testing::TestParamInfo<tReadAhead::tMode>& info) {
                           return info.param == tReadAhead::tMode::ahead ? "OnAThread" : "WhenAsked";
                         });

TEST(ReadAhead, StopsWhenTheScanEndsEarly) {
  tReadDir dir;
  for (std::size_t i = 0; i < 500; ++i) {
    const std::string bytes = messageBytes(i, 400, 300);
    dir.add(std::to_string(i) + ".msg", &bytes);
  }
  const std::vector<tExpected> expected = readEachAlone(dir.names);
  // Left after none, one and a few files: the reader may be at any point
  // of the list, or waiting for room.
  for (std::size_t taken : {0u, 1u, 3u, 100u}) {
    tBufferPool pool;
    tByteBuffer buffer;
    tReadAhead reads(dir.names, kRoom, pool);
    for (std::size_t i = 0; i < taken; ++i) expectSame(expected[i], reads.next(buffer), i);
  }
}

// The reader and the scan trade buffers through the pool: however the
// two meet, the memory allocated is a few blocks per buffer of the ring and
// of the caller, not one per message, also where a waiting buffer gives up
// its memory after each message larger than it keeps.
TEST(ReadAhead, AllocatesNoMemoryPerMessage) {
  tReadDir dir;
  constexpr std::size_t count = 3000;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t size = i % 2 == 0 ? 190 + (i * 37) % 3000 : 20'000 + (i * 7919) % 80'000;
    const std::string bytes = messageBytes(i, size, 300);
    dir.add(std::to_string(i) + ".msg", &bytes);
  }
  for (tReadAhead::tMode mode : {tReadAhead::tMode::ahead, tReadAhead::tMode::whenAsked}) {
    tBufferPool pool;
    std::array<tByteBuffer, 4> buffers;
    for (tByteBuffer& buffer : buffers) buffer.drawFrom(pool);
    {
      tReadAhead reads(dir.names, kRoom, pool, mode);
      for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(reads.next(buffers[i % buffers.size()]).outcome, tMessageOutcome::counted);
      }
    }
    // A few blocks per buffer, of the dozen size classes the messages
    // fall into; with each large message's memory freed after it, half
    // of the 3000 messages would allocate.
    EXPECT_LE(pool.allocations(), 4 * (64u + buffers.size())) << pool.allocations();
  }
}

// On one processor the reader would only take turns with the scan; with
// two it runs beside it.
TEST(ReadAhead, ReadsOnAThreadOnlyWhereASecondProcessorIsUsable) {
  tReadDir dir;
  const std::string bytes = messageBytes(1, 400, 300);
  dir.add("1.msg", &bytes);
  for (std::size_t processors : {1u, 2u}) {
    bool threaded = false;
    if (!platform::testing::runPinned(processors, [&] {
          tBufferPool pool;
          tReadAhead reads(dir.names, kRoom, pool);
          threaded = reads.readsAhead();
        })) {
      GTEST_SKIP() << "this system does not hold a thread to " << processors << " processors";
    }
    EXPECT_EQ(threaded, processors > 1) << processors << " processors";
  }
}

// Files kept open for the scan leave it room for its own: the log, the
// record, a message it opens by name. With room for 24 more files, the ring
// keeps 8 at most, so that besides the one handed over and one the reader
// may be reading, 14 stay free; a reader that kept what it could would
// have taken at least the 16 of its first batch.
TEST(ReadAhead, KeepsFilesOpenOnlyWhileTheScanHasRoomForItsOwn) {
  tReadDir dir;
  for (std::size_t i = 0; i < 100; ++i) {
    const std::string bytes = messageBytes(i, 400, 300);
    dir.add(std::to_string(i) + ".msg", &bytes);
  }
  platform::testing::tChildSetup setup;
  setup.openFilesHeadroom = 24;
  std::optional<platform::testing::tChildResult> child = platform::testing::runInChild(setup, [&dir] {
    std::size_t left = 0;
    bool threaded = false;
    if (!platform::testing::runPinned(2, [&] {
          tBufferPool pool;
          tByteBuffer buffer;
          tReadAhead reads(dir.names, kRoom, pool, tReadAhead::tMode::ahead, true);
          threaded = reads.readsAhead();
          if (reads.next(buffer).file.isOpen()) left = platform::openFilesLeft();
        })) {
      return 2;
    }
    if (!threaded) return 2;
    std::printf("%zu", left);
    return left >= 14 ? 0 : 1;
  });
  if (!child) GTEST_SKIP() << platform::testing::whyNoChildProcess();
  if (child->status == 2) GTEST_SKIP() << "no reader thread on two processors here";
  EXPECT_EQ(child->status, 0) << "files left: " << child->output;
}

}  // namespace
