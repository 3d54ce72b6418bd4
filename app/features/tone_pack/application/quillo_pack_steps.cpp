/*
 * Runs the steps of the tone pack flows (read, open the library, plan, apply, undo, export, write
 * and name the file) and turns their failures into QuilloPackNotice texts. Exceptions from the
 * pack reader, the library and the disk come out as one notice each, with a pack's own message
 * kept as it is and anything else put behind a prefix. The import flow opens the library, plans,
 * then applies with the bytes kept from the read. Undo opens a port of its own.
 */
#include "features/tone_pack/application/quillo_pack_steps.h"

#include "features/tone_library/domain/tone_records.h"
#include "features/tone_library/infrastructure/tone_library_location.h"
#include "features/tone_pack/domain/quillo_pack_errors.h"
#include "features/tone_pack/infrastructure/quillo_pack_file.h"
#include "shared/atomic_file.h"

#include <QRandomGenerator>

namespace quillo::app {

namespace {

QString errorText(const std::exception& error)
{
    // Pack errors carry their text as a QString, so it is used directly; any other exception falls
    // back to its what() decoded as UTF-8.
    if (auto pack = dynamic_cast<const QuilloPackMessageError*>(&error)) return pack->message();
    return QString::fromUtf8(error.what());
}

}  // namespace

QString quilloPackNoticeFor(const std::exception& error, const QString& prefix)
{
    // A notice already built by an inner step passes through unchanged, so it never gets a second
    // prefix.
    if (auto notice = dynamic_cast<const QuilloPackNotice*>(&error)) return notice->text();
    // The reader's gates and refusals are worded for the guitarist already.
    if (auto pack = dynamic_cast<const QuilloPackMessageError*>(&error)) return pack->message();
    // A plain std::runtime_error("disk full") with readPrefix gives "Não foi possível ler o
    // arquivo: disk full"; a QuilloPackTypeError is not a message error, so it lands here too.
    return prefix + errorText(error);
}

QuilloPackRead quilloPackReadStep(const QString& path)
{
    try {
        QuilloPackRead read;
        // The raw bytes are kept next to the decoded content because the apply step takes them
        // again as packBytes.
        read.bytes = quilloPackReadFile(path);
        read.content = quilloPackDecode(read.bytes);
        return read;
    } catch (const std::exception& e) {
        throw QuilloPackNotice(quilloPackNoticeFor(e, quillo_pack_texts::readPrefix));
    }
}

std::unique_ptr<QuilloPackAppLibrary> quilloPackOpenStep()
{
    try {
        return quilloPackOpenLibrary();
    } catch (const ToneLibraryBusyException&) {
        throw QuilloPackNotice(quillo_pack_texts::busyLibrary);
    } catch (const std::exception& e) {
        throw QuilloPackNotice(QStringLiteral("Não foi possível abrir a Biblioteca de Timbres: ") + errorText(e));
    }
}

void quilloPackCloseQuietly(std::unique_ptr<QuilloPackAppLibrary>& library)
{
    if (!library) return;
    try {
        // A failed close is ignored; reset still runs, so the pointer is empty afterwards and a
        // second call returns at the null check.
        library->close();
    } catch (const std::exception&) {
    }
    library.reset();
}

QuilloPackImportPlan quilloPackPlanStep(const QuilloPackContent& content, QuilloPackAppLibrary& library,
                                        QuilloPackAppPresets& presets)
{
    // Levels are read once, so the lookup and maxLevelDb come from the same snapshot.
    const QuilloFactoryLevels levels = QuilloFactoryLevels::current();
    QStringList names;
    for (const QuilloUserPreset& preset : presets.loadAll()) names.push_back(preset.name);
    return quilloPlanImport(content, names, levels.lookup(), library, levels.maxLevelDb);
}

QuilloPackImportRecord quilloPackApplyStep(QuilloPackAppLibrary& library, QuilloPackImportPlan& plan,
                                           QuilloPackAppPresets& presets, const QByteArray& packBytes)
{
    QuilloPackArchive archive(ToneLibraryLocation::defaultRoot());
    return quilloImportWithRecord(archive, library, plan, presets, packBytes);
}

bool quilloPackUndoStep(const QuilloPackImportRecord& record, PreferencesStore& preferences)
{
    std::unique_ptr<QuilloPackAppLibrary> library;
    bool ok = false;
    try {
        // Any exception here, a busy library included, leaves ok false; the close below runs on
        // success and on failure alike.
        library = quilloPackOpenLibrary();
        auto presets = quilloPackPresets(preferences);
        QuilloPackArchive archive(ToneLibraryLocation::defaultRoot());
        quilloUndoWithRecord(archive, *library, *presets, record);
        ok = true;
    } catch (const std::exception&) {
    }
    quilloPackCloseQuietly(library);
    return ok;
}

QuilloPackExportResult quilloPackExportStep(QuilloPackAppLibrary& library, const QuilloUserPreset& preset,
                                            const QString& title, const QString& creatorName,
                                            const std::map<QString, QuilloPackRights>& rights)
{
    const QuilloFactoryLevels levels = QuilloFactoryLevels::current();
    // A fresh id is drawn on every call, so exporting the same preset twice gives two different
    // pack ids.
    return quilloExportPack(creatorName, levels.lookup(), library, quilloNewPackId(), {preset}, rights, title);
}

QString quilloPackWriteDelivery(const QString& path, const QByteArray& bytes)
{
    QString target = path;
    // The check ignores case: "Som.QUILLO" is kept as is, "Som" becomes "Som.quillo", and
    // "Som.quillo.txt" becomes "Som.quillo.txt.quillo".
    if (!target.toLower().endsWith(QStringLiteral(".quillo"))) target += QStringLiteral(".quillo");
    QString error;
    // The writer reports through an out-parameter; it is thrown here so that callers can pass it
    // through quilloPackNoticeFor with a prefix.
    if (!writeFileAndSync(target, bytes, &error)) throw std::runtime_error(error.toStdString());
    return target;
}

QString quilloPackSavedText(const QString& path) { return QStringLiteral("Salvo em ") + path; }

QString quilloPackExportNotice(const QString& savedText, std::size_t referenceOnly)
{
    if (referenceOnly == 0) return savedText;
    return savedText + QStringLiteral(" %1 arquivo(s) foram só como referência (sem direito de enviar).")
                           .arg(static_cast<qulonglong>(referenceOnly));
}

QString quilloNewPackId()
{
    QString id;
    // Each random byte becomes two zero-padded hex digits (10 gives "0a"), so 16 bytes give 32
    // characters.
    for (int i = 0; i < 16; ++i)
        id += QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(256), 2, 16, QLatin1Char('0'));
    return id;
}

QString quilloPackFileNameFor(const QString& title)
{
    QString name = title;
    for (QChar& c : name) {
        // Characters are replaced rather than removed, so "A/B" stays two words: "  Lead: ///  "
        // becomes "Lead" after simplified() and then "Lead.quillo".
        if (QStringLiteral("\\/:*?\"<>|").contains(c)) c = QLatin1Char(' ');
    }
    name = name.simplified();
    // A title made only of reserved characters or blanks falls back to the default name.
    if (name.isEmpty()) name = QStringLiteral("Som QUILLO");
    return name + QStringLiteral(".quillo");
}

}  // namespace quillo::app
