#include "routes/route_db.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "support/format.h"

// Both walks keep their own stack instead of recursing: a file can nest
// records as deep as its size allows, and a walk must not depend on the
// machine's stack.

namespace {

// A damaged or short record; it carries nothing and never leaves this file.
struct tRouteDbError {};

std::int32_t decodeInt32(const unsigned char* bytes) {
  std::uint32_t value = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                        static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  return static_cast<std::int32_t>(value);
}

void encodeInt32(std::int32_t value, unsigned char* bytes) {
  std::uint32_t bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
}

// Both sides move the file's bytes in blocks of this size, not field by
// field through the stream.
constexpr std::size_t blockSize = 64 * 1024;

class tRecordReader {
 public:
  explicit tRecordReader(platform::tFile& in) : in_(in), block_(blockSize) {}

  std::int32_t int32() {
    if (const char* at = inBlock(4)) return decodeInt32(reinterpret_cast<const unsigned char*>(at));
    unsigned char bytes[4];
    take(bytes, sizeof bytes);
    return decodeInt32(bytes);
  }

  char byte() {
    if (const char* at = inBlock(1)) return *at;
    char value = 0;
    take(&value, 1);
    return value;
  }

  // The name and its stored terminator into text; the name is the first
  // length bytes whatever the terminator holds. A name cut short leaves
  // text as it was.
  void name(std::string& text) {
    std::int32_t length = int32();
    if (length < 0 || length > maxRouteNameLength) throw tRouteDbError{};
    if (length == 0) {
      text.clear();
      return;
    }
    const std::size_t size = static_cast<std::size_t>(length) + 1;
    if (const char* at = inBlock(size)) {
      text.assign(at, size - 1);
      return;
    }
    std::string read(size, '\0');
    take(read.data(), read.size());
    read.pop_back();
    text = std::move(read);
  }

  void reservedWord() {
    if (int32() != 0) throw tRouteDbError{};
  }

 private:
  // The next size bytes when the block holds them all (most fields of most
  // records), consumed; null when they are to be taken piece by piece.
  const char* inBlock(std::size_t size) {
    if (filled_ - next_ < size) return nullptr;
    const char* at = block_.data() + next_;
    next_ += size;
    return at;
  }

  // Copies size bytes out of the block, refilling it from the file as it
  // runs dry; a file that ends first is cut short.
  void take(void* data, std::size_t size) {
    auto* out = static_cast<char*>(data);
    while (size > 0) {
      if (next_ == filled_) {
        filled_ = in_.read(block_.data(), block_.size());
        next_ = 0;
        if (filled_ == 0) throw tRouteDbError{};
      }
      const std::size_t part = std::min(size, filled_ - next_);
      std::memcpy(out, block_.data() + next_, part);
      next_ += part;
      out += part;
      size -= part;
    }
  }

  platform::tFile& in_;
  std::vector<char> block_;
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
};

class tRecordWriter {
 public:
  explicit tRecordWriter(platform::tFile& out) : out_(out), block_(std::make_unique_for_overwrite<char[]>(blockSize)) {}

  void int32(std::int32_t value) {
    unsigned char bytes[4];
    encodeInt32(value, bytes);
    put(bytes, sizeof bytes);
  }

  void byte(char value) { put(&value, 1); }

  void name(const std::string& text) {
    int32(static_cast<std::int32_t>(text.size()));
    // The name and its terminator.
    if (!text.empty()) put(text.c_str(), text.size() + 1);
  }

  // Hands the bytes still in the block to the file.
  void finish() {
    if (used_ > 0 && !out_.write(block_.get(), used_)) throw tRouteDbError{};
    used_ = 0;
  }

 private:
  void put(const void* data, std::size_t size) {
    if (used_ + size > blockSize) {
      finish();
      if (size > blockSize) {
        if (!out_.write(data, size)) throw tRouteDbError{};
        return;
      }
    }
    std::memcpy(block_.get() + used_, data, size);
    used_ += size;
  }

