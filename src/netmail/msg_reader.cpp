// placeholder
#include "netmail/msg_reader.h"
std::string_view tMsgHeader::dateText() const { return {}; }
int readMsgFile(const std::string&, tMsgHeader&, tAddress&, std::uint16_t) { return 1; }
void originOfMessage(const tMsgHeader&, std::string_view, std::uint16_t, tAddress&) {}
