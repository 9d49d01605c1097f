// The CPU register set description file reader: the groups of a cpu root
// element under the top-level group "CPU".
#include "foundation/MessageLog.h"
#include "foundation/TextHelpers.h"
#include "symbols/registers/CRegisterTree.h"
#include "symbols/registers/RegisterFileReaders.h"
#include "symbols/registers/SvdElementReaders.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

#include <memory>

namespace {

// The name of the first element of a file from its first bytes (after a
// byte-order mark, the declaration, comments and a document type); empty
// when they do not show one. Peripheral files, the large ones, are so
// passed over without being parsed twice.
QByteArray SniffRootElementName(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = file.read(64 * 1024);
    qsizetype at = head.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (at < head.size()) {
        const char c = head[at];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++at;
            continue;
        }
        if (c != '<')
            return {};
        if (head.mid(at, 2) == "<?" || head.mid(at, 2) == "<!") {
            const char* end = head.mid(at, 4) == "<!--" ? "-->" : ">";
            const qsizetype close = head.indexOf(end, at + 2);
            if (close < 0)
                return {};
            at = close + qsizetype(qstrlen(end));
            continue;
        }
        qsizetype stop = at + 1;
        while (stop < head.size() && !strchr(" \t\r\n/>", head[stop]))
            ++stop;
        return head.mid(at + 1, stop - at - 1);
    }
    return {};
}

} // namespace

void LoadSvdCpuRegisterFile(CRegisterTree& tree, const QString& path)
{
    tree.malformedFile.clear();
    // A file that plainly starts with another root is not parsed here: the
    // peripheral reader reads it (and reports its faults) after us.
    const QByteArray sniffed = SniffRootElementName(path);
    if (!sniffed.isEmpty() && sniffed.toLower() != "cpu" && QFileInfo(path).size() >= 10) {
        WriteLogVerbose(QStringLiteral("skipping ") + path
                        + QStringLiteral(": not a CMSIS CPU register set description file"));
        return;
    }
    auto document = std::make_unique<XmlDocument>();
    const XmlNode* root = nullptr;
    bool malformed = false;
    if (!ParseRegisterFile(*document, path, &root, &malformed))
        return;
    if (malformed) {
        tree.malformedFile = path;
        return;
    }
    if (!root || qstricmp(root->name(), "cpu") != 0 || root->name_size() != 3) {
        WriteLogVerbose(QStringLiteral("skipping ") + path
                        + QStringLiteral(": not a CMSIS CPU register set description file"));
        XmlDocumentDestroy(document.get());
        return;
    }
    CRegGroup* cpu = AsGroup(tree.ItemOfKind(RIK_CPU_ROOT, QStringLiteral("CPU")));
    if (!cpu) {
        cpu = NewRegGroup(RIK_CPU_ROOT, QStringLiteral("CPU"), tree.CoreRegisterBits());
        cpu->description = QStringLiteral("CPU Registers");
        cpu->row = U32(tree.groups.size());
        tree.itemsByKind[RIK_CPU_ROOT].insert(cpu->name, cpu);
        tree.groups.prepend(cpu);
    }
    SvdReadState state;
    state.path = path;
    state.cancel = tree.cancelRead;
    state.root = root;
    state.text = document->text.constData();
    const SvdReadScope scope(state);
    // The groups join the tree only when the whole file reads.
    QList<CRegGroup*> read;
    const XmlNode* groups = XmlFirstChild(root, "groups", false);
    for (const XmlNode* node = XmlFirstChild(groups, "group", false); node && !SvdReadFailed();
         node = XmlNextSibling(node, "group", false)) {
        if (XmlFindAttribute(node, "derivedFrom", true))
            continue;
        SvdElementScope scope(node);
        CRegGroup* group = NewRegGroup(RIK_CPU_GROUP, QString(), tree.CoreRegisterBits());
        ReadSvdSizeResetValue(tree, group, node);
        if (scope.LeftOut()) {
            DestroyRegItem(group);
            continue;
        }
        read.append(group);
    }
    if (SvdReadFailed()) {
        tree.ForgetSubtrees(QList<const CRegItem*>(read.cbegin(), read.cend()));
        for (CRegGroup* group : std::as_const(read))
            DestroyRegItem(group);
        if (cpu->children.isEmpty()) {
            tree.groups.removeAll(cpu);
            tree.ForgetSubtree(cpu);
            DestroyRegItem(cpu);
        }
        tree.malformedFile = path;
        XmlDocumentDestroy(document.get());
        return;
    }
    for (CRegGroup* group : std::as_const(read)) {
        tree.itemsByKind[RIK_CPU_GROUP].insert(group->name, group);
        cpu->children.append(group);
    }
    tree.loadedFileKinds.insert(StringHash(path.toLower()), 0);
    XmlDocumentDestroy(document.get());
}
