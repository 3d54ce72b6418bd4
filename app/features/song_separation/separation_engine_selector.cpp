/*
 * Keeps separation engines in priority order. select returns the first non-null engine that
 * reports itself available, without asking the later ones. defaultChain builds the three-engine
 * list.
 */
#include "features/song_separation/separation_engine_selector.h"

#include "features/song_separation/separation_engines.h"
#include "features/song_separation/spleeter_bridge_separation_engine.h"

namespace quillo::app {

SeparationEngineSelector::SeparationEngineSelector(std::vector<std::shared_ptr<SourceSeparationEngine>> engines)
    : m_engines(std::move(engines))
{
}

SeparationEngineSelector SeparationEngineSelector::defaultChain()
{
    return SeparationEngineSelector({std::make_shared<QuilloGuitarReductionEngine>(),
                                     SpleeterBridgeSeparationEngine::shared(),
                                     std::make_shared<NullSeparationEngine>()});
}

std::shared_ptr<SourceSeparationEngine> SeparationEngineSelector::select() const
{
    // Null entries are skipped.
    for (const auto& engine : m_engines)
        if (engine && engine->isAvailable()) return engine;
    // Reached with an empty list or when every engine is unavailable.
    throw SeparationError(SeparationError::Kind::state, QStringLiteral("Nenhum SourceSeparationEngine disponivel."));
}

}  // namespace quillo::app
