// The CMSIS-SVD peripheral file reader: device defaults, peripherals with
// their derived copies, and the peripheral groups under "Peripherals".
#include "foundation/DiagCatalogue.h"
#include "foundation/MessageLog.h"
#include "foundation/TextHelpers.h"
#include "symbols/registers/CRegisterTree.h"
#include "symbols/registers/RegisterFileReaders.h"
#include "symbols/registers/SvdElementReaders.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>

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

// A peripheral that is not kept. One left out is faulted before its own
// registers are read (the readers skip them then), and a copied base's
// registers stand in no table, so no table points into it.
void DropPeripheral(CRegPeripheral* peripheral)
{
    DestroyRegItem(peripheral);
}

// The peripherals of a peripheral element: the one read, or for an array
// the one read as its first element and copies of it as the others, each
// named by its index and at its own base address.
QList<CRegPeripheral*> PeripheralArray(CRegPeripheral* peripheral, const XmlNode* node,
                                       const QList<SvdArrayInstance>& instances)
{
    if (instances.isEmpty())
        return {peripheral};
    const QString name = peripheral->name;
    const U64 base = peripheral->baseAddress;
    QList<CRegPeripheral*> list;
    for (qsizetype i = 0; i < instances.size(); ++i) {
        if (i > 0 && !ChargeSvdItems(node, CountSvdItems(peripheral)))
            break;
        // The first keeps the registers the tables already know.
        auto* instance = i == 0 ? peripheral : static_cast<CRegPeripheral*>(CopyRegItem(peripheral));
        instance->name = QString(name).replace(QLatin1String("%s"), instances[i].index);
        instance->baseAddress = base + instances[i].step;
        list.append(instance);
    }
    return list;
}

QString DerivedFromOf(const XmlNode* node)
{
    return XmlAttributeText(XmlFindAttribute(node, "derivedFrom", true)).trimmed();
}

