#pragma once
// The small line edit that opens over one item of a hex editor when a hex
// digit is typed: prefilled with the item's value, one digit per mask
// place. Typing past the last digit closes it and hands the extra key on,
// so typing runs from item to item.
#include "foundation/Types.h"

#include <QLineEdit>
#include <QString>

class CEditOverlay : public QLineEdit {
    Q_OBJECT
public:
    explicit CEditOverlay(QWidget* parent);

    // Digits: the input mask's length (2 per item byte).
    void PrepareForItem(int digits);
    QString ResultText() const { return Result; }

    U8 Accepted = 0;
    U8 Completed = 0;
    U8 Closing = 0;
    QString CompletedText;
    QString Result;
    U64 ItemAddress = 0;

signals:
    void Closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void OnEditingFinished();
    void OnCursorPosChanged(int oldPos, int newPos);
    void OnTextChanged(const QString& text);
    void OnKeyPressed(QKeyEvent* event);
    void CloseByKey();
};