  platform::tFile& out_;
  std::unique_ptr<char[]> block_;
  std::size_t used_ = 0;
};

// A record being read: its node (owned until it is complete and attached to
// its parent; the caller's node is not owned) and the children still to come.
struct tLoadFrame {
  tRouteNode* node;
  std::unique_ptr<tRouteNode> owned;
  std::int32_t childrenLeft;
};

// Reads a record up to its children and opens its frame.
void beginRecord(tRecordReader& reader, tRouteNode& node, std::vector<tLoadFrame>& stack,
                 std::unique_ptr<tRouteNode> owned) {
  reader.name(node.name);
  node.lastSeen = reader.int32();
  // A negative count means no children.
  std::int32_t children = reader.int32();
  stack.push_back({&node, std::move(owned), children > 0 ? children : 0});
}

// Reads what follows a record's children.
void endRecord(tRecordReader& reader, tRouteNode& node) {
  std::int32_t marks = reader.int32();
  // One mark at a time: the count comes from the file and is not trusted.
  for (std::int32_t i = 0; i < marks; ++i) {
    tFlagMark mark;
    mark.letter = reader.byte();
    mark.lastSeen = reader.int32();
    node.flags.add(mark);
  }
  reader.reservedWord();
  reader.reservedWord();
}

// The reader rejects such nodes, so the writer leaves them out, together with
// everything below them: a file that cannot be read back would cost the whole
// route history on the next run.
bool isWritable(const tRouteNode& node, std::size_t depth) {
  return node.name.size() <= static_cast<std::size_t>(maxRouteNameLength) &&
         depth <= static_cast<std::size_t>(maxRouteDepth);
}

// Reads every child, so it asks for their lists of children as well: the
// walk goes down into them next.
std::int32_t writableChildCount(const tRouteNode& node, std::size_t childDepth) {
  std::int32_t count = 0;
  for (std::int32_t i = 0; i < node.childCount(); ++i) {
    node.prefetchChildrenAhead(i);
    const tRouteNode& child = *node.child(i);
    child.prefetchChildList();
    if (isWritable(child, childDepth)) ++count;
  }
  return count;
}

void writeRecordHead(tRecordWriter& writer, const tRouteNode& node, std::size_t depth) {
  writer.name(node.name);
  writer.int32(node.lastSeen);
  writer.int32(writableChildCount(node, depth + 1));
}

void writeRecordTail(tRecordWriter& writer, const tRouteNode& node) {
  writer.int32(node.markCount());
  for (std::int32_t i = 0; i < node.markCount(); ++i) {
    const tFlagMark& mark = *node.mark(i);
    writer.byte(mark.letter);
    writer.int32(mark.lastSeen);
  }
  writer.int32(0);
  writer.int32(0);
}

struct tSaveFrame {
  const tRouteNode* node;
  std::int32_t nextChild;
};

bool writeMagic(platform::tFile& out) { return out.write(routeDbMagic, sizeof routeDbMagic); }

// Writes the magic and the tree into a replacement file and commits it: 0,
// or the error number of the step that failed (EIO when the system gave
// none).
int writeDatabase(platform::tReplacement& replacement, const tRouteNode& root) {
  if (!writeMagic(replacement.file()) || saveRouteTree(root, replacement.file()) != 0) {
    const int error = replacement.abandon();
    return error != 0 ? error : EIO;
  }
  platform::testPoint("save", 1);
  // A failed sync, close or rename means the data never reached the disk.
  return replacement.commit();
}

void reportCloseError(const std::string& dataPath, int error) {
  platform::printErrorOnOutput(
      formatText("Error close %s: %s [%d]\n", dataPath.c_str(), platform::errorText(error).c_str(), error));
}

// Starts a replacement of the pinned file, or of dataPath without one.
bool beginReplacement(platform::tReplacement& replacement, const std::string& dataPath,
                      const platform::tPinnedFile* pinned) {
  return pinned != nullptr ? replacement.begin(*pinned) : replacement.begin(dataPath);
}

int createDatabase(const std::string& dataPath, tRouteNode& root, std::string_view ownAddress,
                   std::int32_t today, platform::tPinnedFile* pinned) {
  platform::tReplacement replacement;
  if (!beginReplacement(replacement, dataPath, pinned)) {
    int error = platform::lastErrorNumber();
    platform::printError(
        formatText("Can not create database [%s]: %s\n", dataPath.c_str(), platform::errorText(error).c_str()));
    return 1;
  }
  root.name.assign(ownAddress);
  root.lastSeen = today;
  if (const int error = writeDatabase(replacement, root); error != 0) {
    platform::printError(
        formatText("Error writing database [%s]: %s\n", dataPath.c_str(), platform::errorText(error).c_str()));
    return 1;
  }
  if (pinned != nullptr) pinned->refresh();
  return 0;
}

}  // namespace

