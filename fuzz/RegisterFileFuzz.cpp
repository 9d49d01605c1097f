// Feeds arbitrary bytes to the register description readers as the register
// model does (every file to the CPU register set reader, then to the SVD
// reader), then links and indexes the tree and looks names up in it.
#include "fuzz/FuzzInputFile.h"
#include "symbols/registers/CRegisterTree.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = FuzzInputPath(".svd");
    if (!WriteFuzzInput(path, data, size))
        return 0;
    CRegisterTree tree;
    const QString file = QString::fromStdString(path);
    // Twice: the second read adds to the tree the first one built.
    tree.ReadFiles({file, file});
    int items = 0;
    tree.ForEachItem([&](CRegItem* item) {
        ++items;
        U64 address = 0;
        GetItemAddress(item, &address);
        if (items < 64)
            tree.FindItem(GetItemPath(item), items % 2 == 0);
    });
    tree.FindRegister(QStringLiteral("CTRL"), false);
    tree.GetRegisterNames(15);
    return 0;
}
