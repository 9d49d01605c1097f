#pragma once
// The device table of the device selection dialog: row 0 holds the filter
// texts of the six columns, every other row one device of the probe
// library's device table. Device texts are read from the probe library one
// entry at a time, on first need, and kept in caches that every model
// shares (each distinct name, manufacturer and core name stored once).
// User-interface thread only.
#include "foundation/Types.h"

#include <QAbstractItemModel>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class QAbstractItemView;

class CDeviceDataModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum : int { COLUMN_COUNT = 6 };

    explicit CDeviceDataModel(QAbstractItemView* view);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // --- The process-wide device caches --------------------------------
    // Reads one entry of the probe library's table (a negative index gives
    // an empty entry of core 0 without asking the library).
    static void LoadDeviceInfo(int deviceIndex);
    static QString GetDeviceName(int deviceIndex);
    static QString GetManufacturer(int deviceIndex);
    static I32 GetCoreId(int deviceIndex);
    static I64 GetFlashSize(int deviceIndex);
    static I64 GetRamSize(int deviceIndex);
    // The cached name; empty when no entry of the core was read yet.
    static QString GetCoreName(I32 coreId);
    // The lowest device index of that exact name among the entries read;
    // -1 when none.
    static int FindDeviceIndex(const QString& name);

    // --- The model ------------------------------------------------------
    // Drops the rows, the selection, the filters and the caches (except the
    // memory sizes, which never change while the program runs).
    void Reset();
    // The shown devices: those of the all-devices list whose core family is
    // listed and, with a non-empty allowed-core list, whose core is allowed.
    void BuildRows();
    // Moves the highlight to the device (-1: none).
    void SelectDevice(int deviceIndex);
    int GetSelectedDevice() const { return m_selectedDevice; }
    // Column 0 of the device's row; invalid when the device is not shown.
    QModelIndex IndexOfDevice(int deviceIndex) const;
    // Device index of a row, -1 for the filter row and outside the rows.
    int DeviceAtRow(int row) const;
    // "*" when the column has no filter.
    QString GetFilterText(int column) const;
    // Stores the text; the proxy decides whether the rows are filtered anew.
    void StoreFilterText(int column, const QString& text);
    // Drops the width hints and resets, so that a view asks again.
    void ClearColumnWidths();
    // Width hint in pixels, measured once with the view's font.
    int GetColumnWidth(int column) const;

    // What the filter combos of "Manufacturer" and "Core" offer.
    QStringList GetManufacturerChoices() const;
    QStringList GetCoreChoices() const;

    // The lists the dialog hands in; each replaces its list inside a model
    // reset, drops the selection and builds the rows again.
    void SetCoreFamilies(const QList<I32>& families);
    void SetAllowedCores(const QList<I32>& cores);
    void SetAllDevices(const QList<I32>& devices);
    const QList<I32>& GetRows() const { return m_rows; }

    // The text of a device row's cell, as shown.
    QString CellText(int deviceIndex, int column) const;

private:
    QStringList ChoicesOf(int column) const;

    QList<I32> m_allDevices;
    QList<I32> m_rows;
    QList<I32> m_coreFamilies;
    QList<I32> m_allowedCores;
    QAbstractItemView* m_view = nullptr;
    int m_selectedDevice = -1;
    QMap<int, QString> m_filterTexts;
};

// Below 1,024,000 bytes whole kilobytes ("999 KB"); from there megabytes of
// 1,024,000 bytes with up to six significant digits ("1.024 MB").
QString FormatSizeText(I64 bytes);
// One text per lower-case form, in the character-code order of the
// lower-case forms.
QStringList SortTextsCaseInsensitive(const QStringList& texts);
