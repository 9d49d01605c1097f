#pragma once
// A table of the RTOS and plug-in windows. The tables stand in one
// splitter, which asks every shown table for its size hints each time a
// table is added or shown; computing them (scroll bars, style, font
// metrics) each time made a plug-in that adds thousands of queues wait for a
// square of that work. The hints depend only on the font and style, so
// they are kept until one of those changes.
#include "ui/CTreeView.h"

#include <QSize>

class RtosTableView : public CTreeView {
    Q_OBJECT
public:
    RtosTableView(QWidget* parent, bool sortingEnabled);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    mutable QSize m_sizeHint;
    mutable QSize m_minimumSizeHint;
};
