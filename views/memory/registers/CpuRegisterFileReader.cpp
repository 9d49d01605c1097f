// The CPU register set description file reader: the groups of a cpu root
// element under the top-level group "CPU".
#include "foundation/MessageLog.h"
#include "foundation/TextHelpers.h"
#include "views/memory/registers/CRegisterTree.h"
#include "views/memory/registers/RegisterFileReaders.h"
#include "views/memory/registers/SvdElementReaders.h"

#include <memory>

// Adds the groups of one file to a single "CPU" group that is created when first needed and shared
// by later files. A file that cannot be parsed or has another root element leaves the tree
// untouched.
void LoadSvdCpuRegisterFile(CRegisterTree& tree, const QString& path)
{
    auto document = std::make_unique<XmlDocument>();
    const XmlNode* root = nullptr;
    if (!ParseRegisterFile(*document, path, &root))
        return;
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
        // Registering the group by kind and name is what lets the lookup above find it for the
        // next file.
        tree.itemsByKind[RIK_CPU_ROOT].insert(cpu->name, cpu);
        tree.groups.prepend(cpu);
    }
    const XmlNode* groups = XmlFirstChild(root, "groups", false);
    for (const XmlNode* node = XmlFirstChild(groups, "group", false); node;
         node = XmlNextSibling(node, "group", false)) {
        // Derived groups are passed over before anything is allocated, so there is nothing to
        // release.
        if (XmlFindAttribute(node, "derivedFrom", true))
            continue;
        CRegGroup* group = NewRegGroup(RIK_CPU_GROUP, QString(), tree.CoreRegisterBits());
        // The group starts without a name and gets it here, so the insert by name has to follow.
        ReadSvdSizeResetValue(tree, group, node);
        tree.itemsByKind[RIK_CPU_GROUP].insert(group->name, group);
        cpu->children.append(group);
    }
    // The lower-cased path makes spellings that differ in case count as one file.
    tree.loadedFileKinds.insert(StringHash(path.toLower()), 0);
    XmlDocumentDestroy(document.get());
}
