// The memory range dialog: the coupling of start, end and size as the user
// types, the four modes' looks, the OK button's rules, the results of its
// buttons and the remembered paths.
#include "views/memory/CGenericMemoryDialog.h"

#include "foundation/AppSettings.h"
#include "tests/support/Screenshot.h"

#include <gtest/gtest.h>

#include <QtTest/qtestkeyboard.h>

#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

// Gives each test a new dialog over cleared settings and imitates a user typing into it. Tests set
// mode and then call SetFileName, which is what applies the mode's look and starting values. Type
// then sets off the coupling between the start, end and size fields, and End, Size and Ok read the
// outcome. The fields are hexadecimal text and the end address is inclusive.
class GenericMemoryDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearAppSettings();
        dialog = std::make_unique<CGenericMemoryDialog>();
    }
    void TearDown() override
    {
        // The dialog stores its paths when it is destroyed, so it has to go before the settings
        // are cleared; the other way round its paths would reach the next test.
        dialog.reset();
        ClearAppSettings();
    }

    // As the user types: the field changes, then its textEdited slot runs.
    void Type(QLineEdit* edit, const QString& text)
    {
        edit->setText(text);
        // setText emits textChanged but not textEdited, so the signal is sent by hand. For the
        // same reason a field filled in by the dialog does not set off the coupling in turn.
        emit edit->textEdited(text);
    }
    QPushButton* Ok() const { return dialog->buttonBox->button(QDialogButtonBox::Ok); }
    QString End() const { return dialog->editBoxEndAddr->text(); }
    QString Size() const { return dialog->editBoxSize->text(); }

    // The size is what matters to the dialog's checks, so the content is one repeated byte.
    // EXPECT_TRUE is used because ASSERT_TRUE cannot stand in a function that returns a value.
    QString WriteFile(const QString& name, int size)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, '\x5A'));
        return path;
    }

    QTemporaryDir dir;
    std::unique_ptr<CGenericMemoryDialog> dialog;
};

TEST_F(GenericMemoryDialog, StartSizeAndEndFollowEachOther)
{
    dialog->mode = CGenericMemoryDialog::MODE_FILL;
    dialog->SetFileName(QStringLiteral("0"));
    // The end is start plus size minus one: 20000000 and 100 give 200000FF. Typing the end keeps
    // the start and works backwards: 2000001F - 20000000 + 1 is 20.
    Type(dialog->editBoxAddress, QStringLiteral("20000000"));
    Type(dialog->editBoxSize, QStringLiteral("100"));
    EXPECT_EQ(End(), QStringLiteral("200000FF"));
    Type(dialog->editBoxEndAddr, QStringLiteral("2000001F"));
    EXPECT_EQ(Size(), QStringLiteral("20"));
    EXPECT_TRUE(Ok()->isEnabled());
    EXPECT_EQ(dialog->GetStartAddress(), 0x20000000u);
    EXPECT_EQ(dialog->GetNumBytes(), 0x20u);

    // A zero, empty or non-hexadecimal size shows the start as the end...
    for (const char* size : {"0", "", "xyz"}) {
        Type(dialog->editBoxSize, QLatin1String(size));
        EXPECT_EQ(End(), QStringLiteral("20000000")) << size;
    }
    // ...but a start typed with such a size leaves the end empty.
    Type(dialog->editBoxAddress, QStringLiteral("0x20000000"));
    EXPECT_EQ(End(), QString());
    EXPECT_FALSE(Ok()->isEnabled());

    // An end below the start empties the size.
    Type(dialog->editBoxSize, QStringLiteral("10"));
    Type(dialog->editBoxEndAddr, QStringLiteral("1FFFFFFF"));
    EXPECT_EQ(Size(), QString());
    EXPECT_FALSE(Ok()->isEnabled());

    // A cleared end counts as 0 for the size but does not convert itself.
    Type(dialog->editBoxAddress, QStringLiteral("0"));
    Type(dialog->editBoxEndAddr, QString());
    // With start 0 and the end taken as 0 the size is 0 - 0 + 1 = 1. OK still stays off, because
    // it needs text in the end field that converts.
    EXPECT_EQ(Size(), QStringLiteral("1"));
    EXPECT_FALSE(Ok()->isEnabled());
}

