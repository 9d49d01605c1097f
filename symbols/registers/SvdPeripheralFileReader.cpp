// The CMSIS-SVD peripheral file reader: device defaults, peripherals with
// their derived copies, and the peripheral groups under "Peripherals".
#include "foundation/DiagCatalogue.h"
#include "foundation/MessageLog.h"
#include "foundation/TextHelpers.h"
#include "symbols/registers/CRegisterTree.h"
#include "symbols/registers/RegisterFileReaders.h"
#include "symbols/registers/SvdElementReaders.h"

#include <QFileInfo>

#include <memory>

namespace {

constexpr int kDiagUnsupportedSvdRoot = 124;
// Files this small cannot hold a register description.
constexpr qint64 kRegisterFileMinSize = 10;

// The peripherals element: the root's own in a device file; in a cpu file
// the one below the last child element of its groups.
const XmlNode* FindPeripheralsElement(const XmlNode* root, bool device)
{
    if (device)
        return XmlFirstChild(root, "peripherals", false);
    const XmlNode* groups = XmlFirstChild(root, "groups", false);
    const XmlNode* last = nullptr;
    for (const XmlNode* node = XmlFirstChild(groups); node; node = XmlNextSibling(node)) {
        if (node->type() == rapidxml::node_element)
            last = node;
    }
    return XmlFirstChild(last, "peripherals", false);
}

} // namespace

bool ParseRegisterFile(XmlDocument& document, const QString& path, const XmlNode** root, bool* malformed)
{
    *root = nullptr;
    if (malformed)
        *malformed = false;
    if (QFileInfo(path).size() < kRegisterFileMinSize) {
        WriteLogVerbose(QStringLiteral("not an SVD file: file size too small"));
        return false;
    }
    XmlParseFailure failure;
    if (!XmlDocumentParseFileStrict(&document, path, &failure) && !failure.message.isEmpty()) {
        WriteLogWarning(QStringLiteral("SVD file %1, line %2: %3").arg(path).arg(failure.line).arg(failure.message));
        if (malformed)
            *malformed = true;
    }
    const XmlNode* first = XmlFirstChild(&document.tree);
    while (first && first->type() != rapidxml::node_element)
        first = XmlNextSibling(first);
    *root = first;
    return true;
}

