// The start-up objects live in this one file, so they are constructed in
// the order they are defined here and destroyed in the reverse order.

#include "app/globals.h"
#include "netmail/netmail_scan.h"

tRegExp prunePointRegExp(pointAddrPattern, egrepSyntax);
tReportOut reportOut;
tArray<char> mailDirs(32);
tRouteNode routeRoot;
tArray<tFlagRule> flagRules(32);

std::int32_t today = 0;

std::string configPath;
std::string dataPath;
std::string ownAddress;
std::string statisticsPath;
std::string logPath;
tReportCharset reportCharset = tReportCharset::cp437;
std::int32_t period = defaultPeriod;
std::int32_t shiftWidth = defaultShiftWidth;
bool showPoints = true;
bool showFlags = true;
bool addVia = true;

void resetRunState() {
  reportOut.reset();
  while (mailDirs.count() > 0) mailDirs.remove(mailDirs.count() - 1);
  while (flagRules.count() > 0) flagRules.remove(flagRules.count() - 1);
  while (routeRoot.childCount() > 0) routeRoot.removeChild(routeRoot.childCount() - 1);
  while (routeRoot.markCount() > 0) routeRoot.removeMark(routeRoot.markCount() - 1);
  routeRoot.name.clear();
  routeRoot.lastSeen = 0;
  today = 0;
  configPath.clear();
  dataPath.clear();
  ownAddress.clear();
  statisticsPath.clear();
  logPath.clear();
  reportCharset = tReportCharset::cp437;
  period = defaultPeriod;
  shiftWidth = defaultShiftWidth;
  showPoints = true;
  showFlags = true;
  addVia = true;
}