TEST_F(GenericMemoryDialog, RangesAtTheTopOfTheAddressSpace)
{
    struct Case {
        const char* start;
        const char* size;
        const char* end;
    };
    // Ends are worked out in 64 bits. FF00 + FD - 1 gives FFFC in the low digits, which is shown.
    // The other ranges would end at FFFD or FFFF there, and for these the end is left empty; in
    // the last one, start plus size already wraps to 0 before the one is taken off.
    const Case cases[] = {
        {"FFFFFFFFFFFFFF00", "FD", "FFFFFFFFFFFFFFFC"},
        {"FFFFFFFFFFFFFF00", "FE", ""},
        {"FFFFFFFFFFFFFFFF", "1", ""},
        {"1", "FFFFFFFFFFFFFFFF", ""},
    };
    dialog->mode = CGenericMemoryDialog::MODE_SAVE;
    dialog->SetFileName(QStringLiteral("out.bin"));
    for (const Case& c : cases) {
        Type(dialog->editBoxAddress, QLatin1String(c.start));
        Type(dialog->editBoxSize, QLatin1String(c.size));
        EXPECT_EQ(End(), QLatin1String(c.end)) << c.start << " + " << c.size;
    }
    // The whole space is 2^64 bytes, which shows as 0.
    Type(dialog->editBoxAddress, QStringLiteral("0"));
    // Typed directly, the highest address is accepted as an end, and end minus start plus one then
    // wraps round to 0.
    Type(dialog->editBoxEndAddr, QStringLiteral("FFFFFFFFFFFFFFFF"));
    EXPECT_EQ(Size(), QStringLiteral("0"));
}

TEST_F(GenericMemoryDialog, SettersWriteTheirOwnForms)
{
    dialog->mode = CGenericMemoryDialog::MODE_FILL;
    dialog->SetFileName(QStringLiteral("FF"));
    dialog->SetStartAddress();
    EXPECT_EQ(dialog->editBoxAddress->text(), QStringLiteral("0"));
    dialog->SetNumBytes(0xABC);
    // The setter writes lower case, while the end computed from it comes out in upper case: 0 +
    // ABC - 1 is ABB. Comparing these fields as text has to allow for both.
    EXPECT_EQ(Size(), QStringLiteral("abc"));
    EXPECT_EQ(End(), QStringLiteral("ABB"));
}

TEST_F(GenericMemoryDialog, ModesSetTitleLabelButtonsAndFields)
{
    struct Case {
        int mode;
        const char* title;
        const char* label;
        const char* ok;
        bool fileButton;
        // False for loading alone, where the size comes from the file and the end follows from it,
        // leaving only the start to choose.
        bool rangeEditable;
    };
    const Case cases[] = {
        {CGenericMemoryDialog::MODE_LOAD, "Load Memory Data", "File:", "Load", true, false},
        {CGenericMemoryDialog::MODE_SAVE, "Save Memory Data", "File:", "Save", true, true},
        {CGenericMemoryDialog::MODE_FILL, "Fill Memory", "Fill Value:", "Fill", false, true},
        {CGenericMemoryDialog::MODE_ADD_REGION, "Add Memory Region", "Name:", "Ok", false, true},
    };
    for (const Case& c : cases) {
        // A new dialog for each mode, so that nothing set by the previous one can satisfy a check.
        CGenericMemoryDialog d;
        d.mode = c.mode;
        d.SetFileName(QString());
        EXPECT_EQ(d.windowTitle(), QLatin1String(c.title));
        EXPECT_EQ(d.labelFile->text(), QLatin1String(c.label));
        EXPECT_EQ(d.buttonBox->button(QDialogButtonBox::Ok)->text(), QLatin1String(c.ok));
        // isHidden tells whether the button itself was hidden. isVisible would be false for every
        // mode, because these dialogs are never shown.
        EXPECT_EQ(!d.buttonSelectFile->isHidden(), c.fileButton) << c.title;
        EXPECT_EQ(d.editBoxSize->isEnabled(), c.rangeEditable) << c.title;
        EXPECT_EQ(d.editBoxEndAddr->isEnabled(), c.rangeEditable) << c.title;
    }

    // A region may have no name: OK as soon as the three fields convert.
    CGenericMemoryDialog region;
    region.mode = CGenericMemoryDialog::MODE_ADD_REGION;
    region.SetFileName(QString());
    QPushButton* ok = region.buttonBox->button(QDialogButtonBox::Ok);
    EXPECT_FALSE(ok->isEnabled());
    Type(region.editBoxAddress, QStringLiteral("20000000"));
    Type(region.editBoxSize, QStringLiteral("1000"));
    EXPECT_TRUE(ok->isEnabled());

    // Another mode changes nothing at all.
    CGenericMemoryDialog other;
    // The label and button text are taken before the mode is set and compared afterwards, so the
    // check does not depend on what a new dialog starts with.
    const QString label = other.labelFile->text();
    const QString okText = other.buttonBox->button(QDialogButtonBox::Ok)->text();
    other.mode = 7;
    other.SetFileName(QStringLiteral("x"));
    EXPECT_EQ(other.windowTitle(), QStringLiteral("Load Memory Data"));
    EXPECT_EQ(other.labelFile->text(), label);
    EXPECT_EQ(other.buttonBox->button(QDialogButtonBox::Ok)->text(), okText);
}

