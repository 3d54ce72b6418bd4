#include "features/stage_pro/stage_pro_store.h"

namespace quillo::app {

void QuilloStageProStore::applySavedAfterStart(QuilloEngineBridge&) {}

}  // namespace quillo::app
