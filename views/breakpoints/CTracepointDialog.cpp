/*
 * Builds the small modal form for one tracepoint and turns its widgets into a TP record on
 * request. The constructor creates the radio pair, the location field and the button box; the Qt
 * parents own the widgets, and the ui struct only points at them. A button click ends in accept or
 * reject, and the caller then reads the answer with GetTracepoint while the dialog still exists.
 */
#include "views/breakpoints/CTracepointDialog.h"

#include "ui/AppIcons.h"
#include "commands/breakpoints/TracepointRecord.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

CTracepointDialog::CTracepointDialog(QWidget* parent) : CDialog(parent)
{
    setObjectName(QStringLiteral("TracepointDialog"));
    setWindowTitle(QStringLiteral("Set Tracepoint"));
    setWindowIcon(GetIcon(QStringLiteral("tracepoint-16-plus.png")));
    auto* outer = new QVBoxLayout(this);

    ui.groupBox = new QGroupBox(QStringLiteral("Type"), this);
    ui.groupBox->setObjectName(QStringLiteral("groupBox"));
    auto* typeLayout = new QHBoxLayout(ui.groupBox);
    ui.radioButtonStart = new QRadioButton(QStringLiteral("Trace Start"), ui.groupBox);
    ui.radioButtonStart->setObjectName(QStringLiteral("radioButtonStart"));
    // One radio is checked from the start, so an operation is chosen even if the user touches
    // neither button.
    ui.radioButtonStart->setChecked(true);
    ui.radioButtonStop = new QRadioButton(QStringLiteral("Trace Stop"), ui.groupBox);
    ui.radioButtonStop->setObjectName(QStringLiteral("radioButtonStop"));
    typeLayout->addWidget(ui.radioButtonStart);
    typeLayout->addWidget(ui.radioButtonStop);
    typeLayout->addStretch(1);
    outer->addWidget(ui.groupBox);

    ui.groupBox_2 = new QGroupBox(QStringLiteral("Location"), this);
    ui.groupBox_2->setObjectName(QStringLiteral("groupBox_2"));
    auto* locationLayout = new QVBoxLayout(ui.groupBox_2);
    auto* examples = new QHBoxLayout;
    // The two labels hold three lines each and are read side by side, so line n here belongs to
    // line n of label_2. Word wrap stays off because a wrapped line would shift the pairs.
    ui.label = new QLabel(QStringLiteral("Address\nSource Line\nSymbol Name"), ui.groupBox_2);
    ui.label->setObjectName(QStringLiteral("label"));
    ui.label->setWordWrap(false);
    ui.label_2 = new QLabel(QStringLiteral("e.g. 0x80000000\ne.g. main.c:20\ne.g. main"), ui.groupBox_2);
    ui.label_2->setObjectName(QStringLiteral("label_2"));
    examples->addWidget(ui.label);
    examples->addWidget(ui.label_2, 1);
    ui.lineEditLocation = new QLineEdit(ui.groupBox_2);
    ui.lineEditLocation->setObjectName(QStringLiteral("lineEditLocation"));
    locationLayout->addLayout(examples);
    locationLayout->addWidget(ui.lineEditLocation);
    outer->addWidget(ui.groupBox_2);

    ui.buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ui.buttonBox->setObjectName(QStringLiteral("buttonBox"));
    outer->addWidget(ui.buttonBox);
    // The clicked signal covers both buttons, so the slot itself has to tell Ok from the rest.
    connect(ui.buttonBox, &QDialogButtonBox::clicked, this, &CTracepointDialog::OnButtonClicked);
}

void CTracepointDialog::OnButtonClicked(QAbstractButton* button)
{
    // A null button or one other than Ok counts as a cancel.
    if (button && button == ui.buttonBox->button(QDialogButtonBox::Ok))
        accept();
    else
        reject();
}

TP CTracepointDialog::GetTracepoint() const
{
    // Testing the start radio is enough, since the two exclude each other. The location goes on as
    // typed; this dialog does not check it.
    return MakeTracepoint(ui.radioButtonStart->isChecked() ? TP_OP_START_TRACE : TP_OP_STOP_TRACE,
                          ui.lineEditLocation->text());
}
