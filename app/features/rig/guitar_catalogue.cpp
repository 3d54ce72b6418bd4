/*
 * Holds the guitar catalogue shown to the player. It has seven models, each with its pickup
 * choices and a descriptive sheet, and seven matching looks, each with a short name, a
 * description, an image asset path and two pickup rectangles. Both tables are built once, on first
 * use, by function-local statics and live until the program ends, so returned references and
 * pointers stay valid. Models are found by their id field, but looks are found by position, so the
 * look list must keep the order of model ids 0 to 6. All text is user-facing Portuguese written as
 * UTF-16 literals.
 */
#include "features/rig/guitar_catalogue.h"

namespace quillo::app {
namespace {

// Reads a null-terminated UTF-16 literal, so accented letters reach QString with no
// source-encoding step; every string in both tables passes through here.
QString S(const char16_t* text) { return QString::fromUtf16(text); }

// Sheet for model 0, the player's own guitar. Only the spec rows and the three prose fields are
// filled; bodyModes, listeningChecks and abSteps stay empty.
QuilloTamiroFicha ownGuitarFicha()
{
    QuilloTamiroFicha f;
    // Each row is a label and a value, both display text; measurements such as the scale length
    // are kept as text and nothing here parses them.
    f.specRows = {
        {S(u"Tipo"), S(u"Dreadnought de mogno com cutaway, cordas de aço")},
        {S(u"Tampo"), S(u"Mogno sólido")},
        {S(u"Fundo e laterais"), S(u"Mogno")},
        {S(u"Escala"), S(u"643 mm (25,3\")")},
        {S(u"Captador / pré"), S(u"Piezo sob o rastilho com pré de fábrica: volume, grave, médio, agudo, fase e afinador")},
    };
    // The frequencies quoted are prose; nothing in this file reads them as numbers.
    f.character = S(u"Mogno: grave e médio-grave quentes, agudo de piezo com \"quack\". É a ENTRADA: a CORREÇÃO DE "
                    u"ENTRADA corta de leve os modos de mogno dele (~99, 184 e 351 Hz) para que os outros violões não "
                    u"soem \"puxados\" para mogno.");
    // Asks for a flat preamp on the guitar so that, as the text says, the app alone does the
    // equalizing.
    f.suggestedPickup = S(u"No pré do violão: grave, médio e agudo no MEIO (plano), fase normal, volume no máximo. "
                          u"Quem equaliza é a QUILLO Tamiro.");
    // Tells the player to turn the correction off when playing a different guitar, since its cuts
    // are estimates for a mahogany-backed steel-string guitar.
    f.note = S(u"Os cortes da correção usam os modos MEDIDOS de um violão de aço com fundo de mogno (estudo publicado) "
               u"como estimativa. Desligue a correção se tocar com outro violão.");
    // Returned by value and stored inside model 0's entry.
    return f;
}

// Sheet for model 1. It fills all seven fields, like each sheet after it.
QuilloTamiroFicha dreadnoughtFicha()
{
    QuilloTamiroFicha f;
    // Eight spec rows; the number of rows varies from sheet to sheet.
    f.specRows = {
        {S(u"Tipo"), S(u"Acústico, cordas de aço")},
        {S(u"Corpo"), S(u"Dreadnought, braço no 14.º traste, alta projeção")},
        {S(u"Tampo"), S(u"Abeto sólido (spruce)")},
        {S(u"Fundo e laterais"), S(u"Jacarandá-da-Índia sólido")},
        {S(u"Travessas"), S(u"X deslocado para a frente, escalonado (scalloped)")},
        {S(u"Escala"), S(u"25,4\" (645,2 mm), 20 trastes, ébano")},
        {S(u"Pestana / rastilho"), S(u"Osso, 1¾\" (44,45 mm) / osso compensado")},
        {S(u"Cordas"), S(u"Aço, médias (~.013 a .056)")},
    };
    // Character, suggested pickup and note are single paragraphs, each one string.
    f.character = S(u"Graves profundos, médios-graves e médios bem presentes, agudos ricos em harmônicos. Ataque "
                    u"definido, dinâmica grande, boa separação de notas e sustentação rica.");
    f.suggestedPickup = S(u"HÍBRIDO (microfone interno + piezo) para timbre expressivo; PIEZO quando o palco é alto e a "
                          u"microfonia aperta.");
    // The note marks which figures are measured and which are tuned, matching the source column of
    // bodyModes below.
    f.note = S(u"Aproximação fiel às características documentadas, não cópia de um exemplar. Os modos de 102 Hz e "
               u"193 Hz são MEDIDOS num violão de referência deste tipo (estudo publicado); Q, ganhos e a correção do "
               u"piezo são ajuste.");
    // Each body mode is a label, a value and a source, all text. Each source starts with MEDIDO or
    // AJUSTE, which separates measured values from tuned ones; a new row should keep that prefix.
    f.bodyModes = {
        {S(u"A0 ar (respiração)"), S(u"102 Hz"), S(u"MEDIDO em violão de referência (estudo publicado)")},
        {S(u"T(1,1)2 tampo+fundo em fase"), S(u"193 Hz"), S(u"MEDIDO idem")},
        {S(u"Tampo (0,1)"), S(u"326 Hz"), S(u"MEDIDO com fundo imobilizado (livro de acústica)")},
        {S(u"Tampo (1,0)"), S(u"390 Hz"), S(u"MEDIDO idem")},
        {S(u"Médio ~500 Hz (-2 dB)"), S(u"500 Hz"), S(u"AJUSTE de voz (pesquisa do dono)")},
        {S(u"Passa-baixas piezo -> mic"), S(u"9,5 kHz"), S(u"AJUSTE (exemplo publicado: 9,3 kHz)")},
    };
    // These checks name another model by its short name (QUILLOK52), so renaming that model means
    // editing this text too.
    f.listeningChecks = {
        S(u"GRAVE \"BOOM\" em batida forte: as cordas soltas de Mi e Lá enchem a sala; o Lá grave (110 Hz) e o Sol "
          u"(98 Hz) soam mais cheios que no QUILLOK52."),
        S(u"MÉDIOS ABERTOS para strumming: acorde de Sol aberto soa largo, \"parede de som\"."),
        S(u"AGUDO QUENTE: palhetada não estala; brilho redondo, nada de \"chiado\" de piezo."),
        S(u"Com volume alto, o grave cresce mais que o resto (é o modo de ar)."),
    };
    // The steps name pickup labels from buildModels ("2 HÍBRIDO", "1 PIEZO") and the other model's
    // preset; they must match model 1's pickup list to be followed.
    f.abSteps = {
        S(u"Preset QUILLOV460B PALCO, captação 2 HÍBRIDO, ANTI-MIC desligado só para o teste, volume moderado."),
        S(u"Toque Sol aberto em batida forte 8 vezes; troque para o preset QUILLOK52 PALCO e repita."),
        S(u"No QUILLOV460B o grave deve \"empurrar\" mais; no QUILLOK52, ficar mais firme e curto."),
        S(u"Toque a corda Lá solta e a nota Sol (3.ª casa da 6.ª): no QUILLOV460B elas devem soar maiores."),
        S(u"Compare com o som ACÚSTICO do seu violão (sem plugar) tocando o mesmo Sol: anote se o QUILLOV460B tem mais "
          u"ou menos grave que ele (o som acústico do seu violão é a referência de ouvido)."),
        S(u"Se o grave embolar: baixe o bloco VIOLÃO > GRAVE 90 Hz ou use a captação 1 PIEZO."),
    };
    return f;
}

// Sheet for model 2, with five spec rows and five body modes.
QuilloTamiroFicha auditoriumFicha()
{
    QuilloTamiroFicha f;
    f.specRows = {
        {S(u"Corpo"), S(u"Grand auditorium com cutaway, braço no 14.º traste")},
        {S(u"Tampo"), S(u"Abeto Sitka sólido")},
        {S(u"Fundo e laterais"), S(u"Jacarandá-da-Índia sólido")},
        {S(u"Travessas"), S(u"Em V, para sustentação longa e notas afinadas em toda a escala")},
        {S(u"Eletrônica"), S(u"Captador atrás do rastilho com pré embutido: volume, grave e agudo")},
    };
    f.character = S(u"Médios definidos e equilibrados, grave firme e controlado, agudos claros e brilhantes. Ataque "
                    u"rápido, notas bem separadas; corta a banda sem embolar.");
    f.suggestedPickup = S(u"PALCO (ponto de partida); PIEZO quando a microfonia aperta.");
    f.note = S(u"Aproximação fiel às características documentadas, não cópia de um exemplar. O modo de ar e o T(1,1)2 "
               u"seguem medições publicadas de violões deste formato; Q, ganhos e a limpeza do piezo são ajuste.");
    // Two measured rows, then three tuned ones; one value carries its gain inside the text, "1,8
    // kHz (-3 dB)".
    f.bodyModes = {
        {S(u"A0 ar (respiração)"), S(u"106 Hz"), S(u"MEDIDO em violão de referência do mesmo formato (estudo publicado)")},
        {S(u"T(1,1)2 tampo"), S(u"208 Hz"), S(u"MEDIDO idem")},
        {S(u"Médio definido"), S(u"1,2 kHz"), S(u"AJUSTE de voz (pesquisa do dono)")},
        {S(u"De-quack do piezo"), S(u"1,8 kHz (-3 dB)"), S(u"AJUSTE (tira o \"quack\" nasal do piezo)")},
        {S(u"Ar"), S(u"10 kHz"), S(u"AJUSTE (prateleira de brilho)")},
    };
    // The first check compares with model 1 by name.
    f.listeningChecks = {
        S(u"GRAVE FIRME: o Mi solto em batida forte é curto e controlado, sem \"boom\"; o QUILLOV460B enche mais a sala."),
        S(u"MÉDIOS DEFINIDOS: em dedilhado, cada nota do acorde aparece separada, mesmo com a banda tocando."),
        S(u"AGUDO CLARO: palhetada brilhante e limpa, com ar em cima; nada de \"quack\" nasal de piezo."),
        S(u"Com volume alto, o som continua equilibrado: nenhuma corda salta na frente das outras."),
    };
    // Uses "2 PALCO", which is model 2's second pickup label, and compares against the model 1
    // preset.
    f.abSteps = {
        S(u"Preset QUILLOK52 PALCO, captação 2 PALCO, ANTI-MIC desligado só para o teste, volume moderado."),
        S(u"Dedilhe um acorde de Dó aberto nota por nota, 4 vezes; troque para o preset QUILLOV460B PALCO e repita."),
        S(u"No QUILLOK52 as notas devem soar separadas e firmes; no QUILLOV460B, mais largas e com mais grave."),
        S(u"Toque a corda Mi grave solta com força: no QUILLOK52 ela deve parar mais cedo e não embolar."),
        S(u"Compare com o som ACÚSTICO do seu violão (sem plugar) tocando o mesmo Dó: anote se o QUILLOK52 tem mais ou "
          u"menos brilho que ele (o som acústico do seu violão é a referência de ouvido)."),
        S(u"Se o agudo ficar duro: baixe o bloco VIOLÃO > AGUDO 10k ou use a captação 1 PIEZO."),
    };
    return f;
}

// Sheet for model 3, with eight spec rows like model 1.
QuilloTamiroFicha roundShoulderFicha()
{
    QuilloTamiroFicha f;
    f.specRows = {
        {S(u"Corpo"), S(u"Round-shoulder (ombros caídos), braço no 14.º traste")},
        {S(u"Tampo"), S(u"Abeto Sitka sólido")},
        {S(u"Fundo e laterais"), S(u"Mogno sólido")},
        {S(u"Travessas"), S(u"X tradicional, escalonado (scalloped)")},
        {S(u"Braço"), S(u"Mogno, perfil arredondado")},
        {S(u"Escala"), S(u"24,75\" (628,7 mm), 20 trastes, jacarandá")},
        {S(u"Pestana"), S(u"Osso, 1,725\" (43,8 mm)")},
        {S(u"Cordas"), S(u"Aço, médias (~.012 a .053)")},
    };
    f.character = S(u"Médios cheios e quentes, grave redondo e seco, agudo macio. Som \"amadeirado\" e compacto, que "
                    u"grava bem e acompanha a voz sem brigar com ela.");
    f.suggestedPickup = S(u"SENSOR NO CAVALETE para palco (ponto de partida); PIEZO quando a microfonia aperta.");
    f.note = S(u"Aproximação fiel às características documentadas, não cópia de um exemplar. Os três primeiros modos "
               u"seguem medições publicadas de violões de mogno deste formato; o médio \"woody\", o teto de agudos e "
               u"os ganhos são ajuste.");
    // Three measured modes followed by two tuned ones.
    f.bodyModes = {
        {S(u"Modo 1 (ar)"), S(u"98 Hz"), S(u"MEDIDO em violão de referência (estudo publicado)")},
        {S(u"Modo 2"), S(u"196 Hz"), S(u"MEDIDO idem")},
        {S(u"Modo 3 (tampo)"), S(u"380 Hz"), S(u"MEDIDO idem")},
        {S(u"Médio \"woody\""), S(u"700 Hz"), S(u"AJUSTE de voz (pesquisa do dono)")},
        {S(u"Teto de agudos"), S(u"7,5 kHz"), S(u"AJUSTE (passa-baixas suave)")},
    };
    // Compares with model 1 by its short name.
    f.listeningChecks = {
        S(u"MÉDIOS CHEIOS: acorde de Ré aberto soa \"gordo\" no meio, com a voz do violão na frente."),
        S(u"GRAVE SECO: o Mi solto soa redondo e para rápido; menos \"boom\" que no QUILLOV460B."),
        S(u"AGUDO MACIO: palhetada sem brilho metálico; as cordas Si e Mi agudo soam quentes."),
        S(u"Com a voz junto, o violão acompanha sem encobrir a faixa do cantor."),
    };
    // Uses "2 SENSOR NO CAVALETE", model 3's second pickup, and the model 1 preset.
    f.abSteps = {
        S(u"Preset QUILLOR37 PALCO, captação 2 SENSOR NO CAVALETE, ANTI-MIC desligado só para o teste, volume moderado."),
        S(u"Toque Ré aberto em batida média 8 vezes; troque para o preset QUILLOV460B PALCO e repita."),
        S(u"No QUILLOR37 o meio deve soar mais cheio e o grave mais curto; no QUILLOV460B, o grave mais largo."),
        S(u"Toque uma frase nas cordas Si e Mi agudo: no QUILLOR37 o agudo deve soar mais macio."),
        S(u"Compare com o som ACÚSTICO do seu violão (sem plugar) tocando o mesmo Ré: anote se o QUILLOR37 tem mais ou "
          u"menos médio que ele (o som acústico do seu violão é a referência de ouvido)."),
        S(u"Se o médio embolar: baixe o bloco VIOLÃO > MÉDIO-GRAVE dB ou use a captação 1 PIEZO."),
    };
    return f;
}

// Sheet for model 4.
QuilloTamiroFicha torrefiedFicha()
{
    QuilloTamiroFicha f;
    f.specRows = {
        {S(u"Corpo"), S(u"Dreadnought com cutaway, braço no 14.º traste")},
        {S(u"Tampo"), S(u"Abeto sólido torrado (envelhecido por tratamento térmico)")},
        {S(u"Fundo e laterais"), S(u"Jacarandá sólido")},
        {S(u"Escala"), S(u"25,6\" (650 mm), 20 trastes, ébano")},
        {S(u"Eletrônica"), S(u"Piezo + microfone de estúdio modelado, com mistura piezo/mic no pré")},
    };
    f.character = S(u"Tampo torrado: resposta de violão \"amaciado\", ataque rápido e graves abertos. O microfone "
                    u"modelado soma textura de estúdio: condensador brilhante ou fita mais escura e macia.");
    f.suggestedPickup = S(u"PIEZO + MIC (condensador) para palco; puxe para FITA em músicas lentas e para PIEZO quando a "
                          u"banda estiver alta.");
    f.note = S(u"Aproximação fiel às características documentadas, não cópia de um exemplar. Os modos do corpo seguem "
               u"medições publicadas de dreadnoughts de jacarandá; o tampo torrado e as curvas de condensador e fita "
               u"são ajuste de ouvido.");
    // Six rows. The last two tuned values give a gain in the text, and one of them is negative.
    f.bodyModes = {
        {S(u"Modo 1 (ar)"), S(u"100 Hz"), S(u"MEDIDO em violão de referência (estudo publicado)")},
        {S(u"Modo 2"), S(u"190 Hz"), S(u"MEDIDO idem")},
        {S(u"Modo 3 (tampo)"), S(u"330 Hz"), S(u"MEDIDO idem")},
        {S(u"Tampo torrado"), S(u"2,5 kHz (+1,5 dB)"), S(u"AJUSTE de voz (pesquisa do dono)")},
        {S(u"Condensador"), S(u"8 kHz (+2 dB)"), S(u"AJUSTE (curva típica de condensador)")},
        {S(u"Fita"), S(u"5 kHz (-3 dB)"), S(u"AJUSTE (curva típica de fita)")},
    };
    f.listeningChecks = {
        S(u"ATAQUE RÁPIDO: a palhetada responde na hora, como num violão tocado há anos."),
        S(u"GRAVE ABERTO: Sol aberto em batida forte soa largo, sem embolar."),
        S(u"CONDENSADOR: em 2 PIEZO + MIC, o brilho de cima lembra um violão gravado em estúdio."),
        S(u"FITA: puxando o microfone para fita, o agudo escurece e o som fica mais macio e próximo."),
    };
    // These steps switch between this model's own pickups instead of going to another preset,
    // unlike the sheets for models 1 to 3.
    f.abSteps = {
        S(u"Preset QUILLONOV PALCO, captação 2 PIEZO + MIC, ANTI-MIC desligado só para o teste, volume moderado."),
        S(u"Toque Sol aberto em batida forte 8 vezes; troque para a captação 1 PIEZO e repita."),
        S(u"Em 2 PIEZO + MIC o som deve ter mais ar e textura; em 1 PIEZO, mais ataque e menos corpo."),
        S(u"Compare com o som ACÚSTICO do seu violão (sem plugar) tocando o mesmo Sol: anote se o QUILLONOV tem mais "
          u"ou menos brilho que ele (o som acústico do seu violão é a referência de ouvido)."),
        S(u"Se o agudo ficar áspero: puxe o microfone para FITA ou baixe o bloco VIOLÃO > PRESENÇA 3k."),
    };
    return f;
}

// Sheet for model 5, with seven spec rows.
QuilloTamiroFicha stageFicha()
{
    QuilloTamiroFicha f;
    f.specRows = {
        {S(u"Corpo"), S(u"Cutaway de palco, caixa média, braço no 14.º traste")},
        {S(u"Tampo"), S(u"Abeto Sitka sólido")},
        {S(u"Fundo e laterais"), S(u"Jacarandá sólido")},
        {S(u"Braço"), S(u"Mogno, perfil fino")},
        {S(u"Escala"), S(u"25,4\" (645 mm), 21 trastes, jacarandá")},
        {S(u"Captador"), S(u"Piezo de elementos individuais sob o rastilho")},
        {S(u"Pré"), S(u"Pré de palco com EQ de 3 bandas, médio ajustável e afinador")},
    };
    f.character = S(u"Som de palco: grave firme e curto, médios limpos e presença que corta a banda. Ataque estalado "
                    u"de piezo, pouca tendência a microfonia.");
    // Refers to NOTCH 1 and 2, the controls the last A/B step also names.
    f.suggestedPickup = S(u"PIEZO + CORPO para palco; só PIEZO com banda muito alta. Use os NOTCH 1 e 2 quando aparecer "
                          u"microfonia.");
    f.note = S(u"Aproximação fiel às características documentadas, não cópia de um exemplar. O modo de ar segue "
               u"medições publicadas de violões deste tamanho; corpo, limpeza de médios e presença são ajuste para "
               u"palco.");
    // One measured row and four tuned ones, three of them carrying a gain.
    f.bodyModes = {
        {S(u"Modo de ar"), S(u"110 Hz"), S(u"MEDIDO em violão de referência (estudo publicado)")},
        {S(u"Corpo"), S(u"220 Hz"), S(u"AJUSTE de voz (pesquisa do dono)")},
        {S(u"Limpeza de médios"), S(u"450 Hz (-2 dB)"), S(u"AJUSTE (tira o embolado de palco)")},
        {S(u"Presença do piezo"), S(u"3,2 kHz (+2 dB)"), S(u"AJUSTE (presença típica de piezo de palco)")},
        {S(u"Agudo extremo"), S(u"12 kHz (-4 dB)"), S(u"AJUSTE (tira o chiado do piezo)")},
    };
    f.listeningChecks = {
        S(u"GRAVE CURTO: o Mi solto em batida forte para rápido e não faz \"boom\" no retorno."),
        S(u"PRESENÇA: com a banda tocando, a palhetada continua clara na frente do som."),
        S(u"MÉDIOS LIMPOS: acordes com pestana soam definidos, sem \"caixa\" embolada."),
        S(u"Em volume alto de palco, o violão aguenta mais antes de microfonar do que no QUILLOV460B."),
    };
    // Uses "2 PIEZO + CORPO" and "1 PIEZO", both taken from model 5's pickup list.
    f.abSteps = {
        S(u"Preset QUILLOBZ PALCO, captação 2 PIEZO + CORPO, ANTI-MIC desligado só para o teste, volume moderado."),
        S(u"Toque Mi aberto em batida forte 8 vezes; troque para a captação 1 PIEZO e repita."),
        S(u"Em 2 PIEZO + CORPO deve aparecer mais grave e caixa; em 1 PIEZO, o ataque estalado fica na frente."),
        S(u"Compare com o som ACÚSTICO do seu violão (sem plugar) tocando o mesmo Mi: anote se o QUILLOBZ tem mais ou "
          u"menos presença que ele (o som acústico do seu violão é a referência de ouvido)."),
        S(u"Se microfonar: ligue os NOTCH 1 e 2 no bloco VIOLÃO ou use a captação 1 PIEZO."),
    };
    return f;
}

// Sheet for model 6, the only nylon-string entry.
QuilloTamiroFicha nylonFicha()
{
    QuilloTamiroFicha f;
    f.specRows = {
        {S(u"Tipo"), S(u"Elétrico-acústico, cordas de nylon")},
        {S(u"Corpo"), S(u"Mogno com câmaras, caixa fina com cutaway")},
        {S(u"Tampo"), S(u"Cedro sólido")},
        {S(u"Escala"), S(u"25,5\" (648 mm), 22 trastes, ébano")},
        {S(u"Eletrônica"), S(u"Transdutor sob o rastilho + microfone interno, pré com EQ e mistura")},
    };
    f.character = S(u"Náilon: ataque macio, grave redondo e agudos doces. Com a imagem de corpo, o violão de aço soa "
                    u"como um clássico gravado: menos brilho metálico, mais calor de mogno.");
    f.suggestedPickup = S(u"TRANSDUTOR + MIC para palco; só TRANSDUTOR com banda alta.");
    f.note = S(u"Aproximação fiel às características documentadas, não cópia de um exemplar. A conversão aço -> nylon é "
               u"ajuste de ouvido: tira o brilho e a \"caixa\" do aço e amacia o ataque; as cordas que você toca "
               u"continuam as mesmas.");
    // Seven rows, the longest list. Two values are not frequencies ("8 ms", "-6 dB"), which works
    // only because the value column is free text.
    f.bodyModes = {
        {S(u"Câmara de mogno"), S(u"120 Hz"), S(u"AJUSTE (corpo com câmaras)")},
        {S(u"Calor de mogno"), S(u"250 Hz (+2 dB)"), S(u"AJUSTE de voz (pesquisa do dono)")},
        {S(u"Tira a \"caixa\" de aço"), S(u"500 Hz (-3 dB)"), S(u"AJUSTE (conversão aço -> nylon)")},
        {S(u"Anti-metálico"), S(u"2,5 kHz (-4 dB)"), S(u"AJUSTE idem")},
        {S(u"Textura / ar"), S(u"6 kHz"), S(u"AJUSTE (microfone de imagem)")},
        {S(u"Amaciador de ataque"), S(u"8 ms"), S(u"AJUSTE (compressão curta no ataque)")},
        {S(u"Agudos > ~3 kHz"), S(u"-6 dB"), S(u"AJUSTE (conversão aço -> nylon)")},
    };
    f.listeningChecks = {
        S(u"ATAQUE MACIO: a palhetada perde o estalo do aço e entra arredondada, como dedo em nylon."),
        S(u"SEM METAL: as cordas Si e Mi agudo não brilham; soam doces e curtas."),
        S(u"CALOR: acordes abertos soam quentes no médio-grave, como um clássico gravado."),
        S(u"Em 3 IMAGEM DE MIC aparece o ar da sala; em 1 TRANSDUTOR, o som fica seco e firme."),
    };
    // Uses "2 TRANSDUTOR + MIC" and the model 2 preset; this model's short name, "QUILLO PX",
    // contains a space, unlike the others.
    f.abSteps = {
        S(u"Preset QUILLO PX PALCO, captação 2 TRANSDUTOR + MIC, ANTI-MIC desligado só para o teste, volume moderado."),
        S(u"Dedilhe um acorde de Lá menor nota por nota, 4 vezes; troque para o preset QUILLOK52 PALCO e repita."),
        S(u"No QUILLO PX o ataque deve soar macio e sem metal; no QUILLOK52, brilhante e de aço."),
        S(u"Compare com um violão de nylon de verdade (ou uma gravação) no mesmo Lá menor: anote se o QUILLO PX tem "
          u"mais ou menos brilho que ele."),
        S(u"Se soar abafado demais: use a captação 3 IMAGEM DE MIC ou suba o bloco VIOLÃO > PRESENÇA 3k."),
    };
    return f;
}

std::vector<QuilloGuitarModel> buildModels()
{
    // Each entry is id, name, pickup list and sheet, with ids 0 to 6 in order. Model 0 must stay
    // first because modelOrFirst falls back to front(). Model 0 has no pickups; every other model
    // has three, each label starting with its 1-based position.
    return {
        {0, S(u"SEU VIOLÃO (original)"), {}, ownGuitarFicha()},
        {1,
         S(u"QUILLOV460B"),
         {
             {S(u"1 PIEZO"), S(u"Piezo sob o rastilho com pré: sinal estável, o mais resistente à microfonia. Bandas e "
                               u"igrejas com volume alto.")},
             {S(u"2 HÍBRIDO"), S(u"Microfone interno + piezo: o mais natural para palco, fingerstyle e worship.")},
             {S(u"3 MIC INTERNO"), S(u"Microfone interno: o mais perto do acústico. Exige palco controlado (cuidado "
                                     u"com microfonia).")},
         },
         dreadnoughtFicha()},
        {2,
         S(u"QUILLOK52"),
         {
             {S(u"1 PIEZO"), S(u"Metade da curva do corpo sobre o piezo: ataque rápido e firme, o mais resistente à "
                               u"microfonia.")},
             {S(u"2 PALCO"), S(u"Como um captador atrás do rastilho de fábrica: punch e brilho equilibrados. Ponto de "
                               u"partida do palco.")},
             {S(u"3 MIC INTERNO"), S(u"Curva inteira do corpo: o mais aberto, ar de 8 a 12 kHz. Exige palco "
                                     u"controlado (cuidado com microfonia).")},
         },
         auditoriumFicha()},
        {3,
         S(u"QUILLOR37"),
         {
             {S(u"1 PIEZO"), S(u"Piezo sob o rastilho: firme, o mais resistente à microfonia.")},
             {S(u"2 SENSOR NO CAVALETE"), S(u"Como sensores colados sob o cavalete (mais corpo que o piezo). Ponto de "
                                            u"partida do palco.")},
             {S(u"3 MIC INTERNO"), S(u"Curva inteira do corpo: médios de mogno cheios. Exige palco controlado.")},
         },
         roundShoulderFicha()},
        {4,
         S(u"QUILLONOV"),
         {
             {S(u"1 PIEZO"), S(u"Só o lado piezo (35% corpo/microfone): ataque que corta a banda, o mais firme contra "
                               u"microfonia.")},
             {S(u"2 PIEZO + MIC"), S(u"Piezo + microfone modelado de estúdio. Ponto de partida do palco.")},
             {S(u"3 SÓ MICROFONE"), S(u"Só o microfone modelado: textura de estúdio. Como é modelado, não realimenta "
                                      u"como um microfone real, mas o corpo cheio pede cuidado.")},
         },
         torrefiedFicha()},
        {5,
         S(u"QUILLOBZ"),
         {
             {S(u"1 PIEZO"), S(u"Só o piezo de elementos individuais: firme e estalado, o mais resistente à microfonia "
                               u"em palco alto.")},
             {S(u"2 PIEZO + CORPO"), S(u"Captador com o corpo: grave firme e curto, presença que corta a banda. Ponto "
                                       u"de partida do palco.")},
             {S(u"3 CORPO"), S(u"Curva inteira do corpo.")},
         },
         stageFicha()},
        {6,
         S(u"QUILLO PX"),
         {
             {S(u"1 TRANSDUTOR"), S(u"Só o transdutor sob o rastilho (metade do corpo): o mais firme contra "
                                    u"microfonia. A conversão aço -> nylon continua ligada.")},
             {S(u"2 TRANSDUTOR + MIC"), S(u"Transdutor + microfone de imagem. Ponto de partida do palco.")},
             {S(u"3 IMAGEM DE MIC"), S(u"Corpo inteiro com o microfone de imagem: o mais \"violão clássico "
                                       u"gravado\".")},
         },
         nylonFicha()},
    };
}

// Builds one look from literals; only the image path is composed.
QuilloGuitarLook look(const char16_t* shortName, const char16_t* description, const char* file,
                      QuilloPickupRect saddle, QuilloPickupRect soundhole)
{
    QuilloGuitarLook l;
    l.shortName = S(shortName);
    l.description = S(description);
    // The file name is ASCII and is appended to the "assets/guitars/" prefix.
    l.imageAsset = QStringLiteral("assets/guitars/") + QLatin1String(file);
    // The rectangles are kept in saddle, then soundhole, order.
    l.pickups = {saddle, soundhole};
    return l;
}

std::vector<QuilloGuitarLook> buildLooks()
{
    // Position n must describe model n. Short names equal the model names except at position 0,
    // where "(original)" is dropped. Rectangle values are repeated per look, so editing one look
    // changes no other.
    return {
        look(u"SEU VIOLÃO", u"Original, sem imagem de corpo", "violao_seu.png", {0.147, 0.5, 0.027, 0.33},
             {0.372, 0.5, 0.107, 0.28}),
        look(u"QUILLOV460B", u"Aço · dreadnought · abeto e jacarandá", "violao_martin_d28.png",
             {0.151, 0.5, 0.027, 0.33}, {0.386, 0.5, 0.11, 0.29}),
        look(u"QUILLOK52", u"Aço · grand auditorium cutaway · Sitka e jacarandá", "violao_taylor_814ce.png",
             {0.142, 0.5, 0.027, 0.33}, {0.355, 0.5, 0.102, 0.27}),
        look(u"QUILLOR37", u"Aço · round-shoulder · Sitka e mogno", "violao_gibson_j45.png", {0.147, 0.5, 0.027, 0.33},
             {0.372, 0.5, 0.107, 0.28}),
        look(u"QUILLONOV", u"Aço · dreadnought cutaway · tampo torrado e jacarandá · mic modelado",
             "violao_yamaha_a5r.png", {0.147, 0.5, 0.027, 0.33}, {0.372, 0.5, 0.107, 0.28}),
        look(u"QUILLOBZ", u"Aço · cutaway de palco · Sitka e jacarandá · piezo", "violao_takamine_p5nc.png",
             {0.144, 0.5, 0.027, 0.33}, {0.362, 0.5, 0.104, 0.27}),
        look(u"QUILLO PX", u"Nylon · mogno com câmaras · cedro · transdutor + mic", "violao_godin_multiac.png",
             {0.142, 0.5, 0.027, 0.33}, {0.355, 0.5, 0.102, 0.27}),
    };
}

const std::vector<QuilloGuitarLook>& looks()
{
    // Built on the first call and shared from then on.
    static const std::vector<QuilloGuitarLook> table = buildLooks();
    return table;
}

}  // namespace

const std::vector<QuilloGuitarModel>& GuitarCatalogue::models()
{
    // C++ runs this initialization once, even if first calls happen at the same time, and the
    // vector lives until the program exits, so returned references never dangle.
    static const std::vector<QuilloGuitarModel> table = buildModels();
    return table;
}

const QuilloGuitarModel* GuitarCatalogue::find(int id)
{
    // Linear search by the id field over seven entries, so the list order does not matter here.
    for (const QuilloGuitarModel& model : models())
        if (model.id == id) return &model;
    // Null for any id not listed, for example 7 or -1.
    return nullptr;
}

const QuilloGuitarModel& GuitarCatalogue::modelOrFirst(int id)
{
    const QuilloGuitarModel* model = find(id);
    // Example: id 9 is not found, so model 0, the player's own guitar, comes back because it is
    // first.
    return model ? *model : models().front();
}

const QuilloGuitarLook& GuitarCatalogue::lookOf(int id)
{
    const auto& table = looks();
    // Indexes by position, not by an id field. An id of -1 or 7 gives the first look, and the cast
    // keeps the comparison between signed ints.
    return id >= 0 && id < static_cast<int>(table.size()) ? table[static_cast<std::size_t>(id)] : table.front();
}

// Inherits lookOf's fallback, so an unknown id yields "SEU VIOLÃO".
QString quilloGuitarShortName(int id) { return GuitarCatalogue::lookOf(id).shortName; }

}  // namespace quillo::app
