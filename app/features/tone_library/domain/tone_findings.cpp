/*
 * Builds every user-facing finding of the tone library from one fixed table of code, severity,
 * message template and optional guidance. Each factory in tone_findings names a table row by its
 * position and passes the texts that fill that row's "{}" markers. fill copies the row's code and
 * severity, splices the texts into the message and attaches guidance when the row has any. The
 * whole table is also exposed through toneFindingCatalogue. firstBlocking, isConfirmedByEngineTest
 * and confirmedByEngineTest work on findings already built.
 */
#include "features/tone_library/domain/tone_findings.h"

#include <array>
#include <initializer_list>

namespace quillo::app {
namespace {

// Rows are addressed only by position, counted from zero, so the factories below depend on this
// order. Inserting or removing a row anywhere but the end shifts every later index and makes
// factories build the wrong finding. wav_sizes_unfilled and ir_non_finite sit at 76 and 77, after
// the probe rows, and are reached by those numbers. Codes are not unique: ir_leading_silence (rows
// 29 and 30) and nam_slimmable_invalid (rows 38 and 39) each have two rows, and a flag picks
// between them.
constexpr ToneFindingEntry kCatalogue[] = {
    {"file_not_found", ToneFindingSeverity::unverifiable,
     "Arquivo não encontrado.",
     "Ele pode ter sido movido, renomeado ou estar num pen drive desconectado."},
    {"not_a_file", ToneFindingSeverity::unverifiable,
     "Isto é uma pasta, não um arquivo.",
     "Escolha os arquivos .nam ou .wav dentro dela."},
    {"file_too_big", ToneFindingSeverity::blocking,
     "Arquivo grande demais ({} MB) para ser um NAM ou IR.",
     "Confira se é o arquivo certo."},
    {"file_access_denied", ToneFindingSeverity::unverifiable,
     "O Linux não deixou ler este arquivo (sem permissão ou aberto em outro programa).",
     "Feche o programa que está usando o arquivo, ou copie-o para outra pasta, e tente de novo."},
    {"file_read_error", ToneFindingSeverity::unverifiable,
     "Não foi possível ler o arquivo ({}).",
     "Tente de novo. Se continuar, copie o arquivo para outra pasta."},
    {"extension_mismatch", ToneFindingSeverity::info,
     "O nome termina em {}, mas o conteúdo é de {}. Foi analisado pelo conteúdo.",
     nullptr},
    {"unknown_type", ToneFindingSeverity::blocking,
     "Tipo de arquivo não reconhecido. A biblioteca aceita modelos .nam e IR .wav.",
     "Se o arquivo veio num .zip, extraia antes."},
    {"wav_too_short", ToneFindingSeverity::blocking,
     "O arquivo é pequeno demais para ser um WAV.",
     "Copie ou baixe o arquivo de novo."},
    {"wav_variant", ToneFindingSeverity::blocking,
     "Variante de WAV não suportada ({}).",
     "Exporte de novo como WAV comum (RIFF), mono, 48 kHz."},
    {"not_wav", ToneFindingSeverity::blocking,
     "O conteúdo não é um arquivo WAV (não começa com RIFF/WAVE).",
     "IR precisa ser um arquivo .wav de áudio. Confira se o arquivo não foi renomeado."},
    {"wav_fmt_invalid", ToneFindingSeverity::blocking,
     "O cabeçalho de formato do WAV está corrompido.",
     "Exporte o IR de novo no editor de áudio."},
    {"wav_missing_chunk", ToneFindingSeverity::blocking,
     "O WAV não tem as partes obrigatórias (formato e áudio).",
     "O arquivo está incompleto ou corrompido. Copie ou baixe de novo."},
    {"wav_codec", ToneFindingSeverity::blocking,
     "Este WAV usa {}, que não é lido.",
     "Exporte como WAV PCM (16 ou 24 bits) ou float 32 bits."},
    {"wav_no_channels", ToneFindingSeverity::blocking,
     "O WAV declara 0 canais.",
     "O arquivo está corrompido. Exporte de novo."},
    {"wav_block_align", ToneFindingSeverity::blocking,
     "O tamanho de cada amostra declarado no WAV não confere com o formato.",
     "O arquivo está corrompido. Exporte de novo."},
    {"wav_rate_invalid", ToneFindingSeverity::blocking,
     "Taxa de amostragem fora do normal ({} Hz).",
     "Exporte o IR em 48 kHz."},
    {"wav_empty", ToneFindingSeverity::blocking,
     "O WAV não tem nenhuma amostra de áudio.",
     "Escolha outro arquivo."},
    {"wav_truncated", ToneFindingSeverity::blocking,
     "O arquivo está incompleto: declara {} bytes de áudio e tem {}.",
     "Provavelmente o download ou a cópia não terminou. Copie ou baixe de novo."},
    {"ir_silent", ToneFindingSeverity::blocking,
     "O arquivo está em silêncio. Não é um IR utilizável.",
     "Escolha outro arquivo do pacote."},
    {"ir_convert_format", ToneFindingSeverity::limitation,
     "{} será convertido para float 32 bits numa cópia. O arquivo original não muda.",
     nullptr},
    {"ir_format_engine", ToneFindingSeverity::blocking,
     "O motor atual só lê WAV PCM 16 bits ou float 32 bits. Este arquivo é {}.",
     "Converta no editor de áudio para 16 bits ou float 32 bits, ou aguarde a conversão automática da biblioteca (etapa E6)."},
    {"ir_low_bits", ToneFindingSeverity::limitation,
     "IR de 8 bits tem ruído alto.",
     "Se o pacote tiver versão de 24 bits, prefira ela."},
    {"ir_resample", ToneFindingSeverity::limitation,
     "Taxa de {} kHz será convertida para 48 kHz numa cópia. O arquivo original não muda.",
     nullptr},
    {"ir_rate_engine", ToneFindingSeverity::blocking,
     "O motor roda a 48 kHz e não converte a taxa do IR. Este arquivo é {} kHz.",
     "Use a versão 48 kHz do pacote (a maioria traz) ou aguarde a conversão automática (etapa E6)."},
    {"ir_truncate", ToneFindingSeverity::limitation,
     "O IR tem {} ms e o motor usa até 171 ms. A cópia será cortada em 171 ms com fade curto. Fica de fora {}% da energia.",
     nullptr},
    {"ir_too_long", ToneFindingSeverity::blocking,
     "O IR tem {} ms e o motor atual aceita até 171 ms ({}% da energia está depois desse ponto).",
     "Corte em até 171 ms com um fade curto no fim, ou aguarde o corte automático (etapa E6)."},
    {"ir_very_short", ToneFindingSeverity::limitation,
     "Muito curto ({} ms). Pode não ser um IR de gabinete.",
     nullptr},
    {"ir_stereo", ToneFindingSeverity::limitation,
     "IR estéreo: o motor usa a média dos dois canais (mono).",
     "Se o pacote tiver versão mono, prefira ela."},
    {"ir_multichannel", ToneFindingSeverity::limitation,
     "IR com {} canais: o motor mistura todos em um. Arquivo multicanal raramente é IR de gabinete de guitarra.",
     nullptr},
    {"ir_leading_silence", ToneFindingSeverity::info,
     "{} ms de silêncio no começo. A cópia terá esse silêncio removido (Auto-Trim).",
     nullptr},
    {"ir_leading_silence", ToneFindingSeverity::limitation,
     "{} ms de silêncio antes do som: atrasa a guitarra nessa medida.",
     "Remova o silêncio inicial no editor, ou aguarde o Auto-Trim da biblioteca (etapa E6)."},
    {"ir_clipped", ToneFindingSeverity::limitation,
     "{} amostra(s) no limite da escala (clip). O IR pode ter sido exportado alto demais e soar áspero.",
     "Se existir outra versão do arquivo, compare as duas."},
    {"ir_over_0dbfs", ToneFindingSeverity::info,
     "Pico de +{} dBFS (float). Na carga o IR inteiro é reduzido para caber, sem distorcer.",
     nullptr},
    {"ir_dc", ToneFindingSeverity::info,
     "Componente contínua alta. Normalmente não muda o som, mas indica arquivo mal exportado.",
     nullptr},
    {"nam_not_text", ToneFindingSeverity::blocking,
     "O arquivo não é texto. Um .nam é um arquivo de texto (JSON).",
     "Confira se o arquivo não foi renomeado ou corrompido no download."},
    {"nam_invalid_json", ToneFindingSeverity::blocking,
     "O conteúdo do .nam está quebrado (JSON inválido ou incompleto).",
     "Provavelmente o download não terminou. Baixe o arquivo de novo."},
    {"nam_not_object", ToneFindingSeverity::blocking,
     "O .nam não tem a estrutura de um modelo.",
     "Escolha outro arquivo."},
    {"nam_missing_architecture", ToneFindingSeverity::blocking,
     "Falta o tipo do modelo (architecture). O carregador do motor não aceita este arquivo.",
     "O arquivo está incompleto. Baixe de novo ou peça ao autor."},
    {"nam_slimmable_invalid", ToneFindingSeverity::blocking,
     "Pacote de níveis de qualidade sem nenhum modelo dentro.",
     "O arquivo está incompleto. Baixe de novo."},
    {"nam_slimmable_invalid", ToneFindingSeverity::blocking,
     "Um dos níveis de qualidade do pacote está corrompido.",
     "O arquivo está incompleto. Baixe de novo."},
    {"nam_missing_version", ToneFindingSeverity::blocking,
     "Falta a versão do formato. O carregador do motor não aceita este arquivo.",
     "O arquivo está incompleto. Baixe de novo ou peça ao autor."},
    {"nam_version_unknown", ToneFindingSeverity::unverifiable,
     "Versão \"{}\" não reconhecida.",
     "Só o teste no motor (etapa E3) confirma se carrega."},
    {"nam_version_future", ToneFindingSeverity::unverifiable,
     "Versão {} é mais nova que as conhecidas pelo motor (até 0.7).",
     "Só o teste no motor (etapa E3) confirma se carrega."},
    {"nam_missing_config", ToneFindingSeverity::blocking,
     "Falta a configuração do modelo (config). O carregador do motor não aceita este arquivo.",
     "O arquivo está incompleto. Baixe de novo."},
    {"nam_missing_weights", ToneFindingSeverity::blocking,
     "O modelo não tem os pesos (o \"conteúdo\" treinado).",
     "O arquivo está incompleto. Baixe de novo."},
    {"nam_bad_weights", ToneFindingSeverity::blocking,
     "Os pesos do modelo têm valores inválidos.",
     "O arquivo está corrompido. Baixe de novo."},
    {"nam_wavenet_layers", ToneFindingSeverity::blocking,
     "Modelo WaveNet sem a lista de camadas.",
     "O arquivo está incompleto. Baixe de novo."},
    {"nam_wavenet_incomplete", ToneFindingSeverity::blocking,
     "Modelo WaveNet com camada incompleta (falta: {}). O carregador do motor não aceita.",
     "O arquivo está corrompido ou foi editado. Baixe de novo."},
    {"nam_lstm_config", ToneFindingSeverity::blocking,
     "Modelo LSTM com configuração inválida.",
     "O arquivo está corrompido. Baixe de novo."},
    {"nam_weight_count", ToneFindingSeverity::blocking,
     "A quantidade de pesos não confere com a estrutura (esperado {}, tem {}).",
     "O arquivo está corrompido. Baixe de novo."},
    {"nam_arch_unsupported", ToneFindingSeverity::blocking,
     "O motor atual não carrega modelos do tipo \"{}\" nesta versão de arquivo ({}).",
     "Procure uma versão WaveNet ou LSTM do mesmo timbre."},
    {"nam_arch_engine_test", ToneFindingSeverity::unverifiable,
     "Tipo de modelo \"{}\": o carregador moderno do motor talvez aceite, mas isso só se confirma carregando.",
     "Aguarde o teste no motor (etapa E3) antes de usar."},
    {"nam_rate_missing", ToneFindingSeverity::limitation,
     "O arquivo não informa a taxa de amostragem. O motor assume 48 kHz; se o modelo foi treinado em outra taxa, o timbre muda.",
     nullptr},
    {"nam_rate_oversampled", ToneFindingSeverity::info,
     "Modelo de {} kHz: o motor adapta exatamente para 48 kHz.",
     nullptr},
    {"nam_rate_mismatch", ToneFindingSeverity::blocking,
     "Modelo treinado em {} kHz. O motor roda a 48 kHz e esta versão não converte a taxa do modelo: o timbre ficaria diferente do capturado.",
     "Procure a versão 48 kHz do mesmo timbre (é a mais comum)."},
    {"nam_rate_unverified", ToneFindingSeverity::unverifiable,
     "Modelo de {} kHz num tipo que só o teste no motor (etapa E3) consegue conferir.",
     nullptr},
    {"nam_no_loudness", ToneFindingSeverity::limitation,
     "O arquivo não informa o volume do modelo (loudness). O ajuste automático de nível não é aplicado e o volume pode ficar diferente dos outros amps.",
     "Depois de ouvir, ajuste o nível do preset."},
    {"nam_includes_cab", ToneFindingSeverity::info,
     "A captura já inclui gabinete. Use com o IR da QUILLO desligado para não somar dois gabinetes.",
     nullptr},
    {"nam_needs_ir", ToneFindingSeverity::info,
     "Captura só do amp/pedal: precisa de um IR de gabinete depois.",
     nullptr},
    {"nam_cab_unknown", ToneFindingSeverity::info,
     "O arquivo não diz se a captura inclui gabinete. Ouça com e sem IR.",
     nullptr},
    {"nam_input_level", ToneFindingSeverity::info,
     "Capturado com entrada calibrada em {} dBu.",
     nullptr},
    {"probe_unavailable", ToneFindingSeverity::unverifiable,
     "O teste no motor não está disponível nesta instalação. Só a estrutura do arquivo foi conferida.",
     "Reinstale a QUILLO para ter o teste completo."},
    {"probe_timeout", ToneFindingSeverity::unverifiable,
     "O teste no motor não terminou em 60 s. Isso costuma acontecer com o computador muito ocupado.",
     "Feche programas pesados e use \"Analisar de novo\". Se repetir sempre, o modelo é pesado demais."},
    {"probe_crash", ToneFindingSeverity::blocking,
     "O arquivo derrubou o teste no motor (código {}). Dentro da QUILLO isso fecharia o app, por isso ele não será usado.",
     "Baixe o arquivo de novo ou escolha outro."},
    {"probe_load_error", ToneFindingSeverity::blocking,
     "O carregador do motor recusou o arquivo ({}).",
     "O arquivo está incompleto ou num formato que este motor não lê."},
    {"probe_nan", ToneFindingSeverity::blocking,
     "O modelo gera valores inválidos na saída. Isso viraria estalos ou silêncio.",
     "O arquivo está corrompido. Baixe de novo."},
    {"probe_no_response", ToneFindingSeverity::blocking,
     "O modelo carrega, mas não responde à guitarra (a saída fica parada).",
     "O arquivo está corrompido ou foi treinado errado. Escolha outro."},
    {"probe_cpu", ToneFindingSeverity::info,
     "Uso de CPU medido neste computador: {}% de um núcleo (amps de fábrica: até cerca de 14%).",
     nullptr},
    {"probe_cpu_heavy", ToneFindingSeverity::limitation,
     "Uso de CPU medido neste computador: {}% de um núcleo (amps de fábrica: até cerca de 14%). Modelo pesado: com buffer pequeno e muitos efeitos pode estalar.",
     "Teste tocando com o buffer que você usa no palco."},
    {"probe_cpu_too_heavy", ToneFindingSeverity::blocking,
     "Uso de CPU medido neste computador: {}% de um núcleo (amps de fábrica: até cerca de 14%). Pesado demais para tocar ao vivo sem estalos.",
     "Procure uma versão \"lite\" ou \"standard\" do mesmo timbre."},
    {"probe_self_noise", ToneFindingSeverity::limitation,
     "Gera som mesmo sem tocar ({} dBFS): chiado ou zumbido de fundo.",
     "Use o noise gate do preset."},
    {"probe_inharmonic", ToneFindingSeverity::limitation,
     "Conteúdo inarmônico alto no tom de teste: {} dB (amps de fábrica: de -49 a -55 dB). Pode soar áspero ou com chiado enquanto se toca.",
     "Ouça com atenção antes de usar no palco."},
    {"probe_inharmonic_ok", ToneFindingSeverity::info,
     "Conteúdo inarmônico no tom de teste: {} dB (amps de fábrica: de -49 a -55 dB).",
     nullptr},
    {"probe_hot", ToneFindingSeverity::limitation,
     "Saída muito alta (pico de +{} dBFS com a palhetada de teste). O teto de segurança segura, mas o timbre pode comprimir.",
     "Baixe o nível do preset ao usar este amp."},
    {"probe_quiet", ToneFindingSeverity::limitation,
     "Saída bem mais baixa que os amps de fábrica ({} dBFS RMS).",
     "Suba o nível do preset ao usar este amp."},
    {"probe_slow_load", ToneFindingSeverity::limitation,
     "Demora {} s para carregar: a troca para um preset com este amp não é instantânea.",
     nullptr},
    {"wav_sizes_unfilled", ToneFindingSeverity::info,
     "O cabeçalho do WAV não tem os tamanhos preenchidos (comum em gravadores). O áudio foi lido até o fim do arquivo.",
     nullptr},
    {"ir_non_finite", ToneFindingSeverity::limitation,
     "{} amostra(s) inválida(s) (NaN ou infinito) substituída(s) por silêncio.",
     "Se existir outra versão do arquivo, prefira ela."},};

// Catalogue strings are UTF-8 with accented letters, so they are converted as UTF-8. The explicit
// length lets a string_view that is not null-terminated where it ends convert without reading past
// it, such as a prefix cut from a template.
QString utf8(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Fills the template of the given row from left to right, each "{}" taking the next value in
// argument order. For example, row 17 with {"1000", "480"} yields "...declara 1000 bytes de áudio
// e tem 480." If the values run out, later markers are removed with nothing in their place;
// surplus values are ignored. The row is not range-checked, so it must be below the table's 78
// rows.
ToneFinding fill(std::size_t row, std::initializer_list<QString> values)
{
    const ToneFindingEntry& entry = kCatalogue[row];
    QString message;
    auto value = values.begin();
    std::string_view rest = entry.message;
    // Each search starts at the front of rest, from which the previous marker and the text before
    // it were already cut. A value that itself contains "{}" is therefore never scanned and goes
    // in literally.
    for (std::size_t at = rest.find("{}"); at != std::string_view::npos; at = rest.find("{}")) {
        message += utf8(rest.substr(0, at));
        if (value != values.end()) message += *value++;
        // at + 2 skips the marker's two characters.
        rest.remove_prefix(at + 2);
    }
    // The text after the last marker, or the whole template when it has no marker.
    message += utf8(rest);
    // Code and severity come from the row unchanged; guidance starts empty and is set only on the
    // next line.
    ToneFinding finding{utf8(entry.code), entry.severity, message, std::nullopt};
    // Rows with nullptr guidance leave it empty, so guidance is optional on every finding built
    // here.
    if (entry.guidance) finding.guidance = QString::fromUtf8(entry.guidance);
    return finding;
}

}  // namespace

// The span views the static table, so it stays valid for the whole run. Its order is the row order
// the factories rely on, including the two pairs of rows that share a code.
std::span<const ToneFindingEntry> toneFindingCatalogue()
{
    return kCatalogue;
}

namespace tone_findings {

// Each factory passes its fixed row, plus its arguments in the order the row's markers expect; a
// row without markers gets an empty list. Row 5 is built only by extensionMismatch, rows 29 and 30
// only by irLeadingSilence, and rows 38 and 39 only by namSlimmableInvalid.
ToneFinding fileNotFound() { return fill(0, {}); }
ToneFinding notAFile() { return fill(1, {}); }
// Every argument arrives as text already formatted by the caller, and fill splices it in as given,
// so decimals and units are decided outside this file.
ToneFinding fileTooBig(const QString& mib) { return fill(2, {mib}); }
ToneFinding fileAccessDenied() { return fill(3, {}); }
ToneFinding fileReadError(const QString& systemMessage) { return fill(4, {systemMessage}); }
ToneFinding unknownType() { return fill(6, {}); }
ToneFinding wavTooShort() { return fill(7, {}); }
ToneFinding wavVariant(const QString& variant) { return fill(8, {variant}); }
ToneFinding notWav() { return fill(9, {}); }
ToneFinding wavFmtInvalid() { return fill(10, {}); }
ToneFinding wavMissingChunk() { return fill(11, {}); }
ToneFinding wavCodec(const QString& description) { return fill(12, {description}); }
ToneFinding wavNoChannels() { return fill(13, {}); }
ToneFinding wavBlockAlign() { return fill(14, {}); }
ToneFinding wavRateInvalid(const QString& rate) { return fill(15, {rate}); }
ToneFinding wavEmpty() { return fill(16, {}); }
// declared fills the first marker and present the second, matching "declara {} ... e tem {}".
ToneFinding wavTruncated(const QString& declared, const QString& present) { return fill(17, {declared, present}); }
// Row 76 lies after the probe rows, so this factory and irNonFinite use higher row numbers than
// the WAV and IR factories around them.
ToneFinding wavSizesUnfilled() { return fill(76, {}); }
ToneFinding irSilent() { return fill(18, {}); }
// Rows 19 and 20 describe the same format problem. Row 19 is a limitation saying a converted copy
// will be made; row 20 is blocking, with guidance. Which one applies is decided by the caller.
ToneFinding irConvertFormat(const QString& formatLabel) { return fill(19, {formatLabel}); }
ToneFinding irFormatEngine(const QString& formatLabel) { return fill(20, {formatLabel}); }
ToneFinding irLowBits() { return fill(21, {}); }
// The same pairing for the sample rate: row 22 is a limitation about conversion to 48 kHz in a
// copy, and row 23 is blocking because the rate is not converted.
ToneFinding irResample(const QString& khz) { return fill(22, {khz}); }
ToneFinding irRateEngine(const QString& khz) { return fill(23, {khz}); }
// The 171 ms in rows 24 and 25 is fixed text. The engine profile's 8192 frames at 48000 Hz come to
// 8192 * 1000 / 48000 ≈ 170.7 ms, which rounds to it.
ToneFinding irTruncate(const QString& ms, const QString& percent) { return fill(24, {ms, percent}); }
// Takes the same two values as irTruncate, but row 25 is blocking and has guidance, while row 24
// is a limitation with none.
ToneFinding irTooLong(const QString& ms, const QString& percent) { return fill(25, {ms, percent}); }
ToneFinding irVeryShort(const QString& ms) { return fill(26, {ms}); }
ToneFinding irStereo() { return fill(27, {}); }
ToneFinding irMultichannel(const QString& channels) { return fill(28, {channels}); }
ToneFinding irClipped(const QString& count) { return fill(31, {count}); }
ToneFinding irNonFinite(const QString& count) { return fill(77, {count}); }
ToneFinding irOver0dbfs(const QString& db) { return fill(32, {db}); }
ToneFinding irDc() { return fill(33, {}); }
ToneFinding namNotText() { return fill(34, {}); }
ToneFinding namInvalidJson() { return fill(35, {}); }
ToneFinding namNotObject() { return fill(36, {}); }
ToneFinding namMissingArchitecture() { return fill(37, {}); }
// Rows 38 and 39 are skipped in this sequence; namSlimmableInvalid picks between them.
ToneFinding namMissingVersion() { return fill(40, {}); }
ToneFinding namVersionUnknown(const QString& version) { return fill(41, {version}); }
ToneFinding namVersionFuture(const QString& version) { return fill(42, {version}); }
ToneFinding namMissingConfig() { return fill(43, {}); }
ToneFinding namMissingWeights() { return fill(44, {}); }
ToneFinding namBadWeights() { return fill(45, {}); }
ToneFinding namWavenetLayers() { return fill(46, {}); }
ToneFinding namWavenetIncomplete(const QString& keys) { return fill(47, {keys}); }
ToneFinding namLstmConfig() { return fill(48, {}); }
ToneFinding namWeightCount(const QString& expected, const QString& present) { return fill(49, {expected, present}); }
// architecture fills the first marker and version the second, in the order they appear in row 50.
ToneFinding namArchUnsupported(const QString& architecture, const QString& version) { return fill(50, {architecture, version}); }
ToneFinding namArchEngineTest(const QString& architecture) { return fill(51, {architecture}); }
ToneFinding namRateMissing() { return fill(52, {}); }
ToneFinding namRateOversampled(const QString& khz) { return fill(53, {khz}); }
ToneFinding namRateMismatch(const QString& khz) { return fill(54, {khz}); }
ToneFinding namRateUnverified(const QString& khz) { return fill(55, {khz}); }
ToneFinding namNoLoudness() { return fill(56, {}); }
ToneFinding namIncludesCab() { return fill(57, {}); }
ToneFinding namNeedsIr() { return fill(58, {}); }
ToneFinding namCabUnknown() { return fill(59, {}); }
ToneFinding namInputLevel(const QString& dbu) { return fill(60, {dbu}); }
ToneFinding probeUnavailable() { return fill(61, {}); }
ToneFinding probeTimeout() { return fill(62, {}); }
ToneFinding probeCrash(const QString& exitCode) { return fill(63, {exitCode}); }
ToneFinding probeLoadError(const QString& error) { return fill(64, {error}); }
ToneFinding probeNan() { return fill(65, {}); }
ToneFinding probeNoResponse() { return fill(66, {}); }
// These three factories share the measured percent and differ only in row: 67 is info, 68 is a
// limitation and 69 is blocking. The thresholds between them are the caller's.
ToneFinding probeCpu(const QString& percent) { return fill(67, {percent}); }
ToneFinding probeCpuHeavy(const QString& percent) { return fill(68, {percent}); }
ToneFinding probeCpuTooHeavy(const QString& percent) { return fill(69, {percent}); }
ToneFinding probeSelfNoise(const QString& dbfs) { return fill(70, {dbfs}); }
// Row 71 is a limitation with guidance and row 72 is info without guidance; both print the same dB
// figure next to the same reference range.
ToneFinding probeInharmonic(const QString& db) { return fill(71, {db}); }
ToneFinding probeInharmonicOk(const QString& db) { return fill(72, {db}); }
ToneFinding probeHot(const QString& dbfs) { return fill(73, {dbfs}); }
ToneFinding probeQuiet(const QString& dbfs) { return fill(74, {dbfs}); }
ToneFinding probeSlowLoad(const QString& seconds) { return fill(75, {seconds}); }

// The second marker gets a fixed phrase chosen by contentIsNam: true gives "um modelo NAM", false
// gives "um WAV de IR". The extension fills the first marker, so extensionMismatch(".wav", true)
// starts "O nome termina em .wav, mas o conteúdo é de um modelo NAM."
ToneFinding extensionMismatch(const QString& extension, bool contentIsNam)
{
    return fill(5, {extension, contentIsNam ? QStringLiteral("um modelo NAM") : QStringLiteral("um WAV de IR")});
}

// convertsIr true picks row 29, an info finding saying the copy will have the silence removed.
// False picks row 30, a limitation about the delay, with guidance. The flag has the meaning of
// QuilloEngineProfile::convertsIr. Both rows carry the code ir_leading_silence, so anything keyed
// by code alone cannot tell them apart; severity can.
ToneFinding irLeadingSilence(const QString& ms, bool convertsIr)
{
    return fill(convertsIr ? 29 : 30, {ms});
}

// noModels true picks row 38 (a package with no model inside) and false picks row 39 (one quality
// level corrupted). Both are blocking and share the code and the guidance.
ToneFinding namSlimmableInvalid(bool noModels)
{
    return fill(noModels ? 38 : 39, {});
}

// Scans in vector order and returns the first blocking finding, or nullptr when there is none or
// the vector is empty. The pointer points into findings, so it is valid only while that vector
// lives and is not resized or reordered.
const ToneFinding* firstBlocking(const std::vector<ToneFinding>& findings)
{
    for (const ToneFinding& f : findings)
        if (f.severity == ToneFindingSeverity::blocking) return &f;
    return nullptr;
}

// Exactly three codes qualify, and in the table each one has severity unverifiable (rows 41, 42
// and 51). The comparison is exact and case-sensitive.
bool isConfirmedByEngineTest(const QString& code)
{
    return code == QLatin1String("nam_arch_engine_test") || code == QLatin1String("nam_version_future") ||
           code == QLatin1String("nam_version_unknown");
}

// Keeps the code, lowers the severity to info and appends a fixed confirmation sentence to the
// message. Guidance is dropped, because those rows' guidance is about the pending engine test. It
// applies to any finding passed in; the code is not checked against isConfirmedByEngineTest here.
ToneFinding confirmedByEngineTest(const ToneFinding& finding)
{
    return ToneFinding{finding.code, ToneFindingSeverity::info,
                       finding.message + QStringLiteral(" O teste no motor confirmou que carrega e funciona."),
                       std::nullopt};
}

}  // namespace tone_findings
}  // namespace quillo::app
