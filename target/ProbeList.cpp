/*
 * Builds the list of probes offered to the user by putting two sources into one array: what the
 * probe library reports, followed by the configured GDB servers turned into records of the same
 * shape. A server's port travels inside the record's reserved bytes, written by
 * MakeGdbServerRecord and read back by GdbServerPortOf, so both must keep the same byte order. The
 * settings list is read afresh on each call and nothing is cached here.
 */
#include "target/ProbeList.h"

#include "foundation/AppSettings.h"
#include "target/CDevice.h"
#include "target/TraxoApi.h"

#include <cstring>

namespace {

const QStringList kGroup = {QStringLiteral("AppData")};
const QString kKey = QStringLiteral("GdbServers");
constexpr char kGdbProduct[] = "GDB server";

bool ParseIpv4(const QString& host, quint8 bytes[4])
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        bytes[0] = 127;
        bytes[1] = bytes[2] = 0;
        bytes[3] = 1;
        return true;
    }
    const QStringList parts = host.split(u'.');
    if (parts.size() != 4)
        return false;
    for (int i = 0; i < 4; ++i) {
        const QString& part = parts[i];
        if (part.isEmpty() || part.size() > 3)
            return false;
        for (QChar c : part) {
            if (c < u'0' || c > u'9')
                return false;
        }
        const int value = part.toInt();
        if (value > 255)
            return false;
        bytes[i] = quint8(value);
    }
    return true;
}

} // namespace

QStringList GetConfiguredGdbServers()
{
    return GetAppSetting(kGroup, kKey).toStringList();
}

void SetConfiguredGdbServers(const QStringList& servers)
{
    SetAppSetting(kGroup, kKey, servers);
}

bool AddConfiguredGdbServer(const QString& server)
{
    const QString text = server.trimmed();
    TRAXOARM_PROBE_INFO record;
    // Only a host with a port names a server; a bare address is a probe.
    if (!text.contains(u':') || !MakeGdbServerRecord(text, &record))
        return false;
    QStringList servers = GetConfiguredGdbServers();
    if (servers.contains(text))
        return false;
    servers.append(text);
    SetConfiguredGdbServers(servers);
    return true;
}

bool MakeGdbServerRecord(const QString& server, TRAXOARM_PROBE_INFO* record)
{
    const QString text = server.trimmed();
    const int colon = text.lastIndexOf(u':');
    const QString host = colon >= 0 ? text.left(colon) : text;
    int port = 0;
    if (colon >= 0) {
        bool ok = false;
        port = text.mid(colon + 1).toInt(&ok);
        if (!ok || port <= 0 || port > 65535)
            return false;
    }
    quint8 address[4] = {};
    if (!record || !ParseIpv4(host, address))
        return false;
    // Cleared only after the checks have passed, so a refused server leaves the caller's record as
    // it was.
    std::memset(record, 0, sizeof *record);
    record->HostIF = TRAXOARM_HOSTIF_IP;
    std::memcpy(record->aIPAddr, address, 4);
    // Low byte first: port 2331 is 0x091B, stored as 0x1B and 0x09, and read back as 27 + 9 * 256.
    record->Reserved0[0] = quint8(port & 0xFF);
    record->Reserved0[1] = quint8(port >> 8);
    std::memcpy(record->acProduct, kGdbProduct, sizeof kGdbProduct);
    return true;
}

int GdbServerPortOf(const TRAXOARM_PROBE_INFO& record)
{
    return record.Reserved0[0] | (record.Reserved0[1] << 8);
}

int ListProbes(int mask, TRAXOARM_PROBE_INFO* list, int capacity)
{
    if (!list || capacity <= 0)
        return 0;
    int count = 0;
    if (IsTraxoApiLoaded() && Traxo().TRAXOARM_EMU_GetList) {
        count = Traxo().TRAXOARM_EMU_GetList(mask, list, capacity);
        // Never trust a count beyond the list we handed over.
        if (count > capacity)
            count = capacity;
        // A negative count becomes 0 because it is the index of the next free slot below.
        if (count < 0)
            count = 0;
    }
    if (mask & TRAXOARM_HOSTIF_IP) {
        for (const QString& server : GetConfiguredGdbServers()) {
            if (count >= capacity)
                break;
            // count moves on only for a valid server, so the next one reuses the slot of a refused
            // entry.
            if (MakeGdbServerRecord(server, &list[count]))
                ++count;
        }
    }
    if (count <= 0)
        return count;
    return ReadProbeListDetails(list, count);
}

QString ProbeSerialText(const TRAXOARM_PROBE_INFO& record)
{
    return QString::number(record.SerialNo);
}

QString ProbeAddressText(const TRAXOARM_PROBE_INFO& record)
{
    const quint8* ip = record.aIPAddr;
    QString text = QString::asprintf("%d.%d.%d.%d", ip[0], ip[1], ip[2], ip[3]);
    if (const int port = GdbServerPortOf(record))
        text += u':' + QString::number(port);
    return text;
}

QString ProbeProductText(const TRAXOARM_PROBE_INFO& record)
{
    // The length is bounded by the array, since a name that fills it has no terminator.
    return QString::fromLatin1(record.acProduct, int(strnlen(record.acProduct, sizeof record.acProduct)));
}
