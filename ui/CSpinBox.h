#pragma once
// A spin box whose digit groups use the decimal block separator chosen in
// the preferences.
#include <QSpinBox>

class CSpinBox : public QSpinBox {
public:
    explicit CSpinBox(QWidget* parent = nullptr);

protected:
    QString textFromValue(int value) const override;
    // The separator is taken out again before the text is read, so the
    // box accepts what it shows.
    int valueFromText(const QString& text) const override;
    QValidator::State validate(QString& input, int& pos) const override;
};