TEST_F(GenericMemoryDialog, LoadNeedsAnExistingFileAndTakesItsSize)
{
    dialog->mode = CGenericMemoryDialog::MODE_LOAD;
    dialog->SetFileName(QString());
    EXPECT_EQ(Size(), QStringLiteral("0"));
    EXPECT_EQ(End(), QStringLiteral("0"));
    EXPECT_FALSE(Ok()->isEnabled());

    const QString file = WriteFile(QStringLiteral("image.bin"), 0x300);
    dialog->SetFileName(file);
    // SetFileName has already taken the file's 0x300 bytes as the size; typing the start then
    // moves the end to 20000000 + 300 - 1.
    Type(dialog->editBoxAddress, QStringLiteral("20000000"));
    EXPECT_EQ(Size(), QStringLiteral("300"));
    EXPECT_EQ(End(), QStringLiteral("200002FF"));
    EXPECT_EQ(dialog->editBoxGenVal->toolTip(), file);
    EXPECT_TRUE(Ok()->isEnabled());

    // A folder or a missing file keeps OK disabled; typing a path does not
    // change the size.
    for (const QString& path : {dir.path(), dir.filePath(QStringLiteral("missing.bin"))}) {
        dialog->editBoxGenVal->setFocus();
        Type(dialog->editBoxGenVal, path);
        EXPECT_FALSE(Ok()->isEnabled()) << path.toStdString();
        EXPECT_EQ(Size(), QStringLiteral("300"));
    }
    // OK is judged again at each edit, so returning to the good path enables it once more.
    Type(dialog->editBoxGenVal, file);
    EXPECT_TRUE(Ok()->isEnabled());
    dialog->grab(); // laid out
    EXPECT_FALSE(qtest_support::saveScreenshot(dialog.get(), QStringLiteral("GenericMemoryDialog"),
                                               QStringLiteral("load"))
                     .isEmpty());
}

TEST_F(GenericMemoryDialog, ButtonsEscapeResultsAndRememberedPaths)
{
    const QString file = WriteFile(QStringLiteral("data.bin"), 16);
    {
        CGenericMemoryDialog d;
        d.mode = CGenericMemoryDialog::MODE_LOAD;
        d.SetFileName(file);
        // Fills the start with 0. Together with the size taken from the file this makes the whole
        // range convert, which OK needs: click() does nothing on a disabled button.
        d.SetStartAddress();
        d.buttonBox->button(QDialogButtonBox::Ok)->click();
        EXPECT_EQ(d.GetResult(), 1);
        EXPECT_EQ(d.GetOpenPath().toStdString(), file.toStdString());
    }
    {
        // Saved by the destructor, read by the next dialog.
        CGenericMemoryDialog d;
        EXPECT_EQ(d.GetOpenPath().toStdString(), file.toStdString());
        d.mode = CGenericMemoryDialog::MODE_SAVE;
        d.SetFileName(QString());
        d.SetStartAddress();
        d.SetNumBytes(0x10);
        // Read after the fields are set, so pressing OK is the only step that could change the
        // path before the comparison.
        const QString before = d.GetSavePath();
        d.buttonBox->button(QDialogButtonBox::Ok)->click();
        EXPECT_EQ(d.GetResult(), 1);
        EXPECT_EQ(d.GetSavePath(), before); // an empty value is not remembered
    }
    {
        CGenericMemoryDialog d;
        d.mode = CGenericMemoryDialog::MODE_FILL;
        d.SetFileName(QStringLiteral("0"));
        d.buttonBox->button(QDialogButtonBox::Cancel)->click();
        EXPECT_EQ(d.GetResult(), 0);
    }
    {
        CGenericMemoryDialog d;
        d.show();
        QTest::keyClick(&d, Qt::Key_Escape);
        // Escape gives 2, where the Cancel button gives 0 and OK gives 1, so a caller can tell the
        // two ways of leaving apart.
        EXPECT_EQ(d.GetResult(), 2);
    }
}

} // namespace