int loadRouteTree(tRouteNode& node, platform::tFile& in) {
  tRecordReader reader(in);
  std::vector<tLoadFrame> stack;
  try {
    // Whatever the node held before is replaced by the record.
    while (node.childCount() > 0) node.removeChild(node.childCount() - 1);
    while (node.markCount() > 0) node.removeMark(node.markCount() - 1);
    beginRecord(reader, node, stack, nullptr);
    while (!stack.empty()) {
      tLoadFrame& top = stack.back();
      if (top.childrenLeft > 0) {
        --top.childrenLeft;
        if (stack.size() >= static_cast<std::size_t>(maxRouteDepth)) throw tRouteDbError{};
        auto child = std::make_unique<tRouteNode>();
        tRouteNode& fresh = *child;
        beginRecord(reader, fresh, stack, std::move(child));
        continue;
      }
      endRecord(reader, *top.node);
      std::unique_ptr<tRouteNode> complete = std::move(top.owned);
      stack.pop_back();
      // Only a completely read child joins its parent.
      if (complete) stack.back().node->children.add(std::move(complete));
    }
  } catch (const tRouteDbError&) {
    return 1;
  }
  return 0;
}

int saveRouteTree(const tRouteNode& node, platform::tFile& out) {
  tRecordWriter writer(out);
  try {
    if (!isWritable(node, 1)) throw tRouteDbError{};
    std::vector<tSaveFrame> stack;
    writeRecordHead(writer, node, 1);
    stack.push_back({&node, 0});
    while (!stack.empty()) {
      tSaveFrame& top = stack.back();
      if (top.nextChild < top.node->childCount()) {
        const tRouteNode& child = *top.node->child(top.nextChild++);
        std::size_t depth = stack.size() + 1;
        if (!isWritable(child, depth)) continue;
        writeRecordHead(writer, child, depth);
        stack.push_back({&child, 0});
        continue;
      }
      writeRecordTail(writer, *top.node);
      stack.pop_back();
    }
    writer.finish();
  } catch (const tRouteDbError&) {
    return 1;
  }
  return 0;
}

namespace {

void reportDamagedDatabase(tDatabaseRead read, const std::string& dataPath) {
  const char* format = read == tDatabaseRead::wrongFile ? "Error reading database [%s] - may be, wrong file?\n"
                                                        : "Error reading database [%s] - may be, corrupted?\n";
  platform::printError(formatText(format, dataPath.c_str()));
}

tDatabaseRead readWholeDatabase(const std::string& dataPath, const std::string& openPath, tRouteNode& root,
                                int& openError) {
  platform::tFile in;
  if (!in.open(openPath, "rb")) {
    openError = platform::lastErrorNumber();
    return tDatabaseRead::cannotOpen;
  }
  // A disk that cannot give the file's bytes cuts it short, but the file
  // may be whole: it is not called damaged.
  auto readFailed = [&in, &openError] {
    openError = in.readError();
    return openError != 0;
  };
  char magic[sizeof routeDbMagic];
  if (!in.readExact(magic, sizeof magic) || std::memcmp(magic, routeDbMagic, sizeof magic) != 0) {
    return readFailed() ? tDatabaseRead::cannotRead : tDatabaseRead::wrongFile;
  }
  if (loadRouteTree(root, in) != 0) return readFailed() ? tDatabaseRead::cannotRead : tDatabaseRead::corrupted;
  if (int error = in.close(); error != 0) reportCloseError(dataPath, error);
  return tDatabaseRead::loaded;
}

// Reads openPath (the file dataPath names, or the one pinned for it); the
// messages name dataPath.
tDatabaseRead readDatabaseFrom(const std::string& dataPath, const std::string& openPath, tRouteNode& root,
                               int& openError, bool quiet) {
  const tDatabaseRead read = readWholeDatabase(dataPath, openPath, root, openError);
  if (!quiet && (read == tDatabaseRead::wrongFile || read == tDatabaseRead::corrupted)) {
    reportDamagedDatabase(read, dataPath);
  }
  return read;
}

}  // namespace

