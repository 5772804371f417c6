// The start-up objects live in this one file, so they are constructed in
// the order they are defined here and destroyed in the reverse order.

#include "app/globals.h"
#include "netmail/netmail_scan.h"
#include "support/never_destroyed.h"

tRegExp prunePointRegExp(pointAddrPattern, egrepSyntax);
tReportOut reportOut;
tArray<char> mailDirs(32);
// The tree is left to the end of the process instead of being destroyed
// node by node after the run.
namespace {
tNeverDestroyed<tRouteNode> routeTree;
}  // namespace
tRouteNode& routeRoot = routeTree.get();
tArray<tFlagRule> flagRules(32);

std::int32_t today = 0;

tSettings settings;
std::string& configPath = settings.configPath;
std::string& dataPath = settings.dataPath;
std::string& ownAddress = settings.ownAddress;
std::string& statisticsPath = settings.statisticsPath;
std::string& logPath = settings.logPath;
tReportCharset& reportCharset = settings.reportCharset;
std::int32_t& period = settings.period;
std::int32_t& shiftWidth = settings.shiftWidth;
bool& showPoints = settings.showPoints;
bool& showFlags = settings.showFlags;
bool& addVia = settings.addVia;

void resetRunState() {
  reportOut.reset();
  while (mailDirs.count() > 0) mailDirs.remove(mailDirs.count() - 1);
  while (flagRules.count() > 0) flagRules.remove(flagRules.count() - 1);
  while (routeRoot.childCount() > 0) routeRoot.removeChild(routeRoot.childCount() - 1);
  while (routeRoot.markCount() > 0) routeRoot.removeMark(routeRoot.markCount() - 1);
  routeRoot.name.clear();
  routeRoot.lastSeen = 0;
  today = 0;
  settings = tSettings{};
}
