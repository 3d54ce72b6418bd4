#pragma once
// Pieces of the match pages (tone and effect): an input level meter, the
// error / warning / success / hint notes, choice chips, and the two-column
// body that stacks into one scrolled list on a narrow window.
#include "features/tone_match/application/match_take_controller.h"
#include "features/tone_match/infrastructure/tone_match_wav.h"
#include "features/tone_match/presentation/match_page_view.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <optional>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace quillo::app {

// One row: the label, a bar, and the peak in dBFS.
class ToneMatchLevelMeter : public QWidget {
public:
    ToneMatchLevelMeter(const QString& label, double peak, QWidget* parent = nullptr);
    // The bar and the reading follow a new peak.
    void setPeak(double peak);
    static double dbOf(double peak);      // 20·log10, -100 when silent
    static double fillOf(double peak);    // 0..1 over -60..0 dB
    static QColor colorOf(double peak);   // red above -1 dB, green above -12, else grey
    static QString textOf(double peak);   // "  -18 dBFS", "  sem sinal"

private:
    class Bar;
    Bar* m_bar;
    QLabel* m_value;
};

enum class ToneMatchNoteKind { error, warning, success, hint };

// A box with an icon in the kind's colour and plain text.
class ToneMatchNote : public QWidget {
public:
    ToneMatchNote(ToneMatchNoteKind kind, const QString& text, QWidget* parent = nullptr);
    static QColor colorOf(ToneMatchNoteKind kind);
    QLabel* textLabel() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ToneMatchNoteKind m_kind;
    QLabel* m_text;
};

// A checkable rounded chip; `selected` shows it on.
QAbstractButton* toneMatchChip(const QString& text, bool selected, bool enabled, QWidget* parent);
// A full-width action button; `primary` in the accent colour.
QAbstractButton* toneMatchButton(const QString& text, bool primary, bool enabled, QWidget* parent);
// A plain-text wrapped body label.
QLabel* toneMatchText(const QString& text, QWidget* parent, const QColor& color = QColor(0xB8, 0xC0, 0xCC));

// `value` with `decimals` decimals and a decimal comma.
QString toneMatchComma(double value, int decimals);
// The widgets side by side, left-aligned.
QWidget* toneMatchRow(QWidget* parent, std::initializer_list<QWidget*> widgets, int spacing = 8);
// The page's top bar: a back arrow (object name `backName`, handed out in `back`) and the title.
QWidget* toneMatchTitleBar(const QString& title, const QString& backName, QAbstractButton*& back, QWidget* parent);
// "Referência" and the drop-down of the inputs in `choices` ("Entrada n"); `chosen` gets the channel.
// The drop-down shows `current()` and follows it in place.
QWidget* toneMatchRefChannelRow(const QList<int>& choices, std::function<int()> current, bool enabled,
                                std::function<void(int)> chosen, const MatchFollow& follow, QWidget* parent);
// The loaded reference's rows: "Arquivo" (the name after the last slash) and "Duração".
void toneMatchAddFileRows(QVBoxLayout* column, const QString& path, const ToneMatchAudio& audio, QWidget* parent);
// A level meter that follows `peak` in place.
ToneMatchLevelMeter* toneMatchMeter(const QString& label, std::function<double()> peak, const MatchFollow& follow,
                                    QWidget* parent);
// While recording: the progress bar, "Gravando... n de m s" (object name "recordingText"), the meters
// and "Cancelar" (object name "cancelRecording"); the bar, the text and the meters follow in place.
void toneMatchAddRecordingRows(QVBoxLayout* column, const MatchTakeController& take, std::function<void()> cancel,
                               const MatchFollow& follow, QWidget* parent);
// Section 1's chips "<liveText>" and "ARQUIVO WAV" (object names "sourceLive", "sourceFile").
void toneMatchAddSourceChips(QVBoxLayout* column, const QString& liveText, bool live, bool locked,
                             std::function<void()> chooseLive, std::function<void()> chooseFile, QWidget* parent);
// The live source's rows: "Guitarra" (its input or "nenhuma"), "Referência" (the drop-down, or "a
// interface tem só 1 entrada") and, when `meters`, the two level meters.
void toneMatchAddLiveInputRows(QVBoxLayout* column, MatchTakeController& take, std::function<void(int)> chosen,
                               bool meters, const MatchFollow& follow, QWidget* parent);
// The file source's rows: "Escolher WAV" or "Trocar WAV" (object name "chooseFile"), the loaded
// reference's rows and, in setup, the guitar's level.
void toneMatchAddFileChooser(QVBoxLayout* column, const MatchTakeController& take, bool setup,
                             std::function<void()> choose, const MatchFollow& follow, QWidget* parent);
// The foot of section 2: the recording rows while recording, else "GRAVAR" or "GRAVAR DE NOVO"
// (object name "record"), disabled while busy and, in setup, while `blockReason` holds; that reason
// right under it (object name "blockReason"), then the take's error (object name "errorNote") unless
// it only repeats the reason.
void toneMatchAddTakeControls(QVBoxLayout* column, const MatchTakeController& take, bool recording, bool setup,
                              const std::optional<QString>& blockReason, std::function<void()> start,
                              std::function<void()> cancel, const MatchFollow& follow, QWidget* parent);
// What the take shows in the setup column, as far as its widgets go (not the levels nor the progress).
QStringList toneMatchTakeShape(MatchTakeController& take);
// The chips "20 s" … "60 s" (object names "seconds20" …).
void toneMatchAddSecondsChips(QVBoxLayout* column, int seconds, bool locked, std::function<void(int)> chosen,
                              QWidget* parent);
// An endless thin bar in the accent colour, for a running analysis.
QWidget* toneMatchSpinner(QWidget* parent);

// The page body: a setup column (430 wide) and a result column side by side,
// each scrolling by itself, at 1000 pixels and wider; one scrolled list below.
// The take's controls (GRAVAR or Cancelar, the reason it is disabled, the
// take's error) sit in a bar pinned under the setup column (under the list
// when narrow), so they are in sight whatever the window's height.
class ToneMatchColumns : public QWidget {
public:
    static constexpr int kWideFrom = 1000;
    static constexpr int kSetupWidth = 430;

    ToneMatchColumns(bool wide, QWidget* parent = nullptr);
    bool wide() const { return m_wide; }
    QVBoxLayout* setupColumn() const { return m_setup; }
    QVBoxLayout* resultColumn() const { return m_result; }
    QVBoxLayout* takeColumn() const { return m_take; }
    // Vertical scroll positions, kept across a rebuild.
    QList<int> scrollPositions() const;
    void setScrollPositions(const QList<int>& positions);

private:
    bool m_wide;
    QVBoxLayout* m_setup;
    QVBoxLayout* m_result;
    QVBoxLayout* m_take;
    QList<QScrollArea*> m_scrolls;
};

}  // namespace quillo::app
