#include "features/live_os/quillo_stage_pro_store.h"

namespace quillo::app {

void QuilloStageProStore::applySavedAfterStart(QuilloEngineBridge&) {}

}  // namespace quillo::app
