/*
 * Puts a live card into the engine: the morph is reset, the whole preset is applied, and only then
 * is the card's morph table against its B built, staged and committed.
 */
#include "features/presets/card_apply.h"

#include "engine_bridge/engine_bridge.h"

#include <QDebug>

namespace quillo::app {

bool applyQuilloCard(QuilloEngineBridge& bridge, QuilloPresetValues& card, const QuilloMorphSettings* morph)
{
    bridge.morphEvent(0, 0.0);
    card.applyTo(bridge);
    if (morph == nullptr) return true;
    const QuilloMorphTable table = buildQuilloMorphTable(card, morph->b);
    if (sendQuilloMorphTable(bridge, table, morph->riseMs, morph->fallMs)) return true;
    qDebug().noquote() << QString::fromUtf8("QUILLO MORPH: fila do motor cheia, tabela não enviada");
    return false;
}

}  // namespace quillo::app
