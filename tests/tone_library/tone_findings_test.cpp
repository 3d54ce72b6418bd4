/*
 * Pins down the finding catalogue and the engine profile constants that the analyzers report
 * against. One test compares every catalogued code and its severity with a fixed multimap, so
 * adding, removing or re-grading a code must change both. Another test calls selected finding
 * builders with sample arguments and checks the exact message and guidance they produce. The
 * remaining tests cover how an engine test upgrades the codes it can confirm, and the sample rate,
 * IR length limit and conversion flag of the two engine profiles.
 */
#include "features/tone_library/domain/quillo_engine_profile.h"
#include "features/tone_library/domain/tone_findings.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace quillo::app {
namespace {

using S = ToneFindingSeverity;

TEST(ToneFindingCatalogue, EveryCodeHasItsSeverity)
{
    // Each code an analysis can raise, with the severity it carries.
    const std::multimap<std::string_view, S> expected = {
        {"file_not_found", S::unverifiable}, {"not_a_file", S::unverifiable}, {"file_too_big", S::blocking},
        {"file_access_denied", S::unverifiable}, {"file_read_error", S::unverifiable},
        {"extension_mismatch", S::info}, {"unknown_type", S::blocking}, {"wav_too_short", S::blocking},
        {"wav_variant", S::blocking}, {"not_wav", S::blocking}, {"wav_fmt_invalid", S::blocking},
        {"wav_missing_chunk", S::blocking}, {"wav_codec", S::blocking}, {"wav_no_channels", S::blocking},
        {"wav_block_align", S::blocking}, {"wav_rate_invalid", S::blocking}, {"wav_empty", S::blocking},
        {"wav_truncated", S::blocking}, {"ir_silent", S::blocking}, {"ir_convert_format", S::limitation},
        {"ir_format_engine", S::blocking}, {"ir_low_bits", S::limitation}, {"ir_resample", S::limitation},
        {"ir_rate_engine", S::blocking}, {"ir_truncate", S::limitation}, {"ir_too_long", S::blocking},
        {"ir_very_short", S::limitation}, {"ir_stereo", S::limitation}, {"ir_multichannel", S::limitation},
        {"ir_leading_silence", S::info}, {"ir_leading_silence", S::limitation}, {"ir_clipped", S::limitation},
        {"ir_over_0dbfs", S::info}, {"ir_dc", S::info}, {"nam_not_text", S::blocking},
        {"nam_invalid_json", S::blocking}, {"nam_not_object", S::blocking},
        {"nam_missing_architecture", S::blocking}, {"nam_slimmable_invalid", S::blocking},
        {"nam_slimmable_invalid", S::blocking}, {"nam_missing_version", S::blocking},
        {"nam_version_unknown", S::unverifiable}, {"nam_version_future", S::unverifiable},
        {"nam_missing_config", S::blocking}, {"nam_missing_weights", S::blocking}, {"nam_bad_weights", S::blocking},
        {"nam_wavenet_layers", S::blocking}, {"nam_wavenet_incomplete", S::blocking},
        {"nam_lstm_config", S::blocking}, {"nam_weight_count", S::blocking}, {"nam_arch_unsupported", S::blocking},
        {"nam_arch_engine_test", S::unverifiable}, {"nam_rate_missing", S::limitation},
        {"nam_rate_oversampled", S::info}, {"nam_rate_mismatch", S::blocking},
        {"nam_rate_unverified", S::unverifiable}, {"nam_no_loudness", S::limitation},
        {"nam_includes_cab", S::info}, {"nam_needs_ir", S::info}, {"nam_cab_unknown", S::info},
        {"nam_input_level", S::info}, {"probe_unavailable", S::unverifiable}, {"probe_timeout", S::unverifiable},
        {"probe_crash", S::blocking}, {"probe_load_error", S::blocking}, {"probe_nan", S::blocking},
        {"probe_no_response", S::blocking}, {"probe_cpu", S::info}, {"probe_cpu_heavy", S::limitation},
        {"probe_cpu_too_heavy", S::blocking}, {"probe_self_noise", S::limitation},
        {"probe_inharmonic", S::limitation}, {"probe_inharmonic_ok", S::info}, {"probe_hot", S::limitation},
        {"probe_quiet", S::limitation}, {"probe_slow_load", S::limitation},
        {"wav_sizes_unfilled", S::info}, {"ir_non_finite", S::limitation},
    };
    // Multimap equality also compares the order of entries that share a code, so the catalogue
    // must list ir_leading_silence's info entry before its limitation entry.
    std::multimap<std::string_view, S> actual;
    for (const ToneFindingEntry& e : toneFindingCatalogue()) actual.emplace(e.code, e.severity);
    EXPECT_EQ(actual, expected);
}

// Each row calls a builder with sample text and expects the literal message and guidance; the
// arguments are inserted as given, so fileTooBig("70") yields "(70 MB)". The boolean of
// extensionMismatch picks which content is named. The boolean of irLeadingSilence also changes the
// severity: info without guidance, or a limitation with guidance. The "171 ms" in the irTruncate
// text does not come from its arguments.
TEST(ToneFindingCatalogue, TextsAreFilledExactly)
{
    using namespace tone_findings;
    const struct {
        ToneFinding finding;
        const char* code;
        S severity;
        const char* message;
        const char* guidance;  // nullptr: none
    } cases[] = {
        {fileAccessDenied(), "file_access_denied", S::unverifiable,
         "O Linux não deixou ler este arquivo (sem permissão ou aberto em outro programa).",
         "Feche o programa que está usando o arquivo, ou copie-o para outra pasta, e tente de novo."},
        {fileTooBig(QStringLiteral("70")), "file_too_big", S::blocking,
         "Arquivo grande demais (70 MB) para ser um NAM ou IR.", "Confira se é o arquivo certo."},
        {extensionMismatch(QStringLiteral(".wav"), true), "extension_mismatch", S::info,
         "O nome termina em .wav, mas o conteúdo é de um modelo NAM. Foi analisado pelo conteúdo.", nullptr},
        {extensionMismatch(QStringLiteral(".nam"), false), "extension_mismatch", S::info,
         "O nome termina em .nam, mas o conteúdo é de um WAV de IR. Foi analisado pelo conteúdo.", nullptr},
        {wavTruncated(QStringLiteral("1000"), QStringLiteral("10")), "wav_truncated", S::blocking,
         "O arquivo está incompleto: declara 1000 bytes de áudio e tem 10.",
         "Provavelmente o download ou a cópia não terminou. Copie ou baixe de novo."},
        {wavSizesUnfilled(), "wav_sizes_unfilled", S::info,
         "O cabeçalho do WAV não tem os tamanhos preenchidos (comum em gravadores). O áudio foi lido até o fim do "
         "arquivo.",
         nullptr},
        {irNonFinite(QStringLiteral("4")), "ir_non_finite", S::limitation,
         "4 amostra(s) inválida(s) (NaN ou infinito) substituída(s) por silêncio.",
         "Se existir outra versão do arquivo, prefira ela."},
        {irTruncate(QStringLiteral("250"), QStringLiteral("menos de 0,01")), "ir_truncate", S::limitation,
         "O IR tem 250 ms e o motor usa até 171 ms. A cópia será cortada em 171 ms com fade curto. Fica de fora "
         "menos de 0,01% da energia.",
         nullptr},
        {irLeadingSilence(QStringLiteral("2,5"), true), "ir_leading_silence", S::info,
         "2,5 ms de silêncio no começo. A cópia terá esse silêncio removido (Auto-Trim).", nullptr},
        {irLeadingSilence(QStringLiteral("2,5"), false), "ir_leading_silence", S::limitation,
         "2,5 ms de silêncio antes do som: atrasa a guitarra nessa medida.",
         "Remova o silêncio inicial no editor, ou aguarde o Auto-Trim da biblioteca (etapa E6)."},
        {namSlimmableInvalid(true), "nam_slimmable_invalid", S::blocking,
         "Pacote de níveis de qualidade sem nenhum modelo dentro.", "O arquivo está incompleto. Baixe de novo."},
        {namSlimmableInvalid(false), "nam_slimmable_invalid", S::blocking,
         "Um dos níveis de qualidade do pacote está corrompido.", "O arquivo está incompleto. Baixe de novo."},
        {namMissingWeights(), "nam_missing_weights", S::blocking,
         "O modelo não tem os pesos (o \"conteúdo\" treinado).", "O arquivo está incompleto. Baixe de novo."},
        {namArchUnsupported(QStringLiteral("ConvNet"), QStringLiteral("0.5.1")), "nam_arch_unsupported", S::blocking,
         "O motor atual não carrega modelos do tipo \"ConvNet\" nesta versão de arquivo (0.5.1).",
         "Procure uma versão WaveNet ou LSTM do mesmo timbre."},
        {probeCrash(QStringLiteral("3")), "probe_crash", S::blocking,
         "O arquivo derrubou o teste no motor (código 3). Dentro da QUILLO isso fecharia o app, por isso ele não "
         "será usado.",
         "Baixe o arquivo de novo ou escolha outro."},
        {probeCpuHeavy(QStringLiteral("31,2")), "probe_cpu_heavy", S::limitation,
         "Uso de CPU medido neste computador: 31,2% de um núcleo (amps de fábrica: até cerca de 14%). Modelo "
         "pesado: com buffer pequeno e muitos efeitos pode estalar.",
         "Teste tocando com o buffer que você usa no palco."},
        {probeHot(QStringLiteral("1,5")), "probe_hot", S::limitation,
         "Saída muito alta (pico de +1,5 dBFS com a palhetada de teste). O teto de segurança segura, mas o timbre "
         "pode comprimir.",
         "Baixe o nível do preset ao usar este amp."},
    };
    // Expected messages are converted as UTF-8 because they hold accented characters; the codes
    // are ASCII, so Latin-1 is enough for them.
    for (const auto& c : cases) {
        EXPECT_EQ(c.finding.code, QString::fromLatin1(c.code));
        EXPECT_EQ(c.finding.severity, c.severity) << c.code;
        EXPECT_EQ(c.finding.message, QString::fromUtf8(c.message)) << c.code;
        if (c.guidance) EXPECT_EQ(c.finding.guidance, QString::fromUtf8(c.guidance)) << c.code;
        else EXPECT_FALSE(c.finding.guidance) << c.code;
    }
}

// Confirming keeps the code but lowers the severity to info, drops the guidance and appends a
// fixed sentence to the message. The two NAM version codes are also confirmable, while the
// unverified-rate code is not.
TEST(ToneFindingCatalogue, EngineTestConfirmsOnlyItsThreeCodes)
{
    using namespace tone_findings;
    const ToneFinding arch = namArchEngineTest(QStringLiteral("Transformer"));
    ASSERT_TRUE(isConfirmedByEngineTest(arch.code));
    const ToneFinding confirmed = confirmedByEngineTest(arch);
    EXPECT_EQ(confirmed.code, arch.code);
    EXPECT_EQ(confirmed.severity, S::info);
    EXPECT_FALSE(confirmed.guidance);
    EXPECT_EQ(confirmed.message, arch.message + QStringLiteral(" O teste no motor confirmou que carrega e funciona."));
    EXPECT_TRUE(isConfirmedByEngineTest(namVersionFuture(QStringLiteral("1.0.0")).code));
    EXPECT_TRUE(isConfirmedByEngineTest(namVersionUnknown(QStringLiteral("v0.5.2")).code));
    EXPECT_FALSE(isConfirmedByEngineTest(namRateUnverified(QStringLiteral("44,1")).code));
}

TEST(QuilloEngineProfile, BothProfilesAndTheirLengthLimit)
{
    EXPECT_EQ(currentEngineProfile.id, "motor-2026-10-19+conversao-e6");
    EXPECT_EQ(plainEngineProfile.id, "motor-2026-10-19");
    // Both profiles share the rate and frame limit. The millisecond limit is 8192 / 48000 × 1000 =
    // 170.666… ms, which the truncation message shows rounded to 171.
    for (const QuilloEngineProfile& p : {currentEngineProfile, plainEngineProfile}) {
        EXPECT_EQ(p.sampleRate, 48000);
        EXPECT_EQ(p.irMaxFrames, 8192);
        EXPECT_DOUBLE_EQ(p.irMaxMilliseconds(), 170.66666666666666);
    }
    // Among the fields checked here, only the conversion flag tells the two profiles apart.
    EXPECT_TRUE(currentEngineProfile.convertsIr);
    EXPECT_FALSE(plainEngineProfile.convertsIr);
}

}  // namespace
}  // namespace quillo::app
