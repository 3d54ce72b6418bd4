#include "features/tone_library/application/tone_library_ir_source.h"

#include <QHash>
#include <QPromise>

namespace quillo::app {

namespace {

struct SourceState {
    QHash<QString, LibraryNamEntry> nams;
    QHash<QString, QString> names;
    std::function<QString()> root;
};

SourceState& state()
{
    static SourceState s;
    return s;
}

// A finished future holding one value (makeReadyFuture would spread a list into many results).
template <typename T>
QFuture<T> ready(T value)
{
    QPromise<T> promise;
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return promise.future();
}

}  // namespace

bool ToneLibraryIrSource::isLibraryId(const QString& id)
{
    static const QLatin1String prefix("lib:");
    if (id.size() != prefix.size() + 64 || !id.startsWith(prefix)) return false;
    for (qsizetype i = prefix.size(); i < id.size(); ++i) {
        const char16_t c = id[i].unicode();
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    }
    return true;
}

QFuture<QList<LibraryIrEntry>> ToneLibraryIrSource::usableIrs()
{
    return ready(QList<LibraryIrEntry>{});
}

QFuture<QList<LibraryNamEntry>> ToneLibraryIrSource::usableNams()
{
    const QList<LibraryNamEntry> none;
    replaceNamCache(none);
    return ready(none);
}

std::optional<LibraryNamEntry> ToneLibraryIrSource::cachedNam(const QString& id)
{
    if (!isLibraryId(id)) return std::nullopt;
    const auto it = state().nams.constFind(id);
    if (it == state().nams.constEnd()) return std::nullopt;
    return *it;
}

QFuture<std::optional<QString>> ToneLibraryIrSource::pathFor(const QString&)
{
    return ready(std::optional<QString>{});
}

QFuture<std::optional<QString>> ToneLibraryIrSource::nameFor(const QString& id)
{
    return ready(cachedName(id));
}

std::optional<QString> ToneLibraryIrSource::cachedName(const QString& id)
{
    const auto it = state().names.constFind(id);
    if (it == state().names.constEnd()) return std::nullopt;
    return *it;
}

QFuture<void> ToneLibraryIrSource::warmUp()
{
    usableIrs();
    usableNams();
    return QtFuture::makeReadyFuture();
}

void ToneLibraryIrSource::replaceNamCache(const QList<LibraryNamEntry>& entries)
{
    state().nams.clear();
    for (const auto& e : entries) state().nams.insert(e.id, e);
}

void ToneLibraryIrSource::setRootResolver(std::function<QString()> resolver) { state().root = std::move(resolver); }

bool ToneLibraryIrSource::hasRootResolver() { return static_cast<bool>(state().root); }

}  // namespace quillo::app