void LoadSvdPeripheralFile(CRegisterTree& tree, const QString& path)
{
    // The node pool is large: keep it off the stack.
    // A file the CPU register set reader found malformed was reported there.
    if (tree.malformedFile == path)
        return;
    auto document = std::make_unique<XmlDocument>();
    const XmlNode* root = nullptr;
    bool malformed = false;
    if (!ParseRegisterFile(*document, path, &root, &malformed) || malformed)
        return;
    const QString rootName = root ? QString::fromUtf8(root->name(), qsizetype(root->name_size())).toLower() : QString();
    const bool device = rootName == QLatin1String("device");
    if (!device && rootName != QLatin1String("cpu")) {
        char buffer[256];
        WriteLogWarning(QString::fromUtf8(
            DiagMessageFormat(kDiagUnsupportedSvdRoot, buffer, sizeof buffer, path.toUtf8().constData())));
        XmlDocumentDestroy(document.get());
        return;
    }

    SvdReadState state;
    state.path = path;
    state.root = root;
    state.text = document->text.constData();
    const SvdReadScope scope(state);

    CRegGroup* fileRoot = nullptr;
    CRegGroup* defaults = nullptr;
    if (device) {
        defaults = NewRegGroup(RIK_DEVICE, QStringLiteral("device"), tree.CoreRegisterBits());
        ReadSvdSizeResetValue(tree, defaults, root);
        if (state.failed) {
            DestroyRegItem(defaults);
            XmlDocumentDestroy(document.get());
            return;
        }
        // The device defaults are no part of the tree; the table owns them.
        QMultiHash<QString, CRegItem*>& devices = tree.itemsByKind[RIK_DEVICE];
        for (CRegItem* former : devices.values(QStringLiteral("device")))
            DestroyRegItem(former);
        devices.remove(QStringLiteral("device"));
        devices.insert(QStringLiteral("device"), defaults);
        if (!tree.itemsByKind.value(RIK_PERIPHERAL_ROOT).contains(QStringLiteral("Peripherals"))) {
            CRegGroup* peripherals =
                NewRegGroup(RIK_PERIPHERAL_ROOT, QStringLiteral("Peripherals"), tree.CoreRegisterBits());
            peripherals->description = QStringLiteral("Memory-Mapped Registers");
            peripherals->row = U32(tree.groups.size());
            tree.itemsByKind[RIK_PERIPHERAL_ROOT].insert(peripherals->name, peripherals);
            tree.groups.append(peripherals);
            fileRoot = peripherals;
        } else {
            fileRoot = AsGroup(tree.ItemOfKind(RIK_PERIPHERAL_ROOT, QStringLiteral("Peripherals")));
            if (!fileRoot) {
                WriteLogWarning(QStringLiteral("failed to retrieve SVD file peripheral root node"));
                XmlDocumentDestroy(document.get());
                return;
            }
        }
    } else {
        fileRoot = AsGroup(tree.ItemOfKind(RIK_CPU_GROUP, QStringLiteral("Peripherals")));
        if (!fileRoot) {
            WriteLogVerbose(QStringLiteral("this SVD file does not seem to contain a CPU peripherals group"));
            XmlDocumentDestroy(document.get());
            return;
        }
    }

    // The file's peripherals join the tree only when the whole file reads:
    // a fault leaves none of them behind.
    const XmlNode* peripherals = FindPeripheralsElement(root, device);
    QList<CRegPeripheral*> read;
    QMultiHash<QString, CRegItem*>& byName = tree.itemsByKind[RIK_PERIPHERAL];
    QStringList replaced;
    QList<const XmlNode*> derived;
    qsizetype total = 0;
    for (const XmlNode* node = XmlFirstChild(peripherals, "peripheral", false); node;
         node = XmlNextSibling(node, "peripheral", false))
        ++total;
    qsizetype done = 0;
    for (const XmlNode* node = XmlFirstChild(peripherals, "peripheral", false); node && !state.failed;
         node = XmlNextSibling(node, "peripheral", false)) {
        tree.ReportFileProgress(done++, total);
        if (XmlFindAttribute(node, "derivedFrom", true)) {
            derived.append(node);
            continue;
        }
        CRegPeripheral* peripheral = NewPeripheral(device ? defaults : nullptr, tree.CoreRegisterBits());
        if (!ReadSvdPeripheral(tree, peripheral, node)) {
            DestroyRegItem(peripheral);
            continue;
        }
        read.append(peripheral);
        replaced.append(peripheral->name);
        byName.insert(peripheral->name, peripheral);
    }
    // Derived peripherals in rounds, so that one may name another derived
    // one wherever it stands; what is left names nothing or a loop.
    while (!derived.isEmpty() && !state.failed) {
        QList<const XmlNode*> waiting;
        for (const XmlNode* node : std::as_const(derived)) {
            if (state.failed)
                break;
            const QString baseName = XmlAttributeText(XmlFindAttribute(node, "derivedFrom", true)).trimmed();
            const CRegPeripheral* base = AsPeripheral(tree.ItemOfKind(RIK_PERIPHERAL, baseName));
            if (!base) {
                waiting.append(node);
                continue;
            }
            if (!ChargeSvdItems(node, CountSvdItems(base)))
                break;
            tree.ReportFileProgress(done++, total);
            auto* peripheral = static_cast<CRegPeripheral*>(CopyRegItem(base));
            if (!ReadSvdPeripheral(tree, peripheral, node)) {
                DestroyRegItem(peripheral);
                continue;
            }
            read.append(peripheral);
            byName.insert(peripheral->name, peripheral);
        }
        if (waiting.size() == derived.size() && !state.failed) {
            const XmlNode* node = waiting.first();
            const QString baseName = XmlAttributeText(XmlFindAttribute(node, "derivedFrom", true)).trimmed();
            bool named = false;
            for (const XmlNode* other : std::as_const(waiting))
                named = named || XmlNodeText(XmlFirstChild(other, "name", false)).trimmed() == baseName;
            SvdFault(node, named ? QStringLiteral("derivedFrom \"%1\" leads round in a loop").arg(baseName)
                                 : QStringLiteral("derivedFrom \"%1\" names no peripheral").arg(baseName));
        }
        derived = waiting;
    }
    if (state.failed) {
        for (CRegPeripheral* peripheral : std::as_const(read)) {
            tree.ForgetSubtree(peripheral);
            DestroyRegItem(peripheral);
        }
        if (fileRoot && fileRoot->children.isEmpty() && fileRoot->kind == RIK_PERIPHERAL_ROOT) {
            tree.groups.removeAll(fileRoot);
            tree.ForgetSubtree(fileRoot);
            DestroyRegItem(fileRoot);
        }
        XmlDocumentDestroy(document.get());
        return;
    }
    // A peripheral of the file replaces an earlier one of its name in the
    // table; the tree keeps the later of the two.
    for (CRegPeripheral* peripheral : std::as_const(read)) {
        if (replaced.removeOne(peripheral->name)) {
            for (CRegItem* former : byName.values(peripheral->name)) {
                if (!read.contains(static_cast<CRegPeripheral*>(former)))
                    byName.remove(peripheral->name, former);
            }
        }
        tree.AddPeripheralToGroup(peripheral, fileRoot);
    }
    tree.RegroupPeripherals(fileRoot);
    tree.loadedFileKinds.insert(StringHash(path.toLower()), device ? 1 : 0);
    XmlDocumentDestroy(document.get());
}
