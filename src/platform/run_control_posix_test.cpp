// Opens that must not wait or take what is no regular file, with the FIFOs
// and character devices of POSIX systems.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"
#include "platform/scratch_dir_fixture.h"

using platform::tFile;

namespace {

using RunControlPosixTest = tScratchDirTest;

TEST_F(RunControlPosixTest, AFifoIsRefusedAtOnceInEveryReadingAndAppendingMode) {
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  tFile file;
  for (std::string_view mode : {"rt", "rb", "r+b", "at"}) {
    EXPECT_FALSE(file.open(path("fifo"), mode)) << mode;
    EXPECT_FALSE(file.isOpen()) << mode;
  }
  // The report: without a reader there is nothing to write to; with one,
  // the report goes down the pipe.
  EXPECT_FALSE(file.openReport(path("fifo")));
  int reader = ::open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(file.openReport(path("fifo")));
  EXPECT_TRUE(file.discardContent());
  EXPECT_TRUE(file.write("report\n") && file.flush());
  char bytes[16] = {};
  EXPECT_EQ(::read(reader, bytes, sizeof bytes), 7);
  file.close();
  ::close(reader);
  // A character device is no file to read as configuration or database.
  EXPECT_FALSE(file.open("/dev/null", "rb"));
  EXPECT_TRUE(file.openReport("/dev/null"));
}

}  // namespace
