#include "app/run_sequence.h"
#include "platform/run_record.h"

namespace {

// The run record counts every start, before the run itself begins.
struct tRunRecordUpdate {
  tRunRecordUpdate() { platform::updateRunRecord(); }
} const runRecordUpdate;

}  // namespace

int main(int argc, char** argv) { return runTarnwick(argc, argv); }
