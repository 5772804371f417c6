#pragma once
// The configuration file: keyword lines (one row each in the table of
// configuration.cpp, their values in tSettings), with comments and $(NAME)
// references to the environment.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Reads the file named by configPath into the configuration globals: 0 when
// the whole file was read and ADDR holds an address, 1 otherwise (the
// message has been printed on the error stream). Without openReport an OUT
// line is taken as read but its file is neither created nor emptied.
int readConfiguration(bool openReport = true);
// Its two halves: reading the file (0 when it was read whole; every OUT
// value is added to reportPaths when given), and the check of ADDR, which
// must be set and be an FTN address zone:net/node[.point][@domain] or a
// host name with a dot in it (false with the message printed otherwise).
int readConfigurationFile(bool openReport, std::vector<std::string>* reportPaths = nullptr);
bool ownAddressIsValid();

// An optional sign and decimal digits, stopping at the first other byte;
// no digits give 0, values beyond the signed 32-bit range saturate.
std::int32_t parseWholeNumber(std::string_view text);

// More expansions than this in one line mean a reference loop.
inline constexpr int maxExpansionsPerLine = 100;
// Wider report indents are refused.
inline constexpr std::int32_t maxShiftWidth = 64;
// Lines are read in pieces of at most this many bytes.
inline constexpr std::size_t configPieceLength = 1023;