// Peripherals whose base never came: one that names no peripheral, one in
// a loop of derivedFrom, one whose base is itself left out. Each chain of
// bases is walked once, so a long one costs no more than its length.
void ReportUnderivedPeripherals(const QList<const XmlNode*>& waiting)
{
    QHash<QString, const XmlNode*> byName;
    for (const XmlNode* node : waiting)
        byName.insert(XmlNodeText(XmlFirstChild(node, "name", false)).trimmed(), node);
    enum Walk { Unseen, OnPath, Done };
    QHash<const XmlNode*, Walk> walked;
    QSet<const XmlNode*> inLoop;
    for (const XmlNode* start : waiting) {
        if (SvdReadFailed())
            return;
        QList<const XmlNode*> path;
        const XmlNode* step = start;
        while (step && walked.value(step, Unseen) == Unseen) {
            walked.insert(step, OnPath);
            path.append(step);
            step = byName.value(DerivedFromOf(step));
        }
        if (step && walked.value(step) == OnPath) {
            for (qsizetype k = path.indexOf(step); k < path.size(); ++k)
                inLoop.insert(path[k]);
        }
        for (const XmlNode* node : std::as_const(path))
            walked.insert(node, Done);
    }
    for (const XmlNode* node : waiting) {
        SvdElementScope scope(node);
        const QString baseName = DerivedFromOf(node);
        if (inLoop.contains(node))
            SvdFault(node, QStringLiteral("derivedFrom \"%1\" leads round in a loop").arg(baseName));
        else if (byName.contains(baseName))
            SvdFault(node, QStringLiteral("derivedFrom \"%1\" names a peripheral that is left out").arg(baseName));
        else
            SvdFault(node, QStringLiteral("derivedFrom \"%1\" names no peripheral").arg(baseName));
        scope.LeftOut();
    }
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
        WriteLogWarning(QStringLiteral("SVD file %1, line %2: %3; the file is left out")
                            .arg(path)
                            .arg(failure.line)
                            .arg(failure.message));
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
    state.cancel = tree.cancelRead;
    state.root = root;
    state.text = document->text.constData();
    const SvdReadScope scope(state);

    CRegGroup* fileRoot = nullptr;
    CRegGroup* defaults = nullptr;
    if (device) {
        defaults = NewRegGroup(RIK_DEVICE, QStringLiteral("device"), tree.CoreRegisterBits());
        {
            // A default that cannot be read is told; the others stand.
            SvdElementScope scope(root);
            ReadSvdSizeResetValue(tree, defaults, root);
            scope.Reported();
        }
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

    // The file's peripherals join the tree only when the whole file reads;
    // a peripheral that cannot be read is left out on its own.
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
    for (const XmlNode* node = XmlFirstChild(peripherals, "peripheral", false); node && !SvdReadFailed();
         node = XmlNextSibling(node, "peripheral", false)) {
        tree.ReportFileProgress(done++, total);
        if (XmlFindAttribute(node, "derivedFrom", true)) {
            derived.append(node);
            continue;
        }
        SvdElementScope scope(node);
        QList<SvdArrayInstance> instances;
        const bool array = ListSvdArrayInstances(node, U64_ALL_ONES, instances);
        if (scope.LeftOut() || (array && instances.isEmpty()))
            continue;
        CRegPeripheral* peripheral = NewPeripheral(device ? defaults : nullptr, tree.CoreRegisterBits());
        const bool readable = ReadSvdPeripheral(tree, peripheral, node);
        if (scope.LeftOut() || !readable) {
            DropPeripheral(peripheral);
            continue;
        }
        for (CRegPeripheral* instance : PeripheralArray(peripheral, node, instances)) {
            read.append(instance);
            replaced.append(instance->name);
            byName.insert(instance->name, instance);
        }
    }
    // Derived peripherals in document order, each one whose base is not
    // there yet as soon as it comes, so that one may name another derived
    // one wherever it stands; what is left names nothing or a loop. Each is
    // tried at most twice.
    QList<const XmlNode*> queue = derived;
    QHash<QString, QList<const XmlNode*>> waitingFor;
    qsizetype waitingCount = 0;
    for (qsizetype i = 0; i < queue.size() && !SvdReadFailed(); ++i) {
        const XmlNode* node = queue[i];
        const QString baseName = DerivedFromOf(node);
        const CRegPeripheral* base = AsPeripheral(tree.ItemOfKind(RIK_PERIPHERAL, baseName));
        if (!base) {
            waitingFor[baseName].append(node);
            ++waitingCount;
            continue;
        }
        if (!ChargeSvdItems(node, CountSvdItems(base)))
            break;
        tree.ReportFileProgress(done++, total);
        SvdElementScope scope(node);
        QList<SvdArrayInstance> instances;
        const bool array = ListSvdArrayInstances(node, U64_ALL_ONES, instances);
        if (scope.LeftOut() || (array && instances.isEmpty()))
            continue;
        auto* peripheral = static_cast<CRegPeripheral*>(CopyRegItem(base));
        const bool readable = ReadSvdPeripheral(tree, peripheral, node);
        if (scope.LeftOut() || !readable) {
            DropPeripheral(peripheral);
            continue;
        }
        for (CRegPeripheral* instance : PeripheralArray(peripheral, node, instances)) {
            read.append(instance);
            byName.insert(instance->name, instance);
            const auto woken = waitingFor.constFind(instance->name);
            if (woken != waitingFor.cend()) {
                queue += *woken;
                waitingCount -= woken->size();
                waitingFor.erase(woken);
            }
        }
    }
    if (waitingCount > 0 && !SvdReadFailed()) {
        // None of the rest can be read: each is left out with its reason,
        // in the order of the file.
        QList<const XmlNode*> waiting;
        for (const QList<const XmlNode*>& nodes : std::as_const(waitingFor))
            waiting += nodes;
        std::sort(waiting.begin(), waiting.end(),
                  [](const XmlNode* a, const XmlNode* b) { return a->name() < b->name(); });
        ReportUnderivedPeripherals(waiting);
    }
    if (SvdReadFailed()) {
        tree.ForgetSubtrees(QList<const CRegItem*>(read.cbegin(), read.cend()));
        for (CRegPeripheral* peripheral : std::as_const(read))
            DestroyRegItem(peripheral);
        if (fileRoot && fileRoot->children.isEmpty() && fileRoot->kind == RIK_PERIPHERAL_ROOT) {
            tree.groups.removeAll(fileRoot);
            tree.ForgetSubtree(fileRoot);
            DestroyRegItem(fileRoot);
        }
        XmlDocumentDestroy(document.get());
        return;
    }
    // A peripheral of the file replaces earlier ones of its name in the
    // table; the tree keeps the later of the two. Each name is looked at
    // once, so many peripherals of one name cost no more than many names.
    const QSet<const CRegItem*> ofFile(read.cbegin(), read.cend());
    QSet<QString> looked;
    for (const QString& name : std::as_const(replaced)) {
        if (looked.contains(name))
            continue;
        looked.insert(name);
        for (auto it = byName.find(name); it != byName.end() && it.key() == name;)
            it = ofFile.contains(it.value()) ? std::next(it) : byName.erase(it);
    }
    for (CRegPeripheral* peripheral : std::as_const(read))
        tree.AddPeripheralToGroup(peripheral, fileRoot);
    tree.RegroupPeripherals(fileRoot);
    tree.loadedFileKinds.insert(StringHash(path.toLower()), device ? 1 : 0);
    XmlDocumentDestroy(document.get());
}
