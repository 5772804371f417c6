#pragma once
// The holder of the report stream: the OUT file once one was created,
// otherwise the standard output. Destroying the holder closes the file.

#include "platform/platform.h"

class tReportOut {
 public:
  bool hasFile() const { return file_.isOpen(); }
  void setFile(platform::tFile file) { file_ = std::move(file); }
  platform::tFile& stream() { return file_.isOpen() ? file_ : platform::standardOutput(); }
  void reset() { file_.close(); }

 private:
  platform::tFile file_;
};
