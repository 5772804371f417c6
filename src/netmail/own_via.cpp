#include "netmail/own_via.h"

#include "netmail/msg_reader.h"
#include "support/version.h"

namespace {

// The line's form, written and looked for here alone: the Via opening,
// the address and a blank, a run, and this closing.
constexpr std::string_view closing = " Tarnwick";
// As this system writes it, the version follows.
constexpr std::string_view closingBeforeVersion = " Tarnwick ";
// The run between the address and " Tarnwick" is "[^\r]+", and such a list
// matches no line feed either: the whole line lies between two line ends,
// the first carriage return or line feed from start on, or the text's end.
// A byte loop: a search for either of two bytes through the library looks
// each byte up in the set with a call of its own.
std::size_t lineEndFrom(std::string_view text, std::size_t start) {
  const char* const end = text.data() + text.size();
  for (const char* at = text.data() + start; at < end; ++at) {
    if (*at == '\r' || *at == '\n') return static_cast<std::size_t>(at - text.data());
  }
  return text.size();
}

}  // namespace

std::string ownViaPattern(std::string_view ownAddress) {
  return std::string(viaOpening).append(ownAddress).append(" [^\r]+").append(closing);
}

void appendOwnViaLine(std::string& line, std::string_view prefix, std::string_view ownAddress,
                      std::string_view timeStamp) {
  line.append(prefix).append(viaOpening).append(ownAddress).append(" ").append(timeStamp);
  line.append(closingBeforeVersion).append(programVersion).append("\r");
}

std::string ownViaLine(std::string_view prefix, std::string_view ownAddress, std::string_view timeStamp) {
  std::string line;
  line.reserve(prefix.size() + ownAddress.size() + timeStamp.size() + 32);
  appendOwnViaLine(line, prefix, ownAddress, timeStamp);
  return line;
}

tOwnViaFinder::tOwnViaFinder(std::string_view ownAddress, const tRegExp& ownVia)
    : opening_(std::string(viaOpening).append(ownAddress).append(" ")),
      literal_(isLiteralPattern(ownAddress)),
      ownVia_(ownVia) {}

// Between two line ends the first opening and the last " Tarnwick" decide:
// any match has its opening no earlier and its closing no later. So each
// stretch of the text is looked at a fixed number of times, and the first
// opening of a stretch is the only one tried.
bool tOwnViaFinder::holdsOwnViaLine(std::string_view text) const {
  return holdsOwnViaLine(text, text.find(viaKludge));
}

bool tOwnViaFinder::holdsOwnViaLine(std::string_view text, std::size_t firstVia) const {
  if (!literal_) return holdsOwnViaLineByPattern(text, ownVia_);
  // The opening begins with "\x01Via": none stands before the first of those.
  std::size_t opening = firstVia == std::string_view::npos ? firstVia : text.find(opening_, firstVia);
  while (opening != std::string_view::npos) {
    const std::size_t runStart = opening + opening_.size();
    const std::size_t lineEnd = lineEndFrom(text, runStart);
    // At least one byte of the run stands before the closing blank.
    if (lineEnd > runStart + closing.size()) {
      std::string_view rest = text.substr(runStart + 1, lineEnd - runStart - 1);
      if (rest.find(closing) != std::string_view::npos) return true;
    }
    opening = lineEnd < text.size() ? text.find(opening_, lineEnd + 1) : std::string_view::npos;
  }
  return false;
}

std::string_view tOwnViaFinder::stampOfOwnLine(std::string_view text, std::size_t firstVia) const {
  std::size_t opening = firstVia == std::string_view::npos ? firstVia : text.find(opening_, firstVia);
  while (opening != std::string_view::npos) {
    const std::size_t stampStart = opening + opening_.size();
    std::size_t stampEnd = text.find_first_of(" \r\n", stampStart);
    if (stampEnd == std::string_view::npos) stampEnd = text.size();
    if (stampEnd > stampStart && text.substr(stampEnd, closingBeforeVersion.size()) == closingBeforeVersion) {
      return text.substr(stampStart, stampEnd - stampStart);
    }
    opening = text.find(opening_, stampStart);
  }
  return {};
}

// The line lies within one line of the text, since no part of it holds a
// carriage return, and ends with " Tarnwick". So each line is searched only
// when it holds "\x01Via " before a " Tarnwick", and only up to the end of
// its last " Tarnwick": that finds what a search of the whole text finds,
// and a long crafted line cannot drive the search into time that grows with
// its square.
bool holdsOwnViaLineByPattern(std::string_view text, const tRegExp& ownVia) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\r', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    std::size_t last = line.rfind(closing);
    if (last != std::string_view::npos && line.find(viaOpening) < last &&
        ownVia.search(line.substr(0, last + closing.size())) >= 0) {
      return true;
    }
    start = end + 1;
  }
  return false;
}
