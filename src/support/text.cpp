/*
 * Copies, folds and compares byte texts, and edits an owned NUL-terminated buffer. The
 * constructor, assign and append get memory without throwing, so exhausted memory shows as an
 * absent or unchanged string; ownedCopy throws instead. The shortening edits work inside the
 * buffer already held, so its address stays the same. Each edit returns the string itself, so
 * calls can be chained.
 */
#include "support/text.h"

#include <algorithm>
#include <cstring>
#include <new>

char* copyText(const char* text) {
  if (text == nullptr) return nullptr;
  std::size_t length = std::strlen(text);
  char* copy = new (std::nothrow) char[length + 1];
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

std::unique_ptr<char[]> ownedCopy(std::string_view text) {
  auto copy = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(copy.get(), text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

std::string foldedText(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = foldAscii(c);
  return folded;
}

int compareFolded(std::string_view a, std::string_view b) {
  std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < common; ++i) {
    // Taken as unsigned, so that 0x80 sorts after "a" (128 - 97 = 31) even where plain char is
    // signed.
    int x = static_cast<unsigned char>(foldAscii(a[i]));
    int y = static_cast<unsigned char>(foldAscii(b[i]));
    if (x != y) return x - y;
  }
  // A text that ends first compares as its terminating NUL would, except
  // that a NUL byte inside the longer one (a name from a damaged database)
  // still sorts after the end: otherwise "ab" would equal both "ab\0" and
  // "ab\0c" while those two differ, which no sort may be given.
  if (a.size() == b.size()) return 0;
  // The lower bound of 1 keeps the result nonzero when the next byte is a NUL: "ab" against "abc"
  // gives -99, against "ab\0" it gives -1.
  if (a.size() < b.size()) return -std::max(1, static_cast<int>(static_cast<unsigned char>(foldAscii(b[common]))));
  return std::max(1, static_cast<int>(static_cast<unsigned char>(foldAscii(a[common]))));
}

tString::tString(const char* text) : text_(copyText(text)) {}

tString::~tString() = default;

const char* tString::value() const { return text_ ? text_.get() : ""; }

tString& tString::assign(const char* text) {
  // Assigning the held pointer keeps the buffer, so pointers from value() stay valid.
  if (text != nullptr && text == text_.get()) return *this;
  // The copy is made before reset frees the old buffer, so text may point inside it.
  text_.reset(copyText(text));
  return *this;
}

tString& tString::append(const char* text) {
  if (!text_) {
    text_.reset(copyText(text));
    return *this;
  }
  if (text == nullptr) return *this;
  std::size_t have = std::strlen(text_.get());
  std::size_t more = std::strlen(text);
  char* joined = new (std::nothrow) char[have + more + 1];
  if (joined == nullptr) return *this;
  // Both parts are copied before reset frees the old buffer, so text may be this string's own
  // value(). The extra byte of the second copy is the NUL.
  std::memcpy(joined, text_.get(), have);
  std::memcpy(joined + have, text, more + 1);
  text_.reset(joined);
  return *this;
}

tString& tString::eraseFront(std::int32_t count) {
  if (!text_ || count <= 0) return *this;
  std::size_t length = std::strlen(text_.get());
  std::size_t n = static_cast<std::size_t>(count);
  if (n >= length) {
    text_[0] = '\0';
  } else {
    // The ranges overlap, hence memmove. Erasing 9 of "0123456789" moves 2 bytes, the "9" and the
    // NUL.
    std::memmove(text_.get(), text_.get() + n, length - n + 1);
  }
  return *this;
}

tString& tString::trimLeft() {
  if (!text_ || text_[0] == '\0') return *this;
  char* text = text_.get();
  std::size_t first = 0;
  while (text[first] != '\0' && isTrimSpace(text[first])) ++first;
  if (first == 0) return *this;
  std::memmove(text, text + first, std::strlen(text + first) + 1);
  return *this;
}

tString& tString::trimRight() {
  if (!text_ || text_[0] == '\0') return *this;
  char* text = text_.get();
  std::size_t length = std::strlen(text);
  while (length > 0 && isTrimSpace(text[length - 1])) text[--length] = '\0';
  return *this;
}

tString& tString::normalize() {
  // Trimming the right end first leaves fewer bytes for trimLeft to move.
  trimRight();
  trimLeft();
  if (text_) {
    for (char* p = text_.get(); *p != '\0'; ++p) {
      if (*p == '\t') *p = ' ';
    }
  }
  return *this;
}
