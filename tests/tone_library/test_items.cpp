/*
 * Builds the fixture items that the tone library tests compare against. There are two fully
 * populated golden items, one impulse response and one NAM model, and encoding them must reproduce
 * the golden index file byte for byte. There is also a minimal item factory for table and store
 * tests. Timestamps are parsed by at(), which records a non-fatal failure instead of aborting when
 * the text does not parse. goldenIndexBytes reads the stored JSON that the encoder's output is
 * compared with, so any field changed here must be changed in that file too.
 */
#include "test_items.h"

#include <QFile>

#include <gtest/gtest.h>

namespace quillo::app::test {

ToneTime at(const char* iso)
{
    // A parse failure is recorded as a non-fatal expectation naming the text, and the default
    // ToneTime is returned so the calling test keeps running.
    const auto t = parseToneTime(iso);
    EXPECT_TRUE(t.has_value()) << iso;
    return t.value_or(ToneTime{});
}

ToneTime goldenSavedAt() { return at("2026-10-19T08:05:03.120Z"); }

ToneLibraryItem goldenIrItem()
{
    // The id is 64 copies of one digit, the length of a hex SHA-256 digest. The same string serves
    // as the analysis digest and as the stored file's stem.
    const QString id(64, QLatin1Char('1'));
    ToneLibraryItem item;
    item.id = id;
    item.kind = ToneFileKind::impulseResponse;
    // The non-ASCII name, the quoted tag and the newline in the notes make the golden file pin
    // down how the encoder escapes text and writes UTF-8.
    item.displayName = QStringLiteral("Caixa 2x12 – Vintão");
    item.originalFileName = QStringLiteral("caixa 2x12.wav");
    item.sourcePath = QStringLiteral("/home/músico/IRs/caixa 2x12.wav");
    item.storedFileName = id + QStringLiteral(".wav");
    item.sizeBytes = 96044;
    // The three times have different sub-second precision (microseconds here, none for updatedAt,
    // milliseconds for savedAt), so the golden file fixes how each precision is written.
    item.importedAt = at("2026-10-18T21:00:00.000123Z");
    item.updatedAt = at("2026-10-19T08:05:03Z");
    item.analyzerVersion = QString::fromLatin1(kToneAnalyzerVersion);
    item.favorite = true;
    item.tags = {QStringLiteral("quente"), QStringLiteral("palco \"A\"")};
    item.style = QStringLiteral("MPB");
    item.notes = QStringLiteral("linha 1\nlinha 2");
    ToneAnalysis& a = item.analysis;
    a.kind = ToneFileKind::impulseResponse;
    a.fileName = QStringLiteral("caixa 2x12.wav");
    a.sizeBytes = 96044;
    a.sha256 = id;
    a.verification = ToneVerificationLevel::structure;
    a.engineProfileId = QStringLiteral("motor-2026-10-19+conversao-e6");
    // One finding has no guidance and the other has guidance, so both forms of the optional field
    // are covered by the golden file and the round trip.
    a.findings = {
        {QStringLiteral("ir_resample"), ToneFindingSeverity::limitation,
         QStringLiteral("Taxa de 44,1 kHz será convertida para 48 kHz numa cópia. O arquivo original não muda."), std::nullopt},
        {QStringLiteral("ir_stereo"), ToneFindingSeverity::limitation,
         QStringLiteral("IR estéreo: o motor usa a média dos dois canais (mono)."),
         QStringLiteral("Se o pacote tiver versão mono, prefira ela.")},
    };
    a.pendingChecks = {QStringLiteral("Avaliação do som: só o seu ouvido pode fazer.")};
    IrTechnicalInfo ir;
    ir.formatLabel = QStringLiteral("PCM 24 bits (WAV estendido)");
    ir.formatTag = 65534;
    ir.bitsPerSample = 24;
    ir.channels = 2;
    ir.sampleRate = 44100;
    ir.frames = 16000;
    // These fractional doubles must come back unchanged after encode and decode, because the
    // golden test compares decoded items for exact equality.
    ir.peakDbfs = -6.5;
    ir.leadingSilenceMs = 0.25;
    ir.energyBeyondLimitPercent = 1.5;
    a.ir = ir;
    ToneIrConversion c;
    c.fileName = id + QStringLiteral(".wav");
    c.sha256 = QString(64, QLatin1Char('2'));
    c.steps = {QStringLiteral("Taxa convertida de 44,1 kHz para 48 kHz."),
               QStringLiteral("Nível igualado aos gabinetes da QUILLO (-3,3 dB).")};
    c.gainDb = -3.25;
    c.frames = 8192;
    c.sourceSampleRate = 44100;
    c.truncated = true;
    c.converterVersion = QString::fromLatin1(kIrConverterVersion);
    item.conversion = c;
    return item;
}

// Leaves originalFileName, sourcePath, importedAt, sha256, tags, style, notes and conversion
// unset. Beside the IR item's filled fields, the golden file therefore also covers how absent or
// empty fields are written.
ToneLibraryItem goldenNamItem()
{
    const QString id(64, QLatin1Char('3'));
    ToneLibraryItem item;
    item.id = id;
    item.kind = ToneFileKind::nam;
    item.displayName = QStringLiteral("Amp limpo");
    item.storedFileName = id + QStringLiteral(".nam");
    item.sizeBytes = 5120;
    item.updatedAt = at("2026-10-19T08:05:03.999999Z");
    item.analyzerVersion = QString::fromLatin1(kToneAnalyzerVersion);
    item.collections = {QStringLiteral("Show de sábado")};
    ToneAnalysis& a = item.analysis;
    a.kind = ToneFileKind::nam;
    a.fileName = QStringLiteral("amp.nam");
    a.sizeBytes = 5120;
    a.verification = ToneVerificationLevel::engine;
    a.engineProfileId = QStringLiteral("motor-2026-10-19+conversao-e6");
    a.contentFingerprint = QStringLiteral("nam:4444");
    NamTechnicalInfo nam;
    nam.version = QStringLiteral("0.5.4");
    nam.architecture = QStringLiteral("LSTM");
    nam.sampleRate = 48000.0;
    nam.weightCount = 1201;
    nam.configSummary = QStringLiteral("1 × 16");
    nam.metadata.name = QStringLiteral("Limpo");
    nam.metadata.gearType = QStringLiteral("amp");
    nam.metadata.loudness = -18.24;
    nam.metadata.inputLevelDbu = 12.0;
    a.nam = nam;
    // The probe block appears only on this item. pluckPeakDbfs is never set here, and the Python
    // test expects to read it as None.
    ToneProbeMetrics p;
    p.probeVersion = QStringLiteral("tone-probe-3");
    p.loadMs = 12.5;
    p.recommendedOutputDb = -0.76;
    p.realtimePercent = 9.5;
    p.usPerSample64 = 0.19;
    p.pluckRmsDbfs = -20.1;
    p.pluckAcRmsDbfs = -20.2;
    p.silencePeakDbfs = -120.0;
    p.inharmonicDb = -52.3;
    a.probe = p;
    return item;
}

QByteArray goldenIndexBytes()
{
    // The directory comes from a compile-time macro. A failed open is a non-fatal failure that
    // yields empty bytes, which the golden test then rejects with its non-empty assertion.
    QFile file(QStringLiteral(QUILLO_TONE_LIBRARY_TEST_DATA "/golden_index.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

ToneLibraryItem plainItem(const QString& id, ToneFileKind kind, const QString& name)
{
    ToneLibraryItem item;
    item.id = id;
    item.kind = kind;
    item.displayName = name;
    item.originalFileName = name + (kind == ToneFileKind::nam ? QStringLiteral(".nam") : QStringLiteral(".wav"));
    item.storedFileName = id + (kind == ToneFileKind::nam ? QStringLiteral(".nam") : QStringLiteral(".wav"));
    item.sizeBytes = 4;
    item.analyzerVersion = QString::fromLatin1(kToneAnalyzerVersion);
    item.analysis.kind = kind;
    item.analysis.fileName = item.originalFileName;
    item.analysis.sizeBytes = 4;
    item.analysis.verification = ToneVerificationLevel::structure;
    return item;
}

}  // namespace quillo::app::test
