// The CMSIS-SVD peripheral file reader: device defaults, peripherals with
// their derived copies, and the peripheral groups under "Peripherals".
#include "foundation/DiagCatalogue.h"
#include "foundation/MessageLog.h"
#include "foundation/TextHelpers.h"
#include "views/memory/registers/CRegisterTree.h"
#include "views/memory/registers/RegisterFileReaders.h"
#include "views/memory/registers/SvdElementReaders.h"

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
    // In a cpu file a later element under groups replaces an earlier one, so with two groups the
    // second is searched. Nodes that are not elements, such as comments, are passed over and
    // cannot end up as the last one.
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

// A path that does not exist has size 0 in QFileInfo and so takes the same way out as a 9-byte
// file; 10 bytes are enough to be parsed. The root is set to null first, so the caller has a
// defined value on either result.
bool ParseRegisterFile(XmlDocument& document, const QString& path, const XmlNode** root)
{
    *root = nullptr;
    if (QFileInfo(path).size() < kRegisterFileMinSize) {
        WriteLogVerbose(QStringLiteral("not an SVD file: file size too small"));
        return false;
    }
    XmlDocumentParseFile(&document, path);
    // A declaration or comment may stand before the root element, so the first node is not
    // necessarily the root.
    const XmlNode* first = XmlFirstChild(&document.tree);
    while (first && first->type() != rapidxml::node_element)
        first = XmlNextSibling(first);
    *root = first;
    return true;
}

// Checks the root, finds or makes the group the peripherals go under, then reads them in two
// passes and regroups them. The early exits after a parse release the document themselves.
void LoadSvdPeripheralFile(CRegisterTree& tree, const QString& path)
{
    // The node pool is large: keep it off the stack.
    auto document = std::make_unique<XmlDocument>();
    const XmlNode* root = nullptr;
    // Nothing has been parsed when this fails, so there is no document content to release.
    if (!ParseRegisterFile(*document, path, &root))
        return;
    // rapidxml gives a name with its length, which is used here instead of relying on a
    // terminator. A null root gives an empty name and so ends in the unsupported-root warning
    // below.
    const QString rootName = root ? QString::fromUtf8(root->name(), qsizetype(root->name_size())).toLower() : QString();
    const bool device = rootName == QLatin1String("device");
    if (!device && rootName != QLatin1String("cpu")) {
        char buffer[256];
        WriteLogWarning(QString::fromUtf8(
            DiagMessageFormat(kDiagUnsupportedSvdRoot, buffer, sizeof buffer, path.toUtf8().constData())));
        XmlDocumentDestroy(document.get());
        return;
    }

    CRegGroup* fileRoot = nullptr;
    CRegGroup* defaults = nullptr;
    if (device) {
        defaults = NewRegGroup(RIK_DEVICE, QStringLiteral("device"), tree.CoreRegisterBits());
        // The defaults must be filled before the first peripheral is made, because NewPeripheral
        // receives them.
        ReadSvdSizeResetValue(tree, defaults, root);
        // The device defaults are no part of the tree; the table owns them.
        QMultiHash<QString, CRegItem*>& devices = tree.itemsByKind[RIK_DEVICE];
        // The hash holds plain pointers and remove() frees nothing, so the former defaults are
        // destroyed while they can still be found.
        for (CRegItem* former : devices.values(QStringLiteral("device")))
            DestroyRegItem(former);
        devices.remove(QStringLiteral("device"));
        devices.insert(QStringLiteral("device"), defaults);
        // The root group is made by the first device file and shared by later ones.
        if (!tree.itemsByKind.value(RIK_PERIPHERAL_ROOT).contains(QStringLiteral("Peripherals"))) {
            CRegGroup* peripherals =
                NewRegGroup(RIK_PERIPHERAL_ROOT, QStringLiteral("Peripherals"), tree.CoreRegisterBits());
            peripherals->description = QStringLiteral("Memory-Mapped Registers");
            // The row is the index the group is about to get, so it is taken before the append:
            // with 5 groups present it is 5.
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
        // A cpu file adds to a group that must exist already; unlike the device branch, this one
        // does not make it.
        fileRoot = AsGroup(tree.ItemOfKind(RIK_CPU_GROUP, QStringLiteral("Peripherals")));
        if (!fileRoot) {
            WriteLogVerbose(QStringLiteral("this SVD file does not seem to contain a CPU peripherals group"));
            XmlDocumentDestroy(document.get());
            return;
        }
    }

    const XmlNode* peripherals = FindPeripheralsElement(root, device);
    // Plain peripherals come first and derived ones second, so a base may stand below its copy in
    // the file. A base that is itself derived is entered only during the second pass and must come
    // before the peripherals derived from it.
    for (int pass = 0; pass < 2; ++pass) {
        const bool derivedPass = pass == 1;
        for (const XmlNode* node = XmlFirstChild(peripherals, "peripheral", false); node;
             node = XmlNextSibling(node, "peripheral", false)) {
            const XmlAttribute* derivedFrom = XmlFindAttribute(node, "derivedFrom", true);
            if ((derivedFrom != nullptr) != derivedPass)
                continue;
            CRegPeripheral* peripheral = nullptr;
            if (derivedPass) {
                const CRegPeripheral* base =
                    AsPeripheral(tree.ItemOfKind(RIK_PERIPHERAL, XmlAttributeText(derivedFrom)));
                if (!base)
                    continue;
                // The element is read on top of a full copy of the base.
                peripheral = static_cast<CRegPeripheral*>(CopyRegItem(base));
            } else {
                peripheral = NewPeripheral(device ? defaults : nullptr, tree.CoreRegisterBits());
            }
            if (!ReadSvdPeripheral(tree, peripheral, node)) {
                DestroyRegItem(peripheral);
                continue;
            }
            QMultiHash<QString, CRegItem*>& byName = tree.itemsByKind[RIK_PERIPHERAL];
            // A plain peripheral replaces the table entries of its name, so the derived pass looks
            // up the new definition. Derived ones are inserted beside entries of the same name.
            if (!derivedPass)
                byName.remove(peripheral->name);
            byName.insert(peripheral->name, peripheral);
            tree.AddPeripheralToGroup(peripheral, fileRoot);
        }
    }
    tree.RegroupPeripherals(fileRoot);
    // Only a completed load is recorded. The key ignores the case of the path; the value is 1 for
    // a device file and 0 for a cpu file.
    tree.loadedFileKinds.insert(StringHash(path.toLower()), device ? 1 : 0);
    // The nodes and attributes used in both passes belong to the document, so it is released last.
    XmlDocumentDestroy(document.get());
}