tDatabaseRead readDatabase(const std::string& dataPath, tRouteNode& root, int& openError, bool quiet) {
  return readDatabaseFrom(dataPath, dataPath, root, openError, quiet);
}

int loadOrCreateDatabase(const std::string& dataPath, tRouteNode& root, std::string_view ownAddress,
                         std::int32_t today, platform::tPinnedFile* pinned) {
  int openError = 0;
  // The file read is the one pinned: its name is not looked up again.
  const std::string& openPath = pinned != nullptr && !dataPath.empty() ? pinned->resolved() : dataPath;
  const tDatabaseRead read = readDatabaseFrom(dataPath, openPath, root, openError, false);
  if (read != tDatabaseRead::cannotOpen && read != tDatabaseRead::cannotRead) {
    return read == tDatabaseRead::loaded ? 0 : 1;
  }
  // A file that exists but could not be read is not replaced: it may be the
  // only copy of the route history.
  // No DATA configured names no file at all: its creation says so.
  if (read == tDatabaseRead::cannotRead || (!dataPath.empty() && !platform::isMissingFileError(openError))) {
    platform::printError(
        formatText("Can not read database [%s]: %s\n", dataPath.c_str(), platform::errorText(openError).c_str()));
    return 1;
  }
  platform::printError(formatText("Can not open database [%s], will be created\n", dataPath.c_str()));
  return createDatabase(dataPath, root, ownAddress, today, pinned);
}

std::optional<std::string> keepDatabaseCopy(const std::string& dataPath, const platform::tPinnedFile& pinned) {
  const std::string kept = pinned.resolved() + std::string(keptDatabaseSuffix);
  // Where no link leads elsewhere the copy is named as the sysop names the
  // database.
  const std::string shown =
      platform::fullPath(dataPath) == pinned.resolved() ? dataPath + std::string(keptDatabaseSuffix) : kept;
  auto fail = [&shown](int error) -> std::optional<std::string> {
    platform::printError(formatText("Can not keep the database before this run as [%s]: %s\n", shown.c_str(),
                                    platform::errorText(error).c_str()));
    return std::nullopt;
  };
  platform::tFile in;
  if (!in.open(pinned.resolved(), "rb")) return fail(platform::lastErrorNumber());
  const std::optional<std::uint64_t> size = in.size();
  if (!size) return fail(platform::lastErrorNumber());
  platform::tReplacement copy;
  if (!copy.beginBeside(pinned, keptDatabaseSuffix)) return fail(platform::lastErrorNumber());
  std::vector<char> block(blockSize);
  std::uint64_t copied = 0;
  while (const std::size_t length = in.read(block.data(), block.size())) {
    if (!copy.file().write(block.data(), length)) return fail(platform::lastErrorNumber());
    copied += length;
  }
  // A file that ended before its size was read through is cut short.
  if (copied != *size) return fail(in.readError() != 0 ? in.readError() : EIO);
  if (int error = in.close(); error != 0) return fail(error);
  if (int error = copy.commit(); error != 0) return fail(error);
  return shown;
}

int saveDatabase(const std::string& dataPath, const tRouteNode& root, const platform::tPinnedFile* pinned) {
  platform::tReplacement replacement;
  if (pinned != nullptr && !pinned->unchanged()) {
    platform::printError(formatText("Can not write database [%s]\n", dataPath.c_str()));
    return 1;
  }
  if (!beginReplacement(replacement, dataPath, pinned)) {
    int error = platform::lastErrorNumber();
    platform::printError(formatText("Can not open database [%s] for writing: %s [%d]\n", dataPath.c_str(),
                                    platform::errorText(error).c_str(), error));
    return 1;
  }
  if (const int error = writeDatabase(replacement, root); error != 0) {
    platform::printError(
        formatText("Can not write database [%s]: %s\n", dataPath.c_str(), platform::errorText(error).c_str()));
    return 1;
  }
  return 0;
}
